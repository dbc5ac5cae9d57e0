// The reader of the token file: one token a line, with its source line, its kind and value
// and what it stands for.
#pragma once
#include "codegen/recorder.h"

#include <cstdint>
#include <string>

// What the token stands for: "слово var", "имя x", "число 5", "строка \"Hi\"", "литера 'a'",
// "знак ;".
std::string tokenMeaning(uint8_t kind, uint8_t value, const Tables &tables);

// The whole token file (its bytes) as text, the lines of the source taken from the recording
// of the compile that wrote it.
std::string tokenListing(const std::string &tokenFile, const Recording &rec);
