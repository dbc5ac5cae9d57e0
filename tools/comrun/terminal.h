// The terminal and the signals: raw keys for the run, and the terminal given back on every
// way out.
#pragma once

namespace terminal {

// Puts the terminal on fd into raw mode: no line editing, no echo, no output processing, each
// key at once. Ctrl+C still raises SIGINT, so that even a program that never reads a key can be
// ended; Ctrl+Z and Ctrl+\ become plain keys, since a suspended or dumped run would leave the
// terminal raw. False when fd is not a terminal.
bool enterRawMode(int fd);

// Gives the terminal its settings back; does nothing when raw mode was never entered.
// Safe in a signal handler, and safe to call more than once.
void restore();

} // namespace terminal

namespace signals {

// Catches every signal that would end the process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1,
// SIGALRM, the real-time signals, ...) but the crashes, and ignores SIGPIPE (a closed output shows
// as a failed write instead). The first signal is recorded, `onSignal` runs from the handler so
// that the running program can be stopped at once, and the wake descriptor becomes readable for a
// wait on a key. A second signal gives the terminal back and ends the process at once, in case the
// first one could not stop the run.
void install(void (*onSignal)());

// Turns a crash of the process (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) into an end with the
// terminal given back: `report` writes a line for it, then the process ends with `exitCode`.
void catchCrashes(void (*report)(int signal), int exitCode);

// The number of the signal that came, or 0.
int pending();

// A descriptor that is readable once a signal has come; poll it beside the keyboard.
int wakeDescriptor();

} // namespace signals
