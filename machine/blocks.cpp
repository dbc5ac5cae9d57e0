/*
 * Runs 16-bit x86 code by translating stretches of it into blocks of steps, leaving what it does
 * not cover to the executor. run finds the block at CS:IP, translating it on first use, and jumps
 * from step to step on a local copy of the registers. translateBlock decodes the instructions and
 * fuses common sequences into single steps. The state keeps the blocks, a table from memory index
 * to block, a list of blocks for each page and a mark on translated bytes. Fast stores refuse
 * marked bytes, so running blocks stay valid; other changes to translated memory need dropCovering
 * or dropAll.
 */
#include "blocks.h"

#include "flags.h"

#include <algorithm>
#include <cstring>

namespace machine::blocks {

namespace {

using State = Computer::State;

// Linear address of the first byte of ram. Indexes into ram, covered and blockAt are linear
// addresses less this base.
constexpr uint32_t dosBase = uint32_t{Computer::programSegment} << 4;
constexpr uint32_t dosSize = 0x10000;
constexpr int maxBlockInstructions = 64;
constexpr std::size_t maxBlocks = 16384;
// Register and segment numbers as x86 encodes them; they index r and seg directly.
constexpr int ax = 0, cx = 1, dx = 2, bx = 3, sp = 4;
constexpr int ds = 3, ss = 2, cs = 1;

// The order is that of the labels table in run, which is indexed by a step's kind: a kind added
// here needs its label at the same place there. Kinds gives the table its size.
enum Kind : uint8_t {
    End,     // the instruction at ip is the executor's
    MovRI,   // a := imm
    MovRR,   // a := b
    MovR8I,  // byte register a := imm
    Load,    // a := word [segment c: base b + imm]
    Store,   // word [segment c: base b + imm] := a
    BxLoad,  // bx := imm; a := word [ds:imm]       (mov bx, imm; mov a, [bx])
    BxStore, // bx := imm; word [ds:imm] := a       (mov bx, imm; mov [bx], a)
    Push,    // push a
    Pop,     // pop a
    PushPop, // push a; pop b
    Alu,     // a := a (op c) b
    AluI,    // a := a (op c) imm
    AddRR,   // the common ones of Alu and AluI on their own
    SubRR,
    CmpRR,
    AddRI,
    SubRI,
    CmpRI,
    PushMovPop, // push a; mov c, imm; pop b
    PushBxLoad, // push a; mov bx, imm; mov b, [bx]
    PushPopPop, // push a; pop b; pop c
    XchgSub,    // xchg a, b; sub a, b
    BxLoadInc,  // mov bx, imm; mov b, [bx]; inc b
    IncVar,     // mov bx, imm; mov b, [bx]; inc b; mov bx, imm; mov [bx], b
    Inc,
    Dec,
    Xchg,
    Cwd,
    Cbw,
    Mul,       // dx:ax := ax * a, c = 1 for imul
    Div,       // ax, dx := dx:ax / a, c = 1 for idiv
    Jcc,       // c: condition; imm: target, imm2: next
    Jmp,       // imm: target
    Call,      // imm: target, imm2: return address
    Ret,       // imm: bytes to release
    Loop,      // imm: target, imm2: next
    PopCmpJcc, // pop b; cmp a, b; jcc (c) imm, else imm2
    Kinds
};

// ---- translation -------------------------------------------------------------------------

bool isWordReg(const Operand &o) {
    // Says nothing of the width, so callers that can meet a byte form check ins.width as well.
    return o.kind == OperandKind::Reg;
}

// The segment register a memory operand uses.
bool isAlu(Op op) {
    switch (op) {
    case Op::Add:
    case Op::Or:
    case Op::Adc:
    case Op::Sbb:
    case Op::And:
    case Op::Sub:
    case Op::Xor:
    case Op::Cmp:
    // Cmp and Test count as arithmetic here although they change no register; writesBack tells
    // them apart when the step runs.
    case Op::Test:
        return true;
    default:
        return false;
    }
}

// One instruction as a step; End when the fast path does not take it. `last` is set for
// the instructions that end a block.
Step translate(const Instruction &ins, bool &last) {
    Step st;
    st.ip = ins.ip;
    // Every path below that does not recognise its operands returns this End, which stops the
    // block before the instruction.
    st.kind = End;
    last = false;
    if (ins.lock || ins.rep) return st;
    const Operand &d = ins.dst, &src = ins.src;
    // The base is kept as a number and resolved by offsetOf when the step runs, since the
    // registers in it may change between runs.
    auto memoryStep = [&](Kind kind, const Operand &reg, const Operand &mem) {
        st.kind = kind;
        st.a = reg.reg;
        st.b = static_cast<uint8_t>(mem.base);
        st.c = ins.segmentOf(mem);
        st.imm = mem.value;
    };
    switch (ins.op) {
    case Op::Nop:
        st.kind = MovRR; // ax := ax
        return st;
    case Op::Mov:
        // Of the byte moves only an immediate into a register is taken. Register numbers 0 to 3
        // are the low halves and 4 to 7 the high ones, which kMovR8I tells apart.
        if (ins.width == 1) {
            if (d.kind == OperandKind::Reg && src.kind == OperandKind::Imm) {
                st.kind = MovR8I;
                st.a = d.reg;
                st.imm = src.value;
            }
            return st;
        }
        if (isWordReg(d) && src.kind == OperandKind::Imm) {
            st.kind = MovRI;
            st.a = d.reg;
            st.imm = src.value;
        } else if (isWordReg(d) && isWordReg(src)) {
            st.kind = MovRR;
            st.a = d.reg;
            st.b = src.reg;
        } else if (isWordReg(d) && src.kind == OperandKind::Mem) {
            memoryStep(Load, d, src);
        } else if (d.kind == OperandKind::Mem && isWordReg(src)) {
            memoryStep(Store, src, d);
        }
        return st;
    case Op::Push:
        // Pushes and pops of sp go to the executor. The fused forms work out their stack addresses
        // before they write a register: PushPopPop would read its second word from the old stack
        // if b were sp.
        if (isWordReg(d) && d.reg != sp) {
            st.kind = Push;
            st.a = d.reg;
        }
        return st;
    case Op::Pop:
        if (isWordReg(d) && d.reg != sp) {
            st.kind = Pop;
            st.a = d.reg;
        }
        return st;
    case Op::Inc:
    case Op::Dec:
        if (ins.width == 2 && isWordReg(d)) {
            st.kind = ins.op == Op::Inc ? Inc : Dec;
            st.a = d.reg;
        }
        return st;
    case Op::Xchg:
        if (ins.width == 2 && isWordReg(d) && isWordReg(src)) {
            st.kind = Xchg;
            st.a = d.reg;
            st.b = src.reg;
        }
        return st;
    case Op::Cwd:
        st.kind = Cwd;
        return st;
    case Op::Cbw:
        st.kind = Cbw;
        return st;
    case Op::Mul:
    case Op::Imul:
        // Only the one-operand form, with its result in dx:ax, is taken; a third operand leaves
        // the step at End.
        if (ins.width == 2 && isWordReg(d) && ins.third.kind == OperandKind::None) {
            st.kind = Mul;
            st.a = d.reg;
            st.c = ins.op == Op::Imul;
        }
        return st;
    case Op::Div:
    case Op::Idiv:
        if (ins.width == 2 && isWordReg(d)) {
            st.kind = Div;
            st.a = d.reg;
            st.c = ins.op == Op::Idiv;
        }
        return st;
    case Op::Jcc:
        st.kind = Jcc;
        st.c = ins.condition;
        st.imm = d.value;
        // Both ways out are stored as offsets in the code segment, so the handler has only to
        // choose one.
        st.imm2 = ins.next();
        last = true;
        return st;
    case Op::Jmp:
        // Near targets are known at translation. Other jumps stay End and the executor finds where
        // they go.
        if (d.kind == OperandKind::Near) {
            st.kind = Jmp;
            st.imm = d.value;
            last = true;
        }
        return st;
    case Op::Call:
        if (d.kind == OperandKind::Near) {
            st.kind = Call;
            st.imm = d.value;
            st.imm2 = ins.next();
            last = true;
        }
        return st;
    case Op::Ret:
        st.kind = Ret;
        st.imm = d.kind == OperandKind::Imm ? d.value : 0;
        last = true;
        return st;
    case Op::Loop:
        st.kind = Loop;
        st.imm = d.value;
        st.imm2 = ins.next();
        last = true;
        return st;
    default:
        break;
    }
    // Only register destinations with a register or immediate source are taken; a memory operand
    // leaves the kind at End. The operation goes into c because Alu and AluI share one handler
    // each among several operations.
    if (isAlu(ins.op) && ins.width == 2 && isWordReg(d)) {
        st.c = static_cast<uint8_t>(ins.op);
        st.a = d.reg;
        if (isWordReg(src)) {
            st.kind = ins.op == Op::Add   ? AddRR
                      : ins.op == Op::Sub ? SubRR
                      : ins.op == Op::Cmp ? CmpRR
                                          : Alu;
            st.b = src.reg;
        } else if (src.kind == OperandKind::Imm) {
            st.kind = ins.op == Op::Add   ? AddRI
                      : ins.op == Op::Sub ? SubRI
                      : ins.op == Op::Cmp ? CmpRI
                                          : AluI;
            st.imm = src.value;
        }
    }
    return st;
}

// True for a plain [bx] in ds. After mov bx, imm the address is then the constant itself, and the
// fused step needs no address arithmetic.
bool isBxDirect(const Step &st) {
    return st.b == static_cast<uint8_t>(Base::Bx) && st.c == ds && st.imm == 0;
}

// The generator's fixed sequences as one step: `next` follows `st`; true when fused.
bool fuse(Step &st, const Step &next) {
    // A fused step keeps the ip of its first instruction, so that leaving it resumes at the start
    // of the sequence.
    auto becomes = [&](uint8_t kind) {
        st.kind = kind;
        return true;
    };
    if (st.kind == MovRI && st.a == bx && (next.kind == Load || next.kind == Store) &&
        isBxDirect(next) && !(next.kind == Store && next.a == bx)) {
        st.b = next.a; // imm stays the value of bx
        return becomes(next.kind == Load ? BxLoad : BxStore);
    }
    // sp ends where it began, but the handler still writes the word below it, as the two
    // instructions would.
    if (st.kind == Push && next.kind == Pop) {
        st.b = next.a;
        return becomes(PushPop);
    }
    // The first value is never read, so only the second is kept. The piece still counts both
    // instructions.
    if (st.kind == MovRI && next.kind == MovRI && st.a == next.a) {
        st.imm = next.imm;
        return true;
    }
    // mov r, imm whose value the next step overwrites unread
    if (st.kind == MovRI && next.kind == BxLoad && next.b == st.a && st.a != bx) {
        // The load replaces the whole step except its place: with the ip of the dropped mov, a
        // leave makes the executor start from that mov and the register gets its value after all.
        uint16_t ip = st.ip, before = st.before;
        st = next;
        st.ip = ip;
        st.before = before;
        return true;
    }
    // push a; pop a; push a: the last push stores what the first did
    if (st.kind == PushPop && st.a == st.b && next.kind == Push && next.a == st.a)
        return becomes(Push);
    if (st.kind == Push && next.kind == BxLoad) {
        st.b = next.b;
        st.imm = next.imm;
        return becomes(PushBxLoad);
    }
    if (st.kind == PushPop && next.kind == Pop) {
        st.c = next.a;
        return becomes(PushPopPop);
    }
    // The registers must match in the same order, since the result is old b minus old a and not
    // the reverse.
    if (st.kind == Xchg && next.kind == SubRR && next.a == st.a && next.b == st.b)
        return becomes(XchgSub);
    if (st.kind == BxLoad && next.kind == Inc && next.a == st.b && st.b != bx)
        return becomes(BxLoadInc);
    // The same constant and the same register mean the same variable is written back. The second
    // mov bx gives bx the value it already has, so it needs no work.
    if (st.kind == BxLoadInc && next.kind == BxStore && next.imm == st.imm && next.b == st.b)
        return becomes(IncVar);
    return false;
}

// push a; mov c, imm; pop b
bool fuseThree(Step &st, const Step &second, const Step &third) {
    // A mov into sp between the push and the pop would change where the pop reads, so it is not
    // fused.
    if (st.kind != Push || second.kind != MovRI || third.kind != Pop || second.a == sp)
        return false;
    st.kind = PushMovPop;
    st.b = third.a;
    st.c = second.a;
    st.imm = second.imm;
    return true;
}

// A step and the number of program instructions it stands for. Fusing adds the counts, which keeps
// the instruction total exact.
struct Piece {
    Step step;
    int count;
};

// pop b; cmp a, b; jcc
bool fuseCompare(std::vector<Piece> &pieces, std::size_t i) {
    if (i + 2 >= pieces.size()) return false;
    Piece &p = pieces[i];
    const Step &cmp = pieces[i + 1].step;
    // The popped register must be the right operand only. Were it also the left one, the handler
    // would compare the value it held before the pop.
    if (p.step.kind != Pop || cmp.kind != CmpRR || cmp.b != p.step.a || cmp.a == p.step.a ||
        pieces[i + 2].step.kind != Jcc)
        return false;
    // Starts from the jcc for its condition and two targets, then takes the ip of the pop so that
    // a leave repeats all three instructions.
    Step st = pieces[i + 2].step;
    st.kind = PopCmpJcc;
    st.ip = p.step.ip;
    st.a = cmp.a;
    st.b = p.step.a;
    p = {st, p.count + pieces[i + 1].count + pieces[i + 2].count};
    // The erase comes last because cmp refers to the element after p; p itself lies before the
    // erased ones and stays valid.
    pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                 pieces.begin() + static_cast<std::ptrdiff_t>(i) + 3);
    return true;
}

// One pass of fusion over the block; true when anything changed.
bool fusePass(std::vector<Piece> &pieces) {
    bool changed = false;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (fuseCompare(pieces, i)) {
            changed = true;
            continue;
        }
        if (i + 2 < pieces.size() &&
            fuseThree(pieces[i].step, pieces[i + 1].step, pieces[i + 2].step)) {
            pieces[i].count += pieces[i + 1].count + pieces[i + 2].count;
            pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                         pieces.begin() + static_cast<std::ptrdiff_t>(i) + 3);
            changed = true;
            continue;
        }
        // One step can take in several followers in turn: a mov bx with its load becomes BxLoad,
        // and a following inc of the loaded register makes that BxLoadInc.
        while (i + 1 < pieces.size() && fuse(pieces[i].step, pieces[i + 1].step)) {
            pieces[i].count += pieces[i + 1].count;
            pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            changed = true;
        }
    }
    return changed;
}

// Translates from CS:IP, whose place in ram is index. A block with a count of zero means that the
// very first instruction belongs to the executor.
Block translateBlock(const State &s, uint32_t index) {
    Block block;
    block.cs = s.seg[cs];
    block.start = s.ip;
    uint16_t ip = s.ip;
    uint32_t at = index, rangeStart = index;
    std::vector<Piece> pieces;
    int jumpsFollowed = 0;
    // Looks at the stretch being decoded and at the finished ones, so that a jump back into the
    // block ends it instead of copying a loop into it again and again.
    auto inBlock = [&](uint32_t target) {
        if (target >= rangeStart && target < at) return true;
        for (auto &[first, end] : block.ranges)
            if (target >= first && target < end) return true;
        return false;
    };
    // Jumps that are followed use up a turn as well, so the limit is on program instructions and
    // not on steps.
    for (int n = 0; n < maxBlockInstructions; ++n) {
        Instruction ins = decode(&s.ram[at], dosSize - at, ip);
        // An instruction cut off by the end of the memory is not guessed at; the block ends before
        // it.
        if (ins.truncated) break;
        bool last = false;
        Step st = translate(ins, last);
        if (st.kind == End) break;
        at += ins.length;
        ip = ins.next();
        // An unconditional jump to code not yet in the block: the block goes on there.
        uint32_t target = st.imm;
        if (st.kind == Jmp && jumpsFollowed < 4 && !inBlock(target)) {
            ++jumpsFollowed;
            if (pieces.empty()) {
                st.kind = MovRR; // a step that does nothing, to count the jump
                st.a = st.b = ax;
                pieces.push_back({st, 1});
            } else {
                // The followed jump gets no step of its own. Its count goes to the step before it,
                // so the budget still pays for it.
                pieces.back().count += 1;
            }
            block.ranges.push_back({rangeStart, at});
            at = rangeStart = target;
            ip = st.imm;
            continue;
        }
        pieces.push_back({st, 1});
        if (last || at >= dosSize) break;
    }
    block.ranges.push_back({rangeStart, at});
    // One fusion can make the input of another, hence the repeated passes. In push ax; mov bx,
    // imm; mov cx, [bx] the first pass makes the last two a BxLoad, and the second joins the push
    // to it as PushBxLoad. Each change removes a piece, so the loop ends.
    while (fusePass(pieces)) {
    }
    uint16_t before = 0;
    for (Piece &p : pieces) {
        // before is the number of instructions finished when the step starts, which is what a
        // leave there must report. For a PushBxLoad followed by inc dx the steps get 0 and 3, and
        // the block counts 4.
        p.step.before = before;
        before = static_cast<uint16_t>(before + p.count);
        block.steps.push_back(p.step);
    }
    block.count = before;
    // A block that runs off its end hands the next instruction to the executor.
    bool endsInJump = !block.steps.empty() && [&] {
        uint8_t k = block.steps.back().kind;
        return k == Jcc || k == Jmp || k == Call || k == Ret || k == Loop || k == PopCmpJcc;
    }();
    // Each handler that is not a jump goes on to the step after it, so a block without a final
    // jump needs this End to stop on. Its before equals the block's count.
    if (!endsInJump) {
        Step end;
        end.kind = End;
        end.ip = ip;
        end.before = before;
        block.steps.push_back(end);
    }
    return block;
}

// ---- running -----------------------------------------------------------------------------

uint16_t offsetOf(const Core &s, uint8_t base, uint16_t disp) {
    // Indexes 3, 5, 6 and 7 are bx, bp, si and di. Sums wrap at 16 bits as offsets do: bx = FFFFh
    // with si = 2 and no displacement gives 1. A direct address adds nothing to its displacement.
    const uint16_t *r = s.r;
    uint16_t value = 0;
    switch (static_cast<Base>(base)) {
    case Base::BxSi:
        value = static_cast<uint16_t>(r[3] + r[6]);
        break;
    case Base::BxDi:
        value = static_cast<uint16_t>(r[3] + r[7]);
        break;
    case Base::BpSi:
        value = static_cast<uint16_t>(r[5] + r[6]);
        break;
    case Base::BpDi:
        value = static_cast<uint16_t>(r[5] + r[7]);
        break;
    case Base::Si:
        value = r[6];
        break;
    case Base::Di:
        value = r[7];
        break;
    case Base::Bp:
        value = r[5];
        break;
    case Base::Bx:
        value = r[3];
        break;
    case Base::Direct:
        break;
    }
    return static_cast<uint16_t>(value + disp);
}

// The index of a word in the segment's memory, or dosSize when any byte of it lies outside.
uint32_t wordIndex(uint16_t segment, uint16_t offset) {
    // An address below dosBase wraps round to a huge unsigned number, so one comparison rejects
    // both sides. The last index accepted is FFFEh, as a word at FFFFh would have its second byte
    // outside.
    uint32_t index = (uint32_t{segment} << 4) + offset - dosBase;
    return index < dosSize - 1 ? index : dosSize;
}

// Words in memory are little-endian, as on the hosts we build for (x86, WebAssembly).
uint16_t loadWord(const uint8_t *ram, uint32_t index) {
    uint16_t value;
    // memcpy, because a word may start at an odd index.
    std::memcpy(&value, ram + index, 2);
    return value;
}

void storeWord(uint8_t *ram, uint32_t index, uint16_t value) {
    std::memcpy(ram + index, &value, 2);
}

// A store the fast path may make: inside the segment and into no translated code.
bool storable(const uint8_t *covered, uint32_t index) {
    uint16_t both;
    // Must come before the read of covered: wordIndex returns dosSize for an address outside. Both
    // bytes are then tested at once, so a word that only half overlaps translated code is refused
    // too.
    if (index >= dosSize) return false;
    std::memcpy(&both, covered + index, 2);
    return both == 0;
}

// Takes operands already cut to 16 bits. The flags record gets the result before it is cut, with
// the carry or borrow still above bit 15; the caller gets only the low word.
[[gnu::always_inline]] inline uint32_t arithmetic(Core &s, uint8_t op, uint32_t a, uint32_t b) {
    uint32_t r = 0;
    switch (static_cast<Op>(op)) {
    case Op::Add:
        r = a + b;
        lazily(s, Lazy::Add, 2, a, b, r);
        break;
    case Op::Adc:
        // carry has to be read before lazily replaces the record it may depend on.
        r = a + b + carry(s);
        lazily(s, Lazy::Add, 2, a, b, r);
        break;
    case Op::Sub:
    case Op::Cmp:
        r = a - b;
        lazily(s, Lazy::Sub, 2, a, b, r);
        break;
    case Op::Sbb:
        r = a - b - carry(s);
        lazily(s, Lazy::Sub, 2, a, b, r);
        break;
    case Op::And:
    case Op::Test:
        r = a & b;
        lazily(s, Lazy::Logic, 2, a, b, r);
        break;
    case Op::Or:
        r = a | b;
        lazily(s, Lazy::Logic, 2, a, b, r);
        break;
    case Op::Xor:
        r = a ^ b;
        lazily(s, Lazy::Logic, 2, a, b, r);
        break;
    default:
        break;
    }
    return r & 0xFFFF;
}

// A condition of jcc after cmp a, b, straight from the operands.
[[gnu::always_inline]] inline bool compares(uint8_t code, uint32_t a, uint32_t b) {
    uint32_t res = a - b;
    bool result = false;
    // The upper bits of the code choose one of eight tests and the lowest bit inverts it. With a =
    // FFFFh and b = 1, case 1 (unsigned below) is false, while case 6 (signed less) compares -1
    // with 1 and is true.
    switch (code >> 1) {
    case 0:
        // Overflow: the operands differ in sign and the result's sign is not a's. 8000h - 1 =
        // 7FFFh sets it.
        result = ((a ^ b) & (a ^ res)) & 0x8000;
        break;
    case 1:
        result = a < b;
        break;
    case 2:
        result = a == b;
        break;
    case 3:
        result = a <= b;
        break;
    case 4:
        result = res & 0x8000;
        break;
    case 5:
        result = parity(res);
        break;
    case 6:
        result = static_cast<int16_t>(a) < static_cast<int16_t>(b);
        break;
    case 7:
        result = static_cast<int16_t>(a) <= static_cast<int16_t>(b);
        break;
    }
    return (code & 1) ? !result : result;
}

// Tells the shared Alu and AluI handlers whether the result goes to the register or was wanted for
// its flags alone.
bool writesBack(uint8_t op) {
    return op != static_cast<uint8_t>(Op::Cmp) && op != static_cast<uint8_t>(Op::Test);
}

[[gnu::always_inline]] inline void incDec(Core &s, uint8_t reg, bool inc) {
    uint32_t a = s.r[reg];
    // inc and dec leave CF alone. The carry of the earlier operation is therefore saved in bit 0
    // of the flags word before lazily puts the new record over the old.
    s.word = static_cast<uint16_t>((s.word & ~1u) | carry(s));
    uint32_t r = inc ? a + 1 : a - 1;
    lazily(s, inc ? Lazy::Inc : Lazy::Dec, 2, a, 1, r);
    s.r[reg] = static_cast<uint16_t>(r);
}

// Calls f once for each page that holds a byte of the block.
template <typename F> void forEachPage(const Block &b, F f) {
    uint32_t last = ~0u;
    for (auto &[first, end] : b.ranges) {
        // A range is empty when the code after a followed jump gave no step; end - 1 would then
        // name a byte before the range.
        if (end <= first) continue;
        for (uint32_t page = first >> State::pageShift; page <= (end - 1) >> State::pageShift;
             ++page) {
            // Skips only immediate repeats. Ranges in pages 1, 2 and 1 call f three times, so the
            // callers must bear a page coming twice.
            if (page == last) continue;
            f(page);
            last = page;
        }
    }
}

Block *lookup(State &s, uint32_t index) {
    // Entries are block numbers plus one, so that zero can mean none.
    uint32_t number = s.blockAt[index];
    if (number) {
        Block &b = s.blocks[number - 1];
        // One byte can be reached through different pairs, as 1000h:0100h and 1010h:0000h. The
        // steps hold offsets for one pair, so both parts must match; otherwise a new block takes
        // over the entry.
        if (b.cs == s.seg[cs] && b.start == s.ip) return &b;
    }
    // A full store is emptied as a whole, before the translation. Pointers and numbers of earlier
    // blocks are void from here on.
    if (s.blocks.size() >= maxBlocks) dropAll(s);
    Block block = translateBlock(s, index);
    // Nothing is recorded for such a place, so it is decoded again at the next visit.
    if (block.count == 0) return nullptr;
    for (auto &[first, end] : block.ranges)
        std::fill(s.covered.begin() + first, s.covered.begin() + end, uint8_t{1});
    s.blocks.push_back(std::move(block));
    s.blockAt[index] = static_cast<uint32_t>(s.blocks.size());
    uint32_t n = static_cast<uint32_t>(s.blocks.size() - 1);
    forEachPage(s.blocks.back(), [&](uint32_t page) {
        // These lists let dropCovering look only at the blocks of one page. The search keeps a
        // block from entering a list twice when its ranges return to a page.
        std::vector<uint32_t> &list = s.blocksOfPage[page];
        if (std::find(list.begin(), list.end(), n) == list.end()) list.push_back(n);
    });
    return &s.blocks.back();
}

// The block at CS:IP of `core`, the state brought up to date for a translation.
Block *find(State &state, const Core &core, uint32_t index) {
    // The test of lookup made on the local registers, so a hit costs no copy. On a miss they must
    // be written back first, since lookup and translateBlock read CS and IP from the state.
    uint32_t number = state.blockAt[index];
    if (number) {
        Block &b = state.blocks[number - 1];
        if (b.cs == core.seg[cs] && b.start == core.ip) return &b;
    }
    static_cast<Core &>(state) = core;
    return lookup(state, index);
}

} // namespace

// Drops the blocks that hold the byte at index. The numbers are collected first because the
// removal below changes the very list being walked.
void dropCovering(State &s, uint32_t index) {
    std::vector<uint32_t> &candidates = s.blocksOfPage[index >> State::pageShift];
    std::vector<uint32_t> dropped;
    for (uint32_t n : candidates) {
        const Block &b = s.blocks[n];
        bool holds = false;
        for (auto &[first, end] : b.ranges) holds = holds || (index >= first && index < end);
        if (holds) dropped.push_back(n);
    }
    for (uint32_t n : dropped) {
        Block &b = s.blocks[n];
        // The entry stays in s.blocks: removing it would shift the numbers that blockAt and the
        // page lists hold.
        b.live = false;
        uint32_t start = (uint32_t{b.cs} << 4) + b.start - dosBase;
        // The entry may by now belong to a later block for another CS:IP pair, and is cleared only
        // when it is still this one's.
        if (start < dosSize && s.blockAt[start] == n + 1) s.blockAt[start] = 0;
        forEachPage(b, [&](uint32_t page) {
            std::vector<uint32_t> &list = s.blocksOfPage[page];
            auto at = std::find(list.begin(), list.end(), n);
            // The page came a second time and the number is already gone. Otherwise the last
            // element fills the gap, as the order of the list does not matter.
            if (at == list.end()) return;
            *at = list.back();
            list.pop_back();
        });
    }
}

// The marks in covered stay set, which can only send more stores to the executor.
void dropAll(State &s) {
    s.blocks.clear();
    std::fill(s.blockAt.begin(), s.blockAt.end(), 0u);
    s.blocksOfPage.assign(dosSize >> State::pageShift, {});
}

// Threaded: every step ends in a jump of its own to the next one, which the processor
// predicts far better than one shared jump.
#define NEXT goto *(++st)->handler
// A handler leaves only before its first change to registers or memory, so the executor can run
// the step's instructions from the beginning. New handlers must make all their checks first.
#define LEAVE goto leave

// Runs whole blocks until the executor is needed or the limit on blocks is reached. Every return
// first copies the local registers back into the state and reports the instructions finished.
Ran run(State &state, uint64_t budget) {
    static void *const labels[Kinds] = {
        &&kEnd,        &&kMovRI,   &&kMovRR,     &&kMovR8I,  &&kLoad,  &&kStore,      &&kBxLoad,
        &&kBxStore,    &&kPush,    &&kPop,       &&kPushPop, &&kAlu,   &&kAluI,       &&kAddRR,
        &&kSubRR,      &&kCmpRR,   &&kAddRI,     &&kSubRI,   &&kCmpRI, &&kPushMovPop, &&kPushBxLoad,
        &&kPushPopPop, &&kXchgSub, &&kBxLoadInc, &&kIncVar,  &&kInc,   &&kDec,        &&kXchg,
        &&kCwd,        &&kCbw,     &&kMul,       &&kDiv,     &&kJcc,   &&kJmp,        &&kCall,
        &&kRet,        &&kLoop,    &&kPopCmpJcc};
    Ran ran;
    // The registers live here while blocks run, where no store into memory can reach them.
    Core s = state;
    uint8_t *ram = state.ram.data();
    const uint8_t *covered = state.covered.data();
    uint16_t *r = s.r;
    const Step *st = nullptr;
    const Block *block = nullptr;
    // Bounds one call whatever the budget. It is lowered before each block and stops at zero, so
    // at most 4095 blocks run.
    int blocksLeft = 4096;
next:
    if (--blocksLeft == 0) {
        static_cast<Core &>(state) = s;
        return ran;
    }
    {
        uint32_t index = (uint32_t{s.seg[cs]} << 4) + s.ip - dosBase;
        if (index >= dosSize) {
            static_cast<Core &>(state) = s;
            ran.needsExecutor = true;
            return ran;
        }
        block = find(state, s, index);
        // A block is not stopped part-way for the budget, so one longer than what is left goes to
        // the executor.
        if (!block || block->count > budget) {
            static_cast<Core &>(state) = s;
            ran.needsExecutor = true;
            return ran;
        }
        ram = state.ram.data();
        covered = state.covered.data();
        if (!block->threaded) {
            Block &b = const_cast<Block &>(*block);
            // The label addresses are known only inside this function, so the handlers are filled
            // in at a block's first run rather than in translateBlock.
            for (Step &step : b.steps) step.handler = labels[step.kind];
            b.threaded = true;
        }
        st = block->steps.data();
        goto * st->handler;
    }
kEnd:
    s.ip = st->ip;
    static_cast<Core &>(state) = s;
    ran.instructions += st->before;
    ran.needsExecutor = true;
    return ran;
kMovRI:
    r[st->a] = st->imm;
    NEXT;
kMovRR:
    r[st->a] = r[st->b];
    NEXT;
kMovR8I : {
    // For a = 4 the index is 0 and the high half of ax changes: 3456h with imm 12h becomes 1256h.
    // The low form relies on imm having an empty upper byte.
    uint16_t &w = r[st->a & 3];
    w = st->a < 4 ? static_cast<uint16_t>((w & 0xFF00) | st->imm)
                  : static_cast<uint16_t>((w & 0x00FF) | st->imm << 8);
    NEXT;
}
kLoad : {
    uint32_t i = wordIndex(s.seg[st->c], offsetOf(s, st->b, st->imm));
    if (i >= dosSize) LEAVE;
    r[st->a] = loadWord(ram, i);
    NEXT;
}
kStore : {
    uint32_t i = wordIndex(s.seg[st->c], offsetOf(s, st->b, st->imm));
    if (!storable(covered, i)) LEAVE;
    storeWord(ram, i, r[st->a]);
    NEXT;
}
kBxLoad : {
    uint32_t i = wordIndex(s.seg[ds], st->imm);
    if (i >= dosSize) LEAVE;
    // bx is set before the loaded word is written, so that a load into bx itself keeps the word.
    r[bx] = st->imm;
    r[st->b] = loadWord(ram, i);
    NEXT;
}
kBxStore : {
    uint32_t i = wordIndex(s.seg[ds], st->imm);
    if (!storable(covered, i)) LEAVE;
    r[bx] = st->imm;
    storeWord(ram, i, r[st->b]);
    NEXT;
}
kPush : {
    uint16_t top = static_cast<uint16_t>(r[sp] - 2);
    uint32_t i = wordIndex(s.seg[ss], top);
    if (!storable(covered, i)) LEAVE;
    storeWord(ram, i, r[st->a]);
    r[sp] = top;
    NEXT;
}
kPop : {
    uint32_t i = wordIndex(s.seg[ss], r[sp]);
    if (i >= dosSize) LEAVE;
    r[sp] = static_cast<uint16_t>(r[sp] + 2);
    r[st->a] = loadWord(ram, i);
    NEXT;
}
kPushPop : {
    uint32_t i = wordIndex(s.seg[ss], static_cast<uint16_t>(r[sp] - 2));
    if (!storable(covered, i)) LEAVE;
    storeWord(ram, i, r[st->a]);
    r[st->b] = r[st->a];
    NEXT;
}
kPushMovPop : {
    uint32_t i = wordIndex(s.seg[ss], static_cast<uint16_t>(r[sp] - 2));
    if (!storable(covered, i)) LEAVE;
    // The value is read first and written last: c may be the register pushed, and b may be c, in
    // which case the popped value must win over imm.
    uint16_t value = r[st->a];
    storeWord(ram, i, value);
    r[st->c] = st->imm;
    r[st->b] = value;
    NEXT;
}
kPushBxLoad : {
    uint16_t top = static_cast<uint16_t>(r[sp] - 2);
    uint32_t i = wordIndex(s.seg[ss], top), j = wordIndex(s.seg[ds], st->imm);
    // Both addresses are checked before the push, since a load that failed after it would have the
    // executor push again.
    if (!storable(covered, i) || j >= dosSize) LEAVE;
    // The store goes before the load in case ds:imm is the very word pushed, and before bx changes
    // in case bx is the register pushed.
    storeWord(ram, i, r[st->a]);
    r[sp] = top;
    r[bx] = st->imm;
    r[st->b] = loadWord(ram, j);
    NEXT;
}
kPushPopPop : {
    uint32_t i = wordIndex(s.seg[ss], static_cast<uint16_t>(r[sp] - 2));
    // The second pop reads the word that was on top before the push. With sp = 100h the push
    // writes at FEh, c comes from 100h and sp ends at 102h.
    uint32_t j = wordIndex(s.seg[ss], r[sp]);
    if (!storable(covered, i) || j >= dosSize) LEAVE;
    uint16_t value = r[st->a];
    storeWord(ram, i, value);
    r[st->b] = value;
    r[sp] = static_cast<uint16_t>(r[sp] + 2);
    r[st->c] = loadWord(ram, j);
    NEXT;
}
kXchgSub : {
    // The locals hold the operands as they are after the exchange. With 3 in the first register
    // and 10 in the second, the first ends as 7 and the second as 3.
    uint32_t a = r[st->b], b = r[st->a], v = a - b;
    r[st->b] = static_cast<uint16_t>(b);
    lazily(s, Lazy::Sub, 2, a, b, v);
    r[st->a] = static_cast<uint16_t>(v);
    NEXT;
}
kBxLoadInc : {
    uint32_t i = wordIndex(s.seg[ds], st->imm);
    if (i >= dosSize) LEAVE;
    r[bx] = st->imm;
    r[st->b] = loadWord(ram, i);
    incDec(s, st->b, true);
    NEXT;
}
kIncVar : {
    uint32_t i = wordIndex(s.seg[ds], st->imm);
    // This check covers the load as well, since both use the same word and storable also rejects
    // addresses outside.
    if (!storable(covered, i)) LEAVE;
    r[bx] = st->imm;
    r[st->b] = loadWord(ram, i);
    incDec(s, st->b, true);
    storeWord(ram, i, r[st->b]);
    NEXT;
}
kAlu : {
    uint32_t v = arithmetic(s, st->c, r[st->a], r[st->b]);
    if (writesBack(st->c)) r[st->a] = static_cast<uint16_t>(v);
    NEXT;
}
kAluI : {
    uint32_t v = arithmetic(s, st->c, r[st->a], st->imm);
    if (writesBack(st->c)) r[st->a] = static_cast<uint16_t>(v);
    NEXT;
}
kAddRR : {
    // v keeps bit 16 for the flags: FFFFh + 1 records 10000h while the register gets 0.
    uint32_t a = r[st->a], b = r[st->b], v = a + b;
    lazily(s, Lazy::Add, 2, a, b, v);
    r[st->a] = static_cast<uint16_t>(v);
    NEXT;
}
kSubRR : {
    uint32_t a = r[st->a], b = r[st->b], v = a - b;
    lazily(s, Lazy::Sub, 2, a, b, v);
    r[st->a] = static_cast<uint16_t>(v);
    NEXT;
}
kCmpRR : {
    uint32_t a = r[st->a], b = r[st->b];
    lazily(s, Lazy::Sub, 2, a, b, a - b);
    NEXT;
}
kAddRI : {
    uint32_t a = r[st->a], b = st->imm, v = a + b;
    lazily(s, Lazy::Add, 2, a, b, v);
    r[st->a] = static_cast<uint16_t>(v);
    NEXT;
}
kSubRI : {
    uint32_t a = r[st->a], b = st->imm, v = a - b;
    lazily(s, Lazy::Sub, 2, a, b, v);
    r[st->a] = static_cast<uint16_t>(v);
    NEXT;
}
kCmpRI : {
    uint32_t a = r[st->a], b = st->imm;
    lazily(s, Lazy::Sub, 2, a, b, a - b);
    NEXT;
}
kInc:
    incDec(s, st->a, true);
    NEXT;
kDec:
    incDec(s, st->a, false);
    NEXT;
kXchg:
    std::swap(r[st->a], r[st->b]);
    NEXT;
kCwd:
    r[dx] = (r[ax] & 0x8000) ? 0xFFFF : 0;
    NEXT;
kCbw:
    r[ax] = static_cast<uint16_t>(static_cast<int8_t>(r[ax]));
    NEXT;
kMul : {
    bool wide;
    uint32_t v;
    if (st->c) {
        int32_t sv = static_cast<int16_t>(r[ax]) * static_cast<int16_t>(r[st->a]);
        v = static_cast<uint32_t>(sv);
        // Wide means that dx is more than the sign of ax. 300 * 200 = 60000 is wide for imul,
        // which ends at 32767, but not for mul.
        wide = sv != static_cast<int16_t>(sv);
    } else {
        v = uint32_t{r[ax]} * r[st->a];
        wide = v > 0xFFFF;
    }
    r[ax] = static_cast<uint16_t>(v);
    r[dx] = static_cast<uint16_t>(v >> 16);
    // As the executor leaves them: CF and OF say whether dx matters, ZF and AF clear, SF and
    // PF of ax.
    s.lazy = Lazy::None;
    // The flags are written out in the word at once, which holds only because the lazy record was
    // switched off just before.
    s.word = static_cast<uint16_t>(
        (s.word & ~arithmeticFlags) | (wide ? bit(Flag::cf) | bit(Flag::of) : 0) |
        (parity(v) ? bit(Flag::pf) : 0) | ((v & 0x8000) ? bit(Flag::sf) : 0));
    NEXT;
}
kDiv : {
    uint32_t divisor = r[st->a];
    uint32_t a = uint32_t{r[dx]} << 16 | r[ax];
    // Division by zero, like a quotient that does not fit, leaves with ax and dx untouched for the
    // executor to deal with.
    if (divisor == 0) LEAVE;
    if (st->c) {
        // 64 bits, because 80000000h divided by -1 does not fit in 32. The check below sends that
        // case away before the 32-bit remainder is taken.
        int64_t q = static_cast<int64_t>(static_cast<int32_t>(a)) / static_cast<int16_t>(divisor);
        // A quotient of -32768 is also left to the executor.
        if (q > 32767 || q < -32767) LEAVE;
        r[dx] = static_cast<uint16_t>(static_cast<int32_t>(a) % static_cast<int16_t>(divisor));
        r[ax] = static_cast<uint16_t>(q);
    } else {
        uint32_t q = a / divisor;
        if (q > 0xFFFF) LEAVE;
        r[dx] = static_cast<uint16_t>(a % divisor);
        r[ax] = static_cast<uint16_t>(q);
    }
    NEXT;
}
kJcc:
    s.ip = condition(s, st->c) ? st->imm : st->imm2;
    goto done;
kJmp:
    s.ip = st->imm;
    goto done;
kCall : {
    uint16_t top = static_cast<uint16_t>(r[sp] - 2);
    uint32_t i = wordIndex(s.seg[ss], top);
    if (!storable(covered, i)) LEAVE;
    storeWord(ram, i, st->imm2);
    r[sp] = top;
    s.ip = st->imm;
    goto done;
}
kRet : {
    uint32_t i = wordIndex(s.seg[ss], r[sp]);
    if (i >= dosSize) LEAVE;
    s.ip = loadWord(ram, i);
    // Releases the return address and the imm bytes of arguments: with sp = FFF0h, ret 4 leaves
    // FFF6h.
    r[sp] = static_cast<uint16_t>(r[sp] + 2 + st->imm);
    goto done;
}
kLoop:
    // No flags change here. A cx of 0 wraps to FFFFh and so jumps, giving 65536 rounds in all.
    r[cx] = static_cast<uint16_t>(r[cx] - 1);
    s.ip = r[cx] ? st->imm : st->imm2;
    goto done;
kPopCmpJcc : {
    uint32_t i = wordIndex(s.seg[ss], r[sp]);
    if (i >= dosSize) LEAVE;
    r[sp] = static_cast<uint16_t>(r[sp] + 2);
    // The left operand is read before the popped register is written, though fuseCompare already
    // keeps the two apart.
    uint32_t a = r[st->a], b = loadWord(ram, i);
    r[st->b] = static_cast<uint16_t>(b);
    // The branch does not need this record, but the code at either target may still read the
    // flags.
    lazily(s, Lazy::Sub, 2, a, b, a - b);
    s.ip = compares(st->c, a, b) ? st->imm : st->imm2;
    goto done;
}
done:
    // Reached only by steps that end a block, so all its instructions are done; a leave adds the
    // smaller before instead.
    ran.instructions += block->count;
    budget -= block->count;
    // A loop that is one block goes round again without a look-up: no store of the fast
    // path reaches translated code, so the block still holds.
    if (s.ip == block->start && s.seg[cs] == block->cs && block->count <= budget &&
        blocksLeft > 1) {
        --blocksLeft;
        st = block->steps.data();
        goto * st->handler;
    }
    goto next;
leave:
    // The ip of the step's first instruction, with only the steps before it counted: the executor
    // goes on from exactly there.
    s.ip = st->ip;
    static_cast<Core &>(state) = s;
    ran.instructions += st->before;
    ran.needsExecutor = true;
    return ran;
}

#undef NEXT
#undef LEAVE

} // namespace machine::blocks
