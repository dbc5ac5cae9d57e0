// Inside the machine: the processor's state, shared by the executor and the DOS layer.
#pragma once

#include "computer.h"

#include <array>
#include <cstdint>
#include <vector>

namespace machine {

// A stop in the middle of an instruction: the executor throws it, the run loop catches it.
struct Stopped {
    Stop stop;
};

// The flags that arithmetic sets, computed only when read. `kind` says how the last
// instruction that set them did it; `word` holds them when kind is None, and the other
// flags (and, after inc and dec, the carry) always.
enum class Lazy : uint8_t { None, Add, Sub, Logic, Inc, Dec };

// The registers: what a stop in the middle of an instruction puts back.
struct Core {
    uint16_t r[8] = {};   // ax cx dx bx sp bp si di
    uint16_t seg[4] = {}; // es cs ss ds
    uint16_t ip = 0;
    uint16_t word = 0xF002; // FLAGS, with the arithmetic flags stale while lazy != None
    Lazy lazy = Lazy::None;
    uint8_t bits = 16;
    uint32_t dst = 0, src = 0, res = 0;
};

struct Computer::State : Core {
    Memory memory = Memory::Dos;

    // Memory::Dos: the 64 KB of the program's segment; Memory::Flat: 1 MB.
    std::vector<uint8_t> ram;
    uint32_t ramBase = 0;

    // Memory::Dos: the instructions decoded so far, by offset in the segment, and for each
    // byte whether such an instruction covers it (a store there drops them).
    struct Decoded {
        Instruction instruction;
        bool valid = false;
    };
    std::vector<Decoded> decoded;
    std::vector<uint8_t> covered;

    Console *console = nullptr;
    Address site; // the instruction being executed

    uint16_t flags() const;
    void setFlags(uint16_t value);
};

} // namespace machine
