// Signals: every one that ends the compiler gives the terminal back; a broken output pipe
// ends nothing; Ctrl+Z stops the compiler with the terminal given back, and after fg the line
// being typed is drawn again and typed on in raw mode; a signal during a compile leaves what
// was written so far on disk.
#include "common.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

using namespace harness;
using namespace compilertest;

namespace {

const std::string oneToken = "a";

struct SignalCase {
    std::string name;
    int signal;
};

void PrintTo(const SignalCase &c, std::ostream *os) {
    *os << c.name;
}

const std::vector<SignalCase> endingSignals = {
    {"Hangup", SIGHUP}, {"Quit", SIGQUIT},    {"User1", SIGUSR1},   {"User2", SIGUSR2},
    {"Alarm", SIGALRM}, {"CpuTime", SIGXCPU}, {"Profile", SIGPROF}, {"RealTime", SIGRTMIN + 1},
};

class EndingSignal : public ::testing::TestWithParam<SignalCase> {};

// At the prompt, half a reply typed: the signal ends the compiler as itself, the terminal is
// cooked again, and no file is made.
TEST_P(EndingSignal, RestoresTheTerminal) {
    TempDir dir;
    dir.write("ab", oneToken);
    TerminalRun run;
    run.program = compiler;
    run.workDir = dir.path();
    Step step = answerPrompt("ab");
    step.signal = GetParam().signal;
    run.script = {step};
    auto r = runInTerminal(run);
    EXPECT_TRUE(r.ok()) << r.describe();
    EXPECT_FALSE(r.exited) << r.describe();
    EXPECT_EQ(r.signal, GetParam().signal) << r.describe();
    EXPECT_TRUE(r.terminalRestored) << r.describe();
    EXPECT_EQ(filesIn(dir), std::set<std::string>{"ab"});
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, ::testing::ValuesIn(endingSignals),
                         [](const auto &info) { return info.param.name; });

// Signals that end nothing at the prompt: SIGPIPE, and hang-up and Ctrl+C when the compiler
// was started with them ignored (as nohup and a shell's background job start it). The dialogue
// goes on, and the reply typed after them compiles.
TEST(Signals, IgnoredAtThePrompt) {
    struct IgnoredCase {
        std::string name;
        std::string startedIgnoring; // the shell's trap before it starts the compiler, or ""
        std::vector<int> signals;
    };
    const std::vector<IgnoredCase> cases = {
        {"broken pipe", "", {SIGPIPE}},
        {"hang-up and Ctrl+C ignored at the start", "HUP INT", {SIGHUP, SIGINT}},
    };
    for (const IgnoredCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("ab", oneToken);
        TerminalRun run;
        run.program = compiler;
        if (!c.startedIgnoring.empty()) {
            run.program = "/bin/sh";
            run.args = {"-c", "trap '' " + c.startedIgnoring + "; exec \"$0\"", compiler};
        }
        run.workDir = dir.path();
        for (int signal : c.signals) {
            Step step = run.script.empty() ? answerPrompt("a") : Step{.waitFor = prompt + "a"};
            step.signal = signal;
            run.script.push_back(step);
        }
        run.script.push_back(Step{.waitFor = prompt + "a", .keys = "b\r"});
        auto r = runInTerminal(run);
        expectScreen(r, "ab", withPlace(Screen{{errorLine1}, {}, 3, 1}, Place{1, 1, "a"}));
        EXPECT_EQ(dir.read("ab.skn"), "\x69\x01");
    }
}

// The compiler started in dir, in a session of its own (no terminal), with the file actions
// given, which it takes over, and SIGPIPE at its default; -1 when it could not be started.
pid_t spawnCompilerIn(const TempDir &dir, posix_spawn_file_actions_t &files) {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const char *argv[] = {compiler.c_str(), nullptr};
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, compiler.c_str(), &files, &attributes,
                              const_cast<char **>(argv), environ);
    std::filesystem::current_path(cwd);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    return spawned == 0 ? pid : -1;
}

// Standard output a pipe nobody reads: the report is lost, the run is not.
TEST(Signals, OutputPipeWithoutReader) {
    TempDir dir;
    dir.write("p.src", "a.b");
    dir.write("reply", "p.src\n");
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, dir.file("reply").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&files, ends[1], 1);
    pid_t pid = spawnCompilerIn(dir, files);
    ::close(ends[1]);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(toHex(dir.read("p.skn").value_or("")), "69 01");
}

// Ctrl+Z at the prompt under a shell with job control, then fg: the prompt and the typed
// "ab" are drawn again, the editor is raw again (no double echo) and the rest of the reply
// completes the name.
TEST(Signals, StopAndContinueAtThePrompt) {
    TempDir dir;
    dir.write("abc", oneToken);
    TerminalRun run;
    run.program = "/bin/bash";
    run.args = {"-c", "set -m; \"$0\"; echo stopped; fg >/dev/null", compiler};
    run.workDir = dir.path();
    // bash's report of the stop is cleared at once by the redraw: look for it in the output.
    run.script = {answerPrompt("ab"), Step{.waitFor = prompt + "ab", .keys = "\x1A"},
                  Step{.waitFor = "stopped", .where = Step::Where::Raw},
                  Step{.waitFor = prompt + "ab", .waitForRawMode = true, .keys = "c\r"}};
    auto r = runInTerminal(run);
    expectCleanEnd(r);
    EXPECT_EQ(r.row(1), prompt + "abc") << r.describe();
    EXPECT_EQ(r.row(2), errorLine1) << r.describe();
    EXPECT_EQ(r.exitCode, 1) << r.describe();
    EXPECT_EQ(dir.read("abc.skn"), "\x69\x01");
}

// The source comes from a pipe that stays open: the compiler has scanned what came and waits
// for more when the signal comes. The tokens scanned so far are in the token file; the image
// is there, empty.
class SignalDuringCompile : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalDuringCompile, LeavesTheFilesWrittenSoFar) {
    TempDir dir;
    const std::string fifo = dir.file("source");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<int> writeEnd{-1};
    std::atomic<bool> done{false};
    std::thread feeder([&] {
        int fd = ::open(fifo.c_str(), O_WRONLY); // waits for the compiler's standard input
        const std::string part = "var\r\nx : integer;\r\nendvar\r\nbegin\r\n";
        if (fd >= 0 && ::write(fd, part.data(), part.size()) == ssize_t(part.size())) writeEnd = fd;
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (fd >= 0) ::close(fd);
    });
    TerminalRun run = compilerRun(compiler, dir.path(), "");
    run.stdinFile = fifo;
    Step wait;
    wait.until = [&] {
        int unread = -1;
        return writeEnd >= 0 && ::ioctl(writeEnd, FIONREAD, &unread) == 0 && unread == 0;
    };
    Step fire = wait;
    fire.waitFor = ""; // and a moment for the scan of what was read
    fire.until = [&, since = std::optional<std::chrono::steady_clock::time_point>()]() mutable {
        if (!since) since = std::chrono::steady_clock::now();
        return std::chrono::steady_clock::now() - *since > std::chrono::milliseconds(200);
    };
    fire.signal = GetParam().signal;
    run.script.push_back(wait);
    run.script.push_back(fire);
    auto r = runInTerminal(run);
    done = true;
    feeder.join();
    EXPECT_TRUE(r.ok()) << r.describe();
    EXPECT_EQ(r.signal, GetParam().signal) << r.describe();
    EXPECT_TRUE(r.terminalRestored) << r.describe();
    EXPECT_EQ(toHex(dir.read(".skn").value_or("missing")),
              "63 01 69 01 73 3A 63 03 73 3B 63 1D 63 07");
    EXPECT_EQ(dir.read(".com"), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringCompile,
                         ::testing::Values(SignalCase{"Terminate", SIGTERM},
                                           SignalCase{"Interrupt", SIGINT}),
                         [](const auto &info) { return info.param.name; });

// Without a terminal the reply and the source come down one pipe, and the signal comes once
// the compiler has read the first lines. An ending signal still writes out the tokens scanned
// so far; a real-time one, which only a terminal needs caught, ends the compiler at once, so
// the token file holds only what had reached it: nothing, for a source this short.
TEST(Signals, DuringCompileWithoutATerminal) {
    struct Case {
        std::string name;
        int signal;
        std::string tokens; // the token file afterwards
    };
    const std::vector<Case> cases = {
        {"terminate", SIGTERM, "63 01 69 01 73 3A 63 03 73 3B 63 1D 63 07"},
        {"real-time", SIGRTMIN + 1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_adddup2(&files, ends[0], 0);
        posix_spawn_file_actions_addclose(&files, ends[1]);
        posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = spawnCompilerIn(dir, files);
        ::close(ends[0]);
        ASSERT_GT(pid, 0);
        // An empty reply: the source is the rest of standard input.
        const std::string part = "\nvar\r\nx : integer;\r\nendvar\r\nbegin\r\n";
        ASSERT_EQ(::write(ends[1], part.data(), part.size()), ssize_t(part.size()));
        for (int unread = 1; unread > 0;) {
            ASSERT_EQ(::ioctl(ends[1], FIONREAD, &unread), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the scan of what was read
        ASSERT_EQ(::kill(pid, c.signal), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ::close(ends[1]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), c.signal);
        EXPECT_EQ(toHex(dir.read(".skn").value_or("missing")), c.tokens);
        EXPECT_EQ(dir.read(".com"), "");
    }
}

} // namespace
