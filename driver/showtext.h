// Source text as a reader's tools show it: UTF-8 when the text is valid UTF-8, otherwise code
// page 866; control characters as their pictures, so that every byte stays visible.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

void appendSourceText(std::string &out, const char *bytes, size_t n);
std::string shownSourceText(const std::string &bytes);
// One byte of a character literal or of a program's memory, as a character.
void appendCharacter(std::string &out, uint8_t byte);
