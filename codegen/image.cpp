#include "codegen/image.h"

#include "codegen/codegen.h"
#include "codegen/recorder.h"
#include "diagnostics/notes.h"
#include "diagnostics/report.h"
#include "driver/driver.h"
#include "driver/tables/tables.h"
#include "scanner/tokenfile.h"

#include <bit>
#include <cstring>
#include <unistd.h>

namespace {

// The whole image fits one buffer of imageBufferBytes; every way out of the run writes it.
static_assert(std::endian::native == std::endian::little);
struct ImageState {
    uint8_t *bytes; // pass 1's buffer, or the one the image was moved aside to
    uint8_t *end;   // where the next byte goes
    uint8_t *limit; // bytes + imageLimit
    bool flushed;
    File *file;
};
ImageState image;

uint32_t emitted() {
    return static_cast<uint32_t>(image.end - image.bytes);
}

void placeImage(uint8_t *bytes, uint32_t length) {
    image.bytes = bytes;
    image.end = bytes + length;
    image.limit = bytes + imageLimit;
}
static_assert(2 * tokenBufferTokens >= imageBufferBytes); // either token buffer holds it

} // namespace

void resetImage() {
    placeImage(passOneBuffer(), 0);
    image.file = nullptr;
    image.flushed = false;
}

void startImage(File &file) {
    image.file = &file;
}

void moveImageAside() {
    uint32_t length = emitted();
    if (length == 0 || image.bytes != passOneBuffer()) return;
    uint8_t *aside = bufferFreeInPass2();
    std::memcpy(aside, image.bytes, length);
    placeImage(aside, length);
}

// A byte that would pass the image limit is a structure too large.
void emitByte(uint8_t b) {
    if (image.end >= image.limit) reportTooLarge(TooLarge::image);
    *image.end++ = b;
}

// The bytes of a template that does not fit, up to the limit, where emitByte reports.
[[gnu::noinline]] void emitUpToLimit(uint64_t bytes, unsigned count) {
    for (unsigned i = 0; i < count; ++i) emitByte(static_cast<uint8_t>(bytes >> (8 * i)));
}

void emitPacked(uint64_t bytes, unsigned count) {
    if (image.end + count > image.limit) return emitUpToLimit(bytes, count);
    std::memcpy(image.end, &bytes, sizeof bytes);
    image.end += count;
}

bool imageHasRoom(unsigned count) {
    return image.end + count <= image.limit;
}

bool emitPackedWhole(uint64_t bytes, unsigned count) {
    if (!imageHasRoom(count)) return false;
    std::memcpy(image.end, &bytes, sizeof bytes);
    image.end += count;
    return true;
}

bool emitPairWhole(uint64_t low, uint64_t high, unsigned count) {
    if (!imageHasRoom(count)) return false;
    std::memcpy(image.end, &low, sizeof low);
    std::memcpy(image.end + sizeof low, &high, sizeof high);
    image.end += count;
    return true;
}

void emitPair(uint64_t low, uint64_t high, unsigned count) {
    if (emitPairWhole(low, high, count)) return;
    emitUpToLimit(low, 8);
    emitUpToLimit(high, count - 8);
}

namespace {

// A run of bytes, or of zeros when bytes is null, goes in whole when it fits, else byte by
// byte up to the limit.
void emitRun(const uint8_t *bytes, size_t count) {
    if (count > static_cast<size_t>(image.limit - image.end)) {
        for (size_t i = 0; i < count; ++i) emitByte(bytes ? bytes[i] : 0x00);
        return;
    }
    if (bytes)
        std::memcpy(image.end, bytes, count);
    else
        std::memset(image.end, 0x00, count);
    image.end += count;
}

} // namespace

// A long template goes in whole when it fits, else byte by byte up to the limit.
// One of 17 to 32 bytes that fits goes in as two copies of sixteen, the second ending with it.
[[gnu::noinline]] void emitLong(std::initializer_list<uint8_t> bytes) {
    size_t count = bytes.size();
    if (count > 32 || count > static_cast<size_t>(image.limit - image.end))
        return emitRun(bytes.begin(), count);
    std::memcpy(image.end, bytes.begin(), 16);
    std::memcpy(image.end + count - 16, bytes.begin() + count - 16, 16);
    image.end += count;
}

uint16_t imagePosition() {
    return static_cast<uint16_t>(emitted());
}

void patchDisplacement(uint16_t p) {
    auto d = static_cast<uint16_t>(imagePosition() - p - 2);
    image.bytes[p] = static_cast<uint8_t>(d & 0xFF);
    image.bytes[p + 1] = static_cast<uint8_t>(d >> 8);
}

const uint8_t *imageBytes() {
    return image.bytes;
}

uint32_t imageLength() {
    return emitted();
}

uint16_t displacementTo(uint16_t target) {
    return static_cast<uint16_t>(target - imagePosition() - 2);
}

// The image goes out with int 20h in place of its first two bytes, and only a finished run
// puts the real ones back at the end: whatever stops the writing half way (an error, a full
// disk, a signal) leaves a file that ends as soon as it is started.
constexpr uint8_t inertStart[2] = {0xCD, 0x20}; // int 20h

void flushImage(bool complete) {
    if (!image.file || image.flushed) return;
    image.flushed = true;
    uint32_t length = emitted();
    if (length < sizeof inertStart) return writeBytes(*image.file, image.bytes, length);
    const uint8_t start[2] = {image.bytes[0], image.bytes[1]};
    image.bytes[0] = inertStart[0];
    image.bytes[1] = inertStart[1];
    writeBytes(*image.file, image.bytes, length);
    image.bytes[0] = start[0];
    image.bytes[1] = start[1];
    if (complete) writeBytesAt(*image.file, 0, start, sizeof start);
}

void flushImageFromSignal() {
    if (!image.file || image.flushed || image.file->fd < 0) return;
    image.flushed = true;
    uint32_t length = emitted();
    if (length >= sizeof inertStart) {
        image.bytes[0] = inertStart[0];
        image.bytes[1] = inertStart[1];
    }
    uint32_t done = 0;
    while (done < length) {
        ssize_t n = pwrite(image.file->fd, image.bytes + done, length - done, done);
        if (n <= 0) return;
        done += static_cast<uint32_t>(n);
    }
}

// image-header = prologue variable-area string-area filler
void emitImageHeader() {
    recordMark(MarkKind::header);
    emit({0x1E,             // push ds
          0xB8, 0x00, 0x00, // mov ax, 0000h
          0x50,             // push ax       a zero word under it
          0x8C, 0xC8,       // mov ax, cs
          0x8E, 0xD8,       // mov ds, ax    data lives in the code segment
          0xE9});           // jmp over the data
    emitWord(static_cast<uint16_t>(tables.varAreaSize + tables.stringAreaSize + 1));
    emitRun(nullptr, tables.varAreaSize);
    uint16_t offset = 0;
    for (int i = 1; i <= tables.stringCount; ++i) {
        const StringRecord &s = tables.StringTable[i];
        tables.StringAddressTable[i] =
            static_cast<uint16_t>(variableAreaStart + tables.varAreaSize + offset);
        emitRun(reinterpret_cast<const uint8_t *>(s.text), s.length);
        emitByte('$');
        offset = static_cast<uint16_t>(offset + s.length + 1);
    }
    emitByte(tables.stringCount > 0 ? '$' : 0x00);
}

// statement-list = "begin" statement { statement } "end"
void compileStatementList() {
    notes.inStatements = true;
    openConstruct(Construct::statementList);
    nextToken();
    if (tokenKind != kindKeyword) reportError(11);
    compileStatementSequence(kwEnd);
    emitEpilogue();
}

void emitEpilogue() {
    emit({0xCD, 0x20, // int 20h   the program ends
          0xC3});     // ret
}
