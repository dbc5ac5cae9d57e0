// The processor of a run: the machine library's 8086 with the memory of one .COM program and
// its DOS.
//
// Memory: only the program's own segment exists, the 64 KB from linear 10000h (segment 1000h)
// up. Any access outside it (another segment, a word at offset FFFFh, a far jump) is a memory
// fault that stops the program at the exact instruction. The DOS layer serves int 20h and
// int 21h through the program's stack, as DOS does.
#pragma once

#include "machine/computer.h"
#include "outcome.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class Machine;

// The DOS side of a run: what the machine's DOS layer writes to and reads from.
class InterruptHandler {
  public:
    virtual ~InterruptHandler() = default;
    virtual machine::Console &console() = 0;
};

struct RunSettings {
    // Exact: the run stops after this many instructions.
    std::optional<uint64_t> instructionLimit;
};

class Machine {
  public:
    static constexpr uint16_t programSegment = machine::Computer::programSegment;
    static constexpr uint16_t imageOrigin = machine::Computer::imageOrigin;

    Machine() = default;
    Machine(const Machine &) = delete;
    Machine &operator=(const Machine &) = delete;

    // The program segment prefix, the image at 0100h, the registers of a starting .COM
    // program.
    void load(const std::vector<uint8_t> &image);
    Outcome run(InterruptHandler &handler, const RunSettings &settings);
    // The same run, driven by `drive` instead of one stretch to the end: a trace or a debugger
    // that steps the machine itself and returns its stop.
    Outcome run(InterruptHandler &handler,
                const std::function<const machine::Stop &(machine::Computer &)> &drive);
    // The machine as the run left it: registers, memory, the stop.
    const machine::Computer &computer() const { return computer_; }

    // Stops whichever machine is running, for a signal; safe in a signal handler.
    static void stopRunning();

  private:
    machine::Computer computer_;
};

// How the machine's stop reads as the end of a run.
Outcome outcomeOf(const machine::Stop &stop);
