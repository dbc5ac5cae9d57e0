// Pass 1: source lines to tokens and tables.
#pragma once
#include "driver/tables/tables.h"

#include <cstddef>

// The line being scanned. lineCopy holds it as read (at most lineLength characters), in the
// source buffer itself or, for a line that crosses the buffer's end, in lineSpill; the
// scanner consumes it from the front, and currentLine is what is left: lineCopy from
// linePosition on, as a routine of the rules that the scan calls sees it (the block loop keeps
// its place itself, and puts linePosition only for such a routine). Wherever the line is kept,
// lineSlack readable bytes must follow its end: the scanner classifies 48 characters at a time and
// reads a word as 16 bytes, and looks at nothing past the line's end that it reads.
constexpr size_t lineSlack = 64;
extern const char *lineCopy;
extern char lineSpill[lineLength + lineSlack];
extern size_t lineCopyLength;
extern size_t linePosition;
// The same kept characters as the source has them: a UTF-8 line that lineCopy holds in code
// page 866, else lineCopy itself. What the reports show.
extern const char *lineShown;
extern size_t lineShownLength;
extern bool endvarSeen;
// When set, called with the place (a byte of lineCopy) of every semicolon that makes the rest
// of its line a comment: the warnings look at what the comment holds.
extern void (*commentWatcher)(size_t semicolon);

inline bool lineIsEmpty() {
    return linePosition >= lineCopyLength;
}
inline uint8_t firstOfLine() {
    return static_cast<uint8_t>(lineCopy[linePosition]);
}
inline void removeFirst() {
    ++linePosition;
}

// The character error 0 points at: first in currentLine, or the last one removed.
uint8_t offendingChar();

// A line whose statement (its text to the semicolon that starts its comment) was scanned
// before and held no literal: its tokens are written again and the statement's length
// returned (its comment follows it); 0 when the line is to be scanned. The line is given as read
// (length: all of its bytes), with lineSlack readable bytes after it; nothing else is looked at or
// set. A statement kept is plain ASCII, so a line is known or not whatever its code page. No
// statement kept holds a CR, LF or 1Ah, and a length of 0 or less is no line's: the caller may
// ask of bytes that are not one line, and a line known is one. The caller makes room for the
// tokens (see makeRoomForKnownLines).
unsigned scanKnownLine(const char *line, ptrdiff_t length);
// The same on a processor with AVX2 (the caller has asked). The test build without vectors in
// the scanner has none.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__EMSCRIPTEN__) && !defined(PLAIN_SCANNER)
#define WIDE_KNOWN_LINES 1
[[gnu::target("avx2,bmi,bmi2")]] unsigned scanKnownLineWide(const char *line, ptrdiff_t length);
#endif
// The line scanned next is not the last one that scanKnownLineWide looked up: the scan works
// out its statement's slot itself.
void forgetLineLookedUp();
// Scans the line (lineCopy, from its first character) to its end or its semicolon: its tokens
// go to the token buffer, its identifiers and literals to the tables.
void scanLine();
#if defined(WIDE_KNOWN_LINES)
// The same for the line loop of a processor with AVX2, which has the bit instructions that the
// scanner asks for too: no look at which of its copies to run.
void scanLineWide();
#endif
void checkDeclaration();
// written: a run before this one of the process wrote the scanner's tables (see resetTables).
void resetScanner(bool written);
