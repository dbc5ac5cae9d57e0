// The x86 processor of a run, on the Unicorn engine in 16-bit real mode, with the memory of one
// .COM program.
//
// Memory: only the program's own segment exists, the 64 KB from linear 10000h (segment 1000h)
// up. Any access outside it (another segment, a word at offset FFFFh, a far jump) is a memory
// fault that stops the program. The engine never looks at an interrupt vector table: every
// interrupt, whether an instruction or a processor fault, goes to the interrupt handler.
// The processor is a 386 or later in real mode, so 0F 85 (jne rel16) runs; hlt goes on at once,
// as no device ever interrupts.
#pragma once

#include "outcome.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unicorn/unicorn.h>
#include <vector>

class Machine;

// The DOS layer: called for every interrupt, with the registers as the program left them.
class InterruptHandler {
  public:
    virtual ~InterruptHandler() = default;
    virtual void onInterrupt(Machine &machine, uint8_t number) = 0;
};

struct RunSettings {
    std::optional<uint64_t> instructionLimit;
    // The engine knows the exact address of a faulting memory access only in code it follows
    // instruction by instruction; otherwise it knows the start of the block of code. Following
    // costs about half the speed, so only a second run to place a fault does it.
    bool followEveryInstruction = false;
    // Each stretch of emulation ends after this many microseconds; 0 for no end.
    uint64_t timeoutMicroseconds = 0;
};

class Machine {
  public:
    static constexpr uint16_t programSegment = 0x1000;
    static constexpr uint16_t imageOrigin = 0x0100;

    Machine();
    ~Machine();
    Machine(const Machine &) = delete;
    Machine &operator=(const Machine &) = delete;

    // Empty when the engine is ready, else why it is not.
    const std::string &failure() const { return failure_; }

    // The program segment prefix, the image at 0100h, the registers of a starting .COM
    // program.
    void load(const std::vector<uint8_t> &image);
    Outcome run(InterruptHandler &handler, const RunSettings &settings);

    // The last run ended in a memory fault that the engine could place only at the start of
    // a block of code: where names the block, not the instruction.
    bool faultPlacedRoughly() const { return faultPlacedRoughly_; }

    // For the DOS layer.
    uint16_t reg(uc_x86_reg id) const;
    void setReg(uc_x86_reg id, uint16_t value);
    // A byte of memory, or nothing outside the program's segment.
    std::optional<uint8_t> byteAt(uint16_t segment, uint16_t offset) const;
    Address here() const;
    // The address of the instruction that raised interrupt `number`: the engine reports the
    // instruction after a software interrupt, but the faulting one after a processor fault.
    Address interruptSite(uint8_t number) const;
    // Ends the run before the next instruction.
    void stop(Outcome outcome);

    // Stops whichever machine is running, for a signal; safe in a signal handler.
    static void stopRunning();
    // CS:IP of the machine that is running, as far as the engine has brought it up to date;
    // false when none runs. For the report of a crash of the engine.
    static bool runningAddress(Address &where);

  private:
    static void onInterrupt(uc_engine *uc, uint32_t number, void *self);
    static bool onBadAccess(uc_engine *uc, uc_mem_type type, uint64_t address, int size,
                            int64_t value, void *self);
    static void onBlock(uc_engine *uc, uint64_t address, uint32_t size, void *self);
    static void onEveryInstruction(uc_engine *, uint64_t, uint32_t, void *) {}

    bool addHook(int type, void *callback, uint64_t first, uint64_t last);
    bool installHooks(const RunSettings &settings);
    void writeMemory(uint16_t offset, const uint8_t *bytes, std::size_t size);
    bool isDivisionAt(Address where) const;
    Outcome finish(uc_err error);
    Outcome memoryFault(uc_err error);
    bool haltedBefore(Address where) const;
    bool timedOut() const;

    uc_engine *uc_ = nullptr;
    std::vector<uint8_t> memory_; // the program's segment; the engine works on it in place
    std::string failure_;
    InterruptHandler *handler_ = nullptr;
    std::optional<Outcome> stopped_;

    struct BadAccess {
        uint64_t linear;
        Address where;
    };
    std::optional<BadAccess> badAccess_;
    bool followsEveryInstruction_ = false;
    bool faultPlacedRoughly_ = false;

    // --limit: the instructions left, counted a whole block at a time.
    uint64_t instructionsLeft_ = 0;
};
