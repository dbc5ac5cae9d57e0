#include "cp866.h"

#include "platform/codepage.h"

namespace {

// What the screen font of a DOS machine draws for the bytes 00h to 1Fh; the entries for BEL,
// BS, TAB, LF and CR are 0, since DOS moves the cursor or rings for those instead.
const uint16_t controlGlyphs[32] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x0000, // 00 ☺ ☻ ♥ ♦ ♣ ♠ BEL
    0x0000, 0x0000, 0x0000, 0x2642, 0x2640, 0x0000, 0x266B, 0x263C, // BS TAB LF ♂ ♀ CR ♫ ☼
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, // ► ◄ ↕ ‼ ¶ § ▬ ↨
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, // ↑ ↓ → ← ∟ ↔ ▲ ▼
};
constexpr uint32_t houseGlyph = 0x2302; // ⌂, the glyph of 7Fh

} // namespace

// The table of the code page is the compiler's own, from its platform layer.
void appendCp866AsUtf8(uint8_t byte, std::string &out) {
    char utf8[4];
    out.append(utf8, static_cast<size_t>(encodeUtf8(cp866ToUnicode(byte), utf8)));
}

uint32_t screenGlyph(uint8_t byte) {
    if (byte < 0x20) return controlGlyphs[byte];
    return byte == 0x7F ? houseGlyph : 0;
}

int cp866FromUnicode(uint32_t codePoint) {
    if (codePoint < 0x80) return static_cast<int>(codePoint);
    for (int byte = 0x80; byte <= 0xFF; ++byte)
        if (cp866ToUnicode(static_cast<uint8_t>(byte)) == codePoint) return byte;
    return -1;
}

int utf8SequenceLength(uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

int32_t decodeUtf8(const uint8_t *bytes, int length) {
    if (length < 2 || length > 4 || utf8SequenceLength(bytes[0]) != length) return -1;
    int valid = utf8CharLength(reinterpret_cast<const char *>(bytes), static_cast<size_t>(length));
    if (valid != length) return -1;
    return static_cast<int32_t>(utf8CodePoint(reinterpret_cast<const char *>(bytes), length));
}
