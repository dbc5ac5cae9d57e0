// Numbered errors as the user sees them: the report line, the source line with its highlighted
// character (error 0), the source line of a full table (error 32), the token echo (errors of
// pass 2, error 1 among them), where the cursor ends, and exit code 1.
#include "common.h"

using namespace harness;
using namespace compilertest;
using namespace std::string_literals;

namespace {

// One row of the tables below. The entries fill the members by position, so a member added or
// moved here shifts the meaning of the initialisers in the tables. Rows, masks and cursor describe
// the report itself; the place is kept apart and joined to them in the test body.
struct ReportCase {
    std::string name;
    std::string source;
    std::vector<std::string> rows;  // from row 2 on
    // One mask for the row of the same index: Y is a highlighted cell, a dot a plain one, and
    // plain cells at the end may be left out. For a.b.c the mask is .Y.Y, four cells for five
    // characters; an empty mask means a row without highlight.
    std::vector<std::string> masks; // from row 2 on
    // Counted without the rows of the place: 2 plus the number of entries in rows. A report line
    // and one source line give 4; the 255 character line, which takes four screen rows, gives 7.
    int cursorRow;
    // Line and column, both from 1, then the source line's text and the hints, which may be left
    // out. The full stop of c.d on the second line is {2, 2, "c.d", ...}.
    Place place; // the rows that follow
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReportCase. Without it a failing case would be printed as the raw bytes of the struct instead of
// its name.
void PrintTo(const ReportCase &c, std::ostream *os) {
    *os << c.name;
}

// Holds no state of its own: it ties the one test body to its four instantiations, whose prefixes
// keep the case names of the different tables apart.
class Report : public ::testing::TestWithParam<ReportCase> {};

TEST_P(Report, Screen) {
    const ReportCase &c = GetParam();
    auto run = compile(compiler, c.source);
    // The 1 is the exit code, fixed here because the tables hold nothing but failing programs; a
    // program that compiles needs a test of its own, as at the end.
    expectScreen(run.run, "prog.src", withPlace(Screen{c.rows, c.masks, c.cursorRow, 1}, c.place));
}

// The result becomes the last part of the test's name, so names in a table must be unique there
// and made of ASCII letters and digits, or GoogleTest refuses them when it registers the tests.
auto caseName = [](const auto &info) { return info.param.name; };

// Repeats a single char, so it suits ASCII; a Russian letter takes two bytes in UTF-8 and does not
// fit the parameter.
std::string repeat(std::size_t n, char c) {
    return std::string(n, c);
}

// The hints of error 0 and of a full table.
const std::string charLiteralHint =
    "символьная константа — ровно один символ в одинарных кавычках, "
    "например 'a'; текст из нескольких символов пишется в двойных "
    "кавычках";
// The code is pasted in as text, not worked out from the character, so the caller keeps the two in
// step: "." goes with "002E", four hexadecimal digits without the U+.
std::string notInLanguage(const std::string &c, const std::string &code) {
    return "символ «" + c + "» (U+" + code +
           ") не входит в язык: вне кавычек допустимы строчные латинские буквы, цифры, пробел и "
           "знаки \" & ' ( ) * + , - / : ; < = > [ \\ ] ^ { }";
}
// Both forms come from the caller, B with b; nothing here converts the case.
std::string capital(const std::string &c, const std::string &small) {
    return "символ «" + c +
           "» — заглавная буква: слова и имена пишутся строчными латинскими "
           "буквами (" +
           small + ")";
}
// The picture and the code belong to different characters: the picture is the visible sign the
// screen shows, the code that of the control character in the source. For an escape byte these are
// ␛ and 001B.
std::string control(const std::string &picture, const std::string &code) {
    return "символ «" + picture + "» (U+" + code +
           ") — управляющий символ, в тексте программы его быть не должно";
}
// Expected where a blank follows the declared name, as in "e : inte ger;" at column 2. In "x: inte
// ger;" the character after the name is the colon, and that case expects the hint on the broken
// declaration alone.
std::string blankAfterName(const std::string &name) {
    return "символ « » (пробел) после имени " + name + " отмечен проверкой объявления";
}
// The column is that of the blank inside the type, from 1: in "e : inte ger;" the type starts at 5
// and the blank after its four letters is at 9. Without the blank before the colon the same blank
// is at 8.
std::string brokenDeclaration(int column) {
    return "пробел в позиции " + std::to_string(column) +
           " разрывает объявление: тип пишется одним словом, пробел перед словом допустим только "
           "в массиве (array [10] of byte)";
}
// The column is not that of the blank right after the colon but of the next one, which has a word
// before it. In "f : byte; note: see below" the second colon is at 15, the blank after it at 16,
// and the one reported, between see and below, at 20.
std::string checkedComment(int column) {
    return "объявление проверяется и в комментарии после ;: там пробел в позиции " +
           std::to_string(column) + " стоит после двоеточия перед словом";
}
// The argument carries the number as well as the noun, so a changed limit has to be changed both
// there and in the count that fills the table in the same case.
std::string tableLimit(const std::string &what) {
    return "в программе может быть не больше " + what;
}

// Error 0: the line as read, every occurrence of the offending character in colour 14.
const std::vector<ReportCase> illegalCharacterCases = {
    {"FullStops",
     "a.b.c",
     {errorLine0, "a.b.c"},
     {"", ".Y.Y"},
     4,
     {1, 2, "a.b.c", {notInLanguage(".", "002E")}}},
    {"CapitalLetter",
     "Begin",
     {errorLine0, "Begin"},
     {"", "Y"},
     4,
     {1, 1, "Begin", {capital("B", "b")}}},
    {"CapitalVar", "Var", {errorLine0, "Var"}, {"", "Y"}, 4, {1, 1, "Var", {capital("V", "v")}}},
    {"Underscore",
     "my_var",
     {errorLine0, "my_var"},
     {"", "..Y"},
     4,
     {1, 3, "my_var", {notInLanguage("_", "005F")}}},
    {"FullStopAfterNumber",
     "3.14",
     {errorLine0, "3.14"},
     {"", ".Y"},
     4,
     {1, 2, "3.14", {notInLanguage(".", "002E")}}},
    {"OnTheSecondLine",
     "a b\r\nc.d",
     {errorLine0, "c.d"},
     {"", ".Y"},
     4,
     {2, 2, "c.d", {notInLanguage(".", "002E")}}},
    {"AfterEnd",
     "var\r\nendvar\r\nbegin\r\nend\r\n#",
     {errorLine0, "#"},
     {"", "Y"},
     4,
     {5, 1, "#", {notInLanguage("#", "0023")}}},
    {"TabShownAsPicture",
     "a\tb\t",
     {errorLine0, "a␉b␉"},
     {"", ".Y.Y"},
     4,
     {1,
      2,
      "a␉b␉",
      {"символ «␉» — табуляция (U+0009): вне кавычек между словами ставьте пробелы"}}},
    {"DeleteShownAsPicture",
     "a\x7F",
     {errorLine0, "a␡"},
     {"", ".Y"},
     4,
     {1, 2, "a␡", {control("␡", "007F")}}},
    {"EscapeShownAsPicture",
     "x\x1B[31m",
     {errorLine0, "x␛[31m"},
     {"", ".Y"},
     4,
     {1, 2, "x␛[31m", {control("␛", "001B")}}},
    {"NulShownAsPicture",
     "\0a"s,
     {errorLine0, "␀a"},
     {"", "Y"},
     4,
     {1, 1, "␀a", {control("␀", "0000")}}},
    // A UTF-8 line is scanned in code page 866: the refused character is one character.
    {"Utf8LineHighlightsTheRefusedCharacter",
     "ab привет",
     {errorLine0, "ab привет"},
     {"", "...Y"},
     4,
     {1,
      4,
      "ab привет",
      {"символ «п» (U+043F, русская буква): слова и имена пишутся латинскими буквами; русский "
       "текст — только в кавычках"}}},
    {"Cp866LineWhenNotUtf8",
     "x\x80y\x80",
     {errorLine0, "xАyА"},
     {"", ".Y.Y"},
     4,
     {1,
      2,
      "xАyА",
      {"символ «А» (U+0410, русская буква, похожа на латинскую A): слова и имена пишутся "
       "латинскими буквами"}}},
    {"Utf8LineHighlightsEveryCopyOfTheRefusedCharacter",
     "мама мыла",
     {errorLine0, "мама мыла"},
     {"", "Y.Y..Y"},
     4,
     {1,
      1,
      "мама мыла",
      {"символ «м» (U+043C, русская буква): слова и имена пишутся латинскими буквами; русский "
       "текст — только в кавычках"}}},
    // A character code page 866 lacks: the line is taken byte for byte, and the literal
    // holds the first byte only. The hint says which character made it so.
    {"ContinuationByteHighlightsNothing",
     "'€'",
     {errorLine0, "'€'"},
     {"", ""},
     4,
     {1,
      3,
      "'€'",
      {"символа «€» (U+20AC) нет в кодовой странице 866: символьной константой он быть не "
       "может"}}},
    {"RussianLetterOfALineReadByteForByte",
     "x = 'я'; ✓",
     {errorLine0, "x = 'я'; ✓"},
     {"", ""},
     4,
     {1,
      7,
      "x = 'я'; ✓",
      {"«я» здесь — два байта, а не один символ: строка прочитана байт за байтом, потому что "
       "символа «✓» (позиция 10) нет в кодовой странице 866; уберите его из строки"}}},
    {"LineOf255Characters",
     repeat(254, 'a') + "...",
     {errorLine0, repeat(80, 'a'), repeat(80, 'a'), repeat(80, 'a'), repeat(14, 'a') + "."},
     {"", "", "", "", repeat(14, '.') + "Y"},
     7,
     {1, 255, repeat(254, 'a') + ".", {notInLanguage(".", "002E")}}},

    // Character literals: the character where the closing quote should be, or the last one
    // removed when the line ran out.
    {"CharLiteralCutAfterItsCharacter",
     "aa = 'a",
     {errorLine0, "aa = 'a"},
     {"", "YY....Y"},
     4,
     {1, 7, "aa = 'a", {charLiteralHint}}},
    {"LoneQuoteAtLineEnd",
     "'b' '",
     {errorLine0, "'b' '"},
     {"", "Y.Y.Y"},
     4,
     {1, 5, "'b' '", {charLiteralHint}}},
    {"CharLiteralOfTwoCharacters",
     "'ab' b",
     {errorLine0, "'ab' b"},
     {"", "..Y..Y"},
     4,
     {1, 3, "'ab' b", {charLiteralHint}}},
    {"CharLiteralCutAfterABlank",
     "x ' ",
     {errorLine0, "x '"},
     {"", ".Y.Y"},
     4,
     {1, 4, "x ' ", {charLiteralHint}}},

    // The declaration check: the character after the new identifier is highlighted.
    {"BlankInsideTypeName",
     "e : inte ger;",
     {errorLine0, "e : inte ger;"},
     {"", ".Y.Y....Y"},
     4,
     {1, 2, "e : inte ger;", {blankAfterName("e"), brokenDeclaration(9)}}},
    {"NoBlankBeforeBracket",
     "d : array[10] of byte;",
     {errorLine0, "d : array[10] of byte;"},
     {"", ".Y.Y.........Y..Y"},
     4,
     {1,
      2,
      "d : array[10] of byte;",
      {blankAfterName("d"), "в объявлении массива перед [ нужен пробел: d : array [10] of byte;"}}},
    {"CommentIsChecked",
     "f : byte; note: see below",
     {errorLine0, "f : byte; note: see below"},
     {"", ".Y.Y.....Y.....Y...Y"},
     4,
     {1, 2, "f : byte; note: see below", {blankAfterName("f"), checkedComment(20)}}},
    {"SecondColonWithoutArray",
     "a : byte;:b c",
     {errorLine0, "a : byte;:b c"},
     {"", ".Y.Y.......Y"},
     4,
     {1, 2, "a : byte;:b c", {blankAfterName("a"), checkedComment(12)}}},
    {"ColonRightAfterIdentifier",
     "x: inte ger;",
     {errorLine0, "x: inte ger;"},
     {"", ".Y"},
     4,
     {1, 2, "x: inte ger;", {brokenDeclaration(8)}}},
};

// The longest line here traces the cut at 255: 254 letters and three full stops go in, one full
// stop is kept, and the screen shows three rows of 80 and one of 15 with its last cell
// highlighted.
INSTANTIATE_TEST_SUITE_P(IllegalCharacter, Report, ::testing::ValuesIn(illegalCharacterCases),
                         caseName);

// Ten identifiers of 15 letters, a to j, and one more: 150 characters of echo, two rows.
std::string longEchoSource() {
    std::string s;
    for (char c = 'a'; c <= 'j'; ++c) s += repeat(15, c) + (c == 'e' ? "\r\n" : " ");
    // The z keeps j from being the last token of the file, which would drop it from the echo; as
    // the eleventh token z itself is not echoed.
    return s + "z";
}

// Names are echoed with nothing between them, and 15 letters is the length a name is stored with,
// so the words come back whole: 150 characters, a row of 80 and one of 70.
std::string longEcho() {
    std::string s;
    for (char c = 'a'; c <= 'j'; ++c) s += repeat(15, c);
    return s;
}

// Error 1, the first check of pass 2, and its token echo in colour 14: at most 10 tokens, the
// last token of the file never, keywords followed by a blank, character literals as nothing.
const std::vector<ReportCase> missingVarCases = {
    {"EmptySource", "", {errorLine1}, {""}, 3, {1, 1, ""}},
    {"OnlyEofByte",
     "\x1A"
     "var",
     {errorLine1},
     {""},
     3,
     {1, 1, ""}},
    {"OnlyBlankLines", "  \r\n\r\n\n", {errorLine1}, {""}, 3, {1, 1, "  "}},
    {"SingleTokenIsNotEchoed", "x", {errorLine1}, {""}, 3, {1, 1, "x"}},
    {"KeywordFollowedByBlank",
     "begin end",
     {errorLine1, "begin"},
     {"", yellow(6)},
     4,
     {1, 1, "begin end"}},
    {"Declaration",
     "x : array [10] of byte;",
     {errorLine1, "x:array [10]of byte"},
     {"", yellow(20)},
     4,
     {1, 1, "x : array [10] of byte;"}},
    {"TenTokensAtMost",
     "a b c d e f g h i j k l",
     {errorLine1, "abcdefghij"},
     {"", yellow(10)},
     4,
     {1, 1, "a b c d e f g h i j k l"}},
    {"StringLiteral",
     "write (\"Hi\");",
     {errorLine1, "write (\"Hi\")"},
     {"", yellow(12)},
     4,
     {1, 1, "write (\"Hi\");"}},
    {"StringCutByLineEnd",
     "x \"abc\r\ny",
     {errorLine1, "x\"abcc"},
     {"", yellow(6)},
     4,
     {1, 1, "x \"abc"}},
    {"CharLiteralsPrintNothing",
     "'a' x 'b' y z",
     {errorLine1, "xy"},
     {"", yellow(2)},
     4,
     {1, 1, "'a' x 'b' y z"}},
    {"CharLiteralsCountTowardTen",
     "'a' 'b' 'c' 'd' 'e' 'f' 'g' 'h' w x y z",
     {errorLine1, "wx"},
     {"", yellow(2)},
     4,
     {1, 1, "'a' 'b' 'c' 'd' 'e' 'f' 'g' 'h' w x y z"}},
    {"OnlyCharLiteralsEchoNothing", "'a' 'b'", {errorLine1}, {""}, 3, {1, 1, "'a' 'b'"}},
    {"NumbersAsValues",
     "007 40000 65536 123456789012345 0000000000000005 4294967296 x",
     {errorLine1, "7400006553612345678901234504294967296"},
     {"", yellow(37)},
     4,
     {1, 1, "007 40000 65536 123456789012345 0000000000000005 4294967296 x"}},
    {"IdentifierAsStored",
     "abcdefghijklmnopqrst x",
     {errorLine1, "abcdefghijklmno"},
     {"", yellow(15)},
     4,
     {1, 1, "abcdefghijklmnopqrst x"}},
    {"KeywordNumbersLikeControlBytes",
     "endcase write if end",
     {errorLine1, "endcase write if"},
     {"", yellow(17)},
     4,
     {1, 1, "endcase write if end"}},
    {"NumberWithIndexOne", "5 var", {errorLine1, "5"}, {"", "Y"}, 4, {1, 1, "5 var"}},
    {"CharLiteralWithIndexOne", "'a' var", {errorLine1}, {""}, 3, {1, 1, "'a' var"}},
    {"CommentBeforeVar", "; comment\r\nvar", {errorLine1, ";"}, {"", "Y"}, 4, {1, 1, "; comment"}},
    {"LongEchoWraps",
     longEchoSource(),
     {errorLine1, longEcho().substr(0, 80), longEcho().substr(80)},
     {"", yellow(80), yellow(70)},
     5,
     {1, 1, longEchoSource().substr(0, 79)}},
};

// Where a keyword ends the echo, the mask is one cell longer than the row's text, since the blank
// after it is coloured too: "x:array [10]of byte" is 19 characters with a mask of 20. The closing
// semicolon, being the last token, is missing.
INSTANTIATE_TEST_SUITE_P(MissingVar, Report, ::testing::ValuesIn(missingVarCases), caseName);

// A table that would overflow is error 32 at the entry that does not fit, with its line in the
// default colour.
std::string identifiers(int count) {
    std::string s;
    for (int i = 1; i <= count; ++i) {
        char word[16];
        // Three digits with leading zeros make the names four characters long and distinct up to
        // 999, so each takes an entry of its own in the table.
        std::snprintf(word, sizeof word, "v%03d", i);
        s += word;
        // A count divisible by 10 ends in a line break, so text appended by the caller starts a
        // new line: 200 names fill 20 lines and the tested line is 21. Another count would put
        // that text on the last line and shift the expected place.
        s += i % 10 == 0 ? "\r\n" : " ";
    }
    return s;
}

std::string numbers(int count) {
    std::string s;
    // With 20 to a line, 200 numbers fill 10 lines and the tested line is the eleventh. The
    // longest lines have 20 * 3 digits + 19 blanks = 79 characters, well inside the 255 that are
    // kept.
    for (int i = 1; i <= count; ++i) s += std::to_string(i) + (i % 20 == 0 ? "\r\n" : " ");
    return s;
}

// The copies are identical on purpose of the count: a literal takes a new entry even when its text
// was seen before, unlike a name or a number. Fifty copies of one string fill that table, and the
// next string is refused.
std::string repeated(int count, const std::string &item) {
    std::string s;
    for (int i = 1; i <= count; ++i) s += item + (i % 10 == 0 ? "\r\n" : " ");
    return s;
}

// Each source fills one table exactly, then adds a line with one entry too many. In the first two
// cases that line starts with known entries, which must still pass: after v001 and v200 the place
// is w201 at column 11. The row shows the whole line, also what follows the refused entry, and the
// x after it must not be reached.
const std::vector<ReportCase> fullTableCases = {
    {"Identifiers",
     identifiers(200) + "v001 v200 w201 v002\r\nx",
     {errorLine32, "v001 v200 w201 v002"},
     {"", ""},
     4,
     {21, 11, "v001 v200 w201 v002", {tableLimit("200 разных имён")}}},
    {"Numbers",
     numbers(200) + "1 200 201 2\r\nx",
     {errorLine32, "1 200 201 2"},
     {"", ""},
     4,
     {11, 7, "1 200 201 2", {tableLimit("200 разных чисел")}}},
    {"StringLiterals",
     repeated(50, "\"s\"") + "x \"t\" y\r\nx",
     {errorLine32, "x \"t\" y"},
     {"", ""},
     4,
     {6, 3, "x \"t\" y", {tableLimit("50 строк в двойных кавычках")}}},
    {"CharLiterals",
     repeated(20, "'c'") + "x 'd' y\r\nx",
     {errorLine32, "x 'd' y"},
     {"", ""},
     4,
     {3, 3, "x 'd' y", {tableLimit("20 символов в одинарных кавычках")}}},
};

INSTANTIATE_TEST_SUITE_P(FullTable, Report, ::testing::ValuesIn(fullTableCases), caseName);

// Errors of pass 2 proper echo the tokens from the failing one on.
const std::vector<ReportCase> pass2Cases = {
    {"SemicolonExpectedAfterType",
     "var\r\nx : integer\r\ny : byte;\r\nendvar\r\nbegin\r\n",
     {"Ошибка 6 : Поставьте ; !", "y:byte ;endvar"},
     {"", yellow(15)},
     4,
     {3, 1, "y : byte;", {"; нужно поставить сразу после integer, в конце строки 2"}}},
};

INSTANTIATE_TEST_SUITE_P(Pass2, Report, ::testing::ValuesIn(pass2Cases), caseName);

// A program that compiles: nothing more than the prompt and the reply, the cursor below them.
TEST(Success, NothingMoreOnTheScreen) {
    auto run = compile(compiler, "var\r\nx : integer;\r\nendvar\r\nbegin\r\nequal : x , {5};\r\n"
                                 "write({x});\r\nend\r\n");
    // No rows and no masks, the cursor on row 2 right below the reply, exit code 0.
    expectScreen(run.run, "prog.src", Screen{{}, {}, 2, 0});
    // Has to be an ASSERT: it ends the test when there is no image, before the next line
    // dereferences it.
    ASSERT_TRUE(run.image);
    EXPECT_FALSE(run.image->empty());
}

} // namespace
