// Code page 866, the character set of every console text of the compiler.
#pragma once
#include <cstddef>
#include <cstdint>

// The Unicode code point of a code page 866 byte.
uint32_t cp866ToUnicode(uint8_t byte);

// The code page 866 byte of a code point; false when the code page has none.
bool cp866ByteOf(uint32_t codePoint, uint8_t &byte);

// Appends the UTF-8 form of a code point to out; returns the number of bytes written (1 to 4).
int encodeUtf8(uint32_t codePoint, char *out);

// Length of the valid UTF-8 character at text (at most n bytes), or 0 when none starts there.
int utf8CharLength(const char *text, size_t n);
// The code point of the valid UTF-8 character of that length (utf8CharLength's) at text.
inline uint32_t utf8CodePoint(const char *text, int length) {
    auto lead = static_cast<uint8_t>(text[0]);
    if (length <= 1) return lead;
    uint32_t cp = lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<uint8_t>(text[k]) & 0x3F);
    return cp;
}
bool isValidUtf8(const char *text, size_t n);
// Whether a text is UTF-8 whose every character has a code page 866 byte: the source lines
// that pass 1 reads as those bytes.
bool isCp866Utf8(const char *text, size_t n);

// The characters of a source line as a report shows them: for each in turn,
// visit(codePoint, scannedByte, bytes, length, lineIsUtf8), where scannedByte is the byte pass 1
// compared for it (a UTF-8 line whose every character has a code page 866 byte was scanned as
// those bytes; any other line byte for byte).
template <class Visit> void forEachSourceChar(const char *bytes, size_t n, Visit visit) {
    bool utf8 = isValidUtf8(bytes, n);
    bool scannedAsCp866 = utf8 && isCp866Utf8(bytes, n);
    size_t i = 0;
    while (i < n) {
        auto lead = static_cast<uint8_t>(bytes[i]);
        int length = utf8 ? utf8CharLength(bytes + i, n - i) : 1;
        uint32_t cp = utf8 && length > 1 ? utf8CodePoint(bytes + i, length) : cp866ToUnicode(lead);
        uint8_t scanned = lead;
        if (scannedAsCp866) cp866ByteOf(cp, scanned);
        visit(cp, scanned, bytes + i, length, utf8);
        i += static_cast<size_t>(length);
    }
}

// A fixed text in code page 866, made at compile time from a UTF-8 literal so that the
// source stays readable.
struct Cp866Text {
    char bytes[64];
    uint8_t length;
};

constexpr uint8_t unicodeToCp866(uint32_t cp) {
    if (cp < 0x80) return static_cast<uint8_t>(cp);
    if (cp >= 0x410 && cp <= 0x43F) return static_cast<uint8_t>(cp - 0x410 + 0x80);
    if (cp >= 0x440 && cp <= 0x44F) return static_cast<uint8_t>(cp - 0x440 + 0xE0);
    if (cp == 0x401) return 0xF0;
    if (cp == 0x451) return 0xF1;
    return '?';
}

template <size_t N> constexpr Cp866Text cp866(const char (&utf8)[N]) {
    Cp866Text text{};
    size_t i = 0;
    while (i + 1 < N) {
        auto b = static_cast<uint8_t>(utf8[i]);
        uint32_t cp = b;
        int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        if (extra) cp = b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k)
            cp = (cp << 6) | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
        i += 1 + extra;
        text.bytes[text.length++] = static_cast<char>(unicodeToCp866(cp));
    }
    return text;
}
