#include "terminal.h"

#include "exitcodes.h"

#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <termios.h>
#include <unistd.h>

namespace terminal {
namespace {

struct termios saved;
int savedFd = -1;

} // namespace

bool enterRawMode(int fd) {
    if (::tcgetattr(fd, &saved) != 0) return false;
    struct termios raw = saved;
    raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~OPOST;
    raw.c_lflag &= ~(ECHO | ECHONL | ICANON | IEXTEN);
    raw.c_lflag |= ISIG;
    raw.c_cflag &= ~(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    // TCSANOW keeps the keys typed before the start: they belong to the program.
    if (::tcsetattr(fd, TCSANOW, &raw) != 0) return false;
    savedFd = fd;
    return true;
}

void restore() {
    if (savedFd >= 0) ::tcsetattr(savedFd, TCSANOW, &saved);
}

} // namespace terminal

namespace signals {
namespace {

volatile sig_atomic_t pendingSignal = 0;
int wakePipe[2] = {-1, -1};
void (*signalHook)() = nullptr;

void handle(int signal) {
    if (pendingSignal != 0) {
        terminal::restore();
        ::_exit(exitcode::signalBase + signal);
    }
    pendingSignal = signal;
    if (wakePipe[1] >= 0) {
        ssize_t written = ::write(wakePipe[1], "!", 1);
        (void)written; // a full pipe already wakes the reader
    }
    if (signalHook) signalHook();
}

// The signals that end a process unless it catches them, but for the crashes (caught apart),
// SIGPIPE (ignored) and SIGKILL; the real-time signals end it too.
const int endingSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,
                             SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,
                             SIGPWR,  SIGSTKFLT, SIGSYS,  SIGTRAP};

void (*crashReport)(int) = nullptr;
int crashExitCode = 0;

void handleCrash(int signal) {
    terminal::restore();
    if (crashReport) crashReport(signal);
    ::_exit(crashExitCode);
}

} // namespace

void catchCrashes(void (*report)(int signal), int exitCode) {
    crashReport = report;
    crashExitCode = exitCode;
    struct sigaction action {};
    action.sa_handler = handleCrash;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND; // a crash in the report itself ends the process plainly
    for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
        ::sigaction(signal, &action, nullptr);
}

void install(void (*onSignal)()) {
    signalHook = onSignal;
    if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe[0] = wakePipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a wait for a key must see the signal
    // A signal comrun was started with ignored (under nohup, say) stays ignored.
    auto take = [&](int signal) {
        struct sigaction before {};
        ::sigaction(signal, &action, &before);
        if (before.sa_handler == SIG_IGN) ::sigaction(signal, &before, nullptr);
    };
    for (int signal : endingSignals) take(signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) take(signal);
    std::signal(SIGPIPE, SIG_IGN);
}

int pending() {
    return pendingSignal;
}

int wakeDescriptor() {
    return wakePipe[0];
}

} // namespace signals
