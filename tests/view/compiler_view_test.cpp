// The compiler's views through the real program: the listing (compiler --listing) read against
// the image it lists and the machine's decoder, and the token file read back (--tokens).
#include "view.h"

#include "machine/instruction.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <unistd.h>

namespace {

using view::run;

// One row of the listing's code part: "      0100  1E                       push ds".
struct Row {
    // Counted from 100h, where a .com program is loaded, so the byte's place in the image file is
    // address - 0x100.
    uint16_t address;
    std::string bytes; // as the image holds them
    std::string text;  // the instruction or the data, without the note; "" on a row that
                       // goes on with the bytes of the row before it
    int line;          // the source line it stands under
};

struct Listing {
    std::vector<uint16_t> dataAddresses; // of the variables and strings of the header
    std::vector<Row> rows;
};

// Capital digits only, and an empty string is no number, so ordinary header text in those columns
// is not taken for an address.
bool isHex(const std::string &s) {
    return !s.empty() && s.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

// The header's addresses ("  010Ch     2  i ...") and the rows under the source lines.
Listing parse(const std::string &text) {
    Listing listing;
    std::istringstream in(text);
    // Flips once, at the heading between the two parts. Before it only header addresses are
    // collected; after it a line is either a source line or a row.
    bool code = false;
    int line = 0;
    for (std::string l; std::getline(in, l);) {
        if (l == "Строки программы и их код") {
            code = true;
            continue;
        }
        if (!code) {
            // The length is tested first, since l[6] and the four digits from column 2 must exist.
            // "  010Ch" has its h in column 6 and yields 0x010C; header lines of another shape are
            // passed over.
            if (l.size() > 7 && l.starts_with("  ") && l[6] == 'h' && isHex(l.substr(2, 4)))
                listing.dataAddresses.push_back(
                    static_cast<uint16_t>(std::strtoul(l.substr(2, 4).c_str(), nullptr, 16)));
            continue;
        }
        // Six blanks mark a row. Any other line here is a source line, whose leading number is
        // kept for the rows that follow it.
        if (!l.starts_with("      ")) {
            line = std::atoi(l.c_str());
            continue;
        }
        Row row{static_cast<uint16_t>(std::strtoul(l.substr(6, 4).c_str(), nullptr, 16)), "", "",
                line};
        // Room for eight bytes: eight pairs of digits and seven blanks between them make 23
        // columns.
        std::string field = l.substr(12, 23);
        // Steps from pair to pair; a blank where a pair would begin means the row has fewer bytes.
        // The bound keeps a field cut short by the line's end from being read past its last full
        // pair.
        for (size_t i = 0; i + 1 < field.size(); i += 3)
            if (field[i] != ' ')
                row.bytes +=
                    static_cast<char>(std::strtoul(field.substr(i, 2).c_str(), nullptr, 16));
        // The text begins in column 37, after the byte field and two blanks. A line that ends
        // sooner leaves it empty, which marks a row going on with the bytes of the one before. The
        // note from " ; " on is cut off, so that the rest can be compared with the decoder's
        // words.
        if (l.size() > 37)
            row.text = l.substr(37, l.find(" ; ") == std::string::npos ? std::string::npos
                                                                       : l.find(" ; ") - 37);
        listing.rows.push_back(row);
    }
    return listing;
}

// Every statement kind, every type, strings and characters, Cyrillic among them.
const char everyStatement[] = "var\n"
                              "t : array [3] of integer;\n"
                              "c : char;\n"
                              "b : byte;\n"
                              "w : word;\n"
                              "endvar\n"
                              "begin\n"
                              "equal : c , {'д'};\n"
                              "equal : b , {200};\n"
                              "equal : t[{2}] , {-7 * b / 3};\n"
                              "write(\"Привет \");\n"
                              "read(w);\n"
                              "for w = {1} to {3} do\n"
                              "write({t[{w}]});\n"
                              "endfor;\n"
                              "if {c} = {'д'} then\n"
                              "writeln({c});\n"
                              "endif;\n"
                              "else\n"
                              "writeln(\"no\");\n"
                              "endelse;\n"
                              "case c of\n"
                              "{'д'} :\n"
                              "writeln(\"да\");\n"
                              "endc\n"
                              "{'y'} :\n"
                              "writeln(\"yes\");\n"
                              "endc\n"
                              "endcase;\n"
                              "end\n";

struct Program {
    // Also the suffix of the GoogleTest case, so it may hold only letters, digits and underscores.
    std::string name; // of the test, and of the source
    std::string source;
};

std::vector<Program> programs() {
    std::vector<Program> all{{"every_statement", everyStatement}};
    // Each file must be there: the result of readFile is dereferenced without a test.
    for (const char *example :
         {"arithmetic", "case", "hello", "ifelse", "loop", "readnum", "table"})
        all.push_back(
            {example, *harness::readFile(view::sourceRoot + "/examples/" + example + ".src")});
    return all;
}

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of Program. Without
// it a failing case would show the struct as raw bytes.
void PrintTo(const Program &p, std::ostream *os) {
    *os << p.name;
}

class ListingOf : public testing::TestWithParam<Program> {};

// Walks the rows once, carrying the address the next one must have and joining their bytes. Code
// rows are decoded again from the image at their own address, data rows are held against the
// header's addresses, and at the end the joined bytes must be the whole image.
TEST_P(ListingOf, HoldsEveryByteOfTheImageAsTheDecoderReadsItAndTheDataAsData) {
    const Program &p = GetParam();
    harness::TempDir dir;
    std::string name = p.name + ".src";
    dir.write(name, p.source);
    harness::PipeResult r = run(view::compiler, dir, {"--listing=-", name});
    ASSERT_TRUE(r.ok()) << r.describe();
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.starts_with("Листинг " + name + ": что стало из каждой строки\n")) << r.out;
    std::optional<std::string> image = dir.read(p.name + ".com");
    // Stops here when there is no program, because the image is dereferenced for every code row
    // below.
    ASSERT_TRUE(image);
    EXPECT_FALSE(dir.exists(p.name + ".lst")) << "--listing=- writes no file";

    Listing listing = parse(r.out);
    ASSERT_FALSE(listing.rows.empty()) << r.out;
    std::string bytes;
    // The first row must stand at the load address. A row at 0100 with the single byte 1E makes
    // 0101 the only address accepted for the next.
    uint16_t next = 0x100;
    int lastLine = 0;
    size_t dataRows = 0;
    for (const Row &row : listing.rows) {
        EXPECT_EQ(row.address, next) << "rows in address order, none missing";
        // Equal is allowed, as one source line can have several rows; only going back is a fault.
        EXPECT_GE(row.line, lastLine) << "rows under the lines in source order";
        lastLine = row.line;
        bytes += row.bytes;
        next = static_cast<uint16_t>(next + row.bytes.size());
        bool data = row.text.starts_with("dw ") || row.text.starts_with("db ");
        if (data) ++dataRows;
        // A row without text has nothing to decode: its bytes belong to the row above, and it has
        // already counted towards the address and the joined bytes.
        if (row.text.empty() || data) {
            // A variable or string may begin a data row but not lie further in, so the comparison
            // with the row's address is strict. For a row of four bytes at 0110, an address of
            // 0110 passes and 0112 fails.
            if (!row.text.empty())
                for (uint16_t a : listing.dataAddresses)
                    if (a > row.address && a < row.address + row.bytes.size())
                        ADD_FAILURE() << "the data of " << std::hex << a << " inside a row";
            continue;
        }
        // A code row: one instruction, as the machine decodes it where it stands.
        machine::Instruction in = machine::decode(
            reinterpret_cast<const uint8_t *>(image->data()) + (row.address - 0x100),
            image->size() - (row.address - 0x100u), row.address);
        // The decoder was given the image up to its end, not just this row's bytes, so it settles
        // the length by itself. A row that shows too few or too many bytes fails here, as does an
        // instruction spread over two rows.
        EXPECT_EQ(in.length, row.bytes.size()) << row.text;
        EXPECT_EQ(machine::format(in), row.text);
        // Stricter than for data: an address equal to the row's own fails too, since it would mean
        // a variable or string was listed as an instruction.
        for (uint16_t a : listing.dataAddresses)
            EXPECT_FALSE(a >= row.address && a < row.address + row.bytes.size())
                << "an instruction over the data at " << std::hex << a << ": " << row.text;
    }
    // Consecutive addresses alone would not show that the bytes are right or that the listing
    // reaches the end; this comparison does both.
    EXPECT_EQ(bytes, *image) << "every byte of the image, in order";
    // At least, not exactly: the listing may have data rows that the header does not name.
    EXPECT_GE(dataRows, listing.dataAddresses.size());
    // Each variable and string of the header begins a data row.
    for (uint16_t a : listing.dataAddresses) {
        bool found = false;
        for (const Row &row : listing.rows)
            found |=
                row.address == a && (row.text.starts_with("dw ") || row.text.starts_with("db "));
        EXPECT_TRUE(found) << "no data row at " << std::hex << a;
    }

    // --listing writes NAME.lst beside the image, the same text; the compile's files are the
    // plain compile's.
    harness::PipeResult written = run(view::compiler, dir, {"--listing", name});
    EXPECT_EQ(written.exitCode, 0);
    EXPECT_EQ(written.out, name + ": готово\n");
    // A file that was not written reads as an empty optional, which is unequal to the text, so
    // this also proves that it exists.
    EXPECT_EQ(dir.read(p.name + ".lst"), r.out);
    // The second compile has written the program again; image still holds what the first one made.
    EXPECT_EQ(dir.read(p.name + ".com"), image);
}

INSTANTIATE_TEST_SUITE_P(Programs, ListingOf, testing::ValuesIn(programs()),
                         [](const auto &info) { return info.param.name; });

// All steps share one folder, so their order matters: prog.lst is looked for again after the named
// listing, and prog.com is there from the first step on.
TEST(Listing, OnlyWhenAskedAndOnlyAfterACompileWithoutErrors) {
    harness::TempDir dir;
    dir.write("prog.src", everyStatement);
    harness::PipeResult plain = run(view::compiler, dir, {"prog.src"});
    EXPECT_EQ(plain.exitCode, 0);
    EXPECT_FALSE(dir.exists("prog.lst"));
    // A listing named, into a folder of its own.
    harness::PipeResult named = run(view::compiler, dir, {"--listing=out.txt", "prog.src"});
    EXPECT_EQ(named.exitCode, 0) << named.describe();
    std::optional<std::string> text = dir.read("out.txt");
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->starts_with("Листинг prog.src")) << *text;
    EXPECT_FALSE(dir.exists("prog.lst"));
    // One named file cannot take the listings of two programs.
    dir.write("two.src", everyStatement);
    harness::PipeResult two =
        run(view::compiler, dir, {"--listing=out.txt", "prog.src", "two.src"});
    // Refused before either program is compiled. Only two.com can show this, because prog.com was
    // left by the compiles above.
    EXPECT_EQ(two.exitCode, 2);
    EXPECT_NE(two.err.find("--listing=out.txt"), std::string::npos) << two.err;
    EXPECT_FALSE(dir.exists("two.com"));
    // A compile error: the report, and no listing.
    dir.write("bad.src", "var\na : word;\nendvar\nbegin\nwriteln(\"x\")\nend\n");
    harness::PipeResult bad = run(view::compiler, dir, {"--listing", "bad.src"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("bad.src:6:1: ошибка 6"), std::string::npos) << bad.err;
    EXPECT_FALSE(dir.exists("bad.lst"));
    // A listing that cannot be written is a write fault, said on standard error.
    harness::PipeResult nowhere =
        run(view::compiler, dir, {"--listing=no/such/folder.lst", "prog.src"});
    // The folder does not exist, so the file cannot be opened. The name in the message is the one
    // given in the option, not one made from the source's name.
    EXPECT_EQ(nowhere.exitCode, 101);
    EXPECT_NE(nowhere.err.find("no/such/folder.lst: листинг не записан"), std::string::npos)
        << nowhere.err;
}

TEST(Tokens, EachTokenWithItsLineKindValueAndMeaning) {
    harness::TempDir dir;
    dir.write("prog.src", "var\nc : char;\nn : word;\nendvar\nbegin\nequal : c , {'д'};\n"
                          "equal : n , {25};   ; a comment\nwrite(\"Да\");\nend\n");
    harness::PipeResult r = run(view::compiler, dir, {"--tokens", "prog.src"});
    ASSERT_TRUE(r.ok()) << r.describe();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "строка  номер  вид  значение  что это\n"
                     "     1      0  c           1  слово var\n"
                     "     2      1  i           1  имя c\n"
                     "     2      2  s          58  знак :\n"
                     "     2      3  c           4  слово char\n"
                     "     2      4  s          59  знак ;\n"
                     "     3      5  i           2  имя n\n"
                     "     3      6  s          58  знак :\n"
                     "     3      7  c           5  слово word\n"
                     "     3      8  s          59  знак ;\n"
                     "     4      9  c          29  слово endvar\n"
                     "     5     10  c           7  слово begin\n"
                     "     6     11  c          30  слово equal\n"
                     "     6     12  s          58  знак :\n"
                     "     6     13  i           1  имя c\n"
                     "     6     14  s          44  знак ,\n"
                     "     6     15  s         123  знак {\n"
                     "     6     16  b           1  литера 'д'\n"
                     "     6     17  s         125  знак }\n"
                     "     6     18  s          59  знак ;\n"
                     "     7     19  c          30  слово equal\n"
                     "     7     20  s          58  знак :\n"
                     "     7     21  i           2  имя n\n"
                     "     7     22  s          44  знак ,\n"
                     "     7     23  s         123  знак {\n"
                     "     7     24  n           1  число 25\n"
                     "     7     25  s         125  знак }\n"
                     "     7     26  s          59  знак ;\n"
                     "     8     27  c          13  слово write\n"
                     "     8     28  s          40  знак (\n"
                     "     8     29  s          34  знак \"\n"
                     "     8     30  k           1  строка \"Да\"\n"
                     "     8     31  s          34  знак \"\n"
                     "     8     32  s          41  знак )\n"
                     "     8     33  s          59  знак ;\n"
                     "     9     34  c           8  слово end\n");
    // The kind letters and values are the token file's bytes.
    std::optional<std::string> tokens = dir.read("prog.skn");
    ASSERT_TRUE(tokens);
    std::istringstream in(r.out);
    std::string l;
    // Passes over the heading, so that k counts tokens from 0.
    std::getline(in, l);
    for (size_t k = 0; std::getline(in, l); ++k) {
        // Token k takes two bytes, its kind at 2k and its value at 2k + 1; the row numbered 17 has
        // k = 16 and is held against bytes 32 and 33. The assertion keeps both reads inside the
        // file.
        ASSERT_LT(2 * k + 1, tokens->size());
        std::istringstream fields(l);
        int line, number;
        char kind;
        unsigned value;
        // The last column, the meaning, stays unread: the token file has no such text to compare
        // it with.
        fields >> line >> number >> kind >> value;
        EXPECT_EQ(kind, (*tokens)[2 * k]) << l;
        // Where char is signed, a byte above 127 would turn negative and never equal the unsigned
        // value shown; the cast prevents that.
        EXPECT_EQ(value, static_cast<uint8_t>((*tokens)[2 * k + 1])) << l;
    }
}

TEST(Tokens, ShownToThePointWhereAFaultyCompileStopped) {
    harness::TempDir dir;
    dir.write("prog.src", "var\nc : char;\nendvar\nbegin\nwrite(\"abc\nend\n");
    harness::PipeResult r = run(view::compiler, dir, {"--tokens", "prog.src"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("prog.src:5:10: ошибка 19"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.ends_with("     5     10  k           1  строка \"abc\"\n"
                                "     5     11  s          99  знак c (закрывает строку, "
                                "оборванную концом строки)\n"
                                "     6     12  c           8  слово end\n"))
        << r.out;
}

} // namespace

namespace {

// A view on standard output that cannot be written is a write fault, as a listing file is; so
// are the help and the version.
TEST(Views, OnAStandardOutputThatCannotBeWritten) {
    harness::TempDir dir;
    dir.write("prog.src", everyStatement);
    for (const char *view : {"--tokens", "--listing=-", "--help", "--version"}) {
        harness::PipeRun full;
        full.program = "/bin/sh";
        // The shell receives the compiler as $0 and the view as $1. exec puts the compiler in the
        // shell's place, so the exit code is its own. On Linux every write to /dev/full fails as
        // on a full disk; standard error still goes to the pipe, where the message is read.
        full.args = {"-c", "exec \"$0\" \"$1\" prog.src >/dev/full", view::compiler, view};
        full.workDir = dir.path();
        harness::PipeResult r = harness::runWithoutTerminal(full);
        EXPECT_EQ(r.exitCode, 101) << view << "\n" << r.describe();
        EXPECT_NE(r.err.find("стандартный вывод не записан"), std::string::npos) << r.err;
    }
}

} // namespace

namespace {

// The listing is a file of the compile as the token file and the program are: it never writes
// through a symbolic link, nor over the source, the token file or the program. The compile
// stands; the listing is refused with access denied, and the files stay as they were.
TEST(Listing, NeverThroughALinkNorOverTheFilesOfTheCompile) {
    harness::TempDir dir;
    dir.write("prog.src", everyStatement);
    // Makes the program and token file that the later runs are compared with.
    ASSERT_EQ(run(view::compiler, dir, {"-q", "prog.src"}).exitCode, 0);
    std::optional<std::string> image = dir.read("prog.com"), tokens = dir.read("prog.skn");
    dir.write("victim", "kept");
    // The link has the name that a plain --listing writes to. Its target is relative and so lies
    // in the same folder; if the link could not be made, the first case would test nothing, hence
    // the assertion.
    ASSERT_EQ(::symlink("victim", dir.file("prog.lst").c_str()), 0);
    const struct {
        const char *option, *why;
    } cases[] = {{"--listing", "prog.lst is a symbolic link"},
                 {"--listing=prog.src", "prog.src is the source file"},
                 {"--listing=prog.skn", "prog.skn is the token file"},
                 {"--listing=prog.com", "prog.com is the program"}};
    for (const auto &c : cases) {
        harness::PipeResult r = run(view::compiler, dir, {"-q", c.option, "prog.src"});
        EXPECT_EQ(r.exitCode, 5) << c.option << "\n" << r.describe();
        // The whole of standard error is compared, so with -q nothing may stand beside this one
        // message.
        EXPECT_EQ(r.err,
                  std::string("prog.src: Runtime error 5 : access denied : ") + c.why + "\n");
        // Each run compiles the same source again and so must leave equal files. A listing written
        // over one of them, or through the link into victim, would show as a difference here.
        EXPECT_EQ(dir.read("prog.src"), std::string(everyStatement)) << c.option;
        EXPECT_EQ(dir.read("prog.com"), image) << c.option;
        EXPECT_EQ(dir.read("prog.skn"), tokens) << c.option;
        EXPECT_EQ(dir.read("victim"), "kept") << c.option;
    }
}

} // namespace
