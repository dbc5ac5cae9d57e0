// Code page 866: the Cyrillic DOS character set, for programs whose texts are written in it.
#pragma once

#include <cstdint>
#include <string>

// Appends the UTF-8 form of a code page 866 byte to out; bytes below 80h are ASCII.
void appendCp866AsUtf8(uint8_t byte, std::string &out);

// The code page 866 byte of a Unicode code point, or -1 when the code page has none.
int cp866FromUnicode(uint32_t codePoint);

// How many bytes the UTF-8 sequence that begins with `lead` has: 2 to 4, or 0 for a byte that
// cannot begin one (ASCII, a continuation byte, or no lead byte at all).
int utf8SequenceLength(uint8_t lead);

// The code point of a complete UTF-8 sequence, or -1 when it is malformed.
int32_t decodeUtf8(const uint8_t *bytes, int length);
