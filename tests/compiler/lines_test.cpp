// Source lines as the line reader hands them to pass 1: a UTF-8 line is read in code page 866
// (the same program in either encoding compiles to the same bytes), its 255 kept characters
// are characters, a line without end is judged by its kept part, line ends across the read
// buffer's edges, and a line dense in tokens at the token buffer's flush.
#include "common.h"

#include <unistd.h>

using namespace harness;
using namespace compilertest;
using namespace std::string_literals;

namespace {

const std::string russianProgram = "var\r\nc : char;\r\nendvar\r\nbegin\r\n"
                                   "writeln(\"Привет, мир! Ёж\");\r\n"
                                   "equal : c , {'я'};\r\nwrite({c});\r\nend\r\n";

TEST(Lines, Utf8AndCodePage866SourcesMakeTheSameProgram) {
    Compilation utf8 = compile(compiler, russianProgram);
    Compilation cp866 = compile(compiler, toCp866(russianProgram));
    expectScreen(utf8.run, "prog.src", Screen{{}, {}, 2, 0});
    expectScreen(cp866.run, "prog.src", Screen{{}, {}, 2, 0});
    ASSERT_TRUE(utf8.image && cp866.image);
    EXPECT_EQ(toHex(*utf8.image), toHex(*cp866.image));
    EXPECT_EQ(toHex(*utf8.tokens), toHex(*cp866.tokens));
    // The text and the literal in code page 866: Привет ... Ёж, and я is EFh.
    EXPECT_NE(utf8.image->find(toCp866("Привет, мир! Ёж") + "$"), std::string::npos)
        << toHex(*utf8.image);
    EXPECT_NE(utf8.image->find("\xB8\xEF\x00"s), std::string::npos) << toHex(*utf8.image);
}

struct LineCase {
    std::string name;
    std::string source;
    std::string tokens; // the token file, in hexadecimal
};

void PrintTo(const LineCase &c, std::ostream *os) {
    *os << c.name;
}

std::string repeat(std::size_t n, const std::string &s) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

const std::vector<LineCase> lineCases = {
    // 7 + 248 characters are kept: the literal is cut after the 248th я and closed by it.
    {"CutCountsCharacters", "write(\"" + repeat(250, "я") + "\");\r\nx",
     "63 0D 73 28 73 22 6B 01 73 EF 69 01"},
    // € has no byte in code page 866: the line is taken byte for byte, as it was written.
    {"CharacterWithoutCodePageByteKeepsTheLineAsItIs", "\"я€\" x", "73 22 6B 01 73 22 69 01"},
    // A long line's end need not be in the buffer: its first 255 characters are scanned, the
    // rest up to its line end is read and dropped, and the next line is scanned.
    {"LineLongerThanTheReadBuffer", "a" + std::string(100000, ' ') + "\x01\x02\r\nb",
     "69 01 69 02"},
    {"Utf8LineLongerThanTheReadBuffer", "\"" + repeat(70000, "ж") + "\r\nb",
     "73 22 6B 01 73 A6 69 01"},
    // A known statement after an empty line: each line is its own, and each gives its tokens.
    {"EmptyLinesBeforeKnownStatements", "x;\r\nx;\r\n\r\nx; a\r\n\r\nx; b\r\nx;\r\n",
     repeat(4, "69 01 73 3B ") + "69 01 73 3B"},
};

class LineReader : public ::testing::TestWithParam<LineCase> {};

// Pass 2 then stops with error 1 (no var): the token file is what pass 1 wrote.
TEST_P(LineReader, TokensOfTheKeptCharacters) {
    Compilation c = compile(compiler, GetParam().source);
    EXPECT_TRUE(c.run.ok()) << c.run.describe();
    EXPECT_EQ(c.run.row(2), errorLine1) << c.run.describe();
    EXPECT_EQ(toHex(c.tokens.value_or("missing")), GetParam().tokens);
}

INSTANTIATE_TEST_SUITE_P(Lines, LineReader, ::testing::ValuesIn(lineCases),
                         [](const auto &info) { return info.param.name; });

// A source that is one line without end: its kept part has an illegal character, so the run
// stops at once with error 0, as for a finite line.
TEST(Lines, EndlessLineStopsAtItsKeptPart) {
    TempDir dir;
    ::symlink("/dev/zero", dir.file("z.src").c_str());
    TerminalRun run = compilerRun(compiler, dir.path(), "z.src");
    run.timeout = std::chrono::seconds(10);
    auto r = runInTerminal(run);
    expectCleanEnd(r);
    EXPECT_EQ(r.row(2), errorLine0) << r.describe();
    EXPECT_EQ(r.exitCode, 1) << r.describe();
}

// A CR LF source of more than two read buffers (64 KB each) whose CR is the last byte of the
// first buffer and of the second: the LF in the next buffer belongs to that line end.
TEST(Lines, CrLfAcrossTheReadBufferEdges) {
    const std::string program = "var\r\nx : integer;\r\nendvar\r\nbegin\r\nequal : x , {5};\r\n";
    std::string source = program;
    auto padTo = [&](std::size_t crAt) { // lines of blanks until a CR stands at crAt
        while (source.size() + 300 < crAt) source += std::string(250, ' ') + "\r\n";
        source += std::string(crAt - source.size(), ' ') + "\r\n";
    };
    padTo(65535);
    ASSERT_EQ(source[65535], '\r');
    source += "write({x});\r\n";
    padTo(2 * 65536 - 1);
    ASSERT_EQ(source[2 * 65536 - 1], '\r');
    source += "write({x});\r\nend\r\n";
    Compilation padded = compile(compiler, source);
    Compilation plain = compile(compiler, program + "write({x});\r\nwrite({x});\r\nend\r\n");
    expectScreen(padded.run, "prog.src", Screen{{}, {}, 2, 0});
    EXPECT_EQ(padded.image, plain.image);
    EXPECT_EQ(padded.tokens, plain.tokens);
}

// Lines dense in tokens after a first line of `lead` tokens fill the token buffer again and
// again; before a line that might not fit in it beside the known lines that may follow it
// (room for 385 + 8256 is kept past 32768 tokens) its first 32768 tokens go into the file and
// the rest moves up. Lines of 255 symbols are scanned, each 255 tokens: with a lead of 157 the
// first dense line arrives with exactly that room left. Lines of 32 symbols are known lines
// after the first, as many tokens as a known statement may have. The lines take their symbol
// in turn from four, so that a token moved to a wrong place shows.
struct DenseCase {
    int lead;
    std::size_t width; // symbols a line
    int lines;
};

class DenseLines : public ::testing::TestWithParam<DenseCase> {};

TEST_P(DenseLines, TokenFileHoldsEveryToken) {
    const DenseCase &d = GetParam();
    const std::string symbols = "+*/,";
    std::string source = std::string(static_cast<std::size_t>(d.lead), '-') + "\r\n";
    std::string expected = repeat(static_cast<std::size_t>(d.lead), "s-");
    for (int i = 0; i < d.lines; ++i) {
        char symbol = symbols[static_cast<std::size_t>(i) % symbols.size()];
        source += std::string(d.width, symbol) + "\r\n";
        expected += repeat(d.width, "s"s + symbol);
    }
    Compilation c = compile(compiler, source);
    EXPECT_TRUE(c.run.ok()) << c.run.describe();
    ASSERT_TRUE(c.tokens);
    EXPECT_EQ(c.tokens->size(), expected.size());
    EXPECT_TRUE(*c.tokens == expected) << "the token file differs from what the lines give";
}

INSTANTIATE_TEST_SUITE_P(Lines, DenseLines,
                         ::testing::Values(DenseCase{156, 255, 140}, DenseCase{157, 255, 140},
                                           DenseCase{158, 255, 140}, DenseCase{1, 32, 4000},
                                           DenseCase{100, 32, 4000}, DenseCase{255, 32, 4000}));

} // namespace
