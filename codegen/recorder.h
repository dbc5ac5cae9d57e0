// The statement recorder: what a listing, a trace or a debugger needs to know of a compile,
// kept in memory only when a tool asks for it. The plain compile records nothing; every
// hook is one test of a null pointer.
//
// Pass 1 notes where each source line begins in the token stream; pass 2 leaves a mark
// wherever the code of another place of the source begins: a statement, an arm of case, the
// closing keyword of a body (whose code follows the body: a for loop's step and back jump,
// the jump over an else-part) and the image header. The code from one mark to the next is
// that place's code; a mark that begins at the position of an earlier one replaces it, since
// the earlier place made no code, so the marks stand in image order, one per position at most.
#pragma once
#include "driver/tables/tables.h"

#include <cstdint>
#include <string>
#include <vector>

struct SourceLine {
    uint32_t firstToken; // index of the line's first token (of the next line's, if none)
    std::string text;    // the line as pass 1 scanned it
};

enum class MarkKind : uint8_t { header, statement, arm, closing };

struct CodeMark {
    uint16_t position; // image offset; the address is 0100h more
    uint32_t token;    // index of the token that was current
    MarkKind kind;
};

struct Recording {
    std::vector<SourceLine> lines;
    std::vector<CodeMark> marks;
    Tables tables;              // as the compile left them
    std::vector<uint8_t> image; // every byte emitted
    bool codeStarted = false;   // pass 2 reached the statements
    int exitCode = 0;
    std::string tokenFileName, imageFileName; // the files the compile wrote

    // The source line (counted from 1) of token t; 0 when no line holds it.
    int lineOfToken(uint32_t t) const;
    // The line of the code at image offset p: of the last mark at or before p; 0 before any.
    int lineOfPosition(uint16_t p) const;
    // The mark whose code holds image offset p, or null.
    const CodeMark *markAt(uint16_t p) const;
    // Image offset where the code of mark i ends (the next mark, or the end of the image).
    uint16_t markEnd(size_t i) const;
};

// The recording of the compile that runs now; null when nothing is recorded.
extern Recording *recording;

void noteSourceLine(); // pass 1, before a line is scanned
void noteMark(MarkKind kind);
// Before the tables are reset.
void finishRecording(int exitCode, const char *tokenFileName, const char *imageFileName);

inline void recordSourceLine() {
    if (recording) noteSourceLine();
}
inline void recordMark(MarkKind kind) {
    if (recording) noteMark(kind);
}
