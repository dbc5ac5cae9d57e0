// Braced expressions: the code of every operand and operator, the width classes of number
// literals, the operand check and the rule that decides which variable takes which value.
// Each expression is stored by an assignment, whose store BB lo hi 89 07 follows its code.
#include "cases.h"

#include <gtest/gtest.h>

using namespace codegen_cases;

namespace {

// b byte at 010Ch, c char at 010Eh, i integer at 0110h, w word at 0112h, t array of words at
// 0114h; no strings.
const char *declarations =
    "b : byte;\nc : char;\ni : integer;\nw : word;\nt : array [3] of word;\n";
const std::string header = "1E B8 00 00 50 8C C8 8E D8 E9 0F 00" + zeros(14) + "00";

std::string assign(std::string_view statements) {
    return program(declarations, statements);
}

// 39 identifiers ahead of v40, whose index is the code of "(".
std::string fortyDeclarations() {
    std::string lines;
    for (int n = 1; n <= 40; ++n) lines += "v" + std::to_string(n) + " : integer;\n";
    return lines;
}

const ImageCase imageCases[] = {
    {"SumAndProductOfWords", program("a : word;\nb : word;\n", "equal : a , {a + b * 2};\n"),
     "1E B8 00 00 50 8C C8 8E D8 E9 05 00 00 00 00 00 00"
     "B8 00 00" // mov ax,0
     "BB 0C 01" // a
     "8B 07"
     "50 58 50" // the term a ends at "+"; the sum waits
     "BB 0E 01" // b
     "8B 07 50"
     "B8 02 00"    // 2
     "5B F7 EB 50" // pop bx; imul bx: the word form
     "58 5B"
     "03 C3" // add ax,bx
     "50 58"
     "BB 0C 01 89 07" +
         std::string(epilogue)},
    {"IntegerDivision", program("i : integer;\n", "equal : i , {i / 2};\n"),
     "1E B8 00 00 50 8C C8 8E D8 E9 03 00 00 00 00"
     "B8 00 00 BB 0C 01 8B 07 50 B8 02 00 5B"
     "53 8B D8 58"    // push bx; mov bx,ax; pop ax: dividend in AX, divisor in BX
     "3D 00 80 73 05" // cmp ax,8000h; jae: negative dividend
     "BA 00 00 EB 03" // mov dx,0; jmp short
     "BA FF FF"       // mov dx,FFFFh
     "F7 FB"          // idiv bx
     "50 58 50 58"
     "BB 0C 01 89 07" +
         std::string(epilogue)},
    {"ArrayElement",
     program("k : integer;\nr : integer;\nt : array [3] of integer;\n", "equal : r , {t[{k}]};\n"),
     "1E B8 00 00 50 8C C8 8E D8 E9 0B 00" + zeros(10) +
         "00"
         "B8 00 00"                            // the outer expression
         "B8 00 00 BB 0C 01 8B 07 50 58 50 58" // the index {k}
         "48 BB 10 01 03 D8 03 D8 8B 07"       // dec ax; t; add bx,ax twice; mov ax,[bx]
         "50 58 50 58"
         "BB 0E 01 89 07" +
         epilogue},
    {"UnaryMinus", program("i : integer;\n", "equal : i , {-5};\n"),
     "1E B8 00 00 50 8C C8 8E D8 E9 03 00 00 00 00"
     "B8 00 00 B8 05 00 F7 D8 50 58 50 58" // neg ax after the operand
     "BB 0C 01 89 07" +
         std::string(epilogue)},
    // 255 is the largest byte literal.
    {"LiteralOf255IntoAByte", assign("equal : b , {255};\n"),
     header + "B8 00 00 B8 FF 00 50 58 50 58 BB 0C 01 89 07" + epilogue},
    {"ByteMultiplication", assign("equal : b , {b * b};\n"),
     header +
         "B8 00 00 BB 0C 01 8B 07 50 BB 0C 01 8B 07 5B F6 E3 50 58 50 58" // mul bl
         "BB 0C 01 89 07" +
         epilogue},
    {"IntegerMultiplication", assign("equal : i , {i * 2};\n"),
     header +
         "B8 00 00 BB 10 01 8B 07 50 B8 02 00 5B F7 E3 50 58 50 58" // mul bx
         "BB 10 01 89 07" +
         epilogue},
    {"ByteDivision", assign("equal : b , {b / 2};\n"),
     header +
         "B8 00 00 BB 0C 01 8B 07 50 B8 02 00 5B 53 8B D8 58"
         "F6 F3 B4 00" // div bl; mov ah,0
         "50 58 50 58 BB 0C 01 89 07" +
         epilogue},
    {"WordDivision", assign("equal : w , {w / 2};\n"),
     header +
         "B8 00 00 BB 12 01 8B 07 50 B8 02 00 5B 53 8B D8 58"
         "BA 00 00 F7 F3" // mov dx,0; div bx
         "50 58 50 58 BB 12 01 89 07" +
         epilogue},
    {"Subtraction", assign("equal : b , {b - 1};\n"),
     header +
         "B8 00 00 BB 0C 01 8B 07 50 58 50 B8 01 00 50 58 5B"
         "93 2B C3" // xchg ax,bx; sub ax,bx: left minus right
         "50 58 BB 0C 01 89 07" +
         epilogue},
    {"ParenthesisedSum", assign("equal : b , {(b + 1) * 2};\n"),
     header +
         "B8 00 00"
         "BB 0C 01 8B 07 50 58 50 B8 01 00 50 58 5B 03 C3 50 58" // b + 1, no bytes of its own
         "50 B8 02 00 5B F6 E3 50 58"                            // times 2
         "50 58 BB 0C 01 89 07" +
         epilogue},
    {"ParenthesisClosesExpression", assign("equal : b , {b + b);\n"),
     header +
         "B8 00 00 BB 0C 01 8B 07 50 58 50 BB 0C 01 8B 07 50 58 5B 03 C3 50 58"
         "BB 0C 01 89 07" +
         epilogue},
    {"CharacterLiteral", assign("equal : c , {'a'};\n"),
     header + "B8 00 00 B8 61 00 50 58 50 58 BB 0E 01 89 07" + epilogue},
    {"CharTakesEveryOperand", assign("equal : c , {c + 1};\n"),
     header +
         "B8 00 00 BB 0E 01 8B 07 50 58 50 B8 01 00 50 58 5B 03 C3 50 58"
         "BB 0E 01 89 07" +
         epilogue},
    {"WordLiteralFirstMakesWordExpression", assign("equal : w , {300 + i};\n"),
     header +
         "B8 00 00 B8 2C 01 50 58 50 BB 10 01 8B 07 50 58 5B 03 C3 50 58"
         "BB 12 01 89 07" +
         epilogue},
    {"MinusBeforeParenthesisedByte", assign("equal : i , {-(b)};\n"),
     header +
         "B8 00 00 BB 0C 01 8B 07 50 58 50 58 F7 D8 50 58 50 58"
         "BB 10 01 89 07" +
         epilogue},
    {"IdentifierWithIndex40IsAnOperand", program(fortyDeclarations(), "equal : v1 , {v40};\n"),
     "1E B8 00 00 50 8C C8 8E D8 E9 51 00" + zeros(80) +
         "00"
         "B8 00 00 BB 5A 01 8B 07 50 58 50 58" // v40 at 015Ah
         "BB 0C 01 89 07" +
         epilogue},
    {"ByteGoesIntoIntegerAndWord", assign("equal : i , {b};\nequal : w , {b};\n"),
     header +
         "B8 00 00 BB 0C 01 8B 07 50 58 50 58 BB 10 01 89 07"
         "B8 00 00 BB 0C 01 8B 07 50 58 50 58 BB 12 01 89 07" +
         epilogue},
    {"WordLiteralsUpTo32767GoIntoInteger",
     assign("equal : i , {1000};\nequal : i , {32767};\nequal : i , {w + 1000};\n"),
     header +
         "B8 00 00 B8 E8 03 50 58 50 58 BB 10 01 89 07"
         "B8 00 00 B8 FF 7F 50 58 50 58 BB 10 01 89 07"
         "B8 00 00 BB 12 01 8B 07 50 58 50 B8 E8 03 50 58 5B 03 C3 50 58"
         "BB 10 01 89 07" +
         epilogue},
    {"LiteralOfAWriteLetsWordIntoInteger",
     // write makes no type test, so the flag that 1000 raised is still up at the assignment.
     assign("write({1000});\nequal : i , {w};\n"),
     header + "B8 00 00 B8 E8 03 50 58 50 58" + printNumber +
         "B8 00 00 BB 12 01 8B 07 50 58 50 58 BB 10 01 89 07" + epilogue},
};

const ErrorCase errorCases[] = {
    {"EmptyExpression", assign("equal : b , {};\n"), 28, "};"},
    {"ComparisonInExpression", assign("equal : b , {b = b};\n"), 31, "=b};"},
    {"UnclosedParenthesis", assign("equal : b , {(b + b};\n"), 29, "};"},
    {"WordLiteralAfterInteger", assign("equal : i , {i + 300};\n"), 26, "};"},
    {"CharAfterByteLiteral", assign("equal : c , {1 + c};\n"), 26, "};"},
    {"MinusBeforeWordLiteral", assign("equal : i , {-300};\n"), 26, "};"},
    {"MinusBeforeByteVariable", assign("equal : i , {-b};\n"), 26, "b};"},
    {"MinusInByteExpression", assign("equal : b , {b + -1};\n"), 26, "-1};"},
    {"MinusBeforeLiteralAbove32768", assign("equal : i , {-40000};\n"), 26, "40000};"},
    // After a minus, a literal above 32768 is refused before it is read; 32768 itself is read,
    // and then refused as the word operand it is.
    {"MinusBeforeLiteral32769", assign("equal : i , {-32769};\n"), 26, "32769};"},
    {"MinusBeforeLiteral32768", assign("equal : i , {-32768};\n"), 26, "};"},
    {"LiteralOf256IntoAByte", assign("equal : b , {256};\n"), 26, "};"},
    {"LiteralOf65536", assign("equal : w , {65536};\n"), 32, "65536};"},
    // No multiplication or division of characters or of untyped values: the report comes
    // after the right factor.
    {"MultiplyChar", assign("equal : c , {c * 2 + 1};\n"), 26, "+1};"},
    {"DivideUntyped", assign("equal : w , {zz / zz + 1};\n"), 26, "+1};"},
    {"ArrayWithoutIndex", assign("equal : w , {t + 1};\n"), 7, "+1};"},
    {"IndexWithoutBrace", assign("equal : w , {t[1]};\n"), 14, "1]};"},
    {"IndexNotClosedByBracket", assign("equal : w , {t[{1} + 1]};\n"), 9, "+1]};"},
    // The index's type takes over the expression: after t[{b}] it is a byte expression.
    {"IndexTypeGovernsTheRest", assign("equal : w , {t[{b}] + 300};\n"), 26, "};"},
    {"ByteIntoChar", assign("equal : c , {b};\n"), 26, "};"},
    {"CharIntoByte", assign("equal : b , {'a'};\n"), 26, "};"},
    {"CharIntoInteger", assign("equal : i , {c};\n"), 26, "};"},
    {"IntegerIntoByte", assign("equal : b , {i};\n"), 26, "};"},
    {"IntegerIntoWord", assign("equal : w , {i};\n"), 26, "};"},
    {"WordIntoByte", assign("equal : b , {w};\n"), 26, "};"},
    {"WordIntoInteger", assign("equal : i , {w};\n"), 26, "};"},
    {"WordLiteral32768IntoInteger", assign("equal : i , {32768};\n"), 26, "};"},
    {"TypeTestClearsTheLiteralFlag", assign("equal : i , {1000};\nequal : i , {w};\n"), 26, "};"},
};

class Expressions : public testing::TestWithParam<ImageCase> {};
TEST_P(Expressions, Image) {
    expectImage(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Image, Expressions, testing::ValuesIn(imageCases),
                         [](const auto &info) { return caseName(info.param); });

class ExpressionErrors : public testing::TestWithParam<ErrorCase> {};
TEST_P(ExpressionErrors, Report) {
    expectError(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Error, ExpressionErrors, testing::ValuesIn(errorCases),
                         [](const auto &info) { return caseName(info.param); });

} // namespace
