// What a report says beyond the numbered message, as data: the place of the error (line,
// column and the source line) and the hints. The printers of the report format it for the
// dialogue and for the command line; a program that runs the compiler in-process reads it.
#pragma once
#include "driver/tables/tables.h"

#include <cstddef>
#include <cstdint>

constexpr int hintCapacity = 10;
constexpr size_t hintBytes = 320;

struct Hint {
    char text[hintBytes]; // UTF-8
    size_t length;
};

// What the reset at a run's start writes comes first, together: with the count of hints
// after them, past the line and the hints, it wrote two pages 4 KB apart.
struct Diagnosis {
    int error; // the message number; -1 while there is none
    int hintCount;
    int64_t line;   // counted from 1 as pass 1 counts lines; 0 when the place is not known
    int64_t column; // characters from 1
    size_t lineTextLength;
    int highlightByte; // error 0: the characters of the line with this first byte; else -1
    bool lineKnown;    // lineText holds the source line
    char lineText[3 * lineLength]; // as written: 255 characters of up to 3 bytes of UTF-8
    Hint hints[hintCapacity];
};
extern Diagnosis diagnosis;

void resetDiagnosis();
// The place and the hints of error n, from the state of the run when it is raised; runs
// before the report's echo moves the tokens on.
void diagnose(int n);

// Column (from 1) of the character at byte pos of a source line: characters are counted as
// the line is shown, UTF-8 when it is valid UTF-8, else one a byte.
int64_t columnOf(const char *text, size_t n, size_t pos);
