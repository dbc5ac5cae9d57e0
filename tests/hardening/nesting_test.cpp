// The two stack budgets: compiler-small and compiler differ exactly in the nesting they accept,
// and both reject nesting past their budget with error 32, never a crash.
#include "harness/harness.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace harness;

namespace {

// A line end follows each hundredth parenthesis, so no line grows beyond 100 of them: depth 250
// opens with lines of 100, 100 and 50.
std::string nestedParentheses(int depth) {
    std::string s = "var\nx : integer;\nendvar\nbegin\nequal : x , {\n";
    for (int i = 0; i < depth; ++i) s += i % 100 == 99 ? "(\n" : "(";
    s += "\n1\n";
    for (int i = 0; i < depth; ++i) s += i % 100 == 99 ? ")\n" : ")";
    return s + "\n};\nend\n";
}

// Even levels are loops and odd ones conditions. The closing words run from the innermost level
// outwards: depth 2 gives for, if, the assignment, endif, endfor.
std::string nestedStatements(int depth) {
    std::string s = "var\nx : integer;\nendvar\nbegin\n";
    for (int i = 0; i < depth; ++i) s += i % 2 ? "if {x} = {1} then\n" : "for x = {1} to {2} do\n";
    s += "equal : x , {1};\n";
    for (int i = depth - 1; i >= 0; --i) s += i % 2 ? "endif;\n" : "endfor;\n";
    return s + "end\n";
}

// The exit code of one compile of source, without a terminal.
int compileQuietly(const std::string &compiler, const std::string &source) {
    TempDir dir;
    dir.write("n.src", source);
    // The compiler reads the name of its source from standard input, here a pipe, and finds the
    // file in its working folder.
    PipeResult r = runWithoutTerminal(PipeRun{compiler, {}, dir.path(), {}, "n.src\n"});
    EXPECT_TRUE(r.ok()) << r.describe();
    // A failed compile counts as a rejection only with error 32; a crash or another error fails
    // the test here instead of passing for a depth limit.
    EXPECT_TRUE(r.exitCode == 0 || r.out.find("Ошибка 32 ") != std::string::npos) << r.describe();
    return r.exitCode;
}

// The smallest depth that `compiler` rejects.
int firstRejectedDepth(const std::string &compiler, std::string (*make)(int)) {
    // Doubling finds a rejected depth, then halving closes the gap. `accepted` compiles and
    // `rejected` does not, with depth 1 taken as accepted untested. If 11 is the first rejected
    // depth, 2, 4 and 8 pass and 16 fails; then 12 fails, 10 passes, 11 fails, and 11 is returned.
    int accepted = 1, rejected = 2;
    while (compileQuietly(compiler, make(rejected)) == 0) {
        accepted = rejected;
        rejected *= 2;
        // Gives up once 65536 has been accepted, so a compiler without a limit cannot keep the
        // loop going.
        if (rejected > 1 << 16) ADD_FAILURE() << "no depth rejected";
        if (rejected > 1 << 16) return rejected;
    }
    while (rejected - accepted > 1) {
        int middle = (accepted + rejected) / 2;
        (compileQuietly(compiler, make(middle)) == 0 ? accepted : rejected) = middle;
    }
    return rejected;
}

bool exists(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

struct Shape {
    const char *name;
    std::string (*make)(int);
};
const Shape shapes[] = {{"Parentheses", nestedParentheses}, {"Statements", nestedStatements}};

// Cases print as their names in test listings.
void PrintTo(const Shape &c, std::ostream *out) {
    *out << c.name;
}

class Nesting : public ::testing::TestWithParam<Shape> {};

TEST_P(Nesting, TheSmallCompilerRejectsWhatTheLargeOneAccepts) {
    int depth = firstRejectedDepth(COMPILER_SMALL_PATH, GetParam().make);
    EXPECT_EQ(compileQuietly(COMPILER_PATH, GetParam().make(depth)), 0) << "depth " << depth;
    // Four times the small compiler's limit must be too deep for the large one, which bounds its
    // budget from above as well.
    EXPECT_NE(compileQuietly(COMPILER_PATH, GetParam().make(4 * depth)), 0) << "depth " << depth;
}

TEST_P(Nesting, ReleaseBuildsReachTheirDepths) {
    std::string small = std::string(RELEASE_DIR) + "/compiler-small";
    std::string large = std::string(RELEASE_DIR) + "/compiler";
    // Release builds are optional, so their absence skips the case rather than failing it.
    if (!exists(small) || !exists(large)) GTEST_SKIP() << "no release build in " << RELEASE_DIR;
    EXPECT_EQ(compileQuietly(small, GetParam().make(16)), 0);
    EXPECT_EQ(compileQuietly(large, GetParam().make(64)), 0);
}

INSTANTIATE_TEST_SUITE_P(Shapes, Nesting, ::testing::ValuesIn(shapes),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Nesting, HundredThousandParenthesesAreRejectedCleanly) {
    for (const char *compiler : {COMPILER_PATH, COMPILER_SMALL_PATH}) {
        Compilation r = compile(compiler, nestedParentheses(100000));
        ASSERT_TRUE(r.run.ok()) << r.run.describe();
        EXPECT_EQ(r.run.exitCode, 1);
        EXPECT_EQ(r.run.row(2), "Ошибка 32 : Структура слишком большая !");
        EXPECT_EQ(r.run.row(3), "((((((((((");
        EXPECT_EQ(r.run.mask(3), "YYYYYYYYYY");
        // The place of the parenthesis where the budget ran out, and why.
        EXPECT_EQ(r.run.row(4).rfind("Строка ", 0), 0u) << r.run.describe();
        // The hint is found from the cursor, as the last row written; column 1 below shows that
        // its line was ended.
        EXPECT_EQ(r.run.row(r.run.cursorRow - 1),
                  "Подсказка: конструкции вложены слишком глубоко для стека компилятора")
            << r.run.describe();
        EXPECT_EQ(r.run.cursorColumn, 1);
    }
}

} // namespace
