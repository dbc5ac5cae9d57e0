// The compiler's run: the dialogue, the three files, pass 1 and pass 2, the end of the run.
#pragma once
#include <cstdint>

struct Recording;

struct RunSetup {
    unsigned stackBudget;                // bytes of stack pass 2 may use for its nesting
    const char *scriptedReply = nullptr; // an in-process run: this reply, a silent console
    Recording *recording = nullptr;      // filled with what the compile produced, when given
    // The command line names the source here: no dialogue and no screen; the reports go to
    // standard error in the form that editors read.
    const char *sourceName = nullptr;
    bool warnings = false; // and the warnings of a program that compiles follow them
};

// Runs one compilation and returns the exit code. Every table and buffer starts afresh, so
// runs may follow each other in one process.
int runCompiler(const RunSetup &setup);

// The number (from 1) of the source line being read, as pass 1 counts them.
extern int64_t sourceLineNumber;
// Reads the source again from its start under the rules of pass 1, a line at a time into
// lineCopy (with sourceLineNumber), and calls visit for each until it returns true. For the
// reports, after pass 1: false when the source cannot be read again.
bool rereadSource(bool (*visit)(void *context), void *context);
// The buffer pass 1 reads the source through, free once pass 1 is over: pass 2 makes the
// image in it, so that the pages the source was read into take the image's bytes as well.
uint8_t *passOneBuffer();
