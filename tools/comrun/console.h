// The program's console: the bytes it writes and the keys it reads.
#pragma once

#include "machine/console.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// What the DOS layer talks to, and the key a program waits for or why there is none: the
// machine's own (comrun's consoles wait for a key, so they never answer Waiting).
using Key = machine::Key;
using Console = machine::Console;

// Standard output. The program writes code page 866; what goes out is UTF-8 text:
// - on a terminal, as a DOS screen shows it: the control bytes that a DOS screen draws as
//   glyphs (01h to 1Fh but BEL, BS, TAB, LF and CR; and 7Fh) are written as those glyphs and
//   00h as a blank, so that no program can send the terminal a command; BEL, BS, TAB, LF and
//   CR act; every byte goes out at once;
// - into a file or a pipe, as a text file: CR LF becomes LF, every other byte is converted;
//   the bytes are gathered first.
// Raw output is every byte exactly as the program wrote it.
class Output {
  public:
    Output(int fd, bool raw);
    bool put(uint8_t byte);
    // Writes what is gathered: before a wait for a key, and at the end.
    bool flush();
    // The end of the run: a CR held back to see whether LF follows goes out too.
    bool finish();
    const std::string &error() const { return error_; }
    bool isTerminal() const { return writeThrough_; }
    // The cursor is not at the start of a line: something was written after the last CR.
    bool endsMidLine() const { return midLine_; }

  private:
    void appendShown(uint8_t byte);
    void appendText(uint8_t byte);

    int fd_;
    bool raw_;
    bool writeThrough_;
    bool midLine_ = false;
    bool heldCr_ = false;
    std::string pending_;
    std::string error_;
};

// Standard input as keys.
// - Enter and Backspace: from a terminal (in raw mode) a key is what the terminal sends, with
//   Backspace (7Fh) as 08h; from a file or a pipe a line end (LF, CR LF or CR) is one Enter,
//   0Dh.
// - A UTF-8 character is one key, its code page 866 byte; a character the code page lacks is
//   dropped with a bell. From a file or a pipe, bytes that are not UTF-8 are keys as they are
//   (text of another code page); from a terminal they are dropped too.
// - From a terminal, the escape sequence of an arrow, editing or function key (with Shift,
//   Ctrl or Alt) is the pair a DOS keyboard gives: 00h, then the key's scan code. Esc alone is
//   1Bh; a sequence of no key we know is dropped with a bell.
// Raw keys are the bytes as they come, with only the rules for Enter and Backspace.
// A signal interrupts the wait.
class Keyboard {
  public:
    // `bellFd` is where a dropped key rings: a terminal, or -1 for none.
    Keyboard(int fd, bool isTerminal, bool raw, int bellFd);
    Key take();
    // Every key handed out so far, in order: enough to run the program again to the same
    // point.
    const std::vector<uint8_t> &taken() const { return taken_; }

  private:
    // Quiet: nothing came within the time a terminal takes to send the rest of a sequence.
    enum class Read { Byte, End, Interrupted, Quiet };
    Read fill(int waitMilliseconds);
    Read peekByte(uint8_t &byte, int waitMilliseconds);
    Read nextByte(uint8_t &byte, int waitMilliseconds);
    Read nextKeyByte(uint8_t &byte);
    Read takeCharacter(uint8_t lead);
    Read takeEscape();
    void ring();
    Key hand(uint8_t code);

    int fd_;
    bool isTerminal_;
    bool raw_;
    int bellFd_;
    bool afterCr_ = false;
    uint8_t buffer_[256];
    std::size_t have_ = 0;
    std::size_t next_ = 0;
    std::deque<uint8_t> queued_; // keys decoded ahead of their turn
    std::vector<uint8_t> taken_;
};

// The console of a run: standard output and standard input.
class LiveConsole : public Console {
  public:
    LiveConsole(Output &output, Keyboard &keyboard) : output_(output), keyboard_(keyboard) {}
    bool put(uint8_t byte) override { return output_.put(byte); }
    Key takeKey() override;

  private:
    Output &output_;
    Keyboard &keyboard_;
};

// The console of a second run to the same point: the keys of the first run again, and no
// output.
class ReplayConsole : public Console {
  public:
    explicit ReplayConsole(const std::vector<uint8_t> &keys) : keys_(keys) {}
    bool put(uint8_t) override { return true; }
    Key takeKey() override;

  private:
    const std::vector<uint8_t> &keys_;
    std::size_t next_ = 0;
};
