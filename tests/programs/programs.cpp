/*
 * Compiles a source in a temporary folder, runs the resulting program from that same folder, and
 * turns what either printed into something a test can compare. compileSource leaves the folder
 * inside the Compiled it returns, and runProgram works in that folder, so the object has to
 * outlive the run. The text helpers work on their arguments alone and keep no state between calls.
 */
#include "programs.h"

#include <chrono>

namespace programs {

namespace {

// A program that never ends is stopped by the runner (exit code 124) long before the
// harness's own timeout would kill it.
constexpr std::string_view instructionLimit = "20"; // millions

} // namespace

std::string Compiled::describe() const {
    return "compiler exit code " + std::to_string(run.exitCode) + ", report:\n" + report + "\n" +
           run.describe();
}

Compiled compileSource(std::string_view source) {
    Compiled c;
    c.dir.write("prog.src", source);
    harness::PipeRun run;
    run.program = compiler;
    run.workDir = c.dir.path();
    run.stdinData = "prog.src\n";
    c.run = harness::runWithoutTerminal(run);
    // Without a terminal the prompt and the end of the reply make the first line.
    std::size_t lineEnd = c.run.out.find('\n');
    // A line end that is the last byte gives an empty report, because substr accepts a start equal
    // to the size. With no line end at all the whole output is kept, so an early failure still
    // shows.
    c.report = lineEnd == std::string::npos ? c.run.out : c.run.out.substr(lineEnd + 1);
    return c;
}

harness::PipeResult runProgram(const Compiled &compiled, std::string_view keys, Output output) {
    harness::PipeRun run;
    run.program = comrun;
    run.args = {"--limit", std::string(instructionLimit), "prog.com"};
    if (output == Output::Raw) run.args.insert(run.args.begin(), "--raw");
    run.workDir = compiled.dir.path();
    run.env = {{"LSAN_OPTIONS", "suppressions=" + sourceRoot + "/tests/programs/unicorn.supp"}};
    run.stdinData = std::string(keys);
    return harness::runWithoutTerminal(run);
}

int errorNumber(std::string_view report) {
    constexpr std::string_view word = "Ошибка ";
    if (!report.starts_with(word)) return -1;
    std::size_t i = word.size();
    int n = 0;
    bool digits = false;
    while (i < report.size() && report[i] >= '0' && report[i] <= '9') {
        n = n * 10 + (report[i++] - '0');
        digits = true;
    }
    // The digit check matters: without it "Ошибка  : ", with no number between the blanks, would
    // return 0 instead of -1.
    if (!digits || report.substr(i, 3) != " : ") return -1;
    return n;
}

std::string asShown(std::string_view text) {
    std::string out;
    std::string line;
    std::size_t column = 0;
    auto endLine = [&] {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line;
        out += '\n';
        line.clear();
        column = 0;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (text[i] == '\n') {
            endLine();
        } else if (text[i] == '\r') {
            column = 0;
        } else {
            // After "abc" and a lone CR the column is 0 but the line still holds its text, so "X"
            // gives "Xbc". Columns count bytes, not characters.
            if (column < line.size())
                line[column] = text[i];
            else
                line += text[i];
            ++column;
        }
    }
    // Flushes a last line that had no LF; the extra line end this may add is dropped just below.
    endLine();
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::string withCrLf(std::string_view text) {
    std::string out;
    for (char c : text) {
        // A CR already in the text is kept, so "\r\n" would become "\r\r\n": pass LF-only text.
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

} // namespace programs
