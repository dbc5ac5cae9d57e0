// What the compiler shows beside its files when asked: the listing (--listing) and the
// token file read back (--tokens).
#pragma once
#include "codegen/recorder.h"

#include <string>

struct ViewRequest {
    bool listing = false;
    std::string listingTo; // empty: NAME.lst beside the image; "-": standard output
    bool tokens = false;   // the token file on standard output
    bool any() const { return listing || tokens; }
};

// After a recorded compile of `sourceName`. The listing is written only after a successful
// compile, never through a symbolic link nor over the source, the token file or the program
// (exit code 5); the token file is shown whatever became of the compile. Returns 0, or the exit
// code of a view that could not be written (101), with a line on standard error.
int writeViews(const ViewRequest &request, const Recording &rec, const std::string &sourceName);
