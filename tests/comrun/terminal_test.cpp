// comrun on a terminal: each key reaches the program at once, Ctrl+C ends it, and the
// terminal is given back either way.
#include "harness/harness.h"
#include "images.h"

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
