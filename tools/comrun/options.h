// The command line of comrun.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct Options {
    enum class Action { Run, Help, Version };
    Action action = Action::Run;
    std::string imagePath;
    bool cp866 = false;
    std::optional<uint64_t> limitMillions; // --limit N
};

struct ParsedOptions {
    Options options;
    std::string error; // empty when the command line is good
};

ParsedOptions parseOptions(int argc, const char *const *argv);
std::string helpText();
std::string versionText();
