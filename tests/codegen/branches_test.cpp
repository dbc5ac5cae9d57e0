// if with its optional else, and case over a scalar or an array element: the tests, the
// forward jumps and their displacements, the token read ahead after an if, and like statements
// nested inside each other.
#include "cases.h"

#include <gtest/gtest.h>

using namespace codegen_cases;

namespace {

// a integer at 010Ch, b integer at 010Eh; the strings from 0110h on.
const char *declarations = "a : integer;\nb : integer;\n";
// jmp over the 4 bytes of variables, the strings "p", "q", "r" (each with its "$") and the filler.
const std::string headerP = "1E B8 00 00 50 8C C8 8E D8 E9 07 00 00 00 00 00 70 24 24";
const std::string headerPQ = "1E B8 00 00 50 8C C8 8E D8 E9 09 00 00 00 00 00 70 24 71 24 24";
const std::string headerPQR =
    "1E B8 00 00 50 8C C8 8E D8 E9 0B 00 00 00 00 00 70 24 71 24 72 24 24";

// {a} = {1} and {b} = {2}, each leaving its truth value in CX.
const char *aIs1 = "B9 00 00 B8 00 00 BB 0C 01 8B 07 50 58 50 58 50 B8 00 00 B8 01 00 50 58 50 58"
                   "5B 3B D8 74 05 B9 00 00 EB 03 B9 FF FF 51 59 51 59";
const char *bIs2 = "B9 00 00 B8 00 00 BB 0E 01 8B 07 50 58 50 58 50 B8 00 00 B8 02 00 50 58 50 58"
                   "5B 3B D8 74 05 B9 00 00 EB 03 B9 FF FF 51 59 51 59";
// cmp cx,0; jne +3; jmp: the false jump, its displacement to follow.
const char *test = "83 F9 00 75 03 E9";
// The arm values {-1} and {-2}: integer expressions.
const char *minus1 = "B8 00 00 B8 01 00 F7 D8 50 58 50 58";
const char *minus2 = "B8 00 00 B8 02 00 F7 D8 50 58 50 58";
// The arm test of a scalar selector at 010Ch or 010Eh, then jne rel16.
const char *armOfA = "50 BB 0C 01 8B 07 5B 3B C3 0F 85";
const char *armOfB = "50 BB 0E 01 8B 07 5B 3B C3 0F 85";
// The arm test of an array selector, whose element address waits on the stack.
const char *armOfElement = "50 58 5B 53 50 8B 07 5B 3B C3 0F 85";
// write of the string at 0110h, 0112h, 0114h.
const char *write10 = "B4 09 BA 10 01 CD 21";
const char *write12 = "B4 09 BA 12 01 CD 21";
const char *write14 = "B4 09 BA 14 01 CD 21";

std::string code(std::initializer_list<std::string_view> parts) {
    std::string hex;
    for (auto part : parts) hex += std::string(part) + " ";
    return hex + epilogue;
}

const ImageCase imageCases[] = {
    {"IfElse",
     program(declarations,
             "if {a} = {1} then\nwrite(\"p\");\nendif;\nelse\nwrite(\"q\");\nendelse;\n"),
     headerPQ + code({aIs1, test, "0A 00", // over the then-part and the jump after it
                      write10, "E9 07 00", // over the else-part
                      write12})},
    {"IfWithoutElse", program(declarations, "if {a} = {1} then\nwrite(\"p\");\nendif;\n"),
     headerP + code({aIs1, test, "07 00", write10})},
    {"EmptyThenPartGoesOnToTheNextEndif",
     program(declarations, "if {a} = {1} then endif;\nwrite(\"p\");\nendif;\n"),
     headerP + code({aIs1, test, "07 00", write10})},
    {"IfInThenPart",
     program(declarations, "if {a} = {1} then\nif {b} = {2} then\nwrite(\"p\");\nendif;\nendif;\n"),
     headerP + code({aIs1, test, "3A 00", // over 43 + 8 + 7 bytes
                     bIs2, test, "07 00", write10})},
    {"IfElseInElsePart",
     program(declarations, "if {a} = {1} then\nwrite(\"p\");\nendif;\nelse\n"
                           "if {b} = {2} then\nwrite(\"q\");\nendif;\nelse\nwrite(\"r\");\n"
                           "endelse;\nendelse;\n"),
     headerPQR + code({aIs1, test, "0A 00", write10, "E9 44 00", // over 68 bytes
                       bIs2, test, "0A 00", write12, "E9 07 00", write14})},
    {"IfElseInThenPartOfIfElse",
     program(declarations, "if {a} = {1} then\nif {b} = {2} then\nwrite(\"p\");\nendif;\nelse\n"
                           "write(\"q\");\nendelse;\nendif;\nelse\nwrite(\"r\");\nendelse;\n"),
     headerPQR + code({aIs1, test, "47 00", // over 68 bytes and the jump after them
                       bIs2, test, "0A 00", write10, "E9 07 00", write12, "E9 07 00", write14})},
    {"IfLastInLoopBody",
     program(declarations,
             "for a = {1} to {2} do\nif {b} = {2} then\nwrite(\"p\");\nendif;\nendfor;\n"),
     headerP + code({"B8 00 00 B8 01 00 50 58 50 58 BB 0C 01 89 07",
                     "B8 00 00 B8 02 00 50 58 50 58 50", "5B 3B C3 76 03 E9 49 00 53", bIs2, test,
                     "07 00", write10, "BB 0C 01 8B 07 40 BB 0C 01 89 07 E9 AF FF"})},
    {"IfLastInElsePart",
     program(declarations, "if {a} = {1} then\nwrite(\"p\");\nendif;\nelse\n"
                           "if {b} = {2} then\nwrite(\"q\");\nendif;\nendelse;\n"),
     headerPQ + code({aIs1, test, "0A 00", write10, "E9 3A 00", bIs2, test, "07 00", write12})},
    {"IfLastInArm",
     program(declarations,
             "case a of\n{-1}:\nif {b} = {2} then\nwrite(\"p\");\nendif;\nendc\nendcase;\n"),
     headerP + code({minus1, armOfA, "3A 00", bIs2, test, "07 00", write10})},
    {"CaseOverScalar",
     program(declarations,
             "case a of\n{-1}:\nwrite(\"p\");\nendc\n{-2}:\nwrite(\"q\");\nendc\nendcase;\n"),
     headerPQ + code({minus1, armOfA, "07 00", write10, minus2, armOfA, "07 00", write12})},
    {"CaseOverArrayElement",
     program("t : array [2] of integer;\n",
             "case t [{2}] of\n{-1}:\nwrite(\"p\");\nendc\n{-2}:\nwrite(\"q\");\nendc\n"
             "endcase;\n"),
     headerPQ + code({"B8 00 00 B8 02 00 50 58 50 58", // the index
                      "48 BB 0C 01 03 D8 03 D8 53",    // the element address is pushed
                      minus1, armOfElement, "07 00", write10, minus2, armOfElement, "07 00",
                      write12, "5B"})}, // and taken off at the end
    {"SelectorTypesTakeTheirLiterals",
     program("c : char;\ny : byte;\n", "case c of\n{'y'}:\nwrite(\"p\");\nendc\nendcase;\n"
                                       "case y of\n{5}:\nwrite(\"q\");\nendc\nendcase;\n"),
     headerPQ + code({"B8 00 00 B8 79 00 50 58 50 58", armOfA, "07 00", write10,
                      "B8 00 00 B8 05 00 50 58 50 58", armOfB, "07 00", write12})},
    {"CaseInArm",
     program(declarations, "case a of\n{-1}:\ncase b of\n{-2}:\nwrite(\"p\");\nendc\nendcase;\n"
                           "endc\nendcase;\n"),
     headerP + code({minus1, armOfA, "20 00", // over the inner case, 32 bytes
                     minus2, armOfB, "07 00", write10})},
};

std::string statements(std::string_view text) {
    return program("a : integer;\nt : array [2] of integer;\n", text);
}
const char *emptyIf = "if {a} = {1} then\nbeginc;\nendif;\n";
const char *arms = "{-1}:\nbeginc;\nendc\nendcase;\n";

const ErrorCase errorCases[] = {
    {"NoSemicolonAfterEndif", statements("if {a} = {1} then\nbeginc;\nendif\nbeginc;\n"), 6,
     "beginc ;"},
    {"NoBraceAfterIf", statements("if a = {1} then\nbeginc;\nendif;\n"), 14,
     "a={1}then beginc ;endif ;"},
    {"ConditionFollowedByDo", statements("if {a} = {1} do\nbeginc;\nendif;\n"), 24,
     "do beginc ;endif ;"},
    {"ConditionEndedByParenthesis", statements("if {a} = {1}) then\nbeginc;\nendif;\n"), 24,
     ")then beginc ;endif ;"},
    {"ElseFirst", statements("else\nbeginc;\nendelse;\n"), 25, "else beginc ;endelse ;"},
    {"ElseAfterAnotherStatement",
     statements(std::string(emptyIf) + "beginc;\nelse\nbeginc;\nendelse;\n"), 25,
     "else beginc ;endelse ;"},
    {"SecondElse",
     statements(std::string(emptyIf) + "else\nbeginc;\nendelse;\nelse\nbeginc;\nendelse;\n"), 25,
     "else beginc ;endelse ;"},
    {"NoSelector", statements(std::string("case 5 of\n") + arms), 12, "5of {-1}:beginc ;endc"},
    {"ArraySelectorWithoutIndex", statements(std::string("case t of\n") + arms), 7,
     "of {-1}:beginc ;endc endcase"},
    {"SelectorIndexWithoutBrace", statements(std::string("case t [1] of\n") + arms), 14,
     "1]of {-1}:beginc ;"},
    {"SelectorIndexNotClosed", statements(std::string("case t [{1} of\n") + arms), 9,
     "of {-1}:beginc ;endc endcase"},
    {"NoOfAfterSelector", statements(std::string("case a\n") + arms), 10,
     "{-1}:beginc ;endc endcase ;"},
    {"NoArm", statements("case a of\nendcase;\n"), 14, "endcase ;"},
    {"ByteLiteralAgainstInteger", statements("case a of\n{1}:\nbeginc;\nendc\nendcase;\n"), 26,
     "}:beginc ;endc endcase ;"},
    {"NoColonAfterArmValue", statements("case a of\n{-1}\nbeginc;\nendc\nendcase;\n"), 21,
     "beginc ;endc endcase ;"},
    {"ArmBeginsWithNoKeyword", statements("case a of\n{-1}:\nx;\nendc\nendcase;\n"), 11,
     "x;endc endcase ;"},
    // endc is then an empty statement, and its ending meets endcase.
    {"ArmWithoutStatements", statements("case a of\n{-1}:\nendc\nendcase;\n"), 6, "endcase ;"},
};

class Branches : public testing::TestWithParam<ImageCase> {};
TEST_P(Branches, Image) {
    expectImage(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Image, Branches, testing::ValuesIn(imageCases),
                         [](const auto &info) { return caseName(info.param); });

class BranchErrors : public testing::TestWithParam<ErrorCase> {};
TEST_P(BranchErrors, Report) {
    expectError(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Error, BranchErrors, testing::ValuesIn(errorCases),
                         [](const auto &info) { return caseName(info.param); });

} // namespace
