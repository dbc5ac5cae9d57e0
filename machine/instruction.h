// One decoded instruction: what the processor executes and what a listing shows. The same
// decoder serves both, so a listing never shows an instruction other than the one that runs.
#pragma once

#include "registers.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace machine {

// What an instruction does; the operands say with what.
enum class Op : uint8_t {
    Invalid, // not an instruction of this machine (x87, 386 forms, undefined encodings)
    // two operands, arithmetic: the order of the reg field of 80h..83h
    Add,
    Or,
    Adc,
    Sbb,
    And,
    Sub,
    Xor,
    Cmp,
    Test,
    Mov,
    Xchg,
    Lea,
    Lds,
    Les,
    Inc,
    Dec,
    Not,
    Neg,
    Mul,
    Imul,
    Div,
    Idiv,
    // shifts and rotates: the order of the reg field of D0h..D3h (6 is not one)
    Rol,
    Ror,
    Rcl,
    Rcr,
    Shl,
    Shr,
    Sal6,
    Sar,
    Push,
    Pop,
    Pusha,
    Popa,
    Pushf,
    Popf,
    Sahf,
    Lahf,
    Cbw,
    Cwd,
    Daa,
    Das,
    Aaa,
    Aas,
    Aam,
    Aad,
    Xlat,
    Movs,
    Cmps,
    Stos,
    Lods,
    Scas,
    Ins,
    Outs,
    In,
    Out,
    Hlt,
    Jcc,
    Jmp,
    JmpFar,
    Call,
    CallFar,
    Ret,
    RetFar,
    Iret,
    Int,
    Into,
    Loopne,
    Loope,
    Loop,
    Jcxz,
    Clc,
    Stc,
    Cmc,
    Cld,
    Std,
    Cli,
    Sti,
    Wait,
    Enter,
    Leave,
    Bound,
    Nop, // xchg ax, ax
};

enum class OperandKind : uint8_t {
    None,
    Reg,    // reg: 0..7, a byte or word register by the instruction's width
    SegReg, // reg: 0..3 (es, cs, ss, ds)
    Mem,    // base: the addressing form, disp: the displacement
    Imm,    // value
    Near,   // value: the target offset (relative jumps are decoded to their target)
    Far,    // segment:value
    Const1, // the 1 of a shift by one
    Cl,     // the cl of a shift by cl
    Dx,     // the dx of in/out
};

// The addressing forms of the r/m field, and a direct address.
enum class Base : uint8_t { BxSi, BxDi, BpSi, BpDi, Si, Di, Bp, Bx, Direct };

struct Operand {
    OperandKind kind = OperandKind::None;
    uint8_t reg = 0;
    Base base = Base::Direct;
    uint16_t value = 0; // the immediate, the displacement or the target
    uint16_t segment = 0;
};

inline constexpr int noSegment = -1;
inline constexpr std::size_t maxInstructionBytes = 16;

struct Instruction {
    Op op = Op::Invalid;
    uint8_t width = 2;          // 1 or 2: the size of the operands in bytes
    uint8_t length = 0;         // bytes, prefixes included
    uint8_t condition = 0;      // Jcc: the low four bits of 70h..7Fh
    int8_t segment = noSegment; // a segment override prefix: 0..3, or noSegment
    uint8_t rep = 0;            // F2h, F3h or 0
    bool lock = false;
    bool truncated = false;  // the bytes ran out before the instruction did
    uint16_t ip = 0;         // where it was decoded
    Operand dst, src, third; // third: the immediate of imul r, r/m, imm
    uint8_t bytes[maxInstructionBytes] = {};

    uint16_t next() const { return static_cast<uint16_t>(ip + length); }
    // The operand in memory, if any.
    const Operand *memoryOperand() const;
    // The segment (0..3: es, cs, ss, ds) of a memory operand: the override, else ss for an
    // address through bp, else ds.
    uint8_t segmentOf(const Operand &o) const {
        if (segment != noSegment) return static_cast<uint8_t>(segment);
        bool stack = o.base == Base::BpSi || o.base == Base::BpDi || o.base == Base::Bp;
        return stack ? 2 : 3;
    }
};

// Decodes the instruction whose bytes start at `code` (at most `available` of them) as if it
// stood at offset `ip`. More than 16 bytes (a long run of prefixes) decodes as Invalid.
Instruction decode(const uint8_t *code, std::size_t available, uint16_t ip);

// Intel syntax: "mov bx, 010Eh", "jne 0143h", "int 21h", "mov word ptr [bx+02h], ax".
std::string format(const Instruction &instruction);
// "8B 07"
std::string formatBytes(const Instruction &instruction);
// "1000:0105"
std::string formatAddress(Address at);
// An offset in the style of format: "010Eh", "0FFFFh"; width 1 gives two digits.
std::string formatHex(uint16_t value, int width = 2);

// The offset a memory operand refers to when it does not depend on registers (a direct
// address, [010Eh]): what a listing names. Nothing for [bx] and for no memory operand.
std::optional<uint16_t> directOffset(const Instruction &instruction);
// The offset and the segment register a memory operand refers to with these registers;
// nothing when there is no memory operand.
std::optional<Address> operandAddress(const Instruction &instruction, const Registers &regs);

} // namespace machine
