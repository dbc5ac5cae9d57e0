// The decoder: bytes to an Instruction, for the executor and for listings alike.
#include "instruction.h"

namespace machine {

namespace {

// The bytes of one instruction, read one at a time; past the end they read as 0 and the
// instruction is marked truncated.
struct Reader {
    const uint8_t *code;
    std::size_t available;
    Instruction &out;
    std::size_t at = 0;

    // The position advances even when no byte is left, so decode() can tell afterwards that an
    // instruction ran beyond the longest length. Bytes are recorded in the instruction as they are
    // read.
    uint8_t byte() {
        uint8_t value = 0;
        if (at < available && at < maxInstructionBytes) {
            value = code[at];
            out.bytes[at] = value;
        } else {
            out.truncated = true;
        }
        ++at;
        return value;
    }
    // Low byte first: 34 12 gives 1234h. The low byte is read in a statement of its own, which
    // fixes the order of the two reads.
    uint16_t word() {
        uint16_t low = byte();
        return static_cast<uint16_t>(low | byte() << 8);
    }
    // Sign-extends to 16 bits: FEh becomes FFFEh, which adds as -2 in wrapping arithmetic.
    uint16_t signedByte() { return static_cast<uint16_t>(static_cast<int8_t>(byte())); }
};

// Indexed by bits 3 to 5 of the opcodes below 40h and by the reg field of 80h to 83h; both use the
// same order.
constexpr Op aluOps[8] = {Op::Add, Op::Or, Op::Adc, Op::Sbb, Op::And, Op::Sub, Op::Xor, Op::Cmp};
// Indexed by the reg field. Entry 6 keeps the table aligned, but the decoder turns that value away
// before the lookup.
constexpr Op shiftOps[8] = {Op::Rol, Op::Ror, Op::Rcl,  Op::Rcr,
                            Op::Shl, Op::Shr, Op::Sal6, Op::Sar};
constexpr Op group3Ops[8] = {Op::Test, Op::Invalid, Op::Not, Op::Neg,
                             Op::Mul,  Op::Imul,    Op::Div, Op::Idiv};

// The number alone does not tell a byte register from a word register: 0 is AL or AX according to
// the width of the instruction.
Operand reg(uint8_t number) {
    Operand o;
    o.kind = OperandKind::Reg;
    o.reg = number;
    return o;
}
Operand imm(uint16_t value) {
    Operand o;
    o.kind = OperandKind::Imm;
    o.value = value;
    return o;
}
// Holds the finished offset within the segment, not the distance encoded in the instruction.
Operand near(uint16_t target) {
    Operand o;
    o.kind = OperandKind::Near;
    o.value = target;
    return o;
}

struct ModRm {
    uint8_t mod, reg, rm;
    Operand operand; // the r/m operand
};

// modrm = mod reg r/m [disp8 | disp16]
ModRm modRm(Reader &in) {
    // 46h, for example, splits into mod 1, reg 0, r/m 6: a BP-based operand with a one-byte
    // displacement. The displacement is consumed here, so callers must call this before they read
    // an immediate, which follows it in the code.
    uint8_t byte = in.byte();
    ModRm m{static_cast<uint8_t>(byte >> 6),
            static_cast<uint8_t>((byte >> 3) & 7),
            static_cast<uint8_t>(byte & 7),
            {}};
    if (m.mod == 3) {
        m.operand = reg(m.rm);
        return m;
    }
    m.operand.kind = OperandKind::Mem;
    // The encoding that would mean BP without a displacement stands for a plain 16-bit address
    // instead.
    if (m.mod == 0 && m.rm == 6) {
        m.operand.base = Base::Direct;
        m.operand.value = in.word();
        return m;
    }
    // The cast needs the first eight values of Base to follow the r/m numbering. With mod 0 the
    // displacement keeps its default.
    m.operand.base = static_cast<Base>(m.rm);
    if (m.mod == 1) m.operand.value = in.signedByte();
    if (m.mod == 2) m.operand.value = in.word();
    return m;
}

// Changes only the operation; the bytes, prefixes and address already gathered stay for whoever
// reports the instruction.
Instruction invalid(Instruction &ins) {
    ins.op = Op::Invalid;
    return ins;
}

// The instructions of one opcode byte, after the prefixes.
void decodeOpcode(Reader &in, Instruction &ins, uint8_t opcode) {
    // Replaces both operands, with empty ones where none are given, so an operand added separately
    // must be assigned after this call. The condition, the third operand and the prefixes are not
    // touched.
    auto set = [&](Op op, uint8_t width, Operand dst = {}, Operand src = {}) {
        ins.op = op;
        ins.width = width;
        ins.dst = dst;
        ins.src = src;
    };
    // Bit 0 chooses byte or word for many opcodes; the cases that differ set the width themselves.
    uint8_t width = (opcode & 1) ? 2 : 1;
    auto immOf = [&](uint8_t w) { return imm(w == 2 ? in.word() : in.byte()); };

    // The eight arithmetic operations: 00h..3Fh, the low three bits giving the form.
    if (opcode < 0x40 && (opcode & 7) < 6) {
        // 2B C3, for example: 2Bh >> 3 is 5, Sub, and form 3 means a word with the register as
        // destination; C3h gives reg 0 and r/m 3, so it is sub ax, bx.
        Op op = aluOps[opcode >> 3];
        uint8_t form = opcode & 7;
        if (form < 4) {
            ModRm m = modRm(in);
            bool toReg = form & 2;
            width = (form & 1) ? 2 : 1;
            if (toReg)
                set(op, width, reg(m.reg), m.operand);
            else
                set(op, width, m.operand, reg(m.reg));
        } else {
            // Forms 4 and 5 have no modrm byte: AL or AX with an immediate of the same width.
            width = (form & 1) ? 2 : 1;
            set(op, width, reg(0), immOf(width));
        }
        return;
    }
    if (opcode >= 0x40 && opcode < 0x60) {
        // Eight opcodes per operation: 4Bh gives (4Bh - 40h) >> 3 = 1, Dec, with register 3, BX.
        static constexpr Op ops[4] = {Op::Inc, Op::Dec, Op::Push, Op::Pop};
        set(ops[(opcode - 0x40) >> 3], 2, reg(opcode & 7));
        return;
    }
    if (opcode >= 0x70 && opcode < 0x80) {
        // Read before the target is formed, because in.at must by then count the whole
        // instruction, prefixes included. At IP 0100h, 74 FE gives 0100h + 2 - 2 = 0100h, a jump
        // to itself.
        uint16_t rel = in.signedByte();
        set(Op::Jcc, 2, near(static_cast<uint16_t>(ins.ip + in.at + rel)));
        ins.condition = opcode & 15;
        return;
    }
    // 90h, which would exchange AX with itself, is left to the switch as Nop.
    if (opcode >= 0x91 && opcode <= 0x97) {
        set(Op::Xchg, 2, reg(0), reg(opcode & 7));
        return;
    }
    if (opcode >= 0xB0 && opcode <= 0xBF) {
        // Here bit 3 selects the width, since the low three bits hold the register.
        width = opcode < 0xB8 ? 1 : 2;
        set(Op::Mov, width, reg(opcode & 7), immOf(width));
        return;
    }
    if (opcode >= 0xD8 && opcode <= 0xDF) { // x87
        // The operand is still read, so that the length covers its displacement although the
        // instruction is invalid.
        modRm(in);
        invalid(ins);
        return;
    }
    Operand sreg;
    sreg.kind = OperandKind::SegReg;
    switch (opcode) {
    case 0x06:
    case 0x0E:
    case 0x16:
    case 0x1E:
        // Bits 3 and 4 are the segment register: 06h gives 0 (ES), 0Eh 1 (CS), 16h 2 (SS), 1Eh 3
        // (DS).
        sreg.reg = static_cast<uint8_t>(opcode >> 3);
        set(Op::Push, 2, sreg);
        return;
    case 0x07:
    case 0x17:
    case 0x1F:
        sreg.reg = static_cast<uint8_t>(opcode >> 3);
        set(Op::Pop, 2, sreg);
        return;
    case 0x27:
        set(Op::Daa, 1);
        return;
    case 0x2F:
        set(Op::Das, 1);
        return;
    case 0x37:
        set(Op::Aaa, 1);
        return;
    case 0x3F:
        set(Op::Aas, 1);
        return;
    case 0x60:
        set(Op::Pusha, 2);
        return;
    case 0x61:
        set(Op::Popa, 2);
        return;
    case 0x62: {
        ModRm m = modRm(in);
        // Leaving the switch with break leads to invalid() at the end of the function; the cases
        // below reject encodings the same way.
        if (m.mod == 3) break;
        set(Op::Bound, 2, reg(m.reg), m.operand);
        return;
    }
    case 0x68:
        set(Op::Push, 2, imm(in.word()));
        return;
    case 0x6A:
        set(Op::Push, 2, imm(in.signedByte()));
        return;
    case 0x69:
    case 0x6B: {
        ModRm m = modRm(in);
        set(Op::Imul, 2, reg(m.reg), m.operand);
        // Assigned after the r/m operand has been read, since the constant follows any
        // displacement. 6Bh holds one byte that is sign-extended.
        ins.third = imm(opcode == 0x69 ? in.word() : in.signedByte());
        return;
    }
    case 0x6C:
    case 0x6D:
        set(Op::Ins, width);
        return;
    case 0x6E:
    case 0x6F:
        set(Op::Outs, width);
        return;
    case 0x80:
    case 0x81:
    case 0x82:
    case 0x83: {
        ModRm m = modRm(in);
        width = opcode == 0x80 || opcode == 0x82 ? 1 : 2;
        // 83h pairs a word operand with a sign-extended byte, so FFh stands for FFFFh.
        Operand value = opcode == 0x83 ? imm(in.signedByte()) : immOf(width);
        set(aluOps[m.reg], width, m.operand, value);
        return;
    }
    case 0x84:
    case 0x85: {
        ModRm m = modRm(in);
        set(Op::Test, width, m.operand, reg(m.reg));
        return;
    }
    case 0x86:
    case 0x87: {
        ModRm m = modRm(in);
        set(Op::Xchg, width, m.operand, reg(m.reg));
        return;
    }
    case 0x88:
    case 0x89: {
        ModRm m = modRm(in);
        set(Op::Mov, width, m.operand, reg(m.reg));
        return;
    }
    case 0x8A:
    case 0x8B: {
        ModRm m = modRm(in);
        set(Op::Mov, width, reg(m.reg), m.operand);
        return;
    }
    case 0x8C:
    case 0x8E: {
        // The 8086 reads only the low two bits of the reg field here.
        ModRm m = modRm(in);
        sreg.reg = m.reg & 3;
        // Bit 1 of the opcode gives the direction: 8Ch stores the segment register, 8Eh loads it.
        if (opcode == 0x8C)
            set(Op::Mov, 2, m.operand, sreg);
        else
            set(Op::Mov, 2, sreg, m.operand);
        return;
    }
    case 0x8D: {
        ModRm m = modRm(in);
        if (m.mod == 3) break;
        set(Op::Lea, 2, reg(m.reg), m.operand);
        return;
    }
    case 0x8F: {
        ModRm m = modRm(in);
        // Only reg field 0 is defined for this opcode.
        if (m.reg != 0) break;
        set(Op::Pop, 2, m.operand);
        return;
    }
    case 0x90:
        set(Op::Nop, 2);
        return;
    case 0x98:
        set(Op::Cbw, 2);
        return;
    case 0x99:
        set(Op::Cwd, 2);
        return;
    case 0x9A:
    case 0xEA: {
        Operand far;
        far.kind = OperandKind::Far;
        // The offset precedes the segment: EA 00 01 00 10 jumps to 1000:0100.
        far.value = in.word();
        far.segment = in.word();
        set(opcode == 0x9A ? Op::CallFar : Op::JmpFar, 2, far);
        return;
    }
    case 0x9B:
        set(Op::Wait, 2);
        return;
    case 0x9C:
        set(Op::Pushf, 2);
        return;
    case 0x9D:
        set(Op::Popf, 2);
        return;
    case 0x9E:
        set(Op::Sahf, 1);
        return;
    case 0x9F:
        set(Op::Lahf, 1);
        return;
    case 0xA0:
    case 0xA1:
    case 0xA2:
    case 0xA3: {
        // These forms have no modrm byte; the address follows the opcode directly, and from A2h on
        // the accumulator is the source.
        Operand direct;
        direct.kind = OperandKind::Mem;
        direct.base = Base::Direct;
        direct.value = in.word();
        width = (opcode & 1) ? 2 : 1;
        if (opcode < 0xA2)
            set(Op::Mov, width, reg(0), direct);
        else
            set(Op::Mov, width, direct, reg(0));
        return;
    }
    case 0xA4:
    case 0xA5:
        set(Op::Movs, width);
        return;
    case 0xA6:
    case 0xA7:
        set(Op::Cmps, width);
        return;
    case 0xA8:
    case 0xA9:
        set(Op::Test, width, reg(0), immOf(width));
        return;
    case 0xAA:
    case 0xAB:
        set(Op::Stos, width);
        return;
    case 0xAC:
    case 0xAD:
        set(Op::Lods, width);
        return;
    case 0xAE:
    case 0xAF:
        set(Op::Scas, width);
        return;
    case 0xC0:
    case 0xC1:
    case 0xD0:
    case 0xD1:
    case 0xD2:
    case 0xD3: {
        ModRm m = modRm(in);
        // Must come before the lookup in shiftOps, whose entry 6 is not accepted as an
        // instruction.
        if (m.reg == 6) break;
        Operand count;
        // Three sources for the count: a byte in the code for C0h and C1h, the constant 1 for D0h
        // and D1h, and CL for D2h and D3h.
        if (opcode <= 0xC1)
            count = imm(in.byte());
        else
            count.kind = opcode <= 0xD1 ? OperandKind::Const1 : OperandKind::Cl;
        set(shiftOps[m.reg], width, m.operand, count);
        return;
    }
    case 0xC2:
        set(Op::Ret, 2, imm(in.word()));
        return;
    case 0xC3:
        set(Op::Ret, 2);
        return;
    case 0xC4:
    case 0xC5: {
        ModRm m = modRm(in);
        if (m.mod == 3) break;
        set(opcode == 0xC4 ? Op::Les : Op::Lds, 2, reg(m.reg), m.operand);
        return;
    }
    case 0xC6:
    case 0xC7: {
        ModRm m = modRm(in);
        if (m.reg != 0) break;
        set(Op::Mov, width, m.operand, immOf(width));
        return;
    }
    case 0xC8: {
        // Read in its own statement because C++ does not fix the order in which arguments are
        // evaluated, and the word precedes the byte in the code.
        Operand size = imm(in.word());
        set(Op::Enter, 2, size, imm(in.byte()));
        return;
    }
    case 0xC9:
        set(Op::Leave, 2);
        return;
    case 0xCA:
        set(Op::RetFar, 2, imm(in.word()));
        return;
    case 0xCB:
        set(Op::RetFar, 2);
        return;
    case 0xCC:
        set(Op::Int, 2, imm(3));
        return;
    case 0xCD:
        set(Op::Int, 2, imm(in.byte()));
        return;
    case 0xCE:
        set(Op::Into, 2);
        return;
    case 0xCF:
        set(Op::Iret, 2);
        return;
    // The second byte, 0Ah in the usual decimal form, is kept as an operand, so other bases decode
    // too.
    case 0xD4:
        set(Op::Aam, 1, imm(in.byte()));
        return;
    case 0xD5:
        set(Op::Aad, 1, imm(in.byte()));
        return;
    case 0xD7:
        set(Op::Xlat, 1);
        return;
    case 0xE0:
    case 0xE1:
    case 0xE2:
    case 0xE3: {
        static constexpr Op ops[4] = {Op::Loopne, Op::Loope, Op::Loop, Op::Jcxz};
        // The distance is a signed byte even for these loops, counted from the end of the
        // instruction as for the conditional jumps.
        uint16_t rel = in.signedByte();
        set(ops[opcode - 0xE0], 2, near(static_cast<uint16_t>(ins.ip + in.at + rel)));
        return;
    }
    case 0xE4:
    case 0xE5:
        set(Op::In, width, reg(0), imm(in.byte()));
        return;
    case 0xE6:
    case 0xE7:
        set(Op::Out, width, imm(in.byte()), reg(0));
        return;
    case 0xEC:
    case 0xED: {
        Operand dx;
        dx.kind = OperandKind::Dx;
        set(Op::In, width, reg(0), dx);
        return;
    }
    case 0xEE:
    case 0xEF: {
        Operand dx;
        dx.kind = OperandKind::Dx;
        set(Op::Out, width, dx, reg(0));
        return;
    }
    case 0xE8:
    case 0xE9: {
        // A 16-bit distance reaches the whole segment, as the sum wraps: at 0100h, E8 10 00 gives
        // 0100h + 3 + 10h = 0113h.
        uint16_t rel = in.word();
        set(opcode == 0xE8 ? Op::Call : Op::Jmp, 2,
            near(static_cast<uint16_t>(ins.ip + in.at + rel)));
        return;
    }
    case 0xEB: {
        uint16_t rel = in.signedByte();
        set(Op::Jmp, 2, near(static_cast<uint16_t>(ins.ip + in.at + rel)));
        return;
    }
    case 0xF4:
        set(Op::Hlt, 2);
        return;
    case 0xF5:
        set(Op::Cmc, 2);
        return;
    case 0xF6:
    case 0xF7: {
        ModRm m = modRm(in);
        Op op = group3Ops[m.reg];
        if (op == Op::Invalid) break;
        set(op, width, m.operand);
        // Of this group only Test carries an immediate. It is read after the displacement and
        // stored after set(), which would have emptied src.
        if (op == Op::Test) ins.src = immOf(width);
        return;
    }
    case 0xF8:
        set(Op::Clc, 2);
        return;
    case 0xF9:
        set(Op::Stc, 2);
        return;
    case 0xFA:
        set(Op::Cli, 2);
        return;
    case 0xFB:
        set(Op::Sti, 2);
        return;
    case 0xFC:
        set(Op::Cld, 2);
        return;
    case 0xFD:
        set(Op::Std, 2);
        return;
    case 0xFE: {
        ModRm m = modRm(in);
        if (m.reg > 1) break;
        set(m.reg == 0 ? Op::Inc : Op::Dec, 1, m.operand);
        return;
    }
    case 0xFF: {
        ModRm m = modRm(in);
        static constexpr Op ops[8] = {Op::Inc, Op::Dec,    Op::Call, Op::CallFar,
                                      Op::Jmp, Op::JmpFar, Op::Push, Op::Invalid};
        Op op = ops[m.reg];
        // The far forms load offset and segment from memory, so a register operand is refused.
        bool needsMemory = op == Op::CallFar || op == Op::JmpFar;
        if (op == Op::Invalid || (needsMemory && m.mod == 3)) break;
        set(op, 2, m.operand);
        return;
    }
    // 0Fh: of the two-byte opcodes only the near conditional jumps of the 80386, which the
    // compiler writes for case selectors.
    case 0x0F: {
        // The second byte is consumed even when it is rejected, so the invalid instruction is two
        // bytes long, plus any prefixes.
        uint8_t second = in.byte();
        if (second < 0x80 || second > 0x8F) break;
        uint16_t rel = in.word();
        set(Op::Jcc, 2, near(static_cast<uint16_t>(ins.ip + in.at + rel)));
        ins.condition = second & 15;
        return;
    }
    default:
        break;
    }
    invalid(ins);
}

} // namespace

// At most one operand the decoder produces is of kind Mem, so the order of the checks does not
// matter. Memory reached implicitly, as by string instructions or the stack, is not reported:
// those can give null.
const Operand *Instruction::memoryOperand() const {
    if (dst.kind == OperandKind::Mem) return &dst;
    if (src.kind == OperandKind::Mem) return &src;
    return nullptr;
}

Instruction decode(const uint8_t *code, std::size_t available, uint16_t ip) {
    Instruction ins;
    ins.ip = ip;
    // The reader writes through this reference into ins, filling its bytes and the truncated mark
    // while the opcode is decoded.
    Reader in{code, available, ins};
    for (;;) {
        // Nothing but prefixes up to the longest length: the instruction is invalid and takes all
        // those bytes.
        if (in.at >= maxInstructionBytes) {
            ins.length = static_cast<uint8_t>(maxInstructionBytes);
            return invalid(ins);
        }
        uint8_t byte = in.byte();
        switch (byte) {
        case 0x26:
        case 0x2E:
        case 0x36:
        case 0x3E:
            // 26h, 2Eh, 36h and 3Eh give 0 to 3, the numbering of the segment registers. Of
            // several overrides the last one counts.
            ins.segment = static_cast<int8_t>((byte >> 3) & 3);
            // Goes on with the prefix loop, whereas the break under default leaves only the switch
            // and falls through to the opcode.
            continue;
        case 0xF0:
            ins.lock = true;
            continue;
        case 0xF2:
        case 0xF3:
            // Keeps the prefix byte itself, so the two repeat forms can be told apart; a later one
            // replaces an earlier one.
            ins.rep = byte;
            continue;
        default:
            break;
        }
        decodeOpcode(in, ins, byte);
        break;
    }
    // Operands after many prefixes can run past the longest length. The length is capped, so it
    // never exceeds the bytes recorded. Running out of available bytes alone does not make the
    // operation invalid; callers must look at truncated.
    if (in.at > maxInstructionBytes) {
        ins.op = Op::Invalid;
        in.at = maxInstructionBytes;
    }
    ins.length = static_cast<uint8_t>(in.at);
    return ins;
}

} // namespace machine
