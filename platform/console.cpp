#include "platform/console.h"

#include "platform/codepage.h"
#include "platform/memory.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

enum class Mode { terminal, plain, silent };

struct ConsoleState {
    Mode mode;
    bool utf8;       // the terminal shows UTF-8; else code page 866 unchanged
    int inFd, outFd; // the terminal, or the standard streams
    bool ownsTty;
    bool rawActive;
    bool coloursUsed;
    bool escapes;          // the terminal takes escape sequences (TERM is set and not dumb)
    bool colours;          // and colours (NO_COLOR is not set)
    const char *faultLead; // written ahead of a fault's report line
    termios saved;
    int row, column; // where the cursor stands, counted from 1; column may pass the width
    int width;       // columns of the terminal
    const char *scriptedReply;
    size_t outLength; // bytes waiting in consoleOut
    // The line being typed, for the redraw after the compiler was stopped and continued.
    bool editing;
    volatile sig_atomic_t redrawPending;
    const char *prompt;
    size_t promptLength;
    const char *typed;
    size_t typedLength;
};

ConsoleState console;
// What is written waits here until a flush. It stands outside the state, which each run
// starts afresh: only the bytes written in it are ever touched.
LARGE_TABLE char consoleOut[8192];

void flushOutput() {
    size_t done = 0;
    while (console.mode != Mode::silent && done < console.outLength) {
        ssize_t n = write(console.outFd, consoleOut + done, console.outLength - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; // a console that cannot be written loses its text, nothing else
        done += static_cast<size_t>(n);
    }
    console.outLength = 0;
}

void put(const char *bytes, size_t n) {
    if (console.mode == Mode::silent) return;
    while (n > 0) {
        if (console.outLength == sizeof consoleOut) flushOutput();
        size_t room = sizeof consoleOut - console.outLength;
        size_t chunk = n < room ? n : room;
        std::memcpy(consoleOut + console.outLength, bytes, chunk);
        console.outLength += chunk;
        bytes += chunk;
        n -= chunk;
    }
}

void putEscape(const char *sequence) {
    if (console.escapes) put(sequence, std::strlen(sequence));
}

// TERM unset, empty or dumb: nothing but text and line ends. NO_COLOR set: no colours.
bool termTakesEscapes() {
    const char *term = std::getenv("TERM");
    return term && *term && std::strcmp(term, "dumb") != 0;
}

bool coloursWanted() {
    return termTakesEscapes() && std::getenv("NO_COLOR") == nullptr;
}

// A character for a code page 866 terminal: its byte there, or for one the code page lacks
// (the hints' quotes and dashes, a control character's picture) a plain stand-in, so that
// nothing but a printable byte reaches the terminal.
uint8_t cp866Shown(uint32_t cp) {
    uint8_t byte;
    if (cp >= 0x20 && cp != 0x7F && cp866ByteOf(cp, byte)) return byte;
    switch (cp) {
    case 0x00AB: // « »
    case 0x00BB:
    case 0x201C: // “ ” „
    case 0x201D:
    case 0x201E:
        return '"';
    case 0x2013: // – —
    case 0x2014:
        return '-';
    default:
        return '?';
    }
}

void putCodePoint(uint32_t cp) {
    ++console.column;
    char utf8[4];
    if (console.utf8) {
        put(utf8, encodeUtf8(cp, utf8));
    } else {
        utf8[0] = static_cast<char>(cp866Shown(cp));
        put(utf8, 1);
    }
}

// A control character of the source is shown by its picture, never sent to the terminal.
uint32_t visible(uint32_t cp) {
    if (cp < 0x20) return 0x2400 + cp;
    if (cp == 0x7F) return 0x2421;
    return cp;
}

bool tcsetattrRetry(int fd, const termios &mode) {
    while (tcsetattr(fd, TCSANOW, &mode) != 0)
        if (errno != EINTR) return false;
    return true;
}

termios rawModeOf(const termios &cooked) {
    termios raw = cooked;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN); // Ctrl+C, Ctrl+Z still signal
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

void enterRaw() {
    if (console.mode != Mode::terminal || tcgetattr(console.inFd, &console.saved) != 0) return;
    console.rawActive = tcsetattrRetry(console.inFd, rawModeOf(console.saved));
}

void leaveRaw() {
    if (console.rawActive) tcsetattrRetry(console.inFd, console.saved);
    console.rawActive = false;
}

void redrawLine();

// One byte from the keyboard; false at its end.
bool readKey(uint8_t &key) {
    for (;;) {
        ssize_t n = read(console.inFd, &key, 1);
        if (n == 1) return true;
        if (n < 0 && errno == EINTR) {
            if (console.redrawPending) redrawLine();
            continue;
        }
        return false;
    }
}

// Drops the rest of an escape sequence (arrow keys and the like).
void skipEscapeSequence() {
    uint8_t key;
    if (!readKey(key) || (key != '[' && key != 'O')) return;
    while (readKey(key) && !(key >= 0x40 && key <= 0x7E)) {
    }
}

size_t charStart(const char *bytes, size_t n) {
    size_t i = n - 1;
    if (console.utf8)
        while (i > 0 && (static_cast<uint8_t>(bytes[i]) & 0xC0) == 0x80) --i;
    return i;
}

// Rubs out the character that stood at `index` of a line that began at (row, column), on
// whichever row of the screen it went.
void eraseTypedChar(int row, int column, size_t index) {
    if (!console.escapes) return put("\b \b", 3); // a terminal without cursor moves
    int cell = column - 1 + static_cast<int>(index);
    char sequence[48];
    int n = std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dH \x1b[%d;%dH",
                          row + cell / console.width, 1 + cell % console.width,
                          row + cell / console.width, 1 + cell % console.width);
    put(sequence, static_cast<size_t>(n));
}

// The screen as it was before the stop: the prompt top left, then what was typed.
void redrawLine() {
    console.redrawPending = false;
    put("\x1b[H\x1b[2J", 7);
    console.row = console.column = 1;
    writeText(console.prompt, console.promptLength);
    put(console.typed, console.typedLength);
    flushOutput();
}

// The line editor: echo, Backspace, Enter, at most replyCapacity characters. Returns false
// when the keyboard ended before the first key.
bool editLine(char *buffer, size_t capacity, size_t &length) {
    size_t chars = 0;
    length = 0;
    const int startRow = console.row, startColumn = console.column;
    console.typed = buffer;
    console.typedLength = 0;
    bool anyKey = false;
    uint8_t key;
    while (readKey(key)) {
        anyKey = true;
        if (key == '\r' || key == '\n') break;
        if (key == 0x7F || key == 0x08) {
            if (length == 0) continue;
            length = charStart(buffer, length);
            --chars;
            eraseTypedChar(startRow, startColumn, chars);
        } else if (key == 0x1B) {
            skipEscapeSequence();
        } else if (key >= 0x20) {
            char character[4] = {static_cast<char>(key)};
            size_t size = 1;
            if (console.utf8 && key >= 0xC0) {
                size_t want = key >= 0xF0 ? 4 : key >= 0xE0 ? 3 : 2;
                while (size < want && readKey(key)) character[size++] = static_cast<char>(key);
            }
            if (chars == replyCapacity || length + size > capacity) continue;
            std::memcpy(buffer + length, character, size);
            length += size;
            ++chars;
            put(character, size);
        }
        console.typedLength = length;
        flushOutput();
    }
    if (!anyKey) return false;
    put("\r\n", 2);
    flushOutput();
    console.row = startRow + (startColumn - 1 + static_cast<int>(chars)) / console.width + 1;
    console.column = 1;
    return true;
}

// Without a terminal the reply is the first line of standard input, and the source, when it
// comes from the same stream, starts right after it. A file is read in pieces that leave its
// position alone, and the position is then put right after the line; anything else (a pipe)
// is read a byte at a time.
struct PlainLine {
    char *buffer;
    size_t capacity, length;
    bool anyByte, ended;
    void take(uint8_t byte) {
        anyByte = true;
        if (length < capacity) buffer[length++] = static_cast<char>(byte);
    }
};

// False when the stream cannot be read so (the line has not started then).
bool readLineFromFile(PlainLine &line) {
    off_t at = lseek(console.inFd, 0, SEEK_CUR);
    if (at < 0) return false;
    uint8_t piece[256];
    for (;;) {
        ssize_t n = pread(console.inFd, piece, sizeof piece, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && !line.anyByte) return false; // a device with a position but no pread
        if (n <= 0) break;
        const auto *end =
            static_cast<const uint8_t *>(std::memchr(piece, '\n', static_cast<size_t>(n)));
        size_t bytes = end ? static_cast<size_t>(end - piece) : static_cast<size_t>(n);
        for (size_t i = 0; i < bytes; ++i) line.take(piece[i]);
        at += static_cast<off_t>(bytes + (end ? 1 : 0));
        if (end) {
            line.ended = true;
            break;
        }
    }
    lseek(console.inFd, at, SEEK_SET);
    return true;
}

bool readPlainLine(char *buffer, size_t capacity, size_t &length) {
    PlainLine line{buffer, capacity, 0, false, false};
    if (!readLineFromFile(line)) {
        uint8_t key;
        while (!line.ended && readKey(key)) {
            if (key == '\n')
                line.ended = true;
            else
                line.take(key);
        }
    }
    length = line.length;
    if (length > 0 && buffer[length - 1] == '\r') --length;
    length = replyPrefixBytes(buffer, length, replyCapacity);
    return line.anyByte || line.ended;
}

// The character set of the terminal, as the locale names it: the first of LC_ALL, LC_CTYPE
// and LANG that is set. Code page 866 shows our texts as they are; anything else gets UTF-8.
bool localeIsCp866() {
    for (const char *variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char *value = std::getenv(variable);
        if (value && *value) return std::strstr(value, "866") != nullptr;
    }
    return false;
}

} // namespace

void consoleOpen(const char *scriptedReply) {
    console = ConsoleState{};
    console.scriptedReply = scriptedReply;
    console.row = console.column = 1;
    console.width = 80;
    console.utf8 = !localeIsCp866();
    if (scriptedReply) {
        console.mode = Mode::silent;
        return;
    }
    int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty >= 0) {
        console.mode = Mode::terminal;
        console.escapes = termTakesEscapes();
        console.colours = coloursWanted();
        console.inFd = console.outFd = tty;
        console.ownsTty = true;
        winsize size{};
        if (ioctl(tty, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) console.width = size.ws_col;
    } else {
        console.mode = Mode::plain;
        console.inFd = 0;
        console.outFd = 1;
    }
}

void consoleOpenStream(int fd) {
    console = ConsoleState{};
    console.row = console.column = 1;
    console.width = 80;
    console.utf8 = !localeIsCp866();
    console.mode = Mode::plain;
    console.inFd = -1;
    console.outFd = fd;
    console.colours = isatty(fd) && coloursWanted();
}

bool consoleIsTerminal() {
    return console.mode == Mode::terminal;
}

void setFaultLead(const char *utf8Text) {
    console.faultLead = utf8Text;
}

void writeFaultLead() {
    if (console.faultLead) writeSourceText(console.faultLead, std::strlen(console.faultLead));
}

void consoleClose() {
    if (console.coloursUsed) put("\x1b[0m", 4);
    flushOutput();
    leaveRaw();
    if (console.ownsTty) close(console.inFd);
    console.ownsTty = false;
    console.mode = Mode::silent;
}

void consoleEmergencyRestore() {
    if (console.coloursUsed) put("\x1b[0m", 4);
    flushOutput();
    leaveRaw();
}

void consoleSuspend() {
    if (console.rawActive) tcsetattrRetry(console.inFd, console.saved);
}

// Whatever the shell did to the terminal while the compiler was stopped, the line editor
// gets its raw mode back and the line is drawn again; the state saved first stays the one
// given back at the end.
void consoleResume() {
    if (!console.editing || !console.rawActive) return;
    tcsetattrRetry(console.inFd, rawModeOf(console.saved));
    console.redrawPending = true;
}

void clearScreen() {
    putEscape("\x1b[H\x1b[2J");
}

void moveCursor(int column, int row) {
    char sequence[32];
    std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", row, column);
    putEscape(sequence);
    console.row = row;
    console.column = column;
}

// A highlight is underlined too: a highlighted blank shows, and so does the mark on a light
// background, where yellow hardly reads.
void setColour(int colour) {
    if (!console.colours) return;
    console.coloursUsed = true;
    const char *sequence = colour == colourHighlight ? "\x1b[93;4m" : "\x1b[39;24m";
    put(sequence, std::strlen(sequence));
}

void writeText(const char *bytes, size_t n) {
    if (!console.utf8) {
        console.column += static_cast<int>(n);
        return put(bytes, n);
    }
    for (size_t i = 0; i < n; ++i) putCodePoint(cp866ToUnicode(static_cast<uint8_t>(bytes[i])));
}

void writeLineEnd() {
    ++console.row;
    console.column = 1;
    if (console.mode == Mode::plain)
        put("\n", 1);
    else
        put("\r\n", 2);
}

void writeSourceText(const char *bytes, size_t n, int highlightByte) {
    forEachSourceChar(bytes, n, [&](uint32_t cp, uint8_t scanned, const char *at, int, bool utf8) {
        bool highlighted = scanned == highlightByte;
        if (highlighted) setColour(colourHighlight);
        if (!console.utf8 && !utf8 && cp >= 0x20)
            put(at, 1); // code page 866 as it is
        else
            putCodePoint(visible(cp));
        if (highlighted) setColour(colourText);
    });
}

bool readLine(const char *prompt, size_t promptLength, char *buffer, size_t capacity,
              size_t &length) {
    writeText(prompt, promptLength);
    flushOutput();
    if (console.mode == Mode::silent) {
        size_t n = std::strlen(console.scriptedReply);
        if (n > capacity) n = capacity;
        std::memcpy(buffer, console.scriptedReply, n);
        length = replyPrefixBytes(buffer, n, replyCapacity);
        return true;
    }
    if (console.mode == Mode::plain) {
        bool given = readPlainLine(buffer, capacity, length);
        writeLineEnd();
        return given;
    }
    console.prompt = prompt;
    console.promptLength = promptLength;
    enterRaw();
    console.editing = true;
    bool given = editLine(buffer, capacity, length);
    console.editing = false;
    leaveRaw();
    if (!given) writeLineEnd();
    return given;
}

size_t replyCharLength(const char *bytes, size_t n) {
    if (!console.utf8) return n;
    size_t chars = 0;
    for (size_t i = 0; i < n; ++i) chars += (static_cast<uint8_t>(bytes[i]) & 0xC0) != 0x80;
    return chars;
}

size_t replyPrefixBytes(const char *bytes, size_t n, size_t chars) {
    if (!console.utf8) return n < chars ? n : chars;
    size_t seen = 0;
    for (size_t i = 0; i < n; ++i) {
        if ((static_cast<uint8_t>(bytes[i]) & 0xC0) != 0x80) {
            if (seen == chars) return i;
            ++seen;
        }
    }
    return n;
}
