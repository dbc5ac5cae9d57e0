// Russian text end to end: the same program written in UTF-8 and in code page 866 compiles to
// the same image, its strings and character literals in code page 866; under comrun its text
// reaches a pipe and a terminal as UTF-8, a typed Russian letter is one key, answered and
// echoed whole, an arrow key is two DOS keys, and a string that would drive the terminal is
// shown as glyphs, leaving nothing for the shell to read.
#include "programs.h"

#include <gtest/gtest.h>

using namespace programs;
using harness::toCp866;
using harness::toHex;

namespace {

const std::string yesNo = "var\r\nc : char;\r\nendvar\r\nbegin\r\n"
                          "write(\"Да или нет? \");\r\n"
                          "read(c);\r\n"
                          "if {c} = {'д'} then\r\nwriteln(\"Ёлки, да!\");\r\nendif;\r\n"
                          "if {c} = {'н'} then\r\nwriteln(\"нет\");\r\nendif;\r\n"
                          "end\r\n";

TEST(RussianText, BothEncodingsMakeOneImageInCodePage866) {
    Compiled utf8 = compileSource(yesNo);
    Compiled cp866 = compileSource(toCp866(yesNo));
    ASSERT_TRUE(utf8.succeeded()) << utf8.describe();
    ASSERT_TRUE(cp866.succeeded()) << cp866.describe();
    std::string image = utf8.dir.read("prog.com").value_or("");
    EXPECT_EQ(toHex(image), toHex(cp866.dir.read("prog.com").value_or("")));
    for (const char *text : {"Да или нет? $", "Ёлки, да!$", "нет$"})
        EXPECT_NE(image.find(toCp866(text)), std::string::npos) << text << "\n" << toHex(image);
    // The literals as operands: mov ax, 00A4h (д) and mov ax, 00ADh (н).
    EXPECT_NE(image.find("\xB8\xA4\x00", 0, 3), std::string::npos) << toHex(image);
    EXPECT_NE(image.find("\xB8\xAD\x00", 0, 3), std::string::npos) << toHex(image);
}

// Through a pipe: the letter typed is one key, the echo and the answer are UTF-8 lines; with
// --raw, code page 866 bytes both ways.
TEST(RussianText, YesOrNoThroughAPipe) {
    struct KeyCase {
        std::string key, text, raw;
    };
    const std::vector<KeyCase> cases = {
        {"д", "Да или нет? д\nЁлки, да!\n", toCp866("Да или нет? д\r\nЁлки, да!\r\n")},
        {"н", "Да или нет? н\nнет\n", toCp866("Да или нет? н\r\nнет\r\n")},
        {"x", "Да или нет? x\n", toCp866("Да или нет? x\r\n")},
    };
    Compiled compiled = compileSource(yesNo);
    ASSERT_TRUE(compiled.succeeded()) << compiled.describe();
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.key);
        harness::PipeResult text = runProgram(compiled, c.key, Output::Text);
        EXPECT_EQ(text.exitCode, 0) << text.describe();
        EXPECT_EQ(text.out, c.text) << text.describe();
        // --raw takes and gives bytes as they are: the key is its code page 866 byte.
        harness::PipeResult raw = runProgram(compiled, toCp866(c.key), Output::Raw);
        EXPECT_EQ(toHex(raw.out), toHex(c.raw)) << raw.describe();
    }
}

harness::TerminalResult runOnTerminal(const Compiled &compiled, std::vector<harness::Step> script,
                                      std::vector<std::string> options = {}) {
    harness::TerminalRun run;
    run.program = comrun;
    run.args = std::move(options);
    run.args.push_back(compiled.dir.file("prog.com"));
    run.script = std::move(script);
    run.timeout = std::chrono::milliseconds(20000);
    return harness::runInTerminal(run);
}

harness::Step typeAfter(std::string text, std::string keys) {
    harness::Step step;
    step.waitFor = std::move(text);
    step.waitForRawMode = true;
    step.keys = std::move(keys);
    return step;
}

// On a terminal: the screen rows, for a Russian letter and for an arrow key, whose 00h and
// scan code (48h, "H") are two reads of a char.
TEST(RussianText, KeysOnATerminal) {
    const std::string arrow = "var\r\nc : char;\r\nendvar\r\nbegin\r\nread(c);\r\nread(c);\r\n"
                              "if {c} = {'H'} then\r\nwriteln(\"вверх\");\r\nendif;\r\nend\r\n";
    struct TerminalCase {
        std::string name, source, keys;
        std::vector<std::string> rows;
    };
    const std::vector<TerminalCase> cases = {
        {"д answers yes", yesNo, "д", {"Да или нет? д", "Ёлки, да!", ""}},
        {"н answers no", toCp866(yesNo), "н", {"Да или нет? н", "нет", ""}},
        {"the Up arrow is 00h and 48h", arrow, "\x1B[A", {"", "H", "вверх", ""}},
    };
    for (const TerminalCase &c : cases) {
        SCOPED_TRACE(c.name);
        Compiled compiled = compileSource(c.source);
        ASSERT_TRUE(compiled.succeeded()) << compiled.describe();
        harness::TerminalResult r = runOnTerminal(compiled, {typeAfter("", c.keys)});
        ASSERT_TRUE(r.ok()) << r.describe();
        EXPECT_EQ(r.exitCode, 0) << r.describe();
        for (std::size_t i = 0; i < c.rows.size(); ++i)
            EXPECT_EQ(r.row(static_cast<int>(i + 1)), c.rows[i]) << r.describe();
        EXPECT_TRUE(r.terminalRestored) << r.describe();
    }
}

// Strings that would write the clipboard, set the title, reset the terminal and ask it where
// the cursor is: on the screen as DOS shows them, and afterwards the shell finds nothing to
// read. With --raw the terminal obeys, and its answer is left over: the check can see it.
TEST(RussianText, HostileStringsAreShownNotObeyed) {
    const std::string source = "var\r\nc : char;\r\nendvar\r\nbegin\r\n"
                               "write(\"\x1B]52;c;aGk=\x07\");\r\n"
                               "write(\"\x1B]0;заголовок\x07\");\r\n"
                               "write(\"\x1B"
                               "c\");\r\n"
                               "writeln(\"\x1B[6n\");\r\n"
                               "end\r\n";
    Compiled compiled = compileSource(source);
    ASSERT_TRUE(compiled.succeeded()) << compiled.describe();
    const std::string shell = "\"$0\" \"$@\"; stty -icanon -echo min 0 time 5; printf 'left:'; "
                              "od -An -tx1; echo :end";
    for (bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "--raw" : "text");
        harness::TerminalRun run;
        run.program = "/bin/bash";
        run.args = {"-c", shell, comrun};
        if (raw) run.args.push_back("--raw");
        run.args.push_back(compiled.dir.file("prog.com"));
        run.timeout = std::chrono::milliseconds(20000);
        harness::TerminalResult r = harness::runInTerminal(run);
        ASSERT_TRUE(r.ok()) << r.describe();
        if (raw) {
            EXPECT_NE(r.text().find("left: 1b 5b"), std::string::npos) << r.describe();
            continue;
        }
        EXPECT_EQ(r.row(1), "←]52;c;aGk=←]0;заголовок←c←[6n") << r.describe();
        EXPECT_NE(r.text().find("left::end"), std::string::npos) << r.describe();
        EXPECT_EQ(r.raw.find("\x1B]"), std::string::npos) << toHex(r.raw);
    }
}

} // namespace
