/*
 * Maps code page 866 bytes to Unicode code points and back, and writes and checks UTF-8. The
 * reverse mapping searches the forward one outside ASCII and the main letter range, so the tables
 * stand in one place. Both text checks walk a text character by character with utf8CharLength, and
 * the code page check also looks up each code point.
 */
#include "platform/codepage.h"

// Code points of the bytes B0h to DFh (box drawing) and F0h to FFh.
static const uint16_t boxDrawing[48] = {
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580};
static const uint16_t upperRow[16] = {0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457,
                                      0x040E, 0x045E, 0x00B0, 0x2219, 0x00B7, 0x221A,
                                      0x2116, 0x00A4, 0x25A0, 0x00A0};

uint32_t cp866ToUnicode(uint8_t byte) {
    if (byte < 0x80) return byte;
    // The letters are split around the box drawing: 80h to AFh give 410h to 43Fh, and E0h to EFh
    // go on from 440h. So 9Fh gives 42Fh.
    if (byte < 0xB0) return 0x0410 + (byte - 0x80);
    if (byte < 0xE0) return boxDrawing[byte - 0xB0];
    if (byte < 0xF0) return 0x0440 + (byte - 0xE0);
    return upperRow[byte - 0xF0];
}

// On false, byte is left as it was.
bool cp866ByteOf(uint32_t cp, uint8_t &byte) {
    if (cp < 0x80) {
        byte = static_cast<uint8_t>(cp);
        return true;
    }
    // unicodeToCp866 answers '?' for a character it does not know, so it is asked only about a
    // range it covers in full.
    if (cp >= 0x410 && cp <= 0x44F) { // the letters А to я, the common case
        byte = unicodeToCp866(cp);
        return true;
    }
    // The counter is wider than a byte: a uint8_t would wrap from FFh to 0 and the loop would not
    // end.
    for (unsigned b = 0x80; b <= 0xFF; ++b) {
        if (cp866ToUnicode(static_cast<uint8_t>(b)) == cp) {
            byte = static_cast<uint8_t>(b);
            return true;
        }
    }
    return false;
}

// Needs room for up to 4 bytes in out and writes no terminating zero. Code point 410h becomes D0h
// 90h: 410h >> 6 is 10h, and the low six bits are 10h too.
int encodeUtf8(uint32_t cp, char *out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

int utf8CharLength(const char *text, size_t n) {
    auto b = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    if (n == 0) return 0;
    uint8_t lead = b(0);
    if (lead < 0x80) return 1;
    int length;
    uint32_t cp;
    // C0h and C1h could begin only overlong forms, and F5h and up only values past 10FFFFh. A
    // continuation byte cannot lead either.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, cp = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, cp = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, cp = lead & 0x07;
    else
        return 0;
    // A character cut off by the end of the text counts as invalid, and nothing past n is read.
    if (n < static_cast<size_t>(length)) return 0;
    for (int k = 1; k < length; ++k) {
        if ((b(k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(k) & 0x3F);
    }
    // Overlong forms, surrogates and values past the last code point are not UTF-8.
    static const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    // For example, E0h 9Fh BFh decodes to 7FFh, below the 800h that three bytes must reach.
    if (cp < least[length] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
    return length;
}

bool isValidUtf8(const char *text, size_t n) {
    size_t i = 0;
    while (i < n) {
        int length = utf8CharLength(text + i, n - i);
        // A length of 0 has to end the walk, since i would no longer advance. An empty text is
        // valid.
        if (length == 0) return false;
        i += length;
    }
    return true;
}

bool isCp866Utf8(const char *text, size_t n) {
    size_t i = 0;
    while (i < n) {
        int length = utf8CharLength(text + i, n - i);
        if (length == 0) return false;
        uint8_t byte;
        // utf8CodePoint checks nothing itself and relies on the length just validated.
        if (!cp866ByteOf(utf8CodePoint(text + i, length), byte)) return false;
        i += static_cast<size_t>(length);
    }
    return true;
}
