#include "codegen/codegen.h"
#include "codegen/image.h"
#include "codegen/recorder.h"
#include "diagnostics/notes.h"
#include "diagnostics/report.h"
#include "diagnostics/warnings.h"
#include "scanner/tokenfile.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

struct StackBudget {
    uintptr_t base; // the frame where pass 2 began
    unsigned budget;
};
StackBudget stack;

// statement-ending = ";"               an if statement has taken its own
// The token after it, the next statement's first, becomes the current one. A ";" and the token
// after it come in one read while the buffer holds both; the ";" is known by its value alone,
// there as token by token.
void compileStatementEnding() {
    if (lookaheadSaved) return takeLookahead(); // the token the if statement read after its ";"
    const uint8_t *at = tokenReader.at;
    if (at[1] == ';' && at[3] != 0) {
        std::memcpy(&token, at + 2, sizeof token);
        tokenReader.at = at + 4;
        return;
    }
    nextToken();
    if (tokenValue != ';') reportError(6);
    nextToken();
}

// A constant index outside 1 to the array's length reads or writes another variable.
void warnAboutIndex(uint8_t array, int64_t open) {
    int64_t length = usage.arrayLength[array];
    Literal index;
    if (!loneLiteral(open, index) || length <= 0 || (index.value >= 1 && index.value <= length))
        return;
    char code[24] = ""; // a character indexes by its code, which is told beside it
    if (index.isChar)
        std::snprintf(code, sizeof code, " (код %lld)", static_cast<long long>(index.value));
    warnAt(open + 1, "индекс %s%s вне массива %s: в нём элементы с 1 по %lld", index.text, code,
           tables.IdentifierTable[array].name, static_cast<long long>(length));
}

// writeln = a write and the end of its line
void compileWriteln() {
    compileWrite();
    emitNewline();
}

// statement = for | if | else | write | read | writeln | case | assignment | empty
// The routine of each value that begins a statement of its own (whatever the kind): the
// statement words. Any other token begins an empty statement, or is a word that is none.
using StatementRoutine = void (*)();
constexpr unsigned statementValues = 32;
constexpr std::array<StatementRoutine, statementValues> statementRoutines = [] {
    std::array<StatementRoutine, statementValues> routines{};
    routines[kwFor] = compileFor;
    routines[kwIf] = compileIf;
    routines[kwElse] = compileElse;
    routines[kwWrite] = compileWrite;
    routines[kwRead] = compileRead;
    routines[kwWriteln] = compileWriteln;
    routines[kwCase] = compileCase;
    routines[kwEqual] = compileAssignment;
    return routines;
}();

StatementRoutine routineOf(uint8_t value) {
    return value < statementValues ? statementRoutines[value] : nullptr;
}

bool beginsStatement(uint8_t value) {
    return routineOf(value) != nullptr;
}

// Empty statements in a row, as most lines of a long program are: each a token that is no
// statement and its ";". They end where a statement word or the end keyword is current. A
// ";" and the token after it come in one read while the buffer holds both, and the first token
// of a statement that needed nothing but its ";" is known again by its two bytes.
OWN_FRAME void compileEmptyStatements(uint8_t endKeyword) {
    uint16_t plain = 0; // no token has kind 0
    for (;;) {
        recordMark(MarkKind::statement);
        if (strayStatementNoted(tokenKind, tokenValue))
            noteStrayStatement();
        else if (!recording)
            plain = static_cast<uint16_t>(tokenKind | tokenValue << 8);
        const uint8_t *at = tokenReader.at, *end = tokenReader.end;
        // Two statements at a time while both are ";" and the plain token again (the kind
        // of each ";" is not looked at, as below).
        constexpr uint64_t twoMask = 0xFFFFFF00FFFFFF00;
        const uint64_t twoPlain = (uint64_t{';'} << 8 | uint64_t{plain} << 16) * 0x100000001;
#if defined(__SSE2__)
        const __m128i fourMask = _mm_set1_epi64x(static_cast<long long>(twoMask));
        const __m128i fourPlain = _mm_set1_epi64x(static_cast<long long>(twoPlain));
        auto fourSame = [&](const uint8_t *four) { // four at a time, sixteen bytes
            __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(four));
            return _mm_cmpeq_epi8(_mm_and_si128(bytes, fourMask), fourPlain);
        };
        auto eightSame = [&](const uint8_t *eight) {
            return _mm_and_si128(fourSame(eight), fourSame(eight + 16));
        };
        // Sixteen at a time while the bytes at hand hold them, with one look at all four
        // quarters.
        if (end - at >= 64)
            for (const uint8_t *lastSixteen = end - 64; at <= lastSixteen; at += 64)
                if (_mm_movemask_epi8(_mm_and_si128(eightSame(at), eightSame(at + 32))) != 0xFFFF)
                    break;
        for (; end - at >= 16; at += 16)
            if (_mm_movemask_epi8(fourSame(at)) != 0xFFFF) break;
#endif
        for (uint64_t two; end - at >= 8; at += 8) {
            std::memcpy(&two, at, sizeof two);
            if ((two & twoMask) != twoPlain) break;
        }
        uint16_t next = plain;
        while (next == plain && end - at >= 4) {
            uint32_t pair;
            std::memcpy(&pair, at, sizeof pair);
            if ((pair >> 8 & 0xFF) != ';') {
                tokenReader.at = at;
                nextToken();
                reportError(6);
            }
            at += 4;
            next = static_cast<uint16_t>(pair >> 16);
        }
        tokenReader.at = at;
        if (next != plain) {
            tokenKind = static_cast<uint8_t>(next);
            tokenValue = static_cast<uint8_t>(next >> 8);
        } else { // the bytes at hand ran out: the statement ends token by token
            nextToken();
            if (tokenValue != ';') reportError(6);
            nextToken();
        }
        if (beginsStatement(tokenValue) || (tokenKind == kindKeyword && tokenValue == endKeyword))
            return;
    }
}

// "[" "{", and the token of the brace for a warning.
OWN_FRAME int64_t openIndex() {
    expectValue('[', 7);
    expectValue('{', 14);
    return warningsWanted ? currentTokenIndex() : 0;
}

// A constant index's warning, and "]".
OWN_FRAME void closeIndex(uint8_t array, int64_t open) {
    if (warningsWanted) warnAboutIndex(array, open);
    expectValue(']', 9);
}

} // namespace

void startStackBudget(unsigned budget) {
    stack.base = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    stack.budget = budget;
}

void checkStackBudget() {
    auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (stack.base - here > stack.budget) reportTooLarge(TooLarge::nesting);
}

// statement-sequence = statement { statement } end-keyword
// A run of empty statements goes to a routine of its own, each statement word to its own.
void compileStatementSequence(uint8_t endKeyword) {
    checkStackBudget(); // for the statements too, which recurse only through a sequence
    do {
        if (!beginsStatement(tokenValue)) {
            compileEmptyStatements(endKeyword);
            continue;
        }
        recordMark(MarkKind::statement);
        routineOf(tokenValue)(); // looked up again, so that no frame keeps it across the mark
        compileStatementEnding();
        lookaheadSaved = false;
    } while (!(tokenKind == kindKeyword && tokenValue == endKeyword));
    recordMark(MarkKind::closing); // what the construct emits after its body
}

void expectValue(uint8_t value, int error) {
    nextToken();
    if (tokenValue != value) reportError(error);
}

void expectKeyword(uint8_t keyword, int error) {
    nextToken();
    if (tokenKind != kindKeyword || tokenValue != keyword) reportError(error);
}

// index = "[" "{" sum closing "]"      the index in AX
void compileIndex(uint8_t array) {
    if (compileLoneIndex()) return;
    int64_t open = openIndex();
    compileExpression();
    closeIndex(array, open);
}

void emitAddressLoad(uint8_t identifier) {
    emitWithWord(0xBB, tables.VarAddressTable[identifier]); // mov bx, address
}

// One template, where the address of the first element sits in the middle.
uint64_t elementAddressBytes(uint8_t identifier) {
    uint64_t first = tables.VarAddressTable[identifier];
    return 0x48 |                         // dec ax        indexes count from 1
           0xBB << 8 | first << 16 |      // mov bx, the first element
           uint64_t{0xD8'03'D8'03} << 32; // add bx, ax; add bx, ax
}

void emitElementAddress(uint8_t identifier) {
    emitPacked(elementAddressBytes(identifier), 8);
}

void resetCodegen() {
    exprType = operandType = targetType = 0;
    exprTypeSet = wordLiteralFitsInteger = false;
    elseAllowed = false;
    elseJumpPatchPos = 0;
    stack = StackBudget{};
}
