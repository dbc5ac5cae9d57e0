// How a run ended: the program ended itself, or comrun stopped it, and why.
#pragma once

#include <cstdint>
#include <string>

// A segment:offset address of the running program.
struct Address {
    uint16_t segment = 0;
    uint16_t offset = 0;
};

enum class Ending {
    Exited,             // the program ended itself; code is its exit code
    DivideOverflow,     // interrupt 0
    InvalidInstruction, // the processor found no instruction it knows at `where`
    MemoryFault,        // an access outside the mapped segment; detail names it
    Unsupported,        // an interrupt or DOS function we do not provide; detail names it
    LimitReached,       // the --limit budget is spent
    InputEnded,         // no more keys while the program waits for one
    Signal,             // Ctrl+C, SIGTERM or another signal; code is its number
    OutputFailed,       // standard output cannot be written
    EngineFailure,      // the processor engine failed; detail says how
};

struct Outcome {
    Ending ending = Ending::Exited;
    int code = 0;
    Address where;      // the instruction at which the run stopped
    std::string detail; // the rest of the message, for the endings that need one
};

// "1000:0105"
std::string formatAddress(Address where);
// "3Dh"
std::string formatHexByte(unsigned value);

int exitCodeOf(const Outcome &outcome);
// One line for standard error, without "comrun: " and the line end; empty when the program
// ended itself.
std::string messageOf(const Outcome &outcome);
