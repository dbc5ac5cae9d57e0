// Helpers of the view tests: a folder with prog.src, and the compiler and comrun run on it
// without a terminal.
#pragma once

#include "harness/harness.h"

#include <string>
#include <vector>

namespace view {

inline const std::string compiler = COMPILER_PATH;
inline const std::string comrun = COMRUN_PATH;
inline const std::string sourceRoot = SOURCE_ROOT;

inline harness::PipeResult run(const std::string &program, const harness::TempDir &dir,
                               std::vector<std::string> args, std::string keys = "") {
    harness::PipeRun r;
    r.program = program;
    r.args = std::move(args);
    r.workDir = dir.path();
    r.stdinData = std::move(keys);
    return harness::runWithoutTerminal(r);
}

// prog.src written and compiled from the command line; the compiler's run.
inline harness::PipeResult compileIn(const harness::TempDir &dir, const std::string &source,
                                     std::vector<std::string> options = {}) {
    dir.write("prog.src", source);
    options.push_back("prog.src");
    return run(compiler, dir, options);
}

} // namespace view
