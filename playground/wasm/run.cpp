// The machine as the page's worker drives it: the source compiled again with its statements
// recorded, the image loaded, runs in slices so that the worker can hear a stop, keys put in,
// the output taken out as UTF-8, and at each pause the line, the registers and the variables.
#include "codegen/recorder.h"
#include "driver/program.h"
#include "machine/computer.h"
#include "platform/codepage.h"
#include "playground/wasm/json.h"
#include "playground/wasm/memory.h"
#include "tools/comrun/cp866.h"
#include "tools/comrun/source.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <emscripten/emscripten.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using machine::Computer;
using machine::Key;
using machine::Reg;
using machine::StopReason;

constexpr uint32_t segmentBase = uint32_t{Computer::programSegment} << 4;
// What a call of sessionRun ended with, for the worker's loop.
enum Outcome { paused = 0, waitingForKey = 1, sliceSpent = 2, ended = 3 };
constexpr int pausedHere = -1; // a run that stopped at a statement or a breakpoint

int outcomeOf(int reason) {
    if (reason == pausedHere) return paused;
    switch (static_cast<StopReason>(reason)) {
    case StopReason::None:
        return paused;
    case StopReason::WaitingForKey:
        return waitingForKey;
    case StopReason::LimitReached:
        return sliceSpent;
    default:
        return ended;
    }
}

// As comrun shows a byte on a terminal: as the DOS screen draws it, 00h as a blank, and BEL,
// BS, TAB, LF and CR acting.
void appendScreenCharacter(uint8_t byte, std::string &out) {
    uint32_t glyph = byte == 0x00 ? ' ' : screenGlyph(byte);
    if (glyph == 0) return appendCp866AsUtf8(byte, out);
    char utf8[4];
    out.append(utf8, static_cast<size_t>(encodeUtf8(glyph, utf8)));
}

// The program's console: what it writes, as the terminal shows it; the keys the page sent.
class PageConsole final : public machine::Console {
  public:
    std::string output;
    std::deque<uint8_t> keys;
    bool inputEnded = false;

    bool put(uint8_t byte) override {
        appendScreenCharacter(byte, output);
        return true;
    }
    Key takeKey() override {
        if (keys.empty()) return Key{inputEnded ? Key::Status::Ended : Key::Status::Waiting, 0};
        Key key{Key::Status::Ok, keys.front()};
        keys.pop_front();
        return key;
    }
};

struct Session {
    Recording recording;
    std::unique_ptr<Computer> computer;
    PageConsole console;
    std::vector<uint8_t> statementStart; // by image offset: a mark's code begins there
    std::vector<uint8_t> breakpoint;     // by image offset: the first code of a marked line
    std::string name;                    // the source's file name, NAME.src
    std::string text;                    // what the last export that returns text made
    bool interrupted = false;            // the stop button ended the run
};
Session session;

uint16_t imageOffset() {
    return static_cast<uint16_t>(session.computer->reg(Reg::ip) - Computer::imageOrigin);
}

bool inImage(uint16_t offset) {
    return offset < session.recording.image.size();
}

bool atStatement() {
    uint16_t p = imageOffset();
    return inImage(p) && session.statementStart[p];
}

bool atBreakpoint() {
    uint16_t p = imageOffset();
    return inImage(p) && session.breakpoint[p];
}

// Steps until a check holds after at least one instruction, or the machine stops, or the
// limit is spent.
int stepUntil(bool (*check)(), uint64_t limit) {
    Computer &c = *session.computer;
    for (uint64_t n = 0; n < limit; ++n) {
        // One step ends as a run of one instruction does: with the limit reached.
        const machine::Stop &stop = c.step();
        if (stop.reason != StopReason::LimitReached) return static_cast<int>(stop.reason);
        if (check()) return pausedHere;
    }
    return static_cast<int>(StopReason::LimitReached);
}

uint16_t wordAt(uint16_t offset) {
    auto low = session.computer->peek(segmentBase + offset).value_or(0);
    auto high = session.computer->peek(segmentBase + static_cast<uint16_t>(offset + 1)).value_or(0);
    return static_cast<uint16_t>(low | high << 8);
}

// The variables by name in address order, as comrun's debugger shows them: the declared
// type, and the value of each element.
void appendVariables(std::string &out) {
    out += "[";
    bool first = true;
    for (const Variable &v : variablesOf(session.recording)) {
        if (!first) out += ",";
        first = false;
        out += "{\"name\":";
        appendJsonString(out, v.name);
        out += ",\"type\":";
        appendJsonString(out, declaredType(v));
        out += ",\"values\":[";
        unsigned words = v.isArray ? v.length() : 1;
        for (unsigned k = 0; k < words; ++k) {
            if (k) out += ",";
            appendJsonString(out,
                             formatValue(v.type, wordAt(static_cast<uint16_t>(v.address + 2 * k))));
        }
        out += "]}";
    }
    out += "]";
}

// The words for a stop, in the page's language.
std::string stopMessage(const machine::Stop &stop) {
    char text[96];
    switch (stop.reason) {
    case StopReason::None:
        return "пауза";
    case StopReason::Exited:
        std::snprintf(text, sizeof text, "программа завершилась, код %d", stop.exitCode);
        return text;
    case StopReason::DivideOverflow:
        return "деление на ноль";
    case StopReason::InvalidInstruction:
        return "недопустимая команда";
    case StopReason::MemoryFault:
        return "обращение к памяти вне программы";
    case StopReason::UnsupportedInterrupt:
        std::snprintf(text, sizeof text, "неподдерживаемое прерывание %02Xh", stop.number);
        return text;
    case StopReason::UnsupportedFunction:
        std::snprintf(text, sizeof text, "неподдерживаемая функция DOS %02Xh", stop.number);
        return text;
    case StopReason::UnsupportedInstruction:
        return "неподдерживаемая команда (устройств нет)";
    case StopReason::LimitReached:
        return "достигнут предел команд";
    case StopReason::WaitingForKey:
        return "ждёт клавишу";
    case StopReason::InputEnded:
        return "ввод закончился";
    case StopReason::Interrupted:
        return "остановлена";
    case StopReason::OutputFailed:
        return "вывод не удался";
    }
    return "?";
}

// Where the machine is: the instruction it stopped at, or the next one at a pause.
machine::Address site() {
    const machine::Stop &stop = session.computer->stop();
    return stop.reason == StopReason::None ? session.computer->here() : stop.where;
}

// The machine's stop reason, or pausedHere.
int runSession(int mode, double limit, int withBreakpoints) {
    Computer &c = *session.computer;
    if (c.stop().reason == StopReason::WaitingForKey || c.stop().reason == StopReason::LimitReached)
        c.resume();
    auto n = static_cast<uint64_t>(limit);
    if (mode == 2) {
        const machine::Stop &stop = c.step();
        return stop.reason == StopReason::LimitReached ? pausedHere : static_cast<int>(stop.reason);
    }
    if (mode == 1) return stepUntil(atStatement, n);
    if (withBreakpoints) return stepUntil(atBreakpoint, n);
    return static_cast<int>(c.run(n).reason);
}

// The escape sequences xterm.js sends for the keys with no character, and the scan codes a
// DOS keyboard gives for them after 00h.
struct EscapeKey {
    const char *sequence;
    uint8_t scanCode;
};
constexpr EscapeKey escapeKeys[] = {
    {"\x1b[A", 0x48}, {"\x1b[B", 0x50},  {"\x1b[C", 0x4D},  {"\x1b[D", 0x4B},  {"\x1b[H", 0x47},
    {"\x1b[F", 0x4F}, {"\x1b[2~", 0x52}, {"\x1b[3~", 0x53}, {"\x1b[5~", 0x49}, {"\x1b[6~", 0x51},
    {"\x1bOP", 0x3B}, {"\x1bOQ", 0x3C},  {"\x1bOR", 0x3D},  {"\x1bOS", 0x3E},
};

size_t takeEscapeKey(const char *text, size_t n) {
    for (const EscapeKey &key : escapeKeys) {
        size_t length = std::strlen(key.sequence);
        if (length <= n && std::memcmp(text, key.sequence, length) == 0) {
            session.console.keys.push_back(0);
            session.console.keys.push_back(key.scanCode);
            return length;
        }
    }
    return 0;
}

// A UTF-8 character is one key, its code page 866 byte; one the code page lacks is dropped
// with a bell, as comrun does; Backspace (7Fh) is 08h.
void takeKeys(const char *text, size_t n) {
    auto *bytes = reinterpret_cast<const uint8_t *>(text);
    size_t i = 0;
    while (i < n) {
        if (size_t length = bytes[i] == 0x1B ? takeEscapeKey(text + i, n - i) : 0) {
            i += length;
            continue;
        }
        int length = utf8SequenceLength(bytes[i]);
        if (length == 0 || i + static_cast<size_t>(length) > n) {
            if (bytes[i] < 0x80) session.console.keys.push_back(bytes[i] == 0x7F ? 0x08 : bytes[i]);
            ++i;
            continue;
        }
        int32_t codePoint = decodeUtf8(bytes + i, length);
        int code = codePoint < 0 ? -1 : cp866FromUnicode(static_cast<uint32_t>(codePoint));
        if (code >= 0)
            session.console.keys.push_back(static_cast<uint8_t>(code));
        else
            session.console.output += '\a';
        i += static_cast<size_t>(length);
    }
}

} // namespace

extern "C" {

// Compiles the source with its statements recorded and loads the image; the compiler's exit
// code (the machine is ready only after 0).
EMSCRIPTEN_KEEPALIVE int sessionStart(const char *name, const char *source, size_t length) {
    session.recording = Recording{};
    session.computer.reset();
    session.console = PageConsole{};
    session.interrupted = false;
    session.name = name;
    int exitCode = compileInMemory(name, source, length, &session.recording);
    if (exitCode != 0) return exitCode;
    const Recording &r = session.recording;
    session.statementStart.assign(r.image.size(), 0);
    session.breakpoint.assign(r.image.size(), 0);
    for (const CodeMark &mark : r.marks)
        if (mark.kind != MarkKind::header && mark.position < r.image.size())
            session.statementStart[mark.position] = 1;
    session.computer = std::make_unique<Computer>();
    session.computer->attach(&session.console);
    session.computer->loadCom(r.image);
    return 0;
}

// A line (counted from 1) stops a run where each piece of its code begins, as comrun's
// debugger's breakpoints do; a line that made no code stops none. 0 clears them all.
EMSCRIPTEN_KEEPALIVE void sessionSetBreakpoint(int line) {
    const Recording &r = session.recording;
    if (line <= 0) {
        session.breakpoint.assign(r.image.size(), 0);
        return;
    }
    for (uint16_t p : positionsOfLine(r, line))
        if (p < r.image.size()) session.breakpoint[p] = 1;
}

// mode 0: run (stopping at breakpoints when any is set), 1: to the next statement, 2: one
// instruction. At most `limit` instructions. Returns an Outcome.
EMSCRIPTEN_KEEPALIVE int sessionRun(int mode, double limit, int withBreakpoints) {
    return outcomeOf(runSession(mode, limit, withBreakpoints));
}

// The stop button: the run ends where it is, and its state says so.
EMSCRIPTEN_KEEPALIVE void sessionInterrupt() {
    session.interrupted = true;
}

EMSCRIPTEN_KEEPALIVE void sessionKeys(const char *text, size_t n) {
    takeKeys(text, n);
}

// No more keys will come: a program that waits for one ends (input ended).
EMSCRIPTEN_KEEPALIVE void sessionEndInput() {
    session.console.inputEnded = true;
}

EMSCRIPTEN_KEEPALIVE const char *sessionOutput() {
    return session.console.output.data();
}
EMSCRIPTEN_KEEPALIVE size_t sessionOutputLength() {
    return session.console.output.size();
}
EMSCRIPTEN_KEEPALIVE void sessionClearOutput() {
    session.console.output.clear();
}
EMSCRIPTEN_KEEPALIVE double sessionInstructions() {
    return static_cast<double>(session.computer->instructions());
}

// The machine at a pause or its end, as JSON: the source line of the instruction, the
// instruction, the registers and flags, the variables by name.
EMSCRIPTEN_KEEPALIVE const char *sessionState() {
    Computer &c = *session.computer;
    std::string &out = session.text;
    machine::Address at = site();
    auto p = static_cast<uint16_t>(at.offset - Computer::imageOrigin);
    bool inProgram = at.segment == Computer::programSegment && inImage(p);
    char number[96];
    out = "{\"line\":";
    out += std::to_string(inProgram ? session.recording.lineOfPosition(p) : 0);
    std::snprintf(number, sizeof number,
                  ",\"ip\":%u,\"reason\":%d,\"exitCode\":%d,\"instructions\":%llu,\"message\":",
                  at.offset, static_cast<int>(c.stop().reason), c.stop().exitCode,
                  static_cast<unsigned long long>(c.instructions()));
    out += number;
    appendJsonString(out, session.interrupted ? "остановлена" : stopMessage(c.stop()));
    StopReason reason = c.stop().reason;
    bool faulty =
        !session.interrupted && reason != StopReason::None && reason != StopReason::Exited;
    out += faulty ? ",\"faulty\":true" : ",\"faulty\":false";
    // A fault in comrun's words: the source line and statement, and what happened there.
    out += ",\"fault\":";
    bool told = faulty && reason != StopReason::LimitReached;
    appendJsonString(out, told ? stopLine(*knownFrom(session.name, session.recording), c, c.stop())
                               : std::string());
    out += ",\"instruction\":";
    appendJsonString(out, machine::format(c.decodeAt(at)));
    out += ",\"registers\":{";
    for (int r = 0; r < machine::regCount; ++r) {
        if (r) out += ",";
        std::snprintf(number, sizeof number, "\"%s\":%u",
                      std::string(machine::regName(static_cast<Reg>(r))).c_str(),
                      c.reg(static_cast<Reg>(r)));
        out += number;
    }
    out += "},\"flags\":{";
    bool first = true;
    for (machine::Flag f :
         {machine::Flag::cf, machine::Flag::pf, machine::Flag::af, machine::Flag::zf,
          machine::Flag::sf, machine::Flag::of, machine::Flag::df, machine::Flag::intf}) {
        if (!first) out += ",";
        first = false;
        std::snprintf(number, sizeof number, "\"%s\":%d", std::string(machine::flagName(f)).c_str(),
                      c.flag(f) ? 1 : 0);
        out += number;
    }
    out += "},\"variables\":";
    appendVariables(out);
    out += "}";
    return out.c_str();
}
}
