// The text console of the compiler: a screen with a cursor and two colours, and a keyboard
// that types one line. The compiler speaks code page 866, columns and rows, colours 7 and 14;
// only this layer knows terminals, escape sequences and character sets.
//
// On a controlling terminal (/dev/tty) it works whatever the standard streams are redirected
// to and puts the terminal in raw mode while a line is typed. Without one it falls back to
// standard input and output and writes no escape sequences. With TERM unset or dumb it writes
// none either, and with NO_COLOR set no colours.
#pragma once
#include <cstddef>

constexpr int colourText = 7;
constexpr int colourHighlight = 14;
constexpr int replyCapacity = 126; // characters the line editor accepts

// Opens the console for a run. A reply given here makes a silent console: the line is
// "typed" from it and everything written is dropped (in-process runs: tests, fuzzing).
void consoleOpen(const char *scriptedReply = nullptr);
// Opens a console that only writes, to fd (the command line's standard error): no screen, no
// cursor; colours only when fd is a terminal that takes them.
void consoleOpenStream(int fd);
// The console is the terminal, where a line is typed in raw mode (see consoleSuspend).
bool consoleIsTerminal();
// A text written ahead of the report line of a file fault (the command line names its file).
void setFaultLead(const char *utf8Text);
void writeFaultLead();
// Flushes what was written, restores the terminal and resets its attributes.
void consoleClose();

void clearScreen();
void moveCursor(int column, int row);
void setColour(int colour);
void writeText(const char *cp866Bytes, size_t n); // the compiler's own texts
void writeLineEnd();
// A text from the source: shown as UTF-8 when it is valid UTF-8, else as code page 866.
// Characters equal to highlightByte (none when it is negative) get colour 14: compared as
// their code page 866 byte in a UTF-8 text that has one for each (what pass 1 reads so),
// else by their first byte.
void writeSourceText(const char *bytes, size_t n, int highlightByte = -1);

// Writes the prompt (code page 866) and reads one typed line into buffer (bytes of the
// terminal's character set, at most replyCapacity characters), its length in bytes into
// length. Enter moves to the next line. False when the input ended before its first byte.
bool readLine(const char *prompt, size_t promptLength, char *buffer, size_t capacity,
              size_t &length);

// Counts characters of typed text the way the terminal's character set does.
size_t replyCharLength(const char *bytes, size_t n);
// Byte offset of the first `chars` characters of a typed text.
size_t replyPrefixBytes(const char *bytes, size_t n, size_t chars);

// The terminal's state is restored and the screen flushed from a signal handler too.
void consoleEmergencyRestore();
// From the handlers of a stop and a continue: the terminal is given back while the compiler
// stops, and a line being typed gets raw mode back and is drawn again after it continues.
void consoleSuspend();
void consoleResume();
