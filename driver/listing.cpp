/*
 * Turns the recording of a compile into a readable listing: tables of variables, strings and
 * characters, then each source line followed by the rows of its code and data. Builder groups the
 * code marks by source line, decodes the bytes of each mark into rows, and lists the data areas
 * inside the header mark as data. Marks and area bounds are image offsets, while rows hold
 * addresses, which are larger by imageOrigin. listingLine later goes back from the address to the
 * image to print the bytes, so it needs the same recording that made the rows.
 */
#include "driver/listing.h"

#include "codegen/image.h"
#include "driver/program.h"
#include "driver/showtext.h"
#include "machine/instruction.h"

#include <cstdio>

namespace {

// Eight bytes print as 23 characters, which fit the 24-wide byte column of listingLine; longer
// rows would push the text out of line.
constexpr uint16_t dataRowBytes = 8;

std::string quoted(const std::string &text) {
    std::string out(1, '"');
    out += text;
    return out += '"';
}

// Collects the rows of one recording, which it holds by reference and which must outlive it.
// Members are initialised in the order they are declared, so rec has to stay above vars and
// strings, whose initialisers read it.
struct Builder {
    explicit Builder(const Recording &r) : rec(r) {}
    const Recording &rec;
    std::vector<Variable> vars = variablesOf(rec);
    std::vector<StringLiteral> strings = stringsOf(rec);
    std::vector<ListingRow> rows;

    void add(ListingRow::Kind kind, int line, uint16_t offset, uint16_t length, std::string text,
             std::string note = "") {
        rows.push_back(ListingRow{kind, line, static_cast<uint16_t>(imageOrigin + offset), length,
                                  std::move(text), std::move(note)});
    }

    // A word the generator loads into bx or dx is the address of a variable or a string.
    std::string noteFor(const machine::Instruction &in) {
        uint16_t address;
        // A direct memory operand is tried first. Otherwise only a two-byte immediate moved into
        // register 3 or 2 counts as an address, so that other constants, such as those loaded into
        // ax, get no note.
        if (auto direct = machine::directOffset(in))
            address = *direct;
        else if (in.op == machine::Op::Mov && in.width == 2 &&
                 in.dst.kind == machine::OperandKind::Reg && (in.dst.reg == 3 || in.dst.reg == 2) &&
                 in.src.kind == machine::OperandKind::Imm)
            address = in.src.value;
        else
            return "";
        if (const Variable *v = variableAt(vars, address)) {
            if (address == v->address) return v->name;
            // Elements are two bytes long and shown counting from 1: for an array at 0120h,
            // address 0124h gives 4 / 2 + 1, so the note is name[3].
            return v->name + "[" + std::to_string((address - v->address) / 2 + 1) + "]";
        }
        // Unlike a variable, a string is matched only by the address of its first character.
        for (const StringLiteral &s : strings)
            if (s.address == address) return quoted(shownSourceText(s.text));
        return "";
    }

    void addCode(int line, uint16_t from, uint16_t to) {
        while (from < to) {
            // The decoder is given just the bytes up to the end of the range, so an instruction
            // cannot take bytes that belong to the next mark.
            machine::Instruction in =
                machine::decode(rec.image.data() + from, to - from, imageOrigin + from);
            // A byte that starts no whole instruction becomes a data row of its own, and decoding
            // resumes at the next byte. The test for length 0 matters as well: without it the loop
            // would never advance.
            if (in.op == machine::Op::Invalid || in.truncated || in.length == 0) {
                add(ListingRow::Kind::data, line, from, 1,
                    std::string("db ") + machine::formatHex(rec.image[from], 1));
                ++from;
                continue;
            }
            add(ListingRow::Kind::code, line, from, in.length, machine::format(in), noteFor(in));
            from = static_cast<uint16_t>(from + in.length);
        }
    }

    // Bytes of one data item, in rows of eight; the first row says what they are.
    void addData(int line, uint16_t from, uint16_t length, std::string text, std::string note) {
        // An item of 20 bytes gives rows of 8, 8 and 4, and only the first carries the text and
        // the note. A length of 0 gives no row.
        for (uint16_t done = 0, n = 0; done < length; done = static_cast<uint16_t>(done + n)) {
            n = static_cast<uint16_t>(length - done < dataRowBytes ? length - done : dataRowBytes);
            add(ListingRow::Kind::data, line, static_cast<uint16_t>(from + done), n,
                done == 0 ? text : "", done == 0 ? note : "");
        }
    }

    // The variable area, the string area and the filler byte, after the prologue.
    void addDataAreas(int line) {
        // Here at is the image offset of the next byte not yet listed. Bytes between it and the
        // next variable belong to no name and get rows without a note.
        uint16_t at = prologueSize,
                 areaEnd = static_cast<uint16_t>(prologueSize + rec.tables.varAreaSize);
        for (const Variable &v : vars) {
            uint16_t offset = static_cast<uint16_t>(v.address - imageOrigin);
            if (offset > at) addData(line, at, static_cast<uint16_t>(offset - at), "dw 0", "");
            if (v.size == 0) continue;
            addData(line, offset, v.size,
                    v.isArray ? "dw " + std::to_string(v.length()) + " dup (0)" : "dw 0",
                    v.name + ": " + declaredType(v));
            at = static_cast<uint16_t>(offset + v.size);
        }
        if (areaEnd > at) addData(line, at, static_cast<uint16_t>(areaEnd - at), "dw 0", "");
        at = areaEnd;
        // The strings are laid end to end from the end of the variable area, each one byte longer
        // than its text for the closing "$": "Hi" takes 3 bytes.
        for (const StringLiteral &s : strings) {
            auto n = static_cast<uint16_t>(s.text.size() + 1);
            addData(line, at, n, "db \"" + shownSourceText(s.text) + "$\"", "");
            at = static_cast<uint16_t>(at + n);
        }
        // This is the single byte that codeStartOf adds after the strings, so the code rows
        // continue right behind it.
        addData(line, at, 1, "db " + machine::formatHex(rec.image[at], 1), "заполнитель");
    }

    void addMark(size_t i, int line) {
        const CodeMark &m = rec.marks[i];
        uint16_t end = rec.markEnd(i);
        if (m.kind != MarkKind::header) return addCode(line, m.position, end);
        uint16_t codeStart = codeStartOf(rec);
        // The header mark spans the prologue, the data areas and perhaps some code. Decoding stops
        // at the prologue's end, since the data behind it would otherwise be listed as
        // instructions.
        addCode(line, m.position, prologueSize < end ? prologueSize : end);
        // The data areas are listed only when the mark reaches past them. With end equal to
        // codeStart, the second addCode gets an empty range and adds nothing.
        if (end >= codeStart) {
            addDataAreas(line);
            addCode(line, codeStart, end);
        }
    }

    void build() {
        // The extra slot lets line numbers from 1 index the buckets directly. Marks are put in by
        // ascending index, so a line with several marks lists them in recorded order.
        std::vector<std::vector<size_t>> marksOfLine(rec.lines.size() + 1);
        for (size_t i = 0; i < rec.marks.size(); ++i) {
            auto line = static_cast<size_t>(rec.lineOfToken(rec.marks[i].token));
            if (line < marksOfLine.size()) marksOfLine[line].push_back(i);
        }
        for (size_t line = 1; line <= rec.lines.size(); ++line) {
            rows.push_back(ListingRow{ListingRow::Kind::line, static_cast<int>(line), 0, 0,
                                      shownSourceText(rec.lines[line - 1].text), ""});
            for (size_t i : marksOfLine[line]) addMark(i, static_cast<int>(line));
        }
    }
};

std::string hexBytes(const Recording &rec, uint16_t address, uint16_t length) {
    std::string out;
    // Room for a blank, two hex digits and the closing zero.
    char byte[4];
    for (uint16_t k = 0; k < length; ++k) {
        std::snprintf(byte, sizeof byte, k ? " %02X" : "%02X",
                      rec.image[address - imageOrigin + k]);
        out += byte;
    }
    return out;
}

} // namespace

std::string listingHeader(const Recording &rec, const std::string &sourceName) {
    std::string out;
    char row[160];
    out += "Листинг " + sourceName + ": что стало из каждой строки\n\nПеременные\n";
    std::vector<Variable> vars = variablesOf(rec);
    if (vars.empty())
        out += "  нет\n";
    else
        out += "  адрес  байт  имя              тип\n";
    for (const Variable &v : vars) {
        std::snprintf(row, sizeof row, "  %04Xh %5u  %-15s  ", v.address, v.size, v.name.c_str());
        out += row + declaredType(v) + "\n";
    }
    out += "\nСтроки\n";
    std::vector<StringLiteral> strings = stringsOf(rec);
    if (strings.empty())
        out += "  нет\n";
    else
        out += "  адрес  байт  текст\n";
    for (const StringLiteral &s : strings) {
        // The size counts the "$" after the text, as the data rows do.
        std::snprintf(row, sizeof row, "  %04Xh %5zu  ", s.address, s.text.size() + 1);
        out += row + quoted(shownSourceText(s.text)) + "\n";
    }
    // Numbered as the token file's values number them (--tokens): one for each in the source.
    out += "\nЛитеры\n";
    if (rec.tables.charCount == 0)
        out += "  нет\n";
    else
        out += "  номер  литера\n";
    for (int i = 1; i <= rec.tables.charCount; ++i) {
        std::snprintf(row, sizeof row, "  %5d  '", i);
        // The first half is copied out because row is used again for the second half. The
        // character goes in between through appendCharacter, as it may take several bytes in
        // UTF-8.
        std::string c = row;
        appendCharacter(c, static_cast<uint8_t>(rec.tables.CharTable[i]));
        std::snprintf(row, sizeof row, "' (%02Xh)\n", rec.tables.CharTable[i]);
        out += c + row;
    }
    out += "\nСтроки программы и их код\n";
    return out;
}

std::vector<ListingRow> listingRows(const Recording &rec) {
    Builder builder(rec);
    builder.build();
    // The rows are a member of the builder, not a local variable, so without the move the return
    // would copy them.
    return std::move(builder.rows);
}

// line:  "   7  for i = {1} to {10} do"
// code:  "      0134  B8 00 00                 mov ax, 0000h ; i"
std::string listingLine(const Recording &rec, const ListingRow &row) {
    char head[64];
    if (row.kind == ListingRow::Kind::line) {
        std::snprintf(head, sizeof head, "%4d  ", row.line);
        return head + row.text;
    }
    // Address 0134h with the bytes B8 00 00 starts the line as "0134  B8 00 00", padded so that
    // the instruction texts line up.
    std::snprintf(head, sizeof head, "      %04X  %-24s ", row.address,
                  hexBytes(rec, row.address, row.length).c_str());
    std::string text = row.text;
    if (!row.note.empty()) text += (text.empty() ? "; " : " ; ") + row.note;
    // A follow-on data row has neither text nor note, which leaves the padding of the byte column
    // at the end; the loop below strips it. Source lines have returned earlier and keep their
    // trailing blanks.
    std::string line = head + text;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

std::string listingText(const Recording &rec, const std::string &sourceName) {
    std::string out = listingHeader(rec, sourceName);
    for (const ListingRow &row : listingRows(rec)) out += listingLine(rec, row) + "\n";
    return out;
}

std::string listingNameFor(const std::string &imageName) {
    const std::string com = ".com";
    // The size test comes first because the subtraction would wrap round for a name shorter than
    // the suffix. The match is case-sensitive: "A.COM" gives "A.COM.lst".
    if (imageName.size() >= com.size() &&
        imageName.compare(imageName.size() - com.size(), com.size(), com) == 0)
        return imageName.substr(0, imageName.size() - com.size()) + ".lst";
    return imageName + ".lst";
}
