// Hand-made .COM images for the runner's tests, and the pieces of code the compiler writes
// into its images, so that a test program reads like a compiled one.
#pragma once

#include "harness/harness.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace images {

// Image bytes in a string; "B4 09 BA 10 01" turns into five bytes (blanks ignored).
std::string hex(std::string_view text);
// A word as the processor reads it, low byte first.
std::string word(uint16_t value);

// The image header of a compiled program: push ds; mov ax,0; push ax; mov ax,cs; mov ds,ax;
// and a jmp over the `data` that follows (variables and strings), then `data` and the filler
// byte.
std::string header(std::string_view data, uint8_t filler = 0x00);

// A compiled `writeln` of a string literal: its text is written by function 09h, then CR LF.
std::string stringProgram(std::string_view text);

using harness::fromCp866;
using harness::toCp866;

// Writes "Да или нет? " and reads a key without echo: "да" and a line end follow for д, "нет"
// for н, "?" for any other key.
std::string yesNoProgram();
// Reads keys without echo and writes each one back, until the key q.
extern const std::string keysUntilQ;
// A compiled `write` of each string in turn, as one program.
std::string stringsProgram(const std::vector<std::string> &texts);

// Code templates of compiled programs.
extern const std::string printNumber; // AX as five decimal digits
extern const std::string newline;     // CR LF through function 02h
extern const std::string epilogue;    // int 20h; ret
extern const std::string readByte;    // a number of at most three digits into AX
extern const std::string readWord;    // a number of at most five digits into AX
extern const std::string loadX;       // AX := the variable at 010Ch, through the stack

// A program that prints and reads no keys; the reference for its output is DOS itself.
struct OutputCase {
    std::string name;
    std::string image;
    std::string out;
    int exitCode = 0;
};

const std::vector<OutputCase> &outputCases();

} // namespace images
