// The executor: one decoded instruction at a time on the processor's state.
#pragma once

#include "state.h"

namespace machine {

// Runs `ins`, which stands at CS:IP; IP is already past it. Throws Stopped when the machine
// must stop in the middle of it (a memory fault, an unsupported interrupt, the end of the
// program).
void execute(Computer::State &s, const Instruction &ins);

// An interrupt: in flat memory through the vector table, in DOS memory to the DOS layer.
// `returnTo` is the IP pushed.
void interrupt(Computer::State &s, uint8_t number, uint16_t returnTo);

[[noreturn]] void stopHere(Computer::State &s, StopReason reason);

// Memory, with the faults of Memory::Dos.
uint8_t readByte(Computer::State &s, uint16_t segment, uint16_t offset);
uint16_t readWord(Computer::State &s, uint16_t segment, uint16_t offset);
void writeByte(Computer::State &s, uint16_t segment, uint16_t offset, uint8_t value);
void writeWord(Computer::State &s, uint16_t segment, uint16_t offset, uint16_t value);
void push(Computer::State &s, uint16_t value);
uint16_t pop(Computer::State &s);

} // namespace machine
