/*
 * Starts a program with three pipes as its standard streams, feeds its input and collects both
 * outputs until they close or the deadline passes. The parent polls the two output pipes, and an
 * interactive run sends its keys and signal once the awaited text has shown up in the collected
 * output. A descriptor of -1 means "closed" throughout, and the loop ends on it. The exit status
 * is collected last, under the same deadline.
 */
#include "piperun.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace piperun {
namespace {

using Clock = std::chrono::steady_clock;

// Both ends are close-on-exec, so after exec the program holds just the dup2 copies. If it kept
// its own copy of the write end of its input, it would never see end of file.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) read = fds[0], write = fds[1];
    }
};

// Setting -1 makes a second close harmless, and poll skips negative descriptors.
void closeFd(int &fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The child gets a process group of its own, so that kill(-pid) also reaches processes it starts.
[[noreturn]] void execChild(const Run &run, Pipe &in, Pipe &out, Pipe &err) {
    ::dup2(in.read, 0);
    ::dup2(out.write, 1);
    ::dup2(err.write, 2);
    ::setpgid(0, 0);
    for (const auto &[name, value] : run.env) ::setenv(name.c_str(), value.c_str(), 1);
    std::vector<char *> argv{const_cast<char *>(run.program.c_str())};
    for (const auto &arg : run.args) argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(run.program.c_str(), argv.data());
    ::_exit(127);
}

// Moves what is readable on fd into text; closes fd at its end.
void drain(int &fd, std::string &text) {
    char buffer[4096];
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    else if (got == 0 || errno != EINTR)
        closeFd(fd);
}

// `done` survives between calls, so keys appended to `pending` later go out without repeating
// earlier bytes: after "ab" (done = 2), adding "cd" writes just "cd".
struct Feeder {
    std::string pending;
    std::size_t done = 0;
    void feed(int &fd, bool closeWhenDone) {
        while (done < pending.size()) {
            ssize_t wrote = ::write(fd, pending.data() + done, pending.size() - done);
            if (wrote < 0 && errno == EAGAIN) return;
            if (wrote < 0) {
                closeFd(fd);
                return;
            }
            done += static_cast<std::size_t>(wrote);
        }
        if (closeWhenDone) closeFd(fd);
    }
};

// Waits for the end of the program, killing it once the deadline has passed.
void finishChild(pid_t pid, Clock::time_point deadline, Result &result) {
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            result.timedOut = true;
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // exitCode keeps its -1 when a signal ended the program.
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

} // namespace

Result run(const Run &run) {
    std::signal(SIGPIPE, SIG_IGN);
    Pipe in, out, err;
    Result result;
    pid_t pid = ::fork();
    if (pid == 0) execChild(run, in, out, err);
    // While the parent held the write ends of the outputs, its reads would never report end of
    // file.
    closeFd(in.read);
    closeFd(out.write);
    closeFd(err.write);
    if (run.closeOutput) closeFd(out.read);
    ::fcntl(in.write, F_SETFL, O_NONBLOCK);

    Feeder feeder{run.input};
    // A run without interaction counts as already done, which skips the branch in the loop.
    bool interacted = !run.interactive;
    const auto deadline = Clock::now() + run.timeout;
    feeder.feed(in.write, !run.interactive);
    while (out.read >= 0 || err.read >= 0) {
        if (!interacted && result.out.find(run.interaction.waitFor) != std::string::npos) {
            interacted = true;
            feeder.pending += run.interaction.keys;
            feeder.feed(in.write, false);
            if (run.interaction.signal) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                ::kill(pid, run.interaction.signal);
                if (!run.interaction.keysAfterSignal.empty()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    feeder.pending += run.interaction.keysAfterSignal;
                    feeder.feed(in.write, false);
                }
            }
        }
        if (Clock::now() > deadline) {
            result.timedOut = true;
            ::kill(-pid, SIGKILL);
            break;
        }
        // A hang-up also sets revents, so drain gets its zero read and closes the descriptor.
        struct pollfd waits[] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}};
        if (::poll(waits, 2, 50) <= 0) continue;
        if (waits[0].revents) drain(out.read, result.out);
        if (waits[1].revents) drain(err.read, result.err);
    }
    // Closed before the wait, so a program still reading its input gets end of file instead of
    // blocking until the deadline.
    closeFd(in.write);
    closeFd(out.read);
    closeFd(err.read);
    finishChild(pid, deadline, result);
    return result;
}

Run command(std::string program, std::vector<std::string> args) {
    Run run;
    run.program = std::move(program);
    run.args = std::move(args);
    return run;
}

std::string Result::describe() const {
    std::string text = timedOut ? "timed out; " : "";
    text += "exit code " + std::to_string(exitCode);
    if (signal) text += ", signal " + std::to_string(signal);
    return text + "\nstdout: [" + out + "]\nstderr: [" + err + "]";
}

} // namespace piperun
