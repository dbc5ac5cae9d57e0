// The compiler's run: the dialogue, the three files, pass 1 and pass 2, the end of the run.
#pragma once

struct Recording;

struct RunSetup {
    unsigned stackBudget;                // bytes of stack pass 2 may use for its nesting
    const char *scriptedReply = nullptr; // an in-process run: this reply, a silent console
    Recording *recording = nullptr;      // filled with what the compile produced, when given
};

// Runs one compilation and returns the exit code. Every table and buffer starts afresh, so
// runs may follow each other in one process.
int runCompiler(const RunSetup &setup);
