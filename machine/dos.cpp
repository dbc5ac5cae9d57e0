/*
 * Carries out the DOS interrupts of an emulated program directly in C++, on the registers and
 * memory held in State. serve picks the interrupt, and callFunction picks the int 21h function by
 * AH. Characters go out through put, and keys come in through readKey. A function that lets the
 * program go on returns normally with its result in AL. Anything that ends or suspends the run
 * throws Stopped, which carries the reason and the place s.site.
 */
#include "dos.h"

#include "execute.h"

#include <string_view>

namespace machine::dos {

namespace {

using State = Computer::State;

constexpr int ax = 0, dx = 2;

[[noreturn]] void end(State &s, int code) {
    Stopped stopped;
    stopped.stop.reason = StopReason::Exited;
    stopped.stop.where = s.site;
    stopped.stop.exitCode = code;
    throw stopped;
}

[[noreturn]] void stopFor(State &s, StopReason reason, uint8_t number) {
    Stopped stopped;
    stopped.stop.reason = reason;
    stopped.stop.where = s.site;
    stopped.stop.number = number;
    throw stopped;
}

void setAl(State &s, uint8_t value) {
    s.r[ax] = static_cast<uint16_t>((s.r[ax] & 0xFF00) | value);
}

// Without a console the byte is dropped and the program goes on; only a console that refuses it
// stops the run.
void put(State &s, uint8_t byte) {
    if (s.console && !s.console->put(byte)) stopHere(s, StopReason::OutputFailed);
}

// Function 01h echoes the key, 08h does not.
void readKey(State &s, uint8_t function) {
    Key key;
    // This status stands when there is no console, so the read then stops as the end of input.
    key.status = Key::Status::Ended;
    if (s.console) key = s.console->takeKey();
    switch (key.status) {
    case Key::Status::Ok:
        break;
    case Key::Status::Waiting:
        stopFor(s, StopReason::WaitingForKey, function);
    case Key::Status::Ended:
        stopFor(s, StopReason::InputEnded, function);
    case Key::Status::Interrupted:
        stopFor(s, StopReason::Interrupted, function);
    case Key::Status::OutputFailed:
        stopFor(s, StopReason::OutputFailed, function);
    }
    if (function == 0x01) put(s, key.code);
    setAl(s, key.code);
}

// The string may run to the end of the segment and on from its start, as the offset wraps; a
// string with no "$" in all 64 KB would never end, and stops as a memory fault.
void writeString(State &s) {
    uint16_t segment = s.seg[3], offset = s.r[dx];
    for (unsigned count = 0; count < 0x10000; ++count, ++offset) {
        uint8_t byte = 0;
        try {
            byte = readByte(s, segment, offset);
        } catch (Stopped &stopped) {
            // readByte's fault does not know which function was reading, so the number is filled
            // in before the same stop goes on.
            stopped.stop.number = 0x09;
            throw;
        }
        if (byte == '$') return;
        put(s, byte);
    }
    Stopped stopped;
    stopped.stop.reason = StopReason::MemoryFault;
    stopped.stop.where = s.site;
    stopped.stop.number = 0x09;
    stopped.stop.endless = true;
    throw stopped;
}

void callFunction(State &s) {
    // AX = 4C01h gives function 4Ch, and its low byte 01h is the exit code.
    uint8_t function = static_cast<uint8_t>(s.r[ax] >> 8);
    switch (function) {
    case 0x00:
        end(s, 0);
    case 0x01:
    case 0x08:
        return readKey(s, function);
    case 0x02: {
        uint8_t character = static_cast<uint8_t>(s.r[dx]);
        put(s, character);
        setAl(s, character);
        return;
    }
    case 0x09:
        return writeString(s);
    case 0x4C:
        end(s, s.r[ax] & 0xFF);
    default:
        stopFor(s, StopReason::UnsupportedFunction, function);
    }
}

} // namespace

bool serves(uint8_t number) {
    return number == 0x00 || number == 0x20 || number == 0x21;
}

void serve(State &s, uint8_t number) {
    switch (number) {
    case 0x00:
        // The message goes out first, because stopHere throws.
        for (char c : std::string_view("Divide overflow\r\n")) put(s, static_cast<uint8_t>(c));
        stopHere(s, StopReason::DivideOverflow);
    case 0x20:
        end(s, 0);
    default:
        return callFunction(s);
    }
}

} // namespace machine::dos
