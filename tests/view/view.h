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

// `source` written as prog.src and compiled through the dialogue, the reply typed on standard
// input; true when the compile succeeded.
inline bool compileInDialogue(const harness::TempDir &dir, const std::string &source,
                              const std::string &name = "prog.src") {
    dir.write(name, source);
    harness::PipeResult r = run(compiler, dir, {}, name + "\n");
    return r.ok() && r.exitCode == 0 && dir.exists(name.substr(0, name.size() - 4) + ".com");
}

// Text as a terminal shows it: CR LF and a lone CR read as LF.
inline std::string lines(std::string text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace view
