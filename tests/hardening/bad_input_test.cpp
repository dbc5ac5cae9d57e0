// Sources no one should write, and the limits of every table and of the image.
#include "harness/harness.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <regex>

using namespace harness;

namespace {

const std::string declared = "var\nx : integer;\nendvar\nbegin\n";

std::string repeat(const std::string &text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// The standard fixes the number sequence of mt19937 for a given seed, and no distribution is
// involved, so the same seed gives the same bytes on each platform.
std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string out(n, '\0');
    for (char &c : out) c = static_cast<char>(gen() & 0xFF);
    return out;
}

// N declarations of distinct variables v1 .. vN.
std::string manyIdentifiers(int n) {
    std::string s = "var\n";
    // The number in the name makes each variable a new one; a repeated name would be a different
    // error than a full table.
    for (int i = 1; i <= n; ++i) s += "v" + std::to_string(i) + " : byte;\n";
    return s + "endvar\nbegin\nbeginc;\nend\n";
}

// N assignments of distinct number literals.
std::string manyNumbers(int n) {
    std::string s = declared;
    for (int i = 1; i <= n; ++i) s += "equal : x , {" + std::to_string(i) + "};\n";
    return s + "end\n";
}

// The same literal is repeated, and the table below expects 51 of them to be rejected, so equal
// strings are counted separately.
std::string manyStrings(int n) {
    std::string s = declared;
    for (int i = 1; i <= n; ++i) s += "write(\"s\");\n";
    return s + "end\n";
}

// Equal literals again: 20 copies of 'a' must pass and 21 must not.
std::string manyCharLiterals(int n) {
    std::string s = "var\nc : char;\nendvar\nbegin\n";
    for (int i = 1; i <= n; ++i) s += "equal : c , {'a'};\n";
    return s + "end\n";
}

// An array of n words and an empty statement: 13 + 2n bytes of header and 3 of epilogue.
std::string imageOfArray(int n) {
    // With n = 32504 the sum is 13 + 65008 + 3 = 65024 bytes, the largest image the tests accept.
    return "var\nt : array [" + std::to_string(n) + "] of byte;\nendvar\nbegin\nbeginc;\nend\n";
}

// `source` is a function, so the megabyte texts are built when their case runs and not while the
// table is set up. A null `report` leaves row 2 unchecked, for input whose first error is not
// pinned down.
struct BadInput {
    const char *name;
    std::function<std::string()> source;
    int exitCode;
    const char *report; // row 2, or "" for a clean compile
};

// What the compiler may write to a terminal: text, line ends, Backspace, and its own few
// escape sequences; anything else would be garbage on the screen.
bool onlyKnownOutput(const std::string &raw) {
    // The known sequences are cut out first; an ESC that remains belongs to an unknown one and
    // fails the check below as a control byte.
    static const std::regex escape("\x1b\\[(H|2J|39;24m|93;4m|0m)");
    std::string rest = std::regex_replace(raw, escape, "");
    // The bytes must be unsigned: as negative chars, the UTF-8 bytes of Russian messages would
    // count as below 0x20.
    for (unsigned char c : rest)
        if ((c < 0x20 && c != '\r' && c != '\n' && c != '\b') || c == 0x7F) return false;
    return true;
}

// Table limits come in pairs, the last size that fits and the first that does not: 200 and 201
// identifiers or numbers, 50 and 51 strings, 20 and 21 character literals. NulBytes passes its
// length of 8 because a string made from the bare literal would end at the first zero byte.
const BadInput badInputs[] = {
    {"EmptyFile", [] { return std::string(); }, 1, "Ошибка 1 : Где var ?"},
    {"OnlyEndOfText", [] { return std::string("\x1A"); }, 1, "Ошибка 1 : Где var ?"},
    {"TextAfterEndOfTextIsNotRead", [] { return declared + "beginc;\nend\n\x1A\x01garbage\x02"; },
     0, ""},
    {"NulBytes", [] { return std::string("var\n\0\0x\n", 8); }, 1, "Ошибка 0 : Неизвестный символ"},
    {"MegabyteCommentLine",
     [] { return declared + "beginc; " + std::string(1 << 20, 'z') + "\nend\n"; }, 0, ""},
    {"MegabyteLineOfIllegalCharacters",
     [] { return declared + std::string(1 << 20, '.') + "\nend\n"; }, 1,
     "Ошибка 0 : Неизвестный символ"},
    {"MillionLines",
     [] { return declared + repeat("beginc; an empty statement\n", 1000000) + "end\n"; }, 0, ""},
    {"BinaryGarbage", [] { return randomBytes(4096, 7); }, 1, nullptr},
    {"CarriageReturnsOnly",
     [] { return std::string("var\rx : integer;\rendvar\rbegin\requal : x , {5};\rend\r"); }, 0,
     ""},
    {"LineFeedsOnly",
     [] { return std::string("var\nx : integer;\nendvar\nbegin\nequal : x , {5};\nend\n"); }, 0,
     ""},
    {"TwoHundredIdentifiers", [] { return manyIdentifiers(200); }, 0, ""},
    {"OneIdentifierTooMany", [] { return manyIdentifiers(201); }, 1,
     "Ошибка 32 : Структура слишком большая !"},
    {"TwoHundredNumbers", [] { return manyNumbers(200); }, 0, ""},
    {"OneNumberTooMany", [] { return manyNumbers(201); }, 1,
     "Ошибка 32 : Структура слишком большая !"},
    {"FiftyStrings", [] { return manyStrings(50); }, 0, ""},
    {"OneStringTooMany", [] { return manyStrings(51); }, 1,
     "Ошибка 32 : Структура слишком большая !"},
    {"TwentyCharLiterals", [] { return manyCharLiterals(20); }, 0, ""},
    {"OneCharLiteralTooMany", [] { return manyCharLiterals(21); }, 1,
     "Ошибка 32 : Структура слишком большая !"},
    {"LargestImage", [] { return imageOfArray(32504); }, 0, ""},
    {"ImageOneByteTooLarge", [] { return imageOfArray(32505); }, 1,
     "Ошибка 32 : Структура слишком большая !"},
    {"VariablesPastTheImage", [] { return imageOfArray(32506); }, 1,
     "Ошибка 32 : Структура слишком большая !"},
    {"FifteenDigitLiteral", [] { return declared + "equal : x , {999999999999999};\nend\n"; }, 1,
     "Ошибка 32 : Структура слишком большая !"},
};

// Cases print as their names in test listings.
void PrintTo(const BadInput &c, std::ostream *out) {
    *out << c.name;
}

class BadInputTest : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputTest, EndsCleanly) {
    const BadInput &c = GetParam();
    Compilation r = compile(COMPILER_PATH, c.source());
    // The later checks read the screen and the image, which mean little if the run itself failed,
    // so this one stops the case.
    ASSERT_TRUE(r.run.ok()) << r.run.describe();
    EXPECT_EQ(r.run.exitCode, c.exitCode) << r.run.describe();
    if (c.report) {
        EXPECT_EQ(r.run.row(2), c.report) << r.run.describe();
    }
    EXPECT_TRUE(onlyKnownOutput(r.run.raw)) << toHex(r.run.raw);
    EXPECT_TRUE(r.run.terminalRestored);
    EXPECT_TRUE(r.run.colourReset);
    // Holds for rejected sources too: an image file is expected after an error as well.
    ASSERT_TRUE(r.image.has_value());
    EXPECT_LE(r.image->size(), 65024u);
    if (c.exitCode == 0) {
        // A successful compile ends with the epilogue, int 20h (CD 20) and ret (C3).
        EXPECT_EQ(r.image->substr(r.image->size() - 3), fromHex("CD 20 C3"));
    }
}

// The name becomes part of the test's name, so it must be unique and consist of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Sources, BadInputTest, ::testing::ValuesIn(badInputs),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(BadInput, LineEndsOfEveryKindGiveTheSameProgram) {
    std::string lines[] = {"var",         "x : integer;", "endvar", "begin", "equal : x , {5};",
                           "write({x});", "end"};
    // Holds the image from the CR LF source; the CR and LF sources must then give identical bytes.
    std::optional<std::string> first;
    for (const char *end : {"\r\n", "\r", "\n"}) {
        std::string source;
        for (const std::string &line : lines) source += line + end;
        Compilation r = compile(COMPILER_PATH, source);
        ASSERT_EQ(r.run.exitCode, 0) << r.run.describe();
        if (!first) first = r.image;
        EXPECT_EQ(r.image, first) << "line end " << toHex(end);
    }
}

TEST(BadInput, ControlCharactersOfALineAreShownAsPictures) {
    Compilation r = compile(COMPILER_PATH, std::string("var\n\x01\tx\x1b\n"));
    EXPECT_EQ(r.run.exitCode, 1);
    // Row 3 repeats the faulty source line with 01h, TAB and ESC as one visible picture each, so
    // the tab does not shift the text.
    EXPECT_EQ(r.run.row(3), "␁␉x␛");
    // Only the first column is yellow, the place of the unknown character; default colours after
    // it are trimmed from the mask.
    EXPECT_EQ(r.run.mask(3), "Y");
}

TEST(BadInput, TheLargestImageFillsItsLimitExactly) {
    Compilation fits = compile(COMPILER_PATH, imageOfArray(32504));
    ASSERT_TRUE(fits.image.has_value());
    EXPECT_EQ(fits.image->size(), 65024u);
    // One byte more: the epilogue cannot be written whole; what was written stays.
    Compilation over = compile(COMPILER_PATH, imageOfArray(32505));
    ASSERT_TRUE(over.image.has_value());
    EXPECT_EQ(over.image->size(), 65024u);
    // The header takes 13 + 65010 = 65023 bytes here and ends with the filler at offset 65022,
    // which leaves room for one byte of the epilogue.
    EXPECT_EQ(over.image->substr(65022), fromHex("00 CD")); // the filler, then int 20h cut off
}

} // namespace
