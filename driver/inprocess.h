// Compiling from another program's process (comrun, the playground, tests): the console is
// silent, and what the compile produced is recorded.
#pragma once
#include "codegen/recorder.h"

#include <string>

constexpr unsigned compilerStackBudget = 16384; // the budget of `compiler`

// Compiles the file as the compiler does, writing NAME.skn and NAME.com beside it.
// Returns the compiler's exit code.
int compileRecorded(const std::string &sourcePath, Recording &rec);

// Compiles a copy of the file's text in a private folder that is removed afterwards, so that
// nothing is written beside the source. False when the text cannot be read or copied.
bool compileAside(const std::string &sourcePath, Recording &rec);
