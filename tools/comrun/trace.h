// comrun --trace: each statement as it starts, with its line, and each variable it changed
// with its new value; --trace-instructions adds every instruction with the registers after it.
#pragma once

#include "machine/computer.h"
#include "source.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// What the variables hold now: the words of the variable area.
class VariableWatch {
  public:
    explicit VariableWatch(const KnownSource &source) : source_(source) {}
    // The words as the machine holds them now.
    std::vector<uint16_t> read(const machine::Computer &computer) const;
    // "s = 120", "t[3] = 7": one line for each word that differs from `before`.
    std::vector<std::string> changes(const std::vector<uint16_t> &before,
                                     const std::vector<uint16_t> &after) const;

  private:
    const KnownSource &source_;
};

// Where the code of a source line begins, by address (the prologue's is the line of begin):
// the line, 0 where none begins.
class StatementStarts {
  public:
    explicit StatementStarts(const KnownSource &source);
    int lineAt(machine::Address at) const;

  private:
    std::vector<int> lineOf_; // by image offset
};

// "ax=0005 bx=010C cx=0000 dx=0000 sp=FFF8 bp=0000 si=0000 di=0000 cf=0 zf=1 sf=0 of=0"
std::string registerLine(const machine::Registers &regs);
// "1000:0125  B8 00 00  mov ax, 0000h"
std::string instructionLine(const machine::Instruction &in, uint16_t segment);

// Text for the terminal or the file behind `out`. A terminal in the raw mode of a run moves
// to the next row on LF without going back to the first column, so every LF goes out as CR LF.
void writeText(std::FILE *out, const std::string &text);

// step() ran its one instruction and the machine can go on.
inline bool steppedOn(const machine::Stop &stop) {
    return stop.reason == machine::StopReason::None ||
           stop.reason == machine::StopReason::LimitReached;
}

// Runs the machine to its stop, at most `limit` instructions, writing the trace to `out`.
const machine::Stop &runTraced(machine::Computer &computer, const KnownSource &source,
                               bool instructions, uint64_t limit, std::FILE *out);
