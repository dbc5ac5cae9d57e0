// The flags of the machine, computed lazily: the last instruction that set the arithmetic
// flags leaves its operands and result, and a flag is worked out only when it is read.
#pragma once

#include "state.h"

namespace machine {

// Keeps the arithmetic flags of a Core in one of two forms: settled in `word` when `lazy` is None,
// or as operands and a result that `lazily` stored. The readers (`carry`, `zero`, `overflow` and
// the rest) check `lazy` and work from either form without changing the state, and `condition`
// combines them for conditional jumps. `settle` turns the second form into the first. `word` may
// hold stale arithmetic bits until then, so `setFlag` settles before it touches a bit.
constexpr uint16_t bit(Flag f) {
    return static_cast<uint16_t>(1u << static_cast<int>(f));
}

[[gnu::always_inline]] inline bool parity(uint32_t value) {
    // The builtin gives 1 for an odd number of ones, while PF is set for an even number. The low
    // byte alone counts, for words too: 0103h has two ones in 03h, so parity is true.
    return !__builtin_parity(value & 0xFF);
}

[[gnu::always_inline]] inline uint32_t signBit(const Core &s) {
    return 1u << (s.bits - 1);
}

[[gnu::always_inline]] inline uint32_t maskOf(uint8_t width) {
    return width == 1 ? 0xFF : 0xFFFF;
}

[[gnu::always_inline]] inline bool carry(const Core &s) {
    switch (s.lazy) {
    case Lazy::Add:
    case Lazy::Sub:
        // The result is kept wider than the operand, so the carry or borrow sits just above it:
        // FFh + 01h = 100h has bit 8 set.
        return (s.res >> s.bits) & 1;
    case Lazy::Logic:
        return false;
    default:
        // Inc and Dec leave CF alone, so it is read from `word`, which must already hold the right
        // carry when `lazily` records one of them.
        return s.word & 1;
    }
}

[[gnu::always_inline]] inline bool zero(const Core &s) {
    if (s.lazy == Lazy::None) return s.word & bit(Flag::zf);
    return (s.res & ((signBit(s) << 1) - 1)) == 0;
}

[[gnu::always_inline]] inline bool sign(const Core &s) {
    if (s.lazy == Lazy::None) return s.word & bit(Flag::sf);
    return s.res & signBit(s);
}

[[gnu::always_inline]] inline bool overflow(const Core &s) {
    switch (s.lazy) {
    case Lazy::None:
        return s.word & bit(Flag::of);
    case Lazy::Add:
    case Lazy::Inc:
        // Signed overflow: both operands differ in sign from the result. 7Fh + 01h = 80h sets it.
        return ((s.dst ^ s.res) & (s.src ^ s.res)) & signBit(s);
    case Lazy::Sub:
    case Lazy::Dec:
        // The operands differ in sign and the result left the sign of `dst`: 80h - 01h = 7Fh.
        return ((s.dst ^ s.src) & (s.dst ^ s.res)) & signBit(s);
    case Lazy::Logic:
        return false;
    }
    return false;
}

[[gnu::always_inline]] inline bool parityFlag(const Core &s) {
    if (s.lazy == Lazy::None) return s.word & bit(Flag::pf);
    return parity(s.res);
}

[[gnu::always_inline]] inline bool auxiliary(const Core &s) {
    switch (s.lazy) {
    case Lazy::None:
        return s.word & bit(Flag::af);
    case Lazy::Logic:
        return false;
    default:
        // The xor leaves the carry into bit 4: 0Fh ^ 01h ^ 10h = 1Eh, whose bit 4 is set.
        return ((s.dst ^ s.src ^ s.res) >> 4) & 1;
    }
}

// Puts the lazy flags into FLAGS.
[[gnu::always_inline]] inline void settle(Core &s) {
    if (s.lazy == Lazy::None) return;
    uint16_t w = s.word & static_cast<uint16_t>(~arithmeticFlags);
    if (carry(s)) w |= bit(Flag::cf);
    if (parityFlag(s)) w |= bit(Flag::pf);
    if (auxiliary(s)) w |= bit(Flag::af);
    if (zero(s)) w |= bit(Flag::zf);
    if (sign(s)) w |= bit(Flag::sf);
    if (overflow(s)) w |= bit(Flag::of);
    // Stored after all the readers have run, since `carry` still takes CF from the old `word`
    // after Inc and Dec.
    s.word = w;
    s.lazy = Lazy::None;
}

[[gnu::always_inline]] inline void setFlag(Core &s, Flag f, bool on) {
    settle(s);
    if (on)
        s.word |= bit(f);
    else
        s.word &= static_cast<uint16_t>(~bit(f));
}

[[gnu::always_inline]] inline void lazily(Core &s, Lazy kind, uint8_t width, uint32_t d,
                                          uint32_t sv, uint32_t r) {
    s.lazy = kind;
    s.bits = width == 1 ? 8 : 16;
    s.dst = d;
    s.src = sv;
    s.res = r;
}

// Sign, zero and parity of a result, the other arithmetic flags given.
[[gnu::always_inline]] inline void setResultFlags(Core &s, uint8_t width, uint32_t result, bool cf,
                                                  bool of, bool af) {
    lazily(s, Lazy::Logic, width, 0, 0, result);
    settle(s);
    setFlag(s, Flag::cf, cf);
    setFlag(s, Flag::of, of);
    setFlag(s, Flag::af, af);
}

[[gnu::always_inline]] inline bool condition(const Core &s, uint8_t code) {
    bool result = false;
    switch (code >> 1) {
    case 0:
        result = overflow(s);
        break;
    case 1:
        result = carry(s);
        break;
    case 2:
        result = zero(s);
        break;
    case 3:
        result = carry(s) || zero(s);
        break;
    case 4:
        result = sign(s);
        break;
    case 5:
        result = parityFlag(s);
        break;
    case 6:
        result = sign(s) != overflow(s);
        break;
    case 7:
        result = zero(s) || sign(s) != overflow(s);
        break;
    }
    // Odd codes negate the even one before them: 5 tests zero and inverts it, which is jne.
    return (code & 1) ? !result : result;
}

} // namespace machine
