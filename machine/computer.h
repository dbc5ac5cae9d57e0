// The machine: an 8086 (with the 80186's additions on the opcodes the 8086 only aliases),
// its memory and, for a .COM program, a small DOS.
//
// Two kinds of memory:
//   Memory::Dos   the program's own segment only, the 64 KB from linear 10000h (segment
//                 1000h) up; any access outside it is a memory fault that stops the run. A
//                 word access never wraps within its segment: a word at offset FFFFh of
//                 segment 1000h reaches linear 20000h and faults. Interrupts 20h and 21h and
//                 the divide fault are served by the DOS layer (dos.cpp), through the
//                 program's stack as a real processor does; any other interrupt stops the
//                 run as unsupported.
//   Memory::Flat  1 MB that wraps at FFFFFh, interrupts through the vector table at 0, a word
//                 at offset FFFFh takes its high byte from offset 0 of its segment: a bare
//                 8086, to hold against tests captured from the real chip.
//
// The machine can stop after any instruction: step() runs one, run(n) at most n, and stop()
// tells why it stopped. It does no input or output of its own: the DOS layer writes and reads
// through the Console it is given.
#pragma once

#include "console.h"
#include "instruction.h"
#include "registers.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace machine {

enum class Memory { Dos, Flat };

enum class Access : uint8_t { Read, Write, Fetch };

enum class StopReason : uint8_t {
    None,                   // it can go on
    Exited,                 // the program ended itself; exitCode
    DivideOverflow,         // the divide fault (or int 0); "Divide overflow" was written
    InvalidInstruction,     // bytes at `where` are no instruction of this machine
    MemoryFault,            // the instruction at `where` reached `linear`, outside the memory
    UnsupportedInterrupt,   // an interrupt the DOS layer does not serve; number
    UnsupportedFunction,    // a function of int 21h the DOS layer does not serve; number (AH)
    UnsupportedInstruction, // in, out, ins, outs: no devices answer
    LimitReached,           // run(n) ran n instructions
    WaitingForKey,          // the console has no key yet; run again to go on
    InputEnded,             // the console will give no more keys; number: the DOS function
    Interrupted,            // requestStop() or a wait broken off by the console
    OutputFailed,           // the console could not write
};

struct Stop {
    StopReason reason = StopReason::None;
    Address where;                // the instruction at which the machine stopped
    int exitCode = 0;             // Exited
    uint8_t number = 0;           // the interrupt, the DOS function
    Access access = Access::Read; // MemoryFault
    uint32_t linear = 0;          // MemoryFault: the first byte outside the memory
    // MemoryFault: the string of DOS function 09h (number) lies outside the memory, or has no
    // "$" in the whole segment (endless).
    bool endless = false;
    Instruction instruction; // InvalidInstruction, UnsupportedInstruction: what was decoded
};

// "invalid instruction", ... : a few words for a stop reason.
std::string_view describe(StopReason reason);

class Computer {
  public:
    static constexpr uint16_t programSegment = 0x1000;
    static constexpr uint16_t imageOrigin = 0x0100;
    static constexpr uint16_t largestImage = 0xFF00;

    explicit Computer(Memory memory = Memory::Dos);
    ~Computer();
    Computer(const Computer &) = delete;
    Computer &operator=(const Computer &) = delete;

    // The DOS layer writes to and reads from this console; none means no output and no keys
    // (input ended).
    void attach(Console *console) { console_ = console; }

    // A .COM program: the program segment prefix (int 20h at 0000h, the top of memory at
    // 0002h, an empty command tail at 0080h), the image at 0100h, CS = DS = ES = SS = 1000h,
    // SP = FFFEh with a zero word on top, the other registers 0. Memory::Dos only; the image
    // holds at most largestImage bytes.
    void loadCom(const std::vector<uint8_t> &image);

    // One instruction (a string instruction with a rep prefix runs to its end).
    const Stop &step();
    // At most `limit` instructions, fewer when the machine stops; LimitReached after exactly
    // `limit` of them. After LimitReached, WaitingForKey or Interrupted the machine goes on
    // from where it stopped; after any other stop it stays stopped until resume() or a load.
    const Stop &run(uint64_t limit);
    const Stop &stop() const { return stop_; }
    // Clears any stop, so that the machine runs on from CS:IP (a debugger that has mended
    // what stopped it).
    void resume() { stop_ = Stop{}; }
    // The number of instructions executed since the machine was made or loaded.
    uint64_t instructions() const { return executed_; }

    // Stops a run within a few thousand instructions, with Interrupted; safe in a signal
    // handler and from another thread.
    void requestStop() { stopRequested_.store(true, std::memory_order_relaxed); }

    uint16_t reg(Reg r) const;
    void setReg(Reg r, uint16_t value);
    bool flag(Flag f) const { return (reg(Reg::flags) >> static_cast<int>(f)) & 1; }
    Registers registers() const;
    void setRegisters(const Registers &regs);
    Address here() const { return {reg(Reg::cs), reg(Reg::ip)}; }

    // A byte of memory, or nothing outside it.
    std::optional<uint8_t> peek(uint32_t linear) const;
    std::optional<uint8_t> peek(Address at) const { return peek(at.linear()); }
    // Writes a byte (a debugger, a test); false outside the memory.
    bool poke(uint32_t linear, uint8_t value);
    // The instruction at an address, as the processor would decode it there now.
    Instruction decodeAt(Address at) const;

    struct State; // the processor's registers, lazy flags, memory and decoded code

  private:
    std::unique_ptr<State> state_;
    Console *console_ = nullptr;
    Stop stop_;
    uint64_t executed_ = 0;
    std::atomic<bool> stopRequested_{false};
};

} // namespace machine
