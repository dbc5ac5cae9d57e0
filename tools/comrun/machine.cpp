#include "machine.h"

#include "terminal.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <initializer_list>

namespace {

constexpr uint64_t segmentBase = uint64_t{Machine::programSegment} << 4;
constexpr std::size_t segmentSize = 0x10000;
// The engine runs until a hook stops it; no code lives at this address.
constexpr uint64_t neverReached = 0xFFFFFFFF;

std::atomic<uc_engine *> running{nullptr};

uint64_t linear(Address where) {
    return (uint64_t{where.segment} << 4) + where.offset;
}

std::string hexBytes(const Machine &machine, Address where, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        auto byte = machine.byteAt(where.segment, static_cast<uint16_t>(where.offset + i));
        if (!byte) break;
        char hex[4];
        std::snprintf(hex, sizeof hex, i ? " %02X" : "%02X", *byte);
        text.append(hex);
    }
    return text;
}

} // namespace

Machine::Machine() : memory_(segmentSize, 0) {
    uc_err error = uc_open(UC_ARCH_X86, UC_MODE_16, &uc_);
    if (error == UC_ERR_OK)
        error = uc_mem_map_ptr(uc_, segmentBase, segmentSize, UC_PROT_ALL, memory_.data());
    if (error != UC_ERR_OK) failure_ = uc_strerror(error);
}

Machine::~Machine() {
    if (uc_) uc_close(uc_);
}

void Machine::writeMemory(uint16_t offset, const uint8_t *bytes, std::size_t size) {
    std::copy(bytes, bytes + size, memory_.begin() + offset);
}

void Machine::load(const std::vector<uint8_t> &image) {
    // The program segment prefix holds what a .COM program may look at: int 20h at offset 0,
    // so that a near return to the zero word on the stack ends the program; the first
    // paragraph beyond its memory; an empty command tail.
    const uint16_t memoryEnd = programSegment + segmentSize / 16;
    const uint8_t prefixStart[] = {0xCD, 0x20, static_cast<uint8_t>(memoryEnd & 0xFF),
                                   static_cast<uint8_t>(memoryEnd >> 8)};
    const uint8_t emptyTail[] = {0x00, 0x0D};
    writeMemory(0x0000, prefixStart, sizeof prefixStart);
    writeMemory(0x0080, emptyTail, sizeof emptyTail);
    writeMemory(imageOrigin, image.data(), image.size());
    for (uc_x86_reg segment : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS})
        setReg(segment, programSegment);
    for (uc_x86_reg general : {UC_X86_REG_AX, UC_X86_REG_BX, UC_X86_REG_CX, UC_X86_REG_DX,
                               UC_X86_REG_SI, UC_X86_REG_DI, UC_X86_REG_BP})
        setReg(general, 0);
    setReg(UC_X86_REG_SP, 0xFFFE); // the zero word at FFFEh is the return address 0
    setReg(UC_X86_REG_IP, imageOrigin);
}

uint16_t Machine::reg(uc_x86_reg id) const {
    uint64_t value = 0;
    uc_reg_read(uc_, id, &value);
    return static_cast<uint16_t>(value);
}

void Machine::setReg(uc_x86_reg id, uint16_t value) {
    uint64_t wide = value;
    uc_reg_write(uc_, id, &wide);
}

std::optional<uint8_t> Machine::byteAt(uint16_t segment, uint16_t offset) const {
    uint64_t address = linear({segment, offset});
    if (address < segmentBase || address >= segmentBase + segmentSize) return std::nullopt;
    return memory_[address - segmentBase];
}

Address Machine::here() const {
    return {reg(UC_X86_REG_CS), reg(UC_X86_REG_IP)};
}

bool Machine::isDivisionAt(Address where) const {
    auto byte = [&](int i) {
        return byteAt(where.segment, static_cast<uint16_t>(where.offset + i)).value_or(0x90);
    };
    int i = 0;
    const uint8_t prefixes[] = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF0};
    while (i < 4 &&
           std::find(std::begin(prefixes), std::end(prefixes), byte(i)) != std::end(prefixes))
        ++i;
    uint8_t opcode = byte(i);
    if (opcode == 0xD4) return true; // aam: a division by its operand
    // div and idiv are F6 / F7 with 6 or 7 in the reg field of the next byte.
    return (opcode == 0xF6 || opcode == 0xF7) && ((byte(i + 1) >> 3) & 7) >= 6;
}

Address Machine::interruptSite(uint8_t number) const {
    Address at = here();
    auto before = [&](int back) {
        return byteAt(at.segment, static_cast<uint16_t>(at.offset - back));
    };
    auto back = [&](int count) {
        return Address{at.segment, static_cast<uint16_t>(at.offset - count)};
    };
    if (number == 0 && isDivisionAt(at)) return at;
    if (before(2) == 0xCD && before(1) == number) return back(2);
    if ((number == 3 && before(1) == 0xCC) || (number == 4 && before(1) == 0xCE) ||
        (number == 1 && before(1) == 0xF1))
        return back(1);
    return at; // a processor fault: the faulting instruction
}

void Machine::stop(Outcome outcome) {
    if (!stopped_) stopped_ = std::move(outcome);
    uc_emu_stop(uc_);
}

void Machine::stopRunning() {
    if (uc_engine *uc = running.load()) uc_emu_stop(uc);
}

bool Machine::runningAddress(Address &where) {
    uc_engine *uc = running.load();
    if (!uc) return false;
    uint64_t cs = 0, ip = 0;
    uc_reg_read(uc, UC_X86_REG_CS, &cs);
    uc_reg_read(uc, UC_X86_REG_IP, &ip);
    where = {static_cast<uint16_t>(cs), static_cast<uint16_t>(ip)};
    return true;
}

void Machine::onInterrupt(uc_engine *, uint32_t number, void *self) {
    auto &machine = *static_cast<Machine *>(self);
    machine.handler_->onInterrupt(machine, static_cast<uint8_t>(number));
}

bool Machine::onBadAccess(uc_engine *, uc_mem_type, uint64_t address, int, int64_t, void *self) {
    auto &machine = *static_cast<Machine *>(self);
    if (!machine.badAccess_) machine.badAccess_ = BadAccess{address, machine.here()};
    return false;
}

void Machine::onBlock(uc_engine *, uint64_t address, uint32_t size, void *self) {
    auto &machine = *static_cast<Machine *>(self);
    uint64_t &left = machine.instructionsLeft_;
    // About two bytes make an instruction in this code; counting by the block's size keeps the
    // hook as cheap as a hook can be.
    uint32_t count = (size + 1) / 2;
    if (count <= left) {
        left -= count;
        return;
    }
    uint16_t cs = machine.reg(UC_X86_REG_CS);
    Address where{cs, static_cast<uint16_t>(address - (uint64_t{cs} << 4))};
    machine.stop(Outcome{Ending::LimitReached, 0, where, ""});
}

bool Machine::addHook(int type, void *callback, uint64_t first, uint64_t last) {
    uc_hook hook;
    uc_err error = uc_hook_add(uc_, &hook, type, callback, this, first, last);
    if (error != UC_ERR_OK) failure_ = uc_strerror(error);
    return error == UC_ERR_OK;
}

bool Machine::installHooks(const RunSettings &settings) {
    bool ok = addHook(UC_HOOK_INTR, reinterpret_cast<void *>(&onInterrupt), 1, 0) &&
              addHook(UC_HOOK_MEM_INVALID, reinterpret_cast<void *>(&onBadAccess), 1, 0);
    if (ok && settings.instructionLimit) {
        instructionsLeft_ = *settings.instructionLimit;
        ok = addHook(UC_HOOK_BLOCK, reinterpret_cast<void *>(&onBlock), 1, 0);
    }
    followsEveryInstruction_ = settings.followEveryInstruction;
    if (ok && followsEveryInstruction_)
        ok = addHook(UC_HOOK_CODE, reinterpret_cast<void *>(&onEveryInstruction), 1, 0);
    return ok;
}

bool Machine::timedOut() const {
    std::size_t result = 0;
    return uc_query(uc_, UC_QUERY_TIMEOUT, &result) == UC_ERR_OK && result != 0;
}

bool Machine::haltedBefore(Address where) const {
    return byteAt(where.segment, static_cast<uint16_t>(where.offset - 1)) == 0xF4;
}

Outcome Machine::run(InterruptHandler &handler, const RunSettings &settings) {
    handler_ = &handler;
    if (!failure_.empty() || !installHooks(settings))
        return Outcome{Ending::EngineFailure, 0, {}, failure_};
    running.store(uc_);
    uc_err error;
    for (;;) {
        error = uc_emu_start(uc_, linear(here()), neverReached, settings.timeoutMicroseconds, 0);
        if (error == UC_ERR_OK && !stopped_ && timedOut())
            stopped_ = Outcome{Ending::EngineFailure, 0, here(), "the run took too long"};
        // hlt waits for the next hardware interrupt; with no devices, that is at once.
        bool halted = error == UC_ERR_OK && !stopped_ && haltedBefore(here());
        if (!halted || signals::pending()) break;
    }
    running.store(nullptr);
    return finish(error);
}

Outcome Machine::memoryFault(uc_err error) {
    bool fetch = error == UC_ERR_FETCH_UNMAPPED || error == UC_ERR_FETCH_PROT;
    bool write = error == UC_ERR_WRITE_UNMAPPED || error == UC_ERR_WRITE_PROT;
    Outcome outcome{Ending::MemoryFault, 0, here(),
                    fetch   ? "instruction fetch from"
                    : write ? "write to"
                            : "read from"};
    if (badAccess_) {
        outcome.where = badAccess_->where;
        char text[32];
        std::snprintf(text, sizeof text, " linear address %05llXh",
                      static_cast<unsigned long long>(badAccess_->linear));
        outcome.detail += text;
    }
    outcome.detail += ", outside the program's segment (10000h to 1FFFFh)";
    // A fetch is placed exactly when it is the first byte of an instruction jumped to; one
    // that a block of code runs into is found while the whole block is translated, so only
    // the block's start is known, however closely the run is followed.
    if (fetch)
        faultPlacedRoughly_ = !badAccess_ || badAccess_->linear != linear(outcome.where);
    else
        faultPlacedRoughly_ = !followsEveryInstruction_;
    return outcome;
}

Outcome Machine::finish(uc_err error) {
    if (stopped_) return *stopped_;
    if (int signal = signals::pending()) return Outcome{Ending::Signal, signal, here(), ""};
    switch (error) {
    case UC_ERR_INSN_INVALID:
        return Outcome{Ending::InvalidInstruction, 0, here(),
                       " (bytes " + hexBytes(*this, here(), 4) + ")"};
    case UC_ERR_READ_UNMAPPED:
    case UC_ERR_WRITE_UNMAPPED:
    case UC_ERR_FETCH_UNMAPPED:
    case UC_ERR_READ_PROT:
    case UC_ERR_WRITE_PROT:
    case UC_ERR_FETCH_PROT:
        return memoryFault(error);
    case UC_ERR_OK:
        return Outcome{Ending::EngineFailure, 0, here(), "stopped for no reason"};
    default:
        return Outcome{Ending::EngineFailure, 0, here(), uc_strerror(error)};
    }
}
