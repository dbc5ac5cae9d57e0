// The dialogue: the cleared screen and the prompt, the line editor, the names of the three files
// derived from the reply, the source read from standard input, and the run without a terminal.
#include "common.h"

#include <csignal>
#include <sys/stat.h>

using namespace harness;
using namespace compilertest;

namespace {

// A one-token source: pass 1 writes 69 01, pass 2 stops with error 1 and echoes nothing, so the
// image stays empty.
const std::string oneToken = "a";

const Place oneTokenPlace{1, 1, "a"};

void expectOneTokenRun(const TerminalResult &r, const std::string &shownReply) {
    expectScreen(r, shownReply, withPlace(Screen{{errorLine1}, {}, 3, 1}, oneTokenPlace));
}

TEST(Dialogue, ScreenIsClearedAndPromptStandsTopLeft) {
    TempDir dir;
    dir.write("prog.src", oneToken);
    // Something on the screen before the compiler starts; the cursor left in the middle of it.
    TerminalRun run = compilerRun("/bin/sh", dir.path(), "prog.src");
    run.args = {"-c", "printf 'junk 1\\r\\njunk 2\\r\\njunk 3\\r\\n   junk'; exec \"$0\"",
                compiler};
    auto r = runInTerminal(run);
    expectOneTokenRun(r, "prog.src");
}

struct NameCase {
    std::string name;
    std::string reply;
    std::string source; // the file the reply opens
    std::string tokenFile;
    std::string image;
    std::string folder = ""; // made before the run, when not empty
};

void PrintTo(const NameCase &c, std::ostream *os) {
    *os << c.name;
}

std::string repeat(std::size_t n, const std::string &s) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

const std::vector<NameCase> nameCases = {
    {"Extension", "prog.src", "prog.src", "prog.skn", "prog.com"},
    {"FourCharactersGoWithoutDot", "program", "program", "pro.skn", "pro.com"},
    {"FourCharactersLeaveNothing", "prog", "prog", ".skn", ".com"},
    {"ThreeCharactersServeWhole", "abc", "abc", "abc.skn", "abc.com"},
    {"TrailingBlankIsKept", "x.src ", "x.src ", "x..skn", "x..com"},
    {"CaseIsKept", "Prog.SRC", "Prog.SRC", "Prog.skn", "Prog.com"},
    {"PathInAFolder", "sub/p.src", "sub/p.src", "sub/p.skn", "sub/p.com", "sub"},
    {"SeventyNineCharacters", repeat(75, "q") + ".src", repeat(75, "q") + ".src",
     repeat(75, "q") + ".skn", repeat(75, "q") + ".com"},
    {"EightyCharactersUseSeventyNine", repeat(76, "q") + "abcd", repeat(76, "q") + "abc",
     repeat(76, "q") + ".sk", repeat(76, "q") + ".co"},
    {"EightyOneCharactersUseSeventyNine", repeat(77, "q") + "abcd", repeat(77, "q") + "ab",
     repeat(77, "q") + ".s", repeat(77, "q") + ".c"},
    // Characters of the terminal's set, not bytes: four removed, three serve whole, 79 kept.
    {"CyrillicFourCharactersRemoved", "проба", "проба", "п.skn", "п.com"},
    {"CyrillicThreeCharactersServeWhole", "абв", "абв", "абв.skn", "абв.com"},
    {"CyrillicSeventyNineCharacters", repeat(77, "ж") + "abcd", repeat(77, "ж") + "ab",
     repeat(77, "ж") + ".s", repeat(77, "ж") + ".c"},
};

// The text before and from the n-th UTF-8 character.
std::pair<std::string, std::string> splitAtCharacter(const std::string &s, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t chars = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && chars++ == n) break;
    return {s.substr(0, i), s.substr(i)};
}

class FileNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(FileNames, DerivedFromTheReply) {
    const NameCase &c = GetParam();
    TempDir dir;
    if (!c.folder.empty()) ::mkdir(dir.file(c.folder).c_str(), 0755);
    dir.write(c.source, oneToken);
    auto r = runInTerminal(compilerRun(compiler, dir.path(), c.reply));
    // The reply is shown as typed; a long one wraps onto row 2 and moves the report down.
    auto [first, rest] = splitAtCharacter(c.reply, 80 - 20);
    if (rest.empty())
        expectOneTokenRun(r, c.reply);
    else
        expectScreen(r, first, withPlace(Screen{{rest, errorLine1}, {}, 4, 1}, oneTokenPlace));
    EXPECT_EQ(dir.read(c.tokenFile), "\x69\x01") << c.tokenFile;
    EXPECT_EQ(dir.read(c.image), "") << c.image;
    std::set<std::string> expected = {c.source, c.tokenFile, c.image};
    if (!c.folder.empty()) expected.insert(c.folder);
    EXPECT_EQ(filesIn(dir), expected);
}

INSTANTIATE_TEST_SUITE_P(Reply, FileNames, ::testing::ValuesIn(nameCases),
                         [](const auto &info) { return info.param.name; });

// The line editor: echo, Backspace (7Fh or 08h) erasing the last character, at most 126.
struct EditCase {
    std::string name;
    std::string keys;  // typed before Enter
    std::string reply; // what the compiler then opens, also what row 1 shows after the prompt
};

void PrintTo(const EditCase &c, std::ostream *os) {
    *os << c.name;
}

const std::vector<EditCase> editCases = {
    {"Delete",
     "abx\x7F"
     "c",
     "abc"},
    {"BackspaceKey",
     "abx\x08"
     "c",
     "abc"},
    {"NothingToEraseAtTheStart",
     "\x7F\x08\x7F"
     "abc",
     "abc"},
    {"EraseMoreThanTyped",
     "ab\x7F\x7F\x7F\x7F"
     "abc",
     "abc"},
    {"EraseAcrossTheRowEnd", "abc" + std::string(100, 'x') + std::string(100, '\x7F'), "abc"},
};

class LineEditor : public ::testing::TestWithParam<EditCase> {};

TEST_P(LineEditor, Reply) {
    const EditCase &c = GetParam();
    TempDir dir;
    dir.write(c.reply, oneToken);
    auto r = runInTerminal(compilerRun(compiler, dir.path(), c.keys));
    expectOneTokenRun(r, c.reply);
    EXPECT_EQ(dir.read(c.reply + ".skn"), "\x69\x01");
}

INSTANTIATE_TEST_SUITE_P(Dialogue, LineEditor, ::testing::ValuesIn(editCases),
                         [](const auto &info) { return info.param.name; });

// Keys beyond the 126th are refused and not echoed: after 130 keys, one Backspace and "Z", the
// reply is 125 of the first keys and Z.
TEST(Dialogue, ReplyHoldsAt126Characters) {
    TempDir dir;
    TerminalRun run;
    run.program = compiler;
    run.workDir = dir.path();
    run.script = {answerPrompt("abc" + std::string(127, 'x') + "\x7FZ"),
                  Step{.waitFor = "xZ", .keys = "\r"}};
    auto r = runInTerminal(run);
    expectCleanEnd(r);
    EXPECT_EQ(r.row(1), prompt + "abc" + std::string(57, 'x')) << r.describe();
    EXPECT_EQ(r.row(2), std::string(65, 'x') + "Z") << r.describe();
    // No such file: the input/output failure stop, below the reply.
    EXPECT_EQ(r.row(3).rfind("Runtime error 2 : file not found : ", 0), 0u) << r.describe();
    EXPECT_EQ(r.exitCode, 2) << r.describe();
}

TEST(Dialogue, EmptyReplyReadsStandardInput) {
    TempDir dir;
    TerminalRun run = compilerRun(compiler, dir.path(), "");
    run.stdinData = "a b\r\nc";
    auto r = runInTerminal(run);
    // Standard input is read once; the place comes from the copy kept of it.
    expectScreen(r, "", withPlace(Screen{{errorLine1, "ab"}, {"", "YY"}, 4, 1}, {1, 1, "a b"}));
    EXPECT_EQ(toHex(dir.read(".skn").value_or("missing")), "69 01 69 02 69 03");
    EXPECT_EQ(dir.read(".com"), "");
    EXPECT_EQ(filesIn(dir), (std::set<std::string>{".skn", ".com"}));
}

TEST(Dialogue, EmptyReplyWithEmptyStandardInput) {
    TempDir dir;
    TerminalRun run = compilerRun(compiler, dir.path(), "");
    run.stdinData = "";
    auto r = runInTerminal(run);
    expectScreen(r, "", withPlace(Screen{{errorLine1}, {}, 3, 1}, {1, 1, ""}));
    EXPECT_EQ(dir.read(".skn"), "");
}

// The locale names the terminal's character set (LC_ALL, then LC_CTYPE, then LANG; the harness
// sets LANG=C.UTF-8). On a code page 866 terminal the prompt, the echo, the reports and the
// source line go out as single bytes of that code page, and Backspace erases one byte; the
// source here is UTF-8 ("д", refused outside quotes) and its name "да.src" in either set.
TEST(Dialogue, TerminalCharacterSetFromTheLocale) {
    struct LocaleCase {
        std::string name;
        Environment env;
        bool cp866;
    };
    const std::vector<LocaleCase> cases = {
        {"LC_CTYPE before LANG", {{"LC_CTYPE", "ru_RU.CP866"}}, true},
        {"LANG alone", {{"LANG", "ru_RU.cp866"}}, true},
        {"LC_ALL before LC_CTYPE", {{"LC_ALL", "C.UTF-8"}, {"LC_CTYPE", "ru_RU.CP866"}}, false},
    };
    for (const LocaleCase &c : cases) {
        SCOPED_TRACE(c.name);
        auto text = [&](const std::string &utf8) { return c.cp866 ? toCp866(utf8) : utf8; };
        TempDir dir;
        dir.write(text("да.src"), "д");
        TerminalRun run = compilerRun(compiler, dir.path(), text("даб") + "\x7F.src");
        run.env = c.env;
        run.script[0].waitFor = text(prompt); // in the bytes written, as the screen cannot show it
        auto r = runInTerminal(run);
        EXPECT_TRUE(r.ok()) << r.describe();
        EXPECT_TRUE(r.terminalRestored) << r.describe();
        EXPECT_EQ(r.exitCode, 1) << r.describe();
        std::string hint = c.cp866 ? "символ \"д\" (U+0434" : "символ «д» (U+0434";
        for (const std::string &part :
             {prompt + "даб", errorLine0, placeLead({1, 1, ""}) + "д", hint}) {
            EXPECT_NE(r.raw.find(text(part)), std::string::npos) << part << "\n" << toHex(r.raw);
        }
        if (c.cp866) {
            EXPECT_EQ(r.raw.find("\xD0"), std::string::npos) << toHex(r.raw); // no UTF-8
        }
        EXPECT_EQ(dir.read(text("да.skn")), "");
    }
}

// Leaving the dialogue by Ctrl+C or SIGTERM ends the run and gives the terminal back.
TEST(Dialogue, CtrlCEndsTheRunAndRestoresTheTerminal) {
    TempDir dir;
    dir.write("ab", oneToken);
    TerminalRun run;
    run.program = compiler;
    run.workDir = dir.path();
    run.script = {answerPrompt("ab\x03")};
    auto r = runInTerminal(run);
    EXPECT_TRUE(r.ok()) << r.describe();
    EXPECT_EQ(r.signal, SIGINT) << r.describe();
    EXPECT_TRUE(r.terminalRestored) << r.describe();
    EXPECT_EQ(filesIn(dir), std::set<std::string>{"ab"});
}

TEST(Dialogue, TerminationSignalRestoresTheTerminal) {
    TempDir dir;
    TerminalRun run;
    run.program = compiler;
    run.workDir = dir.path();
    Step step = answerPrompt("ab");
    step.signal = SIGTERM;
    run.script = {step};
    auto r = runInTerminal(run);
    EXPECT_TRUE(r.ok()) << r.describe();
    EXPECT_EQ(r.signal, SIGTERM) << r.describe();
    EXPECT_TRUE(r.terminalRestored) << r.describe();
}

// With no controlling terminal the reply is the first line of standard input, and the output
// holds no escape sequences.
PipeResult runDetached(const TempDir &dir, const std::string &input) {
    PipeRun run;
    run.program = compiler;
    run.workDir = dir.path();
    run.stdinData = input;
    return runWithoutTerminal(run);
}

TEST(NoTerminal, ErrorReport) {
    TempDir dir;
    dir.write("prog.src", "a.b.c");
    auto r = runDetached(dir, "prog.src\n");
    ASSERT_TRUE(r.ok()) << r.describe();
    EXPECT_EQ(r.exitCode, 1) << r.describe();
    EXPECT_EQ(r.out.rfind(prompt, 0), 0u) << r.describe();
    EXPECT_NE(r.out.find(errorLine0 + "\n"), std::string::npos) << r.describe();
    EXPECT_NE(r.out.find("\na.b.c"), std::string::npos) << r.describe();
    EXPECT_EQ(r.out.find('\x1B'), std::string::npos) << r.describe();
    EXPECT_EQ(dir.read("prog.skn"), "\x69\x01");
}

TEST(NoTerminal, FailureStop) {
    TempDir dir;
    auto r = runDetached(dir, "nosuch.src\n");
    ASSERT_TRUE(r.ok()) << r.describe();
    EXPECT_EQ(r.exitCode, 2) << r.describe();
    EXPECT_NE(r.out.find("Runtime error 2 : file not found : nosuch.src"), std::string::npos)
        << r.describe();
    EXPECT_EQ(r.out.find('\x1B'), std::string::npos) << r.describe();
}

// A reply typed in an editor of another system ends in CR LF: the CR is no part of the name.
TEST(NoTerminal, ReplyEndingInCrLf) {
    TempDir dir;
    dir.write("prog.src", oneToken);
    auto r = runDetached(dir, "prog.src\r\n");
    ASSERT_TRUE(r.ok()) << r.describe();
    EXPECT_EQ(r.exitCode, 1) << r.describe();
    EXPECT_EQ(r.out.rfind(prompt + "\n" + errorLine1 + "\n", 0), 0u) << r.describe();
    EXPECT_EQ(filesIn(dir), (std::set<std::string>{"prog.src", "prog.skn", "prog.com"}));
}

TEST(NoTerminal, EmptyReplyReadsTheRestOfStandardInput) {
    TempDir dir;
    auto r = runDetached(dir, "\na b\nc");
    ASSERT_TRUE(r.ok()) << r.describe();
    EXPECT_EQ(r.exitCode, 1) << r.describe();
    EXPECT_EQ(toHex(dir.read(".skn").value_or("missing")), "69 01 69 02 69 03");
}

// Standard input from a file: the reply is its first line however long, and the rest, the
// source of the empty reply, starts right after that line.
TEST(NoTerminal, ReplyFromAFile) {
    struct Case {
        std::string input;
        int exitCode;
        std::string tokens; // of the empty reply's token file, "none" when there is none
    };
    const Case cases[] = {
        {"\na b\nc", 1, "69 01 69 02 69 03"},
        {"\r\na b\r\nc", 1, "69 01 69 02 69 03"},
        {std::string(700, 'q') + "\n\na b\n", 2, "none"}, // a name past every piece read
        {"", 2, "none"},                                  // no reply at all
    };
    for (const Case &c : cases) {
        TempDir dir;
        dir.write("in", c.input);
        PipeRun run;
        run.program = compiler;
        run.workDir = dir.path();
        run.stdinFile = dir.file("in");
        auto r = runWithoutTerminal(run);
        ASSERT_TRUE(r.ok()) << r.describe();
        EXPECT_EQ(r.exitCode, c.exitCode) << c.input.substr(0, 20) << r.describe();
        auto tokens = dir.read(".skn");
        EXPECT_EQ(tokens ? toHex(*tokens) : "none", c.tokens) << c.input.substr(0, 20);
    }
}

} // namespace
