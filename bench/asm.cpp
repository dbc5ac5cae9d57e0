// bench-asm: the assembler's side of a workload, a listing that nasm assembles (-f bin) into
// the same bytes as the compiler's image.
//
//   bench-asm IMAGE.com SOURCE.src > LISTING.asm
//
// The prologue and the code are real instructions, every jump to a label, so that nasm does
// the work of an assembler: parsing, encoding, resolving labels. The variable and string area
// is db lines. Two kinds of instruction are written as db with the instruction beside it: a
// register-to-register ALU or mov instruction, which the compiler writes in the encoding with
// the destination in the reg field (03 C3 for add ax, bx) and nasm in the other one (01 D8),
// and any byte the decoder does not know. The comments of the source come after the code, one
// line each, and so does every line after the closing `end`, whole: nasm skips as much text
// as the compiler scans.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Does not return, so callers can go on using a pointer or size they have just tested. It does not
// write out what Out still holds: a run that fails late can leave a listing cut off on stdout, and
// the exit status 1 is what tells the caller.
[[noreturn]] void fail(const std::string &what) {
    std::fprintf(stderr, "bench-asm: %s\n", what.c_str());
    std::exit(1);
}

// An empty file gives an empty vector, which main turns away with its size test. Binary mode keeps
// the image's bytes untranslated.
std::vector<uint8_t> readFile(const char *name) {
    FILE *f = std::fopen(name, "rb");
    if (!f) fail(std::string("cannot open ") + name);
    std::vector<uint8_t> bytes;
    uint8_t buffer[1 << 16];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    return bytes;
}

// The digit count is a minimum, padded with zeros: hex(7, 2) gives 0x07, while a larger value
// keeps all its digits.
std::string hex(unsigned v, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, v);
    return text;
}

// ---- decoding --------------------------------------------------------------------------------

enum class Jump { none, short8, near16 };

// The defaults describe a one-byte instruction that does not jump, so decode sets only what
// differs. The target is kept apart from the text because its label can be settled only once all
// the code is decoded.
struct Instruction {
    unsigned length = 1;
    std::string text; // for a jump: the mnemonic and size, the target follows
    Jump jump = Jump::none;
    long target = 0; // file offset of a jump's target
};

// An instruction recognised by its first two bytes. In decode's table for opcode 83h the text
// stops before the immediate, which is added from the third byte.
struct Fixed {
    uint8_t first, second;
    const char *text;
};

// Register forms whose direction bit nasm would set the other way.
const Fixed reversed[] = {
    {0x03, 0xC3, "add ax, bx"}, {0x2B, 0xC3, "sub ax, bx"}, {0x8B, 0xD8, "mov bx, ax"},
    {0x3B, 0xD8, "cmp bx, ax"}, {0x3B, 0xC3, "cmp ax, bx"}, {0x0B, 0xCA, "or cx, dx"},
    {0x23, 0xCA, "and cx, dx"}, {0x33, 0xCA, "xor cx, dx"}, {0x8A, 0xD0, "mov dl, al"},
    {0x03, 0xD8, "add bx, ax"}, {0x03, 0xC2, "add ax, dx"}, {0x8B, 0xC3, "mov ax, bx"},
    {0x8B, 0xD0, "mov dx, ax"},
};

// Pairs written as plain text, without db, so each must be the very encoding nasm picks for that
// text. A register form that nasm encodes the other way belongs in the table above.
const Fixed twoByte[] = {
    {0x8C, 0xC8, "mov ax, cs"},   {0x8E, 0xD8, "mov ds, ax"}, {0x8B, 0x07, "mov ax, [bx]"},
    {0x89, 0x07, "mov [bx], ax"}, {0xF6, 0xE3, "mul bl"},     {0xF7, 0xE3, "mul bx"},
    {0xF7, 0xEB, "imul bx"},      {0xF6, 0xF3, "div bl"},     {0xF7, 0xF3, "div bx"},
    {0xF7, 0xFB, "idiv bx"},      {0xF7, 0xD8, "neg ax"},     {0xF7, 0xDA, "neg dx"},
};

// Returns null for a byte that is not a whole instruction by itself; decode then goes on to the
// longer forms.
const char *oneByte(uint8_t b) {
    switch (b) {
    case 0x1E:
        return "push ds";
    case 0x50:
        return "push ax";
    case 0x51:
        return "push cx";
    case 0x52:
        return "push dx";
    case 0x53:
        return "push bx";
    case 0x58:
        return "pop ax";
    case 0x59:
        return "pop cx";
    case 0x5A:
        return "pop dx";
    case 0x5B:
        return "pop bx";
    case 0x93:
        return "xchg ax, bx";
    case 0x40:
        return "inc ax";
    case 0x41:
        return "inc cx";
    case 0x48:
        return "dec ax";
    case 0x49:
        return "dec cx";
    case 0xC3:
        return "ret";
    default:
        return nullptr;
    }
}

// Needs at < m.size(). Each longer form is tried only when enough bytes are left, so the length
// never runs past the image and writeCode's walk ends exactly at m.size().
Instruction decode(const std::vector<uint8_t> &m, size_t at) {
    auto left = m.size() - at;
    auto byte = [&](size_t k) { return m[at + k]; };
    // Little-endian, as the processor stores it: the bytes 34 12 read as 0x1234. The caller must
    // have checked that both bytes exist.
    auto word = [&](size_t k) { return static_cast<unsigned>(m[at + k] | m[at + k + 1] << 8); };
    Instruction in;
    uint8_t op = byte(0);
    if (const char *t = oneByte(op)) {
        in.text = t;
        return in;
    }
    if (left >= 2) {
        for (const Fixed &f : twoByte)
            if (op == f.first && byte(1) == f.second) return {2, f.text};
        for (const Fixed &f : reversed)
            if (op == f.first && byte(1) == f.second)
                return {2, "db " + hex(f.first, 2) + ", " + hex(f.second, 2) + " ; " + f.text};
        // Indexed by opcode minus 72h, so the order is fixed: 75h picks entry 3, jne.
        static const char *const shortJumps[] = {"jb", "jae", "je", "jne", "jbe", "ja"};
        if (op >= 0x72 && op <= 0x77) {
            in = {2, std::string(shortJumps[op - 0x72]) + " short", Jump::short8};
        } else if (op == 0xEB) {
            in = {2, "jmp short", Jump::short8};
        } else if (op == 0xE2) {
            in = {2, "loop", Jump::short8};
        }
        if (in.jump == Jump::short8) {
            // The displacement is signed and counts from the end of the two-byte instruction: EB
            // FE at offset 0x20 gives 0x22 - 2 = 0x20, a jump to itself. The result can be
            // negative near the start of the image, which is why targets are signed and writeCode
            // tests them before using them as an index.
            in.target = static_cast<long>(at + 2) + static_cast<int8_t>(byte(1));
            return in;
        }
        // In the order of the processor's register numbers, since the low three bits of the opcode
        // are the index: B4h is mov ah.
        static const char *const byteRegs[] = {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"};
        if (op >= 0xB0 && op <= 0xB7)
            return {2, std::string("mov ") + byteRegs[op - 0xB0] + ", " + hex(byte(1), 2)};
        if (op == 0x3C) return {2, "cmp al, " + hex(byte(1), 2)};
        if (op == 0xCD) return {2, "int " + hex(byte(1), 2)};
    }
    if (left >= 3) {
        static const char *const wordRegs[] = {"ax", "cx", "dx", "bx"};
        if (op >= 0xB8 && op <= 0xBB)
            return {3, std::string("mov ") + wordRegs[op - 0xB8] + ", " + hex(word(1), 4)};
        if (op == 0x3D) return {3, "cmp ax, word " + hex(word(1), 4)};
        if (op == 0xA2) return {3, "mov [" + hex(word(1), 4) + "], al"};
        if (op == 0xA3) return {3, "mov [" + hex(word(1), 4) + "], ax"};
        if (op == 0x83) {
            // This opcode holds a single immediate byte, hence the byte keyword in the text: 83 C2
            // 30 becomes "add dx, byte 0x30".
            static const Fixed immediate[] = {
                {0x83, 0xF9, "cmp cx"}, {0x83, 0xC2, "add dx"}, {0x83, 0xEA, "sub dx"}};
            for (const Fixed &f : immediate)
                if (byte(1) == f.second)
                    return {3, std::string(f.text) + ", byte " + hex(byte(2), 2)};
        }
        if (op == 0xE9) {
            in = {3, "jmp near", Jump::near16};
            // Near displacements wrap at 64 KB, so the mask does the work of a sign: E9 FD FF at
            // 0x200 gives 0x203 + 0xFFFD = 0x10200, cut to 0x200.
            in.target = static_cast<long>((at + 3 + word(1)) & 0xFFFF);
            return in;
        }
    }
    if (left >= 4 && op == 0x0F && byte(1) == 0x85) {
        in = {4, "jne near", Jump::near16};
        in.target = static_cast<long>((at + 4 + word(2)) & 0xFFFF);
        return in;
    }
    // Takes one byte only, so decoding resumes at the very next one. An instruction cut short by
    // the end of the image also comes here: a last byte B8 with nothing after it becomes db 0xB8.
    return {1, "db " + hex(op, 2) + " ; not an instruction of the code templates"};
}

// ---- the listing -----------------------------------------------------------------------------

struct Out {
    // Text not yet handed to stdio. There is no destructor to write it, so the last call must be
    // flush, as main does.
    std::string pending;
    void line(const std::string &text) {
        pending += text;
        pending += '\n';
        if (pending.size() >= (1 << 20)) flush();
    }
    void flush() {
        if (std::fwrite(pending.data(), 1, pending.size(), stdout) != pending.size())
            fail("write failed");
        pending.clear();
    }
};

// Named by file offset, as in L0028 for 0x28. Definitions and jumps both take their names from
// here, so they match.
std::string label(long offset) {
    char text[16];
    std::snprintf(text, sizeof text, "L%04lX", offset);
    return text;
}

// Covers [from, to) and writes nothing when the two are equal. Zero runs are looked for only at
// the start of a line: a 05 followed by 40 zeros gives one db line with the 05 and 15 zeros, then
// "times 25 db 0".
void writeData(Out &out, const std::vector<uint8_t> &m, size_t from, size_t to) {
    size_t at = from;
    while (at < to) {
        size_t zeros = 0;
        while (at + zeros < to && m[at + zeros] == 0) ++zeros;
        if (zeros >= 16) {
            out.line("times " + std::to_string(zeros) + " db 0");
            at += zeros;
            continue;
        }
        std::string text = "db ";
        for (size_t k = 0; k < 16 && at < to; ++k, ++at) text += (k ? ", " : "") + hex(m[at], 2);
        out.line(text);
    }
}

// Works in two passes because a jump may go forward: the first decodes everything and marks
// instruction starts and jump targets, the second prints, when it is known which offsets need a
// label.
void writeCode(Out &out, const std::vector<uint8_t> &m, size_t from) {
    std::vector<Instruction> code;
    std::vector<size_t> starts;
    // One entry more than the image has bytes, so that a jump to the offset just past the last
    // instruction can be marked and labelled too.
    std::vector<bool> isStart(m.size() + 1, false), isTarget(m.size() + 1, false);
    for (size_t at = from; at < m.size();) {
        Instruction in = decode(m, at);
        starts.push_back(at);
        isStart[at] = true;
        code.push_back(in);
        at += in.length;
    }
    isStart[m.size()] = true;
    for (const Instruction &in : code)
        if (in.jump != Jump::none && in.target >= 0 && static_cast<size_t>(in.target) <= m.size())
            isTarget[static_cast<size_t>(in.target)] = true;
    for (size_t k = 0; k < code.size(); ++k) {
        const Instruction &in = code[k];
        // The prologue's jump lands on the first instruction.
        if (isTarget[starts[k]] || k == 0) out.line(label(static_cast<long>(starts[k])) + ":");
        if (in.jump == Jump::none) {
            out.line("    " + in.text);
            continue;
        }
        // A label is printed only where an instruction starts. A target in the middle of one, in
        // the data area or outside the image would name a label that is not defined, so it is
        // written as an offset from $$, the start of the section.
        bool labelled = in.target >= 0 && static_cast<size_t>(in.target) <= m.size() &&
                        isStart[static_cast<size_t>(in.target)];
        out.line("    " + in.text + " " +
                 (labelled ? label(in.target) : "$$+" + hex(static_cast<unsigned>(in.target), 4)));
    }
    // With no code at all, the loop has not defined the label that the prologue's jump uses, so it
    // is defined here.
    if (isTarget[m.size()] || code.empty()) out.line(label(static_cast<long>(m.size())) + ":");
}

// The comment of a source line: the text after its first semicolon outside a literal.
bool commentOf(const std::string &line, std::string &comment) {
    for (size_t k = 0; k < line.size(); ++k) {
        char c = line[k];
        if (c == '\'') {
            // With the loop's own ++k this steps past the whole of 'x', so a semicolon as a
            // character literal, ';', starts no comment.
            k += 2; // the character and the closing quote
        } else if (c == '"') {
            size_t close = line.find('"', k + 1);
            // An unclosed string takes the rest of the line, semicolons included.
            if (close == std::string::npos) return false;
            k = close;
        } else if (c == ';') {
            comment = line.substr(k + 1);
            return true;
        }
    }
    return false;
}

// Only surrounding spaces are ignored, so "  end " matches while "endfor;" and "end;" do not. The
// test for npos covers a blank line.
bool isEndLine(const std::string &line) {
    size_t a = line.find_first_not_of(' '), b = line.find_last_not_of(' ');
    return a != std::string::npos && line.compare(a, b - a + 1, "end") == 0;
}

void writeComments(Out &out, const char *sourceName) {
    FILE *f = std::fopen(sourceName, "rb");
    if (!f) fail(std::string("cannot open ") + sourceName);
    // Static because the stream uses the buffer until fclose and a megabyte is a lot for the
    // stack. setvbuf has to come before the first read.
    static char buffer[1 << 20];
    std::setvbuf(f, buffer, _IOFBF, sizeof buffer);
    std::string line, comment;
    bool afterEnd = false;
    int c;
    for (;;) {
        line.clear();
        while ((c = std::fgetc(f)) != EOF && c != '\n')
            if (c != '\r') line += static_cast<char>(c);
        // Tells a file that ends in a newline, where nothing is left, from one whose last line has
        // no newline; that line is still handled before the loop stops below.
        if (c == EOF && line.empty()) break;
        if (afterEnd)
            out.line(";" + line);
        else if (isEndLine(line))
            afterEnd = true;
        else if (commentOf(line, comment))
            out.line(";" + comment);
        if (c == EOF) break;
    }
    std::fclose(f);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench-asm IMAGE.com SOURCE.src > LISTING.asm\n");
        return 2;
    }
    std::vector<uint8_t> m = readFile(argv[1]);
    // The last byte is the opcode of the near jump. Its displacement, bytes 10 and 11, differs
    // from image to image, so it is left out of the comparison and only the size test covers it.
    static const uint8_t prologue[] = {0x1E, 0xB8, 0x00, 0x00, 0x50, 0x8C, 0xC8, 0x8E, 0xD8, 0xE9};
    if (m.size() < 12 || std::memcmp(m.data(), prologue, sizeof prologue) != 0)
        fail("not an image of the compiler");
    // The displacement counts from the end of the 12-byte prologue, so it is also the size of the
    // data area: 1C 00 gives 12 + 28 = 40, label L0028. An offset equal to the image size is
    // accepted and means no code.
    size_t codeStart = 12 + static_cast<size_t>(m[10] | m[11] << 8);
    if (codeStart > m.size()) fail("the prologue jumps past the image");

    Out out;
    out.line("; the listing of " + std::string(argv[1]));
    out.line("bits 16");
    // DOS loads a .COM program at 100h. Labels are named by file offset but stand for addresses
    // 100h higher; relative jumps are unaffected, as both ends move alike.
    out.line("org 0x100");
    // Fixed text will do for these lines, since the comparison above has shown that the image
    // starts with exactly these instructions.
    out.line("    push ds");
    out.line("    mov ax, 0x0000");
    out.line("    push ax");
    out.line("    mov ax, cs");
    out.line("    mov ds, ax");
    out.line("    jmp near " + label(static_cast<long>(codeStart)));
    // Data, code and comments must follow in this order: nasm lays out bytes as it meets them, and
    // the comments add none.
    writeData(out, m, 12, codeStart);
    writeCode(out, m, codeStart);
    writeComments(out, argv[2]);
    out.flush();
    // flush only hands the text to stdio; an error on the last buffered part, such as a full disk,
    // shows up here and becomes exit status 1.
    return std::fflush(stdout) == 0 ? 0 : 1;
}
