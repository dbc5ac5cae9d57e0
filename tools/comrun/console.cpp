#include "console.h"

#include "cp866.h"
#include "terminal.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace {

// Output is gathered up to this size when it goes to a file or a pipe.
constexpr std::size_t outputChunk = 64 * 1024;

} // namespace

Output::Output(int fd, bool fromCp866)
    : fd_(fd), fromCp866_(fromCp866), writeThrough_(::isatty(fd) == 1) {}

bool Output::put(uint8_t byte) {
    if (!error_.empty()) return false;
    if (fromCp866_)
        appendCp866AsUtf8(byte, pending_);
    else
        pending_ += static_cast<char>(byte);
    midLine_ = byte != 0x0A;
    if (writeThrough_ || pending_.size() >= outputChunk) return flush();
    return true;
}

bool Output::flush() {
    std::size_t done = 0;
    while (done < pending_.size() && error_.empty()) {
        ssize_t written = ::write(fd_, pending_.data() + done, pending_.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0)
            error_ = std::strerror(errno);
        else
            done += static_cast<std::size_t>(written);
    }
    pending_.clear();
    return error_.empty();
}

Keyboard::Keyboard(int fd, bool isTerminal, bool toCp866)
    : fd_(fd), isTerminal_(isTerminal), toCp866_(toCp866) {}

Keyboard::Read Keyboard::fill() {
    struct pollfd waits[2] = {{fd_, POLLIN, 0}, {signals::wakeDescriptor(), POLLIN, 0}};
    for (;;) {
        if (signals::pending()) return Read::Interrupted;
        int ready = ::poll(waits, waits[1].fd >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (signals::pending()) return Read::Interrupted;
        if (ready < 0) return Read::End;
        ssize_t got = ::read(fd_, buffer_, sizeof buffer_);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return Read::End;
        have_ = static_cast<std::size_t>(got);
        next_ = 0;
        return Read::Byte;
    }
}

Keyboard::Read Keyboard::nextByte(uint8_t &byte) {
    if (next_ == have_) {
        Read read = fill();
        if (read != Read::Byte) return read;
    }
    byte = buffer_[next_++];
    return Read::Byte;
}

// The next byte after the rules for Enter and Backspace; a line feed that completes a CR LF
// has already been counted as Enter and is skipped.
Keyboard::Read Keyboard::nextKeyByte(uint8_t &byte) {
    for (;;) {
        Read read = nextByte(byte);
        if (read != Read::Byte) return read;
        if (isTerminal_) {
            if (byte == 0x7F) byte = 0x08;
            return Read::Byte;
        }
        bool completesCrLf = afterCr_ && byte == 0x0A;
        afterCr_ = byte == 0x0D;
        if (completesCrLf) continue;
        if (byte == 0x0A) byte = 0x0D;
        return Read::Byte;
    }
}

// Gathers the UTF-8 sequence that begins with `lead` and queues its code page 866 byte, or,
// when the code page has no such character, the bytes as they came.
Keyboard::Read Keyboard::decodeCp866(uint8_t lead) {
    uint8_t sequence[4] = {lead};
    int length = utf8SequenceLength(lead);
    int have = 1;
    Read read = Read::Byte;
    while (have < length && (read = nextByte(sequence[have])) == Read::Byte) ++have;
    int32_t codePoint = have == length ? decodeUtf8(sequence, length) : -1;
    int code = codePoint < 0 ? -1 : cp866FromUnicode(static_cast<uint32_t>(codePoint));
    if (code >= 0)
        queued_.push_back(static_cast<uint8_t>(code));
    else
        queued_.insert(queued_.end(), sequence, sequence + have);
    return read == Read::Interrupted ? read : Read::Byte;
}

Key Keyboard::hand(uint8_t code) {
    taken_.push_back(code);
    return Key{Key::Status::Ok, code};
}

Key Keyboard::take() {
    while (queued_.empty()) {
        uint8_t byte = 0;
        Read read = nextKeyByte(byte);
        if (read == Read::Byte && toCp866_ && utf8SequenceLength(byte) > 0)
            read = decodeCp866(byte);
        else if (read == Read::Byte)
            queued_.push_back(byte);
        if (read == Read::Interrupted) return Key{Key::Status::Interrupted, 0};
        if (read == Read::End && queued_.empty()) return Key{Key::Status::Ended, 0};
    }
    uint8_t code = queued_.front();
    queued_.pop_front();
    return hand(code);
}

Key LiveConsole::takeKey() {
    // What the program wrote before it waits must be on the screen: it is the prompt.
    if (!output_.flush()) return Key{Key::Status::OutputFailed, 0};
    return keyboard_.take();
}

Key ReplayConsole::takeKey() {
    if (next_ == keys_.size()) return Key{Key::Status::Ended, 0};
    return Key{Key::Status::Ok, keys_[next_++]};
}
