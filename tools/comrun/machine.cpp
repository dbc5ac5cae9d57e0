/*
 * Drives the emulated computer for one program and turns the way it stopped into comrun's own
 * Outcome. A program is loaded first, then run either in one stretch or by a caller's function
 * that steps the machine and hands back its stop. During the run the computer is reachable through
 * one shared pointer, which is how a signal can ask it to stop.
 */
#include "machine.h"

#include "terminal.h"

#include <atomic>
#include <cstdio>

namespace {

// Null between runs, so stopRunning() then does nothing. It is atomic because a signal handler may
// read it while run() sets or clears it.
std::atomic<machine::Computer *> running{nullptr};

Address addressOf(machine::Address where) {
    return {where.segment, where.offset};
}

std::string accessText(machine::Access access) {
    switch (access) {
    case machine::Access::Read:
        return "read from";
    case machine::Access::Write:
        return "write to";
    case machine::Access::Fetch:
        return "instruction fetch from";
    }
    return "access to";
}

std::string memoryFault(const machine::Stop &stop) {
    if (stop.number == 0x09)
        return stop.endless ? "the string of DOS function 09h has no \"$\" in the whole segment"
                            : "the string of DOS function 09h lies outside the program's segment";
    // The text before the number takes 16 characters, so even eight hex digits, the "h" and the
    // closing NUL come to 26 and fit.
    char linear[32];
    std::snprintf(linear, sizeof linear, " linear address %05Xh", stop.linear);
    return accessText(stop.access) + linear + ", outside the program's segment (10000h to 1FFFFh)";
}

} // namespace

Outcome outcomeOf(const machine::Stop &stop) {
    using machine::StopReason;
    // Engine failure is the starting value: a reason that sets no ending of its own, such as None,
    // keeps it.
    Outcome outcome{Ending::EngineFailure, 0, addressOf(stop.where), ""};
    switch (stop.reason) {
    case StopReason::Exited:
        outcome.ending = Ending::Exited;
        outcome.code = stop.exitCode;
        break;
    case StopReason::DivideOverflow:
        outcome.ending = Ending::DivideOverflow;
        break;
    case StopReason::InvalidInstruction:
        outcome.ending = Ending::InvalidInstruction;
        outcome.detail = " (bytes " + machine::formatBytes(stop.instruction) + ")";
        break;
    case StopReason::MemoryFault:
        outcome.ending = Ending::MemoryFault;
        outcome.detail = memoryFault(stop);
        break;
    case StopReason::UnsupportedInterrupt:
        outcome.ending = Ending::Unsupported;
        outcome.detail = "interrupt " + formatHexByte(stop.number);
        break;
    case StopReason::UnsupportedFunction:
        outcome.ending = Ending::Unsupported;
        outcome.detail = "DOS function " + formatHexByte(stop.number) + " (interrupt 21h)";
        break;
    case StopReason::UnsupportedInstruction:
        outcome.ending = Ending::Unsupported;
        outcome.detail = "instruction " + machine::format(stop.instruction);
        break;
    case StopReason::LimitReached:
        outcome.ending = Ending::LimitReached;
        break;
    case StopReason::InputEnded:
        outcome.ending = Ending::InputEnded;
        outcome.detail = "DOS function " + formatHexByte(stop.number);
        break;
    case StopReason::Interrupted:
        outcome.ending = Ending::Signal;
        // This is the number of the signal, not yet an exit code.
        outcome.code = signals::pending();
        break;
    case StopReason::OutputFailed:
        outcome.ending = Ending::OutputFailed;
        break;
    case StopReason::None:
    case StopReason::WaitingForKey:
        outcome.detail = "stopped for no reason";
        break;
    }
    return outcome;
}

void Machine::load(const std::vector<uint8_t> &image) {
    computer_.loadCom(image);
}

Outcome Machine::run(InterruptHandler &handler, const RunSettings &settings) {
    uint64_t limit = settings.instructionLimit.value_or(UINT64_MAX);
    // The return type is spelled out because a plain lambda would return a copy, and the reference
    // run() holds would then outlive it.
    return run(handler,
               [limit](machine::Computer &c) -> const machine::Stop & { return c.run(limit); });
}

Outcome Machine::run(InterruptHandler &handler,
                     const std::function<const machine::Stop &(machine::Computer &)> &drive) {
    computer_.attach(&handler.console());
    // The pointer is published before pending signals are checked. In the opposite order, a signal
    // landing between the two steps would find no machine to stop and would be missed by the check
    // as well.
    running.store(&computer_);
    // A signal that came before the run began stops it at once.
    if (signals::pending()) computer_.requestStop();
    const machine::Stop &stop = drive(computer_);
    running.store(nullptr);
    return outcomeOf(stop);
}

void Machine::stopRunning() {
    if (machine::Computer *computer = running.load()) computer->requestStop();
}
