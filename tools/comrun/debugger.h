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

// The commands come from the keyboard the program reads too, so that commands and the
// program's keys keep their order whether they are typed or come from a file.
struct DebugSession {
    std::function<int()> nextKey; // the next key (Enter is 0Dh); -1 when none will come
    std::FILE *out = stderr;      // what the debugger writes, the typed commands echoed
    uint64_t limit = 0;           // instructions the whole run may take; 0: no limit
};

struct DebugEnd {
    machine::Stop stop; // why the program stopped
    bool quit = false;  // the user ended the session before the program ended
};

DebugEnd runDebugger(machine::Computer &computer, const KnownSource &source,
                     const DebugSession &session);
