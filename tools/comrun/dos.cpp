#include "dos.h"

#include "terminal.h"

#include <string_view>

namespace {

uint8_t high(uint16_t word) {
    return static_cast<uint8_t>(word >> 8);
}
uint8_t low(uint16_t word) {
    return static_cast<uint8_t>(word & 0xFF);
}

void setAl(Machine &machine, uint8_t value) {
    uint16_t ax = machine.reg(UC_X86_REG_AX);
    machine.setReg(UC_X86_REG_AX, static_cast<uint16_t>((ax & 0xFF00) | value));
}

void end(Machine &machine, Address site, int code) {
    machine.stop(Outcome{Ending::Exited, code, site, ""});
}

} // namespace

void Dos::onInterrupt(Machine &machine, uint8_t number) {
    Address site = machine.interruptSite(number);
    switch (number) {
    case 0x00:
        divideOverflow(machine, site);
        break;
    case 0x20:
        end(machine, site, 0);
        break;
    case 0x21:
        callFunction(machine, site);
        break;
    default:
        machine.stop(Outcome{Ending::Unsupported, 0, site, "interrupt " + formatHexByte(number)});
    }
}

void Dos::callFunction(Machine &machine, Address site) {
    uint8_t function = high(machine.reg(UC_X86_REG_AX));
    switch (function) {
    case 0x00:
        end(machine, site, 0);
        break;
    case 0x01:
        readKey(machine, site, true);
        break;
    case 0x02:
        writeCharacter(machine, site);
        break;
    case 0x08:
        readKey(machine, site, false);
        break;
    case 0x09:
        writeString(machine, site);
        break;
    case 0x4C:
        end(machine, site, low(machine.reg(UC_X86_REG_AX)));
        break;
    default:
        machine.stop(Outcome{Ending::Unsupported, 0, site,
                             "DOS function " + formatHexByte(function) + " (interrupt 21h)"});
    }
}

bool Dos::put(Machine &machine, uint8_t byte) {
    if (console_.put(byte)) return true;
    machine.stop(Outcome{Ending::OutputFailed, 0, machine.here(), ""});
    return false;
}

void Dos::readKey(Machine &machine, Address site, bool echo) {
    Key key = console_.takeKey();
    switch (key.status) {
    case Key::Status::Ok:
        break;
    case Key::Status::Ended:
        machine.stop(Outcome{Ending::InputEnded, 0, site,
                             std::string("DOS function ") + (echo ? "01h" : "08h")});
        return;
    case Key::Status::Interrupted:
        machine.stop(Outcome{Ending::Signal, signals::pending(), site, ""});
        return;
    case Key::Status::OutputFailed:
        machine.stop(Outcome{Ending::OutputFailed, 0, site, ""});
        return;
    }
    if (echo && !put(machine, key.code)) return;
    setAl(machine, key.code);
}

void Dos::writeCharacter(Machine &machine, Address) {
    uint8_t character = low(machine.reg(UC_X86_REG_DX));
    if (put(machine, character)) setAl(machine, character);
}

// The string may run to the end of the segment and on from its start, as the offset wraps;
// a string with no "$" in all 64 KB would never end.
void Dos::writeString(Machine &machine, Address site) {
    uint16_t segment = machine.reg(UC_X86_REG_DS);
    uint16_t offset = machine.reg(UC_X86_REG_DX);
    for (unsigned count = 0; count < 0x10000; ++count, ++offset) {
        auto byte = machine.byteAt(segment, offset);
        if (!byte) {
            machine.stop(Outcome{Ending::MemoryFault, 0, site,
                                 "the string of DOS function 09h lies outside the program's "
                                 "segment"});
            return;
        }
        if (*byte == '$') return;
        if (!put(machine, *byte)) return;
    }
    machine.stop(Outcome{Ending::MemoryFault, 0, site,
                         "the string of DOS function 09h has no \"$\" in the whole segment"});
}

void Dos::divideOverflow(Machine &machine, Address site) {
    for (char c : std::string_view("Divide overflow\r\n"))
        if (!put(machine, static_cast<uint8_t>(c))) return;
    machine.stop(Outcome{Ending::DivideOverflow, 0, site, ""});
}
