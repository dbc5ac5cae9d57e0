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

// The source of one run, compiled when first asked for: a plain run that ends well never
// compiles it.
class RunSource {
  public:
    // `path` empty: no source. `named`: the user named it, so a failure to use it is told.
    RunSource(std::string path, bool named, const std::vector<uint8_t> &image)
        : path_(std::move(path)), named_(named), image_(image) {}
    explicit RunSource(std::unique_ptr<KnownSource> known)
        : known_(std::move(known)), tried_(true) {}

    const KnownSource *get();
    bool named() const { return named_; }
    // Why get() gave nothing, or "" when there was no source to try.
    const std::string &why() const { return why_; }

  private:
    std::string path_;
    bool named_ = false;
    std::vector<uint8_t> image_;
    std::unique_ptr<KnownSource> known_;
    bool tried_ = false;
    std::string why_;
};

// Takes a recording already made (comrun prog.src compiled it itself).
std::unique_ptr<KnownSource> knownFrom(const std::string &sourcePath, Recording rec);

// Compiles the source as the compiler does, NAME.skn and NAME.com written beside it, and
// prints the compiler's report on standard error. Null after an error, with the compiler's
// exit code in exitCode.
std::unique_ptr<KnownSource> compileForRun(const std::string &sourcePath, int &exitCode);

// "prog.src:6: деление на ноль: equal : a , {1000 / a};" for a stop at `address`; empty
// when the address is no statement's code.
std::string faultLine(const KnownSource &source, uint16_t address, const std::string &what);

// The line that follows comrun's own message when the machine stopped the program: the source
// line and statement of the stop and what happened there, in the learner's words; a program
// that wrote over its own code is told so. Empty for a program that ended itself.
std::string stopLine(const KnownSource &source, const machine::Computer &computer,
                     const machine::Stop &stop);
