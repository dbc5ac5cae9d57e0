#include "driver/driver.h"

#include "codegen/codegen.h"
#include "codegen/image.h"
#include "codegen/recorder.h"
#include "diagnostics/diagnosis.h"
#include "diagnostics/notes.h"
#include "diagnostics/report.h"
#include "diagnostics/warnings.h"
#include "driver/tables/tables.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/processor.h"
#include "platform/runend.h"
#include "scanner/scanner.h"
#include "scanner/tokenfile.h"

#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// The test build without vectors in the scanner marks line ends 16 bytes at a time, as a
// processor without AVX2 does.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__EMSCRIPTEN__) && !defined(PLAIN_SCANNER)
#define WIDE_LINE_MARKS 1
#include <immintrin.h>
#endif

namespace {

constexpr size_t nameBytes = 1024;
constexpr size_t nameChars = 79;    // characters of a file name that are used
constexpr uint8_t sourceEnd = 0x1A; // nothing after it is read
constexpr size_t gatherCapacity = 3 * lineLength;

// The places in the buffer where lines may end, found for a stretch of it at a time (see
// scanWholeLines), in order. A place is an offset in the buffer: it holds 64 KB.
constexpr size_t readBytesAtOnce = 1 << 16;
constexpr size_t stretchBytes = 8192;
struct LineEnds {
    size_t count, next;            // places found, and the next one to take
    size_t indexedTo;              // the end of the stretch looked at
    uint16_t at[stretchBytes + 2]; // two more: places are written before they are counted,
                                   // and 0 follows the last one
};

// What every run writes comes first, so that a small program's run writes few pages of it.
struct DriverState {
    size_t length, position; // of the buffer
    bool atEnd;
    bool restPending; // of a line gathered (see gathered)
    char sourceName[nameBytes];
    char tokenFileName[nameBytes];
    char comFileName[nameBytes];
    File sourceFile, tokenFile, comFile;
    File sourceCopy; // a source from standard input, kept for the reports to read again
    LineEnds ends;   // of the lines the buffer holds now
    // The source is read through one buffer, a line at a time; the scanner may read a
    // little past a line's end (lineSlack), so the buffer is that much longer than a read.
    uint8_t buffer[readBytesAtOnce + lineSlack];
    // A line that crosses the end of the buffer is gathered here, as far as its kept
    // characters can reach (255 of up to 3 bytes of UTF-8 each); the rest of a longer one
    // is read and dropped only when the next line is wanted.
    char gathered[gatherCapacity + lineSlack];
    // A UTF-8 line turned into code page 866, as the scanner sees it.
    char converted[lineLength + lineSlack];
};
LARGE_TABLE DriverState run;
static_assert(sizeof run.buffer >= imageBufferBytes);

} // namespace

uint8_t *passOneBuffer() {
    return run.buffer;
}

int64_t sourceLineNumber;
const char *lineShown = lineSpill;
size_t lineShownLength;

namespace {

// No run of the process has written the tables yet: they are the zero bytes it started with.
// True from the start, it lies among the program's data (as lineShown does), in a page that
// is read and written anyway, not in a zero page that reading it would bring in first.
bool tablesAsStarted = true;

// ---- names -------------------------------------------------------------------------------

// Only the first 79 characters of a name are used when its file is opened.
void usableName(const char *name, char *out) {
    size_t n = replyPrefixBytes(name, std::strlen(name), nameChars);
    std::memcpy(out, name, n);
    out[n] = '\0';
}

// The base name is the reply without its last four characters, whatever they are.
void deriveFileNames() {
    size_t bytes = std::strlen(run.sourceName);
    size_t chars = replyCharLength(run.sourceName, bytes);
    size_t baseBytes = chars >= 4 ? replyPrefixBytes(run.sourceName, bytes, chars - 4) : bytes;
    char base[nameBytes];
    std::memcpy(base, run.sourceName, baseBytes);
    base[baseBytes] = '\0';
    char name[nameBytes + 8];
    std::snprintf(name, sizeof name, "%s.skn", base);
    usableName(name, run.tokenFileName);
    std::snprintf(name, sizeof name, "%s.com", base);
    usableName(name, run.comFileName);
}

// An input that ends before the reply's first character gives no name at all, not the
// empty one: nothing is read from standard input and no file is made.
void askForSourceName() {
    static constexpr Cp866Text prompt = cp866("Введите имя файла : ");
    clearScreen();
    setColour(colourText);
    size_t n = 0;
    if (!readLine(prompt.bytes, prompt.length, run.sourceName, 4 * replyCapacity, n))
        noFileNameStop();
    run.sourceName[n] = '\0';
}

// The command line names the source as the reply would.
void takeSourceName(const char *name) {
    std::snprintf(run.sourceName, sizeof run.sourceName, "%s", name);
}

void openFiles() {
    char name[nameBytes];
    usableName(run.sourceName, name);
    openForReading(run.sourceFile, name);
    createOutputs(run.tokenFile, run.tokenFileName, run.comFile, run.comFileName, run.sourceFile);
    startTokenFile(run.tokenFile);
    startImage(run.comFile);
}

// ---- source lines ------------------------------------------------------------------------

// The first CR, LF or 1Ah from p on, or end. Thirty-two bytes at a time where the processor
// can: one unsigned minimum finds every byte up to 1Ah (text has few), and only those are
// looked at one by one.
bool isLineStop(uint8_t b) {
    return b == '\r' || b == '\n' || b == sourceEnd;
}

const uint8_t *findLineStop(const uint8_t *p, const uint8_t *end) {
#if defined(__SSE2__)
    const __m128i highestStop = _mm_set1_epi8(static_cast<char>(sourceEnd));
    for (; end - p >= 32; p += 32) {
        __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
        __m128i low1 = _mm_cmpeq_epi8(_mm_min_epu8(first, highestStop), first);
        __m128i low2 = _mm_cmpeq_epi8(_mm_min_epu8(second, highestStop), second);
        if (!_mm_movemask_epi8(_mm_or_si128(low1, low2))) continue;
        auto low = static_cast<uint32_t>(_mm_movemask_epi8(low1)) |
                   static_cast<uint32_t>(_mm_movemask_epi8(low2)) << 16;
        for (; low; low &= low - 1) {
            const uint8_t *q = p + __builtin_ctz(low);
            if (isLineStop(*q)) return q;
        }
    }
#endif
    while (p < end && !isLineStop(*p)) ++p;
    return p;
}

// A failure to keep the copy costs the reports their places, nothing more.
void keepSourceCopy() {
    if (!writeQuietly(run.sourceCopy, run.buffer, run.length)) abandonFile(run.sourceCopy);
}

bool fillBuffer() {
    if (run.atEnd) return false;
    run.ends.count = run.ends.next = run.ends.indexedTo = 0;
    run.ends.at[0] = 0;
    run.position = 0;
    run.length = readBytes(run.sourceFile, run.buffer, sizeof run.buffer - lineSlack);
    run.atEnd = run.length == 0;
    if (run.sourceCopy.fd >= 0) keepSourceCopy();
    return !run.atEnd;
}

bool peekByte(uint8_t &b) {
    if (run.position == run.length && !fillBuffer()) return false;
    b = run.buffer[run.position];
    return true;
}

// Takes the line end at p (CR, CR LF or LF); a 1Ah stays, to end the text.
void takeLineEnd(const uint8_t *p) {
    uint8_t b;
    if (*p == '\r') {
        ++run.position;
        if (peekByte(b) && b == '\n') ++run.position;
    } else if (*p == '\n') {
        ++run.position;
    }
}

// The kept characters of a line, the first 255, become the line the scanner reads. A line
// that is UTF-8 and whose every character has a code page 866 byte is read as those bytes,
// as the compiled program will show them; any other line (a code page 866 text, say) is
// taken byte for byte. The reports show the line as it was written.
#if defined(__SSE2__)
// Whether none of the 64 bytes from p has its top bit set: four loads tested together.
[[gnu::always_inline]] inline bool asciiBytes64(const char *p) {
    __m128i any = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    for (int k = 1; k < 4; ++k)
        any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * k)));
    return !_mm_movemask_epi8(any);
}
#endif

bool isAscii(const char *p, size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    // Sixty-four bytes at a time, the last ones too: a line is followed by lineSlack readable
    // bytes. Most often none of them has its top bit set, those past the line's end neither;
    // else the bytes past the end are masked off.
    static_assert(lineSlack >= 64);
    for (; i < n; i += 64) {
        if (asciiBytes64(p + i)) continue;
        uint64_t high = 0;
        for (int k = 0; k < 4; ++k)
            high |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(
                        _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + 16 * k))))}
                    << 16 * k;
        if (n - i < 64) high &= (uint64_t{1} << (n - i)) - 1;
        if (high) return false;
    }
#endif
    for (; i < n; ++i)
        if (static_cast<uint8_t>(p[i]) >= 0x80) return false;
    return true;
}

// Converts up to lineLength characters; false when some character is not UTF-8 or has no
// byte in code page 866. shownBytes: the bytes of the characters converted.
bool convertUtf8Line(const char *p, size_t n, size_t &shownBytes) {
    size_t i = 0, k = 0;
    while (i < n && k < lineLength) {
        auto lead = static_cast<uint8_t>(p[i]);
        if (lead < 0x80) {
            run.converted[k++] = static_cast<char>(lead);
            ++i;
            continue;
        }
        int length = utf8CharLength(p + i, n - i);
        if (length == 0) return false;
        uint8_t byte;
        if (!cp866ByteOf(utf8CodePoint(p + i, length), byte)) return false;
        run.converted[k++] = static_cast<char>(byte);
        i += static_cast<size_t>(length);
    }
    shownBytes = i;
    lineCopy = run.converted;
    lineCopyLength = k;
    return true;
}

// A line that is not ASCII, converted when it can be; a routine of its own, so that keeping
// an ASCII line saves no registers.
[[gnu::noinline]] void keepOtherLine(const char *p, size_t n, size_t kept) {
    size_t shownBytes;
    if (!convertUtf8Line(p, n, shownBytes)) {
        lineCopy = p; // the conversion may have set it before it failed
        lineCopyLength = kept;
        return;
    }
    lineShown = p;
    lineShownLength = shownBytes;
}

[[gnu::noinline]] void keepLine(const char *p, size_t n) {
    size_t kept = n < lineLength ? n : lineLength;
    lineCopy = lineShown = p;
    lineCopyLength = lineShownLength = kept;
    if (!isAscii(p, kept)) [[unlikely]]
        keepOtherLine(p, n, kept);
}

// Most lines are short and ASCII, with no byte past ASCII in the 64 bytes from their start
// (the bytes past the end are readable: see isAscii), and are kept here without a call;
// false for the others, which keepLine takes.
[[gnu::always_inline]] inline bool keptAsShortAscii(const char *p, size_t n) {
#if defined(__SSE2__)
    if (n > 64 || !asciiBytes64(p)) return false;
    lineCopy = lineShown = p;
    lineCopyLength = lineShownLength = n;
    return true;
#else
    (void)p, (void)n;
    return false;
#endif
}

// A known statement is not scanned again, but what follows its semicolon is looked at as a
// scanned line's comment is (the statement holds no literal, so its first ";" is the one).
[[gnu::noinline]] void watchKnownLine(const char *line, size_t n) {
    keepLine(line, n);
    const void *kept = std::memchr(lineCopy, ';', lineCopyLength);
    if (kept) commentWatcher(static_cast<size_t>(static_cast<const char *>(kept) - lineCopy));
}

// A line that crosses the end of the buffer: its first bytes are gathered, and scanned
// before the rest of it is read, so that a line without end is judged by its kept part.
void gatherSourceLine() {
    size_t have = 0;
    run.restPending = false;
    for (;;) {
        if (run.position == run.length && !fillBuffer()) break;
        const uint8_t *start = run.buffer + run.position, *end = run.buffer + run.length;
        const uint8_t *p = findLineStop(start, end);
        size_t bytes = static_cast<size_t>(p - start);
        size_t take = bytes < gatherCapacity - have ? bytes : gatherCapacity - have;
        std::memcpy(run.gathered + have, start, take);
        have += take;
        if (p < end) {
            run.position += bytes;
            takeLineEnd(p);
            break;
        }
        run.position += take;
        if (have == gatherCapacity) {
            run.restPending = true;
            break;
        }
    }
    keepLine(run.gathered, have);
}

// The rest of a long line, read up to its line end and dropped.
void dropRestOfLine() {
    run.restPending = false;
    for (;;) {
        if (run.position == run.length && !fillBuffer()) return;
        const uint8_t *start = run.buffer + run.position, *end = run.buffer + run.length;
        const uint8_t *p = findLineStop(start, end);
        run.position += static_cast<size_t>(p - start);
        if (p < end) return takeLineEnd(p);
    }
}

// A line ends at CR, CR LF or LF; 1Ah ends the text. The first 255 characters are kept.
bool readSourceLine() {
    if (run.restPending) dropRestOfLine();
    if (run.position == run.length && !fillBuffer()) return false;
    const uint8_t *start = run.buffer + run.position, *end = run.buffer + run.length;
    if (*start == sourceEnd) return false;
    const uint8_t *p = findLineStop(start, end);
    // A CR last in the buffer may have its LF in the next fill: that line is gathered too.
    if (p == end || (*p == '\r' && p + 1 == end)) {
        gatherSourceLine();
        return true;
    }
    size_t length = static_cast<size_t>(p - start);
    keepLine(reinterpret_cast<const char *>(start), length);
    size_t ending = *p == sourceEnd ? 0 : *p == '\r' && p[1] == '\n' ? 2 : 1; // 1Ah stays
    run.position += length + ending;
    return true;
}

// ---- the whole lines of the buffer --------------------------------------------------------

#if defined(LINE_BY_LINE)
constexpr bool wholeLines = false; // the reference build of the tests reads every line alone
#else
constexpr bool wholeLines = true;
#endif

// Bit i set when byte p + i is above 1Ah: clear for line ends, and now and then a tab or
// another control character. 64 bytes at a time, read past the buffer's end into its slack.
uint64_t bytesAboveStops(const uint8_t *p) {
    uint64_t above = 0;
#if defined(__SSE2__)
    // A saturated addition of 65h sets the top bit of every byte from 1Bh up, and of no
    // byte up to 1Ah.
    const __m128i toTopBit = _mm_set1_epi8(0x7F - static_cast<char>(sourceEnd));
    for (int i = 0; i < 4; ++i) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i));
        auto top = static_cast<unsigned>(_mm_movemask_epi8(_mm_adds_epu8(chunk, toTopBit)));
        above |= static_cast<uint64_t>(top) << (16 * i);
    }
#else
    for (int i = 0; i < 64; ++i)
        if (p[i] > sourceEnd) above |= uint64_t{1} << i;
#endif
    return above;
}

// The places of a stretch of the buffer from `from` on. A low byte right after another is
// left out (the LF of CR LF, the line end after a tab): the reader looks there itself.
// bitInstructions: the processor counts the bits of a word, and the zeros below its lowest
// set bit even in a word of none, in one instruction each.
template <uint64_t (*mark)(const uint8_t *), bool bitInstructions>
[[gnu::always_inline]] inline void findLineEndsWith(size_t from) {
    LineEnds &e = run.ends;
    size_t start = e.indexedTo > from ? e.indexedTo : from;
    size_t end = start + stretchBytes < run.length ? start + stretchBytes : run.length;
    uint16_t *out = e.at;
    // The marks of the 64 bytes before: of the stretch's byte before alone, in the top bit.
    uint64_t aboveLast = uint64_t{start == 0 || run.buffer[start - 1] > sourceEnd} << 63;
    // Inline at every call, the last blocks' too: called out of line there, it would keep
    // aboveLast and out in memory through the loop.
    auto place = [&](size_t word, uint64_t above) __attribute__((always_inline)) {
        // A low byte whose byte before is not low: clear in above, set in the one shifted.
        uint64_t first = (above << 1 | aboveLast >> 63) & ~above;
        aboveLast = above;
        // Most 64 bytes hold no more than two line ends: both are written, and counted only
        // when they are there.
        uint64_t second = first & (first - 1);
        if constexpr (bitInstructions) {
            out[0] = static_cast<uint16_t>(word + std::countr_zero(first));
            out[1] = static_cast<uint16_t>(word + std::countr_zero(second));
            auto count = std::popcount(first);
            if (count > 2) [[unlikely]] {
                uint16_t *more = out + 2;
                for (uint64_t rest = second & (second - 1); rest; rest &= rest - 1)
                    *more++ = static_cast<uint16_t>(word + std::countr_zero(rest));
            }
            out += count;
            return;
        }
        constexpr uint64_t last = uint64_t{1} << 63; // what a place not counted may take
        out[0] = static_cast<uint16_t>(word + std::countr_zero(first | last));
        out[1] = static_cast<uint16_t>(word + std::countr_zero(second | last));
        out += (first != 0) + (second != 0);
        for (uint64_t more = second & (second - 1); more; more &= more - 1)
            *out++ = static_cast<uint16_t>(word + std::countr_zero(more));
    };
    size_t word = start;
    // Four blocks a round, written out: the build from the profile does not unroll a loop
    // over them.
    if (end - start >= 256)
        for (size_t lastFour = end - 256; word <= lastFour; word += 256) {
            place(word, mark(run.buffer + word));
            place(word + 64, mark(run.buffer + word + 64));
            place(word + 128, mark(run.buffer + word + 128));
            place(word + 192, mark(run.buffer + word + 192));
        }
    for (; end - word >= 64; word += 64) place(word, mark(run.buffer + word));
    if (word < end) place(word, mark(run.buffer + word) | ~((uint64_t{1} << (end - word)) - 1));
    // The last two bytes of the buffer are no places: a line that ends there is the
    // reader's, so a place is followed by two bytes of the buffer (see scanLinesOfBuffer).
    if (end == run.length)
        while (out > e.at && size_t{out[-1]} + 2 >= end) --out;
    *out = 0; // no line of the stretch ends at or before it: see scanLinesOfBuffer
    size_t count = static_cast<size_t>(out - e.at);
    e.count = count;
    e.next = 0;
    e.indexedTo = end;
}

#if defined(WIDE_LINE_MARKS)
// The same marks from two 32-byte loads, and the places from the bit instructions that come
// with them, on a processor that has them.
[[gnu::target("avx2,bmi,bmi2")]] uint64_t bytesAboveStopsWide(const uint8_t *p) {
    const __m256i toTopBit = _mm256_set1_epi8(0x7F - static_cast<char>(sourceEnd));
    __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
    auto lowTop = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_adds_epu8(low, toTopBit)));
    auto highTop = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_adds_epu8(high, toTopBit)));
    return lowTop | uint64_t{highTop} << 32;
}

[[gnu::target("avx2,bmi,bmi2,popcnt"), gnu::noinline]] void findLineEndsWide(size_t from) {
    findLineEndsWith<bytesAboveStopsWide, true>(from);
}

const bool wideMarks = processorHasWideVectors(); // looked at once, at the start
#endif

void findLineEnds(size_t from) {
#if defined(WIDE_LINE_MARKS)
    if (wideMarks) return findLineEndsWide(from);
#endif
    findLineEndsWith<bytesAboveStops, false>(from);
}

// The end of a line that the next place does not give at once: one that starts with a
// control character (a tab: its place may be left out, so its end is looked for from
// there), one whose place is in a stretch not looked at yet, and one after the places left
// behind by the line-by-line reader. length when the buffer holds no more places.
[[gnu::noinline]] size_t lineStopFrom(size_t start) {
    if (run.buffer[start] <= sourceEnd) return start;
    LineEnds &e = run.ends;
    for (;;) {
        if (e.next == e.count) {
            if (e.indexedTo >= run.length) return run.length;
            findLineEnds(start);
            continue;
        }
        size_t stop = e.at[e.next++];
        if (stop >= start) return stop;
    }
}

// Where the line after a place starts: past the CR LF or LF there; 0 for anything else (a
// tab, a CR alone, 1Ah), which the caller looks at itself. A place is followed by two bytes
// of the buffer (see findLineEndsWith).
inline size_t nextLineAt(const uint8_t *buffer, size_t place) {
    constexpr uint16_t crLf = '\r' | '\n' << 8;
    uint16_t pair;
    std::memcpy(&pair, buffer + place, sizeof pair);
    if (pair == crLf) [[likely]]
        return place + 2; // the line end of a DOS text
    return static_cast<uint8_t>(pair) == '\n' ? place + 1 : 0;
}

// The line from start runs on to the place stop at least: the place lies ahead, and the line
// does not start with a line end or the end of the text, which would have a place of its own.
inline bool runsToPlace(const uint8_t *buffer, size_t start, size_t stop) {
    return stop > start && buffer[start] > sourceEnd;
}

// Pass 1 over the lines that the buffer holds whole, as readSourceLine and the scanner would
// take them one by one, but with their ends found for a stretch at a time, and a line whose
// statement the scanner knows not even read as a line. Returns at the first line that is
// not so plain: an empty one, one that ends with the buffer or goes on past it, the end of
// the text; the line-by-line reader takes it. known: the scanner's look at a line's statement;
// scan: its scan of a line.
template <bool watching, unsigned (*known)(const char *, ptrdiff_t), void (*scan)(),
          bool (*keptAsShort)(const char *, size_t)>
[[gnu::always_inline]] inline void scanLinesWith() {
    static_assert(stretchBytes + 64 <= knownLinesTokenLimit);
    const uint8_t *buffer = run.buffer;
    size_t length = run.length, position = run.position;
    LineEnds &e = run.ends;
    const uint16_t *place = e.at + e.next;
    makeRoomForKnownLines();
    for (;;) {
        size_t start = position, stop = *place;
        const char *line = reinterpret_cast<const char *>(buffer + start);
        // Most lines end at the next place, with CR LF or LF, and their statement is known.
        // The look-up turns away a place that is not the line's end: the 0 after the last
        // place and a place left behind give the line no length, and a line that does not end
        // at the place (an empty one, one of tabs) has a line end in its statement.
        size_t next = nextLineAt(buffer, stop);
        unsigned statement = next != 0 ? known(line, static_cast<ptrdiff_t>(stop - start)) : 0;
        if (statement != 0 || (next != 0 && runsToPlace(buffer, start, stop))) [[likely]] {
            ++place;
        } else {
            // An empty line, or the end of the text, is left to the reader.
            if (start >= length || isLineStop(buffer[start])) break;
            // A place that is no line end (a tab) has no line end before it: the line's end
            // is looked for from there.
            if (runsToPlace(buffer, start, stop)) {
                ++place;
            } else {
                e.next = static_cast<size_t>(place - e.at);
                stop = lineStopFrom(start);
                place = e.at + e.next;
                if (stop + 2 >= length) break; // the reader's, as the places there are
                makeRoomForKnownLines();       // the places may be a new stretch's
                next = nextLineAt(buffer, stop);
            }
            if (next == 0) {
                if (stop < length && !isLineStop(buffer[stop]))
                    stop =
                        static_cast<size_t>(findLineStop(buffer + stop, buffer + length) - buffer);
                if (stop + 1 >= length) break; // the line ends at the buffer's end, or past it
                uint8_t b = buffer[stop];
                next = stop + (b == sourceEnd ? 0 : b == '\r' && buffer[stop + 1] == '\n' ? 2 : 1);
            }
            statement = known(line, static_cast<ptrdiff_t>(stop - start));
        }
        position = next;
        ++sourceLineNumber; // counted where the reports read it, not kept aside
        if (statement != 0) {
            if (watching && statement < stop - start)
                if (commentMayHoldCode(line + statement, stop - start - statement))
                    watchKnownLine(line, stop - start);
            continue;
        }
        // The buffer's place is put when the loop returns: nothing that the scan calls reads it.
        if (!keptAsShort(line, stop - start)) keepLine(line, stop - start);
        scan();
    }
    forgetLineLookedUp(); // the reader's line may start where a look-up went past it
    e.next = static_cast<size_t>(place - e.at);
    run.position = position;
}

template <bool watching> void scanLinesOfBuffer() {
    scanLinesWith<watching, scanKnownLine, scanLine, keptAsShortAscii>();
}

#if defined(WIDE_LINE_MARKS) && defined(WIDE_KNOWN_LINES)
// The same check of a short line with two 32-byte loads, tested together.
[[gnu::target("avx2,bmi,bmi2")]] inline bool keptAsShortAsciiWide(const char *p, size_t n) {
    if (n > 64) return false;
    // The first 32 bytes are read again, by a load the look-up's cannot stand for: kept from
    // there, they would cost every known line a copy of their register.
    __m256i any = _mm256_or_si256(_mm256_lddqu_si256(reinterpret_cast<const __m256i *>(p)),
                                  _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32)));
    if (_mm256_movemask_epi8(any)) return false;
    lineCopy = lineShown = p;
    lineCopyLength = lineShownLength = n;
    return true;
}

// Where the line ends are marked with AVX2, a known statement is looked at with it too.
template <bool watching> [[gnu::target("avx2,bmi,bmi2")]] void scanLinesOfBufferWide() {
    scanLinesWith<watching, scanKnownLineWide, scanLineWide, keptAsShortAsciiWide>();
}
#endif

// The warnings' look at comments is set for the whole run: a loop of its own for either.
void scanWholeLines(bool watching) {
    if (run.restPending) return;
#if defined(WIDE_LINE_MARKS) && defined(WIDE_KNOWN_LINES)
    if (wideMarks) {
        if (watching)
            scanLinesOfBufferWide<true>();
        else
            scanLinesOfBufferWide<false>();
        return;
    }
#endif
    if (watching)
        scanLinesOfBuffer<true>();
    else
        scanLinesOfBuffer<false>();
}

// ---- the passes --------------------------------------------------------------------------

// Today's editors may begin a UTF-8 text with a byte order mark; it is no character of it.
void skipByteOrderMark() {
    static constexpr uint8_t mark[3] = {0xEF, 0xBB, 0xBF};
    uint8_t b;
    if (!peekByte(b) || b != mark[0] || run.length - run.position < 3) return;
    if (std::memcmp(run.buffer + run.position, mark, 3) == 0) run.position += 3;
}

void runPass1() {
    errorContext = ErrorContext::sourceLine;
    if (run.sourceFile.isStandardInput && !createScratch(run.sourceCopy)) run.sourceCopy = File{};
    sourceLineNumber = 0;
    skipByteOrderMark();
    for (;;) {
        if (wholeLines && !recording) scanWholeLines(commentWatcher != nullptr);
        if (!readSourceLine()) break;
        ++sourceLineNumber;
        recordSourceLine();
        scanLine();
    }
    closeFile(run.sourceFile);
    finishTokenFile();
}

// program = "var" var-section "begin" statement-list
void runPass2(unsigned stackBudget) {
    errorContext = ErrorContext::tokenEcho;
    startStackBudget(stackBudget);
    reopenTokenFile(run.tokenFileName);
    nextToken();
    if (tokenKind != kindKeyword || tokenValue != kwVar) reportError(1);
    compileDeclarations();
    nextToken();
    if (tokenValue != kwBegin) reportError(2);
    emitImageHeader();
    compileStatementList();
}

} // namespace

// ---- reading the source again -----------------------------------------------------------

// The source from its start, under the rules of pass 1, line by line into lineCopy, until
// visit says it has seen enough. Pass 1 is over by then, so its buffer is free.
bool rereadSource(bool (*visit)(void *context), void *context) {
    moveImageAside();
    File &source = run.sourceCopy.fd >= 0 ? run.sourceCopy : run.sourceFile;
    if (&source == &run.sourceFile) {
        char name[nameBytes];
        usableName(run.sourceName, name);
        if (run.sourceFile.isStandardInput || run.sourceName[0] == '\0') return false;
        abandonFile(run.sourceFile);
        if (!reopenQuietly(run.sourceFile, name)) return false;
    } else if (!rewindQuietly(source)) {
        return false;
    }
    File reading = source;
    source.fd = -1; // the copy is read as the source now, and closed by it
    run.sourceFile = reading;
    run.sourceCopy = File{};
    run.length = run.position = 0;
    run.atEnd = run.restPending = false;
    bool done = false;
    try {
        sourceLineNumber = 0;
        skipByteOrderMark();
        while (!done && readSourceLine()) {
            ++sourceLineNumber;
            done = visit(context);
        }
    } catch (const RunEnded &) {
        return false; // a source that cannot be read again shows no place
    }
    return true;
}

namespace {

// ---- the end of a run --------------------------------------------------------------------

void closeRunFiles() {
    abandonFile(run.sourceFile);
    abandonFile(run.tokenFile);
    abandonFile(run.comFile);
    abandonFile(run.sourceCopy);
    run.sourceFile = run.tokenFile = run.comFile = run.sourceCopy = File{};
    resetTokenFile();
}

// Every table and buffer as a new run needs it; they are cleared here and not when a run
// ends, so that a process that compiles once spends nothing on them after its run, nor
// before it: its tables are still the zero bytes the program started with.
void resetRun() {
    closeRunFiles();
    run.length = run.position = 0;
    run.atEnd = run.restPending = false;
    run.ends.count = run.ends.next = run.ends.indexedTo = 0;
    run.ends.at[0] = 0;
    lineShown = lineSpill;
    lineShownLength = 0;
    resetTables(!tablesAsStarted);
    resetScanner(!tablesAsStarted);
    tablesAsStarted = false;
    resetImage();
    resetCodegen();
    resetNotes();
}

// Whatever ended the run, every token and image byte written so far reaches its file; the
// image of a run that did not finish is left so that it cannot run.
int endRun(int exitCode) {
    try {
        flushTokenFile();
        flushImage(exitCode == 0);
        closeFile(run.comFile);
    } catch (const RunEnded &stop) {
        if (exitCode == 0 || exitCode == errorExitCode) exitCode = stop.exitCode;
    }
    if (recording) finishRecording(exitCode, run.tokenFileName, run.comFileName);
    closeRunFiles();
    consoleClose();
    recording = nullptr;
    return exitCode;
}

extern "C" void endOnSignal(int signal) {
    flushTokenFileFromSignal();
    flushImageFromSignal();
    consoleEmergencyRestore();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// A fault of the compiler itself: the terminal is given back, the files are not trusted.
extern "C" void endOnFault(int signal) {
    consoleEmergencyRestore();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Ctrl+Z: the terminal is given back while the compiler stands still; when it goes on, the
// line being typed takes raw mode back and is drawn again.
extern "C" void stopOnSignal(int) {
    int saved = errno;
    consoleSuspend();
    std::signal(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    std::raise(SIGTSTP); // returns once the compiler is continued
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    struct sigaction action {};
    action.sa_handler = stopOnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTSTP, &action, nullptr);
    consoleResume();
    errno = saved;
}

extern "C" void continueOnSignal(int) {
    int saved = errno;
    consoleResume();
    errno = saved;
}

// The signals whose default is to end the process; a stop of the terminal's kind; and the
// two whose default would end the run where a failed write should report it.
constexpr int endingSignals[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,  SIGALRM,
                                 SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGXCPU, SIGSTKFLT};
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true; // the sanitizers keep the faults to report them
#elif defined(__has_feature)
constexpr bool sanitized = __has_feature(address_sanitizer);
#else
constexpr bool sanitized = false;
#endif
constexpr int faultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};

// A signal the compiler was started with ignored (under nohup, or Ctrl+C for a job in the
// background) stays ignored: the call that sets the handler tells what was there before.
enum class Ignored { kept, overridden };

void handle(int signal, void (*handler)(int), Ignored ignored = Ignored::kept) {
    struct sigaction action {
    }, before{};
    action.sa_handler = handler; // no SA_RESTART: a read of the keyboard sees the interruption
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, &before);
    if (ignored == Ignored::kept && before.sa_handler == SIG_IGN && handler != SIG_IGN)
        sigaction(signal, &before, nullptr);
}

// Once for the process: a second run of a batch would take its own handlers for what was
// there before.
void catchSignals() {
    static bool caught = false, terminalCaught = false;
    if (!caught) {
        caught = true;
        for (int signal : endingSignals) handle(signal, endOnSignal);
        // Text the console cannot write is dropped; a file too large is a write error.
        handle(SIGPIPE, SIG_IGN);
        handle(SIGXFSZ, SIG_IGN);
    }
    // A stop and its continuation touch nothing but the terminal's mode: with no terminal for
    // a console they are left as they came, and stop and go on as stopOnSignal would. So are
    // the compiler's own faults, and the real-time signals, which nobody sends a compiler but
    // to end it where a terminal would be left raw: 38 calls to the system, about 20
    // microseconds, that a run without a terminal does not make.
    if (!terminalCaught && consoleIsTerminal()) {
        terminalCaught = true;
        handle(SIGTSTP, stopOnSignal);
        handle(SIGCONT, continueOnSignal, Ignored::overridden);
        for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) handle(signal, endOnSignal);
        if (!sanitized)
            for (int signal : faultSignals) handle(signal, endOnFault, Ignored::overridden);
    }
}

} // namespace

int runCompiler(const RunSetup &setup) {
    resetRun();
    recording = setup.recording;
    resetDiagnosis();
    resetWarnings(setup.sourceName && setup.warnings);
    if (!setup.scriptedReply) keepStandardStreams();
    LARGE_TABLE static char faultLead[nameBytes + 4];
    if (setup.sourceName) {
        consoleOpenStream(2);
        reportSetup = ReportSetup{ReportForm::lines, setup.sourceName};
        std::snprintf(faultLead, sizeof faultLead, "%s: ", setup.sourceName);
        setFaultLead(faultLead);
    } else {
        consoleOpen(setup.scriptedReply);
        reportSetup = ReportSetup{ReportForm::dialogue, ""};
    }
    if (!setup.scriptedReply) catchSignals();
    int exitCode = 0;
    try {
        if (setup.sourceName)
            takeSourceName(setup.sourceName);
        else
            askForSourceName();
        deriveFileNames();
        openFiles();
        runPass1();
        runPass2(setup.stackBudget);
        if (warningsWanted) {
            collectWarnings();
            writeWarnings();
        }
        closeFile(run.tokenFile);
    } catch (const RunEnded &end) {
        exitCode = end.exitCode;
    }
    return endRun(exitCode);
}
