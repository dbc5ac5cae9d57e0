// The program image: a .COM file that DOS loads at 0100h of its segment.
#pragma once
#include "platform/files.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

constexpr uint16_t imageOrigin = 0x100;
constexpr uint16_t prologueSize = 12;
constexpr uint16_t variableAreaStart = imageOrigin + prologueSize; // 010Ch
// The image ends below FF00h, so that the program keeps at least 256 bytes of stack.
constexpr uint32_t imageLimit = 0xFE00;
// The bytes of the buffer the image is made in: a packed template is stored as a whole
// machine word, which may reach past the limit.
constexpr size_t imageBufferBytes = imageLimit + sizeof(uint64_t);

void startImage(File &file);
void emitByte(uint8_t b);
// A template of up to eight bytes travels packed in a machine word, low byte first, and goes
// in with one look at the limit; a template that would pass the limit goes byte by byte, so
// that the image stops at the same byte as ever.
void emitPacked(uint64_t bytes, unsigned count);
// A template of nine to sixteen bytes travels packed in two words, and goes in with one look at
// the limit as well.
void emitPair(uint64_t low, uint64_t high, unsigned count);
// Either kind of template goes in only where all of it goes in before the limit: whether it
// did.
bool emitPackedWhole(uint64_t bytes, unsigned count);
bool emitPairWhole(uint64_t low, uint64_t high, unsigned count);
// Whether count bytes more go in before the limit.
bool imageHasRoom(unsigned count);
// More than sixteen bytes; up to 32 in two copies, where they fit.
void emitLong(std::initializer_list<uint8_t> bytes);
// An optimised build writes the packing into the caller, where it folds to one constant; an
// unoptimised one calls it, so that the callers' frames stay as small as the nesting needs.
#ifdef __OPTIMIZE__
#define EMIT_INLINE [[gnu::always_inline]] inline
#else
#define EMIT_INLINE inline
#endif
// The count bytes of a template from `from` packed, low byte first.
EMIT_INLINE constexpr uint64_t packTemplate(std::initializer_list<uint8_t> bytes, unsigned from = 0,
                                            unsigned count = 8) {
    uint64_t packed = 0;
    for (unsigned i = 0; i < count && from + i < bytes.size(); ++i)
        packed |= uint64_t{bytes.begin()[from + i]} << (8 * i);
    return packed;
}
// One of up to sixteen bytes goes in as two packed words.
EMIT_INLINE void emit(std::initializer_list<uint8_t> bytes) {
    auto count = static_cast<unsigned>(bytes.size());
    if (count > 2 * sizeof(uint64_t)) return emitLong(bytes);
    if (count > sizeof(uint64_t))
        return emitPair(packTemplate(bytes), packTemplate(bytes, 8), count);
    emitPacked(packTemplate(bytes), count);
}
inline void emitWord(uint16_t w) { // low byte first
    emitPacked(w, 2);
}
inline void emitWithWord(uint8_t opcode, uint16_t w) { // an instruction and its word operand
    emitPacked(opcode | uint64_t{w} << 8, 3);
}
uint16_t imagePosition();
// Completes the jump whose displacement 00 00 stands at p: it lands where the next byte goes.
void patchDisplacement(uint16_t p);
// Displacement of a jump whose two displacement bytes are emitted next, towards target.
uint16_t displacementTo(uint16_t target);

void emitImageHeader();
void compileStatementList();
void emitEpilogue();

// Every byte emitted so far reaches the file. Unless the run is complete, the file starts
// with int 20h instead, so that a half-made program ends at once when it is started.
// flushImageFromSignal, for a run a signal ends, may run in a signal handler.
void flushImage(bool complete);
void flushImageFromSignal();
void resetImage();
// The image is made in pass 1's buffer; before the source is read into it again (for a
// report or the warnings), the bytes emitted so far move to a buffer pass 2 does not use.
void moveImageAside();
// The bytes emitted so far, for a tool that compiles in its own process.
const uint8_t *imageBytes();
uint32_t imageLength();
