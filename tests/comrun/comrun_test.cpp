// comrun end to end: images go in as files, keys through a pipe; the test checks the bytes the
// program writes, the message of a stop and the exit code.
#include "harness/harness.h"
#include "images.h"
#include "piperun.h"

#include <csignal>
#include <gtest/gtest.h>

using images::hex;

namespace {

// The fields are filled by position in the tables below, so {"12\r", 125, inputEnded} means
// output, exit code, message. Keep the order: a new field in the middle would shift the values in
// the cases.
struct Expected {
    std::string out;
    int exitCode = 0;
    std::string errContains; // empty: standard error must be empty
};

// Each call gets a temporary directory of its own, so an image from one case cannot be run by the
// next. The options are taken by value because the image path is appended to them; with a
// reference, a shared list such as raw would grow with each run. The path goes last, behind the
// options.
piperun::Result runImage(const std::string &image, const std::string &keys,
                         std::vector<std::string> options = {}) {
    harness::TempDir dir;
    dir.write("prog.com", image);
    options.push_back(dir.file("prog.com"));
    piperun::Run run = piperun::command(COMRUN_PATH, options);
    run.input = keys;
    return piperun::run(run);
}

// The lines of standard error that comrun wrote itself.
std::vector<std::string> ownLines(const std::string &err) {
    // Cuts the text at line feeds and keeps the lines that start with "comrun: ", without their
    // line feed. Other lines are dropped, so text from elsewhere on the stream does not upset the
    // count that expectRun makes.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < err.size()) {
        std::size_t end = err.find('\n', start);
        // A last line without a line feed still counts: it runs to the end of the text.
        if (end == std::string::npos) end = err.size();
        std::string line = err.substr(start, end - start);
        if (line.starts_with("comrun: ")) lines.push_back(line);
        // Steps over the line feed. After an unterminated last line start becomes err.size() + 1,
        // which ends the loop before substr could be called with a position past the end.
        start = end + 1;
    }
    return lines;
}

// The order runs from cause to detail: a timeout is reported first, since the mismatches after it
// usually follow from it. These are EXPECT checks, so one failure still shows the rest.
void expectRun(const piperun::Result &result, const Expected &expected) {
    EXPECT_FALSE(result.timedOut) << result.describe();
    // Compared as hex, so that a failure shows CR, NUL and other control bytes instead of sending
    // them to the terminal.
    EXPECT_EQ(harness::toHex(result.out), harness::toHex(expected.out)) << result.describe();
    EXPECT_EQ(result.exitCode, expected.exitCode) << result.describe();
    if (expected.errContains.empty()) {
        // With no message expected the whole stream has to be empty, not just free of lines from
        // comrun. The return keeps such a case away from the search for a line below.
        EXPECT_EQ(result.err, "") << result.describe();
        return;
    }
    // A stop is told in one line of our own.
    auto lines = ownLines(result.err);
    // This has to be ASSERT: it leaves the function when there is no line, so lines[0] below is
    // not read from an empty vector. It leaves this function alone, and the caller's loop goes on
    // with its next case.
    ASSERT_EQ(lines.size(), 1u) << result.describe();
    EXPECT_NE(lines[0].find(expected.errContains), std::string::npos) << result.describe();
}

// One row of a table: the image to run, the bytes piped in as keys, and the outcome. The name
// serves as the trace that marks a failure.
struct Case {
    std::string name;
    std::string image;
    std::string keys;
    Expected expected;
};

// Every byte exactly as the program wrote it, for the cases that check DOS's own bytes.
const std::vector<std::string> raw = {"--raw"};

// The options hold for the whole table, so cases that need others go in a call of their own. A
// failing case does not stop the ones after it.
void runCases(const std::vector<Case> &cases, const std::vector<std::string> &options = {}) {
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectRun(runImage(c.image, c.keys, options), c.expected);
    }
}

void runRawCases(const std::vector<Case> &cases) {
    runCases(cases, raw);
}

} // namespace

// The images get no input, so one that asked for a key would meet the end of the input at once.
// The output is raw because the expected bytes are those of DOS, with CR LF line ends.
TEST(ComrunOutput, ProgramsPrintWhatDosPrints) {
    for (const images::OutputCase &c : images::outputCases()) {
        SCOPED_TRACE(c.name);
        expectRun(runImage(c.image, "", raw), {c.out, c.exitCode, ""});
    }
}

// A program that reads keys with function 08h and writes each one back, until the input ends.
const std::string keyEcho = hex("B4 08 CD 21"       // wait for a key
                                "8A D0 B4 02 CD 21" // write it
                                "EB F4");           // again

// A program is loaded at 1000:0100. In keyEcho the two bytes B4 08 come first, so the int 21h that
// waits is at 0102. The jump EB F4 goes back 12 bytes to 0100, so the address is the same however
// many keys came before.
const std::string inputEnded = "input ended while the program waits for a key at 1000:0102";

// The echoed output shows which keys arrived. In "1\r\r\n\n2" the first CR, the CR LF pair and the
// last LF make three Enters, so three CRs come out. The string with a zero byte is built with its
// length, 6; without it the text would end at the zero. Exit code 125 is the normal end here, as
// keyEcho leaves its loop in no other way.
TEST(ComrunKeys, PipedBytesAreKeysAndLineEndsAreEnter) {
    runRawCases({
        {"LF is Enter", keyEcho, "12\n", {"12\r", 125, inputEnded}},
        {"CR LF is one Enter", keyEcho, "12\r\n", {"12\r", 125, inputEnded}},
        {"CR, CR LF and LF in a row", keyEcho, "1\r\r\n\n2", {"1\r\r\r2", 125, inputEnded}},
        {"other bytes as they are",
         keyEcho,
         std::string("\x7F\x08\x03\x1B\x00\xFF", 6),
         {std::string("\x7F\x08\x03\x1B\x00\xFF", 6), 125, inputEnded}},
        {"no input at all", keyEcho, "", {"", 125, inputEnded}},
    });
}

TEST(ComrunKeys, KeyFunctions) {
    // Function 01h leaves the key in AL, and B4 4C sets AH alone, so the exit code is the key: "a"
    // gives 61h, and a line feed gives 0Dh because it has become Enter.
    const std::string echoThenExit = hex("B4 01 CD 21 B4 4C CD 21"); // AL is the exit code
    const std::string silentThenExit = hex("B4 08 CD 21 B4 4C CD 21");
    runRawCases({
        {"01h echoes the key and returns it", echoThenExit, "a", {"a", 'a', ""}},
        {"01h echoes Enter as CR", echoThenExit, "\n", {"\r", 0x0D, ""}},
        {"08h returns the key without echo", silentThenExit, "a", {"", 'a', ""}},
        {"01h when the input has ended",
         echoThenExit,
         "",
         {"", 125,
          "input ended while the program waits for a key at 1000:0102 (DOS function "
          "01h)"}},
    });
}

// The images are put together from the pieces of compiled code in images.h. The variable is the
// two zero bytes handed to header, and the code stores to it at 010Ch. Each output is the echo of
// the typed text, one CR LF from the newline piece, then the value read back from memory, which
// for numbers has five digits.
TEST(ComrunKeys, CompiledReadStatements) {
    // var x : word; ... read(x); write({x});
    const std::string readWordWriteIt = images::header(std::string(2, '\0')) + images::readWord +
                                        hex("A3 0C 01") + images::newline + images::loadX +
                                        images::printNumber + images::epilogue;
    // var x : byte; ... read(x); write({x});
    const std::string readByteWriteIt = images::header(std::string(2, '\0')) + images::readByte +
                                        hex("A2 0C 01") + images::newline + images::loadX +
                                        images::printNumber + images::epilogue;
    // var c : char; ... read(c); write({c});
    const std::string readCharWriteIt = images::header(std::string(2, '\0')) +
                                        hex("B4 01 CD 21 A2 0C 01") + images::newline +
                                        images::loadX + hex("8B D0 B4 02 CD 21") + images::epilogue;
    // 70000 - 65536 = 4464, printed as 04464. Of "123456" the sixth digit is neither echoed nor
    // counted. Backspace is the byte 08h: it takes the 3 off "123" and is itself echoed, while 7Fh
    // leaves no trace in the output or the number.
    runRawCases({
        {"a number and Enter", readWordWriteIt, "12\n", {"12\r\n00012", 0, ""}},
        {"a word is kept modulo 65536", readWordWriteIt, "70000\r\n", {"70000\r\n04464", 0, ""}},
        {"a sixth digit is dropped", readWordWriteIt, "123456\n", {"12345\r\n12345", 0, ""}},
        {"08h from a pipe is Backspace", readWordWriteIt, "123\b\n", {"123\b\r\n00012", 0, ""}},
        {"7Fh from a pipe is no Backspace", readWordWriteIt, "12\x7F\n", {"12\r\n00012", 0, ""}},
        {"a byte keeps its low eight bits", readByteWriteIt, "999\n", {"999\r\n00231", 0, ""}},
        {"a character without Enter", readCharWriteIt, "z", {"z\r\nz", 0, ""}},
        {"the input ends before Enter", readWordWriteIt, "12", {"12", 125, "input ended"}},
    });
}

TEST(ComrunFaults, DivideOverflowAsDosReportsIt) {
    const std::string message = "Divide overflow\n"; // CR LF as a text file ends its lines
    // The address in each message is that of the dividing instruction, not the one after it: two
    // bytes of 31 DB put F7 F3 at 0102. In the third case DX:AX is 00010000h, and 65536 / 1 is one
    // more than 16 bits hold. In the signed case the quotient would be 32768, one above the
    // largest signed word. An int 0 in the program ends the same way as a fault.
    runCases({
        {"division by zero",
         hex("31 DB F7 F3"),
         "",
         {message, 120, "divide overflow at 1000:0102"}},
        {"output before the fault stays",
         hex("B2 41 B4 02 CD 21 31 DB F7 F3"),
         "",
         {"A" + message, 120, "divide overflow at 1000:0108"}},
        {"a quotient too large for 16 bits",
         hex("BA 01 00 B8 00 00 BB 01 00 F7 F3"),
         "",
         {message, 120, "divide overflow at 1000:0109"}},
        {"signed: -32768 / -1",
         hex("B8 00 80 99 BB FF FF F7 FB"),
         "",
         {message, 120, "divide overflow at 1000:0107"}},
        {"byte division by zero",
         hex("B3 00 F6 F3"),
         "",
         {message, 120, "divide overflow at 1000:0102"}},
        {"int 0 from the program",
         hex("90 CD 00"),
         "",
         {message, 120, "divide overflow at 1000:0101"}},
    });
}

TEST(ComrunFaults, InvalidInstructionsAndUnsupportedServices) {
    // Code 121 is for bytes that are no valid instruction on this machine, 123 for valid ones
    // whose port, interrupt or DOS function is not offered. The nops in front of some cases move
    // the address off 0100, so a message that just named the start of the image would fail. For a
    // DOS function the address is that of the int 21h, not of the load of AH.
    runCases({
        {"invalid instruction",
         hex("90 0F FF"),
         "",
         {"", 121, "invalid instruction at 1000:0101 (bytes 0F FF)"}},
        {"a far call through a register",
         hex("FF D8"),
         "",
         {"", 121, "invalid instruction at 1000:0100 (bytes FF D8)"}},
        {"an x87 instruction",
         hex("90 90 D9 06 00 02"),
         "",
         {"", 121, "invalid instruction at 1000:0102 (bytes D9 06 00 02)"}},
        {"no devices to read",
         hex("90 EC"),
         "",
         {"", 123, "unsupported instruction in al, dx at 1000:0101"}},
        {"interrupt 10h", hex("CD 10"), "", {"", 123, "unsupported interrupt 10h at 1000:0100"}},
        {"int 3", hex("90 CC"), "", {"", 123, "unsupported interrupt 03h at 1000:0101"}},
        {"DOS function 30h",
         hex("B4 30 CD 21"),
         "",
         {"", 123, "unsupported DOS function 30h (interrupt 21h) at 1000:0102"}},
    });
}

TEST(ComrunFaults, MemoryOutsideTheSegment) {
    const std::string outside = ", outside the program's segment";
    // Segment 1000h covers linear 10000h to 1FFFFh, so 2000:0000 is the first byte beyond it. A
    // word at offset FFFFh has its second byte at 20000h, and that is the address reported. With
    // SP = 1 a push wraps SP to FFFFh and meets the same edge. In the function 09h case DS is
    // 1001h and DX FFF0h: 10010h + FFF0h = 20000h. The far jump is blamed on its target, as the
    // fetch there fails.
    runCases({
        {"a write through another segment",
         hex("90 B8 00 20 8E C0 26 A3 00 00 CD 20"),
         "",
         {"", 122, "memory fault at 1000:0106: write to linear address 20000h" + outside}},
        {"a read through another segment",
         hex("B8 00 20 8E D8 A1 00 00 CD 20"),
         "",
         {"", 122, "memory fault at 1000:0105: read from linear address 20000h" + outside}},
        {"a word at offset FFFFh",
         hex("90 A3 FF FF CD 20"),
         "",
         {"", 122, "memory fault at 1000:0101: write to linear address 20000h"}},
        {"a push past the bottom of the stack",
         hex("BC 01 00 50 CD 20"),
         "",
         {"", 122, "memory fault at 1000:0103: write to"}},
        {"a far jump",
         hex("EA 00 00 00 30"),
         "",
         {"", 122, "memory fault at 3000:0000: instruction fetch from linear address 30000h"}},
        {"a string of function 09h outside",
         hex("8C C8 40 8E D8 BA F0 FF B4 09 CD 21"),
         "",
         {"", 122, "memory fault at 1000:010A: the string of DOS function 09h lies outside"}},
        // mov byte [0FFFFh], 0B8h; jmp 0FFFFh: the mov ax, imm16 there needs two bytes more.
        {"running into the end of the segment",
         hex("C6 06 FF FF B8 E9 F7 FE"),
         "",
         {"", 122,
          "memory fault at 1000:FFFF: instruction fetch from linear address 20000h, outside the "
          "program's segment (10000h to 1FFFFh)"}},
        {"a fault after a key",
         hex("B4 08 CD 21 B8 00 20 8E C0 26 A3 00 00"),
         "k",
         {"", 122, "memory fault at 1000:0109: write to linear address 20000h"}},
    });
}

TEST(ComrunFaults, StringWithoutDollarSign) {
    // Nothing in the segment is "$": the string runs through all of it, from 0200h round.
    const std::string image = hex("B4 09 BA 00 02 CD 21 CD 20");
    auto result = runImage(image, "", raw);
    // The whole segment, 10000h bytes, is written before the fault is told. Raw output is needed
    // here, as a conversion to UTF-8 would change the length.
    EXPECT_EQ(result.out.size(), 0x10000u) << result.describe();
    // The output starts with the byte at 0200h and wraps at the segment's end, so the image at
    // 0100h shows up at 0100h - 0200h modulo 10000h, which is FF00h.
    EXPECT_EQ(result.out.substr(0xFF00, image.size()), image);
    EXPECT_EQ(result.exitCode, 122);
    EXPECT_NE(result.err.find("memory fault at 1000:0105: the string of DOS function 09h has "
                              "no \"$\" in the whole segment"),
              std::string::npos)
        << result.describe();
}

TEST(ComrunLoading, ImagesThatCannotRun) {
    harness::TempDir dir;
    dir.write("empty.com", "");
    // One byte over the limit: of the segment's 10000h bytes the first 100h lie below the load
    // address, which leaves FF00h. largest.com has just that size and starts with int 20h, so it
    // runs and ends at once with code 0.
    dir.write("large.com", std::string(0xFF01, '\x90'));
    dir.write("largest.com", hex("CD 20") + std::string(0xFF00 - 2, '\0'));
    const std::string source = "var\nx : word;\nendvar\nbegin\n\twriteln(\"Привет\");\nend\r\n";
    dir.write("hello.src", source);
    // The same program in capitals and in code page 866: neither the case of the extension nor the
    // encoding may keep it from being taken as a source.
    dir.write("OLD.SRC", images::toCp866(source));
    // int 20h written as text: the name alone makes it a source.
    dir.write("text.src", "\xCD ");
    // A blank is 20h, so these two bytes are CD 20. Under the name .com they run and end with code
    // 0, while text.src with the same bytes is compiled. binary.src adds a zero byte and runs as
    // an image in spite of its name.
    dir.write("text.com", "\xCD ");
    dir.write("binary.src", hex("CD 20 00"));
    // What a compile that stopped with an error leaves: the header with int 20h in front.
    dir.write("failed.com", hex("CD 20 00 00 50 8C C8 8E D8 E9 03 00 00 00 00 B2 41 B4 02 CD 21"));
    struct LoadCase {
        std::string file;
        int exitCode;
        std::string errContains;
    };
    // The empty name stands for the temporary directory itself, which can be opened but not read.
    // failed.com needs its own message because its first instruction, int 20h, would otherwise end
    // it quietly with code 0, as it does text.com.
    const std::vector<LoadCase> cases = {
        {"missing.com", 126, "missing.com: cannot open: No such file or directory"},
        {"empty.com", 126, "empty.com: the image is empty"},
        {"large.com", 126, "large.com: the image is larger than FF00h (65280) bytes"},
        {"", 126, ": cannot read: Is a directory"},
        {"largest.com", 0, ""},
        {"text.com", 0, ""},
        {"binary.src", 0, ""},
        {"failed.com", 126,
         "failed.com: the compile of this program stopped with an error, so it cannot run: mend "
         "the error and compile it again"},
    };
    for (const LoadCase &c : cases) {
        SCOPED_TRACE(c.file);
        auto result = piperun::run(piperun::command(COMRUN_PATH, {dir.file(c.file)}));
        expectRun(result, {"", c.exitCode, c.errContains});
    }
    // A source is compiled first, and these stop with error 0 (a tab, a character that is not
    // the language's): the compiler's report as its command line gives it, exit code 1,
    // nothing run.
    for (const char *file : {"hello.src", "OLD.SRC", "text.src"}) {
        SCOPED_TRACE(file);
        auto result = piperun::run(piperun::command(COMRUN_PATH, {dir.file(file)}));
        EXPECT_EQ(result.exitCode, 1) << result.describe();
        EXPECT_EQ(result.out, "");
        // The report starts with the source's path instead of "comrun: ", so expectRun, which
        // looks for that prefix, cannot be used here.
        EXPECT_TRUE(result.err.starts_with(dir.file(file) + ":")) << result.describe();
        EXPECT_NE(result.err.find(": ошибка 0: Неизвестный символ\n"), std::string::npos)
            << result.describe();
    }
    // A string may hold control characters, and an empty source is a source: both compile.
    dir.write("control.src",
              "var\nx : word;\nendvar\nbegin\nwriteln(\"\x01 \x1B[1m\x7F done\");\nend\n");
    auto control = piperun::run(piperun::command(COMRUN_PATH, {dir.file("control.src")}));
    EXPECT_EQ(control.exitCode, 0) << control.describe();
    EXPECT_NE(control.out.find(" done"), std::string::npos) << control.describe();
    // The compile leaves its image beside the source, under the same name with .com.
    EXPECT_TRUE(dir.exists("control.com"));
    // An empty source reaches the compiler and gets its error 1 with exit code 1; an empty .com is
    // refused above with 126.
    dir.write("empty.src", "");
    auto empty = piperun::run(piperun::command(COMRUN_PATH, {dir.file("empty.src")}));
    EXPECT_EQ(empty.exitCode, 1) << empty.describe();
    EXPECT_NE(empty.err.find(": ошибка 1: Где var ?\n"), std::string::npos) << empty.describe();
}

TEST(ComrunOptions, CommandLine) {
    struct OptionCase {
        std::vector<std::string> args;
        int exitCode;
        std::string outContains; // empty: nothing on standard output
        std::string errContains; // empty: nothing on standard error
    };
    // The test creates none of the images named here. Exit code 2, and not the 126 of a file that
    // cannot be opened, shows that the command line is judged before the image is looked for. The
    // limits 0 and 1000000001 lie just outside the range at either end.
    const std::vector<OptionCase> cases = {
        {{"--help"}, 0, "Usage: comrun [OPTION]... FILE.com", ""},
        {{"--version"}, 0, "comrun ", ""},
        {{}, 2, "", "comrun: no image to run"},
        {{"--frobnicate", "x.com"}, 2, "", "unknown option '--frobnicate'"},
        {{"--limit"}, 2, "", "--limit needs a number"},
        {{"--limit", "abc", "x.com"}, 2, "", "not 'abc'"},
        {{"--limit=0", "x.com"}, 2, "", "not '0'"},
        {{"--limit=1000000001", "x.com"}, 2, "", "from 1 to 1000000000, not '1000000001'"},
        {{"a.com", "b.com"}, 2, "", "only one image"},
        {{"--raw", "--cp866", "x.com"}, 2, "", "--raw and --cp866 cannot go together"},
    };
    // An empty expectation has to be handled on its own: find("") succeeds on any text, so without
    // this branch unexpected output would pass.
    auto expectHolds = [](const std::string &stream, const std::string &contains) {
        return contains.empty() ? stream.empty() : stream.find(contains) != std::string::npos;
    };
    for (const OptionCase &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        auto result = piperun::run(piperun::command(COMRUN_PATH, c.args));
        EXPECT_EQ(result.exitCode, c.exitCode) << result.describe();
        EXPECT_TRUE(expectHolds(result.out, c.outContains)) << result.describe();
        EXPECT_TRUE(expectHolds(result.err, c.errContains)) << result.describe();
    }
}

TEST(ComrunOptions, HelpListsEveryExitCode) {
    auto result = piperun::run(piperun::command(COMRUN_PATH, {"--help"}));
    for (const char *code : {"120", "121", "122", "123", "124", "125", "126", "127", "129", "130",
                             "141", "143", "--raw", "--cp866", "--limit N"})
        EXPECT_NE(result.out.find(code), std::string::npos) << code;
}

// mov dx, n; again: mov cx, 0; loop $ (65536 rounds); dec dx; jnz again; int 20h
std::string countedLoop(uint8_t rounds) {
    // The argument is the low byte of DX and the 00 after it the high byte, so 1 to 255 rounds are
    // possible; 0 would wrap DX and give 65536. loop lowers CX before testing it, so CX = 0 gives
    // 65536 turns. With mov, dec and jnz a round takes 65539 instructions: 3 rounds make about 197
    // thousand, 32 about 2.1 million.
    return hex("BA") + static_cast<char>(rounds) + hex("00 B9 00 00 E2 FE 4A 75 F8 CD 20");
}

// The limit counts in millions of instructions. The same 32 rounds fail under a limit of 1 and
// pass under 3, so the limit is what makes the difference. The last two calls also cover both ways
// of writing the option, with "=" and as two arguments.
TEST(ComrunOptions, InstructionLimit) {
    runCases(
        {
            {"a program that never ends",
             hex("EB FE"),
             "",
             {"", 124, "instruction limit reached at 1000:0100 (1 million instructions)"}},
            {"about 200 thousand instructions fit", countedLoop(3), "", {"", 0, ""}},
            {"about 2 million instructions do not",
             countedLoop(32),
             "",
             {"", 124, "instruction limit reached"}},
        },
        {"--limit", "1"});
    runCases({{"they fit in 3 million", countedLoop(32), "", {"", 0, ""}}}, {"--limit=3"});
    runCases({{"the largest limit", countedLoop(32), "", {"", 0, ""}}}, {"--limit", "1000000000"});
}

TEST(ComrunText, OutputIsUtf8TextWithLinesEndingInLf) {
    std::string upperHalf;
    // The counter is an int because an 8-bit one could not reach 0x100 and the loop would not end.
    // The program in the table does the same with DL: inc takes FFh to 0, and jnz then falls
    // through to int 20h.
    for (int b = 0x80; b < 0x100; ++b) upperHalf += static_cast<char>(b);
    const std::string controls = "\x01\x07\x08\x09\x1B[6n\x7F";
    // Only a CR directly before LF is dropped. Of CR CR LF the first CR stays, and a CR that ends
    // the output is still written, though nothing follows to decide what it belongs to.
    runCases({
        {"a Cyrillic string",
         images::stringProgram(images::toCp866("Привет, мир")),
         "",
         {"Привет, мир\n", 0, ""}},
        {"every byte from 80h to FFh",
         hex("B2 80 B4 02 CD 21 FE C2 75 F8 CD 20"),
         "",
         {images::fromCp866(upperHalf), 0, ""}},
        {"CR alone, CR CR LF, and a CR at the end",
         images::stringsProgram({"a\rb\r\r\nc\r"}),
         "",
         {"a\rb\r\nc\r", 0, ""}},
        {"control bytes stay as they are in a file",
         images::stringsProgram({controls}),
         "",
         {controls, 0, ""}},
        {"a divide overflow message",
         hex("31 DB F7 F3"),
         "",
         {"Divide overflow\n", 120, "divide overflow"}},
    });
}

TEST(ComrunText, RawOutputIsEveryByteAsWritten) {
    const std::string text = images::toCp866("Привет") + "\x1B]0;t\x07\r\n";
    // The counterpart of the table above: the code page bytes are not turned into UTF-8, and the
    // CR before LF stays.
    runCases(
        {{"code page 866, controls and CR LF", images::stringsProgram({text}), "", {text, 0, ""}}},
        raw);
}

TEST(ComrunText, TypedCharactersAreOneKeyEach) {
    const std::string keyAsExitCode = hex("B4 01 CD 21 B4 4C CD 21"); // echo, then AL
    const std::string yesNo = images::yesNoProgram();
    // A typed character turns into its single code page 866 byte, which the exit code shows: "Ж"
    // is 86h and "д" A4h. The byte A4h alone is no UTF-8 character and passes as it is. D0h opens
    // a two-byte character, but the line feed cannot complete it, so D0h becomes a key of its own,
    // shown as "╨", and the line feed is still Enter.
    runCases({
        {"д answers yes", yesNo, "д", {"Да или нет? да\n", 0, ""}},
        {"н answers no", yesNo, "н", {"Да или нет? нет\n", 0, ""}},
        {"another key", yesNo, "y", {"Да или нет? ?\n", 0, ""}},
        {"a typed letter is its code page byte, echoed as typed",
         keyAsExitCode,
         "Ж",
         {"Ж", 0x86, ""}},
        {"ё, from the top row of the code page", keyAsExitCode, "ё", {"ё", 0xF1, ""}},
        {"a character the code page lacks is dropped", keyAsExitCode, "€😀д", {"д", 0xA4, ""}},
        {"a code page 866 byte is a key as it is", keyAsExitCode, "\xA4", {"д", 0xA4, ""}},
        {"a cut character leaves the line end its Enter",
         keyEcho,
         "\xD0\n",
         {"╨\r", 125, inputEnded}},
        {"an escape sequence from a pipe is its bytes",
         keyEcho,
         "\x1B[A",
         {"\x1B[A", 125, inputEnded}},
    });
    // With --raw the two bytes of "Ж" are two keys, echoed one after the other, so the output
    // reads as the same letter. Only the conversion of characters is off; line ends are still made
    // into Enter.
    runCases({{"raw keys: the bytes of the UTF-8 form", keyEcho, "Ж", {"Ж", 125, inputEnded}},
              {"raw keys: a line end is still Enter", keyEcho, "\n", {"\r", 125, inputEnded}}},
             raw);
    runCases({{"--cp866 is the same conversion", yesNo, "д", {"Да или нет? да\n", 0, ""}}},
             {"--cp866"});
}

TEST(ComrunSignals, SignalsStopTheProgram) {
    // Writes "g", waits for a key (so the "g" goes out), then loops for ever.
    const std::string image = hex("B2 67 B4 02 CD 21 B4 08 CD 21 EB FE");
    struct SignalCase {
        std::string keys; // with a key the signal finds the program looping, else waiting
        int signal;
        int exitCode;
        std::string errContains;
    };
    // The exit code is 128 plus the signal's number, as a shell reports it: SIGTERM is 15, which
    // gives 143. The cases without a key can also name the place, since the program is then
    // stopped at the int 21h at 0108.
    const std::vector<SignalCase> cases = {
        {"k", SIGTERM, 143, "stopped by SIGTERM"},
        {"k", SIGINT, 130, "stopped by Ctrl+C (SIGINT)"},
        {"k", SIGHUP, 129, "stopped by SIGHUP"},
        {"", SIGTERM, 143, "stopped by SIGTERM at 1000:0108"},
        {"k", SIGQUIT, 131, "stopped by SIGQUIT"},
        {"", SIGUSR1, 138, "stopped by SIGUSR1 at 1000:0108"},
        {"k", SIGALRM, 142, "stopped by SIGALRM"},
        {"", SIGRTMIN + 1, 128 + SIGRTMIN + 1, "stopped by SIGRTMIN+1"},
    };
    for (const SignalCase &c : cases) {
        // The keys are part of the trace because SIGTERM is tried in both states.
        SCOPED_TRACE(c.errContains + " keys: " + c.keys);
        harness::TempDir dir;
        dir.write("prog.com", image);
        piperun::Run run = piperun::command(COMRUN_PATH, {dir.file("prog.com")});
        run.interactive = true;
        run.interaction = {"g", c.keys, c.signal};
        auto result = piperun::run(run);
        expectRun(result, {"g", c.exitCode, c.errContains});
    }
}

// Started with hang-up ignored (nohup): the signal ends nothing, and the program, waiting for a
// key when it comes, goes on with the key typed after it.
TEST(ComrunSignals, IgnoredAtTheStartStaysIgnored) {
    harness::TempDir dir;
    dir.write("prog.com", hex("B2 67 B4 02 CD 21 B4 08 CD 21 B2 68 B4 02 CD 21 CD 20"));
    // An ignored signal stays ignored across exec, which is how the shell's trap reaches comrun.
    // exec also puts comrun in the place of the shell, so the signal goes to comrun itself. "$0"
    // and "$1" are the two arguments after the script.
    piperun::Run run = piperun::command(
        "/bin/sh", {"-c", "trap '' HUP; exec \"$0\" \"$1\"", COMRUN_PATH, dir.file("prog.com")});
    run.interactive = true;
    run.interaction = {"g", "", SIGHUP, "k"};
    // The "h" is written after the key is read, so "gh" shows that the wait outlived the signal.
    expectRun(piperun::run(run), {"gh", 0, ""});
}

// A standard stream closed before the start reads as /dev/null: a key is at the input's end at
// once, output and messages go nowhere.
TEST(ComrunSignals, ClosedStandardStreams) {
    struct ClosedCase {
        std::string redirection;
        std::string image;
        int exitCode;
        std::string errContains; // empty: nothing on standard error
    };
    const std::string writeA = hex("B2 41 B4 02 CD 21");
    // A closed descriptor's number goes to the next file opened, so without care the image could
    // end up as standard output. The expected output is empty even where "A" is written, and where
    // standard error is closed the exit code is what is left to check.
    const std::vector<ClosedCase> cases = {
        {"<&-", keyEcho, 125, inputEnded},           {"<&- >&-", keyEcho, 125, inputEnded},
        {">&-", writeA + hex("CD 20"), 0, ""},       {"2>&-", hex("EB FE"), 124, ""},
        {"<&- >&- 2>&-", writeA + keyEcho, 125, ""},
    };
    for (const ClosedCase &c : cases) {
        SCOPED_TRACE(c.redirection);
        harness::TempDir dir;
        dir.write("prog.com", c.image);
        // The redirection is part of the script's text because the shell has to parse it. The
        // limit is there for the endless loop EB FE, which it stops with code 124; the other
        // programs end long before it.
        auto result = piperun::run(
            piperun::command("/bin/sh", {"-c", "exec \"$0\" --limit 1 \"$1\" " + c.redirection,
                                         COMRUN_PATH, dir.file("prog.com")}));
        expectRun(result, {"", c.exitCode, c.errContains});
    }
}

TEST(ComrunOutput, ClosedOutputStopsTheProgram) {
    harness::TempDir dir;
    dir.write("prog.com", hex("B2 41 B4 02 CD 21 EB FA")); // writes "A" for ever
    piperun::Run run = piperun::command(COMRUN_PATH, {dir.file("prog.com")});
    run.closeOutput = true;
    auto result = piperun::run(run);
    // 141 is 128 + 13, the code a shell gives for an end by SIGPIPE. The output itself is not
    // compared, only the code and the message.
    EXPECT_EQ(result.exitCode, 141) << result.describe();
    EXPECT_NE(result.err.find("cannot write the output"), std::string::npos) << result.describe();
}
