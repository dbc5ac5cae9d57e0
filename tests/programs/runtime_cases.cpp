// What compiled programs do when they run: output formats, each input template with the keys
// typed, comparisons and their logic, and the statements that branch and loop. Each row is a
// source, the keys typed, and the exact bytes printed (written here with "\n" for the CR LF
// that the programs write).
#include "programs.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// One row of the table below, filled by position, so the order of the fields has to match every
// row. The pointers refer to string literals, which live as long as the test program, so copies of
// a row stay valid.
struct RunCase {
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters, digits or underscores, as Google Test demands.
    const char *name;
    // The whole program: DECLARATIONS joins with the literals after it, so a row adds only the
    // statements and the closing "end". Some rows read variables they never set and expect zero,
    // such as k in XorThenAnd and t[2] in CaseOverAnArrayElement.
    const char *source;
    // Number reads end at "\n", while reading a char takes a single key, so "q7" serves two reads.
    // A minus or backspace acts on the value so far: in "53-\b" 53 becomes 65483, then 6548,
    // because the division by 10 ignores the sign.
    const char *keys;
    // Includes the echo of the accepted keys and the line end that follows each read, so "999"
    // typed for a byte expects "999", then 00231 (999 - 3 * 256). Bytes above 7Fh are code page
    // 866 written as \x escapes; such an escape swallows every hex digit after it, so the next
    // character must not be one.
    const char *output; // LF here stands for CR LF
};

// The declarations every case can use.
#define DECLARATIONS                                                                               \
    "var\n"                                                                                        \
    "b : byte;\n"                                                                                  \
    "w : word;\n"                                                                                  \
    "i : integer;\n"                                                                               \
    "c : char;\n"                                                                                  \
    "t : array [4] of byte;\n"                                                                     \
    "k : byte;\n"                                                                                  \
    "endvar\n"                                                                                     \
    "begin\n"

// The loop rows expect the counter to be raised after the body and then compared unsigned with the
// limit: 9 to 3 prints 9 and leaves 10, and -2 to 2 starts at 65534 and stops at 65535, already
// above 2. In XorThenAnd, b and w are 1 and k is 0, so true ^ false & false is false from the
// left; if & bound first, it would be true and print "wrong". Division follows the type: integer
// -7 / 2 gives -3, printed as 65533, while word 65535 / 2 gives 32767.
const RunCase runCases[] = {
    // Output.
    {"FiveDigitNumbers",
     DECLARATIONS "writeln({42});\nwriteln({0});\nwriteln({65535});\nequal : i , {-1};\n"
                  "writeln({i});\nequal : i , {-128 * 128 * 2};\nwriteln({i});\nend\n",
     "", "00042\n00000\n65535\n65535\n32768\n"},
    {"WriteWithoutLineEnd", DECLARATIONS "write({7});\nwrite(\"ab\");\nwrite({8});\nend\n", "",
     "00007ab00008"},
    {"DollarEndsAString",
     DECLARATIONS "writeln(\"ab$cd\");\nwrite(\"$\");\nwriteln(\"\");\nwriteln(\"x\");\nend\n", "",
     "ab\n\nx\n"},
    {"SemicolonAndQuoteInsideLiterals",
     DECLARATIONS "writeln(\"a;b\");\nequal : c , {';'};\nwriteln({c});\nequal : c , {'''};\n"
                  "writeln({c});\nend\n",
     "", "a;b\n;\n'\n"},
    // The UTF-8 source's text is in the program in code page 866; comrun passes it on.
    {"TextGoesOutInCodePage866", DECLARATIONS "writeln(\"Привет, A-Z ~!\");\nend\n", "",
     "\x8F\xE0\xA8\xA2\xA5\xE2, A-Z ~!\n"},
    {"CharacterOutput",
     DECLARATIONS "equal : c , {'A'};\nwrite({c});\nwrite({c + 2});\nwrite({'z'});\n"
                  "writeln({' ' + 1});\nend\n",
     "", "ACz!\n"},
    {"FirstOperandDecidesNumberOrCharacter",
     DECLARATIONS "equal : c , {'A'};\nequal : w , {66};\nwriteln({c + 1});\nwriteln({w});\nend\n",
     "", "B\n00066\n"},

    // Reading a byte: three digits at most, kept modulo 256 in the low byte.
    {"ByteKeepsThreeDigitsModulo256", DECLARATIONS "read(b);\nwriteln({b});\nend\n", "999\n",
     "999\n00231\n"},
    {"ByteDropsAFourthDigit", DECLARATIONS "read(b);\nwriteln({b});\nend\n", "1234\n",
     "123\n00123\n"},
    {"ByteReplacesOnlyTheLowByte",
     DECLARATIONS "equal : b , {200 * 2};\nwriteln({b});\nread(b);\nwriteln({b});\nend\n", "5\n",
     "00400\n5\n00261\n"},
    {"EnterAloneReadsZero", DECLARATIONS "equal : w , {9};\nread(w);\nwriteln({w});\nend\n", "\n",
     "\n00000\n"},
    {"OtherKeysAreIgnored", DECLARATIONS "read(w);\nwriteln({w});\nend\n", "1a 2-x3\n",
     "123\n00123\n"},

    // Reading a word: five digits, modulo 65536.
    {"WordKeepsFiveDigits", DECLARATIONS "read(w);\nwriteln({w});\nend\n", "65535\n",
     "65535\n65535\n"},
    {"WordWrapsModulo65536", DECLARATIONS "read(w);\nwriteln({w});\nread(w);\nwriteln({w});\nend\n",
     "70000\n99999\n", "70000\n04464\n99999\n34463\n"},
    {"WordDropsASixthDigit", DECLARATIONS "read(w);\nwriteln({w});\nend\n", "123456\n",
     "12345\n12345\n"},

    // Reading an integer: "-" flips the sign so far and is not echoed.
    {"IntegerMinusAfterDigits", DECLARATIONS "read(i);\nwriteln({i});\nend\n", "12-3\n",
     "123\n65413\n"},
    {"IntegerMinusAfterTheFirstDigit", DECLARATIONS "read(i);\nwriteln({i});\nend\n", "1-23\n",
     "123\n65413\n"},
    {"IntegerMinusAtTheEnd", DECLARATIONS "read(i);\nwriteln({i});\nend\n", "12-\n", "12\n65524\n"},
    {"IntegerMinusFirstChangesNothing", DECLARATIONS "read(i);\nwriteln({i});\nend\n", "-12\n",
     "12\n00012\n"},

    // Backspace: echoed as 08h, divides the value by 10.
    {"BackspaceDropsTheLastDigit", DECLARATIONS "read(w);\nwriteln({w});\nend\n", "123\b\n",
     "123\b\n00012\n"},
    {"BackspaceThenMoreDigits", DECLARATIONS "read(w);\nwriteln({w});\nend\n", "19\b7\n",
     "19\b7\n00017\n"},
    {"BackspaceFirstAllowsOneMoreDigit", DECLARATIONS "read(b);\nwriteln({b});\nend\n", "\b1234\n",
     "\b1234\n00210\n"},
    {"BackspaceOnANegativeIntegerIsUnsigned", DECLARATIONS "read(i);\nwriteln({i});\nend\n",
     "53-\b\n", "53\b\n06548\n"},

    // Reading a character: one key, echoed, no Enter needed.
    {"CharReadsOneKey", DECLARATIONS "read(c);\nwriteln({c});\nread(c);\nwriteln({c});\nend\n",
     "q7", "q\nq\n7\n7\n"},

    // Comparisons are unsigned.
    {"MinusOneIsAboveZero",
     DECLARATIONS "equal : i , {-1};\nif {i} > {0} then\nwriteln(\"above\");\nendif;\n"
                  "if {i} < {0} then\nwriteln(\"below\");\nendif;\nend\n",
     "", "above\n"},
    {"RelationsAtTheirBoundaries",
     DECLARATIONS "for b = {4} to {6} do\nwrite({b});\nif {b} > {5} then\nwrite(\" >\");\nendif;\n"
                  "if {b} >= {5} then\nwrite(\" >=\");\nendif;\nif {b} < {5} then\n"
                  "write(\" <\");\nendif;\nif {b} <= {5} then\nwrite(\" <=\");\nendif;\n"
                  "if {b} = {5} then\nwrite(\" =\");\nendif;\nif {b} <> {5} then\n"
                  "write(\" <>\");\nendif;\nif {b} >< {5} then\nwrite(\" ><\");\nendif;\n"
                  "writeln(\"\");\nendfor;\nend\n",
     "", "00004 < <= <> ><\n00005 >= <= =\n00006 > >= <> ><\n"},

    // & and ^ bind equally and before \ ; all group from the left.
    {"XorThenAnd",
     DECLARATIONS "equal : b , {1};\nequal : w , {1};\n"
                  "if {b} = {1} ^ {w} = {2} & {k} = {3} then\nwriteln(\"wrong\");\nendif;\n"
                  "if {b} = {1} ^ {w} = {1} then\nwriteln(\"wrong\");\nendif;\n"
                  "if {b} = {1} ^ {w} = {2} then\nwriteln(\"xor\");\nendif;\nend\n",
     "", "xor\n"},
    {"AndBeforeOr",
     DECLARATIONS "equal : b , {1};\n"
                  "if {b} = {1} \\ {w} = {2} & {k} = {3} then\nwriteln(\"or last\");\nendif;\n"
                  "if {k} = {1} & {w} = {2} \\ {b} = {1} then\nwriteln(\"and first\");\nendif;\n"
                  "if {k} = {1} \\ {w} = {2} then\nwriteln(\"wrong\");\nendif;\nend\n",
     "", "or last\nand first\n"},

    // if and else.
    {"IfElseTakesOneBranch",
     DECLARATIONS "for b = {1} to {2} do\nif {b} = {1} then\nwriteln(\"then\");\nendif;\n"
                  "else\nwriteln(\"else\");\nendelse;\nendfor;\nend\n",
     "", "then\nelse\n"},
    {"NestedIfWithElseInsideElse",
     DECLARATIONS "for b = {1} to {3} do\nif {b} = {1} then\nwriteln(\"one\");\nendif;\nelse\n"
                  "if {b} = {2} then\nwriteln(\"two\");\nendif;\nelse\nwriteln(\"three\");\n"
                  "endelse;\nendelse;\nendfor;\nend\n",
     "", "one\ntwo\nthree\n"},
    {"NestedIfInsideIf",
     DECLARATIONS "for b = {1} to {6} do\nif {b} > {2} then\nif {b} < {5} then\nwrite({b});\n"
                  "endif;\nwriteln(\"\");\nendif;\nendfor;\nend\n",
     "", "00003\n00004\n\n\n"},

    // for loops.
    {"NestedForLoops",
     DECLARATIONS "for b = {1} to {3} do\nfor k = {b} to {3} do\nwrite({k});\nendfor;\n"
                  "writeln(\"\");\nendfor;\nwriteln({b});\nend\n",
     "", "000010000200003\n0000200003\n00003\n00004\n"},
    {"ForRunsOnceWhenStartIsAboveLimit",
     DECLARATIONS "for w = {9} to {3} do\nwriteln({w});\nendfor;\nwriteln({w});\nend\n", "",
     "00009\n00010\n"},
    {"ForFromANegativeIntegerStopsAfterOneRound",
     DECLARATIONS "for i = {-2} to {2} do\nwriteln({i});\nendfor;\nwriteln({i});\nend\n", "",
     "65534\n65535\n"},

    // case.
    {"CaseRunsEveryMatchingArm",
     DECLARATIONS
     "equal : b , {2};\ncase b of\n{2} :\nwriteln(\"first two\");\nendc\n{3} :\n"
     "writeln(\"three\");\nendc\n{2} :\nwriteln(\"second two\");\nendc\nendcase;\nend\n",
     "", "first two\nsecond two\n"},
    {"CaseArmSeesTheChangedSelector",
     DECLARATIONS "equal : b , {1};\ncase b of\n{1} :\nwriteln(\"one\");\nequal : b , {2};\nendc\n"
                  "{2} :\nwriteln(\"two\");\nendc\nendcase;\nend\n",
     "", "one\ntwo\n"},
    {"CaseOverAnArrayElement",
     DECLARATIONS "equal : t[{3}] , {7};\nfor k = {2} to {3} do\ncase t[{k}] of\n{7} :\n"
                  "writeln(\"seven\");\nendc\n{0} :\nwriteln(\"zero\");\nendc\nendcase;\nendfor;\n"
                  "writeln({k});\nend\n",
     "", "zero\nseven\n00004\n"},
    {"CaseInsideACaseArm",
     DECLARATIONS "equal : b , {1};\nequal : c , {'x'};\ncase b of\n{1} :\ncase c of\n{'x'} :\n"
                  "writeln(\"inner\");\nendc\nendcase;\nwriteln(\"outer\");\nendc\n{2} :\n"
                  "writeln(\"wrong\");\nendc\nendcase;\nend\n",
     "", "inner\nouter\n"},

    // Arithmetic at run time.
    {"SignedAndUnsignedDivision",
     DECLARATIONS
     "equal : i , {-7};\nequal : i , {i / 2};\nwriteln({i});\nequal : w , {65535};\n"
     "equal : w , {w / 2};\nwriteln({w});\nequal : i , {-128 * 128 * 2};\nequal : i , {i / 2};\n"
     "writeln({i});\nend\n",
     "", "65533\n32767\n49152\n"},
    {"ArithmeticWrapsAround",
     DECLARATIONS
     "equal : w , {65535};\nequal : w , {w + 1};\nwriteln({w});\nequal : w , {w - 1};\n"
     "writeln({w});\nequal : w , {300 * 300};\nwriteln({w});\nend\n",
     "", "00000\n65535\n24464\n"},
};

// Test names carry the case's name; the rest would be noise in the list of tests.
void PrintTo(const RunCase &rc, std::ostream *out) {
    *out << rc.name;
}

// Holds no state: its purpose is to tie the parameter type to the test below. Each row compiles in
// its own folder, so rows can run alone or in any order.
class RunTime : public testing::TestWithParam<RunCase> {};

// A failed compile ends the test at once, since there would be no finished program to run and its
// output would only hide the compiler's report.
TEST_P(RunTime, PrintsWhatTheLanguageSays) {
    const RunCase &rc = GetParam();
    programs::Compiled compiled = programs::compileSource(rc.source);
    ASSERT_TRUE(compiled.succeeded()) << compiled.describe();
    // The output mode is left at its default, Raw, so the bytes compared are the program's own and
    // not a UTF-8 rendering of them.
    harness::PipeResult ran = programs::runProgram(compiled, rc.keys);
    ASSERT_TRUE(ran.ok()) << ran.describe();
    EXPECT_EQ(ran.exitCode, 0) << ran.describe();
    // Compared as hex so that a difference in CR, backspace or a code page 866 byte is visible in
    // the failure message. The expected text gets its CR LF here, which is why the rows must not
    // contain "\r\n" themselves.
    EXPECT_EQ(harness::toHex(ran.out), harness::toHex(programs::withCrLf(rc.output)))
        << "printed:\n"
        << ran.out;
}

// The full names read like Programs/RunTime.PrintsWhatTheLanguageSays/FiveDigitNumbers, which a
// test filter can pick out one by one.
INSTANTIATE_TEST_SUITE_P(Programs, RunTime, testing::ValuesIn(runCases),
                         [](const testing::TestParamInfo<RunCase> &info) {
                             return std::string(info.param.name);
                         });

// Programs that the runner has to stop: no run-time check is compiled in, so a division fault
// is the processor's (reported as DOS does), and a loop that never ends meets the runner's
// instruction limit.
struct StopCase {
    const char *name;
    const char *source;
    // Tells the two kinds of stop apart: 120 for the division fault, 124 for the instruction
    // limit.
    int exitCode;
    // Unlike RunCase, written with its CR LF in full, because the test compares it without
    // withCrLf. It also holds what the program printed before the stop.
    const char *output; // exact bytes
};

// DivisionByZero relies on w starting at zero, and its "a" shows that the program ran up to the
// fault. In ByteQuotientAbove255 the divisor is 1, but the quotient 400 does not fit the 8 bits of
// a byte division, which faults just the same. In LoopUpTo65535NeverEnds no 16-bit counter can be
// above 65535: after that round it wraps to 0 and the loop goes on, so "end" is never printed.
const StopCase stopCases[] = {
    {"DivisionByZero",
     DECLARATIONS "writeln(\"a\");\nequal : w , {1000 / w};\nwriteln(\"b\");\nend\n", 120,
     "a\r\nDivide overflow\r\n"},
    {"ByteQuotientAbove255", DECLARATIONS "equal : b , {200 * 2 / 1};\nwriteln({b});\nend\n", 120,
     "Divide overflow\r\n"},
    {"LoopUpTo65535NeverEnds",
     DECLARATIONS
     "for w = {65534} to {65535} do\nequal : b , {b + 1};\nendfor;\nwriteln(\"end\");\n"
     "end\n",
     124, ""},
};

// Google Test finds this through the argument's type, so it has to stay in the namespace of
// StopCase. Without it a failure would dump the struct's raw bytes.
void PrintTo(const StopCase &sc, std::ostream *out) {
    *out << sc.name;
}

// A fixture has one parameter type, so these rows need a class apart from RunTime.
class RunTimeStop : public testing::TestWithParam<StopCase> {};

TEST_P(RunTimeStop, EndsWithTheRunnersCode) {
    const StopCase &sc = GetParam();
    programs::Compiled compiled = programs::compileSource(sc.source);
    ASSERT_TRUE(compiled.succeeded()) << compiled.describe();
    harness::PipeResult ran = programs::runProgram(compiled, "");
    // ok() does not mean exit code 0: it has to hold here although each row expects a nonzero
    // code.
    ASSERT_TRUE(ran.ok()) << ran.describe();
    EXPECT_EQ(ran.exitCode, sc.exitCode) << ran.describe();
    EXPECT_EQ(ran.out, sc.output);
    // Only the presence of a message is checked, so the runner's wording can change without
    // touching these rows.
    EXPECT_NE(ran.err, "") << "the runner says why it stopped the program";
}

INSTANTIATE_TEST_SUITE_P(Programs, RunTimeStop, testing::ValuesIn(stopCases),
                         [](const testing::TestParamInfo<StopCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
