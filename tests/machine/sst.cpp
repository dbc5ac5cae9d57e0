// machine-sst: runs the machine on single-instruction tests captured from a real 8086.
//
//   machine-sst FILE.jsonl.gz...
//
// Each line of a file is one test: the registers and the bytes of memory before, one
// instruction, the registers that changed and the bytes after. The machine runs in 1 MB of
// flat memory, interrupts through the vector table, as the chip did. Prints each failure
// (name, opcode, index, what differs) and ends with "N passed, M failed"; exit 0 only when
// none failed.
#include "machine/computer.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <zlib.h>

namespace {

using machine::Computer;
using machine::Reg;
using nlohmann::json;

// The lines of a gzip file, one at a time.
class GzipLines {
  public:
    explicit GzipLines(const char *path) : file_(gzopen(path, "rb")) {}
    ~GzipLines() {
        if (file_) gzclose(file_);
    }
    bool ok() const { return file_ != nullptr; }
    bool next(std::string &line) {
        line.clear();
        char buffer[65536];
        while (gzgets(file_, buffer, sizeof buffer)) {
            line += buffer;
            if (!line.empty() && line.back() == '\n') return true;
        }
        return !line.empty();
    }

  private:
    gzFile file_;
};

struct Counts {
    long passed = 0, failed = 0;
};

std::string hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

uint32_t linear(uint16_t segment, uint16_t offset) {
    return ((uint32_t{segment} << 4) + offset) & 0xFFFFF;
}

// A divide error pushes FLAGS with the flags the division left, which the 8086 leaves
// undefined: the pushed word is compared under the mask as the flags themselves are.
bool isDivision(const json &test) {
    std::string opcode = test["opcode"].get<std::string>();
    return opcode == "F6.6" || opcode == "F6.7" || opcode == "F7.6" || opcode == "F7.7" ||
           opcode == "D4";
}

// Runs one test; the empty string when it passed, else what differs. The one computer is
// used again and again, every byte a test set put back to 0 after it.
std::string runTest(Computer &computer, const json &test) {
    const json &initial = test["initial"];
    for (auto &[name, value] : initial["regs"].items())
        computer.setReg(*machine::regByName(name), value.get<uint16_t>());
    for (const json &cell : initial["ram"])
        computer.poke(cell[0].get<uint32_t>(), cell[1].get<uint8_t>());
    machine::Registers before = computer.registers();

    const machine::Stop &stop = computer.step();
    std::string differences;
    if (stop.reason != machine::StopReason::LimitReached)
        differences.append(" stopped: ").append(describe(stop.reason)).append(";");

    const json &final = test["final"];
    machine::Registers expected = before;
    for (auto &[name, value] : final["regs"].items())
        expected[*machine::regByName(name)] = value.get<uint16_t>();
    uint16_t mask = test["flags_mask"].get<uint16_t>();
    machine::Registers got = computer.registers();
    for (int i = 0; i < machine::regCount; ++i) {
        Reg r = static_cast<Reg>(i);
        uint16_t want = expected[r], have = got[r];
        if (r == Reg::flags) {
            want &= mask;
            have &= mask;
        }
        if (want != have)
            differences.append(" ")
                .append(regName(r))
                .append(" ")
                .append(hex(have))
                .append(" (want ")
                .append(hex(want))
                .append(");");
    }
    uint32_t pushedFlags = 0x100000; // none
    if (isDivision(test) && expected[Reg::sp] != before[Reg::sp])
        pushedFlags = linear(expected[Reg::ss], static_cast<uint16_t>(expected[Reg::sp] + 4));
    for (const json &cell : final["ram"]) {
        uint32_t address = cell[0].get<uint32_t>();
        uint8_t want = cell[1].get<uint8_t>(), have = computer.peek(address).value_or(0);
        if (address == pushedFlags || address == ((pushedFlags + 1) & 0xFFFFF)) {
            uint8_t byteMask = static_cast<uint8_t>(address == pushedFlags ? mask : mask >> 8);
            want &= byteMask;
            have &= byteMask;
        }
        if (want != have)
            differences.append(" [")
                .append(hex(address))
                .append("] ")
                .append(hex(have))
                .append(" (want ")
                .append(hex(want))
                .append(");");
    }
    for (const char *part : {"initial", "final"})
        for (const json &cell : test[part]["ram"]) computer.poke(cell[0].get<uint32_t>(), 0);
    return differences;
}

void runFile(const char *path, Counts &counts) {
    GzipLines lines(path);
    if (!lines.ok()) {
        std::fprintf(stderr, "machine-sst: cannot open %s\n", path);
        ++counts.failed;
        return;
    }
    std::string line;
    Computer computer(machine::Memory::Flat);
    while (lines.next(line)) {
        if (line.find_first_not_of(" \r\n") == std::string::npos) continue;
        json test = json::parse(line);
        std::string differences = runTest(computer, test);
        if (differences.empty()) {
            ++counts.passed;
            continue;
        }
        ++counts.failed;
        std::printf("FAIL %s (opcode %s, index %d):%s\n", test["name"].get<std::string>().c_str(),
                    test["opcode"].get<std::string>().c_str(), test["idx"].get<int>(),
                    differences.c_str());
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: machine-sst FILE.jsonl.gz...\n");
        return 2;
    }
    Counts counts;
    for (int i = 1; i < argc; ++i) runFile(argv[i], counts);
    std::printf("%ld passed, %ld failed\n", counts.passed, counts.failed);
    return counts.failed == 0 ? 0 : 1;
}
