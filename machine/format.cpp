// Intel syntax for listings, traces and messages.
#include "instruction.h"

#include <string_view>

namespace machine {

namespace {

// Turns decoded instructions into text and works out what their memory operands refer to. `format`
// joins the prefixes, the mnemonic and up to three operands; `widthOf` picks the size each operand
// is shown with, and `operand` renders it, passing memory operands on to `memory`. Numbers in
// operands go through `formatHex`, so they share one style. The name tables are indexed directly
// by the decoded fields, so their order is part of the encoding. Nothing here changes the
// instruction or the registers.
constexpr std::string_view wordRegs[8] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"};
// Byte registers 4 to 7 are the high halves of ax, cx, dx and bx, not parts of sp, bp, si and di.
constexpr std::string_view byteRegs[8] = {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"};
constexpr std::string_view segRegs[4] = {"es", "cs", "ss", "ds"};
// In the order of the enum Base. Direct has no entry, so it must be handled before this table is
// indexed.
constexpr std::string_view bases[8] = {"bx+si", "bx+di", "bp+si", "bp+di", "si", "di", "bp", "bx"};
// Indexed by the low four bits of the opcode; each odd entry is the negation of the one before it.
constexpr std::string_view conditions[16] = {"jo", "jno", "jb", "jae", "je", "jne", "jbe", "ja",
                                             "js", "jns", "jp", "jnp", "jl", "jge", "jle", "jg"};

// The switch has no default, so a compiler can warn when a new Op lacks a name; a value outside
// the enum gives "?". The views point to literals and stay valid.
std::string_view mnemonic(const Instruction &ins) {
    switch (ins.op) {
    case Op::Invalid:
        return "(bad)";
    case Op::Add:
        return "add";
    case Op::Or:
        return "or";
    case Op::Adc:
        return "adc";
    case Op::Sbb:
        return "sbb";
    case Op::And:
        return "and";
    case Op::Sub:
        return "sub";
    case Op::Xor:
        return "xor";
    case Op::Cmp:
        return "cmp";
    case Op::Test:
        return "test";
    case Op::Mov:
        return "mov";
    case Op::Xchg:
        return "xchg";
    case Op::Lea:
        return "lea";
    case Op::Lds:
        return "lds";
    case Op::Les:
        return "les";
    case Op::Inc:
        return "inc";
    case Op::Dec:
        return "dec";
    case Op::Not:
        return "not";
    case Op::Neg:
        return "neg";
    case Op::Mul:
        return "mul";
    case Op::Imul:
        return "imul";
    case Op::Div:
        return "div";
    case Op::Idiv:
        return "idiv";
    case Op::Rol:
        return "rol";
    case Op::Ror:
        return "ror";
    case Op::Rcl:
        return "rcl";
    case Op::Rcr:
        return "rcr";
    case Op::Shl:
        return "shl";
    case Op::Shr:
        return "shr";
    case Op::Sal6:
        // Reads like Invalid, but `format` still appends the operands, because its early return
        // tests for Op::Invalid alone.
        return "(bad)";
    case Op::Sar:
        return "sar";
    case Op::Push:
        return "push";
    case Op::Pop:
        return "pop";
    case Op::Pusha:
        return "pusha";
    case Op::Popa:
        return "popa";
    case Op::Pushf:
        return "pushf";
    case Op::Popf:
        return "popf";
    case Op::Sahf:
        return "sahf";
    case Op::Lahf:
        return "lahf";
    case Op::Cbw:
        return "cbw";
    case Op::Cwd:
        return "cwd";
    case Op::Daa:
        return "daa";
    case Op::Das:
        return "das";
    case Op::Aaa:
        return "aaa";
    case Op::Aas:
        return "aas";
    case Op::Aam:
        return "aam";
    case Op::Aad:
        return "aad";
    case Op::Xlat:
        return "xlat";
    case Op::Movs:
        // The size goes into the name because `format` prints no operands for string instructions.
        return ins.width == 1 ? "movsb" : "movsw";
    case Op::Cmps:
        return ins.width == 1 ? "cmpsb" : "cmpsw";
    case Op::Stos:
        return ins.width == 1 ? "stosb" : "stosw";
    case Op::Lods:
        return ins.width == 1 ? "lodsb" : "lodsw";
    case Op::Scas:
        return ins.width == 1 ? "scasb" : "scasw";
    case Op::Ins:
        return ins.width == 1 ? "insb" : "insw";
    case Op::Outs:
        return ins.width == 1 ? "outsb" : "outsw";
    case Op::In:
        return "in";
    case Op::Out:
        return "out";
    case Op::Hlt:
        return "hlt";
    case Op::Jcc:
        return conditions[ins.condition & 15];
    case Op::Jmp:
        return "jmp";
    case Op::JmpFar:
        return "jmp far";
    case Op::Call:
        return "call";
    case Op::CallFar:
        return "call far";
    case Op::Ret:
        return "ret";
    case Op::RetFar:
        return "retf";
    case Op::Iret:
        return "iret";
    case Op::Int:
        return "int";
    case Op::Into:
        return "into";
    case Op::Loopne:
        return "loopne";
    case Op::Loope:
        return "loope";
    case Op::Loop:
        return "loop";
    case Op::Jcxz:
        return "jcxz";
    case Op::Clc:
        return "clc";
    case Op::Stc:
        return "stc";
    case Op::Cmc:
        return "cmc";
    case Op::Cld:
        return "cld";
    case Op::Std:
        return "std";
    case Op::Cli:
        return "cli";
    case Op::Sti:
        return "sti";
    case Op::Wait:
        return "wait";
    case Op::Enter:
        return "enter";
    case Op::Leave:
        return "leave";
    case Op::Bound:
        return "bound";
    case Op::Nop:
        return "nop";
    }
    return "?";
}

bool isString(Op op) {
    return op == Op::Movs || op == Op::Cmps || op == Op::Stos || op == Op::Lods || op == Op::Scas ||
           op == Op::Ins || op == Op::Outs;
}

// A register operand beside a memory operand gives the size; alone, the memory says it.
bool sizeIsPlain(const Instruction &ins) {
    // Cl and Dx do not count as plain: in a shift of memory by cl, the cl is the count and says
    // nothing about the size of what is shifted, so "word ptr" is still needed.
    auto plain = [](const Operand &o) {
        return o.kind == OperandKind::Reg || o.kind == OperandKind::SegReg;
    };
    // These never get a size prefix, whatever their operands are: lea uses just the address, and
    // the others read a pair of words rather than one operand of `width`.
    if (ins.op == Op::Lea || ins.op == Op::Lds || ins.op == Op::Les || ins.op == Op::Bound)
        return true;
    return plain(ins.dst) || plain(ins.src);
}

// Builds an optional size, an optional segment override and the bracketed address, in that order.
// A word operand through bx with displacement 2 and no register beside it gives "word ptr
// [bx+02h]".
std::string memory(const Instruction &ins, const Operand &o) {
    std::string text;
    text.reserve(32);
    if (!sizeIsPlain(ins)) {
        // A far target in memory is an offset and a segment, four bytes together, which `width`
        // cannot express.
        if (ins.op == Op::CallFar || ins.op == Op::JmpFar)
            text = "dword ptr ";
        else
            text = ins.width == 1 ? "byte ptr " : "word ptr ";
    }
    // Just an explicit override is shown; the default segment, ss for forms through bp and ds
    // otherwise, stays unwritten.
    if (ins.segment != noSegment) {
        text += segRegs[ins.segment];
        text += ':';
    }
    text += '[';
    if (o.base == Base::Direct) {
        // A direct address is an unsigned offset, so FFFEh prints as [0FFFEh] and not as a
        // negative displacement.
        text += formatHex(o.value, 2);
    } else {
        text += bases[static_cast<int>(o.base)];
        // Beside a base register the displacement reads as signed: FFFEh becomes -2 and prints as
        // "-02h". A zero displacement is dropped, leaving "[bp]".
        int16_t disp = static_cast<int16_t>(o.value);
        if (disp != 0) {
            // The negation is done in int, so -32768 becomes 32768 without overflow and prints as
            // "-8000h".
            uint16_t size = static_cast<uint16_t>(disp < 0 ? -disp : disp);
            text += disp < 0 ? '-' : '+';
            text += formatHex(size, size < 0x100 ? 1 : 2);
        }
    }
    return text + ']';
}

// `width` matters for registers and immediates; a memory operand takes its size from the
// instruction instead. An empty string means no operand, and `format` skips it.
std::string operand(const Instruction &ins, const Operand &o, uint8_t width) {
    switch (o.kind) {
    case OperandKind::None:
        return "";
    case OperandKind::Reg:
        return std::string(width == 1 ? byteRegs[o.reg & 7] : wordRegs[o.reg & 7]);
    case OperandKind::SegReg:
        return std::string(segRegs[o.reg & 3]);
    case OperandKind::Mem:
        return memory(ins, o);
    case OperandKind::Imm:
        // A value that does not fit in a byte is printed with four digits even at width 1, so no
        // digits are lost.
        return formatHex(o.value, width);
    case OperandKind::Near:
        return formatHex(o.value, 2);
    case OperandKind::Far: {
        std::string text = formatHex(o.segment, 2);
        text += ':';
        text += formatHex(o.value, 2);
        return text;
    }
    case OperandKind::Const1:
        return "1";
    case OperandKind::Cl:
        return "cl";
    case OperandKind::Dx:
        return "dx";
    }
    return "";
}

// The width each operand shows with: an immediate takes the width of its instruction, but
// a few take their own.
uint8_t widthOf(const Instruction &ins, const Operand &o, bool isSource) {
    // Widths here belong to the encoded immediate, not to the data: a shift of ax by an immediate
    // 4 shows "04h" although ax is a word, and so does a port number beside ax.
    if (o.kind == OperandKind::Imm) {
        switch (ins.op) {
        case Op::Int:
        case Op::Aam:
        case Op::Aad:
            return 1;
        case Op::In:
        case Op::Out:
            return 1;
        case Op::Rol:
        case Op::Ror:
        case Op::Rcl:
        case Op::Rcr:
        case Op::Shl:
        case Op::Shr:
        case Op::Sar:
            return 1;
        case Op::Enter:
            // The first operand of enter is the size of the frame, a word; the second is the
            // nesting level, a byte: "enter 0010h, 01h".
            return isSource ? 1 : 2;
        case Op::Ret:
        case Op::RetFar:
            return 2;
        default:
            break;
        }
    }
    // Segment registers and stack operands are words whatever `width` holds. A pushed immediate
    // falls through the switch to this line, so 5 shows as "0005h".
    if (o.kind == OperandKind::SegReg || ins.op == Op::Push || ins.op == Op::Pop) return 2;
    return ins.width;
}

} // namespace

std::string formatHex(uint16_t value, int width) {
    static const char digits[] = "0123456789ABCDEF";
    // Two digits need both width 1 and a value below 100h; everything else gets four.
    int count = width == 1 && value < 0x100 ? 2 : 4;
    std::string text;
    // A number that starts with a letter would read as a name in assembler syntax, hence the
    // leading zero: FFh at width 1 gives "0FFh", while 7Fh gives "7Fh".
    if (digits[(value >> ((count - 1) * 4)) & 15] > '9') text += '0';
    for (int i = count - 1; i >= 0; --i) text += digits[(value >> (i * 4)) & 15];
    text += 'h';
    return text;
}

std::string formatAddress(Address at) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // Segment first, then offset, four digits each. There is no leading zero or "h" as in
    // `formatHex`, so the text has a fixed length of nine characters.
    for (uint16_t part : {at.segment, at.offset}) {
        if (!text.empty()) text += ':';
        for (int shift = 12; shift >= 0; shift -= 4) text += digits[(part >> shift) & 15];
    }
    return text;
}

std::string formatBytes(const Instruction &ins) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // The clamp keeps the loop inside `bytes` even if `length` is larger than the array.
    std::size_t count = ins.length < maxInstructionBytes ? ins.length : maxInstructionBytes;
    for (std::size_t i = 0; i < count; ++i) {
        if (i) text += ' ';
        text += digits[ins.bytes[i] >> 4];
        text += digits[ins.bytes[i] & 15];
    }
    return text;
}

std::string format(const Instruction &ins) {
    std::string text;
    if (ins.lock) text += "lock ";
    // A repeat prefix before an instruction that is not a string instruction is left out of the
    // text.
    if (ins.rep && isString(ins.op)) {
        bool compares = ins.op == Op::Cmps || ins.op == Op::Scas;
        // F3h repeats while equal for cmps and scas, but for the others it just counts cx down, so
        // it reads "rep" there. Any other nonzero prefix prints as "repne".
        text += ins.rep == 0xF3 ? (compares ? "repe " : "rep ") : "repne ";
    }
    text += mnemonic(ins);
    if (ins.op == Op::Invalid) return text;
    // The operands of these are implied by the opcode, so none are listed. An override still
    // changes what is read, so it is shown after the name, as in "movsb es:".
    if (isString(ins.op) || ins.op == Op::Xlat) {
        if (ins.segment != noSegment) {
            text += ' ';
            text += segRegs[ins.segment];
            text += ':';
        }
        return text;
    }
    std::string first = operand(ins, ins.dst, widthOf(ins, ins.dst, false));
    std::string second = operand(ins, ins.src, widthOf(ins, ins.src, true));
    std::string third = operand(ins, ins.third, 2);
    // With an immediate as third operand the source is a word, so it is rendered again with word
    // register names whatever `width` says.
    if (ins.op == Op::Imul && ins.third.kind == OperandKind::Imm) {
        second = operand(ins, ins.src, 2);
    }
    for (const std::string *part : {&first, &second, &third}) {
        if (part->empty()) continue;
        // The separator depends on which operand it is, not on what was printed before, so a
        // single operand has to stand in `dst` to follow the mnemonic after a space.
        text += part == &first ? " " : ", ";
        text += *part;
    }
    return text;
}

std::optional<uint16_t> directOffset(const Instruction &ins) {
    const Operand *o = ins.memoryOperand();
    if (!o || o->base != Base::Direct) return std::nullopt;
    return o->value;
}

// Computes the address from the register values passed in, so they must be those from before the
// instruction runs. The segment returned is the content of the segment register, not its number.
std::optional<Address> operandAddress(const Instruction &ins, const Registers &regs) {
    const Operand *o = ins.memoryOperand();
    if (!o) return std::nullopt;
    auto r = [&](Reg reg) { return regs[reg]; };
    uint16_t base = 0;
    switch (o->base) {
    case Base::BxSi:
        // Offsets wrap within 64 KB: bx = FFFFh and si = 2 give 0001h.
        base = static_cast<uint16_t>(r(Reg::bx) + r(Reg::si));
        break;
    case Base::BxDi:
        base = static_cast<uint16_t>(r(Reg::bx) + r(Reg::di));
        break;
    case Base::BpSi:
        base = static_cast<uint16_t>(r(Reg::bp) + r(Reg::si));
        break;
    case Base::BpDi:
        base = static_cast<uint16_t>(r(Reg::bp) + r(Reg::di));
        break;
    case Base::Si:
        base = r(Reg::si);
        break;
    case Base::Di:
        base = r(Reg::di);
        break;
    case Base::Bp:
        base = r(Reg::bp);
        break;
    case Base::Bx:
        base = r(Reg::bx);
        break;
    // The base stays 0, so the sum below is the address in the instruction itself.
    case Base::Direct:
        break;
    }
    // Relies on es, cs, ss and ds being consecutive in Reg in this order: `segmentOf` gives 2 for
    // a form through bp, which lands on ss.
    auto segment = static_cast<Reg>(static_cast<int>(Reg::es) + ins.segmentOf(*o));
    // Adding modulo 10000h makes negative displacements work unsigned: 0100h + FFFEh gives 00FEh,
    // which is 2 less.
    return Address{r(segment), static_cast<uint16_t>(base + o->value)};
}

} // namespace machine
