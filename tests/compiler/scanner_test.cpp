// Pass 1, source in, token file out: the line rules, each scanning routine and the
// declaration check of the lines before endvar, byte for byte in prog.skn.
#include "common.h"

using namespace harness;
using namespace compilertest;
using namespace std::string_literals;

namespace {

struct TokenCase {
    std::string name;
    std::string source;
    std::string tokens; // hex
};

void PrintTo(const TokenCase &c, std::ostream *os) {
    *os << c.name;
}

std::string repeat(std::size_t n, char c) {
    return std::string(n, c);
}

// Keyword tokens are 63h and the keyword's number; identifiers 69h, numbers 6Eh, symbols 73h,
// character literals 62h, string literals 6Bh, each followed by an index or the symbol itself.
const std::vector<TokenCase> tokenCases = {
    // The worked examples.
    {"WriteWithTwoLetterString", "write (\"Hi\");", "63 0D 73 28 73 22 6B 01 73 22 73 29 73 3B"},
    {"ArrayDeclaration", "x : array [10] of byte;",
     "69 01 73 3A 63 06 73 5B 6E 01 73 5D 63 1C 63 02 73 3B"},
    {"SevenLineProgram",
     "var\r\nx : integer;\r\nendvar\r\nbegin\r\nequal : x , {5};\r\nwrite({x});\r\nend\r\n",
     "63 01  69 01 73 3A 63 03 73 3B  63 1D  63 07"
     "  63 1E 73 3A 69 01 73 2C 73 7B 6E 01 73 7D 73 3B"
     "  63 0D 73 28 73 7B 69 01 73 7D 73 29 73 3B  63 08"},

    // Words: the 30 keywords by number, identifiers by first appearance.
    {"AllKeywordsInOrder",
     "var byte integer char word array begin end for if then else write endfor endif to do "
     "and or xor read writeln beginc case endc endcase endelse of endvar equal",
     "63 01 63 02 63 03 63 04 63 05 63 06 63 07 63 08 63 09 63 0A 63 0B 63 0C 63 0D 63 0E 63 0F "
     "63 10 63 11 63 12 63 13 63 14 63 15 63 16 63 17 63 18 63 19 63 1A 63 1B 63 1C 63 1D 63 1E"},
    {"KeywordLookalikesAreIdentifiers", "ends en var1 endvars begi",
     "69 01 69 02 69 03 69 04 69 05"},
    {"IdentifierEnteredOnce", "x y x y z", "69 01 69 02 69 01 69 02 69 03"},
    {"TenthIdentifier", "a b c d e f g h i j j",
     "69 01 69 02 69 03 69 04 69 05 69 06 69 07 69 08 69 09 69 0A 69 0A"},
    {"IdentifierKeepsFifteenCharacters",
     "abcdefghijklmnopqrst abcdefghijklmnoxyz abcdefghijklmn abcdefghijklmno",
     "69 01 69 01 69 02 69 01"},
    {"DigitsInsideAWord", "ab12 12ab", "69 01 6E 01 69 02"},
    {"EndAndTextAfterIt", "end x", "63 08 69 01"},

    // Numbers: one entry per value, the first 15 digits count.
    {"NumberEnteredOnceLeadingZeros", "007 7 70 7", "6E 01 6E 01 6E 02 6E 01"},
    {"SixteenthDigitIsDropped", "0000000000000005 0 5", "6E 01 6E 01 6E 02"},
    {"FifteenDigitValuesAreDistinct", "123456789012345 123456789012346 1234567890123459",
     "6E 01 6E 02 6E 01"},
    {"ValuesBeyondThirtyTwoBits", "0 4294967296 40000 65536 4294967296",
     "6E 01 6E 02 6E 03 6E 04 6E 02"},

    // Symbols, one token per character.
    {"EveryPlainSymbol", "&()*+,-/:<=>[\\]^{}",
     "73 26 73 28 73 29 73 2A 73 2B 73 2C 73 2D 73 2F 73 3A 73 3C 73 3D 73 3E 73 5B 73 5C 73 5D "
     "73 5E 73 7B 73 7D"},
    {"PairsAreTwoSymbols", ":= <>", "73 3A 73 3D 73 3C 73 3E"},
    {"SemicolonStartsAComment", "a : byte; b : word;", "69 01 73 3A 63 02 73 3B"},
    {"CommentMayHoldAnything", "x ;. Tab\t and \xD0\x96 'unclosed \" \x7F", "69 01 73 3B"},
    {"CommentEndsWithItsLine", "x ; c\r\ny", "69 01 73 3B 69 02"},

    // Character literals: a new entry every time, any character between the quotes.
    {"CharLiteral", "'a'", "62 01"},
    {"CharLiteralsEachNew", "'a' 'a' 'b'", "62 01 62 02 62 03"},
    {"QuoteBlankAndSemicolonLiterals", "''' ' ' ';' x", "62 01 62 02 62 03 69 01"},
    {"CharLiteralInBraces", "{'a'}{ 'a' }", "73 7B 62 01 73 7D 73 7B 62 02 73 7D"},
    {"AfterTheClosingQuote", "'a'b'c''d'", "62 01 69 01 62 02 62 03"},
    {"IllegalCharactersInCharLiterals", "'.' 'A' '\t' '\xD0'", "62 01 62 02 62 03 62 04"},

    // String literals: quote, text, closing token.
    {"StringWithSemicolonInside", "\"a;b\" x", "73 22 6B 01 73 22 69 01"},
    {"EmptyString", "\"\"", "73 22 6B 01 73 22"},
    {"StringsEachNew", "\"a\" \"a\"", "73 22 6B 01 73 22 73 22 6B 02 73 22"},
    {"StringCutByLineEndClosesWithLastCharacter", "\"abc\r\nx", "73 22 6B 01 73 63 69 01"},
    {"LoneQuoteAtLineEnd", "x \"\r\ny", "69 01 73 22 6B 01 73 22 69 02"},
    // A UTF-8 line is scanned in code page 866: ж is A6 there.
    {"StringCutAfterCyrillicCharacter", "\"\xD0\xB6\r\n", "73 22 6B 01 73 A6"},
    {"CyrillicCharacterLiteral", "{'я'}", "73 7B 62 01 73 7D"},
    {"StringMayHoldAnything", "\"\xD0\x9F\xD1\x80.\t' \x7F\" x", "73 22 6B 01 73 22 69 01"},
    {"StringBetweenSymbols", "(\"a\")", "73 28 73 22 6B 01 73 22 73 29"},

    // Line ends: the comment shows where a line ended.
    {"CarriageReturnEndsLine", "a;\rb", "69 01 73 3B 69 02"},
    {"CrLfEndsLine", "a;\r\nb", "69 01 73 3B 69 02"},
    {"LineFeedEndsLine", "a;\nb", "69 01 73 3B 69 02"},
    {"LfThenCrAreTwoLineEnds", "a;\n\rb", "69 01 73 3B 69 02"},
    {"CrThenCrLf", "a;\r\r\nb", "69 01 73 3B 69 02"},
    {"BlankAndEmptyLines", "\r\n   \r\n\n\r\n a \r\n\r\n", "69 01"},
    {"LastLineWithoutLineEnd", "a\r\nb c", "69 01 69 02 69 03"},
    {"EofByteEndsTheText", "a\x1A.b", "69 01"},
    {"EofByteAfterALine", "a;\r\n\x1A.\r\nb", "69 01 73 3B"},
    {"EofByteInsideALine",
     "a b\x1A"
     "c",
     "69 01 69 02"},
    {"EofByteInsideAString",
     "\"ab\x1A"
     "c\"",
     "73 22 6B 01 73 62"},

    // The 255-character cut: the rest of a long line is skipped up to its line end.
    {"LineOf255CharactersIsScannedWhole", repeat(254, ' ') + "x\r\ny", "69 01 69 02"},
    {"CharacterAfter255IsNotScanned", repeat(254, ' ') + "ab\r\nc", "69 01 69 02"},
    {"IllegalCharacterAfter255", repeat(255, ' ') + ".\r\nx", "69 01"},
    {"RestOfLongLineIsSkipped", repeat(255, 'a') + " x\r\ny", "69 01 69 02"},
    {"RestOfLongLineIsSkippedToLf", repeat(255, ' ') + "x\ny", "69 01"},

    // The declaration check of the lines before endvar lets these through.
    {"DeclarationsPass", "a : byte;\r\nb : array [10] of integer;\r\nc:integer;",
     "69 01 73 3A 63 02 73 3B  69 02 73 3A 63 06 73 5B 6E 01 73 5D 63 1C 63 03 73 3B"
     "  69 03 73 3A 63 03 73 3B"},
    {"SemicolonBeyondTheWindow", "b : array [100] of integer;",
     "69 01 73 3A 63 06 73 5B 6E 01 73 5D 63 1C 63 03 73 3B"},
    {"BlankBeforeSemicolon", "a : byte ;", "69 01 73 3A 63 02 73 3B"},
    {"BlanksInsideBrackets", "b : array [ 10 ] of byte;",
     "69 01 73 3A 63 06 73 5B 6E 01 73 5D 63 1C 63 02 73 3B"},
    {"ColonWithoutLetterAfterIt", "c : 12 ;", "69 01 73 3A 6E 01 73 3B"},
    {"ColonWithoutLetterInTheWindow", "a :" + repeat(30, ' ') + "x y", "69 01 73 3A 69 02 69 03"},
    {"BlankAtTheEndOfTheLine", "a : b ", "69 01 73 3A 69 02"},
    {"ErrorBeyondTheWindow", "abc : byte;" + repeat(20, ' ') + ": a b", "69 01 73 3A 63 02 73 3B"},
    {"ArrayMarkHoldsForTheNextColon", "a : array [5] of byte;:b c",
     "69 01 73 3A 63 06 73 5B 6E 01 73 5D 63 1C 63 02 73 3B"},
    {"NoCheckAfterEndvar", "endvar\r\ng : inte ger;", "63 1D 69 01 73 3A 69 02 69 03 73 3B"},
    {"NoCheckForAKnownIdentifier", "e : byte;\r\ne : inte ger;",
     "69 01 73 3A 63 02 73 3B 69 01 73 3A 69 02 69 03 73 3B"},
};

class TokenFile : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenFile, BytesAsScanned) {
    const TokenCase &c = GetParam();
    auto run = compile(compiler, c.source);
    expectCleanEnd(run.run);
    EXPECT_NE(run.run.row(2).rfind("Ошибка 0 :", 0), 0u) << run.run.describe();
    ASSERT_TRUE(run.tokens) << "no prog.skn\n" << run.run.describe();
    EXPECT_EQ(toHex(*run.tokens), toHex(fromHex(c.tokens))) << run.run.describe();
    // Pass 2 starts by looking for var; without it every such source ends with error 1.
    if (run.tokens->substr(0, 2) != "\x63\x01") {
        EXPECT_EQ(run.run.row(2), errorLine1) << run.run.describe();
        EXPECT_EQ(run.run.exitCode, 1) << run.run.describe();
    }
}

INSTANTIATE_TEST_SUITE_P(Scanner, TokenFile, ::testing::ValuesIn(tokenCases),
                         [](const auto &info) { return info.param.name; });

// The tables take exactly their capacity: 200 identifiers, 200 numbers, 50 strings and 20
// character literals, each new entry with the next index.
TEST(FullTables, CapacityIsUsable) {
    std::string source, tokens;
    for (int i = 1; i <= 200; ++i) {
        char word[16];
        std::snprintf(word, sizeof word, "v%03d ", i);
        source += word;
        if (i % 10 == 0) source += "\r\n";
        tokens += "\x69"s + static_cast<char>(i);
    }
    source += "v001 v200\r\n";
    tokens += "\x69\x01\x69\xC8"s;
    for (int i = 1; i <= 200; ++i) {
        source += std::to_string(i) + (i % 20 == 0 ? "\r\n" : " ");
        tokens += "\x6E"s + static_cast<char>(i);
    }
    source += "1 200\r\n";
    tokens += "\x6E\x01\x6E\xC8"s;
    for (int i = 1; i <= 50; ++i) {
        source += i % 10 == 0 ? "\"s\"\r\n" : "\"s\" ";
        tokens += "\x73\x22\x6B"s + static_cast<char>(i) + "\x73\x22";
    }
    for (int i = 1; i <= 20; ++i) {
        source += "'c' ";
        tokens += "\x62"s + static_cast<char>(i);
    }
    auto run = compile(compiler, source);
    expectCleanEnd(run.run);
    EXPECT_EQ(run.run.row(2), errorLine1) << run.run.describe();
    ASSERT_TRUE(run.tokens);
    EXPECT_EQ(toHex(*run.tokens), toHex(tokens));
}

} // namespace
