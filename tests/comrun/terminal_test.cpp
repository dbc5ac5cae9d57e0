// comrun on a terminal: each key reaches the program at once, Ctrl+C ends it, and the
// terminal is given back either way.
#include "harness/harness.h"
#include "images.h"

#include <csignal>
#include <gtest/gtest.h>

using images::hex;

namespace {

// Waits for `text` on the screen (and, first, for raw mode), then types `keys`.
harness::Step typeAfter(std::string text, std::string keys, bool rawMode) {
    harness::Step step;
    step.waitFor = std::move(text);
    step.waitForRawMode = rawMode;
    step.keys = std::move(keys);
    return step;
}

} // namespace

TEST(ComrunTerminal, RawKeysAndCtrlC) {
    struct TerminalCase {
        std::string name;
        std::string image;
        std::vector<harness::Step> script;
        int exitCode;
        std::string firstRow;
        std::string secondRow;
    };
    const std::string prompt = hex("B2 3F B4 02 CD 21"); // write "?"
    const std::vector<TerminalCase> cases = {
        {"01h and 08h take single keys, without Enter",
         prompt + hex("B4 01 CD 21"   // key with echo
                      "B4 08 CD 21"   // key without echo
                      "B4 4C CD 21"), // its code is the exit code
         {typeAfter("?", "a", true), typeAfter("?a", "\x7F", false)},
         0x08, // Backspace reaches the program as 08h
         "?a",
         ""},
        {"Ctrl+C ends a program that never reads a key",
         prompt + hex("EB FE"),
         {typeAfter("?", "\x03", true)},
         130,
         "?",
         "comrun: stopped by Ctrl+C (SIGINT) at 1000:0106"},
    };
    for (const TerminalCase &c : cases) {
        SCOPED_TRACE(c.name);
        harness::TempDir dir;
        dir.write("prog.com", c.image);
        harness::TerminalRun run;
        run.program = COMRUN_PATH;
        run.args = {dir.file("prog.com")};
        run.script = c.script;
        run.timeout = std::chrono::milliseconds(20000);
        harness::TerminalResult result = harness::runInTerminal(run);
        ASSERT_TRUE(result.ok()) << result.describe();
        EXPECT_EQ(result.exitCode, c.exitCode) << result.describe();
        EXPECT_EQ(result.row(1), c.firstRow) << result.describe();
        EXPECT_EQ(result.row(2), c.secondRow) << result.describe();
        EXPECT_TRUE(result.terminalRestored) << result.describe();
    }
}

namespace {

harness::TerminalResult runOnTerminal(const std::string &image, std::vector<harness::Step> script,
                                      std::vector<std::string> options = {}) {
    harness::TempDir dir;
    dir.write("prog.com", image);
    harness::TerminalRun run;
    run.program = COMRUN_PATH;
    run.args = std::move(options);
    run.args.push_back(dir.file("prog.com"));
    run.script = std::move(script);
    run.timeout = std::chrono::milliseconds(20000);
    return harness::runInTerminal(run);
}

// The program writes `bytes` one by one through function 02h, then loops for ever.
std::string writeThenLoop(std::string_view bytes) {
    std::string image;
    for (char c : bytes) image += hex("B2") + c + hex("B4 02 CD 21");
    return image + hex("EB FE");
}

// The hostile strings: write the clipboard, set the title, reset the terminal, ask it where the
// cursor is (its answer would come in as keys).
const std::vector<std::string> hostile = {"\x1B]52;c;aGk=\x07", "\x1B]0;title\x07",
                                          "\x1B"
                                          "c",
                                          "\x1B[6n"};

} // namespace

TEST(ComrunTerminal, TextAsADosScreenShowsIt) {
    struct ScreenCase {
        std::string name;
        std::string image;
        std::vector<harness::Step> script;
        int exitCode;
        std::vector<std::string> rows; // from the first row
        bool rings = false;            // a BEL reached the terminal
    };
    const std::string echoThenExit = hex("B4 01 CD 21 B4 4C CD 21"); // AL is the exit code
    std::string controls;
    for (int b = 1; b < 0x20; ++b)
        if (b != 0x07 && b != 0x08 && b != 0x09 && b != 0x0A && b != 0x0D) controls += char(b);
    controls += '\x7F';
    const std::vector<ScreenCase> cases = {
        {"Cyrillic text",
         images::stringProgram(images::toCp866("Привет, мир")),
         {},
         0,
         {"Привет, мир"}},
        {"д answers yes",
         images::yesNoProgram(),
         {typeAfter("Да или нет? ", "д", true)},
         0,
         {"Да или нет? да"}},
        {"н answers no",
         images::yesNoProgram(),
         {typeAfter("Да или нет? ", "н", true)},
         0,
         {"Да или нет? нет"}},
        {"a typed Cyrillic key is echoed whole",
         echoThenExit,
         {typeAfter("", "ж", true)},
         0xA6,
         {"ж"}},
        {"a character the code page lacks is dropped with a bell",
         echoThenExit,
         {typeAfter("", "€", true), {"\a", harness::Step::Where::Raw, false, "x", 0}},
         'x',
         {"x"},
         true},
        {"arrow, editing and function keys are 00h and the scan code",
         images::keysUntilQ,
         {typeAfter("", "a\x1B", true), // Esc alone
          typeAfter("a←",
                    "\x1B[A"    // Up: 48h, H
                    "\x1B[D"    // Left: 4Bh, K
                    "\x1BOP"    // F1: 3Bh, ;
                    "\x1B[1;5C" // Ctrl+Right: 74h, t
                    "\x1B[6~"   // Page Down: 51h, Q
                    "\x1B[99~"  // no key: dropped with a bell
                    "\x1B[24~"  // F12: 86h, Ж
                    "q",
                    false)},
         0,
         {"a← H K ; t Q Ж"},
         true},
        {"control bytes as their glyphs",
         images::stringsProgram({controls}),
         {},
         0,
         {"☺☻♥♦♣♠♂♀♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼⌂"}},
        {"BS, TAB, CR and LF move the cursor",
         images::stringsProgram({"abc\bX\tY\r\nZ"}),
         {},
         0,
         {"abX     Y", "Z"}},
        {"hostile strings are shown, not obeyed",
         images::stringsProgram(hostile),
         {},
         0,
         {"←]52;c;aGk=←]0;title←c←[6n"},
         true},
    };
    for (const ScreenCase &c : cases) {
        SCOPED_TRACE(c.name);
        harness::TerminalResult result = runOnTerminal(c.image, c.script);
        ASSERT_TRUE(result.ok()) << result.describe();
        EXPECT_EQ(result.exitCode, c.exitCode) << result.describe();
        for (std::size_t i = 0; i < c.rows.size(); ++i)
            EXPECT_EQ(result.row(static_cast<int>(i + 1)), c.rows[i]) << result.describe();
        EXPECT_EQ(result.raw.find('\x1B'), std::string::npos) << harness::toHex(result.raw);
        EXPECT_EQ(result.raw.find('\a') != std::string::npos, c.rings)
            << harness::toHex(result.raw);
        EXPECT_TRUE(result.terminalRestored) << result.describe();
    }
}

// After the run, the shell reads what is left on the terminal: the answer of a terminal that
// obeyed ESC [6n would be there. With --raw the terminal obeys, which shows the check works.
TEST(ComrunTerminal, NothingIsLeftForTheShell) {
    const std::string shell = "\"$0\" \"$@\"; stty -icanon -echo min 0 time 5; printf 'left:'; "
                              "od -An -tx1; echo :end";
    for (bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "--raw" : "text");
        harness::TempDir dir;
        dir.write("prog.com", images::stringsProgram(hostile));
        harness::TerminalRun run;
        run.program = "/bin/bash";
        run.args = {"-c", shell, COMRUN_PATH};
        if (raw) run.args.push_back("--raw");
        run.args.push_back(dir.file("prog.com"));
        run.timeout = std::chrono::milliseconds(20000);
        harness::TerminalResult result = harness::runInTerminal(run);
        ASSERT_TRUE(result.ok()) << result.describe();
        if (raw)
            EXPECT_NE(result.text().find("left: 1b 5b"), std::string::npos) << result.describe();
        else
            EXPECT_NE(result.text().find("left::end"), std::string::npos) << result.describe();
    }
}

TEST(ComrunTerminal, StopMessageStartsALineOfItsOwn) {
    const std::string message = "comrun: instruction limit reached";
    struct LineCase {
        std::string name;
        std::string written;
        int messageRow;
    };
    const std::vector<LineCase> cases = {
        {"after a line end, on the next row", "ab\r\n", 2},
        {"in the middle of a line, on the next row", "ab", 2},
        {"after LF alone the cursor is mid-row", "ab\n", 3},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.name);
        harness::TerminalResult result =
            runOnTerminal(writeThenLoop(c.written), {}, {"--limit", "1"});
        ASSERT_TRUE(result.ok()) << result.describe();
        EXPECT_EQ(result.exitCode, 124) << result.describe();
        EXPECT_EQ(result.row(1), "ab") << result.describe();
        EXPECT_TRUE(result.row(c.messageRow).starts_with(message)) << result.describe();
        for (int row = 2; row < c.messageRow; ++row) EXPECT_EQ(result.row(row), "") << row;
    }
}

TEST(ComrunTerminal, RawOutputReachesTheTerminalAsWritten) {
    harness::TerminalResult result =
        runOnTerminal(images::stringsProgram({images::toCp866("д") + "\x1B[6n"}), {}, {"--raw"});
    ASSERT_TRUE(result.ok()) << result.describe();
    EXPECT_NE(result.raw.find("\xA4\x1B[6n"), std::string::npos) << harness::toHex(result.raw);
}

// Every signal that ends comrun gives the terminal back, whether the program waits for a key or
// runs.
TEST(ComrunTerminal, EverySignalRestoresTheTerminal) {
    const std::string waitThenLoop = hex("B2 3F B4 02 CD 21" // write "?"
                                         "B4 08 CD 21"       // wait for a key
                                         "EB FE");           // loop for ever
    struct SignalCase {
        int signal;
        std::string keys; // with a key the signal finds the program looping, else waiting
        std::string message;
    };
    const std::vector<SignalCase> cases = {
        {SIGQUIT, "", "stopped by SIGQUIT at 1000:0108"},
        {SIGUSR1, "k", "stopped by SIGUSR1"},
        {SIGALRM, "", "stopped by SIGALRM"},
        {SIGUSR2, "k", "stopped by SIGUSR2"},
        {SIGRTMIN, "", "stopped by SIGRTMIN+0"},
    };
    for (const SignalCase &c : cases) {
        SCOPED_TRACE(c.message);
        harness::Step step = typeAfter("?", c.keys, true);
        step.signal = c.signal;
        harness::TerminalResult result = runOnTerminal(waitThenLoop, {step});
        ASSERT_TRUE(result.ok()) << result.describe();
        EXPECT_EQ(result.exitCode, 128 + c.signal) << result.describe();
        EXPECT_EQ(result.row(2).find("comrun: " + c.message), 0u) << result.describe();
        EXPECT_TRUE(result.terminalRestored) << result.describe();
    }
}
