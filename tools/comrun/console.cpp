#include "console.h"

#include "cp866.h"
#include "platform/codepage.h"
#include "terminal.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <string_view>
#include <unistd.h>

namespace {

// Output is gathered up to this size when it goes to a file or a pipe.
constexpr std::size_t outputChunk = 64 * 1024;

constexpr uint8_t escape = 0x1B;

// A terminal sends the bytes of one key together; after an ESC, a pause this long means the
// Esc key itself.
constexpr int sequenceWait = 50;
// Longer sequences are no key of a keyboard; their bytes are read and dropped.
constexpr std::size_t longestSequence = 16;

// The scan codes a DOS keyboard gives for a key without and with Shift, Ctrl and Alt, as the
// second byte after 00h.
struct ScanCodes {
    uint8_t plain, shift, ctrl, alt;
};

// In the order of scanCodes.
// clang-format off
enum class Extended {
    Up, Down, Right, Left, Home, End, Insert, Delete, PageUp, PageDown,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, BackTab, None
};
// clang-format on

const ScanCodes scanCodes[] = {
    {0x48, 0x48, 0x8D, 0x98}, // Up
    {0x50, 0x50, 0x91, 0xA0}, // Down
    {0x4D, 0x4D, 0x74, 0x9D}, // Right
    {0x4B, 0x4B, 0x73, 0x9B}, // Left
    {0x47, 0x47, 0x77, 0x97}, // Home
    {0x4F, 0x4F, 0x75, 0x9F}, // End
    {0x52, 0x52, 0x92, 0xA2}, // Insert
    {0x53, 0x53, 0x93, 0xA3}, // Delete
    {0x49, 0x49, 0x84, 0x99}, // Page Up
    {0x51, 0x51, 0x76, 0xA1}, // Page Down
    {0x3B, 0x54, 0x5E, 0x68}, // F1
    {0x3C, 0x55, 0x5F, 0x69}, // F2
    {0x3D, 0x56, 0x60, 0x6A}, // F3
    {0x3E, 0x57, 0x61, 0x6B}, // F4
    {0x3F, 0x58, 0x62, 0x6C}, // F5
    {0x40, 0x59, 0x63, 0x6D}, // F6
    {0x41, 0x5A, 0x64, 0x6E}, // F7
    {0x42, 0x5B, 0x65, 0x6F}, // F8
    {0x43, 0x5C, 0x66, 0x70}, // F9
    {0x44, 0x5D, 0x67, 0x71}, // F10
    {0x85, 0x87, 0x89, 0x8B}, // F11
    {0x86, 0x88, 0x8A, 0x8C}, // F12
    {0x0F, 0x0F, 0x0F, 0x0F}, // Shift+Tab
};

// The key of a sequence's last byte: ESC [ A, ESC O A, ESC [ 1 ; 5 A.
struct FinalKey {
    char final;
    Extended key;
};
const FinalKey finalKeys[] = {
    {'A', Extended::Up},   {'B', Extended::Down}, {'C', Extended::Right},   {'D', Extended::Left},
    {'H', Extended::Home}, {'F', Extended::End},  {'P', Extended::F1},      {'Q', Extended::F2},
    {'R', Extended::F3},   {'S', Extended::F4},   {'Z', Extended::BackTab},
};

// The key of a numbered sequence: ESC [ 5 ~, ESC [ 15 ; 2 ~.
struct NumberedKey {
    int number;
    Extended key;
};
const NumberedKey numberedKeys[] = {
    {1, Extended::Home},   {2, Extended::Insert},   {3, Extended::Delete}, {4, Extended::End},
    {5, Extended::PageUp}, {6, Extended::PageDown}, {7, Extended::Home},   {8, Extended::End},
    {11, Extended::F1},    {12, Extended::F2},      {13, Extended::F3},    {14, Extended::F4},
    {15, Extended::F5},    {17, Extended::F6},      {18, Extended::F7},    {19, Extended::F8},
    {20, Extended::F9},    {21, Extended::F10},     {23, Extended::F11},   {24, Extended::F12},
};

Extended keyOfFinal(uint8_t final) {
    for (const FinalKey &entry : finalKeys)
        if (entry.final == final) return entry.key;
    return Extended::None;
}

Extended keyOfNumber(int number) {
    for (const NumberedKey &entry : numberedKeys)
        if (entry.number == number) return entry.key;
    return Extended::None;
}

// The numbers of a sequence's parameters, "15;2" as 15 and 2; 1 where one is left out, -1 in
// place of a parameter that is no number.
void parseParameters(std::string_view text, int &number, int &modifier) {
    number = modifier = 1;
    int *target = &number;
    bool started = false;
    for (char c : text) {
        if (c == ';' && target == &number) {
            target = &modifier;
            started = false;
        } else if (c >= '0' && c <= '9' && *target <= 999) {
            *target = (started ? *target * 10 : 0) + (c - '0');
            started = true;
        } else {
            *target = -1;
            return;
        }
    }
}

// The scan code of a whole sequence after ESC ("[A", "OP", "[1;5C", "[[A"), or -1 when it is
// no key of a DOS keyboard.
int scanCodeOf(std::string_view sequence) {
    Extended key = Extended::None;
    int number = 1, modifier = 1;
    uint8_t final = static_cast<uint8_t>(sequence.back());
    if (sequence.size() == 2 && sequence[0] == 'O') {
        key = keyOfFinal(final);
    } else if (sequence.size() == 3 && sequence.starts_with("[[") && final >= 'A' && final <= 'E') {
        key =
            static_cast<Extended>(static_cast<int>(Extended::F1) + (final - 'A')); // Linux console
    } else if (sequence[0] == '[') {
        parseParameters(sequence.substr(1, sequence.size() - 2), number, modifier);
        if (final == '~')
            key = keyOfNumber(number);
        else if (number == 1)
            key = keyOfFinal(final);
    }
    if (key == Extended::None || modifier < 1) return -1;
    const ScanCodes &codes = scanCodes[static_cast<int>(key)];
    // xterm's modifier parameter is 1 + the sum of Shift 1, Alt 2 and Ctrl 4.
    int held = modifier - 1;
    if (held & 4) return codes.ctrl;
    if (held & 2) return codes.alt;
    if (held & 1) return codes.shift;
    return codes.plain;
}

} // namespace

Output::Output(int fd, bool raw) : fd_(fd), raw_(raw), writeThrough_(::isatty(fd) == 1) {}

// On a terminal, as the DOS screen shows the byte.
void Output::appendShown(uint8_t byte) {
    uint32_t glyph = screenGlyph(byte);
    if (byte == 0x00) glyph = ' ';
    if (glyph == 0) {
        appendCp866AsUtf8(byte, pending_);
        return;
    }
    char utf8[4];
    pending_.append(utf8, static_cast<std::size_t>(encodeUtf8(glyph, utf8)));
}

// Into a text file: a CR waits for the next byte, since CR LF becomes LF.
void Output::appendText(uint8_t byte) {
    if (heldCr_ && byte != 0x0A) pending_ += '\r';
    heldCr_ = byte == 0x0D;
    if (!heldCr_) appendCp866AsUtf8(byte, pending_);
}

bool Output::put(uint8_t byte) {
    if (!error_.empty()) return false;
    if (raw_)
        pending_ += static_cast<char>(byte);
    else if (writeThrough_)
        appendShown(byte);
    else
        appendText(byte);
    // LF moves down, BEL rings: neither moves the cursor off the start of a line.
    if (byte == 0x0D)
        midLine_ = false;
    else if (byte != 0x0A && byte != 0x07)
        midLine_ = true;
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

bool Output::finish() {
    if (heldCr_ && error_.empty()) pending_ += '\r';
    heldCr_ = false;
    return flush();
}

Keyboard::Keyboard(int fd, bool isTerminal, bool raw, int bellFd)
    : fd_(fd), isTerminal_(isTerminal), raw_(raw), bellFd_(bellFd) {}

// Waits for input (at most `waitMilliseconds`, or for ever when it is -1).
Keyboard::Read Keyboard::fill(int waitMilliseconds) {
    struct pollfd waits[2] = {{fd_, POLLIN, 0}, {signals::wakeDescriptor(), POLLIN, 0}};
    for (;;) {
        if (signals::pending()) return Read::Interrupted;
        int ready = ::poll(waits, waits[1].fd >= 0 ? 2 : 1, waitMilliseconds);
        if (ready < 0 && errno == EINTR) continue;
        if (signals::pending()) return Read::Interrupted;
        if (ready == 0) return Read::Quiet;
        if (ready < 0) return Read::End;
        ssize_t got = ::read(fd_, buffer_, sizeof buffer_);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return Read::End;
        have_ = static_cast<std::size_t>(got);
        next_ = 0;
        return Read::Byte;
    }
}

Keyboard::Read Keyboard::peekByte(uint8_t &byte, int waitMilliseconds) {
    if (next_ == have_) {
        Read read = fill(waitMilliseconds);
        if (read != Read::Byte) return read;
    }
    byte = buffer_[next_];
    return Read::Byte;
}

Keyboard::Read Keyboard::nextByte(uint8_t &byte, int waitMilliseconds) {
    Read read = peekByte(byte, waitMilliseconds);
    if (read == Read::Byte) ++next_;
    return read;
}

// The next byte after the rules for Enter and Backspace; a line feed that completes a CR LF
// has already been counted as Enter and is skipped.
Keyboard::Read Keyboard::nextKeyByte(uint8_t &byte) {
    for (;;) {
        Read read = nextByte(byte, -1);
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

void Keyboard::ring() {
    if (bellFd_ < 0) return;
    ssize_t written = ::write(bellFd_, "\a", 1);
    (void)written; // a bell that cannot ring changes nothing
}

// character = lead-byte continuation-byte*: one UTF-8 character, queued as its code page 866
// byte. Only continuation bytes are taken, so a cut character never swallows the next key.
Keyboard::Read Keyboard::takeCharacter(uint8_t lead) {
    uint8_t sequence[4] = {lead};
    int length = utf8SequenceLength(lead);
    int have = 1;
    Read read = Read::Byte;
    uint8_t next = 0;
    while (have < length && (read = peekByte(next, -1)) == Read::Byte && isUtf8Continuation(next)) {
        sequence[have++] = next;
        ++next_;
    }
    int32_t codePoint = have == length ? decodeUtf8(sequence, length) : -1;
    int code = codePoint < 0 ? -1 : cp866FromUnicode(static_cast<uint32_t>(codePoint));
    if (code >= 0)
        queued_.push_back(static_cast<uint8_t>(code));
    else if (codePoint < 0 && !isTerminal_)
        queued_.insert(queued_.end(), sequence, sequence + have);
    else
        ring();
    return read == Read::Interrupted ? read : Read::Byte;
}

// escape-key = ESC ( "[" parameter-byte* final-byte | "O" final-byte ), the bytes a terminal
// sends together for one key; ESC with nothing after it is the Esc key.
Keyboard::Read Keyboard::takeEscape() {
    uint8_t introducer = 0;
    Read read = peekByte(introducer, sequenceWait);
    if (read == Read::Interrupted) return read;
    if (read != Read::Byte || (introducer != '[' && introducer != 'O')) {
        queued_.push_back(escape);
        return Read::Byte;
    }
    ++next_;
    std::string sequence(1, static_cast<char>(introducer));
    for (;;) {
        uint8_t byte = 0;
        read = nextByte(byte, sequenceWait);
        if (read == Read::Interrupted) return read;
        if (read != Read::Byte) break; // cut short: no key
        if (sequence.size() < longestSequence) sequence += static_cast<char>(byte);
        bool linuxFunctionKey = sequence == "[[";
        bool parameter = byte >= 0x20 && byte <= 0x3F;
        if (introducer == 'O' || (!parameter && !linuxFunctionKey)) {
            int scan = sequence.size() < longestSequence ? scanCodeOf(sequence) : -1;
            if (scan < 0) break;
            queued_.push_back(0x00);
            queued_.push_back(static_cast<uint8_t>(scan));
            return Read::Byte;
        }
    }
    ring();
    return Read::Byte;
}

Key Keyboard::hand(uint8_t code) {
    taken_.push_back(code);
    return Key{Key::Status::Ok, code};
}

Key Keyboard::take() {
    while (queued_.empty()) {
        uint8_t byte = 0;
        Read read = nextKeyByte(byte);
        if (read == Read::Byte && !raw_ && byte >= 0x80)
            read = takeCharacter(byte);
        else if (read == Read::Byte && !raw_ && isTerminal_ && byte == escape)
            read = takeEscape();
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
