#include "cp866.h"

#include "platform/codepage.h"

// The table of the code page is the compiler's own, from its platform layer.
void appendCp866AsUtf8(uint8_t byte, std::string &out) {
    char utf8[4];
    out.append(utf8, static_cast<size_t>(encodeUtf8(cp866ToUnicode(byte), utf8)));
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
    int32_t codePoint = bytes[0] & (0xFF >> (length + 1));
    for (int i = 1; i < length; ++i) {
        if ((bytes[i] & 0xC0) != 0x80) return -1;
        codePoint = (codePoint << 6) | (bytes[i] & 0x3F);
    }
    return codePoint;
}
