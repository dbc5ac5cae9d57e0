// The console of the compiler in the page: no terminal; the page compiles as the command line
// does (a dialogue's reply, when one is asked, is given by the page), and everything the
// compiler writes is kept as UTF-8 text for the page to show.
// Highlighted characters are wrapped in SO and SI (0Eh, 0Fh): the source text never reaches the
// text as a raw control character (it is shown by its picture), so the two bytes cannot clash.
#include "platform/console.h"
#include "platform/codepage.h"
#include "playground/wasm/memory.h"

#include <cstring>
#include <string>

namespace {

struct MemoryConsole {
    const char *reply;
    bool replied;      // the dialogue's own prompt and echo are not part of the report
    bool highlighting; // colour 14 is on
    const char *faultLead = nullptr; // ahead of a file fault's line: the file's name
    std::string text;
};
MemoryConsole console;

void put(const char *bytes, size_t n) {
    if (console.replied) console.text.append(bytes, n);
}

void putCodePoint(uint32_t cp) {
    char utf8[4];
    put(utf8, static_cast<size_t>(encodeUtf8(cp, utf8)));
}

// A control character of the source is shown by its picture, as on the terminal.
uint32_t visible(uint32_t cp) {
    if (cp < 0x20) return 0x2400 + cp;
    if (cp == 0x7F) return 0x2421;
    return cp;
}

} // namespace

const std::string &consoleText() {
    return console.text;
}

void consoleOpen(const char *scriptedReply) {
    console = MemoryConsole{};
    console.reply = scriptedReply ? scriptedReply : "";
}

void consoleClose() {
    setColour(colourText);
}

// The page's compile is the command line's: no dialogue, every line kept.
void consoleOpenStream(int) {
    consoleOpen(nullptr);
    console.replied = true;
}

// The page's console is no terminal of the system: it has no mode that a stop would change.
bool consoleIsTerminal() {
    return false;
}

void setFaultLead(const char *utf8Text) {
    console.faultLead = utf8Text;
}

void writeFaultLead() {
    if (console.faultLead) put(console.faultLead, std::strlen(console.faultLead));
}

void consoleEmergencyRestore() {}

void clearScreen() {
    if (console.replied) console.text.clear();
}

void moveCursor(int, int) {}

void setColour(int colour) {
    bool on = colour == colourHighlight;
    if (on != console.highlighting) put(on ? "\x0E" : "\x0F", 1);
    console.highlighting = on;
}

void writeText(const char *bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) putCodePoint(cp866ToUnicode(static_cast<uint8_t>(bytes[i])));
}

void writeLineEnd() {
    put("\n", 1);
}

void writeSourceText(const char *bytes, size_t n, int highlightByte) {
    forEachSourceChar(bytes, n, [&](uint32_t cp, uint8_t scanned, const char *, int, bool) {
        bool highlighted = scanned == highlightByte;
        if (highlighted) setColour(colourHighlight);
        putCodePoint(visible(cp));
        if (highlighted) setColour(colourText);
    });
}

// The page's reply is the whole line: a UTF-8 file name, as a UTF-8 terminal would type it.
bool readLine(const char *prompt, size_t promptLength, char *buffer, size_t capacity,
              size_t &length) {
    writeText(prompt, promptLength);
    size_t n = std::strlen(console.reply);
    if (n > capacity) n = capacity;
    std::memcpy(buffer, console.reply, n);
    console.replied = true;
    length = replyPrefixBytes(buffer, n, replyCapacity);
    return true;
}

// The page has no terminal to give back or take again.
void consoleSuspend() {}
void consoleResume() {}

size_t replyCharLength(const char *bytes, size_t n) {
    size_t chars = 0;
    for (size_t i = 0; i < n; ++i) chars += (static_cast<uint8_t>(bytes[i]) & 0xC0) != 0x80;
    return chars;
}

size_t replyPrefixBytes(const char *bytes, size_t n, size_t chars) {
    size_t seen = 0;
    for (size_t i = 0; i < n; ++i) {
        if ((static_cast<uint8_t>(bytes[i]) & 0xC0) != 0x80) {
            if (seen == chars) return i;
            ++seen;
        }
    }
    return n;
}
