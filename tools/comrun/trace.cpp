/*
 * Steps the machine one instruction at a time and writes what happens as text. StatementStarts
 * tells which addresses begin a source line, and VariableWatch compares two snapshots of the
 * variable area. When runTraced reaches a start, it first prints what changed since the last
 * snapshot and then the new statement, so changes stand below the statement that made them.
 */
#include "trace.h"

#include "codegen/image.h"

#include <unistd.h>

namespace {

constexpr uint32_t segmentBase = uint32_t{machine::Computer::programSegment} << 4;

} // namespace

void writeText(std::FILE *out, const std::string &text) {
    static const bool terminal = ::isatty(::fileno(out)) == 1;
    std::string shown;
    for (char c : text) {
        if (c == '\n' && terminal) shown += '\r';
        shown += c;
    }
    std::fwrite(shown.data(), 1, shown.size(), out);
    // Flushed on each call, because a second signal ends the process through _exit, which would
    // drop buffered text.
    std::fflush(out);
}

std::vector<uint16_t> VariableWatch::read(const machine::Computer &computer) const {
    std::vector<uint16_t> words(source_.rec.tables.varAreaSize / 2);
    for (size_t k = 0; k < words.size(); ++k) {
        uint32_t at = segmentBase + variableAreaStart + 2 * k;
        // Words are stored low byte first: the bytes 0C 01 give 010Ch. A byte that cannot be read
        // counts as 0.
        words[k] = static_cast<uint16_t>(computer.peek(at).value_or(0) |
                                         computer.peek(at + 1).value_or(0) << 8);
    }
    return words;
}

std::vector<std::string> VariableWatch::changes(const std::vector<uint16_t> &before,
                                                const std::vector<uint16_t> &after) const {
    std::vector<std::string> lines;
    for (size_t k = 0; k < after.size() && k < before.size(); ++k) {
        if (before[k] == after[k]) continue;
        auto address = static_cast<uint16_t>(variableAreaStart + 2 * k);
        const Variable *v = variableAt(source_.vars, address);
        if (!v) continue;
        std::string name = v->name;
        if (v->isArray) {
            name += '[';
            // Elements are words and are numbered from 1: a change 4 bytes past the array's start
            // gives 4 / 2 + 1 = 3, shown as "t[3]".
            name += std::to_string((address - v->address) / 2 + 1);
            name += ']';
        }
        lines.push_back(name + " = " + formatValue(v->type, after[k]));
    }
    return lines;
}

StatementStarts::StatementStarts(const KnownSource &source) : lineOf_(source.rec.image.size(), 0) {
    const Recording &rec = source.rec;
    // A mark without code is skipped, since it shares its position with whatever code comes next
    // and could claim that address for the wrong line.
    for (size_t i = 0; i < rec.marks.size(); ++i)
        if (rec.markEnd(i) > rec.marks[i].position)
            lineOf_[rec.marks[i].position] = rec.lineOfToken(rec.marks[i].token);
}

int StatementStarts::lineAt(machine::Address at) const {
    // The test against imageOrigin also keeps the subtraction below from going negative and
    // wrapping to a huge offset.
    if (at.segment != machine::Computer::programSegment || at.offset < imageOrigin) return 0;
    size_t offset = at.offset - imageOrigin;
    return offset < lineOf_.size() ? lineOf_[offset] : 0;
}

std::string registerLine(const machine::Registers &regs) {
    using machine::Reg;
    char text[160];
    uint16_t f = regs[Reg::flags];
    // Carry, zero, sign and overflow are bits 0, 6, 7 and 11 of the flags; flags of 0041h give
    // cf=1 zf=1 sf=0 of=0.
    std::snprintf(text, sizeof text,
                  "ax=%04X bx=%04X cx=%04X dx=%04X sp=%04X bp=%04X si=%04X di=%04X "
                  "cf=%d zf=%d sf=%d of=%d",
                  regs[Reg::ax], regs[Reg::bx], regs[Reg::cx], regs[Reg::dx], regs[Reg::sp],
                  regs[Reg::bp], regs[Reg::si], regs[Reg::di], f & 1, (f >> 6) & 1, (f >> 7) & 1,
                  (f >> 11) & 1);
    return text;
}

std::string instructionLine(const machine::Instruction &in, uint16_t segment) {
    char head[32];
    std::snprintf(head, sizeof head, "%04X:%04X  ", segment, in.ip);
    std::string bytes = machine::formatBytes(in);
    // Pads the bytes to 18 columns so that the mnemonics line up; a longer text is kept whole, not
    // cut.
    bytes.resize(bytes.size() < 18 ? 18 : bytes.size(), ' ');
    return head + bytes + machine::format(in);
}

const machine::Stop &runTraced(machine::Computer &computer, const KnownSource &source,
                               bool instructions, uint64_t limit, std::FILE *out) {
    StatementStarts starts(source);
    VariableWatch watch(source);
    std::vector<uint16_t> before = watch.read(computer);
    auto reportChanges = [&] {
        std::vector<uint16_t> now = watch.read(computer);
        for (const std::string &change : watch.changes(before, now))
            writeText(out, "        " + change + "\n");
        before = std::move(now);
    };
    for (uint64_t done = 0;; ++done) {
        machine::Address here = computer.here();
        if (int line = starts.lineAt(here)) {
            reportChanges();
            char number[16];
            std::snprintf(number, sizeof number, "%4d  ", line);
            writeText(out, number + statementText(source.rec, line) + "\n");
        }
        // Tested before the step, so a limit of 2 runs two instructions and returns on the third
        // pass.
        if (done == limit) return computer.run(0);
        // Decoded before the step, which moves the machine on and may change the very bytes of the
        // instruction.
        machine::Instruction next = computer.decodeAt(here);
        const machine::Stop &stop = computer.step();
        if (instructions)
            writeText(out, "      " + instructionLine(next, here.segment) + "\n            " +
                               registerLine(computer.registers()) + "\n");
        if (!steppedOn(stop)) {
            // No further statement will start, so the changes of the last one are printed here.
            reportChanges();
            return stop;
        }
    }
}
