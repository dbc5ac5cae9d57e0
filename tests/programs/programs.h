// Whole programs of the teaching language, compiled by the real compiler and run by the real
// runner, both without a terminal: the compiler reads its reply from standard input, comrun
// takes its keys from a pipe.
#pragma once

#include "harness/harness.h"

#include <string>
#include <string_view>

namespace programs {

inline const std::string compiler = COMPILER_PATH;
inline const std::string comrun = COMRUN_PATH;
inline const std::string sourceRoot = SOURCE_ROOT;

// One compilation: `source` written as prog.src in a fresh folder, the reply prog.src given.
// `report` is what the compiler printed after its prompt line (empty after a clean compile).
struct Compiled {
    harness::TempDir dir;
    harness::PipeResult run;
    std::string report;

    bool succeeded() const { return run.ok() && run.exited && run.exitCode == 0; }
    // Exit code, report and the run's own description, for assertion messages.
    std::string describe() const;
};

Compiled compileSource(std::string_view source);

// Runs prog.com of `compiled` under comrun with `keys` as its keyboard (a line end is Enter).
// Raw: the bytes exactly as the program wrote them, code page 866 and CR LF. Text: what comrun
// writes into a pipe by itself, as a reader of the documents sees it: UTF-8 and LF, the keys
// read as UTF-8.
enum class Output { Raw, Text };
harness::PipeResult runProgram(const Compiled &compiled, std::string_view keys,
                               Output output = Output::Raw);

// "Ошибка N : " at the start of a report gives N; -1 when the report is not a numbered error.
int errorNumber(std::string_view report);

// Text for comparing with what a document shows, as a terminal shows it: CR LF read as LF, a
// CR alone returning to the start of the line (what follows writes over it; the echo of Enter
// is one), blanks at the end of each line dropped, line ends at the end dropped.
std::string asShown(std::string_view text);

// `text` with every LF turned into CR LF, as the compiled programs end their lines.
std::string withCrLf(std::string_view text);

} // namespace programs
