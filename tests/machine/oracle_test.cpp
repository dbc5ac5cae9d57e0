// The machine against Unicorn: whole runs and instruction-by-instruction traces of programs
// the compiler wrote (generated ones, the examples, every program of the documents), random
// instruction streams, and a table of the arithmetic forms with edge operands.
#include "driver/inprocess.h"
#include "oracle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

// Unicorn leaks a block of its own when a run stops inside the code it translated.
extern "C" const char *__lsan_default_suppressions() {
    // The leak sanitizer finds this function by its exact name, hence extern "C". The rule matches
    // only leaks with a frame of that library in their allocation stack, so a leak elsewhere in
    // the test is still reported.
    return "leak:libunicorn.so";
}

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// wholeRun() leaves a run that reaches this limit uncompared and gives an empty difference, so a
// generated program that loops forever costs time but does not fail.
constexpr uint64_t runLimit = 3'000'000;
// Lockstep decodes, runs and compares registers for each instruction, which is far slower than a
// whole run, so a trace covers only the start of a long program.
constexpr uint64_t traceLimit = 50'000;

// ---- programs of the language -------------------------------------------------------------

// Compiles a source in process; nothing when it does not compile.
std::optional<Bytes> compiled(const std::string &source) {
    // The folder is made once per process, at the first call. mkdtemp() replaces the X's in place
    // and makes a name of its own for each process, so tests running side by side do not overwrite
    // each other's p.src.
    static const std::string folder = [] {
        std::string pattern = (fs::temp_directory_path() / "oracle-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        return pattern;
    }();
    std::string path = folder + "/p.src";
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // compiler opens the file. Binary mode keeps the CR LF pairs as they were written.
    std::ofstream(path, std::ios::binary) << source;
    Recording rec;
    if (!compileAside(path, rec) || rec.exitCode != 0) return std::nullopt;
    return rec.image;
}

// Random programs: word variables, an array that out-of-range indexes overrun into the other
// variables and the code, a byte, an integer, a char; every statement, nested loops with small
// bounds, conditions with every relation and joint, numbers and characters read from keys.
// Within the compiler's limits: 255 characters a line, 200 numbers, 50 strings, 20 characters.
class ProgramMaker {
  public:
    // The pool of thirty numbers is drawn first, and number() picks only from it, which holds down
    // how many different numbers a program names. Two draws in five fall in 0..299; the others are
    // 0..2, 256..65535 or 65533..65535, where word arithmetic wraps.
    explicit ProgramMaker(unsigned seed) : random_(seed) {
        for (int n = 0; n < 30; ++n) {
            switch (pick(5)) {
            case 0:
                numbers_.push_back(pick(3));
                break;
            case 1:
                numbers_.push_back(256 + pick(65280));
                break;
            case 2:
                numbers_.push_back(65535 - pick(3));
                break;
            default:
                numbers_.push_back(pick(300));
            }
        }
    }

    std::string source() {
        std::string text = "var\r\n";
        for (int i = 1; i <= 4; ++i) text += "w" + std::to_string(i) + " : word;\r\n";
        // The array has 3 to 7 elements, while index() usually gives 1 to 5 plus b, so even a
        // usual index can pass the end of a short array.
        text += "b : byte;\r\ni : integer;\r\nc : char;\r\nt : array [" +
                std::to_string(3 + pick(5)) + "] of word;\r\nendvar\r\nbegin\r\n";
        int statements = 3 + pick(12);
        for (int n = 0; n < statements; ++n) text += statement(0);
        return text + "end\r\n";
    }

    // Draws from the same generator as source(), so the two must be called in the same order for a
    // seed to give the same pair again. A third of the entries are single characters; the others
    // are numbers ended by CR, and some of those exceed 65535.
    std::string keys() {
        std::string keys;
        int count = pick(8);
        for (int n = 0; n < count; ++n) {
            if (pick(3) == 0) {
                keys += "yn0aZ "[pick(6)];
            } else {
                keys += std::to_string(pick(4) ? pick(100) : pick(70000));
                keys += '\r';
            }
        }
        return keys;
    }

  private:
    // Uniform over 0..n-1, so n must be at least 1. Every choice goes through here, so adding or
    // moving a call changes all the programs that the seeds give.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    std::string word() { return "w" + std::to_string(1 + pick(4)); }
    // The 30 must match the number of entries that the constructor puts in the pool.
    std::string number() { return std::to_string(numbers_[static_cast<std::size_t>(pick(30))]); }
    // Gives 256, 1256, 2256 or 3256: all above 255, so none can pass for a byte.
    std::string wordNumber() { return std::to_string(256 + pick(4) * 1000); }

    std::string operand(int depth) {
        // Below depth 2 an operand may nest an element or a bracket, each a level deeper; from
        // depth 2 on only the three plain cases remain. This is what ends the recursion between
        // operand(), index() and expression().
        switch (pick(depth > 1 ? 3 : 5)) {
        case 0:
            return word();
        case 1:
            return number();
        case 2:
            return pick(2) ? "b" : "i";
        case 3:
            return "t[{" + index(depth + 1) + "}]";
        default:
            return "(" + expression(depth + 1) + ")";
        }
    }

    // An index: mostly within the array, now and then anywhere. It begins with a word, since
    // an element takes the type of its index in an expression.
    std::string index(int depth) {
        if (pick(4) == 0) return expression(depth);
        // With 258 drawn and b = 0 this is 258 - 255 + 0 = 3. The detour through numbers above 255
        // makes the index begin with a word.
        return std::to_string(256 + pick(5)) + " - 255 + b";
    }

    // A word expression: a word first decides the type, anything narrower may follow.
    std::string expression(int depth) {
        std::string text = pick(4) ? word() : wordNumber();
        int more = pick(depth > 1 ? 2 : 3);
        for (int n = 0; n < more; ++n) {
            // The values 0..5 index "++--**", two for each operator, and 6 is division, so a
            // division comes up half as often as each of the others.
            int op = pick(7);
            if (op == 6) {
                // Three divisors in four are constants from 1 to 20; the fourth is any operand and
                // may be zero at run time, so divide faults come up too without ending most
                // programs early.
                text += " / " + (pick(4) ? std::to_string(1 + pick(20)) : operand(depth));
                continue;
            }
            text += std::string(" ") + "++--**"[op] + " " + operand(depth);
        }
        return text;
    }

    std::string condition() {
        static const char *const relations[] = {"=", "<>", "><", "<", ">", "<=", ">="};
        std::string text;
        // One to three comparisons are joined. Their sides are made at depth 2, where an
        // expression has at most one operator and no brackets, which keeps the line short.
        int parts = 1 + pick(3);
        for (int n = 0; n < parts; ++n) {
            if (n) text += std::string(" ") + "&^\\"[pick(3)] + " ";
            text += "{" + expression(2) + "} " + relations[pick(7)] + " {" + expression(2) + "}";
        }
        return text;
    }

    std::string body(int depth) {
        std::string text;
        int count = 1 + pick(3);
        for (int n = 0; n < count; ++n) text += statement(depth + 1);
        return text;
    }

    std::string statement(int depth) {
        // From depth 3 on only cases 0 to 5 are left, and none of them holds a body. Statements
        // start at depth 0, so blocks nest three deep at most and the recursion ends.
        switch (pick(depth > 2 ? 6 : 10)) {
        case 0:
        case 1:
            return "equal : " + word() + " , {" + expression(0) + "};\r\n";
        case 2:
            return "equal : t[{" + index(0) + "}] , {" + expression(0) + "};\r\n";
        case 3:
            return std::string(pick(2) ? "write" : "writeln") + "({" + expression(0) + "});\r\n";
        case 4:
            // The cap of 40 stays under the compiler's limit of 50 strings. Once it is reached,
            // the choice falls through to the writes below, which use no string.
            if (pick(2) && strings_ < 40) {
                ++strings_;
                // Cuts the text to 2..5 characters, from "ok" to "ok$no". Three of the four
                // lengths include the '$' that ends a text for DOS function 09h.
                return "writeln(\"" + std::string("ok$no").substr(0, 2 + pick(4)) + "\");\r\n";
            }
            return pick(2) ? "equal : i , {-(b + i)};\r\nwrite({i});\r\n" : "write({c});\r\n";
        case 5:
            return pick(2) ? "read(" + word() + ");\r\n" : "read(c);\r\n";
        case 6: {
            // The depth picks the variable, w1 to w3, so a loop inside another never shares its
            // counter. The body may still assign to any of w1 to w4, so a loop need not end by
            // itself.
            std::string v = "w" + std::to_string(1 + depth);
            // The start is 0..2 and the end 0..5, so some loops, such as 2 to 0, have their end
            // below their start.
            return "for " + v + " = {" + std::to_string(pick(3)) + "} to {" +
                   std::to_string(pick(6)) + "} do\r\n" + body(depth) + "endfor;\r\n";
        }
        case 7:
        case 8: {
            std::string text = "if " + condition() + " then\r\n" + body(depth) + "endif;\r\n";
            if (pick(2)) text += "else\r\n" + body(depth) + "endelse;\r\n";
            return text;
        }
        default: {
            // Once more than 16 labels have been written, a plain read takes the place of a new
            // case, because of the compiler's limit on characters.
            if (characters_ > 16) return "read(c);\r\n";
            std::string text = "case c of\r\n";
            int arms = 1 + pick(3);
            for (int n = 0; n < arms; ++n) {
                ++characters_;
                // Labels are drawn independently from four characters, so one case may hold the
                // same label twice.
                text += std::string("{'") + "yn0a"[pick(4)] + "'} :\r\n" + body(depth) + "endc\r\n";
            }
            return text + "endcase;\r\n";
        }
        }
    }

    std::mt19937 random_;
    std::vector<int> numbers_;
    int strings_ = 0, characters_ = 0;
};

// CR is shown as \r, since a raw one would send the terminal back to the start of the line and
// hide part of the message.
std::string describe(const std::string &source, const std::string &keys) {
    std::string shown;
    for (char c : keys) shown += c == '\r' ? std::string("\\r") : std::string(1, c);
    return "keys \"" + shown + "\", program:\n" + source;
}

// One program both ways: its whole run, then its trace.
void compareBoth(const Bytes &image, const std::string &keys, const std::string &what) {
    // The expectations here do not stop the function, so the trace still runs after the whole run
    // has differed and can name the first instruction at fault.
    oracle::Result whole = oracle::wholeRun(image, keys, runLimit);
    EXPECT_EQ(whole.difference, "") << "whole run of " << what;
    oracle::Result trace = oracle::lockstep(image, keys, traceLimit);
    EXPECT_EQ(trace.difference, "") << "trace (" << trace.compared << " instructions) of " << what;
}

constexpr int programShards = 8;
constexpr int programsPerShard = 40;

class GeneratedPrograms : public ::testing::TestWithParam<int> {};

TEST_P(GeneratedPrograms, RunAsOnUnicorn) {
    int compiledCount = 0, ended = 0;
    for (int n = 0; n < programsPerShard; ++n) {
        // Each shard owns a block of 40 seeds: shard 3 uses 120 to 159. No seed is run twice, and
        // the seed in a message is enough to make the program again.
        unsigned seed = static_cast<unsigned>(GetParam() * programsPerShard + n);
        ProgramMaker maker(seed);
        // Declarators are evaluated from left to right, so the source is drawn before the keys, as
        // the shared generator needs.
        std::string source = maker.source(), keys = maker.keys();
        std::optional<Bytes> image = compiled(source);
        if (!image) continue;
        ++compiledCount;
        oracle::Result whole = oracle::wholeRun(*image, keys, runLimit);
        if (whole.end != oracle::End::Running) ++ended;
        std::string what = "seed " + std::to_string(seed) + ", " + describe(source, keys);
        EXPECT_EQ(whole.difference, "") << "whole run of " << what;
        oracle::Result trace = oracle::lockstep(*image, keys, traceLimit);
        EXPECT_EQ(trace.difference, "") << "trace of " << what;
        // Stops at the first program that differs. The counts below are then skipped too, as they
        // would be too low for no other reason.
        if (HasFailure()) return;
    }
    // The maker must keep making programs that compile and end.
    EXPECT_GE(compiledCount, programsPerShard * 3 / 4);
    // A run cut off by the limit compares nothing in wholeRun(), so too many endless programs
    // would let this test pass without checking much.
    EXPECT_GE(ended, compiledCount / 2);
}

INSTANTIATE_TEST_SUITE_P(Oracle, GeneratedPrograms, ::testing::Range(0, programShards));

// ---- the examples and the documents --------------------------------------------------------

struct DocumentProgram {
    // For a document, `where` is the file name and the line of the opening fence; for an example,
    // just the file name. The keys are stored with their escapes already decoded.
    std::string where, source, keys;
};

// Every ```src block of the documents, with the keys of the first keys comment after it.
std::vector<DocumentProgram> documentPrograms() {
    std::vector<DocumentProgram> found;
    fs::path root = SOURCE_ROOT;
    std::vector<fs::path> files;
    for (const fs::path &dir : {root / "docs", root / "docs" / "ru"})
        for (const auto &entry : fs::directory_iterator(dir))
            if (entry.path().extension() == ".md") files.push_back(entry.path());
    // A directory is listed in no fixed order; sorting keeps the order of the document programs
    // the same from one machine to the next.
    std::sort(files.begin(), files.end());
    static const std::regex keysComment(R"(^<!-- keys: (.*) -->$)");
    for (const fs::path &file : files) {
        std::ifstream in(file);
        std::string line;
        int number = 0;
        // Both point into `found`, and a push_back may move its elements. They stay valid because
        // a block is added only while `open` is null, and `last` is cleared right after.
        DocumentProgram *open = nullptr, *last = nullptr;
        while (std::getline(in, line)) {
            ++number;
            std::smatch m;
            if (open) {
                if (line == "```") {
                    last = open;
                    open = nullptr;
                } else {
                    // getline() drops the line feed, so each line gets the CR LF that the
                    // generated sources also use.
                    open->source += line + "\r\n";
                }
            } else if (line.rfind("```src", 0) == 0) {
                found.push_back({file.filename().string() + ":" + std::to_string(number), "", ""});
                open = &found.back();
                last = nullptr;
            } else if (last && std::regex_match(line, m, keysComment)) {
                // Decodes the escapes: \n gives CR, as the Enter key does, \b a backspace, \x and
                // two hex digits that byte, and any other escaped character itself. So 12\n
                // becomes "12" and CR, and \x41 becomes A. A backslash at the very end is kept.
                std::string text = m[1];
                for (std::size_t i = 0; i < text.size(); ++i) {
                    if (text[i] == '\\' && i + 1 < text.size()) {
                        char e = text[++i];
                        if (e == 'x' && i + 2 < text.size()) {
                            last->keys +=
                                static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                            i += 2;
                        } else {
                            last->keys += e == 'n' ? '\r' : e == 'b' ? '\b' : e;
                        }
                    } else {
                        last->keys += text[i];
                    }
                }
                // Only the first keys comment counts; a later one before the next block is
                // ignored.
                last = nullptr;
            }
        }
    }
    for (const auto &entry : fs::directory_iterator(root / "examples"))
        if (entry.path().extension() == ".src") {
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            // Every example gets the same keys: a letter, then two numbers. A program that asks
            // for more ends as InputEnded on both engines, which is still a comparable ending.
            found.push_back({entry.path().filename().string(), text.str(), "y150\r21\r"});
        }
    return found;
}

TEST(DocumentPrograms, RunAsOnUnicorn) {
    int compiledCount = 0;
    for (const DocumentProgram &program : documentPrograms()) {
        std::optional<Bytes> image = compiled(program.source);
        if (!image) continue; // an example of an error
        ++compiledCount;
        compareBoth(*image, program.keys,
                    program.where + ", " + describe(program.source, program.keys));
    }
    // Guards against an empty pass, for instance when the fences change their form and no block is
    // found any more.
    EXPECT_GE(compiledCount, 50);
}

// ---- random instruction streams ------------------------------------------------------------

// Bytes that are mostly instructions: a few registers set, then opcodes of every kind with
// random operands, and memory operands kept near the data at 8000h.
Bytes randomStream(std::mt19937 &random) {
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    Bytes bytes;
    // B8h + r is mov of an immediate word into register r. SP (4) is left out so that the stack
    // stays where the loader put it. BX, BP, SI and DI get 80h as their high byte, so they point
    // to 8000h..80FFh.
    for (int r = 0; r < 8; ++r) {
        if (r == 4) continue;
        bytes.push_back(static_cast<uint8_t>(0xB8 + r));
        bytes.push_back(static_cast<uint8_t>(pick(256)));
        bytes.push_back(static_cast<uint8_t>(r == 3 || r >= 5 ? 0x80 : pick(256)));
    }
    int length = 20 + pick(200);
    for (int n = 0; n < length; ++n) {
        int kind = pick(10);
        if (kind < 7) {
            // an opcode with a register form or a memory form through bx, si, di or bp
            bytes.push_back(static_cast<uint8_t>(pick(256)));
            // Memory forms use only r/m 4 to 7, with a single base register. The forms below 4 add
            // two registers, and 8012h + 8034h would wrap round to 0046h, away from the data. With
            // mod 0, r/m 6 takes a direct address from the next two bytes, which can be anywhere.
            int mod = pick(4);
            bytes.push_back(
                static_cast<uint8_t>(mod << 6 | pick(8) << 3 | (mod == 3 ? pick(8) : 4 + pick(4))));
        } else if (kind == 7) {
            bytes.push_back(static_cast<uint8_t>(0xD0 + pick(4))); // shifts
            bytes.push_back(static_cast<uint8_t>(0xC0 | pick(64)));
        } else {
            // F6h and F7h in their register forms: the reg field chooses among test, not, neg,
            // mul, imul, div and idiv, so divide faults turn up often.
            bytes.push_back(static_cast<uint8_t>(0xF6 + pick(2))); // group 3
            bytes.push_back(static_cast<uint8_t>(0xC0 | pick(64)));
        }
        // Up to two random bytes serve as displacement or immediate. When the instruction needs
        // fewer, the rest decode as further instructions, so the stream does not keep to the
        // boundaries it was built with.
        int extra = pick(3);
        for (int e = 0; e < extra; ++e) bytes.push_back(static_cast<uint8_t>(pick(256)));
    }
    // int 20h ends the program if execution gets this far.
    bytes.push_back(0xCD);
    bytes.push_back(0x20);
    return bytes;
}

constexpr int streamShards = 4;
constexpr int streamsPerShard = 250;

class RandomStreams : public ::testing::TestWithParam<int> {};

TEST_P(RandomStreams, TraceAsOnUnicorn) {
    std::mt19937 random(static_cast<unsigned>(1000 + GetParam()));
    uint64_t compared = 0;
    for (int n = 0; n < streamsPerShard; ++n) {
        // The generator carries on from stream to stream, so making stream n again means making
        // the ones before it first.
        Bytes stream = randomStream(random);
        oracle::Result trace = oracle::lockstep(stream, "12\r", 5000);
        compared += trace.compared;
        std::string shown;
        for (uint8_t b : stream) {
            char hex[4];
            // Two digits, a space and the terminating zero fill the four bytes exactly.
            std::snprintf(hex, sizeof hex, "%02X ", b);
            shown += hex;
        }
        ASSERT_EQ(trace.difference, "") << "stream " << n << ": " << shown;
    }
    // Most of each stream is compared before it leaves the common set.
    EXPECT_GE(compared, uint64_t{streamsPerShard} * 12);
}

INSTANTIATE_TEST_SUITE_P(Oracle, RandomStreams, ::testing::Range(0, streamShards));

// ---- the forms with edge operands ----------------------------------------------------------

const uint16_t edgeWords[] = {0x0000, 0x0001, 0x007F, 0x0080, 0x00FF, 0x7FFF, 0x8000, 0xFFFF};

// `operands` tells the test which cases to build: Two takes every pair of edge words, CountInCl
// also goes through shift counts in CL, and Division also varies DX and leaves out the operands
// that fault. Two is the default, so most entries of forms() don't name it.
struct Form {
    std::string name;
    Bytes bytes; // the instruction: its destination is ax (al), its source bx (bl), cl, or an
                 // immediate
    enum class Operands { Two, CountInCl, Division } operands = Operands::Two;
};

std::vector<Form> forms() {
    std::vector<Form> list;
    static const char *const alu[] = {"add", "or", "adc", "sbb", "and", "sub", "xor", "cmp"};
    for (uint8_t op = 0; op < 8; ++op) {
        std::string name = alu[op];
        // Each operation owns a row of eight opcodes, and D8h as ModRM means source BX (BL) and
        // destination AX (AL). For sub, op is 5, so the forms below start with 28h, 29h, 2Ch and
        // 2Dh.
        list.push_back({name + " al, bl", {static_cast<uint8_t>(op * 8), 0xD8}});
        list.push_back({name + " ax, bx", {static_cast<uint8_t>(op * 8 + 1), 0xD8}});
        list.push_back({name + " al, 80h", {static_cast<uint8_t>(op * 8 + 4), 0x80}});
        list.push_back({name + " ax, 7FFFh", {static_cast<uint8_t>(op * 8 + 5), 0xFF, 0x7F}});
        // Opcode 83h takes the operation from the reg field and sign-extends its byte: FFh becomes
        // FFFFh.
        list.push_back(
            {name + " ax, -1 (83h)", {0x83, static_cast<uint8_t>(0xC0 | op << 3), 0xFF}});
        list.push_back({name + " ax, 1 (83h)", {0x83, static_cast<uint8_t>(0xC0 | op << 3), 0x01}});
    }
    list.push_back({"test al, bl", {0x84, 0xD8}});
    list.push_back({"test ax, bx", {0x85, 0xD8}});
    list.push_back({"inc al", {0xFE, 0xC0}});
    list.push_back({"dec al", {0xFE, 0xC8}});
    list.push_back({"inc ax", {0x40}});
    list.push_back({"dec ax", {0x48}});
    list.push_back({"not ax", {0xF7, 0xD0}});
    list.push_back({"neg al", {0xF6, 0xD8}});
    list.push_back({"neg ax", {0xF7, 0xD8}});
    list.push_back({"mul bl", {0xF6, 0xE3}});
    list.push_back({"mul bx", {0xF7, 0xE3}});
    list.push_back({"imul bl", {0xF6, 0xEB}});
    list.push_back({"imul bx", {0xF7, 0xEB}});
    // In the three-operand forms the destination is in the reg field, so C3h here means AX from
    // BX.
    list.push_back({"imul ax, bx, 7FFFh", {0x69, 0xC3, 0xFF, 0x7F}});
    list.push_back({"imul ax, bx, -128", {0x6B, 0xC3, 0x80}});
    list.push_back({"cbw", {0x98}});
    list.push_back({"cwd", {0x99}});
    list.push_back({"xchg ax, bx", {0x93}});
    list.push_back({"aam", {0xD4, 0x0A}});
    list.push_back({"aad", {0xD5, 0x0A}});
    list.push_back({"sahf", {0x9E}});
    list.push_back({"lahf", {0x9F}});
    list.push_back({"cmc", {0xF5}});
    static const char *const shifts[] = {"rol", "ror", "rcl", "rcr", "shl", "shr", "", "sar"};
    for (uint8_t op = 0; op < 8; ++op) {
        // The empty name at 6 only keeps the table's index equal to the reg field.
        if (op == 6) continue;
        std::string name = shifts[op];
        uint8_t modrm = static_cast<uint8_t>(0xC0 | op << 3);
        list.push_back({name + " al, 1", {0xD0, modrm}});
        list.push_back({name + " ax, 1", {0xD1, modrm}});
        list.push_back({name + " al, cl", {0xD2, modrm}, Form::Operands::CountInCl});
        list.push_back({name + " ax, cl", {0xD3, modrm}, Form::Operands::CountInCl});
        list.push_back({name + " ax, 7", {0xC1, modrm, 0x07}});
        list.push_back({name + " al, 3", {0xC0, modrm, 0x03}});
    }
    for (uint8_t op = 6; op < 8; ++op) {
        std::string name = op == 6 ? "div" : "idiv";
        list.push_back({name + " bl",
                        {0xF6, static_cast<uint8_t>(0xC0 | op << 3 | 3)},
                        Form::Operands::Division});
        list.push_back({name + " bx",
                        {0xF7, static_cast<uint8_t>(0xC0 | op << 3 | 3)},
                        Form::Operands::Division});
    }
    return list;
}

void append(Bytes &bytes, std::initializer_list<uint8_t> more) {
    bytes.insert(bytes.end(), more);
}
// Emits three bytes, low byte of the value first: register 3 with 7FFFh gives BB FF 7F. A mov
// leaves the flags as they are.
void movImm(Bytes &bytes, int reg, uint16_t value) {
    append(bytes, {static_cast<uint8_t>(0xB8 + reg), static_cast<uint8_t>(value),
                   static_cast<uint8_t>(value >> 8)});
}

// Whether a division of dx:ax (ax) by bx (bl) would fault on the 8086 or differ on a 386.
bool divisionFaults(const Form &form, uint16_t dx, uint16_t ax, uint16_t bx) {
    // The form is read back from its own bytes: F7h is the word size, and 7 in the reg field is
    // idiv.
    bool word = form.bytes[0] == 0xF7, sign = (form.bytes[1] >> 3 & 7) == 7;
    if (word) {
        if (bx == 0) return true;
        uint32_t dividend = uint32_t{dx} << 16 | ax;
        // With DX = 1, AX = 0 and BX = 1 the quotient is 10000h, one more than AX can hold, so the
        // division faults.
        if (!sign) return dividend / bx > 0xFFFF;
        // Computed in 64 bits because 80000000h divided by -1 does not fit in 32.
        int64_t q = int64_t{static_cast<int32_t>(dividend)} / static_cast<int16_t>(bx);
        // The range is symmetric on purpose: -32768 counts as a fault here, as the two processors
        // disagree on it.
        return q > 32767 || q < -32767;
    }
    uint8_t divisor = static_cast<uint8_t>(bx);
    if (divisor == 0) return true;
    if (!sign) return ax / divisor > 0xFF;
    int q = static_cast<int16_t>(ax) / static_cast<int8_t>(divisor);
    return q > 127 || q < -127;
}

TEST(EdgeOperands, EveryFormAsOnUnicorn) {
    const uint16_t flagStates[] = {0x0000, 0x08D5}; // every arithmetic flag clear, then set
    const uint8_t counts[] = {0, 1, 2, 7, 8, 9, 15, 16, 17, 31};
    for (const Form &form : forms()) {
        // All the cases of a form follow each other in one straight program, so a single lockstep
        // run covers them. The largest, a shift by CL, has at most 1280 cases of 18 bytes, well
        // within the segment.
        Bytes program;
        int cases = 0;
        auto addCase = [&](uint16_t a, uint16_t b, uint16_t d, uint16_t flags) {
            // Registers are loaded afresh for each case, since the form before it has changed
            // them. The flags come last, by push of an immediate and popf, which also leaves the
            // stack level.
            movImm(program, 0, a);
            movImm(program, 3, b);
            movImm(program, 2, d);
            append(program,
                   {0x68, static_cast<uint8_t>(flags), static_cast<uint8_t>(flags >> 8), 0x9D});
            program.insert(program.end(), form.bytes.begin(), form.bytes.end());
            ++cases;
        };
        for (uint16_t flags : flagStates)
            for (uint16_t a : edgeWords)
                for (uint16_t b : edgeWords) {
                    if (form.operands == Form::Operands::Two) {
                        addCase(a, b, a, flags);
                    } else if (form.operands == Form::Operands::Division) {
                        // These high words cover a small positive dividend, a sign-extended
                        // negative one and one just above 16 bits. The byte forms divide AX alone,
                        // so for them DX only has to come through unchanged.
                        for (uint16_t d : {uint16_t{0}, uint16_t{0xFFFF}, uint16_t{1}})
                            if (!divisionFaults(form, d, a, b)) addCase(a, b, d, flags);
                    } else {
                        bool byte = form.bytes[0] == 0xD2;
                        uint8_t op = form.bytes[1] >> 3 & 7;
                        for (uint8_t count : counts) {
                            // comparable() refuses shl and shr by the operand's width or more, and
                            // one such case would end the trace there. So shl al, cl with a count
                            // of 8 is left out while sar al, cl with 8 stays.
                            if ((op == 4 || op == 5) && count >= (byte ? 8 : 16)) continue;
                            // CL is loaded ahead of the case, whose own loads touch only AX, BX
                            // and DX.
                            movImm(program, 1, count);
                            addCase(a, b, a, flags);
                        }
                    }
                }
        append(program, {0xCD, 0x20});
        oracle::Result trace = oracle::lockstep(program, "", 1'000'000);
        EXPECT_EQ(trace.difference, "") << form.name;
        // Together with the ending below, this shows that the trace went through every case up to
        // the final int 20h instead of stopping quietly at one.
        EXPECT_FALSE(trace.leftTheSet) << form.name << " after " << trace.compared;
        EXPECT_EQ(trace.end, oracle::End::Exited) << form.name;
        // Keeps the filter on divisions from leaving a form almost untested.
        EXPECT_GT(cases, 20) << form.name;
    }
}

// A division that faults stops both with the divide fault.
TEST(EdgeOperands, DivisionFaultsAsOnUnicorn) {
    for (const Form &form : forms()) {
        if (form.operands != Form::Operands::Division) continue;
        for (uint16_t a : edgeWords)
            for (uint16_t b : {uint16_t{0}, uint16_t{1}}) {
                Bytes program;
                movImm(program, 0, a);
                movImm(program, 3, b);
                movImm(program, 2, 0xFFFF);
                // DX is FFFFh, so a word div by 1 always overflows, while idiv of FFFF:FFFFh by 1
                // is -1 and is skipped. A divisor of 0 faults in every form.
                if (!divisionFaults(form, 0xFFFF, a, b)) continue;
                program.insert(program.end(), form.bytes.begin(), form.bytes.end());
                // Should the division fail to fault, the program ends here as Exited, and the
                // expectation on the ending reports it.
                append(program, {0xCD, 0x20});
                Bytes copy = program;
                oracle::Result trace = oracle::lockstep(copy, "", 100);
                // divisionFaults() counts this quotient as a fault but lockstep() won't compare
                // it. Among these operands it comes from idiv bx with AX = 8000h and BX = 1.
                if (trace.leftTheSet) continue; // idiv's -32768
                EXPECT_EQ(trace.difference, "") << form.name;
                EXPECT_EQ(trace.end, oracle::End::DivideOverflow)
                    << form.name << " of " << a << " by " << b;
                EXPECT_EQ(trace.output, "Divide overflow\r\n");
            }
    }
}

} // namespace
