/*
 * Drives the machine from outside: it loads a program, runs it, and lets a caller read and change
 * registers and memory. In DOS memory run() alternates between translated blocks and a slower path
 * that fetches, decodes and executes one instruction. Stops travel as a thrown Stopped, which
 * run() catches after restoring the registers saved before that instruction. Decoded entries and
 * blocks are copies of what memory held, so code here that changes memory must also invalidate
 * them, as loadCom() and poke() do.
 */
#include "computer.h"

#include "blocks.h"
#include "execute.h"
#include "state.h"

#include <algorithm>

namespace machine {

namespace {

using State = Computer::State;

constexpr uint32_t dosBase = uint32_t{Computer::programSegment} << 4;
constexpr uint32_t dosSize = 0x10000;
constexpr uint32_t flatSize = 0x100000;

// Reads s.site for the address, so run() must have set it before fetching. The throw is caught in
// run().
[[noreturn]] void fetchFault(State &s, uint32_t linear) {
    Stopped stopped;
    stopped.stop.reason = StopReason::MemoryFault;
    stopped.stop.where = s.site;
    stopped.stop.access = Access::Fetch;
    stopped.stop.linear = linear;
    throw stopped;
}

// The instruction at CS:IP. In DOS memory a decoded instruction is kept until a store
// reaches one of its bytes.
const Instruction &fetch(State &s, Instruction &scratch) {
    // With CS = 1000h and IP = 0100h this is 10100h, which becomes index 0100h below.
    uint32_t linear = (uint32_t{s.seg[1]} << 4) + s.ip;
    if (s.memory == Memory::Flat) {
        uint8_t bytes[maxInstructionBytes];
        // Two wraps apply: the offset wraps at 64 KB within the segment, then the linear address
        // at 1 MB. Nothing is cached here, so changed code is seen at the next fetch.
        for (std::size_t i = 0; i < maxInstructionBytes; ++i)
            bytes[i] = s.ram[((uint32_t{s.seg[1]} << 4) + static_cast<uint16_t>(s.ip + i)) &
                             (flatSize - 1)];
        scratch = decode(bytes, maxInstructionBytes, s.ip);
        return scratch;
    }
    // The subtraction is unsigned: an address below dosBase turns into a huge index, so the one
    // comparison rejects both sides.
    uint32_t index = linear - dosBase;
    if (index >= dosSize) fetchFault(s, linear);
    State::Decoded &entry = s.slotOf(index);
    // The index is compared because a slot can hold another address. IP is compared because
    // 1000:0110 and 1001:0100 are the same byte, yet a decoded jump target depends on the IP it
    // was decoded with.
    if (entry.valid && entry.index == index && entry.instruction.ip == s.ip)
        return entry.instruction;
    std::size_t available = dosSize - index;
    // Decoded into a local, so that a fault on the next line leaves the slot as it was.
    Instruction ins = decode(&s.ram[index], available, s.ip);
    if (ins.truncated) fetchFault(s, dosBase + dosSize);
    // An instruction that is not truncated is no longer than `available`, which keeps this fill
    // inside the 64 KB.
    std::fill_n(s.covered.begin() + index, ins.length, uint8_t{1});
    entry.instruction = ins;
    entry.index = index;
    entry.valid = true;
    return entry.instruction;
}

// The stops after which run() may simply go on; any other holds until the stop is cleared.
bool resumable(StopReason reason) {
    return reason == StopReason::None || reason == StopReason::LimitReached ||
           reason == StopReason::WaitingForKey || reason == StopReason::Interrupted;
}

} // namespace

std::string_view describe(StopReason reason) {
    switch (reason) {
    case StopReason::None:
        return "running";
    case StopReason::Exited:
        return "ended";
    case StopReason::DivideOverflow:
        return "divide overflow";
    case StopReason::InvalidInstruction:
        return "invalid instruction";
    case StopReason::MemoryFault:
        return "memory fault";
    case StopReason::UnsupportedInterrupt:
        return "unsupported interrupt";
    case StopReason::UnsupportedFunction:
        return "unsupported DOS function";
    case StopReason::UnsupportedInstruction:
        return "unsupported instruction";
    case StopReason::LimitReached:
        return "instruction limit reached";
    case StopReason::WaitingForKey:
        return "waiting for a key";
    case StopReason::InputEnded:
        return "input ended";
    case StopReason::Interrupted:
        return "interrupted";
    case StopReason::OutputFailed:
        return "output failed";
    }
    // Reached only by a value that is none of the enumerators.
    return "?";
}

Computer::Computer(Memory memory) : state_(std::make_unique<State>()) {
    State &s = *state_;
    s.memory = memory;
    // Flat memory leaves the decode and block tables empty, so fetch() and poke() must return
    // before they touch them in that mode.
    if (memory == Memory::Flat) {
        s.ram.assign(flatSize, 0);
    } else {
        s.ram.assign(dosSize, 0);
        s.ramBase = dosBase;
        s.decoded.resize(State::decodedSlots);
        s.covered.assign(dosSize, 0);
        s.blockAt.assign(dosSize, 0);
        s.blocksOfPage.assign(dosSize >> State::pageShift, {});
    }
}

Computer::~Computer() = default;

void Computer::loadCom(const std::vector<uint8_t> &image) {
    State &s = *state_;
    std::fill(s.ram.begin(), s.ram.end(), uint8_t{0});
    for (auto &entry : s.decoded) entry.valid = false;
    std::fill(s.covered.begin(), s.covered.end(), uint8_t{0});
    // The blocks were translated from the previous contents of memory and must not outlive them.
    blocks::dropAll(s);
    // The program segment prefix holds what a .COM program may look at: int 20h at offset 0,
    // so that a near return to the zero word on the stack ends the program; the first
    // paragraph beyond its memory; an empty command tail.
    const uint16_t memoryEnd = programSegment + dosSize / 16;
    // The paragraph is 1000h + 1000h = 2000h, stored low byte first as 00 20.
    const uint8_t prefixStart[] = {0xCD, 0x20, static_cast<uint8_t>(memoryEnd & 0xFF),
                                   static_cast<uint8_t>(memoryEnd >> 8)};
    uint32_t base = (uint32_t{programSegment} << 4) - s.ramBase;
    std::copy(std::begin(prefixStart), std::end(prefixStart), s.ram.begin() + base);
    s.ram[base + 0x80] = 0x00;
    s.ram[base + 0x81] = 0x0D;
    // A longer image is cut here: 0100h + FF00h = 10000h, so the largest one ends exactly at the
    // end of the segment.
    std::size_t size = std::min<std::size_t>(image.size(), largestImage);
    std::copy_n(image.begin(), size, s.ram.begin() + base + imageOrigin);
    // Assigns only the Core part of the state; the memory filled above stays.
    static_cast<Core &>(s) = Core{};
    for (uint16_t &segment : s.seg) segment = programSegment;
    s.r[4] = 0xFFFE; // the zero word at FFFEh is the return address 0
    s.ip = imageOrigin;
    stop_ = Stop{};
    executed_ = 0;
}

const Stop &Computer::step() {
    return run(1);
}

const Stop &Computer::run(uint64_t limit) {
    State &s = *state_;
    s.console = console_;
    // After a stop such as Exited nothing runs, and the same stop is returned again.
    if (!resumable(stop_.reason)) return stop_;
    Instruction scratch;
    const Instruction *current = nullptr;
    Core saved;
    uint64_t done = 0;
    try {
        uint64_t slowSteps = 0;
        while (done < limit) {
            if (s.memory == Memory::Dos) {
                blocks::Ran ran = blocks::run(s, limit - done);
                done += ran.instructions;
                // Without needsExecutor the blocks merely paused, so the loop enters them again.
                // The limit is checked too, since the executor would otherwise run one instruction
                // too many.
                if (!ran.needsExecutor || done >= limit) {
                    if (stopRequested_.load(std::memory_order_relaxed)) break;
                    continue;
                }
            }
            // Taken after the blocks have run, so that a rollback undoes just the one instruction
            // about to execute.
            saved = s;
            s.site = {s.seg[1], s.ip};
            const Instruction &ins = fetch(s, scratch);
            current = &ins;
            // IP already points past the instruction when it executes; if it throws, the saved
            // registers bring IP back.
            s.ip = ins.next();
            execute(s, ins);
            ++done;
            // A request to stop is looked at every few thousand instructions.
            if ((++slowSteps & 4095) == 0 && stopRequested_.load(std::memory_order_relaxed)) break;
        }
        // The exchange also clears the request, so the next run is not interrupted by it. A
        // request seen here wins over LimitReached.
        if (stopRequested_.exchange(false, std::memory_order_relaxed)) {
            executed_ += done;
            stop_ = Stop{};
            stop_.reason = StopReason::Interrupted;
            stop_.where = here();
            return stop_;
        }
    } catch (Stopped &stopped) {
        // CS:IP names the stopping instruction again, which is what lets a run after WaitingForKey
        // repeat it.
        static_cast<Core &>(s) = saved;
        if (stopped.stop.reason == StopReason::UnsupportedInstruction && current)
            stopped.stop.instruction = *current;
        // The instruction that ends the program counts as executed; one that stopped for another
        // reason does not.
        if (stopped.stop.reason == StopReason::Exited) ++done;
        executed_ += done;
        stop_ = stopped.stop;
        return stop_;
    }
    executed_ += done;
    stop_ = Stop{};
    stop_.reason = StopReason::LimitReached;
    stop_.where = here();
    return stop_;
}

// Relies on the order of Reg: 0 to 7 index r, 8 to 11 index seg, then come ip and the flags, which
// are computed on request.
uint16_t Computer::reg(Reg r) const {
    const State &s = *state_;
    int i = static_cast<int>(r);
    if (i < 8) return s.r[i];
    if (i < 12) return s.seg[i - 8];
    if (r == Reg::ip) return s.ip;
    return s.flags();
}

void Computer::setReg(Reg r, uint16_t value) {
    State &s = *state_;
    int i = static_cast<int>(r);
    if (i < 8)
        s.r[i] = value;
    else if (i < 12)
        s.seg[i - 8] = value;
    else if (r == Reg::ip)
        s.ip = value;
    else
        s.setFlags(value);
}

Registers Computer::registers() const {
    Registers regs;
    for (int i = 0; i < regCount; ++i) regs.words[i] = reg(static_cast<Reg>(i));
    return regs;
}

void Computer::setRegisters(const Registers &regs) {
    for (int i = 0; i < regCount; ++i) setReg(static_cast<Reg>(i), regs.words[i]);
}

std::optional<uint8_t> Computer::peek(uint32_t linear) const {
    const State &s = *state_;
    if (s.memory == Memory::Flat) return s.ram[linear & (flatSize - 1)];
    uint32_t index = linear - s.ramBase;
    if (index >= dosSize) return std::nullopt;
    return s.ram[index];
}

bool Computer::poke(uint32_t linear, uint8_t value) {
    State &s = *state_;
    if (s.memory == Memory::Flat) {
        s.ram[linear & (flatSize - 1)] = value;
        return true;
    }
    uint32_t index = linear - s.ramBase;
    if (index >= dosSize) return false;
    s.ram[index] = value;
    // An instruction that holds this byte may begin up to maxInstructionBytes - 1 bytes earlier,
    // so each such start is checked; at index 2 only 2, 1 and 0 exist. A slot that holds a
    // different index is left alone.
    for (uint32_t back = 0; back < maxInstructionBytes && back <= index; ++back)
        if (s.slotOf(index - back).index == index - back) s.slotOf(index - back).valid = false;
    blocks::dropCovering(s, index);
    return true;
}

Instruction Computer::decodeAt(Address at) const {
    uint8_t bytes[maxInstructionBytes];
    std::size_t available = 0;
    for (; available < maxInstructionBytes; ++available) {
        // Flat memory wraps the offset within the segment; DOS memory goes on linearly, so reading
        // ends at the end of the segment and decode() gets fewer bytes.
        auto byte = state_->memory == Memory::Flat
                        ? peek(Address{at.segment, static_cast<uint16_t>(at.offset + available)})
                        : peek(at.linear() + static_cast<uint32_t>(available));
        if (!byte) break;
        bytes[available] = *byte;
    }
    return decode(bytes, available, at.offset);
}

} // namespace machine
