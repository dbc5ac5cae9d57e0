// One run of an image on this terminal, from the first instruction to the exit code.
#pragma once

#include "console.h"
#include "options.h"
#include "outcome.h"
#include "source.h"

#include <cstdint>
#include <vector>

// Runs the image with the keyboard on standard input and the screen on standard output;
// reports a stop by comrun on standard error, and the source line of the stop when the source
// is known. Returns the exit code.
int runImage(const std::vector<uint8_t> &image, const Options &options, RunSource &source);

class Machine;

// The run itself, on a given screen and keyboard, to its outcome; traced or under the debugger
// when asked and the source is known. The output is flushed at the end. For runImage and for the
// fuzz target that feeds comrun arbitrary images.
Outcome runToEnd(Machine &machine, Output &output, Keyboard &keyboard, const Options &options,
                 const KnownSource *known);
