// comrun --debug: a line debugger on the terminal. The program runs between commands with its
// own output and keys; the commands are gdb's, in English:
//   n next statement   s step (the same: the language has no subprograms)   i one instruction
//   c continue   b LINE / d LINE breakpoints   p NAME, p NAME[I]   info vars   r registers
//   l the lines around the current one   q quit   h help   Enter repeats the last command
#pragma once

#include "machine/computer.h"
#include "source.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <set>
#include <string>

struct DebugSession {
    int commandFd = 0;             // commands are read from here, a line at a time
    std::FILE *out = stderr;       // what the debugger writes
    uint64_t limit = 0;            // instructions the whole run may take; 0: no limit
    std::function<void()> toKeys;  // before the program runs: the terminal gives it its keys
    std::function<void()> toLines; // before a command is read: the terminal edits lines
};

struct DebugEnd {
    machine::Stop stop; // why the program stopped
    bool quit = false;  // the user ended the session before the program ended
};

DebugEnd runDebugger(machine::Computer &computer, const KnownSource &source,
                     const DebugSession &session);
