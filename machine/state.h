// Inside the machine: the processor's state, shared by the executor and the DOS layer.
#pragma once

#include "computer.h"

#include <array>
#include <cstdint>
#include <utility>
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

// A step of a translated block (blocks.cpp).
struct Step {
    const void *handler = nullptr; // where the run loop goes for this kind (blocks.cpp)
    uint8_t kind = 0;
    uint8_t a = 0, b = 0, c = 0;
    uint16_t imm = 0, imm2 = 0;
    uint16_t ip = 0;     // the offset of its first instruction
    uint16_t before = 0; // the instructions of the block before it
};

struct Block {
    uint16_t cs = 0, start = 0;
    // The bytes it covers, as indexes in the segment: a block goes on at the target of a jump.
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    uint16_t count = 0; // instructions
    bool live = true;
    bool threaded = false; // the steps' handlers are set
    std::vector<Step> steps;
};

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

    // Memory::Dos: the instructions the executor decoded last, by offset in the segment (a
    // few of them: blocks hold the rest), and for each byte whether a decoded instruction or
    // a block covers it (a store there drops them).
    struct Decoded {
        Instruction instruction;
        uint32_t index = 0;
        bool valid = false;
    };
    static constexpr uint32_t decodedSlots = 1024;
    std::vector<Decoded> decoded;
    Decoded &slotOf(uint32_t index) { return decoded[index & (decodedSlots - 1)]; }
    std::vector<uint8_t> covered;

    // Memory::Dos: the translated blocks (blocks.cpp), and by offset in the segment the block
    // that starts there (its number + 1, 0 for none).
    std::vector<Block> blocks;
    std::vector<uint32_t> blockAt;
    // For each 256 bytes of the segment, the live blocks that cover any of them, so that a
    // store into code looks only at those.
    static constexpr uint32_t pageShift = 8;
    std::vector<std::vector<uint32_t>> blocksOfPage;

    Console *console = nullptr;
    Address site; // the instruction being executed

    uint16_t flags() const;
    void setFlags(uint16_t value);
};

} // namespace machine
