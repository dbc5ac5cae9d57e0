// The tables that pass 1 fills and pass 2 reads, the character classes and the keywords.
// Every table counts from 1; entry 0 is never used.
#pragma once
#include <array>
#include <cstdint>

constexpr int identifierCapacity = 200;
constexpr int numberCapacity = 200;
constexpr int stringCapacity = 50;
constexpr int charCapacity = 20;
constexpr int keywordCount = 30;
constexpr int nameCapacity = 15; // characters of a word that count
constexpr int digitLength = 15;  // digits of a number literal that count
constexpr int lineLength = 255;  // characters of a source line that are scanned

// Type codes of variables and expressions; 0 is an identifier no declaration typed.
enum TypeCode : uint8_t { typeNone = 0, typeByte = 1, typeInteger = 2, typeWord = 3, typeChar = 4 };

// Keyword numbers that the passes test.
enum Keyword : uint8_t {
    kwVar = 1,
    kwByte = 2,
    kwInteger = 3,
    kwChar = 4,
    kwWord = 5,
    kwArray = 6,
    kwBegin = 7,
    kwEnd = 8,
    kwFor = 9,
    kwIf = 10,
    kwThen = 11,
    kwElse = 12,
    kwWrite = 13,
    kwEndfor = 14,
    kwEndif = 15,
    kwTo = 16,
    kwDo = 17,
    kwAnd = 18,
    kwOr = 19,
    kwXor = 20,
    kwRead = 21,
    kwWriteln = 22,
    kwBeginc = 23,
    kwCase = 24,
    kwEndc = 25,
    kwEndcase = 26,
    kwEndelse = 27,
    kwOf = 28,
    kwEndvar = 29,
    kwEqual = 30
};

struct IdentifierRecord {
    char name[nameCapacity + 1];
    uint8_t nameLength;
    uint8_t isArray;
    uint8_t typeCode;
};

struct StringRecord {
    uint8_t length;
    char text[lineLength];
};

// The counts come first, beside the first entries, which a run writes before it reads them
// (a page read before it is written is brought in twice); the long string table comes last,
// so that a small program writes few pages.
struct Tables {
    int identifierCount;
    int numberCount;
    int stringCount;
    int charCount;
    uint16_t varAreaSize;
    uint16_t stringAreaSize;
    IdentifierRecord IdentifierTable[identifierCapacity + 1];
    uint16_t CharTable[charCapacity + 1];
    uint16_t VarAddressTable[identifierCapacity + 1];
    uint16_t StringAddressTable[stringCapacity + 1];
    uint8_t NumberClassTable[numberCapacity + 1];
    int64_t NumberTable[numberCapacity + 1]; // 64 bits: every 15-digit literal keeps its value
    StringRecord StringTable[stringCapacity + 1];
};

extern Tables tables;
inline constexpr const char *KeywordTable[keywordCount + 1] = {
    "",     "var",  "byte",    "integer", "char", "word",   "array",   "begin",
    "end",  "for",  "if",      "then",    "else", "write",  "endfor",  "endif",
    "to",   "do",   "and",     "or",      "xor",  "read",   "writeln", "beginc",
    "case", "endc", "endcase", "endelse", "of",   "endvar", "equal"};

// Character classes of the source text.
// The blank belongs to no class; every character outside them is illegal outside literals.
enum CharClass : uint8_t { classOther = 0, classDigit, classLetter, classSymbol };

constexpr std::array<CharClass, 256> makeCharClasses() {
    std::array<CharClass, 256> classes{};
    for (int c = '0'; c <= '9'; ++c) classes[c] = classDigit;
    for (int c = 'a'; c <= 'z'; ++c) classes[c] = classLetter;
    for (unsigned char c : "\"&'()*+,-/:;<=>[\\]^{}")
        if (c != 0) classes[c] = classSymbol;
    return classes;
}
inline constexpr std::array<CharClass, 256> charClassOf = makeCharClasses();

inline bool isDigitChar(uint8_t c) {
    return charClassOf[c] == classDigit;
}
inline bool isLetterChar(uint8_t c) {
    return charClassOf[c] == classLetter;
}
inline bool isSymbolChar(uint8_t c) {
    return charClassOf[c] == classSymbol;
}

// The tables as a run starts with them: all zero, as the program's memory is when it starts, so
// only a run after the first of the process (written: a run before it wrote them) clears them.
void resetTables(bool written);
