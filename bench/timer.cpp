// bench-time: runs the commands of one benchmark row round by round and prints medians.
//
//   bench-time PLAN
//
// PLAN, one item a line, fields separated by tabs:
//   rounds N                              how many timed rounds (after one untimed warm-up)
//   run NAME DIR STDIN PROGRAM ARG...     a command: its working folder, the file that is its
//                                         standard input ("-" for /dev/null), its argv
//   remove NAME FILE...                   files of NAME's folder removed before each of its
//                                         runs, outside the time: its outputs, so that a run
//                                         creates them afresh (see below)
//   ratio A B                             median over the rounds of time(A) / time(B)
//   rate A B BYTES                        median of BYTES / (time(A) - time(B)), in MB/s
//   gain A B C D                          median of (time(C) - time(D)) / (time(A) - time(B))
//
// Every command runs once per round, in an order drawn afresh each round from a fixed seed
// (a plan runs the same way each time), so no command always runs first, on a cold cache or a
// fresh time slice, nor always right after the same other one: a command's time depends on
// what ran just before it (right after nasm or tcc, a short one takes up to two fifths longer
// here), and with an order that only turned, each command kept one predecessor for good and
// a ratio of two commands carried the difference of their predecessors. A child runs in a
// session of its own (no controlling terminal), with standard output and error on /dev/null;
// its wall time runs from before the fork to the end of wait4, whose rusage gives its peak
// resident set.
//
// A run that writes over the outputs of the run before truncates them first, and the file
// system frees their blocks then: on a disk mounted with `discard` it waits for the device in
// the middle of the timed run (big's 35 MB of tokens from the round before: about 28 ms of
// the compiler's 90 here, and 20 of the floor's 55). Removed before the run, the files are
// freed in bench-time's own time, and each command creates its outputs new.
//
// Output, one item a line:
//   time NAME MEDIAN-MS MIN-MS MEDIAN-PEAK-KB
//   ratio A B VALUE     rate A B VALUE     gain A B C D VALUE
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <numeric>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string &what) {
    std::fprintf(stderr, "bench-time: %s\n", what.c_str());
    std::exit(1);
}

struct Command {
    std::string name, dir, input;
    std::vector<std::string> argv;
    std::vector<std::string> outputs; // removed before each run
    std::vector<double> ms;
    std::vector<long> peakKb;
};

struct Statistic {
    std::string kind;
    std::vector<std::string> names;
    double bytes = 0;
};

std::vector<std::string> fields(const std::string &line) {
    std::vector<std::string> f;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        f.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
        if (tab == std::string::npos) return f;
        start = tab + 1;
    }
}

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void runOnce(Command &c, bool record) {
    for (const std::string &file : c.outputs) {
        std::string path = c.dir + "/" + file;
        if (unlink(path.c_str()) != 0 && errno != ENOENT) fail("cannot remove " + path);
    }
    std::vector<char *> argv;
    for (std::string &a : c.argv) argv.push_back(a.data());
    argv.push_back(nullptr);
    double start = now();
    pid_t pid = fork();
    if (pid < 0) fail("fork failed");
    if (pid == 0) {
        setsid();
        if (chdir(c.dir.c_str()) != 0) _exit(126);
        int in = open(c.input == "-" ? "/dev/null" : c.input.c_str(), O_RDONLY);
        int null = open("/dev/null", O_WRONLY);
        if (in < 0 || null < 0) _exit(126);
        dup2(in, 0);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0)
        if (errno != EINTR) fail("wait4 failed");
    double ms = now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail(c.name + " failed (status " + std::to_string(status) + ") in " + c.dir);
    if (record) {
        c.ms.push_back(ms);
        c.peakKb.push_back(usage.ru_maxrss);
    }
}

template <class T> T median(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench-time PLAN\n");
        return 2;
    }
    FILE *plan = std::fopen(argv[1], "r");
    if (!plan) fail(std::string("cannot open ") + argv[1]);
    int rounds = 5;
    std::vector<Command> commands;
    std::vector<Statistic> statistics;
    std::vector<std::vector<std::string>> removals;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, plan)) {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f = fields(line);
        if (f[0] == "rounds" && f.size() == 2) {
            rounds = std::max(1, std::atoi(f[1].c_str()));
        } else if (f[0] == "run" && f.size() >= 5) {
            commands.push_back({f[1], f[2], f[3], {f.begin() + 4, f.end()}, {}, {}, {}});
        } else if (f[0] == "remove" && f.size() >= 3) {
            removals.push_back(f);
        } else if ((f[0] == "ratio" && f.size() == 3) || (f[0] == "rate" && f.size() == 4) ||
                   (f[0] == "gain" && f.size() == 5)) {
            Statistic s{f[0], {f.begin() + 1, f.begin() + (f[0] == "gain" ? 5 : 3)}, 0};
            if (f[0] == "rate") s.bytes = std::atof(f[3].c_str());
            statistics.push_back(s);
        } else {
            fail("bad line in the plan: " + line);
        }
    }
    std::fclose(plan);
    if (commands.empty()) fail("no command to run");

    auto find = [&](const std::string &name) -> Command & {
        for (Command &c : commands)
            if (c.name == name) return c;
        fail("no command named " + name);
    };
    for (const std::vector<std::string> &r : removals)
        find(r[1]).outputs.insert(find(r[1]).outputs.end(), r.begin() + 2, r.end());
    for (const Statistic &s : statistics)
        for (const std::string &n : s.names) find(n);

    for (Command &c : commands) runOnce(c, false);
    size_t n = commands.size();
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t{0});
    std::mt19937 draw(20261222);
    for (int r = 0; r < rounds; ++r) {
        std::shuffle(order.begin(), order.end(), draw);
        for (size_t k : order) runOnce(commands[k], true);
    }

    for (const Command &c : commands)
        std::printf("time %s %.3f %.3f %ld\n", c.name.c_str(), median(c.ms),
                    *std::min_element(c.ms.begin(), c.ms.end()), median(c.peakKb));
    for (const Statistic &s : statistics) {
        std::vector<double> values;
        for (int r = 0; r < rounds; ++r) {
            auto t = [&](size_t k) { return find(s.names[k]).ms[static_cast<size_t>(r)]; };
            if (s.kind == "ratio")
                values.push_back(t(0) / t(1));
            else if (s.kind == "rate")
                values.push_back(s.bytes / ((t(0) - t(1)) * 1e3));
            else
                values.push_back((t(2) - t(3)) / (t(0) - t(1)));
        }
        std::printf("%s", s.kind.c_str());
        for (const std::string &name : s.names) std::printf(" %s", name.c_str());
        std::printf(" %.4f\n", median(values));
    }
    return 0;
}
