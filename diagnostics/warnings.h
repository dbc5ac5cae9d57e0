// Warnings of the command line: a program that compiles but almost surely does not do what
// its author meant. Pass 2 notes what it sees (only when warnings are wanted), and after a
// successful compile one more reading of the source finds their places and the code hidden
// in comments.
#pragma once
#include "diagnostics/diagnosis.h"
#include "scanner/scanner.h"
#include "scanner/tokenfile.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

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
    uint8_t flags[identifierCapacity + 1];
    int64_t declared[identifierCapacity + 1];  // token of the declaration
    int64_t firstRead[identifierCapacity + 1]; // token of the first use of its value
    int64_t arrayLength[identifierCapacity + 1];
    int64_t literalAt, literalValue; // the last number or character compiled as an operand
    bool literalIsChar;
};
constexpr uint8_t usageRead = 1, usageWritten = 2;
extern Usage usage;
extern bool warningsWanted; // in this run: the notes are kept

struct WarningList {
    Warning list[warningCapacity];
    int count;
    int dropped; // found when the list was full: counted only
};
extern WarningList warningList;

void resetWarnings(bool wanted);
// Whether the text after a line's ";" may hold code that gets a warning. Most comments are
// prose: only one that begins with a word that starts a statement or an else (if, for, read,
// case, else, write, equal, writeln), or in the declarations with any word, may. The text is
// followed by readable bytes, as every line is (lineSlack): its first word is read as one
// machine word.
constexpr uint64_t wordKey(const char *w) {
    uint64_t key = 0;
    for (int i = 0; w[i]; ++i) key |= uint64_t{static_cast<uint8_t>(w[i])} << (8 * i);
    return key;
}
inline bool commentMayHoldCode(const char *comment, size_t n) {
    size_t at = 0;
    while (at < n && comment[at] == ' ') ++at;
    if (at == n) return false;
    // The first letters of those words, which most prose fails at once.
    constexpr uint32_t starts = 1u << ('i' - 'a') | 1u << ('f' - 'a') | 1u << ('r' - 'a') |
                                1u << ('c' - 'a') | 1u << ('e' - 'a') | 1u << ('w' - 'a');
    unsigned letter = static_cast<uint8_t>(comment[at]) - unsigned{'a'};
    if (endvarSeen && (letter >= 26 || !(starts >> letter & 1))) return false;
    size_t length = 0;
    while (length < 8 && at + length < n &&
           (isLetterChar(static_cast<uint8_t>(comment[at + length])) ||
            isDigitChar(static_cast<uint8_t>(comment[at + length]))))
        ++length;
    if (length == 0) return false;
    if (!endvarSeen) return true;
    if (length == 8) return false;
    uint64_t key;
    std::memcpy(&key, comment + at, sizeof key);
    key &= (uint64_t{1} << (8 * length)) - 1;
    switch (length) {
    case 2:
        return key == wordKey("if");
    case 3:
        return key == wordKey("for");
    case 4:
        return key == wordKey("read") || key == wordKey("case") || key == wordKey("else");
    case 5:
        return key == wordKey("write") || key == wordKey("equal");
    case 7:
        return key == wordKey("writeln");
    default:
        return false;
    }
}
[[gnu::format(printf, 2, 3)]] void warnAt(int64_t tokenIndex, const char *format, ...);

void noteReadSlow(uint8_t identifier);
inline void noteRead(uint8_t identifier) {
    if (warningsWanted && !(usage.flags[identifier] & usageRead)) noteReadSlow(identifier);
}
inline void noteWritten(uint8_t identifier) {
    if (warningsWanted) usage.flags[identifier] |= usageWritten;
}
inline void noteLiteral(int64_t value, bool isChar) { // the current token is a literal operand
    if (warningsWanted) {
        usage.literalAt = currentTokenIndex();
        usage.literalValue = value;
        usage.literalIsChar = isChar;
    }
}
void noteDeclared(uint8_t identifier); // the current token declares it
void noteArrayLength(uint8_t identifier, int64_t elements);
// A number or character that stands alone between braces, and its text as the program
// writes it (10, 'z').
struct Literal {
    int64_t value;
    bool isChar;
    char text[8];
};
// The value between the braces from token `open` to the current token is one literal operand:
// what it is.
bool loneLiteral(int64_t open, Literal &literal);

// After a successful compile: the warnings of the whole program, with their places, in the
// order of the source; then written in the command line's form.
void collectWarnings();
void writeWarnings();
