// The error reporter: the numbered message, its context, and the end of the run.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int errorExitCode = 1; // a compile error is never reported as success

enum class ErrorContext { sourceLine, tokenEcho };
extern ErrorContext errorContext; // pass 1 shows the source line, pass 2 the tokens

// How reports are written: the dialogue's rows (the message, its context, then the place and
// the hints), or the lines of the command line, which editors read:
//   prog.src:5:3: ошибка 6: Поставьте ; !
enum class ReportForm { dialogue, lines };
struct ReportSetup {
    ReportForm form;
    const char *fileName; // the source as the command line names it
};
extern ReportSetup reportSetup;

[[noreturn]] void reportError(int n);

// A warning in the command line's form: "prog.src:5:3: предупреждение: ...", then the source
// line (when lineText is not null) and a caret.
struct Hint;
void writeWarning(int64_t line, int64_t column, const Hint &text, const char *lineText,
                  size_t lineLength);

// The rows that follow a report in either form: the place and the hints of `diagnosis`.
void writePlaceAndHints();
