// The error reporter: the numbered message, its context, and the end of the run.
#pragma once

constexpr int errorExitCode = 1; // a compile error is never reported as success

enum class ErrorContext { sourceLine, tokenEcho };
extern ErrorContext errorContext; // pass 1 shows the source line, pass 2 the tokens

[[noreturn]] void reportError(int n);
