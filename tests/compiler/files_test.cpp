// The input/output failure stop: one line "Runtime error n : what : file" on row 2, exit code n,
// and nothing of the later files created; and the protection of the source file from being
// overwritten as the token file or the image.
#include "common.h"

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace harness;
using namespace compilertest;

namespace {

struct FailureCase {
    std::string name;
    std::function<void(const TempDir &)> setUp;
    std::string reply;
    std::string line; // row 2
    int exitCode;
    std::set<std::string> filesAfter;                         // everything in the folder
    std::vector<std::pair<std::string, std::string>> content; // files and their bytes afterwards
};

void PrintTo(const FailureCase &c, std::ostream *os) {
    *os << c.name;
}

const std::string oneToken = "a";

void source(const TempDir &dir, const std::string &name) {
    dir.write(name, oneToken);
}

const std::vector<FailureCase> failureCases = {
    {"MissingSource",
     [](const TempDir &) {},
     "nosuch.src",
     "Runtime error 2 : file not found : nosuch.src",
     2,
     {},
     {}},
    {"MissingSourceLeavesEarlierFilesAlone",
     [](const TempDir &d) {
         d.write("p.skn", "old tokens");
         d.write("p.com", "old image");
     },
     "p.src",
     "Runtime error 2 : file not found : p.src",
     2,
     {"p.skn", "p.com"},
     {{"p.skn", "old tokens"}, {"p.com", "old image"}}},
    {"MissingFolder",
     [](const TempDir &) {},
     "nodir/p.src",
     "Runtime error 3 : path not found : nodir/p.src",
     3,
     {},
     {}},
    {"FolderWhereTheImageGoes",
     [](const TempDir &d) {
         source(d, "p.src");
         ::mkdir(d.file("p.com").c_str(), 0755);
     },
     "p.src",
     "Runtime error 5 : access denied : p.com",
     5,
     {"p.src", "p.skn", "p.com"},
     {{"p.skn", ""}, {"p.src", oneToken}}},
    {"FolderWhereTheTokenFileGoes",
     [](const TempDir &d) {
         source(d, "p.src");
         ::mkdir(d.file("p.skn").c_str(), 0755);
     },
     "p.src",
     "Runtime error 5 : access denied : p.skn",
     5,
     {"p.src", "p.skn"},
     {}},

    // Source protection: the run stops before the file that is the source is created.
    {"ReplyNamesTheTokenFile",
     [](const TempDir &d) { source(d, "a.skn"); },
     "a.skn",
     "Runtime error 5 : access denied : a.skn is the source file",
     5,
     {"a.skn"},
     {{"a.skn", oneToken}}},
    {"ReplyNamesTheImage",
     [](const TempDir &d) { source(d, "x.com"); },
     "x.com",
     "Runtime error 5 : access denied : x.com is the source file",
     5,
     {"x.com", "x.skn"},
     {{"x.com", oneToken}, {"x.skn", ""}}},
    {"TokenFileIsALinkToTheSource",
     [](const TempDir &d) {
         source(d, "p.src");
         ::symlink("p.src", d.file("p.skn").c_str());
     },
     "p.src",
     "Runtime error 5 : access denied : p.skn is the source file",
     5,
     {"p.src", "p.skn"},
     {{"p.src", oneToken}}},
    {"ImageIsAHardLinkToTheSource",
     [](const TempDir &d) {
         source(d, "p.src");
         ::link(d.file("p.src").c_str(), d.file("p.com").c_str());
     },
     "p.src",
     "Runtime error 5 : access denied : p.com is the source file",
     5,
     {"p.src", "p.skn", "p.com"},
     {{"p.src", oneToken}, {"p.skn", ""}}},
};

class FailureStop : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureStop, OneLineAndItsExitCode) {
    const FailureCase &c = GetParam();
    TempDir dir;
    c.setUp(dir);
    auto r = runInTerminal(compilerRun(compiler, dir.path(), c.reply));
    expectScreen(r, c.reply, Screen{{c.line}, {}, 3, c.exitCode});
    EXPECT_EQ(filesIn(dir), c.filesAfter);
    for (const auto &[file, bytes] : c.content) EXPECT_EQ(dir.read(file), bytes) << file;
}

INSTANTIATE_TEST_SUITE_P(Files, FailureStop, ::testing::ValuesIn(failureCases),
                         [](const auto &info) { return info.param.name; });

// A reply of 83 characters or more: cut to 79, the token file's name is the source's name.
TEST(SourceProtection, LongReplyCutToTheSourceName) {
    TempDir dir;
    const std::string name = std::string(75, 'q') + ".src";
    source(dir, name);
    auto r = runInTerminal(compilerRun(compiler, dir.path(), name + "abcd"));
    expectCleanEnd(r);
    EXPECT_EQ(r.exitCode, 5) << r.describe();
    std::string text = r.text();
    EXPECT_NE(text.find("Runtime error 5 : access denied : "), std::string::npos) << r.describe();
    EXPECT_NE(text.find("is the source file"), std::string::npos) << r.describe();
    EXPECT_EQ(dir.read(name), oneToken);
    EXPECT_EQ(filesIn(dir), std::set<std::string>{name});
}

// The empty reply with standard input redirected from the file that would become the token file.
TEST(SourceProtection, StandardInputIsTheTokenFile) {
    TempDir dir;
    dir.write(".skn", oneToken);
    TerminalRun run = compilerRun(compiler, dir.path(), "");
    run.stdinFile = dir.file(".skn");
    auto r = runInTerminal(run);
    expectCleanEnd(r);
    EXPECT_EQ(r.exitCode, 5) << r.describe();
    EXPECT_EQ(r.row(2).rfind("Runtime error 5 : access denied : ", 0), 0u) << r.describe();
    EXPECT_EQ(dir.read(".skn"), oneToken);
}

// Whatever the operating system reports for a source that cannot be read, the stop names a
// number and ends with it.
// Whether everyone may run the program at path: every folder above it searchable by others.
bool runnableByOthers(std::string path) {
    struct stat info;
    for (; !path.empty(); path = path.substr(0, path.rfind('/')))
        if (::stat(path.c_str(), &info) != 0 || !(info.st_mode & S_IXOTH)) return false;
    return true;
}

// A read-only folder stops nothing for root, so root runs the compiler as nobody.
TEST(Files, ReadOnlyFolder) {
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    ::mkdir(dir.file("ro").c_str(), 0755);
    dir.write("ro/p.src", oneToken);
    ::chmod(dir.file("ro/p.src").c_str(), 0644);
    ::chmod(dir.file("ro").c_str(), 0555);
    TerminalRun run = compilerRun(COMPILER_PATH, dir.path(), "ro/p.src");
    if (::geteuid() == 0) {
        if (::access("/usr/bin/setpriv", X_OK) != 0 || !runnableByOthers(COMPILER_PATH))
            GTEST_SKIP() << "cannot run the compiler as another user here";
        run.args = {"--reuid=65534", "--regid=65534", "--clear-groups", run.program};
        run.program = "/usr/bin/setpriv";
    }
    TerminalResult r = runInTerminal(run);
    ::chmod(dir.file("ro").c_str(), 0755);
    expectScreen(r, "ro/p.src", Screen{{"Runtime error 5 : access denied : ro/p.skn"}, {}, 3, 5});
    EXPECT_FALSE(dir.exists("ro/p.skn"));
}

TEST(Files, SourceIsAFolder) {
    TempDir dir;
    ::mkdir(dir.file("d.src").c_str(), 0755);
    auto r = runInTerminal(compilerRun(compiler, dir.path(), "d.src"));
    expectCleanEnd(r);
    ASSERT_EQ(r.row(2).rfind("Runtime error ", 0), 0u) << r.describe();
    EXPECT_EQ(r.row(2).substr(14, r.row(2).find(' ', 14) - 14), std::to_string(r.exitCode))
        << r.describe();
    EXPECT_NE(r.exitCode, 0);
}

// A full program whose image goes to a device that is always full: the first byte of the image
// fails.
TEST(Files, DiskFullWhileWritingTheImage) {
    TempDir dir;
    dir.write("p.src", "var\r\nx : integer;\r\nendvar\r\nbegin\r\nequal : x , {5};\r\n"
                       "write({x});\r\nend\r\n");
    ::symlink("/dev/full", dir.file("p.com").c_str());
    auto r = runInTerminal(compilerRun(compiler, dir.path(), "p.src"));
    expectScreen(r, "p.src", Screen{{"Runtime error 101 : disk write error : p.com"}, {}, 3, 101});
}

} // namespace
