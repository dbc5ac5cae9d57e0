// The executor. The machine is an 8086 as measured on the real chip: shift and rotate counts
// are not masked, push sp pushes the decremented value, a divide error returns to the next
// instruction, idiv's quotient may not be -32768 (-128). The 80186's additions sit on the
// opcodes the 8086 only aliases.
#include "execute.h"

#include "blocks.h"
#include "dos.h"
#include "flags.h"

namespace machine {

namespace {

using State = Computer::State;

constexpr uint16_t es = 0, cs = 1, ss = 2, ds = 3;
// Decoded operand numbers index r and seg directly, so these values must keep the order of the
// instruction encoding. Pusha and Popa also rely on it for their stack layout.
constexpr int ax = 0, cx = 1, dx = 2, bx = 3, sp = 4, bp = 5, si = 6, di = 7;

// ---- registers and operands --------------------------------------------------------------

uint8_t byteReg(const State &s, uint8_t n) {
    // Numbers 0 to 3 are the low halves of ax, cx, dx and bx, and 4 to 7 the high halves of the
    // same four. Number 5 gives n & 3 = 1, so cx, and its high byte, CH.
    uint16_t word = s.r[n & 3];
    return static_cast<uint8_t>(n < 4 ? word : word >> 8);
}

void setByteReg(State &s, uint8_t n, uint8_t value) {
    uint16_t &word = s.r[n & 3];
    if (n < 4)
        word = static_cast<uint16_t>((word & 0xFF00) | value);
    else
        word = static_cast<uint16_t>((word & 0x00FF) | value << 8);
}

// The sum is cut to 16 bits, so an address wraps inside its segment: with BX = FFFFh, [bx+2] is
// offset 0001h. A direct address has no base register and is the value alone.
uint16_t offsetOf(const State &s, const Operand &o) {
    uint16_t base = 0;
    switch (o.base) {
    case Base::BxSi:
        base = static_cast<uint16_t>(s.r[bx] + s.r[si]);
        break;
    case Base::BxDi:
        base = static_cast<uint16_t>(s.r[bx] + s.r[di]);
        break;
    case Base::BpSi:
        base = static_cast<uint16_t>(s.r[bp] + s.r[si]);
        break;
    case Base::BpDi:
        base = static_cast<uint16_t>(s.r[bp] + s.r[di]);
        break;
    case Base::Si:
        base = s.r[si];
        break;
    case Base::Di:
        base = s.r[di];
        break;
    case Base::Bp:
        base = s.r[bp];
        break;
    case Base::Bx:
        base = s.r[bx];
        break;
    case Base::Direct:
        break;
    }
    return static_cast<uint16_t>(base + o.value);
}

uint16_t segmentOf(const State &s, const Instruction &ins, const Operand &o) {
    return s.seg[ins.segmentOf(o)];
}

// The width matters only for general registers and memory. An immediate comes back whole, and cl,
// dx and segment registers have their own fixed size, so a caller that needs a byte must cut it
// down itself, as shift does with its count.
uint16_t read(State &s, const Instruction &ins, const Operand &o, uint8_t width) {
    switch (o.kind) {
    case OperandKind::Reg:
        return width == 1 ? byteReg(s, o.reg) : s.r[o.reg];
    case OperandKind::SegReg:
        return s.seg[o.reg];
    case OperandKind::Mem: {
        uint16_t segment = segmentOf(s, ins, o), offset = offsetOf(s, o);
        return width == 1 ? readByte(s, segment, offset) : readWord(s, segment, offset);
    }
    case OperandKind::Imm:
    case OperandKind::Near:
        return o.value;
    case OperandKind::Const1:
        return 1;
    case OperandKind::Cl:
        return byteReg(s, 1);
    case OperandKind::Dx:
        return s.r[dx];
    default:
        return 0;
    }
}

void write(State &s, const Instruction &ins, const Operand &o, uint8_t width, uint16_t value) {
    switch (o.kind) {
    case OperandKind::Reg:
        if (width == 1)
            setByteReg(s, o.reg, static_cast<uint8_t>(value));
        else
            s.r[o.reg] = value;
        return;
    case OperandKind::SegReg:
        s.seg[o.reg] = value;
        return;
    case OperandKind::Mem: {
        uint16_t segment = segmentOf(s, ins, o), offset = offsetOf(s, o);
        if (width == 1)
            writeByte(s, segment, offset, static_cast<uint8_t>(value));
        else
            writeWord(s, segment, offset, value);
        return;
    }
    // Operands that are not places to store to are ignored without a stop.
    default:
        return;
    }
}

// ---- arithmetic --------------------------------------------------------------------------

// The eight operations of 00h..3Fh and 80h..83h. Returns the result; cmp writes nothing.
uint16_t arithmetic(State &s, Op op, uint8_t width, uint32_t a, uint32_t b) {
    // The operands are 32 bits wide so that a carry or borrow out of the operand's width survives
    // in r, which lazily records unmasked. For bytes, F0h + 20h records 110h and returns 10h.
    uint32_t mask = maskOf(width);
    uint32_t r = 0;
    switch (op) {
    case Op::Add:
        r = a + b;
        lazily(s, Lazy::Add, width, a, b, r);
        break;
    case Op::Adc:
        // carry must be asked for before lazily runs, because the new record replaces the one that
        // the old carry may still depend on. The same holds for Sbb.
        r = a + b + carry(s);
        lazily(s, Lazy::Add, width, a, b, r);
        break;
    case Op::Sub:
    case Op::Cmp:
        r = a - b;
        lazily(s, Lazy::Sub, width, a, b, r);
        break;
    case Op::Sbb:
        r = a - b - carry(s);
        lazily(s, Lazy::Sub, width, a, b, r);
        break;
    case Op::And:
    case Op::Test:
        r = a & b;
        lazily(s, Lazy::Logic, width, a, b, r);
        break;
    case Op::Or:
        r = a | b;
        lazily(s, Lazy::Logic, width, a, b, r);
        break;
    case Op::Xor:
        r = a ^ b;
        lazily(s, Lazy::Logic, width, a, b, r);
        break;
    default:
        break;
    }
    return static_cast<uint16_t>(r & mask);
}

void incDec(State &s, const Instruction &ins) {
    uint32_t a = read(s, ins, ins.dst, ins.width);
    // inc and dec leave CF alone. The old carry may still be pending from an earlier operation, so
    // it is worked out and fixed in the flags word before lazily records the new operation over
    // it.
    bool cf = carry(s);
    settle(s);
    setFlag(s, Flag::cf, cf);
    bool inc = ins.op == Op::Inc;
    uint32_t r = inc ? a + 1 : a - 1;
    lazily(s, inc ? Lazy::Inc : Lazy::Dec, ins.width, a, 1, r);
    write(s, ins, ins.dst, ins.width, static_cast<uint16_t>(r & maskOf(ins.width)));
}

void shift(State &s, const Instruction &ins) {
    uint8_t width = ins.width;
    unsigned bits = width * 8u;
    uint32_t mask = maskOf(width), top = 1u << (bits - 1);
    unsigned count = read(s, ins, ins.src, 1) & 0xFF;
    uint32_t v = read(s, ins, ins.dst, width);
    // A zero count changes neither the operand nor any flag, so this comes before the flags are
    // touched.
    if (count == 0) return;
    // Rotates change only CF and OF. The other flags must be settled into the word first, and the
    // rotates through carry need the current CF from bit 0.
    settle(s);
    bool cf = s.word & 1;
    uint32_t r = v;
    switch (ins.op) {
    case Op::Rol:
        for (unsigned i = 0; i < count % bits + (count % bits == 0 ? 0 : 0); ++i)
            r = ((r << 1) | (r >> (bits - 1))) & mask;
        // The bit that went round last now lies lowest. A count that is a multiple of the width
        // leaves the value as it was but still sets CF and OF from it.
        cf = r & 1;
        setFlag(s, Flag::cf, cf);
        setFlag(s, Flag::of, ((r & top) != 0) != cf);
        break;
    case Op::Ror:
        for (unsigned i = 0; i < count % bits; ++i) r = ((r >> 1) | (r << (bits - 1))) & mask;
        cf = r & top;
        setFlag(s, Flag::cf, cf);
        // OF is set when the two highest bits of the result differ.
        setFlag(s, Flag::of, ((r ^ (r << 1)) & top) != 0);
        break;
    case Op::Rcl:
        // The carry is one more place in the ring, so a byte comes back to its start after 9 steps
        // and a word after 17. Rotating 80h left once with CF clear gives 00h with CF set, and OF
        // set because the top bit and CF differ.
        for (unsigned i = 0; i < count % (bits + 1); ++i) {
            bool out = r & top;
            r = ((r << 1) | cf) & mask;
            cf = out;
        }
        setFlag(s, Flag::cf, cf);
        setFlag(s, Flag::of, ((r & top) != 0) != cf);
        break;
    case Op::Rcr:
        for (unsigned i = 0; i < count % (bits + 1); ++i) {
            bool out = r & 1;
            r = (r >> 1) | (cf ? top : 0);
            cf = out;
        }
        setFlag(s, Flag::cf, cf);
        setFlag(s, Flag::of, ((r ^ (r << 1)) & top) != 0);
        break;
    case Op::Shl:
        // The count can be as large as 255, and a C++ shift by 32 or more is undefined, so larger
        // counts are handled apart. A count equal to the width is still regular: the result is 0
        // and CF is the operand's lowest bit. For a byte, 81h shifted once gives 02h with CF and
        // OF set.
        if (count <= bits) {
            cf = (v >> (bits - count)) & 1;
            r = (v << count) & mask;
        } else {
            cf = false;
            r = 0;
        }
        setResultFlags(s, width, r, cf, ((r & top) != 0) != cf, false);
        break;
    case Op::Shr:
        if (count <= bits) {
            cf = (v >> (count - 1)) & 1;
            r = v >> count;
        } else {
            cf = false;
            r = 0;
        }
        // The 8086 forms the overflow flag from the last single shift.
        setResultFlags(s, width, r, cf, count == 1 ? (v & top) != 0 : ((r << 1) & top) != 0, false);
        break;
    case Op::Sar: {
        int32_t sv = width == 1 ? static_cast<int8_t>(v) : static_cast<int16_t>(v);
        // From the full width on only copies of the sign are left, so the result is all ones or
        // zero and CF equals the sign. Below it, F0h (-16) shifted by 2 gives FCh (-4) with CF
        // clear, the last bit shifted out.
        if (count < bits) {
            cf = (sv >> (count - 1)) & 1;
            r = static_cast<uint32_t>(sv >> count) & mask;
        } else {
            cf = sv < 0;
            r = sv < 0 ? mask : 0;
        }
        setResultFlags(s, width, r, cf, false, false);
        break;
    }
    default:
        break;
    }
    write(s, ins, ins.dst, width, static_cast<uint16_t>(r));
}

void divideError(State &s) {
    // ip already points past the dividing instruction here, so the handler returns to the one
    // after it.
    interrupt(s, 0, s.ip);
}

void multiply(State &s, const Instruction &ins) {
    // The single operand sits in dst but is only read; the product goes to AX for bytes and to
    // DX:AX for words. CF and OF both tell whether the upper half holds more than an extension of
    // the lower.
    uint32_t b = read(s, ins, ins.dst, ins.width);
    bool wide = false;
    uint32_t low = 0;
    if (ins.width == 1) {
        uint32_t a = s.r[ax] & 0xFF;
        uint32_t r;
        if (ins.op == Op::Mul) {
            r = a * b;
            wide = r > 0xFF;
        } else {
            int32_t sr = static_cast<int8_t>(a) * static_cast<int8_t>(b);
            r = static_cast<uint32_t>(sr) & 0xFFFF;
            // A signed product fits when sign extending its low half gives it back. -1 * 2 = -2
            // fits and leaves AX = FFFEh; 64 * 2 = 128 does not, as 80h alone would read as -128.
            wide = sr != static_cast<int8_t>(sr);
        }
        s.r[ax] = static_cast<uint16_t>(r);
        low = r & 0xFF;
    } else {
        uint32_t a = s.r[ax];
        uint32_t r;
        if (ins.op == Op::Mul) {
            r = a * b;
            wide = r > 0xFFFF;
        } else {
            int32_t sr = static_cast<int16_t>(a) * static_cast<int16_t>(b);
            r = static_cast<uint32_t>(sr);
            wide = sr != static_cast<int16_t>(sr);
        }
        s.r[ax] = static_cast<uint16_t>(r);
        s.r[dx] = static_cast<uint16_t>(r >> 16);
        low = r & 0xFFFF;
    }
    setResultFlags(s, ins.width, low, wide, wide, false);
    // This must follow setResultFlags, which sets the flags from the low half; ZF ends up clear
    // even for a zero product.
    setFlag(s, Flag::zf, false);
}

void multiplyImmediate(State &s, const Instruction &ins) {
    // This form works on words only and keeps the low 16 bits of the product in the destination
    // register. CF and OF report that the signed product did not fit there; DX is not touched.
    int32_t a = static_cast<int16_t>(read(s, ins, ins.src, 2));
    int32_t b = static_cast<int16_t>(ins.third.value);
    int32_t r = a * b;
    bool wide = r != static_cast<int16_t>(r);
    s.r[ins.dst.reg] = static_cast<uint16_t>(r);
    setResultFlags(s, 2, static_cast<uint32_t>(r) & 0xFFFF, wide, wide, false);
}

void divide(State &s, const Instruction &ins) {
    uint32_t b = read(s, ins, ins.dst, ins.width);
    // Zero must be caught before the C++ division, which would be undefined. Both this and the
    // quotient checks below come before any register is written, so a divide error leaves AX and
    // DX as they were.
    if (b == 0) return divideError(s);
    if (ins.width == 1) {
        uint32_t a = s.r[ax];
        if (ins.op == Op::Div) {
            uint32_t q = a / b;
            // The quotient must fit in AL: 0400h / 2 = 200h raises the divide error, although the
            // division itself is valid.
            if (q > 0xFF) return divideError(s);
            s.r[ax] = static_cast<uint16_t>(((a % b) << 8) | q);
        } else {
            int32_t sa = static_cast<int16_t>(a), sb = static_cast<int8_t>(b);
            int32_t q = sa / sb;
            if (q > 127 || q < -127) return divideError(s);
            int32_t rem = sa % sb;
            // C++ division rounds toward zero and the remainder takes the dividend's sign, as idiv
            // does. AX = FFF9h (-7) divided by 2 gives quotient -3 and remainder -1, so AX =
            // FFFDh.
            s.r[ax] = static_cast<uint16_t>(((rem & 0xFF) << 8) | (q & 0xFF));
        }
    } else {
        uint32_t a = uint32_t{s.r[dx]} << 16 | s.r[ax];
        if (ins.op == Op::Div) {
            uint32_t q = a / b;
            if (q > 0xFFFF) return divideError(s);
            s.r[ax] = static_cast<uint16_t>(q);
            s.r[dx] = static_cast<uint16_t>(a % b);
        } else {
            // 64 bits are needed because 80000000h divided by -1 overflows a 32-bit signed
            // integer. Here it gives 2147483648, which the range check then rejects.
            int64_t sa = static_cast<int32_t>(a), sb = static_cast<int16_t>(b);
            int64_t q = sa / sb;
            if (q > 32767 || q < -32767) return divideError(s);
            s.r[ax] = static_cast<uint16_t>(q);
            s.r[dx] = static_cast<uint16_t>(sa % sb);
        }
    }
}

// ---- decimal adjustments -----------------------------------------------------------------

void setAl(State &s, uint8_t value) {
    setByteReg(s, 0, value);
}

// As the 8086 does it: the high digit is adjusted when AL was above 99h (9Fh when AF was
// set) or CF was set, and only that sets CF.
void decimalAdjust(State &s, bool subtract) {
    // Both tests use the value from before any adjustment, so old is kept while al changes. After
    // 79h + 35h = AEh the low digit brings it to B4h, then AEh above 99h adds 60h: AL = 14h with
    // CF set, for 114.
    uint8_t al = byteReg(s, 0), old = al;
    bool cf = carry(s), af = auxiliary(s);
    bool newAf = false;
    if ((al & 0x0F) > 9 || af) {
        al = static_cast<uint8_t>(subtract ? al - 6 : al + 6);
        newAf = true;
    }
    bool newCf = cf || old > (af ? 0x9F : 0x99);
    if (newCf) al = static_cast<uint8_t>(subtract ? al - 0x60 : al + 0x60);
    setAl(s, al);
    setResultFlags(s, 1, al, newCf, false, newAf);
}

void asciiAdjust(State &s, bool subtract) {
    // AL and AH are adjusted apart, so a wrap of AL does not carry into AH. After 8 + 9 = 11h with
    // AF set, AL becomes 17h and is cut to 7, while AH goes up by one.
    uint8_t al = byteReg(s, 0), ah = byteReg(s, 4);
    bool adjust = (al & 0x0F) > 9 || auxiliary(s);
    if (adjust) {
        al = static_cast<uint8_t>(subtract ? al - 6 : al + 6);
        ah = static_cast<uint8_t>(subtract ? ah - 1 : ah + 1);
    }
    al &= 0x0F;
    s.r[ax] = static_cast<uint16_t>(ah << 8 | al);
    setResultFlags(s, 1, al, adjust, false, adjust);
}

// ---- strings -----------------------------------------------------------------------------

void stringStep(State &s, const Instruction &ins) {
    // Going down, the step is the width negated in 16 bits: FFFEh for words, which moves an index
    // back by 2 when added.
    uint16_t step = (s.word & bit(Flag::df)) ? static_cast<uint16_t>(-ins.width) : ins.width;
    // A segment prefix replaces DS for the source only; the destination at DI is taken from ES in
    // each of the operations below.
    uint16_t source = ins.segment != noSegment ? s.seg[ins.segment] : s.seg[ds];
    auto load = [&](uint16_t segment, uint16_t offset) -> uint32_t {
        return ins.width == 1 ? readByte(s, segment, offset) : readWord(s, segment, offset);
    };
    auto store = [&](uint16_t segment, uint16_t offset, uint16_t value) {
        if (ins.width == 1)
            writeByte(s, segment, offset, static_cast<uint8_t>(value));
        else
            writeWord(s, segment, offset, value);
    };
    switch (ins.op) {
    case Op::Movs:
        store(s.seg[es], s.r[di], static_cast<uint16_t>(load(source, s.r[si])));
        // The index registers move only after the memory accesses, so a fault leaves them at the
        // element that failed.
        s.r[si] = static_cast<uint16_t>(s.r[si] + step);
        s.r[di] = static_cast<uint16_t>(s.r[di] + step);
        break;
    case Op::Cmps: {
        uint32_t a = load(source, s.r[si]), b = load(s.seg[es], s.r[di]);
        arithmetic(s, Op::Cmp, ins.width, a, b);
        s.r[si] = static_cast<uint16_t>(s.r[si] + step);
        s.r[di] = static_cast<uint16_t>(s.r[di] + step);
        break;
    }
    case Op::Stos:
        store(s.seg[es], s.r[di], ins.width == 1 ? s.r[ax] & 0xFF : s.r[ax]);
        s.r[di] = static_cast<uint16_t>(s.r[di] + step);
        break;
    case Op::Lods:
        if (ins.width == 1)
            setAl(s, static_cast<uint8_t>(load(source, s.r[si])));
        else
            s.r[ax] = static_cast<uint16_t>(load(source, s.r[si]));
        s.r[si] = static_cast<uint16_t>(s.r[si] + step);
        break;
    case Op::Scas: {
        uint32_t a = ins.width == 1 ? s.r[ax] & 0xFF : s.r[ax];
        arithmetic(s, Op::Cmp, ins.width, a, load(s.seg[es], s.r[di]));
        s.r[di] = static_cast<uint16_t>(s.r[di] + step);
        break;
    }
    default:
        break;
    }
}

void string(State &s, const Instruction &ins) {
    if (!ins.rep) return stringStep(s, ins);
    bool compares = ins.op == Op::Cmps || ins.op == Op::Scas;
    // CX is tested before the first step, so a repeat with CX = 0 does nothing and leaves the
    // flags alone.
    while (s.r[cx] != 0) {
        stringStep(s, ins);
        s.r[cx] = static_cast<uint16_t>(s.r[cx] - 1);
        // F3h goes on while the elements are equal, the other prefix while they differ. CX has
        // been counted down and the index moved by then: scanning for 0 over "ab" and its end byte
        // with CX = FFFFh stops with CX = FFFCh and DI just past the zero.
        if (compares && zero(s) != (ins.rep == 0xF3)) break;
    }
}

// ---- control -----------------------------------------------------------------------------

void farJump(State &s, uint16_t segment, uint16_t offset) {
    s.seg[cs] = segment;
    s.ip = offset;
}

// The far pointer of call/jmp far [m], les and lds: offset, then segment.
void farPointer(State &s, const Instruction &ins, const Operand &o, uint16_t &segment,
                uint16_t &offset) {
    uint16_t seg = segmentOf(s, ins, o), at = offsetOf(s, o);
    offset = readWord(s, seg, at);
    segment = readWord(s, seg, static_cast<uint16_t>(at + 2));
}

void enter(State &s, const Instruction &ins) {
    uint16_t size = ins.dst.value;
    unsigned level = ins.src.value & 31;
    // At level 0 this is push bp, mov bp,sp and sub sp,size. With SP = 0100h and size 4, BP
    // becomes 00FEh and SP 00FAh.
    push(s, s.r[bp]);
    uint16_t frame = s.r[sp];
    if (level > 0) {
        // A nested procedure gets copies of the frame pointers of the level - 1 enclosing frames,
        // read downward from the caller's BP, and then its own frame pointer. BP serves as the
        // read cursor and gets its final value only after the loop.
        for (unsigned i = 1; i < level; ++i) {
            s.r[bp] = static_cast<uint16_t>(s.r[bp] - 2);
            push(s, readWord(s, s.seg[ss], s.r[bp]));
        }
        push(s, frame);
    }
    s.r[bp] = frame;
    s.r[sp] = static_cast<uint16_t>(s.r[sp] - size);
}

void bound(State &s, const Instruction &ins) {
    // The index and both limits are signed words and the limits belong to the range. The low limit
    // lies at the operand's address, the high one two bytes on.
    int16_t value = static_cast<int16_t>(s.r[ins.dst.reg]);
    uint16_t segment = segmentOf(s, ins, ins.src), at = offsetOf(s, ins.src);
    int16_t low = static_cast<int16_t>(readWord(s, segment, at));
    int16_t high = static_cast<int16_t>(readWord(s, segment, static_cast<uint16_t>(at + 2)));
    // The 80186 returns to the bound instruction itself.
    if (value < low || value > high) interrupt(s, 5, s.site.offset);
}

} // namespace

// ---- memory ------------------------------------------------------------------------------

[[noreturn]] void stopHere(State &s, StopReason reason) {
    Stopped stopped;
    stopped.stop.reason = reason;
    stopped.stop.where = s.site;
    throw stopped;
}

namespace {

[[noreturn]] void fault(State &s, uint32_t linear, Access access) {
    // The stop carries the linear address and the kind of access, so whoever catches it can tell
    // what was touched as well as where the program was.
    Stopped stopped;
    stopped.stop.reason = StopReason::MemoryFault;
    stopped.stop.where = s.site;
    stopped.stop.linear = linear;
    stopped.stop.access = access;
    throw stopped;
}

constexpr uint32_t dosSize = 0x10000;

// The index in ram of a byte, or a fault.
uint32_t place(State &s, uint32_t linear, Access access) {
    // Flat memory is 1 MB and wraps as 20 address lines do: FFFFh:0010h is linear 100000h and
    // lands at 0.
    if (s.memory == Memory::Flat) return linear & 0xFFFFF;
    uint32_t index = linear - s.ramBase;
    // The subtraction is unsigned, so an address below ramBase turns into a huge index and this
    // one comparison covers both ends. With a base of 10000h, linear FFFFh gives FFFFFFFFh and
    // faults.
    if (index >= dosSize) fault(s, linear, access);
    return index;
}

// A program may write over its own code, so decoded instructions that contain the changed byte
// must go, both in the blocks and in the single slots.
void dropDecoded(State &s, uint32_t index) {
    s.covered[index] = 0;
    blocks::dropCovering(s, index);
    // An instruction covering this byte may start up to maxInstructionBytes - 1 before it. A
    // 3-byte one at 100h is dropped for a write at 102h (back = 2, 3 > 2) but kept for one at
    // 103h. The index is compared too, so that a slot holding some other instruction is left
    // alone.
    for (uint32_t back = 0; back < maxInstructionBytes && back <= index; ++back) {
        Computer::State::Decoded &d = s.slotOf(index - back);
        if (d.valid && d.index == index - back && d.instruction.length > back) d.valid = false;
    }
}

void store(State &s, uint32_t index, uint8_t value) {
    s.ram[index] = value;
    // Only DOS memory tracks covered bytes. Writes of the emulated program must come through here,
    // or stale decoded code would go on running.
    if (s.memory == Memory::Dos && s.covered[index]) dropDecoded(s, index);
}

uint32_t linearOf(uint16_t segment, uint16_t offset) {
    return (uint32_t{segment} << 4) + offset;
}

// The second byte of a word: the 8086 wraps the offset within the segment; in DOS memory the
// word goes on to the next linear byte, and faults there past the program's segment.
uint32_t secondByte(State &s, uint16_t segment, uint16_t offset) {
    // For a word at 1000h:FFFFh the second byte is linear 10000h in flat memory, but 20000h in DOS
    // memory.
    if (s.memory == Memory::Flat) return linearOf(segment, static_cast<uint16_t>(offset + 1));
    return linearOf(segment, offset) + 1;
}

} // namespace

uint8_t readByte(State &s, uint16_t segment, uint16_t offset) {
    return s.ram[place(s, linearOf(segment, offset), Access::Read)];
}

uint16_t readWord(State &s, uint16_t segment, uint16_t offset) {
    uint32_t first = place(s, linearOf(segment, offset), Access::Read);
    uint32_t second = place(s, secondByte(s, segment, offset), Access::Read);
    return static_cast<uint16_t>(s.ram[first] | s.ram[second] << 8);
}

void writeByte(State &s, uint16_t segment, uint16_t offset, uint8_t value) {
    store(s, place(s, linearOf(segment, offset), Access::Write), value);
}

void writeWord(State &s, uint16_t segment, uint16_t offset, uint16_t value) {
    // Both places are checked before either byte is stored, so a fault on the second leaves memory
    // unchanged.
    uint32_t first = place(s, linearOf(segment, offset), Access::Write);
    uint32_t second = place(s, secondByte(s, segment, offset), Access::Write);
    store(s, first, static_cast<uint8_t>(value));
    store(s, second, static_cast<uint8_t>(value >> 8));
}

void push(State &s, uint16_t value) {
    // SP moves only after the write has succeeded, so a fault leaves it as it was. It wraps in 16
    // bits: a push at SP = 0000h writes at FFFEh.
    uint16_t top = static_cast<uint16_t>(s.r[sp] - 2);
    writeWord(s, s.seg[ss], top, value);
    s.r[sp] = top;
}

uint16_t pop(State &s) {
    uint16_t value = readWord(s, s.seg[ss], s.r[sp]);
    s.r[sp] = static_cast<uint16_t>(s.r[sp] + 2);
    return value;
}

uint16_t Computer::State::flags() const {
    // The pending flags are settled on a copy, so asking for them does not change the machine.
    Core copy = *this;
    settle(copy);
    return copy.word;
}

void Computer::State::setFlags(uint16_t value) {
    // The pending record has to go, or it would later override the value loaded here. The masks
    // keep the nine real flags and force bit 1 and the top four bits to one, so loading 0 gives
    // F002h.
    lazy = Lazy::None;
    word = static_cast<uint16_t>((value & 0x0FD5) | 0xF002);
}

void interrupt(State &s, uint8_t number, uint16_t returnTo) {
    // This test comes before the pushes, so an unserved interrupt stops with registers, stack and
    // flags as the instruction found them.
    if (s.memory == Memory::Dos && !dos::serves(number)) {
        Stopped stopped;
        stopped.stop.reason = StopReason::UnsupportedInterrupt;
        stopped.stop.where = s.site;
        stopped.stop.number = number;
        throw stopped;
    }
    settle(s);
    push(s, s.word);
    push(s, s.seg[cs]);
    push(s, returnTo);
    // IF and TF are cleared only after FLAGS has been pushed, so the return brings back their old
    // values.
    s.word &= static_cast<uint16_t>(~(bit(Flag::intf) | bit(Flag::tf)));
    if (s.memory == Memory::Flat) {
        // The vector table starts at linear 0 with four bytes for each number, offset first: int
        // 21h reads its offset at 84h and its segment at 86h.
        uint16_t offset = readWord(s, 0, static_cast<uint16_t>(number * 4));
        uint16_t segment = readWord(s, 0, static_cast<uint16_t>(number * 4 + 2));
        farJump(s, segment, offset);
        return;
    }
    // serve may throw, and then the return frame stays on the stack. When it returns, its results
    // are in the registers, and the flags come back as they were at the call.
    dos::serve(s, number);
    // The return as iret makes it.
    s.ip = pop(s);
    s.seg[cs] = pop(s);
    s.setFlags(pop(s));
}

// The caller must have moved ip past this instruction already: calls and interrupts push it as the
// return address, and jumps simply overwrite it. s.site still holds the instruction's own place,
// for stops and for bound. An op handled here ends with a return; leaving the switch means an
// invalid instruction.
void execute(State &s, const Instruction &ins) {
    const uint8_t w = ins.width;
    switch (ins.op) {
    case Op::Add:
    case Op::Or:
    case Op::Adc:
    case Op::Sbb:
    case Op::And:
    case Op::Sub:
    case Op::Xor: {
        uint16_t a = read(s, ins, ins.dst, w), b = read(s, ins, ins.src, w);
        write(s, ins, ins.dst, w, arithmetic(s, ins.op, w, a, b));
        return;
    }
    case Op::Cmp:
    case Op::Test: {
        uint16_t a = read(s, ins, ins.dst, w), b = read(s, ins, ins.src, w);
        arithmetic(s, ins.op, w, a, b);
        return;
    }
    case Op::Mov:
        write(s, ins, ins.dst, w, read(s, ins, ins.src, w));
        return;
    case Op::Xchg: {
        uint16_t a = read(s, ins, ins.dst, w), b = read(s, ins, ins.src, w);
        write(s, ins, ins.dst, w, b);
        write(s, ins, ins.src, w, a);
        return;
    }
    case Op::Lea:
        // Only the address is computed; no memory is read, so lea cannot fault and does not depend
        // on a segment.
        s.r[ins.dst.reg] = offsetOf(s, ins.src);
        return;
    case Op::Lds:
    case Op::Les: {
        uint16_t segment, offset;
        // Both words are loaded before a register changes, as the address may use the very
        // registers being set, as in les bx,[bx] or lds with a pointer in DS.
        farPointer(s, ins, ins.src, segment, offset);
        s.r[ins.dst.reg] = offset;
        s.seg[ins.op == Op::Lds ? ds : es] = segment;
        return;
    }
    case Op::Inc:
    case Op::Dec:
        return incDec(s, ins);
    case Op::Not:
        write(s, ins, ins.dst, w, static_cast<uint16_t>(~read(s, ins, ins.dst, w)));
        return;
    case Op::Neg: {
        uint32_t a = read(s, ins, ins.dst, w);
        uint32_t r = 0 - a;
        // Recorded as the subtraction 0 - a, so the flags come out as sub would leave them, with a
        // borrow for an operand other than 0.
        lazily(s, Lazy::Sub, w, 0, a, r);
        write(s, ins, ins.dst, w, static_cast<uint16_t>(r & maskOf(w)));
        return;
    }
    case Op::Mul:
        return multiply(s, ins);
    case Op::Imul:
        if (ins.third.kind == OperandKind::Imm) return multiplyImmediate(s, ins);
        return multiply(s, ins);
    case Op::Div:
    case Op::Idiv:
        return divide(s, ins);
    case Op::Rol:
    case Op::Ror:
    case Op::Rcl:
    case Op::Rcr:
    case Op::Shl:
    case Op::Shr:
    case Op::Sar:
        return shift(s, ins);
    case Op::Push:
        if (ins.dst.kind == OperandKind::Reg && ins.dst.reg == sp) {
            // The 8086 pushes the value sp has after the decrement.
            s.r[sp] = static_cast<uint16_t>(s.r[sp] - 2);
            writeWord(s, s.seg[ss], s.r[sp], s.r[sp]);
            return;
        }
        push(s, read(s, ins, ins.dst, 2));
        return;
    case Op::Pop: {
        // SP is raised before the value is written, so pop sp ends with the popped value itself.
        uint16_t value = pop(s);
        write(s, ins, ins.dst, 2, value);
        return;
    }
    case Op::Pusha: {
        // SP changes with each push, so the value from before the first is kept for its slot.
        uint16_t first = s.r[sp];
        for (int i = 0; i < 8; ++i) push(s, i == sp ? first : s.r[i]);
        return;
    }
    case Op::Popa:
        for (int i = 7; i >= 0; --i) {
            uint16_t value = pop(s);
            // The stored SP is taken off the stack but thrown away; loading it in mid-loop would
            // move the stack under the remaining pops.
            if (i != sp) s.r[i] = value;
        }
        return;
    case Op::Pushf:
        settle(s);
        push(s, s.word);
        return;
    case Op::Popf:
        s.setFlags(pop(s));
        return;
    case Op::Sahf:
        settle(s);
        // Only the low byte comes from AH: the mask keeps SF, ZF, AF, PF and CF, and bit 1 reads
        // as one. OF lies in the high byte that is kept, which is why the flags are settled first.
        s.word = static_cast<uint16_t>((s.word & 0xFF00) | (byteReg(s, 4) & 0xD5) | 0x02);
        return;
    case Op::Lahf:
        settle(s);
        setByteReg(s, 4, static_cast<uint8_t>(s.word));
        return;
    case Op::Cbw:
        // The sign of AL fills AH: 80h becomes FF80h, 7Fh becomes 007Fh.
        s.r[ax] = static_cast<uint16_t>(static_cast<int8_t>(s.r[ax]));
        return;
    case Op::Cwd:
        s.r[dx] = (s.r[ax] & 0x8000) ? 0xFFFF : 0;
        return;
    case Op::Daa:
        return decimalAdjust(s, false);
    case Op::Das:
        return decimalAdjust(s, true);
    case Op::Aaa:
        return asciiAdjust(s, false);
    case Op::Aas:
        return asciiAdjust(s, true);
    case Op::Aam: {
        // The base is an operand of the instruction, so it can be 0 and must be checked before
        // dividing. With base 10, AL = 63 gives AH = 6 and AL = 3.
        uint8_t base = static_cast<uint8_t>(ins.dst.value), al = byteReg(s, 0);
        if (base == 0) return divideError(s);
        uint8_t low = al % base;
        s.r[ax] = static_cast<uint16_t>((al / base) << 8 | low);
        setResultFlags(s, 1, low, false, false, false);
        return;
    }
    case Op::Aad: {
        uint8_t base = static_cast<uint8_t>(ins.dst.value);
        // The reverse of Aam: AH = 6 and AL = 3 with base 10 give 63. The sum is cut to 8 bits and
        // AH becomes 0.
        uint8_t al = static_cast<uint8_t>(byteReg(s, 0) + byteReg(s, 4) * base);
        s.r[ax] = al;
        setResultFlags(s, 1, al, false, false, false);
        return;
    }
    case Op::Xlat: {
        uint16_t segment = ins.segment != noSegment ? s.seg[ins.segment] : s.seg[ds];
        setAl(s, readByte(s, segment, static_cast<uint16_t>(s.r[bx] + byteReg(s, 0))));
        return;
    }
    case Op::Movs:
    case Op::Cmps:
    case Op::Stos:
    case Op::Lods:
    case Op::Scas:
        return string(s, ins);
    case Op::In:
        if (s.memory == Memory::Dos) stopHere(s, StopReason::UnsupportedInstruction);
        // No device answers: the bus reads all ones.
        write(s, ins, ins.dst, w, 0xFFFF);
        return;
    case Op::Ins:
        if (s.memory == Memory::Dos) stopHere(s, StopReason::UnsupportedInstruction);
        return;
    case Op::Out:
    case Op::Outs:
        if (s.memory == Memory::Dos) stopHere(s, StopReason::UnsupportedInstruction);
        return;
    case Op::Hlt:
        // hlt waits for the next interrupt of a device; the timer's comes soon, and no
        // program can tell the wait from none.
        return;
    case Op::Jcc:
        // The operand holds the target offset itself, not a distance, so it replaces ip as it is.
        if (condition(s, ins.condition)) s.ip = ins.dst.value;
        return;
    case Op::Jmp:
        s.ip = read(s, ins, ins.dst, 2);
        return;
    case Op::JmpFar:
        if (ins.dst.kind == OperandKind::Far) return farJump(s, ins.dst.segment, ins.dst.value);
        {
            uint16_t segment, offset;
            farPointer(s, ins, ins.dst, segment, offset);
            farJump(s, segment, offset);
        }
        return;
    case Op::Call: {
        // The target is read before the push, since a target in memory may lie in the stack slot
        // that the return address overwrites.
        uint16_t target = read(s, ins, ins.dst, 2);
        push(s, s.ip);
        s.ip = target;
        return;
    }
    case Op::CallFar: {
        uint16_t segment = ins.dst.segment, offset = ins.dst.value;
        if (ins.dst.kind != OperandKind::Far) farPointer(s, ins, ins.dst, segment, offset);
        push(s, s.seg[cs]);
        push(s, s.ip);
        farJump(s, segment, offset);
        return;
    }
    case Op::Ret: {
        uint16_t target = pop(s);
        // The caller's arguments are dropped after the return address is popped: ret 4 at SP =
        // 00F0h leaves SP = 00F6h.
        s.r[sp] = static_cast<uint16_t>(s.r[sp] + ins.dst.value);
        s.ip = target;
        return;
    }
    case Op::RetFar: {
        uint16_t offset = pop(s);
        uint16_t segment = pop(s);
        s.r[sp] = static_cast<uint16_t>(s.r[sp] + ins.dst.value);
        farJump(s, segment, offset);
        return;
    }
    case Op::Iret: {
        uint16_t offset = pop(s);
        uint16_t segment = pop(s);
        // The flags are the last of the three words, matching the order in which interrupt pushes
        // them.
        s.setFlags(pop(s));
        farJump(s, segment, offset);
        return;
    }
    case Op::Int:
        return interrupt(s, static_cast<uint8_t>(ins.dst.value), s.ip);
    case Op::Into:
        if (overflow(s)) interrupt(s, 4, s.ip);
        return;
    case Op::Loopne:
    case Op::Loope:
    case Op::Loop: {
        // CX is counted down before the test and no flag changes, so CX = 0 wraps to FFFFh and the
        // loop body runs 65536 times in all. Loope and Loopne look at the ZF left by an earlier
        // instruction.
        s.r[cx] = static_cast<uint16_t>(s.r[cx] - 1);
        bool go = s.r[cx] != 0;
        if (ins.op == Op::Loopne) go = go && !zero(s);
        if (ins.op == Op::Loope) go = go && zero(s);
        if (go) s.ip = ins.dst.value;
        return;
    }
    case Op::Jcxz:
        if (s.r[cx] == 0) s.ip = ins.dst.value;
        return;
    case Op::Clc:
        return setFlag(s, Flag::cf, false);
    case Op::Stc:
        return setFlag(s, Flag::cf, true);
    case Op::Cmc:
        return setFlag(s, Flag::cf, !carry(s));
    case Op::Cld:
        return setFlag(s, Flag::df, false);
    case Op::Std:
        return setFlag(s, Flag::df, true);
    case Op::Cli:
        return setFlag(s, Flag::intf, false);
    case Op::Sti:
        return setFlag(s, Flag::intf, true);
    case Op::Wait:
    case Op::Nop:
        return;
    case Op::Enter:
        return enter(s, ins);
    case Op::Leave:
        // This undoes enter: SP returns to the frame, which drops the locals and any copied frame
        // pointers, and then the caller's BP is popped.
        s.r[sp] = s.r[bp];
        s.r[bp] = pop(s);
        return;
    case Op::Bound:
        return bound(s, ins);
    // These go on to the stop below, which carries the decoded instruction along for the report.
    case Op::Sal6:
    case Op::Invalid:
        break;
    }
    Stopped stopped;
    stopped.stop.reason = StopReason::InvalidInstruction;
    stopped.stop.where = s.site;
    stopped.stop.instruction = ins;
    throw stopped;
}

} // namespace machine
