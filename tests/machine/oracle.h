// Unicorn as the oracle of the machine: the same .COM program run on both, instruction by
// instruction or as a whole run, and compared. Unicorn behaves as a 386 in real mode, so the
// comparison leaves out what the two processors do differently on purpose (below) and the
// flags an instruction leaves undefined.
#pragma once

#include "machine/computer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace oracle {

// How a run ended, in the terms both engines share.
enum class End { Running, Exited, DivideOverflow, Invalid, MemoryFault, Unsupported, InputEnded };
std::string nameOf(End end);

struct Result {
    End end = End::Running;
    int exitCode = 0;
    std::string output;
    uint64_t compared = 0;   // instructions compared in lockstep
    bool leftTheSet = false; // stopped comparing at an instruction the two do differently
    std::string difference;  // empty when the two agreed
};

// Whether the two processors are meant to agree on this instruction, about to run on
// `computer`: not on what the 8086 does differently from a 386 (push sp, shift counts above
// 31, aaa, aas, daa, das, pushf, idiv's quotient -32768, rep before other instructions, the
// encodings the 8086 only aliases), nor on what only one of them knows (the 386 prefixes and
// opcodes that are invalid here, x87, in and out, hlt, the trap flag, and int 06h, which
// Unicorn takes for the invalid-opcode fault), nor on two words read across the segment's end
// or an instruction of 16 bytes, which a 386 refuses.
bool comparable(const machine::Instruction &ins, const machine::Computer &computer);

// The arithmetic flags that `ins` leaves defined.
uint16_t definedFlags(const machine::Instruction &ins);

// Runs `image` on both with `keys` as the keyboard, comparing the registers, the segment
// registers, IP and the defined arithmetic flags after every instruction, for at most
// `limit` instructions or until the first instruction outside the comparable set.
Result lockstep(const std::vector<uint8_t> &image, const std::string &keys, uint64_t limit);

// Runs `image` to its end on both (the machine at most `limit` instructions), comparing the
// output, the ending, the exit code and, when both ended, the registers and the whole segment
// (but the FLAGS words of interrupt frames). A run that reaches the limit on the machine is
// left uncompared: Result::end is Running.
Result wholeRun(const std::vector<uint8_t> &image, const std::string &keys, uint64_t limit);

} // namespace oracle
