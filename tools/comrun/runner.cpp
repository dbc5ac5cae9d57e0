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

Outcome runOnce(const std::vector<uint8_t> &image, Console &console, const RunSettings &settings) {
    Machine machine;
    machine.load(image);
    Dos dos(console);
    return machine.run(dos, settings);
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

Outcome runToEnd(const std::vector<uint8_t> &image, Output &output, Keyboard &keyboard,
                 const Options &options) {
    LiveConsole console(output, keyboard);
    RunSettings settings;
    if (options.limitMillions) settings.instructionLimit = *options.limitMillions * 1'000'000;

    Outcome outcome = runOnce(image, console, settings);
    if (!output.finish() && outcome.ending == Ending::Exited) outcome.ending = Ending::OutputFailed;

    if (outcome.ending == Ending::OutputFailed) outcome.detail = output.error();
    if (outcome.ending == Ending::LimitReached)
        outcome.detail = std::to_string(*options.limitMillions) + " million instructions";
    return outcome;
}

int runImage(const std::vector<uint8_t> &image, const Options &options) {
    signals::install(&Machine::stopRunning);
    signals::catchCrashes(&reportCrash, exitcode::engineFailure);
    bool keysFromTerminal = terminal::enterRawMode(STDIN_FILENO);
    std::atexit(terminal::restore);

    Output output(STDOUT_FILENO, options.raw);
    Keyboard keyboard(STDIN_FILENO, keysFromTerminal, options.raw, bellOf(keysFromTerminal));
    Outcome outcome = runToEnd(image, output, keyboard, options);
    terminal::restore();
    report(outcome, output);
    return exitCodeOf(outcome);
}
