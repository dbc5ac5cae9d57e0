// The command line of comrun.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct Options {
    enum class Action { Run, Help, Version };
    Action action = Action::Run;
    std::string imagePath;
    // Every byte as it is, both ways, in place of the conversion between code page 866 and
    // UTF-8 text.
    bool raw = false;
    bool cp866 = false;                    // the conversion asked for by name
    std::optional<uint64_t> limitMillions; // --limit N
    // The program's source: its lines and names, for the trace, the debugger and the lines of
    // a fault. Empty: NAME.src beside NAME.com.
    std::string sourcePath;
    bool trace = false;             // --trace: each statement and the variables it changed
    bool traceInstructions = false; // --trace-instructions: each instruction too
    bool debug = false;             // --debug: the line debugger
};

struct ParsedOptions {
    Options options;
    std::string error; // empty when the command line is good
};

ParsedOptions parseOptions(int argc, const char *const *argv);
std::string helpText();
std::string versionText();
