// The assignment to a variable or an array element, and the counting loop with its test, its
// increment and its two jumps, nested loops included.
#include "cases.h"

#include <gtest/gtest.h>

using namespace codegen_cases;

namespace {

const char *one = "B8 00 00 B8 01 00 50 58 50 58"; // {1}
const char *two = "B8 00 00 B8 02 00 50 58 50 58"; // {2}

const ImageCase imageCases[] = {
    {"ArrayElementStore",
     program("k : integer;\nt : array [4] of integer;\n", "equal : t [{k}] , {-1};\n"),
     "1E B8 00 00 50 8C C8 8E D8 E9 0B 00" + zeros(10) +
         "00"
         "B8 00 00 BB 0C 01 8B 07 50 58 50 58" // the index {k}
         "50"                                  // waits on the stack
         "B8 00 00 B8 01 00 F7 D8 50 58 50 58" // the value {-1}
         "5B 50 8B C3 48"                      // pop bx; push ax; mov ax,bx; dec ax
         "BB 0E 01 03 D8 03 D8"                // t + 2 * (index - 1)
         "58 89 07"                            // pop ax; mov [bx],ax
         + epilogue},
    {"Loop", program("i : integer;\n", "for i = {1} to {10} do\nwrite(\"a\");\nendfor;\n"),
     "1E B8 00 00 50 8C C8 8E D8 E9 05 00 00 00 61 24 24" + std::string(one) +
         "BB 0C 01 89 07"                   // i := initial value
         "B8 00 00 B8 0A 00 50 58 50 58"    // {10}
         "50"                               // the limit waits
         "5B 3B C3 76 03"                   // T: pop bx; cmp ax,bx; jbe +3
         "E9 16 00"                         // jmp to T+30, the first byte after the loop
         "53"                               // push bx
         "B4 09 BA 0E 01 CD 21"             // the body
         "BB 0C 01 8B 07 40 BB 0C 01 89 07" // i := i + 1
         "E9 E2 FF"                         // jmp T
         + epilogue},
    {"LoopInLoop",
     program("i : integer;\nj : integer;\n",
             "for i = {1} to {2} do\nfor j = {1} to {3} do\nwrite(\"a\");\nendfor;\nendfor;\n"),
     "1E B8 00 00 50 8C C8 8E D8 E9 07 00 00 00 00 00 61 24 24" + std::string(one) +
         "BB 0C 01 89 07" + two +
         "50"
         "5B 3B C3 76 03 E9 47 00 53" // outer T: exit to T+79
         + one +
         "BB 0E 01 89 07"
         "B8 00 00 B8 03 00 50 58 50 58 50" // {3}
         "5B 3B C3 76 03 E9 16 00 53"       // inner T' = T+35: exit to T'+30
         "B4 09 BA 10 01 CD 21"
         "BB 0E 01 8B 07 40 BB 0E 01 89 07 E9 E2 FF" // j; back to T'
         "BB 0C 01 8B 07 40 BB 0C 01 89 07 E9 B1 FF" // i; back to T from T+76
         + epilogue},
    {"BodyBeginningWithEndfor",
     // The first endfor is an empty statement of the body.
     program("i : integer;\n", "for i = {1} to {2} do endfor;\nwrite(\"a\");\nendfor;\n"),
     "1E B8 00 00 50 8C C8 8E D8 E9 05 00 00 00 61 24 24" + std::string(one) + "BB 0C 01 89 07" +
         two +
         "50 5B 3B C3 76 03 E9 16 00 53 B4 09 BA 0E 01 CD 21"
         "BB 0C 01 8B 07 40 BB 0C 01 89 07 E9 E2 FF" +
         epilogue},
    {"LoopOverArrayName",
     // The array name stands for its first element; an empty body.
     program("t : array [2] of integer;\n", "for t = {1} to {2} do\nbeginc;\nendfor;\n"),
     "1E B8 00 00 50 8C C8 8E D8 E9 05 00 00 00 00 00 00" + std::string(one) + "BB 0C 01 89 07" +
         two +
         "50 5B 3B C3 76 03 E9 0F 00 53"
         "BB 0C 01 8B 07 40 BB 0C 01 89 07 E9 E9 FF" +
         epilogue},
};

// i integer, b byte, t array; loops have the body "beginc;".
std::string statements(std::string_view text) {
    return program("i : integer;\nb : byte;\nt : array [3] of integer;\n", text);
}
std::string loop(std::string_view head) {
    return statements(std::string(head) + "\nbeginc;\nendfor;\n");
}

const ErrorCase errorCases[] = {
    {"ArrayWithoutIndex", statements("equal : t , {1};\n"), 7, ",{1};"},
    {"IndexAfterScalar", statements("equal : i [{1}] , {1};\n"), 22, "[{1}],{1};"},
    {"IndexNotClosed", statements("equal : t [{1} , {2};\n"), 9, ",{2};"},
    {"IndexWithoutBrace", statements("equal : t [1] , {2};\n"), 14, "1],{2};"},
    {"ValueWithoutBrace", statements("equal : i , 1;\n"), 14, "1;"},
    {"NoColonAfterEqual", statements("equal i , {1};\n"), 21, "i,{1};"},
    {"NoVariableAfterEqual", statements("equal : 5 , {1};\n"), 12, "5,{1};"},
    {"NoCommaBeforeValue", statements("equal : i {1};\n"), 22, "{1};"},
    {"AssignToUndeclared", statements("equal : zz , {5};\n"), 26, "};"},
    {"NoLoopVariable", loop("for 5 = {1} to {2} do"), 12, "5={1}to {2}do"},
    {"NoEqualsSign", loop("for i {1} to {2} do"), 13, "{1}to {2}do beginc ;"},
    {"InitialWithoutBrace", loop("for i = 1 to {2} do"), 14, "1to {2}do beginc ;endfor ;"},
    {"InitialDoesNotFit", loop("for b = {-1} to {2} do"), 26, "}to {2}do beginc ;endfor ;"},
    {"LoopOverUndeclared", loop("for zz = {1} to {2} do"), 26, "}to {2}do beginc ;endfor ;"},
    {"NoTo", loop("for i = {1} {2} do"), 15, "{2}do beginc ;endfor ;"},
    {"LimitWithoutBrace", loop("for i = {1} to 2 do"), 14, "2do beginc ;endfor ;"},
    {"LimitDoesNotFit", loop("for b = {1} to {300} do"), 26, "}do beginc ;endfor ;"},
    {"NoDo", loop("for i = {1} to {2}"), 16, "beginc ;endfor ;"},
    {"BodyBeginsWithNoKeyword", statements("for i = {1} to {2} do\nx;\nendfor;\n"), 11,
     "x;endfor ;"},
};

class Assignment : public testing::TestWithParam<ImageCase> {};
TEST_P(Assignment, Image) {
    expectImage(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Image, Assignment, testing::ValuesIn(imageCases),
                         [](const auto &info) { return caseName(info.param); });

class AssignmentErrors : public testing::TestWithParam<ErrorCase> {};
TEST_P(AssignmentErrors, Report) {
    expectError(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Error, AssignmentErrors, testing::ValuesIn(errorCases),
                         [](const auto &info) { return caseName(info.param); });

} // namespace
