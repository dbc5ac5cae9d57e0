#include "runner.h"

#include "console.h"
#include "debugger.h"
#include "dos.h"
#include "exitcodes.h"
#include "machine.h"
#include "terminal.h"
#include "trace.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

// A run to its end; with the source known, traced or under the debugger when asked.
Outcome runOnce(Machine &machine, Console &console, Keyboard &keyboard, const Options &options,
                const RunSettings &settings, const KnownSource *known) {
    Dos dos(console);
    uint64_t limit = settings.instructionLimit.value_or(UINT64_MAX);
    if (known && options.trace)
        return machine.run(dos, [&](machine::Computer &c) -> const machine::Stop & {
            return runTraced(c, *known, options.traceInstructions, limit, stderr);
        });
    if (known && options.debug) {
        DebugSession session;
        session.nextKey = [&keyboard] {
            Key key = keyboard.take();
            return key.status == Key::Status::Ok ? int{key.code} : -1;
        };
        session.limit = settings.instructionLimit.value_or(0);
        bool quit = false;
        Outcome outcome = machine.run(dos, [&](machine::Computer &c) -> const machine::Stop & {
            DebugEnd end = runDebugger(c, *known, session);
            quit = end.quit;
            return c.stop();
        });
        // Ended from the debugger: the program did not stop by itself, nor did it fail.
        if (quit) outcome = Outcome{Ending::Exited, 0, outcome.where, ""};
        return outcome;
    }
    return machine.run(dos, settings);
}

// The trace and the debugger need the source at the start; a source the user named is tried
// at the start too, so that a wrong one is told. Without it the run goes on as a plain one.
const KnownSource *learnAtStart(const Options &options, RunSource &source) {
    bool views = options.trace || options.debug;
    if (!views && !source.named()) return nullptr;
    const KnownSource *known = source.get();
    if (known) return known;
    std::string why = source.why().empty()
                          ? "there is no NAME.src beside it; name the source with --source FILE"
                          : source.why();
    if (views)
        std::fprintf(stderr,
                     "comrun: %s needs the program's source: %s; the program runs without it\n",
                     options.debug ? "--debug" : "--trace", why.c_str());
    else
        std::fprintf(stderr, "comrun: %s; the program runs without its source\n", why.c_str());
    return nullptr;
}

// Nothing in comrun should crash; if it does, the terminal is given back and the line says so.
void reportCrash(int signal) {
    // Only what a signal handler may do: no allocation, one write.
    char text[96];
    int length = std::snprintf(text, sizeof text,
                               "comrun: processor engine failure: crashed (signal %d)\n", signal);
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

Outcome runToEnd(Machine &machine, Output &output, Keyboard &keyboard, const Options &options,
                 const KnownSource *known) {
    LiveConsole console(output, keyboard);
    RunSettings settings;
    if (options.limitMillions) settings.instructionLimit = *options.limitMillions * 1'000'000;

    Outcome outcome = runOnce(machine, console, keyboard, options, settings, known);
    if (!output.finish() && outcome.ending == Ending::Exited) outcome.ending = Ending::OutputFailed;

    if (outcome.ending == Ending::OutputFailed) outcome.detail = output.error();
    if (outcome.ending == Ending::LimitReached)
        outcome.detail = std::to_string(*options.limitMillions) + " million instructions";
    return outcome;
}

int runImage(const std::vector<uint8_t> &image, const Options &options, RunSource &source) {
    const KnownSource *known = learnAtStart(options, source);
    signals::install(&Machine::stopRunning);
    signals::catchCrashes(&reportCrash, exitcode::engineFailure);
    bool keysFromTerminal = terminal::enterRawMode(STDIN_FILENO);
    std::atexit(terminal::restore);

    Output output(STDOUT_FILENO, options.raw);
    Keyboard keyboard(STDIN_FILENO, keysFromTerminal, options.raw, bellOf(keysFromTerminal));
    Machine machine;
    machine.load(image);
    Outcome outcome = runToEnd(machine, output, keyboard, options, known);
    terminal::restore();
    report(outcome, output);
    if (outcome.ending != Ending::Exited && outcome.ending != Ending::OutputFailed)
        if (const KnownSource *stopped = source.get()) {
            std::string line = stopLine(*stopped, machine.computer(), machine.computer().stop());
            if (!line.empty()) std::fprintf(stderr, "%s\n", line.c_str());
        }
    return exitCodeOf(outcome);
}
