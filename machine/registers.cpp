/*
 * Translates registers and flags to their names and back through fixed tables. Registers are
 * looked up by position, flags by a search of two parallel tables, and both searches by name lower
 * the text first.
 */
#include "registers.h"

#include <cctype>
#include <string>

namespace machine {

namespace {

// Must keep the order of Reg: regName indexes it by the enum's value and regByName casts the index
// back.
constexpr std::string_view regNames[regCount] = {"ax", "cx", "dx", "bx", "sp", "bp", "si",
                                                 "di", "es", "cs", "ss", "ds", "ip", "flags"};
constexpr std::string_view byteRegNames[8] = {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"};
// Pairs with flagNames index by index. A Flag's value is a bit number with gaps (zf is 6 but
// stands at index 3), so it cannot index the names.
constexpr Flag flags[] = {Flag::cf, Flag::pf,   Flag::af, Flag::zf, Flag::sf,
                          Flag::tf, Flag::intf, Flag::df, Flag::of};
constexpr std::string_view flagNames[] = {"cf", "pf", "af", "zf", "sf", "tf", "if", "df", "of"};

std::string lower(std::string_view name) {
    std::string text(name);
    // The cast to unsigned char matters: tolower is undefined for a negative char other than EOF.
    for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

std::string_view regName(Reg r) {
    return regNames[static_cast<int>(r)];
}

std::optional<Reg> regByName(std::string_view name) {
    std::string text = lower(name);
    for (int i = 0; i < regCount; ++i)
        if (regNames[i] == text) return static_cast<Reg>(i);
    return std::nullopt;
}

std::string_view byteRegName(int number) {
    // The mask keeps the index inside the table, so 9 gives the same name as 1, "cl".
    return byteRegNames[number & 7];
}

std::string_view flagName(Flag f) {
    for (std::size_t i = 0; i < std::size(flags); ++i)
        if (flags[i] == f) return flagNames[i];
    return "?";
}

std::optional<Flag> flagByName(std::string_view name) {
    std::string text = lower(name);
    for (std::size_t i = 0; i < std::size(flags); ++i)
        if (flagNames[i] == text) return flags[i];
    return std::nullopt;
}

} // namespace machine
