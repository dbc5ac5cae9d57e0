// The registers of the 8086 and their names, as a listing, a trace or a debugger shows them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace machine {

// In the order of their encoding: the reg field of an instruction selects ax..di by number,
// and es..ds by number in a segment register operand.
enum class Reg : uint8_t { ax, cx, dx, bx, sp, bp, si, di, es, cs, ss, ds, ip, flags };
inline constexpr int regCount = 14;

// The bit of each flag in FLAGS.
enum class Flag : uint8_t {
    cf = 0,
    pf = 2,
    af = 4,
    zf = 6,
    sf = 7,
    tf = 8,
    intf = 9, // IF
    df = 10,
    of = 11
};

// The six flags that arithmetic sets, as a mask of FLAGS.
inline constexpr uint16_t arithmeticFlags = 0x08D5;

// A segment:offset address.
struct Address {
    uint16_t segment = 0;
    uint16_t offset = 0;
    uint32_t linear() const { return (uint32_t{segment} << 4) + offset; }
    bool operator==(const Address &) const = default;
};

// Every register as a word, FLAGS with every flag in place.
struct Registers {
    uint16_t words[regCount] = {};
    uint16_t &operator[](Reg r) { return words[static_cast<int>(r)]; }
    uint16_t operator[](Reg r) const { return words[static_cast<int>(r)]; }
    bool operator==(const Registers &) const = default;
};

// "ax", "cs", "ip", "flags"; the byte registers have names of their own (see below).
std::string_view regName(Reg r);
// The register of a name ("AX" or "ax"), or nothing.
std::optional<Reg> regByName(std::string_view name);
// "al", "cl", "dl", "bl", "ah", "ch", "dh", "bh" for 0..7, as the reg field numbers them.
std::string_view byteRegName(int number);
// "cf", "pf", "af", "zf", "sf", "tf", "if", "df", "of"
std::string_view flagName(Flag f);
std::optional<Flag> flagByName(std::string_view name);

} // namespace machine
