// The program's console: the bytes it writes and the keys it reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// The key a program waits for, or why there is none.
struct Key {
    enum class Status { Ok, Ended, Interrupted, OutputFailed };
    Status status = Status::Ok;
    uint8_t code = 0;
};

// What the DOS layer talks to.
class Console {
  public:
    virtual ~Console() = default;
    // One byte of program output; false when the output cannot be written.
    virtual bool put(uint8_t byte) = 0;
    // Waits for the next key.
    virtual Key takeKey() = 0;
};

// Standard output. Bytes go out as the program wrote them, or from code page 866 to UTF-8.
// On a terminal every byte goes out at once, as on a DOS screen; into a file or a pipe they
// are gathered first.
class Output {
  public:
    Output(int fd, bool fromCp866);
    bool put(uint8_t byte);
    bool flush();
    const std::string &error() const { return error_; }
    bool isTerminal() const { return writeThrough_; }
    // Something was written after the last line feed.
    bool endsMidLine() const { return midLine_; }

  private:
    int fd_;
    bool fromCp866_;
    bool writeThrough_;
    bool midLine_ = false;
    std::string pending_;
    std::string error_;
};

// Standard input as keys. From a terminal (in raw mode) a key is what the terminal sends,
// with Backspace (7Fh) as 08h; from a file or a pipe the bytes are the keys, but a line end
// (LF, CR LF or CR) is one Enter, 0Dh. With toCp866 a typed UTF-8 character becomes its code
// page 866 byte. A signal interrupts the wait.
class Keyboard {
  public:
    Keyboard(int fd, bool isTerminal, bool toCp866);
    Key take();
    // Every key handed out so far, in order: enough to run the program again to the same
    // point.
    const std::vector<uint8_t> &taken() const { return taken_; }

  private:
    enum class Read { Byte, End, Interrupted };
    Read nextByte(uint8_t &byte);
    Read fill();
    Read nextKeyByte(uint8_t &byte);
    Read decodeCp866(uint8_t lead);
    Key hand(uint8_t code);

    int fd_;
    bool isTerminal_;
    bool toCp866_;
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
