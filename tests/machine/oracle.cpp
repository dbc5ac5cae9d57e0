#include "oracle.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <unicorn/unicorn.h>

namespace oracle {

namespace {

using machine::Computer;
using machine::Op;
using machine::OperandKind;
using machine::Reg;
using machine::StopReason;

constexpr uint32_t segmentBase = 0x10000;
constexpr uint32_t segmentSize = 0x10000;
constexpr uint16_t trapFlag = 0x0100;

std::string hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

// The keyboard and screen of a test run.
class TestConsole : public machine::Console {
  public:
    explicit TestConsole(const std::string &keys) : keys_(keys) {}
    // A program that writes without end (function 09h writes up to 64 KB an instruction) is
    // stopped at a megabyte, as by a closed output.
    static constexpr std::size_t outputCap = 1 << 20;
    bool put(uint8_t byte) override {
        if (output.size() >= outputCap) return false;
        output += static_cast<char>(byte);
        return true;
    }
    machine::Key takeKey() override {
        machine::Key key;
        if (next_ >= keys_.size()) {
            key.status = machine::Key::Status::Ended;
            return key;
        }
        key.code = static_cast<uint8_t>(keys_[next_++]);
        return key;
    }
    std::string output;

  private:
    std::string keys_;
    std::size_t next_ = 0;
};

End endOf(StopReason reason) {
    switch (reason) {
    case StopReason::None:
    case StopReason::LimitReached:
        return End::Running;
    case StopReason::Exited:
        return End::Exited;
    case StopReason::DivideOverflow:
        return End::DivideOverflow;
    case StopReason::InvalidInstruction:
        return End::Invalid;
    case StopReason::MemoryFault:
        return End::MemoryFault;
    case StopReason::InputEnded:
        return End::InputEnded;
    default:
        return End::Unsupported;
    }
}

constexpr uc_x86_reg unicornRegs[] = {UC_X86_REG_AX, UC_X86_REG_CX,    UC_X86_REG_DX, UC_X86_REG_BX,
                                      UC_X86_REG_SP, UC_X86_REG_BP,    UC_X86_REG_SI, UC_X86_REG_DI,
                                      UC_X86_REG_ES, UC_X86_REG_CS,    UC_X86_REG_SS, UC_X86_REG_DS,
                                      UC_X86_REG_IP, UC_X86_REG_EFLAGS};

// The machine's program on Unicorn: the same segment and registers, and a DOS of the same few
// services in an interrupt hook that builds the interrupt's frame on the stack as the machine
// does.
class Unicorn {
  public:
    explicit Unicorn(const Computer &from, const std::string &keys)
        : memory_(segmentSize, 0), keys_(keys) {
        for (uint32_t i = 0; i < segmentSize; ++i)
            memory_[i] = from.peek(segmentBase + i).value_or(0);
        if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc_) != UC_ERR_OK) std::abort();
        uc_mem_map_ptr(uc_, segmentBase, segmentSize, UC_PROT_ALL, memory_.data());
        uc_hook hook;
        uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void *>(&onInterrupt), this, 1, 0);
        for (int i = 0; i < machine::regCount; ++i)
            set(static_cast<Reg>(i), from.reg(static_cast<Reg>(i)));
    }
    ~Unicorn() { uc_close(uc_); }
    Unicorn(const Unicorn &) = delete;
    Unicorn &operator=(const Unicorn &) = delete;

    uint16_t get(Reg r) const {
        uint64_t value = 0;
        uc_reg_read(uc_, unicornRegs[static_cast<int>(r)], &value);
        return static_cast<uint16_t>(value);
    }
    void set(Reg r, uint16_t value) {
        uint64_t wide = value;
        if (r == Reg::flags) wide &= 0x0FFF; // the 386's IOPL and NT stay clear
        uc_reg_write(uc_, unicornRegs[static_cast<int>(r)], &wide);
    }

    // At most `count` instructions.
    End run(uint64_t count) { return start(0xFFFFFFFF, 0, count); }
    // Up to the instruction at the linear address `until`, for at most `microseconds` when
    // that is not 0. (One engine is never run both ways: Unicorn 2.0.1 fails once a run
    // with a count follows one without.)
    End runUntil(uint64_t until, uint64_t microseconds) { return start(until, microseconds, 0); }

  private:
    End start(uint64_t until, uint64_t microseconds, uint64_t count) {
        uint64_t begin = (uint64_t{get(Reg::cs)} << 4) + get(Reg::ip);
        // Unicorn checks for the end of a run in the code it translates, and keeps that code:
        // what was translated around the last end and around this one goes.
        if (count == 0) {
            uc_ctl_remove_cache(uc_, begin, begin + 1);
            uc_ctl_remove_cache(uc_, until, until + 1);
        }
        uc_err error = uc_emu_start(uc_, begin, until, microseconds, count);
        if (end_ != End::Running) return end_;
        switch (error) {
        case UC_ERR_OK:
            return End::Running;
        case UC_ERR_INSN_INVALID:
            return end_ = End::Invalid;
        default:
            return end_ = End::MemoryFault;
        }
    }

  public:
    std::string output;
    int exitCode = 0;
    const std::vector<uint8_t> &memory() const { return memory_; }
    // The bytes of the segment that the two are meant to fill differently: the FLAGS of an
    // interrupt frame (a 386 keeps other values in its upper bits, and the arithmetic flags
    // may be undefined ones), and the return address of the divide fault (the 8086 returns to
    // the next instruction, a 386 to the division).
    std::set<uint32_t> maskedBytes;

  private:
    static void onInterrupt(uc_engine *, uint32_t number, void *self) {
        static_cast<Unicorn *>(self)->serve(static_cast<uint8_t>(number));
    }

    void stopWith(End end, int code = 0) {
        end_ = end;
        exitCode = code;
        uc_emu_stop(uc_);
    }

    // The words the machine pushes before it serves an interrupt; false when one of them
    // falls outside the segment.
    bool pushFrame(bool divideFault) {
        uint16_t ss = get(Reg::ss), sp = get(Reg::sp);
        uint16_t words[3] = {static_cast<uint16_t>((get(Reg::flags) & 0x0FFF) | 0xF000),
                             get(Reg::cs), get(Reg::ip)};
        for (int n = 0; n < 3; ++n) {
            sp = static_cast<uint16_t>(sp - 2);
            uint32_t index = (uint32_t{ss} << 4) + sp - segmentBase;
            if (index >= segmentSize - 1) return false;
            memory_[index] = static_cast<uint8_t>(words[n]);
            memory_[index + 1] = static_cast<uint8_t>(words[n] >> 8);
            if (n == 0 || (n == 2 && divideFault)) maskedBytes.insert({index, index + 1});
        }
        return true;
    }

    void serve(uint8_t number) {
        uint16_t ax = get(Reg::ax);
        uint8_t function = static_cast<uint8_t>(ax >> 8);
        if (number != 0x00 && number != 0x20 && number != 0x21) return stopWith(End::Unsupported);
        if (!pushFrame(number == 0x00)) return stopWith(End::MemoryFault);
        if (number == 0x00) {
            output += "Divide overflow\r\n";
            return stopWith(End::DivideOverflow);
        }
        if (number == 0x20) return stopWith(End::Exited);
        switch (function) {
        case 0x00:
            return stopWith(End::Exited);
        case 0x4C:
            return stopWith(End::Exited, ax & 0xFF);
        case 0x02: {
            uint8_t c = static_cast<uint8_t>(get(Reg::dx));
            output += static_cast<char>(c);
            set(Reg::ax, static_cast<uint16_t>((ax & 0xFF00) | c));
            return;
        }
        case 0x09: {
            uint16_t ds = get(Reg::ds), offset = get(Reg::dx);
            for (unsigned n = 0; n < 0x10000; ++n, ++offset) {
                uint32_t index = (uint32_t{ds} << 4) + offset - segmentBase;
                if (index >= segmentSize) return stopWith(End::MemoryFault);
                char c = static_cast<char>(memory_[index]);
                if (c == '$') return;
                output += c;
            }
            return stopWith(End::MemoryFault);
        }
        case 0x01:
        case 0x08: {
            if (next_ >= keys_.size()) return stopWith(End::InputEnded);
            uint8_t key = static_cast<uint8_t>(keys_[next_++]);
            if (function == 0x01) output += static_cast<char>(key);
            set(Reg::ax, static_cast<uint16_t>((ax & 0xFF00) | key));
            return;
        }
        default:
            return stopWith(End::Unsupported);
        }
    }

    uc_engine *uc_ = nullptr;
    std::vector<uint8_t> memory_;
    std::string keys_;
    std::size_t next_ = 0;
    End end_ = End::Running;
};

bool isShiftOrRotate(Op op) {
    return op == Op::Rol || op == Op::Ror || op == Op::Rcl || op == Op::Rcr || op == Op::Shl ||
           op == Op::Shr || op == Op::Sar;
}

bool isString(Op op) {
    return op == Op::Movs || op == Op::Cmps || op == Op::Stos || op == Op::Lods || op == Op::Scas;
}

// Whether an instruction may go on elsewhere than at the next one.
bool jumps(const machine::Instruction &ins) {
    switch (ins.op) {
    case Op::Jcc:
    case Op::Jmp:
    case Op::JmpFar:
    case Op::Call:
    case Op::CallFar:
    case Op::Ret:
    case Op::RetFar:
    case Op::Iret:
    case Op::Int:
    case Op::Into:
    case Op::Loop:
    case Op::Loope:
    case Op::Loopne:
    case Op::Jcxz:
    case Op::Bound:
    case Op::Div:
    case Op::Idiv:
    case Op::Aam:
        return true;
    default:
        return false;
    }
}

// The count of a shift: its immediate, 1, or CL.
unsigned shiftCount(const machine::Instruction &ins, const Computer &computer) {
    if (ins.src.kind == OperandKind::Imm) return ins.src.value & 0xFF;
    if (ins.src.kind == OperandKind::Const1) return 1;
    return computer.reg(Reg::cx) & 0xFF;
}

// A word of the stack, or 0 outside the segment.
uint16_t stackWord(const Computer &computer, unsigned above) {
    uint32_t at = (uint32_t{computer.reg(Reg::ss)} << 4) +
                  static_cast<uint16_t>(computer.reg(Reg::sp) + above);
    return static_cast<uint16_t>(computer.peek(at).value_or(0) | computer.peek(at + 1).value_or(0)
                                                                     << 8);
}

// The value of an operand of a division: a register or a word or byte in memory.
std::optional<uint16_t> divisorOf(const machine::Instruction &ins, const Computer &computer) {
    const machine::Operand &o = ins.dst;
    if (o.kind == OperandKind::Reg) {
        if (ins.width == 2) return computer.reg(static_cast<Reg>(o.reg));
        uint16_t word = computer.reg(static_cast<Reg>(o.reg & 3));
        return o.reg < 4 ? word & 0xFF : word >> 8;
    }
    return std::nullopt; // in memory: left out of the comparison below
}

} // namespace

std::string nameOf(End end) {
    switch (end) {
    case End::Running:
        return "running";
    case End::Exited:
        return "exited";
    case End::DivideOverflow:
        return "divide overflow";
    case End::Invalid:
        return "invalid instruction";
    case End::MemoryFault:
        return "memory fault";
    case End::Unsupported:
        return "unsupported";
    case End::InputEnded:
        return "input ended";
    }
    return "?";
}

bool comparable(const machine::Instruction &ins, const Computer &computer) {
    if (ins.lock || ins.truncated) return false;
    // The 8086 goes on at offset 0 after an instruction that ends the segment; a 386 faults.
    if (ins.ip + ins.length > 0xFFFF) return false;
    if (ins.length > 15) return false; // a 386 faults on a longer run of prefixes
    if (ins.rep && !isString(ins.op)) return false; // the 8086 negates a quotient after rep
    // Two words from FFFDh up (a far pointer, bound's pair): the 8086 takes the second from
    // offset 0 of the segment, a 386 faults at the segment's end.
    if (ins.op == Op::Les || ins.op == Op::Lds || ins.op == Op::Bound || ins.op == Op::CallFar ||
        ins.op == Op::JmpFar)
        if (auto at = machine::operandAddress(ins, computer.registers()); at && at->offset > 0xFFFC)
            return false;
    switch (ins.op) {
    case Op::Invalid:
    case Op::Sal6:
    case Op::Aaa:
    case Op::Aas:
    case Op::Daa:
    case Op::Das:
    case Op::Pushf:
    case Op::In:
    case Op::Out:
    case Op::Ins:
    case Op::Outs:
    case Op::Hlt:
    case Op::Wait:
        return false;
    case Op::Popf:
        return !(stackWord(computer, 0) & trapFlag);
    case Op::Iret:
        return !(stackWord(computer, 4) & trapFlag);
    case Op::Push:
        return !(ins.dst.kind == OperandKind::Reg && ins.dst.reg == 4);
    case Op::Mov:
        // mov to cs, and the segment register numbers 4..7 that the 8086 reads as 0..3
        if (ins.dst.kind == OperandKind::SegReg && ins.dst.reg == 1) return false;
        if (ins.dst.kind == OperandKind::SegReg || ins.src.kind == OperandKind::SegReg)
            for (int i = 0; i + 1 < ins.length; ++i)
                if (ins.bytes[i] == 0x8C || ins.bytes[i] == 0x8E)
                    return ((ins.bytes[i + 1] >> 3) & 7) < 4;
        return true;
    case Op::Pop:
        return !(ins.dst.kind == OperandKind::SegReg && ins.dst.reg == 1); // pop cs
    case Op::Int:
        // Unicorn tells int 06h from the processor's invalid-opcode fault by nothing: both
        // end its run as an invalid instruction.
        return ins.dst.value != 6;
    case Op::Idiv: {
        // The 8086 faults on the quotient -32768 (-128), which a 386 gives.
        std::optional<uint16_t> divisor = divisorOf(ins, computer);
        if (!divisor) return false;
        if (*divisor == 0) return true;
        int64_t dividend = ins.width == 2
                               ? static_cast<int32_t>(uint32_t{computer.reg(Reg::dx)} << 16 |
                                                      computer.reg(Reg::ax))
                               : static_cast<int16_t>(computer.reg(Reg::ax));
        int64_t by = ins.width == 2 ? static_cast<int16_t>(*divisor)
                                    : static_cast<int8_t>(static_cast<uint8_t>(*divisor));
        int64_t quotient = dividend / by;
        return quotient != (ins.width == 2 ? -32768 : -128);
    }
    default:
        break;
    }
    if (isShiftOrRotate(ins.op)) {
        unsigned count = shiftCount(ins, computer);
        unsigned bits = ins.width * 8u;
        if (count > 31) return false;
        // A 386 leaves CF undefined for shl and shr by the width or more; the 8086 clears it.
        if ((ins.op == Op::Shl || ins.op == Op::Shr) && count >= bits) return false;
    }
    return true;
}

uint16_t definedFlags(const machine::Instruction &ins) {
    constexpr uint16_t cf = 0x001, pf = 0x004, af = 0x010, zf = 0x040, sf = 0x080, of = 0x800;
    constexpr uint16_t all = cf | pf | af | zf | sf | of;
    switch (ins.op) {
    case Op::And:
    case Op::Or:
    case Op::Xor:
    case Op::Test:
        return all & ~af;
    case Op::Mul:
    case Op::Imul:
        return cf | of;
    case Op::Div:
    case Op::Idiv:
        return 0;
    case Op::Aam:
    case Op::Aad:
        return sf | zf | pf;
    case Op::Shl:
    case Op::Shr:
    case Op::Sar:
        return ins.src.kind == OperandKind::Const1 ? all & ~af : all & ~(af | of);
    case Op::Rol:
    case Op::Ror:
    case Op::Rcl:
    case Op::Rcr:
        return ins.src.kind == OperandKind::Const1 ? cf | of : cf;
    default:
        return all;
    }
}

Result lockstep(const std::vector<uint8_t> &image, const std::string &keys, uint64_t limit) {
    Result result;
    Computer ours;
    TestConsole console(keys);
    ours.attach(&console);
    ours.loadCom(image);
    Unicorn theirs(ours, keys);
    for (; result.compared < limit; ++result.compared) {
        machine::Instruction ins = ours.decodeAt(ours.here());
        if (!comparable(ins, ours)) {
            result.leftTheSet = true;
            break;
        }
        machine::Address start = ours.here();
        std::string where = machine::formatAddress(ours.here()) + " " + machine::format(ins);
        End mine = endOf(ours.step().reason);
        if (ours.stop().reason == StopReason::OutputFailed) {
            // the output's cap, which Unicorn's DOS does not have: the instruction is left
            // half done
            result.leftTheSet = true;
            result.output = console.output;
            return result;
        }
        // Unicorn runs up to where the machine went: it counts each round of a string
        // instruction with rep, and once more an instruction that stores into its own
        // translated code (it starts that instruction afresh), so a count would not do. When
        // the machine stopped, so must Unicorn, within the instruction.
        uint64_t begin = (uint64_t{start.segment} << 4) + start.offset;
        uint64_t until = (uint64_t{ours.reg(Reg::cs)} << 4) + ours.reg(Reg::ip);
        if (mine == End::Running && until == begin && jumps(ins)) {
            result.leftTheSet = true; // an instruction that jumps to itself: no end to run to
            break;
        }
        End other = mine == End::Running ? theirs.runUntil(until, 0)
                                         : theirs.runUntil(begin + ins.length, 0);
        // Unicorn faults at a jump to code outside the segment, the machine when it fetches
        // from there.
        if (mine == End::Running && other == End::MemoryFault) {
            mine = endOf(ours.step().reason);
        }
        if (std::getenv("ORACLE_TRACE")) // every step, for a look at a difference
            std::fprintf(stderr, "%s (%s): the machine %s, Unicorn %s at %04X\n", where.c_str(),
                         machine::formatBytes(ins).c_str(), nameOf(mine).c_str(),
                         nameOf(other).c_str(), theirs.get(Reg::ip));
        if (mine != other) {
            result.difference =
                where + ": the machine " + nameOf(mine) + ", Unicorn " + nameOf(other);
            break;
        }
        if (mine != End::Running) {
            result.end = mine;
            result.exitCode = ours.stop().exitCode;
            if (ours.stop().exitCode != theirs.exitCode)
                result.difference = where + ": exit codes " + std::to_string(ours.stop().exitCode) +
                                    " and " + std::to_string(theirs.exitCode);
            break;
        }
        uint16_t defined = definedFlags(ins);
        for (int i = 0; i < machine::regCount; ++i) {
            Reg r = static_cast<Reg>(i);
            uint16_t a = ours.reg(r), b = theirs.get(r);
            if (r == Reg::flags) {
                a &= defined;
                b &= defined;
            }
            if (a != b)
                result.difference += where + ": " + std::string(machine::regName(r)) + " " +
                                     hex(a) + " (Unicorn " + hex(b) + "); ";
        }
        if (!result.difference.empty()) break;
        // The flags left undefined take Unicorn's values, so that both go on alike.
        uint16_t flags = ours.reg(Reg::flags), otherFlags = theirs.get(Reg::flags);
        uint16_t undefined = machine::arithmeticFlags & ~defined;
        ours.setReg(Reg::flags,
                    static_cast<uint16_t>((flags & ~undefined) | (otherFlags & undefined)));
    }
    result.output = console.output;
    if (result.difference.empty() && console.output != theirs.output)
        result.difference = "output \"" + console.output + "\" (Unicorn \"" + theirs.output + "\")";
    return result;
}

namespace {

// Whether every instruction of the run on the machine is one the two should agree on: the
// machine once more, an instruction at a time.
bool staysInTheSet(const std::vector<uint8_t> &image, const std::string &keys, uint64_t count) {
    Computer ours;
    TestConsole console(keys);
    ours.attach(&console);
    ours.loadCom(image);
    for (uint64_t n = 0; n <= count; ++n) {
        if (!comparable(ours.decodeAt(ours.here()), ours)) return false;
        if (ours.step().reason != StopReason::LimitReached) return true;
    }
    return true;
}

} // namespace

Result wholeRun(const std::vector<uint8_t> &image, const std::string &keys, uint64_t limit) {
    Result result;
    Computer ours;
    TestConsole console(keys);
    ours.attach(&console);
    ours.loadCom(image);
    Unicorn theirs(ours, keys);
    End mine = endOf(ours.run(limit).reason);
    result.end = mine;
    result.exitCode = ours.stop().exitCode;
    result.output = console.output;
    if (ours.stop().reason == StopReason::OutputFailed) {
        result.end = End::Running;
        result.leftTheSet = true;
    }
    if (result.end == End::Running) return result;
    // Unicorn counts each round of a string instruction with rep.
    End other = theirs.run(ours.instructions() * 4 + 100000);
    std::string &d = result.difference;
    if (mine != other)
        d = "the machine " + nameOf(mine) + " at " + machine::formatAddress(ours.stop().where) +
            ", Unicorn " + nameOf(other) + "; ";
    else if (ours.stop().exitCode != theirs.exitCode)
        d = "exit codes " + std::to_string(ours.stop().exitCode) + " and " +
            std::to_string(theirs.exitCode) + "; ";
    if (console.output != theirs.output)
        d += "output \"" + console.output + "\" (Unicorn \"" + theirs.output + "\"); ";
    if (d.empty() && mine != End::MemoryFault && mine != End::Invalid && mine != End::Unsupported) {
        for (int i = 0; i < 12; ++i) {
            Reg r = static_cast<Reg>(i);
            if (ours.reg(r) != theirs.get(r))
                d += std::string(machine::regName(r)) + " " + hex(ours.reg(r)) + " (Unicorn " +
                     hex(theirs.get(r)) + "); ";
        }
        for (uint32_t i = 0; i < segmentSize; ++i) {
            uint8_t byte = ours.peek(segmentBase + i).value_or(0);
            if (byte != theirs.memory()[i] && !theirs.maskedBytes.count(i)) {
                d += "memory at 1000:" + hex(i) + " " + hex(byte) + " (Unicorn " +
                     hex(theirs.memory()[i]) + "); ";
                break;
            }
        }
    }
    if (!d.empty() && !staysInTheSet(image, keys, ours.instructions())) {
        result.leftTheSet = true;
        d.clear();
    }
    return result;
}

} // namespace oracle
