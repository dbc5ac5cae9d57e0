#include "scanner/scanner.h"

#include "diagnostics/report.h"
#include "platform/memory.h"
#include "platform/processor.h"
#include "scanner/tokenfile.h"

#include <bit>
#include <cstddef>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(WIDE_KNOWN_LINES)
#include <immintrin.h>
#endif
// On a processor with the bit instructions of BMI2 and POPCNT, and the three-operand forms of
// the 16-byte vector instructions that come with AVX, the scanner is compiled for them too,
// and chosen when the program starts; the test builds without them (PLAIN_SCANNER: without
// vectors either, NARROW_SCANNER) compare the path of the processors that lack them.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__EMSCRIPTEN__) &&                        \
    !defined(PLAIN_SCANNER) && !defined(NARROW_SCANNER)
#define BIT_SCANNER 1
#define bitTarget "avx,bmi,bmi2,popcnt"
#endif

const char *lineCopy = lineSpill;
char lineSpill[lineLength + lineSlack];
size_t lineCopyLength;
size_t linePosition;
bool endvarSeen;
void (*commentWatcher)(size_t semicolon);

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

// No keyword is longer than seven letters, so a keyword is the low machine word of its key,
// and this multiplier spreads the thirty of them over 64 slots without two in one slot: a
// word is a keyword or not after one multiply and one compare.
constexpr uint64_t keywordMultiplier = 0x61D0933ADBF1DF85ull;
constexpr unsigned keywordSlots = 64;
constexpr unsigned keywordSlot(uint64_t low) {
    return static_cast<unsigned>((low * keywordMultiplier) >> 58);
}
struct KeywordHash {
    uint64_t word[keywordSlots]; // 0 in an empty slot, which no word's key is
    uint8_t keyword[keywordSlots];
};
constexpr KeywordHash makeKeywordHash() {
    KeywordHash hash{};
    for (int k = 1; k <= keywordCount; ++k) {
        size_t n = 0;
        while (KeywordTable[k][n]) ++n;
        WordKey key = keyOf(KeywordTable[k], n);
        unsigned slot = keywordSlot(key.low);
        if (n > 7 || hash.keyword[slot]) throw "the keyword multiplier is not perfect";
        hash.word[slot] = key.low;
        hash.keyword[slot] = static_cast<uint8_t>(k);
    }
    return hash;
}
constexpr KeywordHash keywordHash = makeKeywordHash();

int findKeyword(const WordKey &word) {
    unsigned slot = keywordSlot(word.low);
    return word.high == 0 && keywordHash.word[slot] == word.low ? keywordHash.keyword[slot] : 0;
}

WordKey nameKey(const IdentifierRecord &id) {
    WordKey key;
    std::memcpy(&key, id.name, sizeof key);
    return key;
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

[[gnu::noinline]] uint8_t enterNumber(int64_t value, unsigned slot) {
    needRoom(tables.numberCount, numberCapacity);
    int index = ++tables.numberCount;
    tables.NumberTable[index] = value;
    numberIndex[slot] = static_cast<uint8_t>(index);
    return static_cast<uint8_t>(index);
}

// The name goes in as its key, its characters padded with zeros, as nameKey reads it back.
[[gnu::noinline]] uint8_t enterIdentifier(const WordKey &word, size_t n, unsigned slot) {
    needRoom(tables.identifierCount, identifierCapacity);
    int index = ++tables.identifierCount;
    IdentifierRecord &id = tables.IdentifierTable[index];
    static_assert(sizeof id.name == sizeof word);
    std::memcpy(id.name, &word, sizeof word);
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
    const void *quote = std::memchr(lineCopy + start, '"', lineCopyLength - start);
    linePosition =
        quote ? static_cast<size_t>(static_cast<const char *>(quote) - lineCopy) : lineCopyLength;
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

// ---- one token by the rules --------------------------------------------------------------

// What the first character of the rest of the line starts; one table look-up decides.
enum Start : uint8_t {
    startIllegal,
    startBlank,
    startDigit,
    startLetter,
    startSymbol,
    startEnd,
    startLiteral
};
constexpr std::array<Start, 256> makeStarts() {
    std::array<Start, 256> starts{};
    for (int c = 0; c < 256; ++c) {
        switch (charClassOf[c]) {
        case classDigit:
            starts[c] = startDigit;
            break;
        case classLetter:
            starts[c] = startLetter;
            break;
        case classSymbol:
            starts[c] = startSymbol;
            break;
        default:
            starts[c] = c == ' ' ? startBlank : startIllegal;
        }
    }
    starts[';'] = startEnd;
    starts['\''] = starts['"'] = startLiteral;
    return starts;
}
constexpr std::array<Start, 256> startOf = makeStarts();

// Where the scanner stands: the line's first character, the next one to scan, the line's
// end, and the place of the next token in the token buffer. The loop keeps them in
// registers; the globals are brought up to date only before a routine that reads them.
struct Cursor {
    const uint8_t *line, *p, *end;
    uint16_t *out;
};

constexpr uint16_t tokenOf(uint8_t kind, uint8_t value) {
    return static_cast<uint16_t>(kind | value << 8);
}

// The token of a character that is a symbol, which it always is alone; 0 for any other.
constexpr std::array<uint16_t, 256> makeSymbolTokens() {
    std::array<uint16_t, 256> tokens{};
    for (int c = 0; c < 256; ++c)
        if (startOf[c] == startSymbol) tokens[c] = tokenOf(kindSymbol, static_cast<uint8_t>(c));
    return tokens;
}
constexpr std::array<uint16_t, 256> symbolTokenOf = makeSymbolTokens();

inline void put(Cursor &at, uint16_t token) {
    *at.out++ = token;
}

// The globals see the cursor (for an error report, a literal or the declaration check) ...
void saveCursor(const Cursor &at) {
    linePosition = static_cast<size_t>(at.p - at.line);
    tokenBuffer.count = static_cast<size_t>(at.out - tokenBuffer.tokens);
}
// ... and the cursor takes back what such a routine used and wrote.
void loadCursor(Cursor &at) {
    at.p = at.line + linePosition;
    at.out = tokenBuffer.tokens + tokenBuffer.count;
}

// The key of the n characters (at most 15) from p on. The line is followed by lineSlack
// readable bytes, so sixteen can be read wherever a token starts; the masks keep n of them.
// The masks for tokens longer than fifteen characters keep fifteen.
constexpr int keyMaskCount = 49; // up to a block's length
struct KeyMasks {
    uint64_t low[keyMaskCount], high[keyMaskCount];
};
constexpr KeyMasks makeKeyMasks() {
    KeyMasks m{};
    for (int length = 0; length < keyMaskCount; ++length) {
        int n = length < nameCapacity ? length : nameCapacity;
        m.low[length] = n >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1;
        m.high[length] = n <= 8 ? 0 : (uint64_t{1} << (8 * (n - 8))) - 1;
    }
    return m;
}
constexpr KeyMasks keyMasks = makeKeyMasks();

inline WordKey keyAt(const uint8_t *p, size_t n) {
    uint64_t low, high; // two loads into the registers that the key is compared in
    std::memcpy(&low, p, sizeof low);
    std::memcpy(&high, p + sizeof low, sizeof high);
    return {low & keyMasks.low[n], high & keyMasks.high[n]};
}

// Tokens already scanned once, by the text of their first 15 characters: the block loop
// below takes a token from here when its text was seen before, and leaves every other one
// to the rules. A text takes the first free slot from its hash value on and keeps it for the
// run, so that two texts of one hash value do not drive each other out; once half of the
// slots are taken, a new text takes the slot of its hash value from the text there (whose
// later slots stay taken, so that no text is lost behind a free one), and a look-up that
// misses meets a free slot soon. Only what a later occurrence of the same text gives again
// is kept: keywords (but endvar, which sets a flag), identifiers and numbers already
// entered, and the plain symbols.
constexpr unsigned cacheSize = 1024;
// An empty slot is zero bytes, a key that no text has: the key of a word or number starts with
// its first character. A slot is as long as its key and token need (its words aligned), so
// that the table takes 24 KB and a run brings in two pages fewer than with slots of 32 bytes.
struct CachedToken {
    WordKey key;
    uint16_t token; // 0 in a free slot
};
static_assert(sizeof(CachedToken) == 24);
LARGE_TABLE CachedToken tokenCache[cacheSize];
unsigned cacheFill; // the slots taken

// The line that the look-up did not find, with its statement's slot (as a byte offset) and
// length, for keepStatement when the line is scanned next, which then need not work them out
// again. A length of more than 32 keeps no statement: the line's is longer, or the line holds
// a literal, whose scan says so here. keepStatement clears it, so a line that was not looked
// up (read by the line-by-line reader) has its own worked out there.
const char *missedLine;
size_t missedSlot, missedLength;

constexpr uint16_t semicolonToken = tokenOf(kindSymbol, ';');

constexpr uint64_t cacheMultiplier = 0x9E3779B97F4A7C15ull;
inline unsigned cacheSlot(const WordKey &key) {
    constexpr int shift = 64 - std::countr_zero(cacheSize);
    uint64_t h = key.low + key.high;
#if defined(__x86_64__) && defined(__GNUC__)
    // The multiplier is read from memory by the multiply itself, so that the block loop keeps
    // no register for it.
    asm("imulq %1, %0" : "+r"(h) : "m"(cacheMultiplier) : "cc");
#else
    h *= cacheMultiplier;
#endif
    return static_cast<unsigned>(h >> shift);
}

inline bool sameKey(const WordKey &a, const WordKey &b) {
    return ((a.low ^ b.low) | (a.high ^ b.high)) == 0;
}

// The slot of a text that is not in the slot of its hash value: a later one that holds it,
// before the first free slot, or else that free slot, where the text would be kept.
unsigned laterSlot(WordKey key, unsigned slot) {
    while (tokenCache[slot].token) {
        slot = (slot + 1) % cacheSize;
        if (sameKey(tokenCache[slot].key, key)) break;
    }
    return slot;
}

// A text's token goes to the slot that holds the text or to the first free one from its hash
// value on (the look-up that missed it found which), or, once half of the slots are taken, to
// the slot of its hash value.
void keep(const WordKey &key, uint16_t token, unsigned slot) {
    if (cacheFill >= cacheSize / 2)
        slot = cacheSlot(key);
    else if (!tokenCache[slot].token)
        ++cacheFill;
    tokenCache[slot] = {key, token};
}

void remember(const WordKey &key, uint16_t token) {
    unsigned slot = cacheSlot(key);
    if (!sameKey(tokenCache[slot].key, key)) slot = laterSlot(key, slot);
    keep(key, token, slot);
}

// The key of a word's or number's text, from start to end: its first 15 characters.
WordKey textKey(const uint8_t *start, const uint8_t *end) {
    auto n = static_cast<size_t>(end - start);
    return keyAt(start, n < nameCapacity ? n : nameCapacity);
}

const uint8_t *wordEnd(const uint8_t *p, const uint8_t *end) {
    while (p < end && (isLetterChar(*p) || isDigitChar(*p))) ++p;
    return p;
}

const uint8_t *digitsEnd(const uint8_t *p, const uint8_t *end) {
    while (p < end && isDigitChar(*p)) ++p;
    return p;
}

const uint8_t *blanksEnd(const uint8_t *p, const uint8_t *end) {
    while (p < end && *p == ' ') ++p;
    return p;
}

// number = digit { digit }            only the first 15 digits count
// The number's digits run from the cursor to end; returns its token, for the cache.
uint16_t scanNumber(Cursor &at, const uint8_t *end) {
    const uint8_t *start = at.p;
    at.p = end;
    size_t n = static_cast<size_t>(at.p - start);
    if (n > digitLength) n = digitLength;
    int64_t value = 0;
    for (size_t i = 0; i < n; ++i) value = value * 10 + (start[i] - '0');
    unsigned slot = numberSlot(value);
    if (!numberIndex[slot]) {
        saveCursor(at);
        enterNumber(value, slot);
    }
    uint16_t token = tokenOf(kindNumber, numberIndex[slot]);
    put(at, token);
    return token;
}

// A word new to the program: the identifier's entry, then, before endvar, the check of
// the declaration that follows it.
uint8_t newIdentifier(Cursor &at, const WordKey &word, size_t n, unsigned slot) {
    saveCursor(at);
    uint8_t index = enterIdentifier(word, n, slot);
    writeToken(kindIdentifier, index);
    if (!endvarSeen) checkDeclaration();
    loadCursor(at);
    return index;
}

// word = letter { letter | digit }    only the first 15 characters count
// A keyword is never entered as an identifier, so looking for the keywords first gives the
// same tokens as looking for the identifiers first. The word runs from the cursor to end;
// returns its token, for the cache, or 0 for endvar, which sets a flag and is not kept.
uint16_t scanWord(Cursor &at, const uint8_t *end) {
    const uint8_t *start = at.p;
    at.p = end;
    size_t n = static_cast<size_t>(at.p - start);
    if (n > nameCapacity) n = nameCapacity;
    WordKey key = keyAt(start, n);
    if (int keyword = findKeyword(key)) {
        uint16_t token = tokenOf(kindKeyword, static_cast<uint8_t>(keyword));
        put(at, token);
        if (keyword != kwEndvar) return token;
        endvarSeen = true;
        return 0;
    }
    unsigned slot = identifierSlot(key);
    uint8_t index = identifierIndex[slot];
    if (index)
        put(at, tokenOf(kindIdentifier, index));
    else
        index = newIdentifier(at, key, n, slot);
    return tokenOf(kindIdentifier, index);
}

// A quote opens a character or a string literal, which the routines above scan.
void scanLiteral(Cursor &at) {
    missedLine = lineCopy; // its statement is not kept: each occurrence enters a new literal
    missedLength = lineLength + 1;
    saveCursor(at);
    if (*at.p == '\'')
        scanCharLiteral();
    else
        scanStringLiteral();
    loadCursor(at);
}

[[noreturn]] void illegalCharacter(const Cursor &at) {
    saveCursor(at);
    reportError(0);
}

// A word or a number by the rules, from the cursor to end, its token kept for its text.
void scanAndRemember(Cursor &at, const uint8_t *end) {
    const uint8_t *start = at.p;
    uint16_t token = isDigitChar(*start) ? scanNumber(at, end) : scanWord(at, end);
    if (token) remember(textKey(start, end), token);
}

// The token (or the blanks) at the cursor, character by character as the rules say.
[[gnu::noinline]] void scanToken(Cursor &at) {
    uint8_t c = *at.p;
    switch (startOf[c]) {
    case startLetter:
        scanAndRemember(at, wordEnd(at.p, at.end));
        break;
    case startDigit:
        scanAndRemember(at, digitsEnd(at.p, at.end));
        break;
    case startBlank:
        at.p = blanksEnd(at.p, at.end);
        break;
    case startSymbol:
        put(at, tokenOf(kindSymbol, c));
        remember(keyAt(at.p, 1), tokenOf(kindSymbol, c));
        ++at.p;
        break;
    case startEnd: // the rest of the line is a comment
        put(at, semicolonToken);
        if (commentWatcher) [[unlikely]]
            commentWatcher(static_cast<size_t>(at.p - at.line));
        at.p = at.end;
        break;
    case startLiteral:
        scanLiteral(at);
        break;
    case startIllegal:
        illegalCharacter(at);
    }
}

// ---- a block of characters at a time ----------------------------------------------------

// A block's masks have a bit for the character after its last one, where a token may end,
// so a block is shorter than their 64 bits: 48 characters, from three 16-byte loads. (Two
// 32-byte loads of AVX2 were measured slower, by the time its wide registers cost the run;
// 63 characters from four loads cost more in the many short lines than they save in the
// long ones.)
constexpr unsigned blockSize = 48;

// Bit i of each mask stands for the character at p + i.
struct BlockMasks {
    uint64_t word;  // letters and digits
    uint64_t digit; // digits
    uint64_t blank; // blanks
};

#if defined(__SSE2__) && !defined(PLAIN_SCANNER)
// Bit i set when byte i lies in [low, low + count): the bytes are moved so that the range
// starts at the smallest signed byte, and one signed compare tests both of its ends.
inline uint64_t rangeMask(__m128i chunk, uint8_t low, uint8_t count) {
    __m128i moved = _mm_add_epi8(chunk, _mm_set1_epi8(static_cast<char>(0x80 - low)));
    __m128i below = _mm_set1_epi8(static_cast<char>(0x80 + count));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(moved, below)));
}

inline uint64_t equalMask(__m128i chunk, char c) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(c))));
}

// Against sixteen bytes at an address that is a multiple of 16.
inline uint64_t equalMask(__m128i chunk, const uint8_t *bytes) {
    __m128i other = _mm_load_si128(reinterpret_cast<const __m128i *>(bytes));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, other)));
}

// Sixteen characters at a time; the block's masks are cut to its length later.
inline BlockMasks classifyBlock(const uint8_t *p) {
    BlockMasks m{0, 0, 0};
    for (unsigned i = 0; i < blockSize / 16; ++i) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i));
        uint64_t digits = rangeMask(chunk, '0', 10);
        m.digit |= digits << 16 * i;
        m.word |= (digits | rangeMask(chunk, 'a', 26)) << 16 * i;
        m.blank |= equalMask(chunk, ' ') << 16 * i;
    }
    return m;
}
#else
// A character at a time, where the processor has no vectors (or is not told of them).
inline BlockMasks classifyBlock(const uint8_t *p) {
    BlockMasks m{0, 0, 0};
    for (unsigned i = 0; i < blockSize; ++i) {
        uint64_t bit = uint64_t{1} << i;
        if (isDigitChar(p[i])) m.digit |= bit;
        if (isDigitChar(p[i]) || isLetterChar(p[i])) m.word |= bit;
        if (p[i] == ' ') m.blank |= bit;
    }
    return m;
}
#endif

// The bits of a block's first n characters, for each n up to its length: one load.
struct LengthBits {
    uint64_t of[blockSize + 1];
};
constexpr LengthBits makeLengthBits() {
    LengthBits bits{};
    for (unsigned n = 0; n <= blockSize; ++n) bits.of[n] = (uint64_t{1} << n) - 1;
    return bits;
}
constexpr LengthBits lengthBits = makeLengthBits();

// The tokens of a block as two masks: where each starts, and the character after each word
// and number (the other tokens are one character long). Every character that is neither a
// blank nor a letter or digit is a token of its own; a run of letters and digits starts a
// word, or a number when it starts with a digit; and the letter that ends such a number
// starts a word ("12ab"). Adding the number's first bit to the digits carries through the
// number and lands on the character after it. A word or number ends where the next token
// starts or at anything but a letter or digit.
struct BlockTokens {
    uint64_t starts, ends;
};
[[gnu::always_inline]] inline BlockTokens blockTokens(const BlockMasks &m, uint64_t inBlock) {
    uint64_t word = m.word & inBlock, digit = m.digit & inBlock;
    uint64_t inTokens = ~m.blank & inBlock;
    uint64_t runStarts = word & ~(word << 1);
    uint64_t afterNumbers = ((runStarts & digit) + digit) & ~digit;
    uint64_t starts = (inTokens & ~word) | runStarts | (afterNumbers & word);
    return {starts, (starts | ~word) & word << 1};
}

// The tokens of a block that start before bit t.
[[gnu::always_inline]] inline uint64_t before(uint64_t starts, unsigned t) {
    return starts & ((uint64_t{1} << t) - 1);
}

// A word or number of a block, from start to its last character (last places on), whose text
// the slot of its hash value (home) lacks: its token from a later slot, or by the rules, which
// write it in its place. Out of the block loop, which then keeps nothing of it across the call.
[[gnu::noinline]] void scanUncachedWord(const uint8_t *line, const uint8_t *start, size_t last,
                                        uint16_t *place, unsigned home) {
    size_t n = last + 1;
    const uint8_t *end = start + n;
    WordKey key = keyAt(start, n);
    unsigned slot = laterSlot(key, home);
    if (uint16_t token = tokenCache[slot].token) {
        *place = token;
        return;
    }
    Cursor at{line, start, end, place};
    uint16_t token = isDigitChar(*start) ? scanNumber(at, end) : scanWord(at, end);
    if (token) keep(key, token, slot);
}

// The tokens of one block, each written in its place: the n-th token of the block goes to
// the n-th place, n being the count of the tokens that start before it. First the symbols,
// each by its character, up to the first character that is none (a semicolon, a quote, or a
// character that is illegal), where the block is cut; then the words and numbers, a word or
// number whose text was seen before straight from the cache, any other by the rules. Two
// loops without the guess, token by token, of which of the two comes next. A semicolon ends
// the tokens and the line. Returns what follows: the next block, from the cursor on; the
// line's end; or a token that fills the whole block, at the cursor, which the rules take.
// The block starts at from and its tokens go from out on, both moved on here; the cursor at
// holds the line's start and end, and the place and the tokens only for a routine it calls.
enum class AfterBlock { block, lineEnd, rules };
[[gnu::always_inline]] inline AfterBlock scanBlock(Cursor &at, const uint8_t *&from,
                                                   uint16_t *&out) {
    const uint8_t *p = from;
    auto left = static_cast<size_t>(at.end - p);
    uint64_t inBlock = lengthBits.of[left < blockSize ? left : blockSize];
    BlockMasks m = classifyBlock(p);
    BlockTokens tokens = blockTokens(m, inBlock);
    const uint8_t *next = p + blockSize;
    if (left > blockSize && tokens.ends >> blockSize) {
        // The last token may go on in the next block: it is left for that block, unless it
        // fills the whole block and is left to the rules. (When the block is cut, the cut
        // comes before it.)
        unsigned last = 63 - static_cast<unsigned>(std::countl_zero(tokens.starts));
        tokens.starts &= ~(uint64_t{1} << last);
        next = p + last;
    }
    uint64_t starts = tokens.starts;
    uint64_t symbols = starts & ~m.word;
    for (; symbols; symbols &= symbols - 1) {
        auto t = static_cast<unsigned>(std::countr_zero(symbols));
        uint16_t token = symbolTokenOf[p[t]];
        if (!token) break;
        out[std::popcount(before(starts, t))] = token;
    }
    // The character that cut the block, if any, is the first of the symbols left: the tokens
    // before it stay (all of them when there is none).
    uint64_t cutBit = symbols & (0 - symbols); // 0 when none
    starts &= cutBit - 1;
    uint64_t lastOfWords = tokens.ends >> 1; // the last character of each word and number
    for (uint64_t words = starts & m.word; words; words &= words - 1) {
        auto t = static_cast<unsigned>(std::countr_zero(words));
        auto last = static_cast<unsigned>(std::countr_zero(lastOfWords >> t));
        WordKey key = keyAt(p + t, last + 1);
        unsigned home = cacheSlot(key);
        const CachedToken &cached = tokenCache[home];
        uint16_t *place = out + std::popcount(before(starts, t));
        if (sameKey(cached.key, key)) [[likely]]
            *place = cached.token;
        else
            scanUncachedWord(at.line, p + t, last, place, home);
    }
    out += std::popcount(starts);
    if (!cutBit) {
        if (next >= at.end) return AfterBlock::lineEnd;
        from = next;
        return next > p ? AfterBlock::block : AfterBlock::rules;
    }
    auto cut = static_cast<unsigned>(std::countr_zero(cutBit));
    if (p[cut] == ';') {
        *out++ = semicolonToken;
        if (commentWatcher) [[unlikely]]
            commentWatcher(static_cast<size_t>(p + cut - at.line));
        return AfterBlock::lineEnd;
    }
    // A literal takes what follows its quote, and the next block starts after it.
    at.p = p + cut;
    at.out = out;
    scanToken(at);
    from = at.p;
    out = at.out;
    return from < at.end ? AfterBlock::block : AfterBlock::lineEnd;
}

// ---- statements met before -----------------------------------------------------------------

// A program says the same things again and again (endfor; begin; writeln({s});). The
// statement of a line is its text up to and with the first semicolon, where its comment
// starts, or the whole line when it has none; the statements of up to 32 characters that
// were scanned once are kept with their tokens, by their text, one per hash value, and a
// line with one of them gives those tokens again without being scanned. That holds for a
// statement without a literal (each occurrence enters a new one): every word and number in
// it was entered by the first scan, never to change, and endvar has set its flag for good.
// A line without a literal has no quote before its comment, so its statement is what the
// scan took; and a line that a scan finds fault with is never kept, as that scan ends the
// run.
// A long source says a few statements over and over, so 64 slots serve it as well as 256
// did; they take 8 KB where 256 took 32, pages that every run brings in, a few microseconds
// each.
constexpr unsigned statementLength = 32;
constexpr unsigned statementSlots = 64;
struct alignas(64) KnownStatement {
    uint8_t text[statementLength]; // the statement, and whatever followed it
    uint16_t tokens[statementLength];
    uint8_t length, count; // an empty slot has 0 for both: the empty line, with no tokens
};
LARGE_TABLE KnownStatement knownStatements[statementSlots];

// The slot of a statement: from its length and its first 16 bytes, read as two machine
// words (the line is followed by lineSlack readable bytes) with what lies past the
// statement masked off.
// (One more length than a kept statement has: see repeatStatementWide.)
struct StatementMasks {
    uint64_t low[statementLength + 2], high[statementLength + 2];
};
constexpr StatementMasks makeStatementMasks() {
    StatementMasks m{};
    for (unsigned n = 0; n <= statementLength + 1; ++n) {
        m.low[n] = n >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1;
        m.high[n] = n >= 16 ? ~uint64_t{0} : n <= 8 ? 0 : (uint64_t{1} << (8 * (n - 8))) - 1;
    }
    return m;
}
constexpr StatementMasks statementMasks = makeStatementMasks();

inline size_t statementSlot(const uint8_t *line, size_t length) {
    constexpr int shift = 64 - std::countr_zero(statementSlots);
    uint64_t low, high;
    std::memcpy(&low, line, sizeof low);
    std::memcpy(&high, line + 8, sizeof high);
    low = (low & statementMasks.low[length]) ^ length;
    high &= statementMasks.high[length];
    // One product of both words: the second turned, so that its bytes mix with other ones.
    return static_cast<size_t>(((low + std::rotl(high, 29)) * 0x9E3779B97F4A7C15ull) >> shift);
}

#if defined(__SSE2__) && !defined(PLAIN_SCANNER)
// The length of a line's statement; 0 when the line is empty (or has no length) or its
// statement longer than 32 characters. The first 32 bytes are read whatever the line's
// length: a semicolon past the line's end is no semicolon of it.
inline unsigned statementLengthOf(__m128i first, __m128i second, ptrdiff_t length) {
    auto semicolons = static_cast<uint32_t>(equalMask(first, ';') | equalMask(second, ';') << 16);
    auto semicolon = std::countr_zero(semicolons);
    if (semicolons && semicolon < length) return static_cast<unsigned>(semicolon) + 1;
    return static_cast<size_t>(length) - 1 < statementLength ? static_cast<unsigned>(length) : 0;
}

inline unsigned statementLengthOf(const uint8_t *line, size_t length) {
    return statementLengthOf(_mm_loadu_si128(reinterpret_cast<const __m128i *>(line)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + 16)),
                             static_cast<ptrdiff_t>(length));
}

// The tokens of a known statement, straight into the token buffer (the first 16 places, or
// all 32 for one of more than 16 tokens: the caller has made room for them). The
// statement's bytes are compared as they stand in the line, the bytes past it left out.
// Returns the statement's length, 0 when it is not known.
inline unsigned repeatStatement(const uint8_t *line, ptrdiff_t length) {
    __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i *>(line));
    __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + 16));
    unsigned n = statementLengthOf(first, second, length);
    if (n == 0) return 0;
    const KnownStatement &known = knownStatements[statementSlot(line, n)];
    auto same = static_cast<uint32_t>(equalMask(first, known.text) |
                                      equalMask(second, known.text + 16) << 16);
    auto inStatement = static_cast<uint32_t>((uint64_t{1} << n) - 1);
    if ((same & inStatement) != inStatement || known.length != n) return 0;
    auto *out = reinterpret_cast<__m128i *>(tokenBuffer.tokens + tokenBuffer.count);
    const auto *tokens = reinterpret_cast<const __m128i *>(known.tokens);
    _mm_storeu_si128(out, _mm_load_si128(tokens));
    _mm_storeu_si128(out + 1, _mm_load_si128(tokens + 1));
    if (known.count > 16) [[unlikely]] {
        _mm_storeu_si128(out + 2, _mm_load_si128(tokens + 2));
        _mm_storeu_si128(out + 3, _mm_load_si128(tokens + 3));
    }
    tokenBuffer.count += known.count;
    return n;
}
#else
inline unsigned statementLengthOf(const uint8_t *line, size_t length) {
    size_t n = 0;
    while (n < length && n < statementLength && line[n] != ';') ++n;
    if (n < length && n < statementLength) return static_cast<unsigned>(n) + 1; // the semicolon
    return length <= statementLength ? static_cast<unsigned>(length) : 0;
}

inline unsigned repeatStatement(const uint8_t *line, ptrdiff_t length) {
    if (length <= 0) return 0;
    unsigned n = statementLengthOf(line, static_cast<size_t>(length));
    if (n == 0) return 0;
    const KnownStatement &known = knownStatements[statementSlot(line, n)];
    if (known.length != n || std::memcmp(known.text, line, n) != 0) return 0;
    std::memcpy(tokenBuffer.tokens + tokenBuffer.count, known.tokens, sizeof known.tokens);
    tokenBuffer.count += known.count;
    return n;
}
#endif

#if defined(WIDE_KNOWN_LINES)
// The same with one 32-byte load for the line's first semicolon and the comparison, on a
// processor with AVX2. A line without a semicolon in its first 32 bytes that is longer than
// them has the length 33, which no kept statement has: it is looked up and not found, without
// a test of its own.
[[gnu::target("avx2,bmi,bmi2")]] inline unsigned repeatStatementWide(const uint8_t *line,
                                                                     ptrdiff_t length) {
    __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(line));
    auto semicolons =
        static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(text, _mm256_set1_epi8(';'))));
    size_t semicolon = _tzcnt_u32(semicolons); // 32 when none
    size_t n = semicolon + 1;
    if (static_cast<ptrdiff_t>(semicolon) >= length) [[unlikely]] {
        if (static_cast<size_t>(length) - 1 >= statementLength) return 0;
        n = static_cast<size_t>(length);
    }
    size_t slot = statementSlot(line, n);
    const KnownStatement &known = knownStatements[slot];
    auto same = static_cast<uint32_t>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(text, _mm256_load_si256(reinterpret_cast<const __m256i *>(known.text)))));
    if (_bzhi_u32(~same, static_cast<uint32_t>(n)) != 0 || known.length != n) {
        missedLine = reinterpret_cast<const char *>(line);
        missedSlot = slot * sizeof(KnownStatement); // as the address is worked out
        missedLength = n;
        return 0;
    }
    // All 32 places, whatever the count: no branch on it.
    auto *out = reinterpret_cast<__m256i *>(tokenBuffer.tokens + tokenBuffer.count);
    const auto *tokens = reinterpret_cast<const __m256i *>(known.tokens);
    _mm256_storeu_si256(out, _mm256_load_si256(tokens));
    _mm256_storeu_si256(out + 1, _mm256_load_si256(tokens + 1));
    tokenBuffer.count += known.count;
    return static_cast<unsigned>(n);
}
#endif

// After a line was scanned: its statement is kept when a second scan would give the same
// tokens. The line's tokens are those from first to last.
[[gnu::always_inline]] inline void keepStatement(const uint8_t *line, const uint16_t *first,
                                                 uint16_t *last) {
    // A line kept as it was read (ASCII) that the look-up missed has its statement's slot and
    // length from there.
    bool missed = missedLine == reinterpret_cast<const char *>(line);
    missedLine = nullptr;
    size_t slot = missedSlot / sizeof(KnownStatement);
    auto n = static_cast<unsigned>(missedLength);
    if (!missed) {
        n = statementLengthOf(line, lineCopyLength);
        if (n == 0) return;
        slot = statementSlot(line, n);
    } else if (n > statementLength) {
        return;
    }
    // Whole blocks are copied: what follows the statement in the line and its tokens in the
    // buffer (which has room for a line's) is never looked at. The places past the tokens are
    // written first, as the next line would write them: a page of the buffer that is read
    // before it is written is brought in twice.
    KnownStatement &known = knownStatements[slot];
    std::memset(last, 0, sizeof known.tokens);
    std::memcpy(known.text, line, sizeof known.text);
    std::memcpy(known.tokens, first, sizeof known.tokens);
    known.length = static_cast<uint8_t>(n);
    known.count = static_cast<uint8_t>(last - first);
}

// line = { number | word | symbol | literal | " " } [ ";" comment ]
// The blocks of the line, and a token that fills a whole block by the rules.
[[gnu::always_inline]] inline void scanBlocks() {
    makeRoomForLine();
    Cursor at;
    at.line = reinterpret_cast<const uint8_t *>(lineCopy);
    at.end = at.line + lineCopyLength;
    const uint8_t *from = at.line; // a line is scanned from its start
    uint16_t *out = tokenBuffer.tokens + tokenBuffer.count;
    const uint16_t *first = out;
    if (from < at.end) {
        for (;;) {
            AfterBlock after = scanBlock(at, from, out);
            if (after == AfterBlock::block) continue;
            if (after == AfterBlock::lineEnd) break;
            at.p = from;
            at.out = out;
            scanToken(at);
            from = at.p;
            out = at.out;
            if (from >= at.end) break;
        }
    }
    // Only the routines the scan calls read linePosition, and each is given it before the call.
    tokenBuffer.count = static_cast<size_t>(out - tokenBuffer.tokens);
    keepStatement(at.line, first, out);
}

#if defined(BIT_SCANNER)
[[gnu::target(bitTarget), gnu::noinline]] void scanLineWithBitInstructions() {
    scanBlocks();
}

const bool bitInstructions = processorHasBitInstructions(); // looked at once, at the start
#endif

} // namespace

unsigned scanKnownLine(const char *line, ptrdiff_t length) {
    return repeatStatement(reinterpret_cast<const uint8_t *>(line), length);
}

#if defined(WIDE_KNOWN_LINES)
[[gnu::target("avx2,bmi,bmi2")]] unsigned scanKnownLineWide(const char *line, ptrdiff_t length) {
    return repeatStatementWide(reinterpret_cast<const uint8_t *>(line), length);
}
#endif

void forgetLineLookedUp() {
    missedLine = nullptr;
}

void scanLine() {
#if defined(BIT_SCANNER)
    if (bitInstructions) return scanLineWithBitInstructions();
#endif
    scanBlocks();
}

#if defined(WIDE_KNOWN_LINES)
void scanLineWide() {
#if defined(BIT_SCANNER)
    scanLineWithBitInstructions();
#else
    scanBlocks();
#endif
}
#endif

void resetScanner(bool written) {
    if (written) {
        std::memset(identifierIndex, 0, sizeof identifierIndex);
        std::memset(numberIndex, 0, sizeof numberIndex);
        std::memset(tokenCache, 0, sizeof tokenCache);
        std::memset(knownStatements, 0, sizeof knownStatements);
    } else {
        // The first run finds the tables zero. A token, and a statement, is looked for in a
        // slot before one is kept there, and a page that is read before it is written is
        // brought in twice: even a small program has its words and statements on most of
        // their pages. They are asked for before the variables beside them are written, so
        // that the pages they share come in with the rest.
        prepareForWriting(tokenCache, sizeof tokenCache);
        prepareForWriting(knownStatements, sizeof knownStatements);
    }
    lineCopy = lineSpill;
    lineCopyLength = linePosition = 0;
    endvarSeen = false;
    cacheFill = 0;
    missedLine = nullptr; // a run that ended at a fault may have left one
}

uint8_t offendingChar() {
    if (!lineIsEmpty()) return firstOfLine();
    return static_cast<uint8_t>(lineCopy[linePosition - 1]);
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
