// The source of the program comrun runs, when it knows it: NAME.src beside NAME.com, or the
// file --source names, compiled again in this process. It counts only when that compile gives
// the very image that runs, byte for byte; then each instruction has its source line and
// each variable its name and type.
#pragma once

#include "driver/program.h"
#include "machine/computer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct KnownSource {
    std::string path; // as the user named it, or as derived from the image's name
    Recording rec;
    std::vector<Variable> vars;

    // The source line of the code at an address of the running program; 0 when none.
    int lineAt(uint16_t address) const;
};

// NAME.src for NAME.com (any other name has no source beside it).
std::string sourceBeside(const std::string &imagePath);

// Compiles `sourcePath` aside and keeps it when it gives `image`. Otherwise null, and `why`
// says what went wrong, for a source the user named.
std::unique_ptr<KnownSource> learnSource(const std::string &sourcePath,
                                         const std::vector<uint8_t> &image, std::string &why);

// Takes a recording already made (comrun prog.src compiled it itself).
std::unique_ptr<KnownSource> knownFrom(const std::string &sourcePath, Recording rec);

// "prog.src:6: деление на ноль: equal : a , {1000 / a};" for a stop at `address`; empty
// when the address is no statement's code.
std::string faultLine(const KnownSource &source, uint16_t address, const std::string &what);

// The line that follows comrun's own message when the machine stopped the program: the source
// line and statement of the stop and what happened there, in the learner's words; a program
// that wrote over its own code is told so. Empty for a program that ended itself.
std::string stopLine(const KnownSource &source, const machine::Computer &computer,
                     const machine::Stop &stop);
