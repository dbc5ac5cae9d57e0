#include "scanner/scanner.h"

#include "diagnostics/report.h"
#include "scanner/tokenfile.h"

#include <cstring>

char lineCopy[lineLength + 1];
size_t lineCopyLength;
size_t linePosition;
bool endvarSeen;

namespace {

// Hash indexes beside the identifier and number tables, so that a long source does not
// search the tables from the start for every word; an empty slot holds 0.
constexpr unsigned indexSize = 512;
uint8_t identifierIndex[indexSize];
uint8_t numberIndex[indexSize];

constexpr unsigned hashName(const char *name, size_t n) {
    unsigned h = 2166136261u;
    for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<uint8_t>(name[i])) * 16777619u;
    return h;
}

struct KeywordIndex {
    uint8_t slot[128];
};
constexpr KeywordIndex makeKeywordIndex() {
    KeywordIndex index{};
    for (int k = 1; k <= keywordCount; ++k) {
        size_t n = 0;
        while (KeywordTable[k][n]) ++n;
        unsigned h = hashName(KeywordTable[k], n) % 128;
        while (index.slot[h]) h = (h + 1) % 128;
        index.slot[h] = static_cast<uint8_t>(k);
    }
    return index;
}
constexpr KeywordIndex keywordIndex = makeKeywordIndex();

bool sameName(const IdentifierRecord &id, const char *word, size_t n) {
    return id.nameLength == n && std::memcmp(id.name, word, n) == 0;
}

int findKeyword(const char *word, size_t n) {
    for (unsigned h = hashName(word, n) % 128; keywordIndex.slot[h]; h = (h + 1) % 128) {
        int k = keywordIndex.slot[h];
        if (std::strlen(KeywordTable[k]) == n && std::memcmp(KeywordTable[k], word, n) == 0)
            return k;
    }
    return 0;
}

// The slot of a word in the identifier index: its entry, or the empty slot it would take.
unsigned identifierSlot(const char *word, size_t n) {
    unsigned h = hashName(word, n) % indexSize;
    while (identifierIndex[h] && !sameName(tables.IdentifierTable[identifierIndex[h]], word, n))
        h = (h + 1) % indexSize;
    return h;
}

unsigned numberSlot(int64_t value) {
    auto h = static_cast<unsigned>((static_cast<uint64_t>(value) * 0x9E3779B97F4A7C15ull) >> 55);
    while (numberIndex[h] && tables.NumberTable[numberIndex[h]] != value) h = (h + 1) % indexSize;
    return h;
}

// A table entry beyond its capacity is a structure too large; nothing is written past it.
void needRoom(int count, int capacity) {
    if (count >= capacity) reportError(32);
}

uint8_t enterNumber(int64_t value) {
    unsigned slot = numberSlot(value);
    if (numberIndex[slot]) return numberIndex[slot];
    needRoom(tables.numberCount, numberCapacity);
    int index = ++tables.numberCount;
    tables.NumberTable[index] = value;
    numberIndex[slot] = static_cast<uint8_t>(index);
    return static_cast<uint8_t>(index);
}

uint8_t enterIdentifier(const char *word, size_t n, unsigned slot) {
    needRoom(tables.identifierCount, identifierCapacity);
    int index = ++tables.identifierCount;
    IdentifierRecord &id = tables.IdentifierTable[index];
    std::memcpy(id.name, word, n);
    id.nameLength = static_cast<uint8_t>(n);
    identifierIndex[slot] = static_cast<uint8_t>(index);
    return static_cast<uint8_t>(index);
}

// char-literal = "'" any-character "'"
void scanCharLiteral() {
    removeFirst();
    if (lineIsEmpty()) reportError(0);
    needRoom(tables.charCount, charCapacity);
    int index = ++tables.charCount;
    tables.CharTable[index] = firstOfLine();
    writeToken(kindChar, static_cast<uint8_t>(index));
    removeFirst();
    if (lineIsEmpty() || firstOfLine() != '\'') reportError(0);
    removeFirst();
}

// string-literal = '"' { any-character-but-quote } [ '"' ]
// A literal cut off by the end of its line is closed by its own last character.
void scanStringLiteral() {
    writeToken(kindSymbol, '"');
    removeFirst();
    size_t start = linePosition;
    while (!lineIsEmpty() && firstOfLine() != '"') removeFirst();
    size_t length = linePosition - start;
    needRoom(tables.stringCount, stringCapacity);
    int index = ++tables.stringCount;
    StringRecord &s = tables.StringTable[index];
    std::memcpy(s.text, lineCopy + start, length);
    s.length = static_cast<uint8_t>(length);
    tables.stringAreaSize = static_cast<uint16_t>(tables.stringAreaSize + length + 1);
    writeToken(kindString, static_cast<uint8_t>(index));
    if (!lineIsEmpty()) {
        writeToken(kindSymbol, '"');
        removeFirst();
    } else {
        writeToken(kindSymbol, length > 0 ? static_cast<uint8_t>(s.text[length - 1]) : '"');
    }
}

} // namespace

void resetScanner() {
    lineCopyLength = linePosition = 0;
    endvarSeen = false;
    std::memset(identifierIndex, 0, sizeof identifierIndex);
    std::memset(numberIndex, 0, sizeof numberIndex);
}

uint8_t offendingChar() {
    if (!lineIsEmpty()) return firstOfLine();
    return static_cast<uint8_t>(lineCopy[linePosition - 1]);
}

// number = digit { digit }            only the first 15 digits count
void scanNumber() {
    size_t start = linePosition, end = linePosition;
    while (end < lineCopyLength && isDigitChar(static_cast<uint8_t>(lineCopy[end]))) ++end;
    linePosition = end;
    size_t digits = end - start < digitLength ? end - start : digitLength;
    int64_t value = 0;
    for (size_t i = 0; i < digits; ++i) value = value * 10 + (lineCopy[start + i] - '0');
    writeToken(kindNumber, enterNumber(value));
}

// word = letter { letter | digit }    only the first 15 characters count
void scanWord() {
    size_t start = linePosition, end = linePosition;
    while (end < lineCopyLength && (isLetterChar(static_cast<uint8_t>(lineCopy[end])) ||
                                    isDigitChar(static_cast<uint8_t>(lineCopy[end]))))
        ++end;
    linePosition = end;
    const char *word = lineCopy + start;
    size_t n = end - start < nameCapacity ? end - start : nameCapacity;
    unsigned slot = identifierSlot(word, n);
    if (identifierIndex[slot]) {
        writeToken(kindIdentifier, identifierIndex[slot]);
        return;
    }
    if (int keyword = findKeyword(word, n)) {
        writeToken(kindKeyword, static_cast<uint8_t>(keyword));
        if (keyword == kwEndvar) endvarSeen = true;
        return;
    }
    writeToken(kindIdentifier, enterIdentifier(word, n, slot));
    if (!endvarSeen) checkDeclaration();
}

// Symbols one by one, with the character and string literals they open; ";" ends the line.
void scanSymbols() {
    while (!lineIsEmpty() && isSymbolChar(firstOfLine())) {
        uint8_t c = firstOfLine();
        if (c == '\'') {
            scanCharLiteral();
        } else if (c == '"') {
            scanStringLiteral();
        } else if (c == ';') {
            writeToken(kindSymbol, ';');
            linePosition = lineCopyLength;
        } else {
            writeToken(kindSymbol, c);
            removeFirst();
        }
    }
}

// In a declaration a blank may stand before a word only once an array's "[" was seen:
// "x : inte ger;" is a mistake, "b : array [10] of integer;" is not.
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
        if (i == n) return; // no word after the colon: nothing more to check
        for (; i < n && window[i] != ';'; ++i) {
            if (window[i] != ' ' || i + 1 == n) continue;
            if (window[i + 1] == '[')
                arrayMark = true;
            else if (isLetterChar(static_cast<uint8_t>(window[i + 1])) && !arrayMark)
                reportError(0);
        }
    }
}
