/*
 * Turns the outcome of a run into a process exit code and a one-line message. Both are chosen by a
 * switch over the ending, which also decides how the other fields are read: `code` is an exit code
 * for Exited but a signal number for Signal, and `detail` is whatever text that ending needs.
 */
#include "outcome.h"

#include "exitcodes.h"

#include <csignal>
#include <cstdio>
#include <cstring>

std::string formatAddress(Address where) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", where.segment, where.offset);
    return text;
}

// The mask keeps the low byte, so 13Dh gives "3Dh".
std::string formatHexByte(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02Xh", value & 0xFF);
    return text;
}

int exitCodeOf(const Outcome &outcome) {
    switch (outcome.ending) {
    case Ending::Exited:
        return outcome.code;
    case Ending::DivideOverflow:
        return exitcode::divideOverflow;
    case Ending::InvalidInstruction:
        return exitcode::invalidInstruction;
    case Ending::MemoryFault:
        return exitcode::memoryFault;
    case Ending::Unsupported:
        return exitcode::unsupported;
    case Ending::LimitReached:
        return exitcode::limitReached;
    case Ending::InputEnded:
        return exitcode::inputEnded;
    case Ending::Signal:
        return exitcode::signalBase + outcome.code;
    case Ending::OutputFailed:
        return exitcode::outputFailed;
    case Ending::EngineFailure:
        return exitcode::engineFailure;
    }
    // Reached only by a value that is no enumerator. The switch has no default, so a compiler that
    // checks switches can point out an ending added without a case.
    return exitcode::engineFailure;
}

namespace {

std::string signalName(int signal) {
    switch (signal) {
    case SIGINT:
        return "Ctrl+C (SIGINT)";
    }
    // glibc's SIGRTMIN and SIGRTMAX are not compile-time constants, hence a range test and not
    // case labels.
    if (signal >= SIGRTMIN && signal <= SIGRTMAX)
        return "SIGRTMIN+" + std::to_string(signal - SIGRTMIN);
    // The name comes without its prefix, "TERM" for SIGTERM, and is null for an unknown number,
    // which is then printed bare.
    if (const char *name = sigabbrev_np(signal)) return std::string("SIG") + name;
    return "signal " + std::to_string(signal);
}

} // namespace

std::string messageOf(const Outcome &outcome) {
    const std::string at = " at " + formatAddress(outcome.where);
    switch (outcome.ending) {
    case Ending::Exited:
        return "";
    case Ending::DivideOverflow:
        return "divide overflow" + at;
    case Ending::InvalidInstruction:
        // Nothing is put between the address and `detail` here, so `detail` must bring its own
        // separator.
        return "invalid instruction" + at + outcome.detail;
    case Ending::MemoryFault:
        return "memory fault" + at + ": " + outcome.detail;
    case Ending::Unsupported:
        return "unsupported " + outcome.detail + at;
    case Ending::LimitReached:
        return "instruction limit reached" + at + " (" + outcome.detail + ")";
    case Ending::InputEnded:
        return "input ended while the program waits for a key" + at + " (" + outcome.detail + ")";
    case Ending::Signal:
        return "stopped by " + signalName(outcome.code) + at;
    case Ending::OutputFailed:
        return "cannot write the output: " + outcome.detail;
    case Ending::EngineFailure:
        return "processor engine failure: " + outcome.detail;
    }
    return outcome.detail;
}
