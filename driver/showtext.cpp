/*
 * Converts source bytes to UTF-8 for display. Text that is valid UTF-8 passes through, other text
 * is read as code page 866, and both ways send single bytes through appendCodePoint, which makes
 * control characters visible.
 */
#include "driver/showtext.h"

#include "platform/codepage.h"

namespace {

void appendCodePoint(std::string &out, uint32_t cp) {
    // Byte 09h becomes 2409h; 7Fh lies outside that run and needs its own case.
    if (cp < 0x20) cp += 0x2400; // the control pictures
    if (cp == 0x7F) cp = 0x2421;
    char bytes[4];
    out.append(bytes, static_cast<size_t>(encodeUtf8(cp, bytes)));
}

} // namespace

void appendSourceText(std::string &out, const char *bytes, size_t n) {
    // Decided once for the whole text: one invalid byte makes all of it code page 866.
    bool utf8 = isValidUtf8(bytes, n);
    for (size_t i = 0; i < n;) {
        auto lead = static_cast<uint8_t>(bytes[i]);
        size_t length = utf8 ? static_cast<size_t>(utf8CharLength(bytes + i, n - i)) : 1;
        if (utf8 && length > 1)
            out.append(bytes + i, length);
        else
            appendCodePoint(out, cp866ToUnicode(lead));
        i += length;
    }
}

std::string shownSourceText(const std::string &bytes) {
    std::string out;
    appendSourceText(out, bytes.data(), bytes.size());
    return out;
}

void appendCharacter(std::string &out, uint8_t byte) {
    appendCodePoint(out, cp866ToUnicode(byte));
}
