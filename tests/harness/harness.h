// The end-to-end test harness: runs a real program the way a user meets it and records what
// the user would see.
//
// Under a terminal (runInTerminal):
//   The program runs on a pseudo-terminal of 80 columns and 25 rows, which is its controlling
//   terminal (so /dev/tty reaches it whatever its standard input is). Everything it writes is
//   fed into a libvterm screen (UTF-8 mode). A script of steps drives it: each step waits until
//   the screen (or the raw output) contains a text, optionally until the terminal has left
//   canonical mode, then sends keys (and optionally a signal). The run ends when the program has
//   ended, or after a timeout, which kills the program's process group and is reported as a
//   failure; a run never hangs.
//
//   The result holds the exit code (or the signal), the 25 screen rows as UTF-8 with trailing
//   blanks trimmed, one colour mask per row, the cursor position (row and column counted from 1),
//   every byte the program wrote, and two facts about the terminal after the end: whether
//   canonical mode and echo were back on, and whether the foreground colour was the default.
//
//   Colour masks have one character per cell: 'Y' for bright yellow (indexed colour 11, what
//   SGR 93 selects; the RGB of palette entry 11 counts too), '.' for the default foreground, 'o'
//   for any other colour. Trailing '.' are trimmed, so a row in default colour has the mask "".
//
// Without a terminal (runWithoutTerminal):
//   The program runs in a new session with no controlling terminal; standard input is a pipe fed
//   with the given bytes, standard output and standard error are captured separately.
//
// Both runners start the program with the test's environment minus the locale variables,
// NO_COLOR and TERM, plus LANG=C.UTF-8 and TERM=xterm, plus the run's own additions (which win).
//
// Files: TempDir is a fresh folder per case, removed with everything in it at the end of its
// scope; writeFile/readFile work on bytes. toHex/fromHex turn bytes into "63 0D 73 28" and back,
// so that expected file contents read as hexadecimal.
//
// The compiler: compilerRun() prepares a terminal run that waits for the prompt and for the
// line editor's raw mode, then types the reply and Enter; compile() does a whole case in one
// call (source written as prog.src in a fresh folder, reply typed, prog.skn and prog.com read).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace harness {

inline constexpr int screenColumns = 80;
inline constexpr int screenRows = 25;

using Environment = std::vector<std::pair<std::string, std::string>>;

// One step of a terminal script. Steps run in order; a step whose condition holds sends its keys
// (and its signal) and the next step is considered at once.
struct Step {
    enum class Where { Screen, Raw };
    std::string waitFor{};         // empty: no text to wait for
    Where where = Where::Screen;   // Screen: the 80x25 cells, rows joined by '\n', blanks kept
    bool waitForRawMode = false;   // also wait until the terminal has canonical mode and echo off
    std::string keys{};            // bytes sent to the terminal
    int signal = 0;                // sent to the program after the keys when not 0
    std::function<bool()> until{}; // when given: also wait until it holds (files, pipes)
};

struct TerminalRun {
    std::string program;
    std::vector<std::string> args;
    std::string workDir;                  // empty: the test's current folder
    Environment env;                      // additions to the environment
    std::optional<std::string> stdinData; // standard input from these bytes instead of the terminal
    std::string stdinFile;                // or from this file (when not empty)
    std::vector<Step> script;
    std::chrono::milliseconds timeout{30000};
};

struct TerminalResult {
    bool exited = false; // ended by exit(); exitCode is valid
    int exitCode = -1;
    int signal = 0; // the signal that ended the program, 0 if none
    bool timedOut = false;
    std::string failure; // empty when the script ran through and the program ended in time
    std::size_t stepsDone = 0;

    std::vector<std::string> rows;  // screenRows entries, trailing blanks trimmed
    std::vector<std::string> masks; // screenRows entries, one char per cell, trailing '.' trimmed
    int cursorRow = 0;              // counted from 1
    int cursorColumn = 0;           // counted from 1
    std::string raw;                // every byte the program wrote to the terminal

    bool terminalRestored = false; // canonical mode and echo on when the program had ended
    bool colourReset = false;      // the foreground was the default colour at the end

    bool ok() const { return failure.empty(); }
    // Row n (counted from 1); "" outside the screen.
    const std::string &row(int n) const;
    const std::string &mask(int n) const;
    // The rows joined with '\n', trailing empty rows dropped.
    std::string text() const;
    // Exit status, failure, screen with masks and cursor: for assertion messages.
    std::string describe() const;
};

TerminalResult runInTerminal(const TerminalRun &run);

struct PipeRun {
    std::string program;
    std::vector<std::string> args;
    std::string workDir;
    Environment env;
    std::string stdinData;
    std::string stdinFile{}; // standard input from this file instead (when not empty)
    std::chrono::milliseconds timeout{30000};
};

struct PipeResult {
    bool exited = false;
    int exitCode = -1;
    int signal = 0;
    bool timedOut = false;
    std::string failure;
    std::string out;
    std::string err;

    bool ok() const { return failure.empty(); }
    std::string describe() const;
};

PipeResult runWithoutTerminal(const PipeRun &run);

// A fresh folder, removed with its contents when the object goes out of scope.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(TempDir &&other) noexcept;
    TempDir &operator=(TempDir &&other) noexcept;
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    // The path of `name` inside the folder.
    std::string file(std::string_view name) const;
    void write(std::string_view name, std::string_view bytes) const;
    std::optional<std::string> read(std::string_view name) const;
    bool exists(std::string_view name) const; // also true for a dangling link

  private:
    std::string path_;
};

void writeFile(const std::string &path, std::string_view bytes);
std::optional<std::string> readFile(const std::string &path);

// "63 0D 73 28": two upper-case hex digits per byte, separated by one blank.
std::string toHex(std::string_view bytes);
// The bytes of a hex text; whitespace between the digits is ignored. Throws
// std::invalid_argument on anything else or on an odd number of digits.
std::string fromHex(std::string_view hex);

// UTF-8 text in code page 866, and back, as iconv converts it: an oracle beside the programs'
// own tables. Throws std::runtime_error on a character the other side lacks.
std::string toCp866(std::string_view utf8);
std::string fromCp866(std::string_view bytes);

// The compiler's prompt, as it appears on a UTF-8 terminal.
inline constexpr std::string_view compilerPrompt = "Введите имя файла : ";

// The step that answers the compiler's prompt: waits for the prompt and the line editor's raw
// mode, then types `keys` (without Enter).
Step answerPrompt(std::string keys);

// A terminal run of `program` in `workDir` that answers the prompt with `reply` and Enter.
TerminalRun compilerRun(const std::string &program, const std::string &workDir,
                        const std::string &reply);

// One whole compiler case: `source` written as prog.src in a fresh folder, the reply prog.src
// typed; tokens and image are the contents of prog.skn and prog.com if they exist.
struct Compilation {
    TempDir dir;
    TerminalResult run;
    std::optional<std::string> tokens;
    std::optional<std::string> image;
};

Compilation compile(const std::string &program, std::string_view source);

} // namespace harness
