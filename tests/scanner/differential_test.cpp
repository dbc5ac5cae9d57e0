// Generated sources, each compiled by four builds of the compiler that differ only in their
// scanner: the real one, the real one without vector instructions, the real one with 16-byte
// vectors only (a processor without AVX2), and the reference that
// scans character by character and reads each line on its own. Everything a user gets must be the
// same: token file, image, what is printed, exit code. The sources mix every kind of token, with
// words and numbers long and short, blanks or none between tokens, literals closed and cut off,
// comments holding anything, lines of every length (past 255, across the blocks the scanner reads,
// across the read buffer's end), lines and statements said again, empty lines, tabs next to
// line ends and, now and then, a fault that ends the run.
#include "harness/harness.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

const std::string compiler = COMPILER_PATH;
const std::string plain = PLAIN_PATH;
const std::string narrow = NARROW_PATH;
const std::string reference = REFERENCE_PATH;

constexpr int shardCount = 8;
constexpr int casesPerShard = 40;

const char *const keywords[] = {"var",   "byte",    "integer", "char",    "word",   "array",
                                "begin", "end",     "for",     "if",      "then",   "else",
                                "write", "endfor",  "endif",   "to",      "do",     "and",
                                "or",    "xor",     "read",    "writeln", "beginc", "case",
                                "endc",  "endcase", "endelse", "of",      "endvar", "equal"};
const std::string plainSymbols = "&()*+,-/:<=>[\\]^{}";

class SourceMaker {
  public:
    explicit SourceMaker(unsigned seed) : random_(seed) {
        // A small vocabulary, so that words and numbers come back: names that share long
        // beginnings, names longer than fifteen characters, keywords with something added.
        for (int i = 0; i < 40; ++i) names_.push_back(makeName());
        for (int i = 0; i < 30; ++i) numbers_.push_back(makeNumber());
    }

    std::string source() {
        std::string text;
        int style = pick(4);
        if (style > 0) text += pick(2) ? "endvar\r\n" : "var\r\nx : integer;\r\nendvar\r\n";
        int lines = style == 3 ? 2500 + pick(2000) : 1 + pick(60); // the long ones pass 64 KB
        std::vector<std::string> said;
        for (int i = 0; i < lines; ++i) {
            // Now and then a line or a statement said before, with a comment of its own or
            // none, for the statements the scanner keeps.
            int again = said.empty() ? 9 : pick(10);
            std::string next =
                again < 2 ? said[static_cast<size_t>(pick(static_cast<int>(said.size())))]
                : again < 4
                    ? statementOf(said[static_cast<size_t>(pick(static_cast<int>(said.size())))]) +
                          comment()
                : again < 6 ? shortStatement()
                            : line();
            said.push_back(next);
            text += next;
            text += lineEnd();
        }
        if (pick(10) == 0)
            text += "\x1A"
                    "after the end";
        return text;
    }

  private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    char letter() { return static_cast<char>('a' + pick(26)); }
    char digit() { return static_cast<char>('0' + pick(10)); }

    std::string makeName() {
        static const std::string stems[] = {"", "abcdefghijklm", "counter", "x"};
        std::string name = stems[pick(4)];
        if (name.empty()) name += letter();
        int more = pick(4) == 0 ? pick(30) : pick(4);
        for (int i = 0; i < more; ++i) name += pick(3) ? letter() : digit();
        return name;
    }

    std::string makeNumber() {
        std::string number(static_cast<size_t>(pick(4) == 0 ? pick(20) : pick(3)), '0');
        int digits = 1 + (pick(5) == 0 ? pick(18) : pick(5));
        for (int i = 0; i < digits; ++i) number += digit();
        return number;
    }

    std::string word() {
        switch (pick(4)) {
        case 0:
            return names_[static_cast<size_t>(pick(static_cast<int>(names_.size())))];
        case 1:
            return std::string(keywords[pick(30)]) + (pick(4) == 0 ? std::string(1, letter()) : "");
        default:
            return keywords[pick(30)];
        }
    }

    std::string anyText(int length) {
        std::string text;
        for (int i = 0; i < length; ++i) {
            int c = pick(8) == 0 ? 0x80 + pick(128) : 0x20 + pick(95);
            if (pick(40) == 0) c = '\t';
            text += static_cast<char>(c);
        }
        return text;
    }

    std::string literal() {
        if (pick(2)) { // a character literal, now and then a broken one
            std::string text = "'" + anyText(1);
            if (pick(60) != 0) text += "'";
            return text;
        }
        std::string text = anyText(pick(12));
        for (char &c : text)
            if (c == '"') c = 'q';
        return "\"" + text + (pick(15) == 0 ? "" : "\"");
    }

    std::string token() {
        int kind = pick(100);
        if (kind < 40) return word();
        if (kind < 55)
            return numbers_[static_cast<size_t>(pick(static_cast<int>(numbers_.size())))];
        if (kind < 88)
            return std::string(
                1, plainSymbols[static_cast<size_t>(pick(static_cast<int>(plainSymbols.size())))]);
        if (kind < 96) return literal();
        if (kind < 98)
            return std::string(static_cast<size_t>(30 + pick(50)), letter()); // as long as a block
        return pick(8) == 0 ? std::string(1, "A.\t_\x80\x0A"[pick(6)]) : "";  // a fault, seldom
    }

    std::string line() {
        std::string text;
        int width = pick(6) == 0 ? 300 : 20 + pick(120);
        while (static_cast<int>(text.size()) < width) {
            int gap = pick(5);
            text += std::string(static_cast<size_t>(gap < 3 ? gap : pick(40)), ' ');
            if (pick(30) == 0) {
                text += ";" + anyText(pick(80)); // a comment ends the line's tokens
                break;
            }
            text += token();
        }
        return text;
    }

    // A few tokens and a semicolon, about as long as the statements the scanner keeps (32
    // characters); or a line of nothing, of a tab, of a comment with control characters.
    std::string shortStatement() {
        switch (pick(12)) {
        case 0:
            return "";
        case 1:
            return pick(40) == 0 ? "\t" : ""; // a tab before any semicolon is a fault
        case 2:
            return ";\t";
        case 3:
            return std::string(static_cast<size_t>(pick(3)), ' ') + ";" + anyText(pick(6)) +
                   "\t\x01";
        default:
            break;
        }
        std::string text(static_cast<size_t>(pick(3)), ' ');
        int width = 20 + pick(20);
        while (static_cast<int>(text.size()) < width) {
            text += token();
            if (pick(3) == 0) text += ' ';
        }
        return text + (pick(6) == 0 ? "" : ";") + (pick(2) ? comment() : "");
    }

    std::string comment() { return pick(3) ? anyText(pick(40)) : ""; }

    // What a line has up to its first semicolon, the semicolon too.
    static std::string statementOf(const std::string &line) {
        size_t semicolon = line.find(';');
        return semicolon == std::string::npos ? line + ";" : line.substr(0, semicolon + 1);
    }

    std::string lineEnd() {
        int kind = pick(20);
        return kind == 0 ? "\r" : kind == 1 ? "\n" : "\r\n";
    }

    std::mt19937 random_;
    std::vector<std::string> names_, numbers_;
};

struct Outcome {
    harness::PipeResult run;
    std::string tokens, image;
};

Outcome compileWith(const std::string &program, const std::string &source) {
    harness::TempDir dir;
    dir.write("prog.src", source);
    harness::PipeRun run;
    run.program = program;
    run.workDir = dir.path();
    run.stdinData = "prog.src\n";
    Outcome o;
    o.run = harness::runWithoutTerminal(run);
    o.tokens = dir.read("prog.skn").value_or("(no token file)");
    o.image = dir.read("prog.com").value_or("(no image)");
    return o;
}

void expectSame(const Outcome &got, const Outcome &want, const std::string &what) {
    ASSERT_TRUE(got.run.ok()) << what << "\n" << got.run.describe();
    EXPECT_EQ(got.run.exitCode, want.run.exitCode) << what;
    EXPECT_EQ(got.run.out, want.run.out) << what;
    EXPECT_EQ(got.tokens.size(), want.tokens.size()) << what;
    EXPECT_TRUE(got.tokens == want.tokens) << what << ": the token files differ";
    EXPECT_TRUE(got.image == want.image) << what << ": the images differ";
}

class Differential : public ::testing::TestWithParam<int> {};

TEST_P(Differential, SameAsTheReferenceScanner) {
    for (int i = 0; i < casesPerShard; ++i) {
        unsigned seed = static_cast<unsigned>(GetParam() * casesPerShard + i);
        std::string source = SourceMaker(seed).source();
        Outcome want = compileWith(reference, source);
        ASSERT_TRUE(want.run.ok()) << want.run.describe();
        std::string what = "source of seed " + std::to_string(seed);
        expectSame(compileWith(compiler, source), want, what + ", compiler");
        expectSame(compileWith(plain, source), want, what + ", compiler-plain");
        expectSame(compileWith(narrow, source), want, what + ", compiler-narrow");
        if (HasFailure()) {
            harness::writeFile("differential-" + std::to_string(seed) + ".src", source);
            return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scanner, Differential, ::testing::Range(0, shardCount));

} // namespace
