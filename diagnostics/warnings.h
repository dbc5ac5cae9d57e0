// Warnings of the command line: a program that compiles but almost surely does not do what
// its author meant. Pass 2 notes what it sees (only when warnings are wanted), and after a
// successful compile one more reading of the source finds their places and the code hidden
// in comments.
#pragma once
#include "diagnostics/diagnosis.h"
#include "scanner/tokenfile.h"

#include <cstddef>
#include <cstdint>

constexpr int warningCapacity = 32;

struct Warning {
    int64_t tokenIndex;   // where it stands, until its place is found; -1 once line is set
    int64_t line, column; // from 1
    Hint text;
    bool lineKnown;
    char lineText[3 * lineLength]; // as written, like the line of a report
    size_t lineTextLength;
};

// What pass 2 notes of every variable, for the warnings.
struct Usage {
    bool on; // warnings are wanted: the notes are kept
    uint8_t flags[identifierCapacity + 1];
    int64_t declared[identifierCapacity + 1];  // token of the declaration
    int64_t firstRead[identifierCapacity + 1]; // token of the first use of its value
    int64_t arrayLength[identifierCapacity + 1];
    int64_t literalAt, literalValue; // the last number or character compiled as an operand
};
constexpr uint8_t usageRead = 1, usageWritten = 2;
extern Usage usage;

struct WarningList {
    Warning list[warningCapacity];
    int count;
};
extern WarningList warningList;

void resetWarnings(bool wanted);
[[gnu::format(printf, 2, 3)]] void warnAt(int64_t tokenIndex, const char *format, ...);

void noteReadSlow(uint8_t identifier);
inline void noteRead(uint8_t identifier) {
    if (usage.on && !(usage.flags[identifier] & usageRead)) noteReadSlow(identifier);
}
inline void noteWritten(uint8_t identifier) {
    if (usage.on) usage.flags[identifier] |= usageWritten;
}
inline void noteLiteral(int64_t value) { // the current token is a literal operand
    if (usage.on) {
        usage.literalAt = currentTokenIndex();
        usage.literalValue = value;
    }
}
void noteDeclared(uint8_t identifier); // the current token declares it
void noteArrayLength(uint8_t identifier, int64_t elements);
// The value between the braces from token `open` to the current token is one literal operand:
// its value.
bool loneLiteral(int64_t open, int64_t &value);

// After a successful compile: the warnings of the whole program, with their places, in the
// order of the source; then written in the command line's form.
void collectWarnings();
void writeWarnings();
