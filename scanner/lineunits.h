// The units of a source line as pass 1 reads them (numbers, words, symbols, character and
// string literals, the semicolon that makes the rest a comment), found again without
// entering anything in the tables: the reports use them to tell where a token stands.
// The tables cannot be used for this: pass 1 enters a literal anew at every occurrence.
#pragma once
#include <cstddef>
#include <cstdint>

enum class UnitKind : uint8_t { number, word, symbol, charLiteral, stringLiteral, semicolon };

struct LineUnit {
    UnitKind kind;
    size_t start, end; // characters start to end - 1 (bytes of the line)
    // A string literal gives three tokens: its opening quote at start, its text from
    // start + 1, and its closing token at close (the closing quote, or the last character of
    // the line when the line cuts the literal off).
    size_t close;
};

struct LineUnits {
    const char *text;
    size_t length;
    size_t at;      // the next character to look at
    bool inComment; // a semicolon was met: what is left is a comment
};

void startUnits(LineUnits &units, const char *text, size_t length);
// The next unit of the line; false at the end of its tokens (the line's end or its comment).
bool nextUnit(LineUnits &units, LineUnit &unit);
// How many tokens a unit gives, and where its k-th token (from 0) begins.
int tokensOfUnit(const LineUnit &unit);
size_t tokenStartInUnit(const LineUnit &unit, int k, size_t lineLength);

// What a comment begins with, when it begins like code: a statement (write, writeln, read,
// equal, for, if or case, followed as the statement goes on), the else of an if, or a closing
// word (end, endfor, endif, endelse, endcase, endc) alone or before ";".
enum class CommentCode : uint8_t { none, statement, elsePart, closer };
CommentCode commentCode(const char *text, size_t n);
// Whether a comment holds one whole statement, as pass 2 would take it (up to the comment's
// own ";" or its end): write, writeln or read with its argument, an assignment, or the first
// line of a for, an if or a case.
bool commentIsStatement(const char *text, size_t n);
// Whether a comment holds one whole declaration: name ":" type, or an array of one.
bool commentIsDeclaration(const char *text, size_t n);
