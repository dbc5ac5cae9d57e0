// Numbered errors as the user sees them: the report line, the source line with its highlighted
// character (error 0), the source line of a full table (error 32), the token echo (errors of
// pass 2, error 1 among them), where the cursor ends, and exit code 1.
#include "common.h"

using namespace harness;
using namespace compilertest;
using namespace std::string_literals;

namespace {

struct ReportCase {
    std::string name;
    std::string source;
    std::vector<std::string> rows;  // from row 2 on
    std::vector<std::string> masks; // from row 2 on
    int cursorRow;
};

void PrintTo(const ReportCase &c, std::ostream *os) {
    *os << c.name;
}

class Report : public ::testing::TestWithParam<ReportCase> {};

TEST_P(Report, Screen) {
    const ReportCase &c = GetParam();
    auto run = compile(compiler, c.source);
    expectScreen(run.run, "prog.src", Screen{c.rows, c.masks, c.cursorRow, 1});
}

auto caseName = [](const auto &info) { return info.param.name; };

std::string repeat(std::size_t n, char c) {
    return std::string(n, c);
}

// Error 0: the line as read, every occurrence of the offending character in colour 14.
const std::vector<ReportCase> illegalCharacterCases = {
    {"FullStops", "a.b.c", {errorLine0, "a.b.c"}, {"", ".Y.Y"}, 4},
    {"CapitalLetter", "Begin", {errorLine0, "Begin"}, {"", "Y"}, 4},
    {"CapitalVar", "Var", {errorLine0, "Var"}, {"", "Y"}, 4},
    {"Underscore", "my_var", {errorLine0, "my_var"}, {"", "..Y"}, 4},
    {"FullStopAfterNumber", "3.14", {errorLine0, "3.14"}, {"", ".Y"}, 4},
    {"OnTheSecondLine", "a b\r\nc.d", {errorLine0, "c.d"}, {"", ".Y"}, 4},
    {"AfterEnd", "var\r\nendvar\r\nbegin\r\nend\r\n#", {errorLine0, "#"}, {"", "Y"}, 4},
    {"TabShownAsPicture", "a\tb\t", {errorLine0, "a␉b␉"}, {"", ".Y.Y"}, 4},
    {"DeleteShownAsPicture", "a\x7F", {errorLine0, "a␡"}, {"", ".Y"}, 4},
    {"EscapeShownAsPicture", "x\x1B[31m", {errorLine0, "x␛[31m"}, {"", ".Y"}, 4},
    {"NulShownAsPicture", "\0a"s, {errorLine0, "␀a"}, {"", "Y"}, 4},
    {"Utf8LineHighlightsCharactersWithThatFirstByte",
     "ab привет",
     {errorLine0, "ab привет"},
     {"", "...Y.YYY"},
     4},
    {"Cp866LineWhenNotUtf8", "x\x80y\x80", {errorLine0, "xАyА"}, {"", ".Y.Y"}, 4},
    {"ContinuationByteHighlightsNothing", "'п'", {errorLine0, "'п'"}, {"", ""}, 4},
    {"LineOf255Characters",
     repeat(254, 'a') + "...",
     {errorLine0, repeat(80, 'a'), repeat(80, 'a'), repeat(80, 'a'), repeat(14, 'a') + "."},
     {"", "", "", "", repeat(14, '.') + "Y"},
     7},

    // Character literals: the character where the closing quote should be, or the last one
    // removed when the line ran out.
    {"CharLiteralCutAfterItsCharacter", "aa = 'a", {errorLine0, "aa = 'a"}, {"", "YY....Y"}, 4},
    {"LoneQuoteAtLineEnd", "'b' '", {errorLine0, "'b' '"}, {"", "Y.Y.Y"}, 4},
    {"CharLiteralOfTwoCharacters", "'ab' b", {errorLine0, "'ab' b"}, {"", "..Y..Y"}, 4},
    {"CharLiteralCutAfterABlank", "x ' ", {errorLine0, "x '"}, {"", ".Y.Y"}, 4},

    // The declaration check: the character after the new identifier is highlighted.
    {"BlankInsideTypeName", "e : inte ger;", {errorLine0, "e : inte ger;"}, {"", ".Y.Y....Y"}, 4},
    {"NoBlankBeforeBracket",
     "d : array[10] of byte;",
     {errorLine0, "d : array[10] of byte;"},
     {"", ".Y.Y.........Y..Y"},
     4},
    {"CommentIsChecked",
     "f : byte; note: see below",
     {errorLine0, "f : byte; note: see below"},
     {"", ".Y.Y.....Y.....Y...Y"},
     4},
    {"SecondColonWithoutArray",
     "a : byte;:b c",
     {errorLine0, "a : byte;:b c"},
     {"", ".Y.Y.......Y"},
     4},
    {"ColonRightAfterIdentifier", "x: inte ger;", {errorLine0, "x: inte ger;"}, {"", ".Y"}, 4},
};

INSTANTIATE_TEST_SUITE_P(IllegalCharacter, Report, ::testing::ValuesIn(illegalCharacterCases),
                         caseName);

// Ten identifiers of 15 letters, a to j, and one more: 150 characters of echo, two rows.
std::string longEchoSource() {
    std::string s;
    for (char c = 'a'; c <= 'j'; ++c) s += repeat(15, c) + (c == 'e' ? "\r\n" : " ");
    return s + "z";
}

std::string longEcho() {
    std::string s;
    for (char c = 'a'; c <= 'j'; ++c) s += repeat(15, c);
    return s;
}

// Error 1, the first check of pass 2, and its token echo in colour 14: at most 10 tokens, the
// last token of the file never, keywords followed by a blank, character literals as nothing.
const std::vector<ReportCase> missingVarCases = {
    {"EmptySource", "", {errorLine1}, {""}, 3},
    {"OnlyEofByte",
     "\x1A"
     "var",
     {errorLine1},
     {""},
     3},
    {"OnlyBlankLines", "  \r\n\r\n\n", {errorLine1}, {""}, 3},
    {"SingleTokenIsNotEchoed", "x", {errorLine1}, {""}, 3},
    {"KeywordFollowedByBlank", "begin end", {errorLine1, "begin"}, {"", yellow(6)}, 4},
    {"Declaration",
     "x : array [10] of byte;",
     {errorLine1, "x:array [10]of byte"},
     {"", yellow(20)},
     4},
    {"TenTokensAtMost", "a b c d e f g h i j k l", {errorLine1, "abcdefghij"}, {"", yellow(10)}, 4},
    {"StringLiteral", "write (\"Hi\");", {errorLine1, "write (\"Hi\")"}, {"", yellow(12)}, 4},
    {"StringCutByLineEnd", "x \"abc\r\ny", {errorLine1, "x\"abcc"}, {"", yellow(6)}, 4},
    {"CharLiteralsPrintNothing", "'a' x 'b' y z", {errorLine1, "xy"}, {"", yellow(2)}, 4},
    {"CharLiteralsCountTowardTen",
     "'a' 'b' 'c' 'd' 'e' 'f' 'g' 'h' w x y z",
     {errorLine1, "wx"},
     {"", yellow(2)},
     4},
    {"OnlyCharLiteralsEchoNothing", "'a' 'b'", {errorLine1}, {""}, 3},
    {"NumbersAsValues",
     "007 40000 65536 123456789012345 0000000000000005 4294967296 x",
     {errorLine1, "7400006553612345678901234504294967296"},
     {"", yellow(37)},
     4},
    {"IdentifierAsStored",
     "abcdefghijklmnopqrst x",
     {errorLine1, "abcdefghijklmno"},
     {"", yellow(15)},
     4},
    {"KeywordNumbersLikeControlBytes",
     "endcase write if end",
     {errorLine1, "endcase write if"},
     {"", yellow(17)},
     4},
    {"NumberWithIndexOne", "5 var", {errorLine1, "5"}, {"", "Y"}, 4},
    {"CharLiteralWithIndexOne", "'a' var", {errorLine1}, {""}, 3},
    {"CommentBeforeVar", "; comment\r\nvar", {errorLine1, ";"}, {"", "Y"}, 4},
    {"LongEchoWraps",
     longEchoSource(),
     {errorLine1, longEcho().substr(0, 80), longEcho().substr(80)},
     {"", yellow(80), yellow(70)},
     5},
};

INSTANTIATE_TEST_SUITE_P(MissingVar, Report, ::testing::ValuesIn(missingVarCases), caseName);

// A table that would overflow is error 32 at the entry that does not fit, with its line in the
// default colour.
std::string identifiers(int count) {
    std::string s;
    for (int i = 1; i <= count; ++i) {
        char word[16];
        std::snprintf(word, sizeof word, "v%03d", i);
        s += word;
        s += i % 10 == 0 ? "\r\n" : " ";
    }
    return s;
}

std::string numbers(int count) {
    std::string s;
    for (int i = 1; i <= count; ++i) s += std::to_string(i) + (i % 20 == 0 ? "\r\n" : " ");
    return s;
}

std::string repeated(int count, const std::string &item) {
    std::string s;
    for (int i = 1; i <= count; ++i) s += item + (i % 10 == 0 ? "\r\n" : " ");
    return s;
}

const std::vector<ReportCase> fullTableCases = {
    {"Identifiers",
     identifiers(200) + "v001 v200 w201 v002\r\nx",
     {errorLine32, "v001 v200 w201 v002"},
     {"", ""},
     4},
    {"Numbers", numbers(200) + "1 200 201 2\r\nx", {errorLine32, "1 200 201 2"}, {"", ""}, 4},
    {"StringLiterals",
     repeated(50, "\"s\"") + "x \"t\" y\r\nx",
     {errorLine32, "x \"t\" y"},
     {"", ""},
     4},
    {"CharLiterals", repeated(20, "'c'") + "x 'd' y\r\nx", {errorLine32, "x 'd' y"}, {"", ""}, 4},
};

INSTANTIATE_TEST_SUITE_P(FullTable, Report, ::testing::ValuesIn(fullTableCases), caseName);

// Errors of pass 2 proper echo the tokens from the failing one on.
const std::vector<ReportCase> pass2Cases = {
    {"SemicolonExpectedAfterType",
     "var\r\nx : integer\r\ny : byte;\r\nendvar\r\nbegin\r\n",
     {"Ошибка 6 : Поставьте ; !", "y:byte ;endvar"},
     {"", yellow(15)},
     4},
};

INSTANTIATE_TEST_SUITE_P(Pass2, Report, ::testing::ValuesIn(pass2Cases), caseName);

// A program that compiles: nothing more than the prompt and the reply, the cursor below them.
TEST(Success, NothingMoreOnTheScreen) {
    auto run = compile(compiler, "var\r\nx : integer;\r\nendvar\r\nbegin\r\nequal : x , {5};\r\n"
                                 "write({x});\r\nend\r\n");
    expectScreen(run.run, "prog.src", Screen{{}, {}, 2, 0});
    ASSERT_TRUE(run.image);
    EXPECT_FALSE(run.image->empty());
}

} // namespace
