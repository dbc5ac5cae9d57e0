// Checks of the harness itself, driven by small shell commands whose screen is known.
#include "harness/harness.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace harness;
using namespace std::chrono_literals;

namespace {

// Wraps the script in /bin/sh -c and leaves the other fields at their defaults (30 s timeout, no
// steps, current folder), so a test sets just the fields it is about.
TerminalRun shell(const std::string &script) {
    TerminalRun run;
    run.program = "/bin/sh";
    run.args = {"-c", script};
    return run;
}

TEST(Terminal, RowsMasksAndCursor) {
    // Default, bright yellow, default, dark yellow (another colour), then a second line.
    auto r = runInTerminal(shell(
        R"(printf '\033[H\033[2Ja\033[93mbc\033[39md\033[33me\033[39m\r\nОшибка \033[93m \033[39m')"));
    ASSERT_TRUE(r.ok()) << r.describe();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.row(1), "abcde");
    // One mask character per cell: a '.', b and c 'Y', d '.', and e 'o', because SGR 33 selects
    // indexed colour 3, not 11.
    EXPECT_EQ(r.mask(1), ".YY.o");
    EXPECT_EQ(r.row(2), "Ошибка"); // the yellow blank is trimmed from the text, not the mask
    EXPECT_EQ(r.mask(2), ".......Y");
    EXPECT_EQ(r.row(3), "");
    EXPECT_EQ(r.cursorRow, 2);
    // Six letters and two blanks fill cells 1 to 8, so the cursor rests on 9. Counting bytes would
    // give 15, as each Cyrillic letter takes two in UTF-8.
    EXPECT_EQ(r.cursorColumn, 9);
    EXPECT_TRUE(r.colourReset);
    EXPECT_EQ(r.text(), "abcde\nОшибка");
}

TEST(Terminal, ColourLeftSetAtTheEndIsSeen) {
    auto r = runInTerminal(shell(R"(printf '\033[93mx')"));
    ASSERT_TRUE(r.ok()) << r.describe();
    EXPECT_FALSE(r.colourReset);
}

TEST(Terminal, ScriptWaitsThenTypes) {
    auto run = shell(R"(printf 'name: '; read x; printf 'got %s\n' "$x")");
    // Enter is sent as \r; the line discipline, still in canonical mode, turns it into the newline
    // that ends the shell's read.
    run.script = {Step{.waitFor = "name: ", .where = Step::Where::Raw, .keys = "abc\r"}};
    auto r = runInTerminal(run);
    ASSERT_TRUE(r.ok()) << r.describe();
    EXPECT_EQ(r.row(1), "name: abc"); // echoed by the line discipline
    EXPECT_EQ(r.row(2), "got abc");
    EXPECT_TRUE(r.terminalRestored);
}

TEST(Terminal, WaitsForRawModeAndSeesWhetherItWasUndone) {
    TempDir dir;
    for (bool restore : {true, false}) {
        // The sleep leaves a gap between "go" and raw mode, so a step that waited for the text
        // alone would type while echo is still on. head -c 3 ends after exactly three bytes, so no
        // Enter is needed.
        auto run = shell(std::string("printf go; sleep 0.2; stty raw -echo; head -c 3 > got") +
                         (restore ? "; stty sane" : ""));
        run.workDir = dir.path();
        run.script = {Step{.waitFor = "go", .waitForRawMode = true, .keys = "xyz"}};
        auto r = runInTerminal(run);
        ASSERT_TRUE(r.ok()) << r.describe();
        EXPECT_EQ(dir.read("got"), "xyz");
        EXPECT_EQ(r.row(1), "go"); // no echo: the keys came after raw mode
        EXPECT_EQ(r.terminalRestored, restore);
    }
}

TEST(Terminal, TimeoutKillsAndFails) {
    auto run = shell("sleep 30");
    run.timeout = 300ms;
    auto r = runInTerminal(run);
    EXPECT_TRUE(r.timedOut);
    EXPECT_FALSE(r.ok());
}

TEST(Terminal, TimeoutWhileWaitingNamesTheStep) {
    auto run = shell("printf x; sleep 30");
    run.timeout = 300ms;
    run.script = {Step{.waitFor = "never shown", .keys = "a"}};
    auto r = runInTerminal(run);
    EXPECT_TRUE(r.timedOut);
    EXPECT_NE(r.failure.find("never shown"), std::string::npos) << r.failure;
}

// Ending early fails the run even with exit code 0: ok() depends on the failure text, not on the
// exit status.
TEST(Terminal, EndBeforeTheScriptIsAFailure) {
    auto run = shell("exit 0");
    run.script = {Step{.waitFor = "never shown", .keys = "a"}};
    auto r = runInTerminal(run);
    EXPECT_FALSE(r.timedOut);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.exitCode, 0);
}

TEST(Terminal, ExitCodeAndSignal) {
    auto r = runInTerminal(shell("exit 7"));
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 7);
    // $$ is the shell's own process id, so the shell ends by the signal and not through exit().
    r = runInTerminal(shell("kill -TERM $$"));
    EXPECT_FALSE(r.exited);
    EXPECT_EQ(r.signal, SIGTERM);
    // exec puts sleep in the shell's place, so the process that gets SIGINT is the one whose end
    // is reported.
    auto run = shell("printf ready; exec sleep 30");
    run.script = {Step{.waitFor = "ready", .signal = SIGINT}};
    r = runInTerminal(run);
    EXPECT_EQ(r.signal, SIGINT) << r.describe();
}

TEST(Terminal, StandardInputFromDataKeepsTheTerminal) {
    // cat returns only at the end of its input, so the third row also shows that the supplied data
    // is followed by end of file.
    auto run = shell("cat; printf '[%s]' \"$LANG\" > /dev/tty");
    run.stdinData = std::string("one\ntwo\n", 8);
    auto r = runInTerminal(run);
    ASSERT_TRUE(r.ok()) << r.describe();
    EXPECT_EQ(r.row(1), "one");
    EXPECT_EQ(r.row(2), "two");
    EXPECT_EQ(r.row(3), "[C.UTF-8]");
}

TEST(Terminal, WorkingFolderAndEnvironment) {
    TempDir dir;
    auto run = shell(R"(pwd; printf '%s' "$EXTRA")");
    run.workDir = dir.path();
    run.env = {{"EXTRA", "value"}};
    auto r = runInTerminal(run);
    ASSERT_TRUE(r.ok()) << r.describe();
    // Holds only while the folder's path fits in 80 columns; a longer one would wrap onto the next
    // row.
    EXPECT_EQ(r.row(1), dir.path());
    EXPECT_EQ(r.row(2), "value");
}

TEST(NoTerminal, PipesAndNoControllingTerminal) {
    PipeRun run;
    run.program = "/bin/sh";
    // The subshell matters: a failed redirection on the special builtin ':' may end a POSIX shell,
    // and here it ends just the parentheses, so the else branch still runs.
    run.args = {"-c", "cat; if (: > /dev/tty) 2>/dev/null; then echo tty; else echo none; fi; "
                      "echo e >&2; exit 3"};
    run.stdinData = "data\n";
    auto r = runWithoutTerminal(run);
    ASSERT_TRUE(r.ok()) << r.describe();
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, "data\nnone\n");
    EXPECT_EQ(r.err, "e\n");
}

TEST(NoTerminal, Timeout) {
    PipeRun run;
    run.program = "/bin/sh";
    run.args = {"-c", "sleep 30"};
    run.timeout = 300ms;
    auto r = runWithoutTerminal(run);
    EXPECT_TRUE(r.timedOut);
    EXPECT_FALSE(r.ok());
}

TEST(Files, TempDirIsRemovedWithItsContents) {
    std::string path;
    {
        TempDir dir;
        // Copied out because the check after the scope needs the path when dir no longer exists.
        path = dir.path();
        // The explicit length keeps the zero byte; built from the bare literal, the string would
        // stop after "x".
        dir.write("a", std::string("x\0y", 3));
        EXPECT_EQ(dir.read("a"), std::string("x\0y", 3));
        EXPECT_TRUE(dir.exists("a"));
        EXPECT_FALSE(dir.exists("b"));
        EXPECT_EQ(dir.read("b"), std::nullopt);
    }
    EXPECT_FALSE(readFile(path + "/a"));
}

TEST(Hex, BothWays) {
    EXPECT_EQ(toHex(std::string("c\x0Ds(", 4)), "63 0D 73 28");
    // Input is looser than toHex output: lower case, a newline as separator and unseparated pairs
    // are accepted.
    EXPECT_EQ(fromHex("63 0d\n7328"), std::string("c\x0Ds(", 4));
    EXPECT_EQ(fromHex(""), "");
    // Two separate causes: "6" has an odd number of digits, while "6x" has an even length but a
    // character that is not hexadecimal.
    EXPECT_THROW(fromHex("6"), std::invalid_argument);
    EXPECT_THROW(fromHex("6x"), std::invalid_argument);
}

} // namespace
