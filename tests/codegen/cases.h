// The two kinds of case that every table of pass 2 holds, and the fragments of code that many
// expected images share.
//
// An image case compiles its source and compares the whole image with bytes written out in
// hexadecimal (whitespace between the digits is free, so a case lists its instructions line by
// line with the instructions beside them). An error case expects the numbered report, exit
// code 1, the token echo on the row below the message and the place row after it.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace codegen_cases {

struct ImageCase {
    std::string name;   // a test name: letters, digits and underscores
    std::string source; // the whole source text
    std::string image;  // the expected image, hexadecimal
};

struct ErrorCase {
    std::string name;
    std::string source;
    int error;        // the number in the report
    std::string echo; // the echo row as the screen shows it, trailing blanks trimmed
};

// "var", the declaration lines, "endvar", "begin", the statement lines, "end": the usual
// frame of a case. Every line ends in a line feed; the last token is the closing "end", which
// an echo never shows.
std::string program(std::string_view declarations, std::string_view statements);

// n zero bytes in hexadecimal, for variable areas too long to write out.
std::string zeros(int n);

// Compiles the case and checks exit code 0 and every byte of the image.
void expectImage(const ImageCase &c);
// Compiles the case and checks exit code 1, the report line and the echo; hands back the
// image as far as it was written.
std::optional<std::string> expectError(const ErrorCase &c);

template <typename Case> std::string caseName(const Case &c) {
    return c.name;
}
inline void PrintTo(const ImageCase &c, std::ostream *os) {
    *os << c.name;
}
inline void PrintTo(const ErrorCase &c, std::ostream *os) {
    *os << c.name;
}

// mov cx,5 / mov dx,0 / mov bx,10 / div bx / add dx,30h / push dx / loop; then
// mov cx,5 / pop dx / mov ah,2 / int 21h / loop: the value in AX as five decimal digits.
inline constexpr const char *printNumber = "B9 05 00 BA 00 00 BB 0A 00 F7 F3 83 C2 30 52 E2 F2"
                                           "B9 05 00 5A B4 02 CD 21 E2 F9";
// mov dl,0Dh / mov ah,2 / int 21h / mov dl,0Ah / mov ah,2 / int 21h
inline constexpr const char *newline = "B2 0D B4 02 CD 21 B2 0A B4 02 CD 21";
// int 20h / ret
inline constexpr const char *epilogue = "CD 20 C3";

} // namespace codegen_cases
