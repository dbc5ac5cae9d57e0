// One run of an image on this terminal, from the first instruction to the exit code.
#pragma once

#include "console.h"
#include "options.h"
#include "outcome.h"

#include <cstdint>
#include <vector>

// Runs the image with the keyboard on standard input and the screen on standard output;
// reports a stop by comrun on standard error. Returns the exit code.
int runImage(const std::vector<uint8_t> &image, const Options &options);

// The run itself, on a given screen and keyboard, to its outcome; the output is flushed at the
// end. For runImage and for the fuzz target that feeds comrun arbitrary images.
Outcome runToEnd(const std::vector<uint8_t> &image, Output &output, Keyboard &keyboard,
                 const Options &options);
