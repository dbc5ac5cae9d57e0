// comrun with the source known: the trace, the lines of a stop, the debugger, a stale source,
// and comrun prog.src.
#include "view.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using view::compileInDialogue;
using view::comrun;
using view::lines;
using view::run;

// One program for a traced run and all that the run must give. Both texts are compared whole, so a
// row pins the order of the statements, the values between them and the absence of anything else.
struct TraceCase {
    // Becomes the last part of the test's name, so GoogleTest needs it unique among the rows and
    // made of letters, digits and underscores.
    const char *name;
    const char *source;
    // Given to comrun as its whole standard input; an empty string suits a program that reads
    // nothing.
    const char *keys;
    const char *trace; // standard error
    // Standard output after lines() has folded CR LF and a lone CR into LF, so rows are written
    // with plain LF.
    const char *output;
};

const TraceCase traceCases[] = {
    {"Loop",
     "var\ni : word;\ns : word;\nendvar\nbegin\nequal : s , {0};\n"
     "for i = {1} to {3} do\nequal : s , {s + i * 10};\nendfor;\nwriteln({s});\nend\n",
     "",
     "   5  begin\n"
     "   6  equal : s , {0};\n"
     "   7  for i = {1} to {3} do\n"
     "        i = 1\n"
     "   8  equal : s , {s + i * 10};\n"
     "        s = 10\n"
     "   9  endfor;\n"
     "        i = 2\n"
     "   8  equal : s , {s + i * 10};\n"
     "        s = 30\n"
     "   9  endfor;\n"
     "        i = 3\n"
     "   8  equal : s , {s + i * 10};\n"
     "        s = 60\n"
     "   9  endfor;\n"
     "        i = 4\n"
     "  10  writeln({s});\n"
     "  11  end\n",
     "00060\n"},
    // Only the branches taken appear, in the order they ran; types show as declared.
    {"NestedIfs",
     "var\nn : integer;\nc : char;\nt : array [3] of byte;\nendvar\nbegin\nread(c);\n"
     "if {c} = {'y'} then\nequal : n , {5};\nif {n} > {3} then\nequal : t[{3}] , {7};\n"
     "endif;\nelse\nequal : n , {1};\nendelse;\nendif;\nelse\nequal : c , {'n'};\nendelse;\n"
     "write({t[{3}]});\nend\n",
     "y",
     "   6  begin\n"
     "   7  read(c);\n"
     "        c = 'y'\n"
     "   8  if {c} = {'y'} then\n"
     "   9  equal : n , {5};\n"
     "        n = 5\n"
     "  10  if {n} > {3} then\n"
     "  11  equal : t[{3}] , {7};\n"
     "        t[3] = 7\n"
     "  12  endif;\n"
     "  16  endif;\n" // the jump over the outer else-part
     "  20  write({t[{3}]});\n"
     "  21  end\n",
     "y\n00007"},
    // A char shows as the letter it is, Cyrillic too, typed or from the source.
    {"CyrillicChar",
     "var\nc : char;\nendvar\nbegin\nequal : c , {'д'};\nread(c);\nwrite({c});\nend\n", "Ж",
     "   4  begin\n"
     "   5  equal : c , {'д'};\n"
     "        c = 'д'\n"
     "   6  read(c);\n"
     "        c = 'Ж'\n"
     "   7  write({c});\n"
     "   8  end\n",
     "Ж\nЖ"},
    // An integer shows its sign.
    {"Integer", "var\ni : integer;\nendvar\nbegin\nequal : i , {i - 5};\nend\n", "",
     "   4  begin\n"
     "   5  equal : i , {i - 5};\n"
     "        i = -5\n"
     "   6  end\n",
     ""},
};

// The instantiation puts these tests in the suite Programs/Trace. The plain TEST(Trace, ...) cases
// below form a separate suite, Trace, and do not use this fixture.
class Trace : public testing::TestWithParam<TraceCase> {};

// Compiles the row's source in a fresh folder, then runs the image with --trace. The trace arrives
// on standard error and the program's own output on standard output, so the two can be checked
// apart.
TEST_P(Trace, ShowsTheStatementsInTheOrderTheyRanWithTheValuesTheyGave) {
    const TraceCase &c = GetParam();
    harness::TempDir dir;
    // Leaves prog.src beside prog.com. The trace needs it there: comrun takes the statements' text
    // from the source, and gives only a message when the source does not match the image.
    ASSERT_TRUE(compileInDialogue(dir, c.source));
    harness::PipeResult r = run(comrun, dir, {"--trace", "prog.com"}, c.keys);
    ASSERT_TRUE(r.ok()) << r.describe();
    EXPECT_EQ(r.exitCode, 0) << r.describe();
    EXPECT_EQ(r.err, c.trace);
    EXPECT_EQ(lines(r.out), c.output);
}

INSTANTIATE_TEST_SUITE_P(Programs, Trace, testing::ValuesIn(traceCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Checks the start and the end of the instruction trace and leaves the middle free. Offsets and
// bytes are those the compiler gives for this exact program, so a change in its code generation
// changes the expected text.
TEST(Trace, InstructionsComeUnderTheirStatementWithTheRegistersAfterThem) {
    harness::TempDir dir;
    ASSERT_TRUE(compileInDialogue(dir, "var\nx : word;\nendvar\nbegin\nequal : x , {5};\nend\n"));
    harness::PipeResult r = run(comrun, dir, {"--trace-instructions", "prog.com"});
    ASSERT_TRUE(r.ok()) << r.describe();
    EXPECT_EQ(r.exitCode, 0);
    // The registers are those after the instruction above them: push ds takes two bytes of stack,
    // so sp=FFFC means it was FFFE before. The push is one byte long, which puts the next
    // instruction at 0101.
    std::string expectedStart =
        "   4  begin\n"
        "      1000:0100  1E                push ds\n"
        "            ax=0000 bx=0000 cx=0000 dx=0000 sp=FFFC bp=0000 si=0000 di=0000 cf=0 "
        "zf=0 sf=0 of=0\n"
        "      1000:0101  B8 00 00          mov ax, 0000h\n";
    // Comparing a prefix with EXPECT_EQ prints both texts on failure. substr from 0 shortens to
    // what is there, so a trace that is too short fails the comparison and does not throw.
    EXPECT_EQ(r.err.substr(0, expectedStart.size()), expectedStart) << r.err;
    EXPECT_NE(r.err.find("        x = 5\n   6  end\n      1000:011E  CD 20"), std::string::npos)
        << r.err;
}

// The trace of a program that never ends stops at the limit, with the limit's lines after it.
TEST(Trace, EndsAtTheLimit) {
    harness::TempDir dir;
    // The body sets i back to 1 and endfor raises it to 2, which is still within the bound, so i
    // never reaches 3 and the loop cannot finish.
    ASSERT_TRUE(compileInDialogue(dir, "var\ni : word;\nendvar\nbegin\nfor i = {1} to {2} do\n"
                                       "equal : i , {1};\nendfor;\nend\n"));
    // The limit is counted in millions of instructions, as the expected message shows, so 1 is
    // enough for a loop that would run for ever.
    harness::PipeResult r = run(comrun, dir, {"--trace", "--limit", "1", "prog.com"});
    // A million instructions give a very long trace, so the failure messages here show just 300
    // characters of it.
    ASSERT_TRUE(r.ok()) << r.err.substr(0, 300);
    EXPECT_EQ(r.exitCode, 124);
    EXPECT_TRUE(r.err.starts_with("   4  begin\n")) << r.err.substr(0, 300);
    // comrun's own line with the address comes first, then the source line and statement where the
    // run stopped. Both depend on the exact count of instructions, so different code for this
    // program moves the address and may move the line.
    std::string end = "comrun: instruction limit reached at 1000:0139 (1 million instructions)\n"
                      "prog.src:6: достигнут предел числа команд (--limit): equal : i , {1};\n";
    // The size is tested before the subtraction because size() is unsigned: with fewer than 300
    // characters, size() - 300 would wrap to a huge position and substr would throw.
    EXPECT_TRUE(r.err.ends_with(end)) << r.err.substr(r.err.size() > 300 ? r.err.size() - 300 : 0);
}

// One program that comrun has to stop, with the exit code and the explanation expected from the
// source.
struct StopCase {
    const char *name;
    const char *source;
    // Put before prog.com on the command line; empty for programs that stop by their own fault.
    std::vector<std::string> options;
    // In the rows below a divide fault gives 120, an unknown instruction 121, a memory fault 122
    // and the instruction limit 124.
    int exitCode;
    // Null when the row does not fix the statement; the test then accepts several lines of the
    // loop.
    const char *sourceLine; // the line after comrun's own
};

// The numbers are chosen to reach each fault. In QuotientTooLarge i is 0 - 32640 - 128 = -32768
// and j is -1, so the quotient 32768 is one above the largest signed word. In the overwriting rows
// an index past the array reaches the code: t[40] lies 39 * 2 = 78 bytes after t[1], and 65441 is
// FFA1h, stored as A1 FF. Those indexes fit the present layout of the compiled code and must be
// worked out again if it changes.
const StopCase stopCases[] = {
    {"DivideByZero",
     "var\na : word;\nendvar\nbegin\nwriteln(\"before\");\nequal : a , {1000 / a};\nend\n",
     {},
     120,
     "prog.src:6: деление на ноль: equal : a , {1000 / a};"},
    {"QuotientTooLarge",
     "var\ni : integer;\nj : integer;\nendvar\nbegin\nequal : i , {i - 128 * 255 - 128};\n"
     "equal : j , {j - 1};\nwriteln({i / j});   ; -32768 / -1\nend\n",
     {},
     120,
     "prog.src:8: частное не помещается в слово: writeln({i / j});"},
    // The first two stores put A1 FF FF FF (mov ax, [FFFFh]) over the code of line 7.
    {"MemoryFaultInCodeOverwritten",
     "var\nt : array [1] of word;\nendvar\nbegin\nequal : t[{40}] , {65441};\n"
     "equal : t[{41}] , {65535};\nwriteln(\"xy\");\nend\n",
     {},
     122,
     "prog.src:7: обращение к памяти за пределами программы (программа записала данные "
     "поверх своего кода): writeln(\"xy\");"},
    // FF FF is no instruction.
    {"InvalidInstructionInCodeOverwritten",
     "var\nt : array [1] of word;\nendvar\nbegin\nequal : t[{22}] , {65535};\n"
     "writeln(\"xy\");\nend\n",
     {},
     121,
     "prog.src:6: неизвестная команда процессора (программа записала данные поверх своего "
     "кода): writeln(\"xy\");"},
    {"Limit",
     "var\ni : word;\ns : word;\nendvar\nbegin\nfor i = {1} to {65535} do\n"
     "equal : s , {s + 1};\nendfor;\nend\n",
     {"--limit", "1"},
     124,
     nullptr},
};

class StopLine : public testing::TestWithParam<StopCase> {};

// Splits standard error at its first line end: comrun's own message before it, the line built from
// the source after it. Only the prefix of the first part is checked here; exact addresses are left
// to other tests.
TEST_P(StopLine, NamesTheSourceLineAndStatementAfterComrunsOwnMessage) {
    const StopCase &c = GetParam();
    harness::TempDir dir;
    ASSERT_TRUE(compileInDialogue(dir, c.source));
    // A copy, since the row is const; the image's name goes after the options.
    std::vector<std::string> args = c.options;
    args.push_back("prog.com");
    harness::PipeResult r = run(comrun, dir, args);
    ASSERT_TRUE(r.ok()) << r.describe();
    EXPECT_EQ(r.exitCode, c.exitCode) << r.describe();
    std::size_t firstEnd = r.err.find('\n');
    // Has to hold before the split: npos + 1 is 0, so without a line end the whole text would pass
    // for the second line.
    ASSERT_NE(firstEnd, std::string::npos) << r.err;
    EXPECT_TRUE(r.err.starts_with("comrun: ")) << r.err;
    std::string second = r.err.substr(firstEnd + 1);
    if (c.sourceLine) {
        // Equality, not a prefix, so anything printed after the source line fails too.
        EXPECT_EQ(second, std::string(c.sourceLine) + "\n");
    } else {
        // The limit stops the loop in one of its lines.
        EXPECT_TRUE(second.starts_with("prog.src:7: достигнут предел числа команд (--limit): ") ||
                    second.starts_with("prog.src:6: достигнут предел числа команд (--limit): ") ||
                    second.starts_with("prog.src:8: достигнут предел числа команд (--limit): "))
            << second;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, StopLine, testing::ValuesIn(stopCases),
                         [](const auto &info) { return std::string(info.param.name); });

const char divide[] =
    "var\na : word;\nendvar\nbegin\nwriteln(\"before\");\nequal : a , {1000 / a};\nend\n";

// comrun uses a source only if it still gives the same image. The test changes prog.src twice
// after one compile: first so that the image differs, then so that only comments and blanks
// differ.
TEST(Source, ChangedAfterCompilingIsNotUsed) {
    harness::TempDir dir;
    ASSERT_TRUE(compileInDialogue(dir, divide));
    // The same lines with another divisor: another image.
    dir.write(
        "prog.src",
        "var\na : word;\nendvar\nbegin\nwriteln(\"before\");\nequal : a , {1001 / a};\nend\n");
    // Without an option that needs the source, a mismatch is passed over in silence: only comrun's
    // own line appears and the exit code stays that of the fault.
    harness::PipeResult plain = run(comrun, dir, {"prog.com"});
    EXPECT_EQ(plain.exitCode, 120);
    EXPECT_EQ(plain.err, "comrun: divide overflow at 1000:013D\n");
    // With --trace the user asked for something the source must supply, so the reason is printed.
    // The program still runs and ends with the same fault and code.
    harness::PipeResult traced = run(comrun, dir, {"--trace", "prog.com"});
    EXPECT_EQ(traced.exitCode, 120);
    EXPECT_EQ(traced.err, "comrun: --trace needs the program's source: prog.src does not give this "
                          "image (was it changed after compiling?); the program runs without it\n"
                          "comrun: divide overflow at 1000:013D\n");
    // Comments and blanks change no byte: such a source is still the program's.
    dir.write("prog.src", "var\na : word;\nendvar\nbegin\nwriteln(\"before\");   ; say it\n"
                          "equal : a ,   {1000 / a};\nend\n");
    // prog.com is still the one from the first compile. The statement is quoted as the file now
    // has it, with its extra blanks, which shows that the text is read from the source at hand.
    harness::PipeResult same = run(comrun, dir, {"prog.com"});
    EXPECT_EQ(same.err, "comrun: divide overflow at 1000:013D\n"
                        "prog.src:6: деление на ноль: equal : a ,   {1000 / a};\n");
}

TEST(Source, NamedWithAnOptionWhenItHasAnotherName) {
    harness::TempDir dir;
    ASSERT_TRUE(compileInDialogue(dir, divide, "lesson.src"));
    ASSERT_TRUE(harness::readFile(dir.file("lesson.com")));
    // After this no source bears the image's name, so a source line in the message can come only
    // from the file given with --source.
    std::rename(dir.file("lesson.com").c_str(), dir.file("run.com").c_str());
    // The option is tried in both its forms, with the name as a separate argument here and after
    // an equals sign below.
    harness::PipeResult r = run(comrun, dir, {"--source", "lesson.src", "run.com"});
    EXPECT_EQ(r.err, "comrun: divide overflow at 1000:013D\n"
                     "lesson.src:6: деление на ноль: equal : a , {1000 / a};\n");
    // A named source that cannot be read costs only the source line: the reason is printed first,
    // then the program runs to its usual fault.
    harness::PipeResult missing = run(comrun, dir, {"--source=none.src", "run.com"});
    EXPECT_EQ(missing.err, "comrun: cannot read none.src; the program runs without its source\n"
                           "comrun: divide overflow at 1000:013D\n");
}

// Given a source instead of an image, comrun compiles it and runs the result in one go. The stop
// has to look the same as for a program compiled beforehand, and prog.com and prog.skn have to
// stay in the folder.
TEST(SourceRun, CompilesWritesTheFilesAndRuns) {
    harness::TempDir dir;
    dir.write("prog.src", divide);
    harness::PipeResult r = run(comrun, dir, {"prog.src"});
    ASSERT_TRUE(r.ok()) << r.describe();
    EXPECT_EQ(r.exitCode, 120);
    // The program's side of the fault, the text Divide overflow, is on standard output; comrun's
    // message and the source line are on standard error.
    EXPECT_EQ(lines(r.out), "before\nDivide overflow\n");
    EXPECT_EQ(r.err, "comrun: divide overflow at 1000:013D\n"
                     "prog.src:6: деление на ноль: equal : a , {1000 / a};\n");
    // The files on disk are what the compiler writes.
    std::optional<std::string> image = dir.read("prog.com"), tokens = dir.read("prog.skn");
    // Both files must exist before the optionals are dereferenced below.
    ASSERT_TRUE(image && tokens);
    // A second folder, so that the compiler's files do not replace those comrun wrote; the two
    // sets are then compared byte for byte.
    harness::TempDir other;
    ASSERT_TRUE(compileInDialogue(other, divide));
    EXPECT_EQ(*image, *other.read("prog.com"));
    EXPECT_EQ(*tokens, *other.read("prog.skn"));
}

TEST(SourceRun, AFaultySourceIsReportedAndNotRun) {
    harness::TempDir dir;
    dir.write("prog.src", "var\na : word;\nendvar\nbegin\nwriteln(\"before\")\nend\n");
    harness::PipeResult r = run(comrun, dir, {"prog.src"});
    ASSERT_TRUE(r.ok()) << r.describe();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    // As the compiler's command line reports it.
    EXPECT_TRUE(r.err.starts_with("prog.src:6:1: ошибка 6: Поставьте ; !\n")) << r.err;
}

// A file fault of the compile ends as the compiler's does, with its line and its exit code.
TEST(SourceRun, AFileFaultOfTheCompileEndsWithTheCompilersCode) {
    harness::TempDir dir;
    dir.write("prog.src", divide);
    dir.write("victim", "kept");
    // The link has to be there before the run, so that the compile meets it when it comes to write
    // prog.com. Its target is relative and so names the victim file in the same folder.
    ASSERT_EQ(::symlink("victim", dir.file("prog.com").c_str()), 0);
    harness::PipeResult r = run(comrun, dir, {"prog.src"});
    ASSERT_TRUE(r.ok()) << r.describe();
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "prog.src: Runtime error 5 : access denied : prog.com is a symbolic link\n");
    // The fault must come before any write through the link: the target keeps its old content.
    EXPECT_EQ(dir.read("victim"), "kept");
}

} // namespace

namespace {

// Typed on a terminal: the keys in raw mode, the program's output between the commands.
TEST(Debugger, ASessionOnATerminal) {
    harness::TempDir dir;
    ASSERT_TRUE(compileInDialogue(dir, "var\ni : word;\nendvar\nbegin\nfor i = {1} to {2} do\n"
                                       "writeln({i});\nendfor;\nwriteln(\"end\");\nend\n"));
    harness::TerminalRun r;
    r.program = comrun;
    r.args = {"--debug", "prog.com"};
    r.workDir = dir.path();
    using harness::Step;
    r.script = {
        Step{"(comrun) ", Step::Where::Screen, true, "b 6\r"},
        Step{"на строке 6: writeln", Step::Where::Screen, false, "c\r"},
        Step{"точка остановки, строка 6", Step::Where::Screen, false, "p i\r"},
        Step{"i = 1", Step::Where::Screen, false, "n\r"},
        Step{"7  endfor;", Step::Where::Screen, false, "d 6\r"},
        Step{"снята", Step::Where::Screen, false, "b 8\r"},
        Step{"на строке 8: writeln", Step::Where::Screen, false, "xyz\b\b\bc\r"},
        Step{"точка остановки, строка 8", Step::Where::Screen, false, "c\r"},
    };
    harness::TerminalResult result = harness::runInTerminal(r);
    ASSERT_TRUE(result.ok()) << result.describe();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.text(), "comrun: отладка prog.src; h — справка по командам\n"
                             "5  for i = {1} to {2} do\n"
                             "(comrun) b 6\n"
                             "точка остановки на строке 6: writeln({i});\n"
                             "(comrun) c\n"
                             "точка остановки, строка 6\n"
                             "6  writeln({i});\n"
                             "(comrun) p i\n"
                             "i = 1\n"
                             "(comrun) n\n"
                             "00001\n"
                             "7  endfor;\n"
                             "(comrun) d 6\n"
                             "точка остановки на строке 6 снята\n"
                             "(comrun) b 8\n"
                             "точка остановки на строке 8: writeln(\"end\");\n"
                             "(comrun) c\n"
                             "00002\n"
                             "точка остановки, строка 8\n"
                             "8  writeln(\"end\");\n"
                             "(comrun) c\n"
                             "end\n"
                             "программа завершилась с кодом 0")
        << result.describe();
    // The session reads keys in raw mode, so the terminal's settings must be put back when it
    // ends.
    EXPECT_TRUE(result.terminalRestored);
}

// On a terminal the program's keys are its own: a statement that reads waits for the key,
// which is echoed as the program echoes it, and the debugger takes the commands after it.
TEST(Debugger, TheProgramReadsItsKeysBetweenCommands) {
    harness::TempDir dir;
    ASSERT_TRUE(compileInDialogue(dir, "var\nc : char;\nendvar\nbegin\nread(c);\n"
                                       "writeln({c});\nend\n"));
    harness::TerminalRun r;
    r.program = comrun;
    r.args = {"--debug", "prog.com"};
    r.workDir = dir.path();
    using harness::Step;
    // The second step sends no Enter: the key goes to read(c) and not to the command line. Its two
    // bytes are one letter in UTF-8, and p c shows that the program received them as one char.
    r.script = {
        Step{"(comrun) ", Step::Where::Screen, true, "n\r"},
        Step{"(comrun) n", Step::Where::Screen, false, "\xD0\x96"}, // Ж, the key read(c) waits for
        Step{"6  writeln", Step::Where::Screen, false, "p c\r"},
        Step{"c = 'Ж'", Step::Where::Screen, false, "c\r"},
    };
    harness::TerminalResult result = harness::runInTerminal(r);
    ASSERT_TRUE(result.ok()) << result.describe();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.text(), "comrun: отладка prog.src; h — справка по командам\n"
                             "5  read(c);\n"
                             "(comrun) n\n"
                             "Ж\n"
                             "6  writeln({c});\n"
                             "(comrun) p c\n"
                             "c = 'Ж'\n"
                             "(comrun) c\n"
                             "Ж\n"
                             "программа завершилась с кодом 0")
        << result.describe();
    EXPECT_TRUE(result.terminalRestored);
}

// From a pipe, commands and the program's keys come from one stream in their order; Enter
// repeats, and the other commands answer as they should.
TEST(Debugger, CommandsAndKeysFromAPipe) {
    // Two runs of one image. The first shows how input is shared and what its end does; the second
    // tries the commands' answers, errors included.
    harness::TempDir dir;
    ASSERT_TRUE(compileInDialogue(dir,
                                  "var\nc : char;\nt : array [2] of integer;\nendvar\nbegin\n"
                                  "read(c);\nequal : t[{2}] , {t[{1}] - 3};\nwriteln(\"ok\");\n"
                                  "end\n"));
    harness::PipeResult r = run(comrun, dir, {"--debug", "prog.com"},
                                "n\nq\n"); // n reads the key q, then the input ends
    EXPECT_EQ(r.exitCode, 0) << r.describe();
    // Without a terminal the prompts and the commands read are written to standard error, which
    // leaves standard output to the program alone.
    EXPECT_EQ(r.err, "comrun: отладка prog.src; h — справка по командам\n"
                     "6  read(c);\n"
                     "(comrun) n\n"
                     "7  equal : t[{2}] , {t[{1}] - 3};\n"
                     "(comrun) \n" // Enter after the key: n again
                     "8  writeln(\"ok\");\n"
                     "(comrun) \n");
    harness::PipeResult more = run(
        comrun, dir, {"--debug", "prog.com"},
        "b 2\nb 99\np c\np t[3]\np t[x\np z\nn\ny\np t\np t[2]\ninfo vars\ni\nd 7\nd\nfoo\ns\nq\n");
    EXPECT_EQ(more.exitCode, 0) << more.describe();
    EXPECT_EQ(more.err, "comrun: отладка prog.src; h — справка по командам\n"
                        "6  read(c);\n"
                        "(comrun) b 2\n"
                        "в строке 2 нет кода; точка остановки на строке 5: begin\n"
                        "(comrun) b 99\n"
                        "после строки 99 нет кода\n"
                        "(comrun) p c\n"
                        "c = 0\n"
                        "(comrun) p t[3]\n"
                        "индекс t — от 1 до 2\n"
                        "(comrun) p t[x\n"
                        "индекс пишется так: p t[3]\n"
                        "(comrun) p z\n"
                        "нет переменной «z»; info vars покажет все\n"
                        "(comrun) n\n"
                        "7  equal : t[{2}] , {t[{1}] - 3};\n"
                        "(comrun) \n"
                        "8  writeln(\"ok\");\n"
                        "(comrun) p t\n"
                        "t = {0, -3}\n"
                        "(comrun) p t[2]\n"
                        "t[2] = -3\n"
                        "(comrun) info vars\n"
                        "c = 'y'  (char)\n"
                        "t = {0, -3}  (array [2] of integer)\n"
                        "(comrun) i\n"
                        "8  1000:016A  BA 12 01          mov dx, 0112h\n"
                        "(comrun) d 7\n"
                        "на строке 7 нет точки остановки\n"
                        "(comrun) d\n"
                        "все точки остановки сняты\n"
                        "(comrun) foo\n"
                        "неизвестная команда «foo»; h — справка\n"
                        "(comrun) s\n"
                        "s: в языке нет подпрограмм, поэтому s делает то же, что n\n"
                        "9  end\n"
                        "(comrun) q\n");
    EXPECT_EQ(view::lines(more.out), "y\nok\n");
}

// The registers and flags, the lines around the current one with it and the breakpoints
// marked, and the help, which names every command.
TEST(Debugger, RegistersListAndHelp) {
    harness::TempDir dir;
    ASSERT_TRUE(compileInDialogue(dir, "var\ni : word;\nendvar\nbegin\nfor i = {1} to {2} do\n"
                                       "writeln({i});\nendfor;\nend\n"));
    harness::PipeResult r = run(comrun, dir, {"--debug", "prog.com"}, "b 6\nc\nr\nl\nh\nq\n");
    EXPECT_EQ(r.exitCode, 0) << r.describe();
    // The flags word agrees with the single flags: F046h has bit 6 set, which is zf=1, while bits
    // 0, 7 and 11 for cf, sf and of are clear. The segment registers are all equal because a .COM
    // program starts in one segment.
    std::string registers = "(comrun) r\n"
                            "ax=0002 bx=0002 cx=0000 dx=0000 sp=FFF8 bp=0000 si=0000 di=0000 "
                            "cf=0 zf=1 sf=0 of=0\n"
                            "cs=1000 ds=1000 es=1000 ss=1000 ip=0132 flags=F046\n";
    EXPECT_NE(r.err.find(registers), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(comrun) l\n"
                         "      1  var\n"
                         "      2  i : word;\n"
                         "      3  endvar\n"
                         "      4  begin\n"
                         "      5  for i = {1} to {2} do\n"
                         "=>*   6  writeln({i});\n"
                         "      7  endfor;\n"
                         "      8  end\n"
                         "(comrun) h\n"),
              std::string::npos)
        << r.err;
    // The line end and two blanks before a name tie it to the start of a help line, so a letter
    // inside some other text does not count. The indexed form of p has no such prefix and may
    // stand anywhere.
    for (const char *command :
         {"\n  n ", "\n  s ", "\n  i ", "\n  c ", "\n  b СТРОКА", "\n  d СТРОКА", "\n  p ИМЯ",
          "p ИМЯ[I]", "\n  info vars", "\n  r ", "\n  l ", "\n  q ", "\n  h ", "\n  Enter "})
        EXPECT_NE(r.err.find(command), std::string::npos) << command;
}

} // namespace
