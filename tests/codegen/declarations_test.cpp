// Declarations: types, array flags, addresses from 010Ch in declaration order, the size of the
// variable area. Pass 2 emits nothing for them, so every case reads the addresses and the
// variable area back from the header and from the code that uses the variables.
#include "cases.h"

#include <gtest/gtest.h>

using namespace codegen_cases;

namespace {

// 57 identifiers ahead of a declaration make the 58th one, q, carry the value of ":".
std::string fiftySevenDeclarations() {
    std::string lines;
    for (int i = 1; i <= 57; ++i) lines += "a" + std::to_string(i) + " : integer;\n";
    return lines;
}

const ImageCase imageCases[] = {
    {"WorkedExampleAddresses",
     program("a : integer;\n"
             "b : array [10] of byte;\n"
             "c : char;\n",
             "equal : a , {1};\n"
             "equal : b [{1}] , {2};\n"
             "equal : c , {'x'};\n"),
     "1E B8 00 00 50 8C C8 8E D8 E9 19 00" // jmp over 24 bytes of variables and the filler
         + zeros(24) +
         "00"                                           // a, b, c; filler
         "B8 00 00 B8 01 00 50 58 50 58"                // {1}
         "BB 0C 01 89 07"                               // a at 010Ch
         "B8 00 00 B8 01 00 50 58 50 58 50"             // index {1}, pushed
         "B8 00 00 B8 02 00 50 58 50 58"                // {2}
         "5B 50 8B C3 48 BB 0E 01 03 D8 03 D8 58 89 07" // b from 010Eh
         "B8 00 00 B8 78 00 50 58 50 58"                // {'x'}
         "BB 22 01 89 07"                               // c at 0122h, after b's 20 bytes
         + std::string(epilogue)},
    {"ScalarsTakeTwoBytesWhateverTheirType",
     program("p : byte;\nq : char;\nr : word;\n", "equal : r , {1};\n"),
     "1E B8 00 00 50 8C C8 8E D8 E9 07 00 00 00 00 00 00 00 00"
     "B8 00 00 B8 01 00 50 58 50 58 BB 10 01 89 07" // r at 0110h
         + std::string(epilogue)},
    {"ArrayOfNoElementsTakesNoStorage",
     program("z : array [0] of byte;\nx : integer;\n", "equal : x , {1};\n"),
     "1E B8 00 00 50 8C C8 8E D8 E9 03 00 00 00 00"
     "B8 00 00 B8 01 00 50 58 50 58 BB 0C 01 89 07" // x at 010Ch, like z
         + std::string(epilogue)},
    {"ArrayOf300ElementsTakes600Bytes",
     program("t : array [300] of word;\nx : integer;\n", "equal : x , {1};\n"),
     "1E B8 00 00 50 8C C8 8E D8 E9 5B 02" // 602 + 1
         + zeros(602) +
         "00"
         "B8 00 00 B8 01 00 50 58 50 58 BB 64 03 89 07" // x at 0364h
         + std::string(epilogue)},
    {"RedeclarationGetsFreshStorageAndKeepsTheArrayFlag",
     // The second a is a word at 0110h that still takes an index; 40000 fits a word only.
     program("a : array [2] of integer;\na : word;\n", "equal : a [{1}] , {40000};\n"),
     "1E B8 00 00 50 8C C8 8E D8 E9 07 00" + zeros(6) +
         "00"
         "B8 00 00 B8 01 00 50 58 50 58 50"
         "B8 00 00 B8 40 9C 50 58 50 58"
         "5B 50 8B C3 48 BB 10 01 03 D8 03 D8 58 89 07" +
         std::string(epilogue)},
    {"KeywordDoesNotEndTheSection",
     // "of" after a's declaration is no endvar: the ":" after it redeclares a as a word.
     "var\na : integer;\nof : word;\nendvar\nbegin\nequal : a , {40000};\nend\n",
     "1E B8 00 00 50 8C C8 8E D8 E9 05 00 00 00 00 00 00"
     "B8 00 00 B8 40 9C 50 58 50 58 BB 0E 01 89 07" +
         std::string(epilogue)},
    {"SymbolIsTestedByItsValueAlone",
     // The identifier q has index 58, the code of ":", and passes for the colon.
     program(fiftySevenDeclarations() + "a1 q integer;\n", "equal : a1 , {1};\n"),
     "1E B8 00 00 50 8C C8 8E D8 E9 75 00" + zeros(116) +
         "00"
         "B8 00 00 B8 01 00 50 58 50 58 BB 7E 01 89 07" // a1 again, at 010Ch + 114
         + std::string(epilogue)},
};

const ErrorCase errorCases[] = {
    {"NoDeclarationAtAll", "var\nendvar\nbegin\nbeginc;\nend\n", 3, "endvar begin beginc ;"},
    {"NumberAfterVar", program("5 : integer;\n", "beginc;\n"), 3,
     "5:integer ;endvar begin beginc ;"},
    {"NumberAfterDeclaration", program("a : integer;\n5 : byte;\n", "beginc;\n"), 3,
     "5:byte ;endvar begin beginc ;"},
    {"NoColon", program("a integer;\n", "beginc;\n"), 4, "integer ;endvar begin beginc ;"},
    {"KeywordOtherThanEndvarNeedsColon", "var\na : integer;\nbegin\nbeginc;\nend\n", 4, "beginc ;"},
    {"TypeIsNoKeyword", program("a : b;\n", "beginc;\n"), 5, "b;endvar begin beginc ;"},
    {"KeywordIsNoType", program("a : of;\n", "beginc;\n"), 5, "of ;endvar begin beginc ;"},
    {"ElementKeywordIsNoType", program("a : array [3] of var;\n", "beginc;\n"), 5,
     "var ;endvar begin beginc ;"},
    {"NoSemicolonAfterType", "var\nx : integer\ny : byte;\nendvar\nbegin\n", 6, "y:byte ;endvar"},
    {"NoOpeningBracket", program("a : array\n10] of byte;\n", "beginc;\n"), 7,
     "10]of byte ;endvar begin beginc ;"},
    {"SizeIsNoNumber", program("a : array [n] of byte;\n", "beginc;\n"), 8,
     "n]of byte ;endvar begin beginc ;"},
    {"NoClosingBracket", program("a : array [10 of byte;\n", "beginc;\n"), 9,
     "of byte ;endvar begin beginc ;"},
    {"NoOf", program("a : array [10] byte;\n", "beginc;\n"), 10, "byte ;endvar begin beginc ;"},
};

class Declarations : public testing::TestWithParam<ImageCase> {};
TEST_P(Declarations, Image) {
    expectImage(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Image, Declarations, testing::ValuesIn(imageCases),
                         [](const auto &info) { return caseName(info.param); });

class DeclarationErrors : public testing::TestWithParam<ErrorCase> {};
TEST_P(DeclarationErrors, Report) {
    expectError(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Error, DeclarationErrors, testing::ValuesIn(errorCases),
                         [](const auto &info) { return caseName(info.param); });

} // namespace
