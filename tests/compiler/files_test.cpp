// The input/output failure stop: one line "Runtime error n : what : file" on row 2, exit code n,
// and nothing of the later files created; and the protection of the source file from being
// overwritten as the token file or the image.
#include "common.h"

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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
    std::string shell = ""; // when given: the compiler runs as "$0" of this shell command
};

void PrintTo(const FailureCase &c, std::ostream *os) {
    *os << c.name;
}

const std::string oneToken = "a";

void source(const TempDir &dir, const std::string &name) {
    dir.write(name, oneToken);
}

// A file the compiler must never write through a link: outside the folder of the run.
struct Victim {
    std::string folder = [] {
        char name[] = "/tmp/victim-XXXXXX";
        return std::string(::mkdtemp(name));
    }();
    std::string file = folder + "/victim";
    Victim() { writeFile(file, "precious"); }
    ~Victim() {
        ::unlink(file.c_str());
        ::rmdir(folder.c_str());
    }
};
const Victim victim;

// A socket in the file system: opening it fails with "no such device or address".
void makeSocket(const std::string &path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    ::close(fd);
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

    // Outputs never go through a symbolic link, and never are one file.
    {"ImageIsALinkToAnotherFile",
     [](const TempDir &d) {
         source(d, "p.src");
         ::symlink(victim.file.c_str(), d.file("p.com").c_str());
     },
     "p.src",
     "Runtime error 5 : access denied : p.com is a symbolic link",
     5,
     {"p.src", "p.skn", "p.com"},
     {{"p.skn", ""}, {"p.com", "precious"}}},
    {"TokenFileIsADanglingLink",
     [](const TempDir &d) {
         source(d, "p.src");
         ::symlink(d.file("made-by-the-link").c_str(), d.file("p.skn").c_str());
     },
     "p.src",
     "Runtime error 5 : access denied : p.skn is a symbolic link",
     5,
     {"p.src", "p.skn"},
     {}},
    // A named pipe without a reader would hold the run up; with one, it is no file either.
    {"ImageIsANamedPipe",
     [](const TempDir &d) {
         source(d, "p.src");
         ::mkfifo(d.file("p.com").c_str(), 0644);
     },
     "p.src",
     "Runtime error 5 : access denied : p.com is not a regular file",
     5,
     {"p.src", "p.skn", "p.com"},
     {{"p.skn", ""}}},
    {"TokenFileIsANamedPipeWithAReader",
     [](const TempDir &d) {
         source(d, "p.src");
         ::mkfifo(d.file("p.skn").c_str(), 0644);
         // The reader stays open until the test program ends.
         if (::open(d.file("p.skn").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) < 0)
             ADD_FAILURE() << "no reader for the pipe";
     },
     "p.src",
     "Runtime error 5 : access denied : p.skn is not a regular file",
     5,
     {"p.src", "p.skn"},
     {}},
    {"TokenFileIsALinkToTheImage",
     [](const TempDir &d) {
         source(d, "p.src");
         d.write("p.com", "old image");
         ::symlink("p.com", d.file("p.skn").c_str());
     },
     "p.src",
     "Runtime error 5 : access denied : p.com is the token file",
     5,
     {"p.src", "p.skn", "p.com"},
     {{"p.com", "old image"}}},
    {"TokenFileIsAHardLinkToTheImage",
     [](const TempDir &d) {
         source(d, "p.src");
         d.write("p.com", "old image");
         ::link(d.file("p.com").c_str(), d.file("p.skn").c_str());
     },
     "p.src",
     "Runtime error 5 : access denied : p.com is the token file",
     5,
     {"p.src", "p.skn", "p.com"},
     {{"p.com", "old image"}}},

    // What the system reports, as the failure it is.
    {"SourceReadFails",
     [](const TempDir &d) { ::symlink("/proc/self/mem", d.file("m.src").c_str()); },
     "m.src",
     "Runtime error 100 : disk read error : m.src",
     100,
     {"m.src", "m.skn", "m.com"},
     {{"m.skn", ""}, {"m.com", ""}}},
    {"SourceIsALinkLoop",
     [](const TempDir &d) { ::symlink("l.src", d.file("l.src").c_str()); },
     "l.src",
     "Runtime error 3 : path not found : l.src",
     3,
     {"l.src"},
     {}},
    {"SourceIsAFolder",
     [](const TempDir &d) { ::mkdir(d.file("d.src").c_str(), 0755); },
     "d.src",
     "Runtime error 5 : access denied : d.src",
     5,
     {"d.src"},
     {}},
    {"SourceIsASocket", // a file that cannot be opened at all
     [](const TempDir &d) { makeSocket(d.file("s.src")); },
     "s.src",
     "Runtime error 5 : access denied : s.src",
     5,
     {"s.src"},
     {}},
    {"SourceIsADanglingLink",
     [](const TempDir &d) { ::symlink("gone.src", d.file("l.src").c_str()); },
     "l.src",
     "Runtime error 2 : file not found : l.src",
     2,
     {"l.src"},
     {}},
    {"FolderOfTheSourceIsAFile",
     [](const TempDir &d) { source(d, "f"); },
     "f/p.src",
     "Runtime error 3 : path not found : f/p.src",
     3,
     {"f"},
     {}},
    {"FolderOfTheSourceIsMissing",
     [](const TempDir &) {},
     "none/p.src",
     "Runtime error 3 : path not found : none/p.src",
     3,
     {},
     {}},
    {"EmptyReplyWithStandardInputClosed",
     [](const TempDir &) {},
     "",
     "Runtime error 5 : access denied : standard input is closed",
     5,
     {},
     {},
     "exec \"$0\" <&-"},
};

class FailureStop : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureStop, OneLineAndItsExitCode) {
    const FailureCase &c = GetParam();
    TempDir dir;
    c.setUp(dir);
    TerminalRun run = compilerRun(compiler, dir.path(), c.reply);
    if (!c.shell.empty()) {
        run.args = {"-c", c.shell, compiler};
        run.program = "/bin/sh";
    }
    auto r = runInTerminal(run);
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

// A reply of 82 characters: both names cut to 79 are the base and a dot, one file.
TEST(SourceProtection, ReplyWhoseTwoNamesAreCutAlike) {
    TempDir dir;
    const std::string q78(78, 'q');
    source(dir, q78 + "x");
    auto r = runInTerminal(compilerRun(compiler, dir.path(), q78 + "xxxx"));
    expectCleanEnd(r);
    EXPECT_EQ(r.exitCode, 5) << r.describe();
    EXPECT_EQ(r.row(3) + r.row(4),
              "Runtime error 5 : access denied : " + q78 + ". is the token file")
        << r.describe();
    EXPECT_EQ(filesIn(dir), std::set<std::string>{q78 + "x"});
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

// A full program whose image passes the file size limit half way: the failure is reported,
// and the bytes that reached the disk start with int 20h, so that they end at once if run.
TEST(Files, DiskFullWhileWritingTheImage) {
    TempDir dir;
    const std::string text(200, 'a');
    std::string program = "var\r\nx : integer;\r\nendvar\r\nbegin\r\n";
    for (int i = 0; i < 3; ++i) program += "write(\"" + text + "\");\r\n";
    dir.write("p.src", program + "end\r\n");
    TerminalRun run = compilerRun("/bin/sh", dir.path(), "p.src");
    run.args = {"-c", "ulimit -f 1; exec \"$0\"", compiler}; // 512 bytes
    auto r = runInTerminal(run);
    expectScreen(r, "p.src", Screen{{"Runtime error 101 : disk write error : p.com"}, {}, 3, 101});
    auto image = dir.read("p.com").value_or("");
    ASSERT_EQ(image.size(), 512u);
    EXPECT_EQ(toHex(image.substr(0, 12)), "CD 20 00 00 50 8C C8 8E D8 E9 5E 02");
    EXPECT_EQ(image.substr(14, 200), text);
}

// Without a reply at all (the input ends before its first byte) no name is taken: nothing
// is made, not even the files of the empty reply.
TEST(Files, NoReplyMakesNothing) {
    for (const std::string shell : {"exec \"$0\" </dev/null", "exec \"$0\" <&-"}) {
        TempDir dir;
        PipeRun run;
        run.program = "/bin/sh";
        run.args = {"-c", shell, compiler};
        run.workDir = dir.path();
        auto r = runWithoutTerminal(run);
        ASSERT_TRUE(r.ok()) << shell << "\n" << r.describe();
        EXPECT_EQ(r.exitCode, 2) << shell << "\n" << r.describe();
        EXPECT_EQ(r.out, prompt + "\nRuntime error 2 : file not found : no file name was given\n")
            << shell << "\n"
            << r.describe();
        EXPECT_EQ(filesIn(dir), std::set<std::string>{}) << shell;
    }
}

} // namespace

namespace {

// Faults that need the run's limits or names a terminal cannot show: the reply from a pipe.
struct PipedFailureCase {
    std::string name;
    std::string shell; // the compiler runs as "$0" of this command
    std::string reply;
    std::string line; // after the prompt's line
    int exitCode;
    std::set<std::string> filesAfter;
};

// 75 characters of four bytes each: a name the system refuses as too long, cut as characters.
const std::string fourByteName = [] {
    std::string name;
    for (int i = 0; i < 75; ++i) name += "\U00010400";
    return name + ".src";
}();

const std::vector<PipedFailureCase> pipedFailureCases = {
    {"NameTooLongForTheSystem",
     "exec \"$0\"",
     fourByteName,
     "Runtime error 3 : path not found : " + fourByteName,
     3,
     {"p.src"}},
    // Standard streams and the source take four numbers, the token file the fifth.
    {"TooManyOpenFiles",
     "ulimit -n 5; exec \"$0\"",
     "p.src",
     "Runtime error 5 : access denied : p.com",
     5,
     {"p.src", "p.skn"}},
};

void PrintTo(const PipedFailureCase &c, std::ostream *os) {
    *os << c.name;
}

class PipedFailureStop : public ::testing::TestWithParam<PipedFailureCase> {};

TEST_P(PipedFailureStop, OneLineAndItsExitCode) {
    const PipedFailureCase &c = GetParam();
    TempDir dir;
    source(dir, "p.src");
    PipeRun run;
    run.program = "/bin/sh";
    run.args = {"-c", c.shell, compiler};
    run.workDir = dir.path();
    run.stdinData = c.reply + "\n";
    auto r = runWithoutTerminal(run);
    ASSERT_TRUE(r.ok()) << r.describe();
    EXPECT_EQ(r.exitCode, c.exitCode) << r.describe();
    EXPECT_EQ(r.out, prompt + "\n" + c.line + "\n") << r.describe();
    EXPECT_EQ(filesIn(dir), c.filesAfter);
}

INSTANTIATE_TEST_SUITE_P(Files, PipedFailureStop, ::testing::ValuesIn(pipedFailureCases),
                         [](const auto &info) { return info.param.name; });

} // namespace
