/*
 * Ties a running program to its source by compiling that source and keeping the recording of the
 * compile. compileForRun and learnSource each fill a Recording, and knownFrom joins it with the
 * variables drawn from it; learnSource first demands that the compiled image equals the one that
 * runs. RunSource tries this at most once and keeps the answer. After a stop, stopLine words the
 * reason, looks for overwritten code and has faultLine add the source line.
 */
#include "source.h"

#include "codegen/image.h"
#include "driver/driver.h"
#include "driver/inprocess.h"

#include <cstdio>
#include <unistd.h>

// The recording counts positions from the first image byte, which sits at imageOrigin, so the
// origin is subtracted. Addresses below it or past the last image byte give 0 before the lookup.
int KnownSource::lineAt(uint16_t address) const {
    if (address < imageOrigin || size_t{address} - imageOrigin >= rec.image.size()) return 0;
    return rec.lineOfPosition(static_cast<uint16_t>(address - imageOrigin));
}

// "dir/prog.com" gives "dir/prog.src". The suffix is compared with case, so "PROG.COM" gives "",
// and so does a bare ".com", which has no name before the suffix.
std::string sourceBeside(const std::string &imagePath) {
    const std::string suffix = ".com";
    if (imagePath.size() <= suffix.size() ||
        imagePath.compare(imagePath.size() - suffix.size(), suffix.size(), suffix) != 0)
        return "";
    return imagePath.substr(0, imagePath.size() - suffix.size()) + ".src";
}

std::unique_ptr<KnownSource> knownFrom(const std::string &sourcePath, Recording rec) {
    auto known = std::make_unique<KnownSource>();
    known->path = sourcePath;
    known->rec = std::move(rec);
    // Read from the stored recording: `rec` has been moved from by now.
    known->vars = variablesOf(known->rec);
    return known;
}

std::unique_ptr<KnownSource> compileForRun(const std::string &sourcePath, int &exitCode) {
    // As `compiler prog.src` compiles it: the same files, the report and the warnings on
    // standard error in the form editors read.
    Recording rec;
    // The setup holds bare pointers to `sourcePath` and `rec`, so both must outlive the call of
    // runCompiler.
    RunSetup setup{compilerStackBudget};
    setup.sourceName = sourcePath.c_str();
    setup.recording = &rec;
    setup.warnings = true;
    exitCode = runCompiler(setup);
    // The result can be null with exitCode 0, when the compile never started on code; test the
    // pointer as well as the code.
    if (exitCode == 0 && rec.codeStarted) return knownFrom(sourcePath, std::move(rec));
    return nullptr;
}

std::unique_ptr<KnownSource> learnSource(const std::string &sourcePath,
                                         const std::vector<uint8_t> &image, std::string &why) {
    Recording rec;
    if (!compileAside(sourcePath, rec)) {
        why = "cannot read " + sourcePath;
        return nullptr;
    }
    if (rec.exitCode != 0 || !rec.codeStarted) {
        why = sourcePath + " does not compile";
        return nullptr;
    }
    // Lines and variables are looked up by address, so one differing byte is enough to refuse the
    // source: its addresses might belong to other statements.
    if (rec.image != image) {
        why = sourcePath + " does not give this image (was it changed after compiling?)";
        return nullptr;
    }
    return knownFrom(sourcePath, std::move(rec));
}

const KnownSource *RunSource::get() {
    if (tried_) return known_.get();
    // Set before the work, so that a failure is remembered too and later calls return null without
    // compiling again.
    tried_ = true;
    if (path_.empty()) return nullptr;
    // A missing file the user did not name is no error: why_ stays empty, and learnAtStart words
    // its message by that.
    if (!named_ && ::access(path_.c_str(), F_OK) != 0) return nullptr;
    known_ = learnSource(path_, image_, why_);
    return known_.get();
}

std::string faultLine(const KnownSource &source, uint16_t address, const std::string &what) {
    int line = source.lineAt(address);
    if (line == 0) return "";
    return source.path + ":" + std::to_string(line) + ": " + what + ": " +
           statementText(source.rec, line);
}

namespace {

using machine::StopReason;

// The divisor of the div or idiv at `where`: zero, or a quotient too large.
bool dividedByZero(const machine::Computer &computer, machine::Address where) {
    machine::Instruction in = computer.decodeAt(where);
    if (in.op != machine::Op::Div && in.op != machine::Op::Idiv) return true;
    if (in.dst.kind != machine::OperandKind::Reg) return true;
    machine::Registers regs = computer.registers();
    uint16_t word = regs.words[in.dst.reg & 3];
    if (in.width == 2) return regs.words[in.dst.reg] == 0;
    // Byte registers 0 to 3 are the low halves of the first four words and 4 to 7 the high halves.
    // For bh, number 7, `& 3` picks word 3, bx; with bx=0005 the shift gives 0, so the divisor is
    // zero although bx is not.
    return (in.dst.reg < 4 ? word & 0xFF : word >> 8) == 0;
}

// An empty text means there is nothing to explain, and stopLine then prints no line at all.
std::string whatStopped(const machine::Computer &computer, const machine::Stop &stop) {
    switch (stop.reason) {
    case StopReason::DivideOverflow:
        return dividedByZero(computer, stop.where) ? "деление на ноль"
                                                   : "частное не помещается в слово";
    case StopReason::MemoryFault:
        return "обращение к памяти за пределами программы";
    case StopReason::InvalidInstruction:
        return "неизвестная команда процессора";
    case StopReason::UnsupportedInterrupt:
    case StopReason::UnsupportedFunction:
    case StopReason::UnsupportedInstruction:
        return "команда, которой comrun не выполняет";
    case StopReason::LimitReached:
        return "достигнут предел числа команд (--limit)";
    case StopReason::InputEnded:
        return "ввод кончился, а программа ждёт клавишу";
    case StopReason::Interrupted:
        return "программа остановлена";
    default:
        return "";
    }
}

// Some byte of the statements' code differs from the image that was loaded.
bool codeOverwritten(const KnownSource &source, const machine::Computer &computer) {
    const std::vector<uint8_t> &image = source.rec.image;
    uint32_t base = uint32_t{machine::Computer::programSegment} << 4;
    // Bytes before the start of the code are not compared. A byte that peek cannot give counts as
    // different, since an empty optional is unequal to a value.
    for (size_t p = codeStartOf(source.rec); p < image.size(); ++p)
        if (computer.peek(base + imageOrigin + static_cast<uint32_t>(p)) != image[p]) return true;
    return false;
}

} // namespace

std::string stopLine(const KnownSource &source, const machine::Computer &computer,
                     const machine::Stop &stop) {
    std::string what = whatStopped(computer, stop);
    if (what.empty()) return "";
    bool overwritten = codeOverwritten(source, computer);
    if (overwritten) what += " (программа записала данные поверх своего кода)";
    uint16_t at = stop.where.offset;
    // The end is exclusive: the address just after the last image byte is already outside the
    // code.
    bool inCode = stop.where.segment == machine::Computer::programSegment &&
                  at >= imageOrigin + codeStartOf(source.rec) &&
                  size_t{at} - imageOrigin < source.rec.image.size();
    if (!inCode) {
        char place[16];
        std::snprintf(place, sizeof place, "%04X:%04X", stop.where.segment, at);
        return source.path + ": " + what + ", вне кода программы, по адресу " + place;
    }
    return faultLine(source, at, what);
}
