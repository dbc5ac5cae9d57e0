// Conditions of the if statement: comparisons with their relation codes, the chains of "&",
// "^" and "\", and the type test of the right side against the left. Each condition stands in
// an if whose then-part is empty, so its code is followed by the test 83 F9 00 75 03 and a
// false jump that lands right after itself (E9 00 00).
#include "cases.h"

#include <gtest/gtest.h>

using namespace codegen_cases;

namespace {

// a word at 010Ch, b byte at 010Eh, c char at 0110h, i integer at 0112h.
const char *declarations = "a : word;\nb : byte;\nc : char;\ni : integer;\n";
const std::string header = "1E B8 00 00 50 8C C8 8E D8 E9 09 00" + zeros(8) + "00";
const char *falseJump = "83 F9 00 75 03 E9 00 00"; // cmp cx,0; jne +3; jmp over the then-part

std::string ifThen(std::string_view condition) {
    return program(declarations, "if " + std::string(condition) + " then\nbeginc;\nendif;\n");
}

// {a} <relation> {b}, the relation's jump byte in the middle.
std::string aAgainstB(const char *jump) {
    return header +
           "B9 00 00"                            // mov cx,0
           "B8 00 00 BB 0C 01 8B 07 50 58 50 58" // {a}
           "50"                                  // the left side waits
           "B8 00 00 BB 0E 01 8B 07 50 58 50 58" // {b}
           "5B 3B D8" +                          // pop bx; cmp bx,ax
           std::string(jump) +
           "05 B9 00 00 EB 03 B9 FF FF" // CX := 0000h, or FFFFh when the jump is taken
           "51 59 51 59" +              // the and-chain and the or-chain of one comparison
           falseJump +
           epilogue;
}

// Three byte variables for the chains: x at 010Ch, y at 010Eh, z at 0110h.
const char *chainDeclarations = "x : byte;\ny : byte;\nz : byte;\n";
const std::string chainHeader = "1E B8 00 00 50 8C C8 8E D8 E9 07 00" + zeros(6) + "00";

std::string chain(std::string_view condition) {
    return program(chainDeclarations, "if " + std::string(condition) + " then\nbeginc;\nendif;\n");
}

// The comparison of the variable at 01xxh with a one-digit literal, relation "=".
std::string equals(const char *address, const char *digit) {
    return std::string("B8 00 00 BB ") + address + " 01 8B 07 50 58 50 58 50 B8 00 00 B8 0" +
           digit + " 00 50 58 50 58 5B 3B D8 74 05 B9 00 00 EB 03 B9 FF FF";
}
const std::string k1 = equals("0C", "1"), k2 = equals("0E", "2"), k3 = equals("10", "3");

const ImageCase imageCases[] = {
    {"WordGreaterThanByteLiteral", ifThen("{a} > {5}"),
     header +
         "B9 00 00"
         "B8 00 00 BB 0C 01 8B 07 50 58 50 58"
         "50"
         "B8 00 00 B8 05 00 50 58 50 58"
         "5B 3B D8 77 05 B9 00 00 EB 03 B9 FF FF" // ja
         "51 59 51 59" +
         falseJump + epilogue},
    {"Equal", ifThen("{a} = {b}"), aAgainstB("74")},
    {"LessGreater", ifThen("{a} <> {b}"), aAgainstB("75")},
    {"GreaterLess", ifThen("{a} >< {b}"), aAgainstB("75")},
    {"GreaterOrEqual", ifThen("{a} >= {b}"), aAgainstB("73")},
    {"LessOrEqual", ifThen("{a} <= {b}"), aAgainstB("76")},
    {"Greater", ifThen("{a} > {b}"), aAgainstB("77")},
    {"Less", ifThen("{a} < {b}"), aAgainstB("72")},
    {"SidesClosedByParenthesis", ifThen("{a) = {b)"), aAgainstB("74")},
    {"AndThenOr", chain("{x} = {1} & {y} = {2} \\ {z} = {3}"),
     chainHeader + "B9 00 00" + k1 + "51" + k2 + "5A 23 CA 51" // pop dx; and cx,dx; push cx
         + "59 51" + k3 + "51 59"                              // the second and-chain
         + "5A 0B CA 51 59" + falseJump + epilogue},           // pop dx; or cx,dx
    {"XorAndBindEqually", chain("{x} = {1} ^ {y} = {2} & {z} = {3}"),
     chainHeader + "B9 00 00" + k1 + "51" + k2 + "5A 33 CA 51" // xor cx,dx
         + k3 + "5A 23 CA 51 59 51 59" + falseJump + epilogue},
    {"AndBindsMoreTightlyThanOr", chain("{x} = {1} \\ {y} = {2} & {z} = {3}"),
     chainHeader + "B9 00 00" + k1 + "51 59 51" + k2 + "51" + k3 + "5A 23 CA 51 59" +
         "5A 0B CA 51 59" + falseJump + epilogue},
    {"OperatorWithoutComparison", chain("{x} = {1} & "),
     // then after "&": no comparison, the truth value is combined with itself.
     chainHeader + "B9 00 00" + k1 + "51 5A 23 CA 51 59 51 59" + falseJump + epilogue},
    {"CharAgainstCharLiteral", ifThen("{c} = {'x'}"),
     header +
         "B9 00 00 B8 00 00 BB 10 01 8B 07 50 58 50 58 50 B8 00 00 B8 78 00 50 58 50 58"
         "5B 3B D8 74 05 B9 00 00 EB 03 B9 FF FF 51 59 51 59" +
         falseJump + epilogue},
    {"IntegerAgainstWordLiteral", ifThen("{i} = {1000}"),
     header +
         "B9 00 00 B8 00 00 BB 12 01 8B 07 50 58 50 58 50 B8 00 00 B8 E8 03 50 58 50 58"
         "5B 3B D8 74 05 B9 00 00 EB 03 B9 FF FF 51 59 51 59" +
         falseJump + epilogue},
};

const ErrorCase errorCases[] = {
    {"EqualGreater", ifThen("{a} => {b}"), 14, ">{b}then beginc ;endif ;"},
    {"EqualLess", ifThen("{a} =< {b}"), 14, "<{b}then beginc ;endif ;"},
    {"EqualEqual", ifThen("{a} == {b}"), 14, "={b}then beginc ;endif ;"},
    {"GreaterGreater", ifThen("{a} >> {b}"), 14, ">{b}then beginc ;endif ;"},
    {"ThreeRelationSymbols", ifThen("{a} <>= {b}"), 14, "={b}then beginc ;endif ;"},
    {"NoRelation", ifThen("{a} {b}"), 23, "{b}then beginc ;endif ;"},
    {"AndKeywordIsNoOperator", ifThen("{a} = {b} and {a} = {b}"), 24, "and {a}={b}then beginc"},
    {"ByteAgainstWord", ifThen("{b} = {a}"), 26, "then beginc ;endif ;"},
    {"CharAgainstNumber", ifThen("{c} = {65}"), 26, "then beginc ;endif ;"},
    {"WordAgainstNegative", ifThen("{a} = {-5}"), 26, "then beginc ;endif ;"},
};

class Conditions : public testing::TestWithParam<ImageCase> {};
TEST_P(Conditions, Image) {
    expectImage(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Image, Conditions, testing::ValuesIn(imageCases),
                         [](const auto &info) { return caseName(info.param); });

class ConditionErrors : public testing::TestWithParam<ErrorCase> {};
TEST_P(ConditionErrors, Report) {
    expectError(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Error, ConditionErrors, testing::ValuesIn(errorCases),
                         [](const auto &info) { return caseName(info.param); });

} // namespace
