// Runs a program with pipes for its standard streams, for the tests that need no terminal.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace piperun {

// Once standard output shows `waitFor`: the keys go to standard input, and after a moment
// the signal (if any) to the program. Standard input then stays open until the program ends.
struct Interaction {
    std::string waitFor;
    std::string keys;
    int signal = 0;
    std::string keysAfterSignal{}; // sent once the signal has had its time
};

struct Run {
    std::string program;
    std::vector<std::string> args;
    std::string input;                                    // written to standard input, then EOF
    std::vector<std::pair<std::string, std::string>> env; // added to the environment
    bool interactive = false;                             // use `interaction`, keep input open
    Interaction interaction;
    bool closeOutput = false; // the reader of standard output goes away at once
    std::chrono::milliseconds timeout{20000};
};

struct Result {
    int exitCode = -1; // -1 when the program did not end by exit()
    int signal = 0;
    bool timedOut = false;
    std::string out;
    std::string err;
    std::string describe() const;
};

Result run(const Run &run);

// A run of `program` with `args` and nothing else set.
Run command(std::string program, std::vector<std::string> args);

} // namespace piperun
