/*
 * Drives a loaded program from a typed prompt: it reads a command, runs the machine on or shows
 * its state, and repeats until the user quits, the keys run out or the program stops for good.
 * Commands that move the program share one stepping loop, which executes single machine
 * instructions and decides between them whether to halt. Source lines are tied to code through
 * positions offset by imageOrigin, and variables are read straight from the machine's memory.
 * Breakpoints are kept twice, as code addresses for the stepping loop and as line numbers for the
 * listing, so both sets must change together.
 */
#include "debugger.h"

#include "codegen/image.h"
#include "driver/showtext.h"
#include "trace.h"

#include <charconv>
#include <optional>
#include <vector>

namespace {

using machine::StopReason;

constexpr int listingRadius = 5; // lines shown each side of the current one by l

const char helpText[] = "Команды:\n"
                        "  n          выполнить строку до следующего оператора\n"
                        "  s          то же, что n: в языке нет подпрограмм, входить некуда\n"
                        "  i          выполнить одну машинную команду\n"
                        "  c          продолжить до точки остановки или до конца\n"
                        "  b СТРОКА   поставить точку остановки на строке\n"
                        "  d СТРОКА   снять точку остановки (d без строки: снять все)\n"
                        "  p ИМЯ      показать переменную; p ИМЯ[I] — элемент массива\n"
                        "  info vars  показать все переменные\n"
                        "  r          регистры и флаги\n"
                        "  l          строки вокруг текущей\n"
                        "  q          закончить\n"
                        "  h          эта справка\n"
                        "  Enter      повторить последнюю команду\n";

// Keeps references to the machine, the source and the session, so all three must outlive it. The
// set of breakpoints and the last command last for one call of run().
class Debugger {
  public:
    Debugger(machine::Computer &computer, const KnownSource &source, const DebugSession &session)
        : computer_(computer), source_(source), session_(session), starts_(source), watch_(source) {
    }

    // The second field of the result tells who ended the session: true when the user quit or no
    // more keys came, false when the program itself stopped.
    DebugEnd run() {
        say("comrun: отладка " + source_.path + "; h — справка по командам\n");
        // The prologue before the first statement is no line of the learner's.
        if (go(Until::statement, false)) return DebugEnd{computer_.stop(), false};
        std::string last;
        for (;;) {
            std::optional<std::string> line = readCommand();
            if (!line) return DebugEnd{computer_.stop(), true};
            std::string command = trim(*line);
            // An empty line takes the previous command, so Enter after n steps again. Before the
            // first command there is nothing to repeat and the prompt simply returns.
            if (command.empty()) command = last;
            if (command.empty()) continue;
            last = command;
            if (command == "q" || command == "quit") return DebugEnd{computer_.stop(), true};
            if (obey(command)) return DebugEnd{computer_.stop(), false};
        }
    }

  private:
    void say(const std::string &text) { writeText(session_.out, text); }

    static std::string trim(const std::string &s) {
        size_t first = s.find_first_not_of(" \t\r");
        if (first == std::string::npos) return "";
        // The search from the end cannot fail here, since first has already found a character to
        // keep. For "  p A " first is 2 and the last kept index is 4, which gives a length of 3.
        return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
    }

    // A line typed with Backspace; the keys are echoed, as a terminal in line mode would.
    std::optional<std::string> readCommand() {
        say("(comrun) ");
        // The prompt has no line end, so without the flush it could stay in the stream's buffer
        // while nextKey waits.
        std::fflush(session_.out);
        std::string line;
        for (;;) {
            int key = session_.nextKey();
            // A negative key means that no more input comes. Ctrl+D (04h) ends the session only on
            // an empty line; later in a line it is below 20h and is dropped like the other control
            // keys.
            if (key < 0 || (key == 0x04 && line.empty())) {
                say("\n");
                return std::nullopt;
            }
            if (key == '\r' || key == '\n') break;
            if (key == 0x08 || key == 0x7F) {
                if (!line.empty()) {
                    line.pop_back();
                    // Steps back, overwrites the character with a blank and steps back again,
                    // since a backspace alone moves the cursor but erases nothing.
                    say("\b \b");
                }
            } else if (key >= 0x20) {
                line += static_cast<char>(key);
                say(std::string(1, static_cast<char>(key)));
            }
            std::fflush(session_.out);
        }
        say("\n");
        return line;
    }

    // Runs the command; true when the program has stopped for good.
    bool obey(const std::string &command) {
        // Without a space, find returns npos and the whole command becomes the word, leaving an
        // empty argument. The display and breakpoint commands below use the comma operator to
        // return false, which keeps the prompt going; only go() can return true.
        std::string word = command.substr(0, command.find(' '));
        std::string argument = trim(command.substr(word.size()));
        if (word == "n" || word == "next") return go(Until::statement);
        if (word == "s" || word == "step") {
            say("s: в языке нет подпрограмм, поэтому s делает то же, что n\n");
            return go(Until::statement);
        }
        if (word == "i" || word == "stepi") return go(Until::instruction);
        if (word == "c" || word == "continue") return go(Until::breakpoint);
        if (word == "b" || word == "break") return setBreakpoint(argument), false;
        if (word == "d" || word == "delete") return deleteBreakpoint(argument), false;
        if (word == "p" || word == "print") return printVariable(argument), false;
        if (word == "info" && argument == "vars") return printAllVariables(), false;
        if (word == "r" || word == "registers") return printRegisters(), false;
        if (word == "l" || word == "list") return listLines(), false;
        if (word == "h" || word == "help") return say(helpText), false;
        say("неизвестная команда «" + command + "»; h — справка\n");
        return false;
    }

    // How far go() runs: one machine instruction, up to the next address where a statement begins,
    // or up to a stored breakpoint. The program's own end cuts each of them short.
    enum class Until { instruction, statement, breakpoint };

    // Runs the program on; true when it has stopped for good.
    bool go(Until until, bool announceBreakpoint = true) {
        // The stop tests are skipped on the first pass. Otherwise c given on a breakpoint, or n
        // given at the start of a statement, would halt again at once without executing anything.
        for (bool first = true;; first = false) {
            machine::Address here = computer_.here();
            if (!first && until != Until::instruction) {
                int line = starts_.lineAt(here);
                // The test is on the address, not on a change of line, so a loop that comes back
                // to the same statement start halts there again.
                if (line && until == Until::statement) break;
                // The set holds offsets without a segment, so a match counts only where starts_
                // also reports a statement at the full address.
                if (line && breakpoints_.count(here.offset)) {
                    if (announceBreakpoint)
                        say("точка остановки, строка " + std::to_string(line) + "\n");
                    break;
                }
            }
            // A limit of 0 means no limit. The count compared is the machine's total, not that of
            // the current command, and it is tested before each step so that no instruction is
            // stepped once the limit is reached.
            if (session_.limit && computer_.instructions() >= session_.limit)
                return finished(computer_.run(0));
            const machine::Stop &stop = computer_.step();
            // A wait for a key is not the end of the program: the machine is resumed and the loop
            // goes on, so even i does not return to the prompt at this point.
            if (stop.reason == StopReason::WaitingForKey) {
                computer_.resume();
                continue;
            }
            if (!steppedOn(stop)) return finished(stop);
            if (until == Until::instruction) break;
        }
        showWhere();
        return false;
    }

    // Always true, so that go() can return it directly as "stopped for good". Only a normal exit
    // is announced here; for other reasons the caller of the debugger gets the stop in DebugEnd.
    bool finished(const machine::Stop &stop) {
        if (stop.reason == StopReason::Exited)
            say("программа завершилась с кодом " + std::to_string(stop.exitCode) + "\n");
        return true;
    }

    // Gives 0 outside the program's segment, where an offset could otherwise be mistaken for a
    // position in the program's own code.
    int currentLine() const {
        machine::Address here = computer_.here();
        if (here.segment != machine::Computer::programSegment) return 0;
        return source_.lineAt(here.offset);
    }

    void showWhere() {
        machine::Address here = computer_.here();
        int line = currentLine();
        // At a statement's start the source text is shown; inside a statement, as after i, the
        // machine instruction is shown with its line number. Outside the program there is only the
        // instruction.
        if (starts_.lineAt(here) || line == 0) {
            if (line)
                say(std::to_string(line) + "  " + statementText(source_.rec, line) + "\n");
            else
                say("вне кода программы, " +
                    instructionLine(computer_.decodeAt(here), here.segment) + "\n");
            return;
        }
        say(std::to_string(line) + "  " + instructionLine(computer_.decodeAt(here), here.segment) +
            "\n");
    }

    std::optional<int> lineNumber(const std::string &text) {
        int n = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
        // The whole text must be one number: "7x" leaves end short of the last character, a number
        // too large for int sets error, and 0 or a negative one fails the last test.
        if (text.empty() || error != std::errc() || end != text.data() + text.size() || n < 1) {
            say("нужен номер строки, например: b 7\n");
            return std::nullopt;
        }
        return n;
    }

    void setBreakpoint(const std::string &argument) {
        std::optional<int> asked = lineNumber(argument);
        if (!asked) return;
        int last = static_cast<int>(source_.rec.lines.size());
        for (int line = *asked; line <= last; ++line) {
            std::vector<uint16_t> positions = positionsOfLine(source_.rec, line);
            if (positions.empty()) continue;
            for (uint16_t p : positions)
                breakpoints_.insert(static_cast<uint16_t>(imageOrigin + p));
            breakLines_.insert(line);
            if (line != *asked) say("в строке " + std::to_string(*asked) + " нет кода; ");
            say("точка остановки на строке " + std::to_string(line) + ": " +
                statementText(source_.rec, line) + "\n");
            return;
        }
        say("после строки " + std::to_string(*asked) + " нет кода\n");
    }

    void deleteBreakpoint(const std::string &argument) {
        if (argument.empty()) {
            breakpoints_.clear();
            breakLines_.clear();
            say("все точки остановки сняты\n");
            return;
        }
        std::optional<int> line = lineNumber(argument);
        if (!line) return;
        // The line set decides whether there is a breakpoint; the addresses are then worked out
        // just as setBreakpoint did, so the same ones leave the other set.
        if (!breakLines_.erase(*line)) {
            say("на строке " + std::to_string(*line) + " нет точки остановки\n");
            return;
        }
        for (uint16_t p : positionsOfLine(source_.rec, *line))
            breakpoints_.erase(static_cast<uint16_t>(imageOrigin + p));
        say("точка остановки на строке " + std::to_string(*line) + " снята\n");
    }

    uint16_t wordAt(uint16_t address) const {
        // The linear address is the segment times 16 plus the offset. The low byte comes first in
        // memory, so bytes 2C 01 give 012Ch, 300; a byte that peek gives no value for counts as 0.
        uint32_t at = (uint32_t{machine::Computer::programSegment} << 4) + address;
        return static_cast<uint16_t>(computer_.peek(at).value_or(0) |
                                     computer_.peek(at + 1).value_or(0) << 8);
    }

    std::string valueOf(const Variable &v) const {
        if (!v.isArray) return v.name + " = " + formatValue(v.type, wordAt(v.address));
        std::string out = v.name + " = {";
        for (uint16_t k = 0; k < v.length(); ++k) {
            if (k) out += ", ";
            // Each element is a two-byte word, so element k, counted from 0 here, lies 2 * k bytes
            // after the first.
            out += formatValue(v.type, wordAt(static_cast<uint16_t>(v.address + 2 * k)));
        }
        return out + "}";
    }

    // p NAME, p NAME[I]
    void printVariable(const std::string &argument) {
        std::string name = argument.substr(0, argument.find('['));
        const Variable *v = variableNamed(source_.vars, trim(name));
        if (!v) {
            say("нет переменной «" + trim(name) + "»; info vars покажет все\n");
            return;
        }
        // Equal lengths mean that the argument has no "[", so the whole variable is wanted. The
        // untrimmed name is compared, because its length also marks where the index begins.
        if (name.size() == argument.size()) {
            say(valueOf(*v) + "\n");
            return;
        }
        std::string index = trim(argument.substr(name.size() + 1));
        if (index.empty() || index.back() != ']' || !v->isArray) {
            say(v->isArray ? "индекс пишется так: p " + v->name + "[3]\n"
                           : v->name + " — не массив\n");
            return;
        }
        index = trim(index.substr(0, index.size() - 1));
        // An unsigned target makes from_chars refuse a minus sign, so "-1" gets the same range
        // message as 0 or an index past the end.
        unsigned i = 0;
        auto [end, error] = std::from_chars(index.data(), index.data() + index.size(), i);
        if (index.empty() || error != std::errc() || end != index.data() + index.size() || i < 1 ||
            i > v->length()) {
            say("индекс " + v->name + " — от 1 до " + std::to_string(v->length()) + "\n");
            return;
        }
        // Indexes count from 1 for the user, so A[3] is read 4 bytes after the start of A.
        uint16_t word = wordAt(static_cast<uint16_t>(v->address + 2 * (i - 1)));
        say(v->name + "[" + std::to_string(i) + "] = " + formatValue(v->type, word) + "\n");
    }

    void printAllVariables() {
        if (source_.vars.empty()) say("переменных нет\n");
        for (const Variable &v : source_.vars) say(valueOf(v) + "  (" + declaredType(v) + ")\n");
    }

    void printRegisters() {
        machine::Registers regs = computer_.registers();
        using machine::Reg;
        char text[96];
        std::snprintf(text, sizeof text, "cs=%04X ds=%04X es=%04X ss=%04X ip=%04X flags=%04X\n",
                      regs[Reg::cs], regs[Reg::ds], regs[Reg::es], regs[Reg::ss], regs[Reg::ip],
                      regs[Reg::flags]);
        say(registerLine(regs) + "\n" + text);
    }

    void listLines() {
        int current = currentLine(), last = static_cast<int>(source_.rec.lines.size());
        int from = current - listingRadius < 1 ? 1 : current - listingRadius;
        int to = current + listingRadius > last ? last : current + listingRadius;
        char head[32];
        for (int line = from; line <= to; ++line) {
            // The arrow marks the current line and the asterisk a breakpoint, each in its own
            // column, so a line can carry both.
            std::snprintf(head, sizeof head, "%s%c%4d  ", line == current ? "=>" : "  ",
                          breakLines_.count(line) ? '*' : ' ', line);
            say(head + shownSourceText(source_.rec.lines[static_cast<size_t>(line) - 1].text) +
                "\n");
        }
    }

    machine::Computer &computer_;
    const KnownSource &source_;
    const DebugSession &session_;
    StatementStarts starts_;
    VariableWatch watch_;
    std::set<uint16_t> breakpoints_; // addresses
    std::set<int> breakLines_;
};

} // namespace

DebugEnd runDebugger(machine::Computer &computer, const KnownSource &source,
                     const DebugSession &session) {
    return Debugger(computer, source, session).run();
}
