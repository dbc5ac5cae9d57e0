/*
 * Runs programs for the tests, either on a pseudo-terminal or on three pipes, and records their
 * output and how they ended. On the terminal, each chunk of output goes both into the raw record
 * and into a libvterm emulator, and the script's steps wait for text in one of these before they
 * type keys or send a signal. Both runners prepare the arguments before the fork, share the
 * child's last steps up to exec, and poll in short turns under a deadline. Around them stand
 * temporary folders, hex and code page conversion, and a helper that compiles one source through
 * the compiler's prompt.
 */
#include "harness/harness.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iconv.h>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

extern char **environ;

namespace harness {
namespace {

using Clock = std::chrono::steady_clock;

// How long a run may still take to hand over its last output once the program has ended.
constexpr auto drainGrace = std::chrono::seconds(2);

// A write to a pipe whose reader has gone must fail with EPIPE, not end the test.
void ignoreSigpipe() {
    // The initialiser of a local static runs once, however often the runners call this. The
    // setting holds for the whole test process.
    static const bool once = [] {
        std::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)once;
}

bool isLocaleVariable(std::string_view name) {
    return name == "LANG" || name == "LANGUAGE" || name.starts_with("LC_") || name == "TERM";
}

// The program's environment: ours without locale and terminal settings, then the defaults,
// then the run's additions, each replacing an earlier entry of the same name.
std::vector<std::string> buildEnvironment(const Environment &additions) {
    std::vector<std::pair<std::string, std::string>> vars;
    for (char **e = environ; *e; ++e) {
        std::string_view entry(*e);
        auto eq = entry.find('=');
        // An entry without '=' has no name to compare and is left out.
        if (eq == std::string_view::npos) continue;
        std::string name(entry.substr(0, eq));
        if (isLocaleVariable(name) || name == "NO_COLOR") continue; // a run sets it itself
        vars.emplace_back(name, std::string(entry.substr(eq + 1)));
    }
    // Replacing in place keeps one entry per name, as a program given two could pick either. An
    // addition of TERM=dumb thus overwrites the xterm set below.
    auto set = [&](const std::string &name, const std::string &value) {
        for (auto &v : vars)
            if (v.first == name) {
                v.second = value;
                return;
            }
        vars.emplace_back(name, value);
    };
    set("LANG", "C.UTF-8");
    set("TERM", "xterm");
    for (const auto &[name, value] : additions) set(name, value);
    std::vector<std::string> out;
    for (const auto &[name, value] : vars) out.push_back(name + "=" + value);
    return out;
}

// argv/envp arrays prepared before fork, so that the child only calls exec.
struct ExecArgs {
    // argv and envp point into the strings of these two vectors. The strings must be complete
    // before the pointers are taken, since growing a vector moves them, and a copy of this struct
    // would still point into the original.
    std::vector<std::string> argStrings;
    std::vector<std::string> envStrings;
    std::vector<char *> argv;
    std::vector<char *> envp;

    ExecArgs(const std::string &program, const std::vector<std::string> &args,
             const Environment &env) {
        argStrings.push_back(program);
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        envStrings = buildEnvironment(env);
        for (auto &s : argStrings) argv.push_back(s.data());
        argv.push_back(nullptr);
        for (auto &s : envStrings) envp.push_back(s.data());
        envp.push_back(nullptr);
    }
};

// Plain write needs no lock or buffer, which matters between fork and exec. The text arrives in
// the run's captured output, where a failed test shows it.
void writeAllToChildStderr(const char *text) {
    ssize_t ignored = ::write(2, text, std::strlen(text));
    (void)ignored;
}

// In the child after fork: move to the folder and start the program with its three standard
// streams and nothing else (a test runner's own files stay behind); never returns.
[[noreturn]] void execInChild(const ExecArgs &exec, const std::string &workDir) {
    // An ignored signal stays ignored across exec, so the parent's setting has to be undone for
    // the program to start with the usual one.
    std::signal(SIGPIPE, SIG_DFL);
    ::close_range(3, ~0U, 0);
    if (!workDir.empty() && ::chdir(workDir.c_str()) != 0) {
        writeAllToChildStderr("harness: cannot enter the working folder\n");
        // _exit leaves out the exit handlers and buffered output that the child inherited from the
        // test process. 126 and 127 follow the shell's use of these codes.
        _exit(126);
    }
    ::execve(exec.argv[0], exec.argv.data(), exec.envp.data());
    writeAllToChildStderr("harness: cannot start the program\n");
    _exit(127);
}

// A readable descriptor holding `data`, for a program's standard input.
int memoryFile(const std::string &data) {
    // A memory file takes the whole input before the program exists, while a pipe would block once
    // full. The position is set back to 0 at the end, because the child shares it and would
    // otherwise start reading at the end of the data.
    int fd = ::memfd_create("harness-stdin", 0);
    if (fd < 0) throw std::runtime_error("memfd_create failed");
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            ::close(fd);
            throw std::runtime_error("cannot fill the standard input file");
        }
        done += static_cast<std::size_t>(n);
    }
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

// Encodes one code point as UTF-8 in one to four bytes, with six bits in each byte after the
// first. U+0416 takes two: 0xC0 | 0x10 = D0, then 0x80 | 0x16 = 96.
void appendUtf8(std::string &out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Returns once everything is written, or false on an error other than a interruption or a full
// descriptor. A full one is waited for in turns of 100 ms.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The terminal emulator that the program's output is fed into.
class Emulator {
  public:
    // The reply callback keeps the address of master_, so the emulator must stay where it was
    // built; copying is deleted for that reason, and because two copies would free the same
    // terminal.
    explicit Emulator(int master) : master_(master) {
        vt_ = vterm_new(screenRows, screenColumns);
        vterm_set_utf8(vt_, 1);
        // Replies to the program's queries (cursor position and the like) go back to it.
        vterm_output_set_callback(
            vt_,
            [](const char *s, size_t len, void *user) {
                writeAll(*static_cast<int *>(user), std::string_view(s, len));
            },
            &master_);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_reset(screen_, 1);
        state_ = vterm_obtain_state(vt_);
        // Palette entry 11 is turned into RGB once, so that colourLetter recognises this yellow
        // both as an index and as a direct colour.
        vterm_state_get_palette_color(state_, 11, &yellow_);
        vterm_state_convert_color_to_rgb(state_, &yellow_);
    }
    ~Emulator() { vterm_free(vt_); }
    Emulator(const Emulator &) = delete;
    Emulator &operator=(const Emulator &) = delete;

    void feed(const char *bytes, std::size_t n) { vterm_input_write(vt_, bytes, n); }

    // The 80x25 cells as text, rows joined by '\n', blanks kept.
    std::string fullText() const {
        std::string out;
        for (int r = 0; r < screenRows; ++r) {
            if (r) out += '\n';
            out += rowText(r);
        }
        return out;
    }

    std::string rowText(int r) const {
        std::string out;
        // The step is the width of the cell, so a character two columns wide is taken once. A
        // width of 0 still moves on by one, which keeps the loop finite.
        for (int c = 0; c < screenColumns;) {
            VTermScreenCell cell;
            vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
            // A cell nothing was written to has no characters; it becomes a blank so that later
            // text keeps its column.
            if (cell.chars[0] == 0) {
                out += ' ';
            } else {
                // A cell can hold a base character and combining marks, and they are written in
                // that order.
                for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i)
                    appendUtf8(out, cell.chars[i]);
            }
            c += cell.width > 0 ? cell.width : 1;
        }
        return out;
    }

    // One letter per column: '.' for the default colour, 'Y' for yellow, 'o' for another. A wide
    // character covers two columns, so a row's mask can then be longer than its text.
    std::string rowMask(int r) const {
        std::string out;
        for (int c = 0; c < screenColumns; ++c) {
            VTermScreenCell cell;
            vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
            out += colourLetter(cell.fg);
        }
        return out;
    }

    void cursor(int &row, int &column) const {
        VTermPos pos;
        vterm_state_get_cursorpos(state_, &pos);
        // libvterm counts from 0, the results from 1, as row() and mask() do.
        row = pos.row + 1;
        column = pos.col + 1;
    }

    // Looks at the colour the next character would get, which tells whether the program reset its
    // colour even if it wrote nothing afterwards.
    bool penIsDefault() const {
        VTermValue value;
        vterm_state_get_penattr(state_, VTERM_ATTR_FOREGROUND, &value);
        return VTERM_COLOR_IS_DEFAULT_FG(&value.color);
    }

  private:
    char colourLetter(const VTermColor &fg) const {
        // "Default" is a flag beside the kind of colour, so it is tested first; the tests below
        // would treat such a colour as one the program had set.
        if (VTERM_COLOR_IS_DEFAULT_FG(&fg)) return '.';
        if (VTERM_COLOR_IS_INDEXED(&fg)) return fg.indexed.idx == 11 ? 'Y' : 'o';
        if (fg.rgb.red == yellow_.rgb.red && fg.rgb.green == yellow_.rgb.green &&
            fg.rgb.blue == yellow_.rgb.blue)
            return 'Y';
        return 'o';
    }

    int master_;
    VTerm *vt_;
    VTermScreen *screen_;
    VTermState *state_;
    VTermColor yellow_;
};

std::string rtrim(std::string s, char c) {
    while (!s.empty() && s.back() == c) s.pop_back();
    return s;
}

// Asking the master gives the settings of the terminal the program sees. Both line input and echo
// must be off; with just one of them off, neither this nor inCookedMode holds.
bool inRawMode(int master) {
    termios t;
    if (::tcgetattr(master, &t) != 0) return false;
    return (t.c_lflag & (ICANON | ECHO)) == 0;
}

bool inCookedMode(int master) {
    termios t;
    if (::tcgetattr(master, &t) != 0) return false;
    return (t.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO);
}

// Control bytes become \xNN, so a printed result cannot disturb the terminal of whoever reads it.
// ESC shows as \x1B, and UTF-8 text stays readable.
std::string shown(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string statusText(bool exited, int exitCode, int signal, bool timedOut) {
    // Comes first because the runners throw away the status of a program they killed at the
    // deadline, which leaves `exited` and `signal` unset.
    if (timedOut) return "timed out";
    if (exited) return "exit code " + std::to_string(exitCode);
    if (signal)
        return "killed by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
    return "no exit status";
}

void recordStatus(int status, bool &exited, int &exitCode, int &signal) {
    if (WIFEXITED(status)) {
        exited = true;
        exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        signal = WTERMSIG(status);
    }
}

} // namespace

// Rows count from 1. A number out of range gives a static empty string, so the returned reference
// is valid for it too and a test simply sees an empty row.
const std::string &TerminalResult::row(int n) const {
    static const std::string none;
    return n >= 1 && n <= static_cast<int>(rows.size()) ? rows[n - 1] : none;
}

const std::string &TerminalResult::mask(int n) const {
    static const std::string none;
    return n >= 1 && n <= static_cast<int>(masks.size()) ? masks[n - 1] : none;
}

// Drops the empty rows at the bottom but keeps those between lines of text, so line numbers still
// match the rows.
std::string TerminalResult::text() const {
    std::size_t last = rows.size();
    while (last > 0 && rows[last - 1].empty()) --last;
    std::string out;
    for (std::size_t i = 0; i < last; ++i) {
        if (i) out += '\n';
        out += rows[i];
    }
    return out;
}

std::string TerminalResult::describe() const {
    std::ostringstream out;
    out << statusText(exited, exitCode, signal, timedOut);
    if (!failure.empty()) out << "; " << failure;
    out << "\ncursor at row " << cursorRow << " column " << cursorColumn << "\nscreen:\n";
    // A row without text is still listed if its mask has letters, such as coloured blanks.
    std::size_t last = rows.size();
    while (last > 0 && rows[last - 1].empty() && masks[last - 1].empty()) --last;
    for (std::size_t i = 0; i < last; ++i) {
        out << (i + 1 < 10 ? " " : "") << i + 1 << " |" << rows[i] << "\n";
        if (!masks[i].empty()) out << "   |" << masks[i] << "\n";
    }
    return out.str();
}

TerminalResult runInTerminal(const TerminalRun &run) {
    ignoreSigpipe();
    TerminalResult result;
    ExecArgs exec(run.program, run.args, run.env);

    int stdinFd = -1;
    // Given data wins over a file; with neither, standard input stays the terminal.
    if (run.stdinData) {
        stdinFd = memoryFile(*run.stdinData);
    } else if (!run.stdinFile.empty()) {
        stdinFd = ::open(run.stdinFile.c_str(), O_RDONLY | O_CLOEXEC);
        if (stdinFd < 0) throw std::runtime_error("cannot open " + run.stdinFile);
    }

    // The same size as the emulator's screen, so that a program which asks for the width wraps its
    // lines where the emulator does.
    winsize size{};
    size.ws_row = screenRows;
    size.ws_col = screenColumns;
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
        if (stdinFd >= 0) ::close(stdinFd);
        throw std::runtime_error("forkpty failed");
    }
    if (pid == 0) {
        // forkpty has already made the terminal all three standard streams; just the input is
        // replaced here, and output still goes to the terminal.
        if (stdinFd >= 0) {
            ::dup2(stdinFd, 0);
            ::close(stdinFd);
        }
        execInChild(exec, run.workDir);
    }
    if (stdinFd >= 0) ::close(stdinFd);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

    Emulator emulator(master);
    const auto deadline = Clock::now() + run.timeout;
    std::optional<Clock::time_point> endedAt;
    bool outputClosed = false;
    bool childEnded = false;
    std::size_t step = 0;

    // A step is ready when its text, its own condition and raw mode, as far as it asks for them,
    // all hold at the same moment. The raw record keeps bytes that the screen loses, such as
    // escape sequences and text that has scrolled away.
    auto stepReady = [&](const Step &s) {
        if (!s.waitFor.empty()) {
            if (s.where == Step::Where::Raw) {
                if (result.raw.find(s.waitFor) == std::string::npos) return false;
            } else if (emulator.fullText().find(s.waitFor) == std::string::npos) {
                return false;
            }
        }
        if (s.until && !s.until()) return false;
        return !s.waitForRawMode || inRawMode(master);
    };

    for (;;) {
        // Several ready steps run in one turn, before more output is read. None runs after the
        // program has been waited for, since its process number may by then belong to another
        // process.
        while (!childEnded && step < run.script.size() && stepReady(run.script[step])) {
            const Step &s = run.script[step];
            if (!s.keys.empty()) writeAll(master, s.keys);
            if (s.signal) ::kill(pid, s.signal);
            ++step;
        }
        if (!childEnded) {
            int status = 0;
            // Asked until it succeeds once; a second wait for the same child would fail.
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                childEnded = true;
                endedAt = Clock::now();
                recordStatus(status, result.exited, result.exitCode, result.signal);
            }
        }
        // Both are needed: output can still be in the terminal after the program has ended, and a
        // closed terminal does not give the exit status yet.
        if (outputClosed && childEnded) break;
        const auto now = Clock::now();
        if (childEnded && now - *endedAt > drainGrace) break; // something else holds the terminal
        // The process number is signalled besides the group, because a child that has only just
        // been forked may not lead its group yet.
        if (!childEnded && now >= deadline) {
            result.timedOut = true;
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
            childEnded = true;
            break;
        }
        // A closed terminal makes poll return at once, so a short sleep keeps the wait for the
        // program's end from spinning.
        if (outputClosed) {
            ::usleep(2000);
            continue;
        }
        // The limit of 20 ms brings the loop back to the checks no output announces: raw mode,
        // `until`, the program's end and the deadline.
        pollfd p{master, POLLIN, 0};
        ::poll(&p, 1, 20);
        char buffer[4096];
        // Reads until the non-blocking master has nothing more, so that the steps of the next turn
        // are tested against all that has arrived.
        for (;;) {
            ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0) {
                result.raw.append(buffer, static_cast<std::size_t>(n));
                emulator.feed(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n == 0 || (n < 0 && errno != EAGAIN)) outputClosed = true; // EIO: all closed
            break;
        }
    }

    result.stepsDone = step;
    if (result.timedOut) {
        result.failure = "timed out after " + std::to_string(run.timeout.count()) + " ms";
        // Names the step the run was stuck at. With all steps done, the time ran out while waiting
        // for the program to end.
        if (step < run.script.size())
            result.failure += " waiting for " + shown(run.script[step].waitFor) +
                              (run.script[step].waitForRawMode ? " and raw mode" : "");
    } else if (step < run.script.size()) {
        result.failure = "the program ended before step " + std::to_string(step + 1) +
                         " was reached (waiting for " + shown(run.script[step].waitFor) +
                         (run.script[step].waitForRawMode ? " and raw mode" : "") + ")";
    }

    // Read after the program's end and before the master is closed, so this is the state the
    // program left behind.
    result.terminalRestored = inCookedMode(master);
    result.colourReset = emulator.penIsDefault();
    for (int r = 0; r < screenRows; ++r) {
        result.rows.push_back(rtrim(emulator.rowText(r), ' '));
        result.masks.push_back(rtrim(emulator.rowMask(r), '.'));
    }
    emulator.cursor(result.cursorRow, result.cursorColumn);
    ::close(master);
    return result;
}

std::string PipeResult::describe() const {
    std::ostringstream out;
    out << statusText(exited, exitCode, signal, timedOut);
    if (!failure.empty()) out << "; " << failure;
    out << "\nstdout: " << shown(this->out) << "\nstderr: " << shown(err);
    return out.str();
}

PipeResult runWithoutTerminal(const PipeRun &run) {
    ignoreSigpipe();
    PipeResult result;
    ExecArgs exec(run.program, run.args, run.env);
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::setsid(); // a new session: no controlling terminal at all
        // Should the file not open, the pipe takes its place and gives end of file at once,
        // because the parent closes its writing end whenever a file is named.
        int file = run.stdinFile.empty() ? -1 : ::open(run.stdinFile.c_str(), O_RDONLY);
        ::dup2(file >= 0 ? file : in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        execInChild(exec, run.workDir);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // Non-blocking ends let one loop serve all three pipes; a blocking write could wait for a
    // program that itself waits for its output to be read.
    for (int fd : {in[1], out[0], err[0]}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

    int inFd = in[1];
    std::size_t written = 0;
    // Without data to send, the program must see end of file straight away rather than wait for
    // input.
    if (run.stdinData.empty() || !run.stdinFile.empty()) {
        ::close(inFd);
        inFd = -1;
    }
    bool outOpen = true, errOpen = true, childEnded = false;
    const auto deadline = Clock::now() + run.timeout;
    while (outOpen || errOpen || !childEnded) {
        if (!childEnded) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                childEnded = true;
                recordStatus(status, result.exited, result.exitCode, result.signal);
            }
        }
        if (Clock::now() >= deadline) {
            // If the program has ended but a process it started still holds an output pipe, the
            // loop also stops here; the recorded status stands and the run is not marked as timed
            // out.
            if (!childEnded) {
                result.timedOut = true;
                result.failure = "timed out after " + std::to_string(run.timeout.count()) + " ms";
                ::kill(-pid, SIGKILL);
                ::kill(pid, SIGKILL);
                int status = 0;
                ::waitpid(pid, &status, 0);
            }
            break;
        }
        std::vector<pollfd> fds;
        if (inFd >= 0) fds.push_back({inFd, POLLOUT, 0});
        if (outOpen) fds.push_back({out[0], POLLIN, 0});
        if (errOpen) fds.push_back({err[0], POLLIN, 0});
        if (fds.empty()) {
            ::usleep(2000);
            continue;
        }
        ::poll(fds.data(), fds.size(), 20);
        if (inFd >= 0) {
            // Tried even if poll reported just an output pipe; a full pipe answers EAGAIN and the
            // rest waits for the next turn.
            ssize_t n =
                ::write(inFd, run.stdinData.data() + written, run.stdinData.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            // The input is closed after the last byte, or when the program no longer reads it
            // (EPIPE), which is not a failure of the run.
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == run.stdinData.size()) {
                ::close(inFd);
                inFd = -1;
            }
        }
        // Empties one pipe up to EAGAIN. End of file or another error clears `open`, which takes
        // the pipe out of the next poll.
        auto drain = [](int fd, std::string &into, bool &open) {
            char buffer[4096];
            for (;;) {
                ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n > 0) {
                    into.append(buffer, static_cast<std::size_t>(n));
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                if (n == 0 || errno != EAGAIN) open = false;
                return;
            }
        };
        if (outOpen) drain(out[0], result.out, outOpen);
        if (errOpen) drain(err[0], result.err, errOpen);
    }
    if (inFd >= 0) ::close(inFd);
    ::close(out[0]);
    ::close(err[0]);
    return result;
}

TempDir::TempDir() {
    const char *base = std::getenv("TMPDIR");
    // mkdtemp writes the chosen name over the six X's, so the same string is the pattern before
    // the call and the path after it. An empty TMPDIR counts as unset.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/teachc-test-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // An empty path marks a folder that was moved away and now has another owner. Errors are
    // ignored, as a destructor should not throw.
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

TempDir::TempDir(TempDir &&other) noexcept : path_(std::move(other.path_)) {
    // The standard does not promise that a moved-from string is empty, and a path left in `other`
    // would make its destructor delete the folder now owned here.
    other.path_.clear();
}

TempDir &TempDir::operator=(TempDir &&other) noexcept {
    // The old folder is deleted before the new path is taken, so assigning an object to itself
    // would delete the folder it keeps.
    if (this != &other) {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

std::string TempDir::file(std::string_view name) const {
    return path_ + "/" + std::string(name);
}

void TempDir::write(std::string_view name, std::string_view bytes) const {
    writeFile(file(name), bytes);
}

std::optional<std::string> TempDir::read(std::string_view name) const {
    return readFile(file(name));
}

bool TempDir::exists(std::string_view name) const {
    struct stat st;
    // lstat does not follow links, so a link whose target is gone still counts as existing.
    return ::lstat(file(name).c_str(), &st) == 0;
}

void writeFile(const std::string &path, std::string_view bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + path);
}

std::optional<std::string> readFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    // A file that cannot be opened gives no value, while an empty one gives an empty string; tests
    // use this to tell whether the compiler wrote an image.
    if (!f) return std::nullopt;
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string toHex(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string fromHex(std::string_view hex) {
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    // -1 means that the next digit starts a byte. For "CD", 12 is kept first, then 12 * 16 + 13 =
    // 205 is added. Blanks are skipped wherever they stand, even inside a pair.
    int high = -1;
    for (char c : hex) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') continue;
        int v = value(c);
        if (v < 0) throw std::invalid_argument("not a hex digit in " + std::string(hex));
        if (high < 0) {
            high = v;
        } else {
            out += static_cast<char>(high * 16 + v);
            high = -1;
        }
    }
    // A digit without its partner is an error, so a typing slip in a test's bytes does not pass
    // unnoticed.
    if (high >= 0) throw std::invalid_argument("odd number of hex digits in " + std::string(hex));
    return out;
}

namespace {

std::string convert(std::string_view text, const char *to, const char *from) {
    iconv_t conversion = iconv_open(to, from);
    if (conversion == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error(std::string("iconv has no ") + from + " to " + to);
    // Four bytes of room per input byte are enough both ways: a CP866 character takes at most
    // three in UTF-8.
    std::string in(text), out(text.size() * 4 + 4, '\0');
    char *inPointer = in.data(), *outPointer = out.data();
    std::size_t inLeft = in.size(), outLeft = out.size();
    std::size_t done = iconv(conversion, &inPointer, &inLeft, &outPointer, &outLeft);
    iconv_close(conversion);
    if (done == static_cast<std::size_t>(-1)) throw std::runtime_error("iconv cannot convert");
    // outLeft is what iconv did not use. "д" is two bytes in UTF-8, so 12 bytes are reserved, 11
    // stay unused and one remains.
    out.resize(out.size() - outLeft);
    return out;
}

} // namespace

std::string toCp866(std::string_view utf8) {
    return convert(utf8, "CP866", "UTF-8");
}

std::string fromCp866(std::string_view bytes) {
    return convert(bytes, "UTF-8", "CP866");
}

Step answerPrompt(std::string keys) {
    Step s;
    s.waitFor = std::string(compilerPrompt);
    s.where = Step::Where::Raw; // the prompt ends in a blank, which the screen does not show
    s.waitForRawMode = true;    // typed earlier, keys would meet the line discipline's echo
    s.keys = std::move(keys);
    return s;
}

TerminalRun compilerRun(const std::string &program, const std::string &workDir,
                        const std::string &reply) {
    TerminalRun run;
    run.program = program;
    run.workDir = workDir;
    // "\r" is what the Enter key sends in raw mode, where the terminal's own line editing is off.
    run.script.push_back(answerPrompt(reply + "\r"));
    return run;
}

// The folder is part of the result, so the files are still there for the caller to look at. A file
// the compiler did not write leaves its field without a value.
Compilation compile(const std::string &program, std::string_view source) {
    Compilation c;
    c.dir.write("prog.src", source);
    c.run = runInTerminal(compilerRun(program, c.dir.path(), "prog.src"));
    c.tokens = c.dir.read("prog.skn");
    c.image = c.dir.read("prog.com");
    return c;
}

} // namespace harness
