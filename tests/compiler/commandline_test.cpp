// The command line: `compiler FILE...` without the dialogue. Reports on standard error in the
// form editors read, the same files as the dialogue writes, the options, batches with their
// summary, exit codes; colours and the rules that switch every escape sequence off; the places
// of errors across line ends, long lines and a byte order mark.
#include "common.h"

#include <map>

using namespace harness;
using namespace compilertest;

namespace {

const std::string goodProgram = "var\nx : integer;\nendvar\nbegin\nequal : x , {5};\n"
                                "write({x});\nend\n";

PipeResult runCommand(const TempDir &dir, std::vector<std::string> args, Environment env = {}) {
    PipeRun run;
    run.program = compiler;
    run.args = std::move(args);
    run.workDir = dir.path();
    run.env = std::move(env);
    return runWithoutTerminal(run);
}

// One source, its report on standard error line by line.
struct LinesCase {
    std::string name;
    std::string source;
    std::vector<std::string> err;
};

void PrintTo(const LinesCase &c, std::ostream *os) {
    *os << c.name;
}

std::string joined(const std::vector<std::string> &lines) {
    std::string s;
    for (const auto &l : lines) s += l + "\n";
    return s;
}

class Lines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(Lines, Report) {
    const LinesCase &c = GetParam();
    TempDir dir;
    dir.write("prog.src", c.source);
    auto r = runCommand(dir, {"prog.src"});
    ASSERT_TRUE(r.ok()) << r.describe();
    EXPECT_EQ(r.exitCode, 1) << r.describe();
    EXPECT_EQ(r.err, joined(c.err)) << r.describe();
    EXPECT_EQ(r.out, "") << r.describe();
    EXPECT_EQ(r.err.find('\x1B'), std::string::npos) << "no colour into a pipe";
}

const std::vector<LinesCase> linesCases = {
    {"IllegalCharacter",
     "var\nx : Byte;\n",
     {"prog.src:2:5: ошибка 0: Неизвестный символ", "    2 | x : Byte;", "      |     ^",
      "prog.src:2:5: подсказка: символ «B» — заглавная буква: слова и имена пишутся строчными "
      "латинскими буквами (b)"}},
    {"MissingVar",
     "x : byte;\n",
     {"prog.src:1:1: ошибка 1: Где var ?", "    1 | x : byte;", "      | ^"}},
    {"UndeclaredName",
     "var\nx : integer;\nendvar\nbegin\nequal : x , {y};\nend\n",
     {"prog.src:5:15: ошибка 26: Несоответствие типов !", "    5 | equal : x , {y};",
      "      |               ^", "prog.src:5:15: подсказка: имя y не объявлено в разделе var"}},
    {"EndOfTextWithOpenIf",
     "var\nx : byte;\nendvar\nbegin\nif {x} = {1} then\nwriteln(\"a\"); endif;\nend\n",
     {"prog.src:7:1: ошибка 6: Поставьте ; !", "    7 | end", "      | ^",
      "prog.src:7:1: подсказка: if из строки 5 не закрыт: нет endif",
      "prog.src:7:1: подсказка: begin из строки 4 не закрыт: end в строке 7 стоит внутри if и "
      "прочитан как пустой оператор",
      "prog.src:7:1: подсказка: в строке 6 после ; стоит «endif;», но остаток строки после ; — "
      "комментарий, он не компилируется"}},
    {"ClosingWordOfAnotherConstructBeforeItsOwn",
     "var\nx : byte;\nendvar\nbegin\nif {x} = {1} then\nwriteln(\"a\");\nendfor\nendif;\nend\n",
     {"prog.src:8:1: ошибка 6: Поставьте ; !", "    8 | endif;", "      | ^",
      "prog.src:8:1: подсказка: endfor в строке 7 стоит внутри if и прочитан как пустой "
      "оператор"}},
    {"FullTableOfStrings",
     [] {
         std::string s;
         for (int i = 0; i < 50; ++i) s += "\"s\"\n";
         return s + "x \"t\"\n";
     }(),
     {"prog.src:51:3: ошибка 32: Структура слишком большая !", "   51 | x \"t\"", "      |   ^",
      "prog.src:51:3: подсказка: в программе может быть не больше 50 строк в "
      "двойных кавычках"}},
};

INSTANTIATE_TEST_SUITE_P(CommandLine, Lines, ::testing::ValuesIn(linesCases),
                         [](const auto &info) { return info.param.name; });

// Source text that a hint quotes is shown in UTF-8, from a UTF-8 source and from its code page
// 866 form alike.
TEST(Hints, QuoteRussianTextOfEitherEncoding) {
    struct Encoded {
        const char *greeting, *counter;
    };
    for (const Encoded &e : {Encoded{"Привет", "счётчик"},
                             Encoded{"\x8F\xE0\xA8\xA2\xA5\xE2", "\xE1\xE7\xF1\xE2\xE7\xA8\xAA"}}) {
        TempDir dir;
        dir.write("trap.src", std::string("var\nx : byte;\nendvar\nbegin\nif {x} = {1} then\n"
                                          "writeln(\"a\"); writeln(\"") +
                                  e.greeting + "\"); endif;\nend\n");
        auto trap = runCommand(dir, {"trap.src"});
        EXPECT_NE(trap.err.find("trap.src:7:1: подсказка: в строке 6 после ; стоит "
                                "«writeln(\"Привет\"); endif;», но остаток строки после ; — "
                                "комментарий, он не компилируется\n"),
                  std::string::npos)
            << trap.err;
        dir.write("array.src", std::string("var\nt : array[5] of byte; ") + e.counter + "\n");
        auto array = runCommand(dir, {"array.src"});
        EXPECT_NE(array.err.find("array.src:2:2: подсказка: в объявлении массива перед [ нужен "
                                 "пробел: t : array [5] of byte; счётчик\n"),
                  std::string::npos)
            << array.err;
    }
}

// The place of an error is counted the same over every kind of line end, on the last line
// without one, and on a line longer than the 255 characters that are read.
struct PlaceCase {
    std::string name;
    std::string source;
    std::string first; // the first line of the report
};

void PrintTo(const PlaceCase &c, std::ostream *os) {
    *os << c.name;
}

class Places : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(Places, FirstLine) {
    const PlaceCase &c = GetParam();
    TempDir dir;
    dir.write("prog.src", c.source);
    auto r = runCommand(dir, {"prog.src"});
    ASSERT_TRUE(r.ok()) << r.describe();
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first) << r.describe();
}

const std::string pass2Error = "var\nx : byte;\nendvar\nbegin\nequal : x , {1}\nend\n";
std::string withLineEnds(std::string s, const std::string &end) {
    std::string out;
    for (char ch : s) out += ch == '\n' ? end : std::string(1, ch);
    return out;
}

const std::vector<PlaceCase> placeCases = {
    {"LfLines", pass2Error, "prog.src:6:1: ошибка 6: Поставьте ; !"},
    {"CrLfLines", withLineEnds(pass2Error, "\r\n"), "prog.src:6:1: ошибка 6: Поставьте ; !"},
    {"CrLines", withLineEnds(pass2Error, "\r"), "prog.src:6:1: ошибка 6: Поставьте ; !"},
    {"LastLineWithoutLineEnd", "var\nx : byte;\nendvar\nbegin\nequal : x , {1} end",
     "prog.src:5:17: ошибка 6: Поставьте ; !"},
    {"StringTokensOfTheLineCount", "var\nx : byte;\nendvar\nbegin\nwrite(\"a;b\") x\nend\n",
     "prog.src:5:14: ошибка 6: Поставьте ; !"},
    {"CharLiteralCountsOnce", "var\nx : char;\nendvar\nbegin\nequal : x , {'a'} y\nend\n",
     "prog.src:5:19: ошибка 6: Поставьте ; !"},
    {"CommentsHoldNoTokens",
     "var\nx : byte; y : byte; z\nendvar\nbegin\nequal : x , {1} q ; r\nend\n",
     "prog.src:5:17: ошибка 6: Поставьте ; !"},
    {"FarIntoALongLine",
     "var\nx : byte;\nendvar\nbegin\n" + std::string(200, ' ') + "equal : x , {1} q\nend\n",
     "prog.src:5:217: ошибка 6: Поставьте ; !"},
    {"PastTheCutOfALongLine",
     "var\nx : byte;\nendvar\nbegin\nequal : x , {1}" + std::string(240, ' ') + ";\nend\n",
     "prog.src:6:1: ошибка 6: Поставьте ; !"},
    {"Utf8CharactersCountOnce", "var\nx : byte;\nendvar\nbegin\nwrite(\"привет\") x\nend\n",
     "prog.src:5:17: ошибка 6: Поставьте ; !"},
    {"ByteOrderMarkIsNoCharacter", "\xEF\xBB\xBFvar\nx : Byte;\n",
     "prog.src:2:5: ошибка 0: Неизвестный символ"},
    {"ByteOrderMarkOnTheFirstLine", "\xEF\xBB\xBFx", "prog.src:1:1: ошибка 1: Где var ?"},
    {"EmptyText", "", "prog.src:1:1: ошибка 1: Где var ?"},
};

INSTANTIATE_TEST_SUITE_P(CommandLine, Places, ::testing::ValuesIn(placeCases),
                         [](const auto &info) { return info.param.name; });

// The files and the image are those of the dialogue; success says so on standard output, -q
// says nothing.
TEST(CommandLine, WritesWhatTheDialogueWrites) {
    auto dialogue = compile(compiler, goodProgram);
    TempDir dir;
    dir.write("prog.src", goodProgram);
    auto r = runCommand(dir, {"prog.src"});
    ASSERT_TRUE(r.ok()) << r.describe();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "prog.src: готово\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.read("prog.com"), dialogue.image);
    EXPECT_EQ(dir.read("prog.skn"), dialogue.tokens);
    auto quiet = runCommand(dir, {"-q", "prog.src"});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.out + quiet.err, "");
}

TEST(CommandLine, ByteOrderMarkIsPassedOver) {
    TempDir dir;
    dir.write("prog.src", "\xEF\xBB\xBF" + goodProgram);
    auto r = runCommand(dir, {"-q", "prog.src"});
    EXPECT_EQ(r.exitCode, 0) << r.describe();
    auto plain = compile(compiler, goodProgram);
    EXPECT_EQ(dir.read("prog.com"), plain.image);
}

TEST(CommandLine, FileFaultNamesTheFile) {
    TempDir dir;
    auto r = runCommand(dir, {"nosuch.src"});
    EXPECT_EQ(r.exitCode, 2) << r.describe();
    EXPECT_EQ(r.err, "nosuch.src: Runtime error 2 : file not found : nosuch.src\n");
    EXPECT_EQ(filesIn(dir), std::set<std::string>{});
}

TEST(CommandLine, UnknownOptionIsAUsageError) {
    TempDir dir;
    dir.write("prog.src", goodProgram);
    for (const char *bad : {"--bogus", "-x", "--summary=yes", "-qx", "-q-w"}) {
        auto r = runCommand(dir, {bad, "prog.src"});
        EXPECT_EQ(r.exitCode, 2) << bad;
        EXPECT_EQ(r.err, "compiler: неизвестный ключ " + std::string(bad) +
                             "; список ключей: compiler --help\n");
        EXPECT_EQ(filesIn(dir), std::set<std::string>{"prog.src"}) << "nothing compiled";
    }
    auto none = runCommand(dir, {"-q"});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_EQ(none.err, "compiler: не назван ни один файл; список ключей: compiler --help\n");
    // An empty name, as an unset variable of a script gives, reads no standard input.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{""}, std::vector<std::string>{"prog.src", "--", ""}}) {
        auto empty = runCommand(dir, args);
        EXPECT_EQ(empty.exitCode, 2);
        EXPECT_EQ(empty.err, "compiler: пустое имя файла; список ключей: compiler --help\n");
        EXPECT_EQ(filesIn(dir), std::set<std::string>{"prog.src"}) << "nothing compiled";
    }
}

TEST(CommandLine, HelpAndVersion) {
    TempDir dir;
    auto help = runCommand(dir, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Использование: compiler [ключи] ФАЙЛ...\n", 0), 0u) << help.out;
    for (const char *option : {"-q, --quiet", "-w", "--summary", "--version"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    for (const char *code : {"2 файл не найден", "3 нет пути", "5 нет доступа", "100 ошибка чтения",
                             "101 ошибка записи"})
        EXPECT_NE(help.out.find(code), std::string::npos) << code;
    auto version = runCommand(dir, {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("compiler ", 0), 0u) << version.out;
}

// A file whose name begins with "-" is named after "--".
TEST(CommandLine, DoubleDashEndsTheOptions) {
    TempDir dir;
    dir.write("-p.src", goodProgram);
    auto r = runCommand(dir, {"-q", "--", "-p.src"});
    EXPECT_EQ(r.exitCode, 0) << r.describe();
    EXPECT_TRUE(dir.exists("-p.com"));
}

// A folder of submissions: one block per file in order, the summary at the end, the worst
// exit code.
TEST(CommandLine, BatchWithSummary) {
    TempDir dir;
    dir.write("a.src", goodProgram);
    dir.write("b.src", "var\nx : integer;\nendvar\nbegin\nequal : x , {y};\nend\n");
    dir.write("d.src", "var\nx : Byte;\n");
    ::symlink("/proc/self/mem", dir.file("e.src").c_str()); // a source that cannot be read
    auto r = runCommand(dir, {"--summary", "a.src", "b.src", "c.src", "d.src", "e.src"});
    ASSERT_TRUE(r.ok()) << r.describe();
    EXPECT_EQ(r.exitCode, 2) << "a missing file outweighs an error";
    EXPECT_EQ(r.out, "a.src: готово\n"
                     "a.src: готово\n"
                     "b.src:5:15: ошибка 26: Несоответствие типов !\n"
                     "c.src: Runtime error 2 : file not found\n"
                     "d.src:2:5: ошибка 0: Неизвестный символ\n"
                     "e.src: Runtime error 100 : disk read error\n");
    auto b = r.err.find("b.src:5:15: ошибка 26"), c = r.err.find("c.src: Runtime error 2");
    auto d = r.err.find("d.src:2:5: ошибка 0");
    EXPECT_TRUE(b < c && c < d && d != std::string::npos) << r.err;
    EXPECT_TRUE(dir.exists("a.com") && dir.exists("b.com") && dir.exists("d.skn"));

    auto errorsOnly = runCommand(dir, {"-q", "a.src", "b.src"});
    EXPECT_EQ(errorsOnly.exitCode, 1);
    EXPECT_EQ(errorsOnly.out, "");
}

// Each file of a batch is compiled as if alone: the second finds none of the first's words,
// numbers or statements, whose numbers in it differ (b numbers i before sum, and 300 before 7).
TEST(CommandLine, BatchFileCompilesAsAlone) {
    const std::map<std::string, std::string> sources = {
        {"a.src", "var\nsum : word;\ni : word;\nendvar\nbegin\nequal : sum , {7};\n"
                  "writeln({sum});\nend\n"},
        {"b.src", "var\ni : word;\nsum : word;\nendvar\nbegin\nequal : sum , {300};\n"
                  "equal : sum , {7};\nwriteln({sum});\nend\n"},
    };
    TempDir batch;
    for (const auto &[name, text] : sources) batch.write(name, text);
    auto r = runCommand(batch, {"-q", "a.src", "b.src"});
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    for (const auto &[name, text] : sources) {
        SCOPED_TRACE(name);
        TempDir alone;
        alone.write(name, text);
        ASSERT_EQ(runCommand(alone, {"-q", name}).exitCode, 0);
        std::string base = name.substr(0, name.size() - 4);
        for (const char *ext : {".skn", ".com"})
            EXPECT_EQ(toHex(batch.read(base + ext).value_or("")),
                      toHex(alone.read(base + ext).value_or("")))
                << ext;
    }
}

// compiler-small takes the same command line and says the same, warnings and the summary too,
// and writes the same files.
TEST(CommandLine, SmallCompilerTakesTheSameCommandLine) {
    TempDir big, small;
    for (TempDir *dir : {&big, &small}) {
        dir->write("a.src", goodProgram);
        dir->write("b.src", "var\nx : integer;\nendvar\nbegin\nequal : x , {y};\nend\n");
        dir->write("w.src", "var\nx : byte;\nendvar\nbegin\nread(x); write({x});\nend\n");
    }
    const std::vector<std::string> args = {"--summary", "a.src", "b.src", "w.src"};
    auto r = runCommand(big, args);
    PipeRun run;
    run.program = COMPILER_SMALL_PATH;
    run.args = args;
    run.workDir = small.path();
    auto s = runWithoutTerminal(run);
    ASSERT_TRUE(s.ok()) << s.describe();
    EXPECT_EQ(s.exitCode, 1) << s.describe();
    EXPECT_EQ(s.out, r.out);
    EXPECT_EQ(s.err, r.err);
    EXPECT_NE(s.err.find("w.src:5:10: предупреждение: "), std::string::npos) << s.err;
    for (const char *file : {"a.com", "a.skn", "b.skn", "w.com"})
        EXPECT_EQ(small.read(file), big.read(file)) << file;
}

// Colours only where standard error is a terminal that takes them; the highlight is yellow and
// underlined.
TEST(CommandLine, ColoursOnATerminal) {
    TempDir dir;
    dir.write("prog.src", "var\nx : Byte;\n");
    TerminalRun run;
    run.program = compiler;
    run.args = {"prog.src"};
    run.workDir = dir.path();
    auto r = runInTerminal(run);
    ASSERT_TRUE(r.ok()) << r.describe();
    EXPECT_EQ(r.row(1), "prog.src:2:5: ошибка 0: Неизвестный символ") << r.describe();
    EXPECT_EQ(r.row(2), "    2 | x : Byte;");
    EXPECT_EQ(r.mask(2), "............Y");
    EXPECT_EQ(r.row(3), "      |     ^");
    EXPECT_EQ(r.mask(3), "............Y");
    EXPECT_NE(r.raw.find("\x1B[93;4m"), std::string::npos) << "underlined too";
    EXPECT_EQ(r.raw.find("\x1B[2J"), std::string::npos) << "no screen clearing";
    for (Environment env : {Environment{{"NO_COLOR", "1"}}, Environment{{"TERM", "dumb"}},
                            Environment{{"TERM", ""}}}) {
        run.env = env;
        auto plain = runInTerminal(run);
        EXPECT_EQ(plain.raw.find('\x1B'), std::string::npos) << env[0].first << plain.describe();
        EXPECT_EQ(plain.row(1), "prog.src:2:5: ошибка 0: Неизвестный символ");
    }
}

// The dialogue under NO_COLOR keeps its screen but writes no colour; under TERM=dumb or with
// no TERM it writes nothing but text and line ends.
TEST(Dialogue, NoColourAndDumbTerminal) {
    TempDir dir;
    dir.write("prog.src", "a.b");
    TerminalRun run = compilerRun(compiler, dir.path(), "prog.src");
    run.env = {{"NO_COLOR", "1"}};
    auto r = runInTerminal(run);
    ASSERT_TRUE(r.ok()) << r.describe();
    EXPECT_EQ(r.row(2), errorLine0);
    EXPECT_EQ(r.row(3), "a.b");
    EXPECT_EQ(r.mask(3), "") << "no yellow";
    EXPECT_EQ(r.raw.find("\x1B[9"), std::string::npos) << "no colour";
    EXPECT_EQ(r.raw.find("\x1B[3"), std::string::npos) << "no colour";
    for (Environment env : {Environment{{"TERM", "dumb"}}, Environment{{"TERM", ""}}}) {
        run.env = env;
        run.script = {answerPrompt("prog.src\x7F"
                                   "c\r")};
        auto dumb = runInTerminal(run);
        ASSERT_TRUE(dumb.ok()) << dumb.describe();
        EXPECT_EQ(dumb.raw.find('\x1B'), std::string::npos) << dumb.describe();
        EXPECT_EQ(dumb.exitCode, 1);
        EXPECT_NE(dumb.raw.find("\x08 \x08"), std::string::npos) << "Backspace without moves";
        EXPECT_NE(dumb.raw.find("Строка 1, позиция 2: a.b"), std::string::npos);
    }
}

} // namespace

namespace {

// Warnings: a program that compiles but almost surely does not do what was meant. Each case
// gives its warning (first line only) and compiles with exit code 0; -w and the dialogue keep
// quiet about it.
struct WarningCase {
    std::string name;
    std::string statements; // between begin and end; x, y are byte, t an array of 5, c a char
    std::string warning;    // the first line of the warning
};

void PrintTo(const WarningCase &c, std::ostream *os) {
    *os << c.name;
}

std::string warningProgram(const std::string &statements) {
    return "var\nx : byte;\ny : byte;\nt : array [5] of byte;\nc : char;\nendvar\nbegin\n"
           "read(x);\nread(c);\nequal : y , {x};\nequal : t[{1}] , {y};\nwrite({t[{1}]});\n"
           "write({c});\n" +
           statements + "end\n";
}

// The statements start on line 14.
const std::vector<WarningCase> warningCases = {
    {"SecondStatementAfterSemicolon", "writeln(\"one\"); writeln(\"two\");\n",
     "w.src:14:17: предупреждение: «writeln(\"two\");» стоит после ; в той же строке — это "
     "комментарий, он не выполнится; перенесите его на следующую строку"},
    {"RussianTextAfterSemicolon", "writeln(\"раз\"); writeln(\"два\");  печать\n",
     "w.src:14:17: предупреждение: «writeln(\"два\");» стоит после ; в той же строке — это "
     "комментарий, он не выполнится; перенесите его на следующую строку"},
    {"LongStatementAfterSemicolon", "write({x}); writeln(\"" + std::string(120, 'a') + "\");\n",
     "w.src:14:13: предупреждение: «writeln(\"" + std::string(88, 'a') +
         "…» стоит после ; в той же строке — это комментарий, он не выполнится; перенесите его "
         "на следующую строку"},
    {"ReversedForBounds", "for x = {10} to {1} do\nwrite({x});\nendfor;\n",
     "w.src:14:1: предупреждение: границы for переставлены: от 10 до 1 — for считает только "
     "вверх, тело выполнится один раз"},
    {"ReversedCharacterBounds", "for c = {'z'} to {'a'} do\nwrite({c});\nendfor;\n",
     "w.src:14:1: предупреждение: границы for переставлены: от 'z' до 'a' — for считает только "
     "вверх, тело выполнится один раз"},
    {"ReversedRussianBounds", "for c = {'я'} to {'а'} do\nwrite({c});\nendfor;\n",
     "w.src:14:1: предупреждение: границы for переставлены: от 'я' до 'а' — for считает только "
     "вверх, тело выполнится один раз"},
    {"ConstantIndexPastTheEnd", "equal : t[{6}] , {1};\n",
     "w.src:14:12: предупреждение: индекс 6 вне массива t: в нём элементы с 1 по 5"},
    {"ConstantIndexZero", "write({t[{0}]});\n",
     "w.src:14:11: предупреждение: индекс 0 вне массива t: в нём элементы с 1 по 5"},
    {"CharacterIndex", "write({t[{'a'}]});\n",
     "w.src:14:11: предупреждение: индекс 'a' (код 97) вне массива t: в нём элементы с 1 по 5"},
    {"ElseOnTheLineOfEndif",
     "if {x} = {1} then\nwriteln(\"a\");\nendif; else\nwriteln(\"b\");\nendelse;\n",
     "w.src:16:8: предупреждение: else после «endif;» в той же строке — это комментарий: ветка "
     "else не компилируется, перенесите её на следующую строку"},
    {"ElseAndItsStatementOnTheLineOfEndif",
     "if {x} = {1} then\nwriteln(\"a\");\nendif; else writeln(\"b\");\n",
     "w.src:16:8: предупреждение: else после «endif;» в той же строке — это комментарий: ветка "
     "else не компилируется, перенесите её на следующую строку"},
    {"WordInPlaceOfAStatement", "writen;\n",
     "w.src:14:1: предупреждение: слово writen стоит на месте оператора и ничего не делает"},
    {"UndeclaredName", "equal : x , {1 + q};\n",
     "w.src:14:18: предупреждение: имя q не объявлено в разделе var"},
    {"AssignmentAfterSemicolon", "write({x}); equal : t[{2}] , {x};   and more\n",
     "w.src:14:13: предупреждение: «equal : t[{2}] , {x};» стоит после ; в той же строке — это "
     "комментарий, он не выполнится; перенесите его на следующую строку"},
    {"ForAfterSemicolon", "write({x}); for y = {1} to {3} do\nwrite({y});\nendfor;\n",
     "w.src:14:13: предупреждение: «for y = {1} to {3} do» стоит после ; в той же строке — это "
     "комментарий, он не выполнится; перенесите его на следующую строку"},
    {"ClosingWordThatClosesNothing", "for y = {1} to {2} do\nwrite({y});\nendif;\nendfor;\n",
     "w.src:16:1: предупреждение: endif ничего не закрывает и ничего не делает: открыт for, его "
     "закрывает endfor"},
};

class Warnings : public ::testing::TestWithParam<WarningCase> {};

TEST_P(Warnings, Given) {
    const WarningCase &c = GetParam();
    TempDir dir;
    dir.write("w.src", warningProgram(c.statements));
    auto r = runCommand(dir, {"-q", "w.src"});
    ASSERT_TRUE(r.ok()) << r.describe();
    EXPECT_EQ(r.exitCode, 0) << r.describe();
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.warning) << r.err;
    auto off = runCommand(dir, {"-q", "-w", "w.src"});
    EXPECT_EQ(off.exitCode, 0);
    EXPECT_EQ(off.err, "") << "-w turns the warnings off";
}

INSTANTIATE_TEST_SUITE_P(CommandLine, Warnings, ::testing::ValuesIn(warningCases),
                         [](const auto &info) { return info.param.name; });

// Short options go together as one argument, in either order, as -q -w do apart.
TEST(CommandLine, ShortOptionsGoTogether) {
    TempDir dir;
    dir.write("w.src", warningProgram(warningCases.front().statements));
    for (const char *group : {"-qw", "-wq", "-qqw"}) {
        auto r = runCommand(dir, {group, "w.src"});
        EXPECT_EQ(r.exitCode, 0) << group << r.describe();
        EXPECT_EQ(r.out, "") << group << ": -q";
        EXPECT_EQ(r.err, "") << group << ": -w";
    }
    auto help = runCommand(dir, {"-qh"});
    EXPECT_EQ(help.exitCode, 0) << help.describe();
    EXPECT_NE(help.out.find("Использование:"), std::string::npos) << help.out;
}

// Programs that are right get no warning.
const std::vector<std::pair<std::string, std::string>> rightPrograms = {
    {"CommentAfterSemicolon", "writeln(\"one\"); write the greeting\n"},
    {"CommentThatNamesAKeyword", "writeln(\"one\"); for each pupil; if x is zero\n"},
    {"SemicolonInAString", "write(\"a; writeln(b)\");\n"},
    {"ForwardBounds", "for x = {1} to {5} do\nwrite({x});\nendfor;\n"},
    {"EqualBounds", "for x = {3} to {3} do\nwrite({x});\nendfor;\n"},
    {"VariableBounds", "for x = {y} to {1} do\nwrite({x});\nendfor;\n"},
    {"IndexesAtTheEnds", "equal : t[{1}] , {t[{5}]};\nequal : t[{x}] , {6};\n"},
    {"ElseOnItsOwnLine",
     "if {x} = {1} then\nwriteln(\"a\");\nendif;\nelse\nwriteln(\"b\");\nendelse;\n"},
    {"CommentsThatBeginLikeStatements",
     "write({x}); write(x) when it is ready\nwrite({x}); read(x) first, then more\n"
     "write({x}); equal to the sum\nwrite({x}); for k = 1 to 10\nwrite({x}); case of need\n"
     "write({x}); if {x} is big\n"},
    {"ElseAfterAStatementOtherThanEndif",
     "if {x} = {1} then\nwriteln(\"a\"); else would be wrong here\nendif;\n"},
    {"WordEndingInEndifBeforeTheElse", "equal : x , {y}; myendif; else\n"},
    {"SentenceAfterEndifThatBeginsWithElse",
     "if {x} = {1} then\nwriteln(\"a\");\nendif; else nothing is printed\n"},
    {"ConstantIndexWithAVariableArray", "equal : t[{5}] , {t[{y}]};\n"},
    {"CountingWithAVariableOnly", "for y = {x} to {3} do\nwriteln(\"*\");\nendfor;\n"},
};

TEST(Warnings, NoneForARightProgram) {
    TempDir dir;
    for (const auto &[name, statements] : rightPrograms) {
        dir.write("w.src", warningProgram(statements));
        auto r = runCommand(dir, {"-q", "w.src"});
        EXPECT_EQ(r.exitCode, 0) << name << r.describe();
        EXPECT_EQ(r.err, "") << name;
    }
}

// A variable declared and never used, and one used but never given a value, each at its
// place; the source line and the caret follow every warning.
TEST(Warnings, UnusedAndUnsetVariables) {
    TempDir dir;
    dir.write("w.src", "var\nx : byte;\ny : byte;\nz : byte;\nendvar\nbegin\nequal : x , {z};\n"
                       "write({x});\nend\n");
    auto r = runCommand(dir, {"-q", "w.src"});
    EXPECT_EQ(r.exitCode, 0) << r.describe();
    EXPECT_EQ(r.err, "w.src:3:1: предупреждение: переменная y объявлена, но нигде не используется\n"
                     "    3 | y : byte;\n"
                     "      | ^\n"
                     "w.src:7:14: предупреждение: переменной z нигде не присваивается значение: "
                     "она всегда равна 0\n"
                     "    7 | equal : x , {z};\n"
                     "      |              ^\n");
}

// The dialogue says nothing after a successful compile, warnings or not.
TEST(Warnings, DialogueStaysSilent) {
    auto run = compile(compiler, warningProgram("writeln(\"one\"); writeln(\"two\");\n"));
    expectScreen(run.run, "prog.src", Screen{{}, {}, 2, 0});
}

} // namespace

namespace {

// Warnings that stand in the declarations, and the variables' warnings, each at its place.
TEST(Warnings, InTheDeclarations) {
    TempDir dir;
    dir.write("w.src", "var\nx : byte; y : word;   the counter\nt : byte; u : array [3] of char;\n"
                       "n : byte;  one more for the sum\nendvar\nbegin\nread(x);\nwrite({x});\n"
                       "equal : t , {x};\nequal : n , {t};\nend\n");
    auto r = runCommand(dir, {"-q", "w.src"});
    EXPECT_EQ(r.exitCode, 0) << r.describe();
    EXPECT_EQ(r.err, "w.src:2:11: предупреждение: «y : word;» стоит после ; в той же строке — это "
                     "комментарий, объявление не действует; перенесите его на следующую строку\n"
                     "    2 | x : byte; y : word;   the counter\n"
                     "      |           ^\n"
                     "w.src:3:11: предупреждение: «u : array [3] of char;» стоит после ; в той же "
                     "строке — это комментарий, объявление не действует; перенесите его на "
                     "следующую строку\n"
                     "    3 | t : byte; u : array [3] of char;\n"
                     "      |           ^\n");
}

// A program that uses no variable must still declare one: that one is no mistake. Only written
// is used too: a loop's counter, a variable given a value for nothing.
TEST(Warnings, NoneForTheVariableEveryProgramNeeds) {
    TempDir dir;
    for (const std::string &program :
         {std::string("var\nn : byte;\nendvar\nbegin\nwriteln(\"hi\");\nend\n"),
          std::string("var\nk : byte;\nm : byte;\nendvar\nbegin\nfor k = {1} to {3} do\n"
                      "writeln(\"*\");\nendfor;\nequal : m , {1};\nend\n")}) {
        dir.write("w.src", program);
        auto r = runCommand(dir, {"-q", "w.src"});
        EXPECT_EQ(r.exitCode, 0) << r.describe();
        EXPECT_EQ(r.err, "") << program;
    }
}

// The places of warnings as pass 1 counts lines, in a CR LF file and a CR file alike; a warning
// found in pass 1 and one found after it come out in the order of the source, before a batch's
// next file.
TEST(Warnings, PlacesAcrossLineEnds) {
    for (const std::string &end : {std::string("\r\n"), std::string("\r")}) {
        TempDir dir;
        std::string source = "var" + end + "x : byte;" + end + "y : byte;" + end + "endvar" + end +
                             "begin" + end + "write({y});" + end + "read(x); write({x});" + end +
                             "end" + end;
        dir.write("w.src", source);
        dir.write("good.src", goodProgram);
        auto r = runCommand(dir, {"-q", "w.src", "good.src"});
        EXPECT_EQ(r.exitCode, 0) << r.describe();
        EXPECT_EQ(r.err, "w.src:6:8: предупреждение: переменной y нигде не присваивается значение: "
                         "она всегда равна 0\n"
                         "    6 | write({y});\n"
                         "      |        ^\n"
                         "w.src:7:10: предупреждение: «write({x});» стоит после ; в той же строке "
                         "— это комментарий, он не выполнится; перенесите его на следующую строку\n"
                         "    7 | read(x); write({x});\n"
                         "      |          ^\n")
            << "line end " << (end.size() == 2 ? "CR LF" : "CR");
    }
}

// A source saved in code page 866: the statement the warning quotes is shown in UTF-8.
TEST(Warnings, QuoteFromACodePage866Source) {
    TempDir dir;
    dir.write("w.src", "var\nx : byte;\nendvar\nbegin\nwriteln(\"\xE0\xA0\xA7\"); "
                       "writeln(\"\xA4\xA2\xA0\");\nend\n"); // раз, два
    auto r = runCommand(dir, {"-q", "w.src"});
    EXPECT_EQ(r.exitCode, 0) << r.describe();
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
              "w.src:5:17: предупреждение: «writeln(\"два\");» стоит после ; в той же строке — это "
              "комментарий, он не выполнится; перенесите его на следующую строку");
}

// Past the first 32 warnings of a file, one line tells how many more there are.
TEST(Warnings, ManyWarningsAreCounted) {
    TempDir dir;
    std::string source = "var\nx : byte;\nendvar\nbegin\nread(x);\n";
    for (int i = 0; i < 40; ++i) source += "write({x}); write({x});\n";
    dir.write("w.src", source + "end\n");
    auto r = runCommand(dir, {"-q", "w.src"});
    EXPECT_EQ(r.exitCode, 0) << r.describe();
    size_t shown = 0;
    for (size_t at = r.err.find(": предупреждение: «"); at != std::string::npos;
         at = r.err.find(": предупреждение: «", at + 1))
        ++shown;
    EXPECT_EQ(shown, 32u) << r.err;
    EXPECT_NE(r.err.find("w.src:37:13: предупреждение: «write({x});»"), std::string::npos);
    EXPECT_TRUE(r.err.ends_with(
        "w.src: предупреждение: ещё предупреждений, которые здесь не показаны: 8\n"))
        << r.err;
}

// A program that does not compile shows its error and no warning.
TEST(Warnings, NoneAfterAnError) {
    TempDir dir;
    dir.write("w.src", "var\nx : byte;\nendvar\nbegin\nwriteln(\"a\"); writeln(\"b\");\n"
                       "equal : x , {1}\nend\n");
    auto r = runCommand(dir, {"-q", "w.src"});
    EXPECT_EQ(r.exitCode, 1) << r.describe();
    EXPECT_EQ(r.err.find("предупреждение"), std::string::npos) << r.err;
}

} // namespace

namespace {

// Errors whose report must not carry a hint that does not hold for them.
struct NoHintCase {
    std::string name;
    std::string source;
    std::string absent; // no line of the report holds this
};

void PrintTo(const NoHintCase &c, std::ostream *os) {
    *os << c.name;
}

class NoHint : public ::testing::TestWithParam<NoHintCase> {};

TEST_P(NoHint, Absent) {
    const NoHintCase &c = GetParam();
    TempDir dir;
    dir.write("prog.src", c.source);
    auto r = runCommand(dir, {"prog.src"});
    ASSERT_TRUE(r.ok()) << r.describe();
    EXPECT_EQ(r.exitCode, 1) << r.describe();
    EXPECT_EQ(r.err.find(c.absent), std::string::npos) << r.err;
}

const std::vector<NoHintCase> noHintCases = {
    {"DeclaredNamesAreNotUndeclared",
     "var\nx : byte;\ny : byte;\nendvar\nbegin\nequal : x , {y} y\nend\n", "не объявлено"},
    {"MismatchOfDeclaredNames", "var\nx : byte;\nendvar\nbegin\nequal : x , {300};\nend\n",
     "не объявлено"},
    {"NoSpellingForAWordFarFromEveryKeyword", "var\nx : byte;\nendvar\nbegin\nxyzzy(\"b\");\nend\n",
     "может быть"},
    {"RussianLetterUnlikeAnyLatinOne", "var\nж : byte;\n", "похожа на латинскую"},
    {"NoOpenConstructAtItsOwnClosingWord",
     "var\nx : byte;\nendvar\nbegin\nfor x = {1} to {2} do\nwriteln(\"a\")\nendfor;\nend\n",
     "не закрыт"},
    {"NoOpenStatementListAtItsEnd",
     "var\nx : byte;\nendvar\nbegin\nwriteln(\"a\");\nwriteln(\"b\")\nend\n", "не закрыт"},
    {"ProseAfterSemicolonIsNoTrappedCode",
     "var\nx : byte;\nendvar\nbegin\nread(x);\nif {x} = {1} then\nwriteln(\"a\"); endif is "
     "below\nwriteln(\"b\");\nend\n",
     "остаток строки после ;"},
    {"NoNumberAbove32767WhereThereIsNone",
     "var\ni : integer;\nw : word;\nendvar\nbegin\nequal : w , {5};\nequal : i , {w};\nend\n",
     "больше 32767"},
    // A closing word read inside another construct is there all the same.
    {"NoMissingEndforThatWasReadInsideAnIf",
     "var\nx : byte;\nendvar\nbegin\nfor x = {1} to {2} do\nif {x} = {1} then\nwriteln(\"a\");\n"
     "endfor;\nend\n",
     "нет endfor"},
    {"NoMissingEndcaseThatWasReadInAnArm",
     "var\nx : byte;\nendvar\nbegin\ncase x of\n{1} :\nwriteln(\"a\");\nendcase;\nend\n",
     "нет endcase"},
    // Before the end of the text, a closing word may yet come.
    {"NoMissingEndBeforeTheEndOfTheText",
     "var\nc : char;\nendvar\nbegin\ncase c of\n{'y'} :\nwriteln(\"y\");\nendc\n"
     "writeln(\"after\");\nend\n",
     "нет end"},
    // A closing word read as an empty statement needs no ";": what is amiss is before it.
    {"NoSemicolonAfterTheEndcOfAnEmptyArm",
     "var\nx : byte;\nendvar\nbegin\ncase x of\n{1} :\nendc\nendcase;\nend\n", "сразу после endc"},
    {"NoSemicolonAfterAStrayEndfor",
     "var\nx : byte;\nendvar\nbegin\nif {x} = {1} then\nwriteln(\"a\");\nendfor\nendif;\nend\n",
     "сразу после endfor"},
    // After an endc come another arm or endcase, not a "{" on the line of endc.
    {"NoBraceToPutAfterEndc",
     "var\nc : char;\nendvar\nbegin\ncase c of\n{'y'} :\nwriteln(\"y\");\nendc\n"
     "writeln(\"after\");\nend\n",
     "сразу после endc"},
};

INSTANTIATE_TEST_SUITE_P(CommandLine, NoHint, ::testing::ValuesIn(noHintCases),
                         [](const auto &info) { return info.param.name; });

} // namespace
