#include "runner.h"

#include "console.h"
#include "dos.h"
#include "exitcodes.h"
#include "machine.h"
#include "terminal.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

// How long the second run that places a memory fault may take.
constexpr uint64_t placingTimeout = 10'000'000;

Outcome runOnce(const std::vector<uint8_t> &image, Console &console, const RunSettings &settings,
                bool *faultPlacedRoughly) {
    Machine machine;
    if (!machine.failure().empty()) return Outcome{Ending::EngineFailure, 0, {}, machine.failure()};
    machine.load(image);
    Dos dos(console);
    Outcome outcome = machine.run(dos, settings);
    if (faultPlacedRoughly) *faultPlacedRoughly = machine.faultPlacedRoughly();
    return outcome;
}

// The engine places a faulting access only at the start of its block of code. A second run
// with the same keys follows every instruction and finds the faulting one; the program is
// deterministic, so it faults at the same access again. That run is bounded in time, since
// following costs speed.
Outcome placeFault(const std::vector<uint8_t> &image, const std::vector<uint8_t> &keys,
                   RunSettings settings, Outcome first) {
    ReplayConsole console(keys);
    settings.followEveryInstruction = true;
    settings.timeoutMicroseconds = placingTimeout;
    bool stillRough = true;
    Outcome again = runOnce(image, console, settings, &stillRough);
    bool same = again.ending == Ending::MemoryFault && again.detail == first.detail;
    if (same && !stillRough) return again;
    first.detail += ", in the block of code that starts there";
    return first;
}

// The engine aborts on a few invalid instructions it cannot translate (a far call or jump
// through a register: FF /3 or FF /5 with a register operand) instead of reporting them.
void reportEngineCrash(int signal) {
    // Only what a signal handler may do: no allocation, one write.
    char place[48] = "";
    Address where;
    if (Machine::runningAddress(where))
        std::snprintf(place, sizeof place, " in the block of code at %04X:%04X", where.segment,
                      where.offset);
    char text[256];
    int length = std::snprintf(text, sizeof text,
                               "comrun: processor engine failure: the engine crashed (signal "
                               "%d)%s; it does so on some invalid instructions\n",
                               signal, place);
    if (length > 0) {
        ssize_t written = ::write(STDERR_FILENO, text, static_cast<std::size_t>(length));
        (void)written;
    }
}

// A key typed on the terminal that the program cannot have rings there: on the screen of the
// program, else on the one of comrun's messages.
int bellOf(bool keysFromTerminal) {
    if (!keysFromTerminal) return -1;
    if (::isatty(STDOUT_FILENO)) return STDOUT_FILENO;
    return ::isatty(STDERR_FILENO) ? STDERR_FILENO : -1;
}

void report(const Outcome &outcome, const Output &output) {
    std::string message = messageOf(outcome);
    if (message.empty()) return;
    // On a shared screen the message starts on a line of its own.
    bool freshLine = output.isTerminal() && output.endsMidLine() && ::isatty(STDERR_FILENO);
    std::fprintf(stderr, "%scomrun: %s\n", freshLine ? "\n" : "", message.c_str());
}

} // namespace

int runImage(const std::vector<uint8_t> &image, const Options &options) {
    signals::install(&Machine::stopRunning);
    signals::catchCrashes(&reportEngineCrash, exitcode::engineFailure);
    bool keysFromTerminal = terminal::enterRawMode(STDIN_FILENO);
    std::atexit(terminal::restore);

    Output output(STDOUT_FILENO, options.raw);
    Keyboard keyboard(STDIN_FILENO, keysFromTerminal, options.raw, bellOf(keysFromTerminal));
    LiveConsole console(output, keyboard);
    RunSettings settings;
    if (options.limitMillions) settings.instructionLimit = *options.limitMillions * 1'000'000;

    bool faultPlacedRoughly = false;
    Outcome outcome = runOnce(image, console, settings, &faultPlacedRoughly);
    if (faultPlacedRoughly) outcome = placeFault(image, keyboard.taken(), settings, outcome);
    if (!output.finish() && outcome.ending == Ending::Exited) outcome.ending = Ending::OutputFailed;
    terminal::restore();

    if (outcome.ending == Ending::OutputFailed) outcome.detail = output.error();
    if (outcome.ending == Ending::LimitReached)
        outcome.detail =
            "about " + std::to_string(*options.limitMillions) + " million instructions";
    report(outcome, output);
    return exitCodeOf(outcome);
}
