// Reading a .COM image from its file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The image goes to offset 0100h and must leave the top of the segment to the stack word at
// FFFEh, as DOS asks of a .COM program.
inline constexpr std::size_t maxImageSize = 0xFF00;

struct LoadedImage {
    std::vector<uint8_t> bytes;
    std::string error;       // empty on success; otherwise why the image cannot run
    bool sourceText = false; // the file is a program's source text, not a program
};

LoadedImage loadImage(const std::string &path);
