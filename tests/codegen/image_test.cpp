// The image around the statements: prologue with its jump over the data, the zeroed variable
// area, the string area with a "$" after every literal, the filler byte, the statement list
// and the epilogue; how statements are chosen and ended; and the size limit of the image.
#include "cases.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace codegen_cases;

namespace {

// The identifiers a to m: the thirteenth, m, carries the value of the keyword write.
const char *thirteenDeclarations = "a : byte;\nb : byte;\nc : byte;\nd : byte;\ne : byte;\n"
                                   "f : byte;\ng : byte;\nh : byte;\ni : byte;\nj : byte;\n"
                                   "k : byte;\nl : byte;\nm : byte;\n";

// The image may hold 65024 bytes. A variable area of 65000 bytes, an empty string, its write
// and the epilogue make 12 + 65000 + 1 + 1 + 7 + 3 = 65024.
const char *limitDeclarations = "t : array [32500] of byte;\n";

const ImageCase imageCases[] = {
    {"SevenLineProgram", "var\nx : integer;\nendvar\nbegin\nequal : x , {5};\nwrite({x});\nend\n",
     "1E B8 00 00 50 8C C8 8E D8 E9 03 00" // push ds; push 0; ds := cs; jmp 010Fh
     "00 00"                               // x
     "00"                                  // filler: no strings
     "B8 00 00 B8 05 00 50 58 50 58"       // {5}
     "BB 0C 01 89 07"                      // mov bx,010Ch; mov [bx],ax
     "B8 00 00 BB 0C 01 8B 07 50 58 50 58" // {x}
         + std::string(printNumber) + epilogue},
    {"ThirtyByteImage", program("x : integer;\ny : byte;\n", "write(\"Hi\");\n"),
     "1E B8 00 00 50 8C C8 8E D8 E9 08 00" // jmp 0114h
     "00 00 00 00"                         // x, y
     "48 69 24"                            // "Hi" and "$" at 0110h
     "24"                                  // filler
     "B4 09 BA 10 01 CD 21"                // mov ah,9; mov dx,0110h; int 21h
     "CD 20 C3"},
    {"SameDeclarationsWithoutStrings", program("x : integer;\ny : byte;\n", "equal : y , {7};\n"),
     "1E B8 00 00 50 8C C8 8E D8 E9 05 00 00 00 00 00"
     "00"                                           // filler 00h at 0110h
     "B8 00 00 B8 07 00 50 58 50 58 BB 0E 01 89 07" // from 0111h; y at 010Eh
     "CD 20 C3"},
    {"StringArea",
     // An empty literal is its "$" alone, a "$" inside a literal is copied, and a repeated
     // literal gets storage of its own.
     program("x : integer;\n", "write(\"Hi\");\nwrite(\"\");\nwrite(\"a$b\");\nwrite(\"Hi\");\n"),
     "1E B8 00 00 50 8C C8 8E D8 E9 0E 00 00 00"
     "48 69 24"    // 010Eh
     "24"          // 0111h
     "61 24 62 24" // 0112h
     "48 69 24"    // 0116h
     "24"          // filler
     "B4 09 BA 0E 01 CD 21"
     "B4 09 BA 11 01 CD 21"
     "B4 09 BA 12 01 CD 21"
     "B4 09 BA 16 01 CD 21" +
         std::string(epilogue)},
    {"VariableAreaOf300Bytes", program("t : array [150] of integer;\n", "write(\"Hi\");\n"),
     "1E B8 00 00 50 8C C8 8E D8 E9 30 01" // 300 + 3 + 1
         + zeros(300) +
         "48 69 24 24"
         "B4 09 BA 38 02 CD 21" // the string at 0238h
         + epilogue},
    {"EndAsFirstStatementIsEmpty", program("x : integer;\n", "end;\n"),
     "1E B8 00 00 50 8C C8 8E D8 E9 03 00 00 00 00 CD 20 C3"},
    {"TokensThatStartNoStatementCompileToNothing",
     program("x : integer;\n", "beginc;\nendif;\nthen;\nx;\n"),
     "1E B8 00 00 50 8C C8 8E D8 E9 03 00 00 00 00 CD 20 C3"},
    {"TokensAfterEndAreIgnored",
     "var\nx : integer;\nendvar\nbegin\nbeginc;\nend\nequal : x , {5};\n",
     "1E B8 00 00 50 8C C8 8E D8 E9 03 00 00 00 00 CD 20 C3"},
    {"StatementIsChosenByValueAlone",
     // The identifier m, index 13, starts a write statement.
     program(thirteenDeclarations, "beginc;\nm(\"Hi\");\n"),
     "1E B8 00 00 50 8C C8 8E D8 E9 1E 00" + zeros(26) +
         "48 69 24 24"
         "B4 09 BA 26 01 CD 21" +
         epilogue},
    {"LargestImageFits", program(limitDeclarations, "write(\"\");\n"),
     "1E B8 00 00 50 8C C8 8E D8 E9 EA FD" // 65000 + 1 + 1
         + zeros(65000) +
         "24 24"                // the empty string, the filler
         "B4 09 BA F4 FE CD 21" // the string at FEF4h
         + epilogue},
};

const ErrorCase errorCases[] = {
    // end is compiled as a statement, and its ending finds no ";" but the end of the tokens.
    {"BeginThenEnd", "var\nx : integer;\nendvar\nbegin\nend\n", 6, ""},
    {"FirstStatementIsNoKeyword", program("x : integer;\n", "x;\n"), 11, "x;"},
    {"NoSemicolonAfterStatement", program("x : integer;\n", "equal : x , {5}\nwrite({x});\n"), 6,
     "write ({x});"},
    {"NoSemicolonAfterEmptyStatement", program("x : integer;\n", "beginc\nwrite({x});\n"), 6,
     "write ({x});"},
};

struct LimitCase {
    ErrorCase error;
    std::size_t imageSize; // the bytes on disk after the report
};

void PrintTo(const LimitCase &c, std::ostream *os) {
    PrintTo(c.error, os);
}

const LimitCase limitCases[] = {
    // One more character in the string: the last byte of the epilogue would pass the limit.
    {{"EpiloguePassesLimit", program(limitDeclarations, "write(\"a\");\n") + "end\n", 32, "end"},
     65024},
    // 13 + 65012 bytes of header: the array's size literal is current.
    {{"ArrayPassesLimit", program("t : array [32506] of byte;\n", "beginc;\n"), 32,
      "32506]of byte ;endvar begin beginc ;"},
     0},
    // The string area counts already while the variables are declared.
    {{"ArrayAndStringsPassLimit", program(limitDeclarations, "write(\"abcdefghijk\");\n"), 32,
      "32500]of byte ;endvar begin write (\""},
     0},
    // 13 + 65010 bytes, then a scalar: its type keyword is current.
    {{"ScalarPassesLimit", program("t : array [32505] of byte;\nx : integer;\n", "beginc;\n"), 32,
      "integer ;endvar begin beginc ;"},
     0},
    // 13 + 65008 bytes of header (t and x) and B8 00 00 fill the image; the B8 of the literal
    // passes it.
    {{"CodeBytePassesLimit",
      program("t : array [32503] of byte;\nx : integer;\n", "equal : x , {5};\n"), 32, "5};"},
     65024},
    // A lone variable's code, B8 00 00 BB 0C 01 8B 07 50 58 50 58: its load passes the limit
    // where the variable is current, and its pushes and pops where the "}" is.
    {{"VariableLoadPassesLimit",
      program("t : array [32501] of byte;\nx : integer;\n", "equal : x , {x};\n"), 32, "x};"},
     65024},
    {{"LoneTermPassesLimit",
      program("t : array [32499] of byte;\nx : integer;\n", "equal : x , {x};\n"), 32, "};"},
     65024},
    // A first operand's load, B8 00 00 BB 0C 01 8B 07, with more of the sum after it.
    {{"FirstOperandPassesLimit",
      program("t : array [32501] of byte;\nx : integer;\n", "equal : x , {x + 1};\n"), 32, "x+1};"},
     65024},
    // An index of a variable alone, whose twelve bytes do not fit after the "mov ax, 0000h" of
    // the value: it goes token by token, and the sum's push passes the limit.
    {{"LoneIndexPassesLimit",
      program("t : array [32499] of byte;\nx : integer;\n", "equal : x , {t[{x}]};\n"), 32, "}]};"},
     65024},
    // The head of an assignment to an element, whose index and its push take thirteen bytes:
    // the index goes token by token, and the sum's push passes the limit.
    {{"ElementHeadPassesLimit",
      program("t : array [32499] of byte;\nx : integer;\n", "equal : t[{x}] , {1};\n"), 32,
      "}],{1};"},
     65024},
    // A for loop's head of two numbers, whose 35 bytes do not fit: it goes token by token, and
    // the loop test passes the limit where "do" is current.
    {{"ForHeadPassesLimit",
      program("t : array [32489] of byte;\nx : integer;\n",
              "for x = {1} to {2} do\nbeginc;\nendfor;\n"),
      32, "do beginc ;endfor ;"},
     65024},
};

// Runs of empty statements are passed over many at a time: a write after 1 to 40 of them, so
// that it stands at every place of the blocks they are looked at in, goes in all the same.
std::vector<ImageCase> writeAfterEmptyStatements() {
    std::vector<ImageCase> cases;
    for (int run = 1; run <= 40; ++run) {
        std::string statements;
        for (int i = 0; i < run; ++i) statements += "beginc;\n";
        cases.push_back({"WriteAfter" + std::to_string(run) + "EmptyStatements",
                         program("x : integer;\n", statements + "write(\"Hi\");\nbeginc;\n"),
                         "1E B8 00 00 50 8C C8 8E D8 E9 06 00 00 00" // x
                         "48 69 24 24"                               // "Hi", the filler
                         "B4 09 BA 0E 01 CD 21" +
                             std::string(epilogue)});
    }
    return cases;
}

class Image : public testing::TestWithParam<ImageCase> {};
TEST_P(Image, Bytes) {
    expectImage(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Image, Image, testing::ValuesIn(imageCases),
                         [](const auto &info) { return caseName(info.param); });
INSTANTIATE_TEST_SUITE_P(EmptyRuns, Image, testing::ValuesIn(writeAfterEmptyStatements()),
                         [](const auto &info) { return caseName(info.param); });

class StatementListErrors : public testing::TestWithParam<ErrorCase> {};
TEST_P(StatementListErrors, Report) {
    expectError(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Error, StatementListErrors, testing::ValuesIn(errorCases),
                         [](const auto &info) { return caseName(info.param); });

class ImageLimit : public testing::TestWithParam<LimitCase> {};
TEST_P(ImageLimit, OneByteMore) {
    auto image = expectError(GetParam().error);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), GetParam().imageSize);
}
INSTANTIATE_TEST_SUITE_P(Error, ImageLimit, testing::ValuesIn(limitCases),
                         [](const auto &info) { return caseName(info.param.error); });

} // namespace
