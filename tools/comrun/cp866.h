// Code page 866: the Cyrillic DOS character set the programs write and read, and UTF-8, the
// character set of the terminals and files around them.
#pragma once

#include <cstdint>
#include <string>

// Appends the UTF-8 form of a code page 866 byte to out; bytes below 80h are ASCII.
void appendCp866AsUtf8(uint8_t byte, std::string &out);

// The character a DOS screen shows for a control byte (01h to 1Fh but BEL, BS, TAB, LF and CR,
// which act; and 7Fh), as a code point: 01h is ☺, 1Bh is ←, 7Fh is ⌂. 0 for every other byte.
uint32_t screenGlyph(uint8_t byte);

// The code page 866 byte of a Unicode code point, or -1 when the code page has none.
int cp866FromUnicode(uint32_t codePoint);

// How many bytes the UTF-8 sequence that begins with `lead` has: 2 to 4, or 0 for a byte that
// cannot begin one (ASCII, a continuation byte, or no lead byte at all).
int utf8SequenceLength(uint8_t lead);

// A byte that continues a UTF-8 sequence.
inline bool isUtf8Continuation(uint8_t byte) {
    return (byte & 0xC0) == 0x80;
}

// The code point of a complete UTF-8 sequence, or -1 when it is malformed (overlong forms and
// surrogates included).
int32_t decodeUtf8(const uint8_t *bytes, int length);
