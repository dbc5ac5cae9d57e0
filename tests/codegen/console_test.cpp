// write, writeln and read: the string, character and number output templates, the newline,
// the three number input templates and the stores by type.
#include "cases.h"

#include <gtest/gtest.h>

using namespace codegen_cases;

namespace {

// b byte at 010Ch, c char at 010Eh, i integer at 0110h, w word at 0112h, t array at 0114h.
const char *declarations =
    "b : byte;\nc : char;\ni : integer;\nw : word;\nt : array [2] of integer;\n";
const std::string header = "1E B8 00 00 50 8C C8 8E D8 E9 0D 00" + zeros(12) + "00";

std::string console(std::string_view statements) {
    return program(declarations, statements);
}

// mov dx,ax / mov ah,2 / int 21h: the low byte of AX as a character.
const char *printChar = "8B D0 B4 02 CD 21";

// Number input, positions counted from its first byte; K is the key reading at 07.
const std::string readByte = "B9 00 00 51 BB 0A 00" // cx := 0 digits; the value 0 waits; bx := 10
                             "B4 08 CD 21"          // K: a key, no echo
                             "3C 2F 76 1F 3C 3A 73 1B" // no digit: to 2E
                             "83 F9 03 74 EF"          // three digits taken: drop the key
                             "8A D0 B4 02 CD 21"       // echo the digit
                             "B6 00 83 EA 30 58 52 F7 E3 5A 03 C2 41 50 EB D9" // value * 10 + digit
                             "3C 08 75 10 8A D0 B4 02 CD 21"                   // 2E: backspace?
                             "58 BA 00 00 F7 F3 50 49 EB C5" // drop the last digit
                             "3C 0D 75 C1 58";               // 42: Enter takes the value
const std::string readWord = "B9 00 00 51 BB 0A 00 B4 08 CD 21 3C 2F 76 1F 3C 3A 73 1B"
                             "83 F9 05" // five digits
                             "74 EF 8A D0 B4 02 CD 21 B6 00 83 EA 30 58 52 F7 E3 5A 03 C2 41 50"
                             "EB D9 3C 08 75 10 8A D0 B4 02 CD 21 58 BA 00 00 F7 F3 50 49 EB C5"
                             "3C 0D 75 C1 58";
const std::string readInteger =
    "B9 00 00 51 BB 0A 00 B4 08 CD 21"
    "3C 2F 76 26 3C 3A 73 22" // no digit: to 35
    "83 F9 05 74 EF 8A D0 B4 02 CD 21 B6 00 83 EA 30 58 52"
    "F7 EB 5A"             // imul bx
    "3D 00 80 72 02 F7 DA" // a negative product gets the digit subtracted
    "03 C2 41 50 EB D2"
    "3C 08 75 10 8A D0 B4 02 CD 21 58 BA 00 00"
    "F7 FB 50 49 EB BE"             // idiv bx
    "3C 2D 75 06 58 F7 D8 50 EB B4" // 49: "-" changes the sign
    "3C 0D 75 B0 58";               // 53: Enter

// 33 identifiers ahead of dq, whose index is the code of the double quote.
std::string thirtyFourDeclarations() {
    std::string lines;
    for (int n = 1; n <= 33; ++n) lines += "v" + std::to_string(n) + " : integer;\n";
    return lines + "dq : integer;\n";
}

const ImageCase imageCases[] = {
    {"WriteNumber", console("write({42});\n"),
     header + "B8 00 00 B8 2A 00 50 58 50 58" + printNumber + epilogue},
    {"WriteCharVariable", console("write({c});\n"),
     header + "B8 00 00 BB 0E 01 8B 07 50 58 50 58" + printChar + epilogue},
    {"WriteCharLiteral", console("write({'a'});\n"),
     header + "B8 00 00 B8 61 00 50 58 50 58" + printChar + epilogue},
    {"WriteExpressionBeginningWithChar", console("write({c + 1});\n"),
     header + "B8 00 00 BB 0E 01 8B 07 50 58 50 B8 01 00 50 58 5B 03 C3 50 58" + printChar +
         epilogue},
    {"WriteUntypedPrintsDigits", console("write({zz});\n"), // an undeclared name lies at 0
     header + "B8 00 00 BB 00 00 8B 07 50 58 50 58" + printNumber + epilogue},
    {"Writeln", console("writeln(\"Hi\");\nwriteln({b});\nwriteln({c});\n"),
     "1E B8 00 00 50 8C C8 8E D8 E9 10 00" + zeros(12) +
         "48 69 24 24"
         "B4 09 BA 18 01 CD 21" +
         newline + "B8 00 00 BB 0C 01 8B 07 50 58 50 58" + printNumber + newline +
         "B8 00 00 BB 0E 01 8B 07 50 58 50 58" + printChar + newline + epilogue},
    {"StringIndexNamingNoLiteral",
     // dq passes for both quotes, and its index names no string: the address is 0.
     program(thirtyFourDeclarations(), "write(dq dq dq);\n"),
     "1E B8 00 00 50 8C C8 8E D8 E9 45 00" + zeros(68) +
         "00"
         "B4 09 BA 00 00 CD 21" +
         epilogue},
    {"ReadByte", console("read(b);\n"),
     header + readByte + "A2 0C 01" /* mov [010Ch],al */ + newline + epilogue},
    {"ReadWord", console("read(w);\n"),
     header + readWord + "A3 12 01" /* mov [0112h],ax */ + newline + epilogue},
    {"ReadInteger", console("read(i);\n"), header + readInteger + "A3 10 01" + newline + epilogue},
    {"ReadChar", console("read(c);\n"),
     header + "B4 01 CD 21" /* a key with echo */ + "A2 0E 01" + newline + epilogue},
};

const ErrorCase errorCases[] = {
    {"WriteWithoutParenthesis", console("write {42};\n"), 17, "{42};"},
    {"WritelnWithoutArgument", console("writeln;\n"), 17, ";"},
    {"ReadWithoutParenthesis", console("read b;\n"), 17, "b;"},
    {"ArgumentIsNeitherExpressionNorString", console("write(b);\n"), 18, "b);"},
    // The line ends inside the literal, whose closing token is then its last letter.
    {"StringNotClosed", console("write(\"ab\n);\n"), 19, "b);"},
    {"ExpressionNotClosedByParenthesis", console("write({42};\n"), 20, ";"},
    {"StringNotClosedByParenthesis", console("write(\"Hi\";\n"), 20, ";"},
    {"ReadNotClosedByParenthesis", console("read(b;\n"), 20, ";"},
    {"ReadIntoNumber", console("read(5);\n"), 12, "5);"},
    {"ReadIntoArray", console("read(t);\n"), 26, "t);"},
    {"ReadIntoUndeclared", console("read(zz);\n"), 26, "zz);"},
};

class Console : public testing::TestWithParam<ImageCase> {};
TEST_P(Console, Image) {
    expectImage(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Image, Console, testing::ValuesIn(imageCases),
                         [](const auto &info) { return caseName(info.param); });

class ConsoleErrors : public testing::TestWithParam<ErrorCase> {};
TEST_P(ConsoleErrors, Report) {
    expectError(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Error, ConsoleErrors, testing::ValuesIn(errorCases),
                         [](const auto &info) { return caseName(info.param); });

} // namespace
