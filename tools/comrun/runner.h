// One run of an image on this terminal, from the first instruction to the exit code.
#pragma once

#include "options.h"

#include <cstdint>
#include <vector>

// Runs the image with the keyboard on standard input and the screen on standard output;
// reports a stop by comrun on standard error. Returns the exit code.
int runImage(const std::vector<uint8_t> &image, const Options &options);
