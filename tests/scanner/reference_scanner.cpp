// The line scanner as plainly as its rules read: one character at a time, numbers and
// identifiers searched from the first entry of their table on, then the keywords in order.
// The compiler built with it (compiler-reference) is what the differential test holds the
// real scanner against.
#include "diagnostics/report.h"
#include "scanner/scanner.h"
#include "scanner/tokenfile.h"

#include <cstring>

// Turns one source line at a time into tokens: scanLine looks at the first character left, picks
// the scan function for it and goes on until the line is empty. What is left runs from
// linePosition to lineCopyLength, and the scan functions take off the characters they use.
// Numbers, names, characters and strings go into tables counted from 1, and the token carries the
// index; a keyword's token carries its place in KeywordTable. endvarSeen lasts from line to line
// until resetScanner, which leaves the tables alone.
const char *lineCopy = lineSpill;
char lineSpill[lineLength + lineSlack];
size_t lineCopyLength;
size_t linePosition;
bool endvarSeen;
// Null when nobody listens. The call comes while linePosition is still at the semicolon, before
// the rest of the line is dropped.
void (*commentWatcher)(size_t semicolon);

namespace {

// Must come before the count goes up: entries run from 1 to capacity, so a count equal to capacity
// is a full table. A number or name already entered is found earlier and needs no room.
void needRoom(int count, int capacity) {
    if (count >= capacity) reportError(32);
}

// Digits past digitLength are taken off the line but dropped, and leading zeros use up places too.
// Entries are compared by value: 7 and then 007 give one entry and the same index twice.
void scanNumber() {
    char text[digitLength];
    size_t n = 0;
    while (!lineIsEmpty() && isDigitChar(firstOfLine())) {
        if (n < digitLength) text[n++] = static_cast<char>(firstOfLine());
        removeFirst();
    }
    int64_t value = 0;
    for (size_t i = 0; i < n; ++i) value = value * 10 + (text[i] - '0');
    for (int i = 1; i <= tables.numberCount; ++i)
        if (tables.NumberTable[i] == value) return writeToken(kindNumber, static_cast<uint8_t>(i));
    needRoom(tables.numberCount, numberCapacity);
    tables.NumberTable[++tables.numberCount] = value;
    writeToken(kindNumber, static_cast<uint8_t>(tables.numberCount));
}

void scanWord() {
    char word[nameCapacity];
    size_t n = 0;
    while (!lineIsEmpty() && (isLetterChar(firstOfLine()) || isDigitChar(firstOfLine()))) {
        if (n < nameCapacity) word[n++] = static_cast<char>(firstOfLine());
        removeFirst();
    }
    for (int i = 1; i <= tables.identifierCount; ++i) {
        const IdentifierRecord &id = tables.IdentifierTable[i];
        if (id.nameLength == n && std::memcmp(id.name, word, n) == 0)
            return writeToken(kindIdentifier, static_cast<uint8_t>(i));
    }
    for (int k = 1; k <= keywordCount; ++k) {
        if (std::strlen(KeywordTable[k]) == n && std::memcmp(KeywordTable[k], word, n) == 0) {
            writeToken(kindKeyword, static_cast<uint8_t>(k));
            // From here on new names are entered without checkDeclaration, on this line and on
            // those after it.
            if (k == kwEndvar) endvarSeen = true;
            return;
        }
    }
    needRoom(tables.identifierCount, identifierCapacity);
    IdentifierRecord &id = tables.IdentifierTable[++tables.identifierCount];
    std::memcpy(id.name, word, n);
    id.nameLength = static_cast<uint8_t>(n);
    writeToken(kindIdentifier, static_cast<uint8_t>(tables.identifierCount));
    if (!endvarSeen) checkDeclaration();
}

// Equal characters are not looked for, so 'a' written twice fills two entries. The token is
// written before the closing quote is checked, so it precedes the fault of a literal left open.
void scanCharLiteral() {
    removeFirst();
    if (lineIsEmpty()) reportError(0);
    needRoom(tables.charCount, charCapacity);
    tables.CharTable[++tables.charCount] = firstOfLine();
    writeToken(kindChar, static_cast<uint8_t>(tables.charCount));
    removeFirst();
    if (lineIsEmpty() || firstOfLine() != '\'') reportError(0);
    removeFirst();
}

void scanStringLiteral() {
    writeToken(kindSymbol, '"');
    removeFirst();
    char text[lineLength];
    size_t length = 0;
    while (!lineIsEmpty() && firstOfLine() != '"') {
        text[length++] = static_cast<char>(firstOfLine());
        removeFirst();
    }
    needRoom(tables.stringCount, stringCapacity);
    StringRecord &s = tables.StringTable[++tables.stringCount];
    std::memcpy(s.text, text, length);
    s.length = static_cast<uint8_t>(length);
    tables.stringAreaSize = static_cast<uint16_t>(tables.stringAreaSize + length + 1);
    writeToken(kindString, static_cast<uint8_t>(tables.stringCount));
    if (!lineIsEmpty()) {
        writeToken(kindSymbol, '"');
        removeFirst();
    } else {
        // A string cut off by the line's end still gets its third token, with the last character
        // of the text in place of the quote: "abc gives the symbol c, 99.
        writeToken(kindSymbol, length > 0 ? static_cast<uint8_t>(text[length - 1]) : '"');
    }
}

void scanSymbols() {
    while (!lineIsEmpty() && isSymbolChar(firstOfLine())) {
        uint8_t c = firstOfLine();
        if (c == '\'') {
            scanCharLiteral();
        } else if (c == '"') {
            scanStringLiteral();
        } else if (c == ';') {
            writeToken(kindSymbol, ';');
            if (commentWatcher) commentWatcher(linePosition);
            // Drops the comment and ends both this loop and the one in scanLine.
            linePosition = lineCopyLength;
        } else {
            writeToken(kindSymbol, c);
            removeFirst();
        }
    }
}

} // namespace

// Every line is scanned.
unsigned scanKnownLine(const char *, ptrdiff_t) {
    return 0;
}
#if defined(WIDE_KNOWN_LINES)
[[gnu::target("avx2,bmi,bmi2")]] unsigned scanKnownLineWide(const char *, ptrdiff_t) {
    return 0;
}
#endif

void forgetLineLookedUp() {}

// Each pass takes off at least one character or reports a fault; reportError must not return, or
// the loop would stay on the same character.
void scanLine() {
    linePosition = 0;
    makeRoomForLine();
    while (!lineIsEmpty()) {
        uint8_t c = firstOfLine();
        if (isDigitChar(c))
            scanNumber();
        else if (isLetterChar(c))
            scanWord();
        else if (isSymbolChar(c))
            scanSymbols();
        else if (c == ' ')
            removeFirst();
        else
            reportError(0);
    }
}

#if defined(WIDE_KNOWN_LINES)
void scanLineWide() {
    scanLine();
}
#endif

void resetScanner(bool) {
    lineCopy = lineSpill;
    lineCopyLength = linePosition = 0;
    endvarSeen = false;
}

uint8_t offendingChar() {
    if (!lineIsEmpty()) return firstOfLine();
    return static_cast<uint8_t>(lineCopy[linePosition - 1]);
}

// Runs just after a new name was taken off, on the next 25 characters at most. After a colon and
// the type's first word, a blank followed by a letter is a fault unless a blank followed by [ came
// first. In " : array [3] of integer;" the blank before [ sets arrayMark, so "of" and "integer"
// pass; " : integer y;" fails at y.
void checkDeclaration() {
    const char *window = lineCopy + linePosition;
    size_t n = lineCopyLength - linePosition;
    if (n > 25) n = 25;
    bool arrayMark = false;
    size_t i = 0;
    while (i < n) {
        if (window[i] != ':') {
            ++i;
            continue;
        }
        ++i;
        while (i < n && !isLetterChar(static_cast<uint8_t>(window[i]))) ++i;
        if (i == n) return;
        for (; i < n && window[i] != ';'; ++i) {
            if (window[i] != ' ' || i + 1 == n) continue;
            if (window[i + 1] == '[')
                arrayMark = true;
            else if (isLetterChar(static_cast<uint8_t>(window[i + 1])) && !arrayMark)
                reportError(0);
        }
    }
}
