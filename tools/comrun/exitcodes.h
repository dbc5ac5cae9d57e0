// The exit codes of comrun. A program that ends itself passes its own code through (0 after
// interrupt 20h, function 00h or a return to offset 0; AL after function 4Ch), so every code
// below can also be a program's own; the message on standard error tells them apart.
//
//   code  meaning
//   ----  ---------------------------------------------------------------------------
//   0-255 the program ended itself with this code
//   1     the source given to run (NAME.src) has an error; the compiler's report says which
//   2     bad command line (unknown option, no image named, bad --limit value)
//   120   divide overflow: the program divided by zero or its quotient did not fit
//   121   invalid instruction
//   122   memory fault: an access outside the program's 64 KB segment
//   123   an interrupt or DOS function that comrun does not provide
//   124   the instruction limit of --limit was reached
//   125   keyboard input ended while the program waited for a key
//   126   the image cannot run: it is unreadable, empty or larger than FF00h bytes, it is what
//         a compile that stopped with an error left
//   127   the processor engine failed (it could not be set up, or stopped for no known reason)
//   128+n stopped by signal n: 129 SIGHUP, 130 Ctrl+C (SIGINT), 131 SIGQUIT, 138 SIGUSR1,
//         143 SIGTERM, ...
//   141   standard output was closed (broken pipe) or could not be written
#pragma once

namespace exitcode {

inline constexpr int usage = 2;
inline constexpr int divideOverflow = 120;
inline constexpr int invalidInstruction = 121;
inline constexpr int memoryFault = 122;
inline constexpr int unsupported = 123;
inline constexpr int limitReached = 124;
inline constexpr int inputEnded = 125;
inline constexpr int cannotLoad = 126;
inline constexpr int engineFailure = 127;
inline constexpr int outputFailed = 141;
// A stop by signal n gives 128 + n, as a shell reports a process ended by that signal.
inline constexpr int signalBase = 128;

} // namespace exitcode
