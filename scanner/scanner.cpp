#include "scanner/scanner.h"

#include "diagnostics/report.h"
#include "scanner/tokenfile.h"

#include <cstring>

const char *lineCopy = lineSpill;
char lineSpill[lineLength];
size_t lineCopyLength;
size_t linePosition;
bool endvarSeen;

namespace {

// Hash indexes beside the identifier and number tables, so that a long source does not
// search the tables from the start for every word; an empty slot holds 0.
constexpr unsigned indexSize = 512;
uint8_t identifierIndex[indexSize];
uint8_t numberIndex[indexSize];

// A word as two machine words, its first 15 characters zero-padded to 16 bytes, so that
// names compare and hash without a loop.
struct WordKey {
    uint64_t low, high;
    bool operator==(const WordKey &) const = default;
};

constexpr WordKey keyOf(const char *name, size_t n) {
    WordKey key{0, 0};
    for (size_t i = 0; i < n; ++i) {
        uint64_t byte = static_cast<uint8_t>(name[i]);
        if (i < 8)
            key.low |= byte << (8 * i);
        else
            key.high |= byte << (8 * (i - 8));
    }
    return key;
}

constexpr unsigned hashKey(const WordKey &key, unsigned size) {
    uint64_t h = key.low * 0x9E3779B97F4A7C15ull ^ key.high * 0xC2B2AE3D27D4EB4Full;
    return static_cast<unsigned>((h ^ (h >> 31)) % size);
}

constexpr unsigned keywordSlots = 128;
struct KeywordIndex {
    WordKey key[keywordSlots];
    uint8_t keyword[keywordSlots];
};
constexpr KeywordIndex makeKeywordIndex() {
    KeywordIndex index{};
    for (int k = 1; k <= keywordCount; ++k) {
        size_t n = 0;
        while (KeywordTable[k][n]) ++n;
        WordKey key = keyOf(KeywordTable[k], n);
        unsigned h = hashKey(key, keywordSlots);
        while (index.keyword[h]) h = (h + 1) % keywordSlots;
        index.key[h] = key;
        index.keyword[h] = static_cast<uint8_t>(k);
    }
    return index;
}
constexpr KeywordIndex keywordIndex = makeKeywordIndex();

// The key of the n characters of lineCopy from start on.
WordKey wordAt(size_t start, size_t n) {
    WordKey key{0, 0};
    if (lineCopyLength - start < sizeof key) {
        std::memcpy(&key, lineCopy + start, n);
        return key;
    }
    std::memcpy(&key, lineCopy + start, sizeof key); // then the characters past n go
    if (n < 8) {
        key.low &= (uint64_t{1} << (8 * n)) - 1;
        key.high = 0;
    } else {
        key.high &= (uint64_t{1} << (8 * (n - 8))) - 1;
    }
    return key;
}

WordKey nameKey(const IdentifierRecord &id) {
    WordKey key;
    std::memcpy(&key, id.name, sizeof key);
    return key;
}

int findKeyword(const WordKey &word) {
    for (unsigned h = hashKey(word, keywordSlots); keywordIndex.keyword[h];
         h = (h + 1) % keywordSlots)
        if (keywordIndex.key[h] == word) return keywordIndex.keyword[h];
    return 0;
}

// The slot of a word in the identifier index: its entry, or the empty slot it would take.
unsigned identifierSlot(const WordKey &word) {
    unsigned h = hashKey(word, indexSize);
    while (identifierIndex[h] && !(nameKey(tables.IdentifierTable[identifierIndex[h]]) == word))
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
[[gnu::noinline]] void scanCharLiteral() {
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
[[gnu::noinline]] void scanStringLiteral() {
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
    lineCopy = lineSpill;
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
    size_t n = end - start < nameCapacity ? end - start : nameCapacity;
    WordKey key = wordAt(start, n);
    unsigned slot = identifierSlot(key);
    if (identifierIndex[slot]) {
        writeToken(kindIdentifier, identifierIndex[slot]);
        return;
    }
    if (int keyword = findKeyword(key)) {
        writeToken(kindKeyword, static_cast<uint8_t>(keyword));
        if (keyword == kwEndvar) endvarSeen = true;
        return;
    }
    writeToken(kindIdentifier, enterIdentifier(lineCopy + start, n, slot));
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
