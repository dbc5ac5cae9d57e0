#include "codegen/codegen.h"
#include "codegen/image.h"
#include "diagnostics/notes.h"
#include "diagnostics/report.h"
#include "diagnostics/warnings.h"
#include "scanner/tokenfile.h"

#include <cstring>

namespace {

uint8_t targetName; // the variable that receives the value

// The variable that receives a value, and the type the value must fit.
uint8_t takeTarget(uint8_t identifier) {
    targetType = tables.IdentifierTable[identifier].typeCode;
    targetName = identifier;
    noteWritten(identifier);
    return identifier;
}

uint8_t expectTarget() {
    nextToken();
    if (tokenKind != kindIdentifier) reportError(12);
    return takeTarget(tokenValue);
}

// The head of most assignments, ":" ident "," "{" with a variable that is no array, taken in
// one read where its eight bytes stand whole in the bytes at hand: the target, with the "{"
// current; or 0, and the head is read token by token.
uint8_t takeScalarHead() {
    const uint8_t *at = tokenReader.at;
    if (tokenReader.end - at < 8) return 0;
    constexpr uint64_t head =
        packTemplate({kindSymbol, ':', kindIdentifier, 0, kindSymbol, ',', kindSymbol, '{'});
    constexpr uint64_t anyTarget = ~(uint64_t{0xFF} << 24);
    uint64_t bytes;
    std::memcpy(&bytes, at, sizeof bytes);
    uint8_t v = at[3];
    if ((bytes & anyTarget) != head || tables.IdentifierTable[v].isArray == 1) return 0;
    tokenKind = kindSymbol;
    tokenValue = '{';
    tokenReader.at = at + 8;
    return takeTarget(v);
}

// The head of an assignment to an element whose index is a variable alone, ":" ident "["
// "{" ident "}" "]" "," "{", taken in one read where its eighteen bytes stand whole in the
// bytes at hand: the index and its push go in as one template, and the target, with the "{"
// current; or 0, and nothing has changed.
uint8_t takeElementHead() {
    const uint8_t *at = tokenReader.at;
    if (tokenReader.end - at < 18) return 0;
    constexpr uint32_t target = kindSymbol | ':' << 8 | kindIdentifier << 16;
    constexpr uint32_t value = kindSymbol | ',' << 8 | kindSymbol << 16 | '{' << 24;
    uint32_t head, tail;
    std::memcpy(&head, at, sizeof head);
    std::memcpy(&tail, at + 14, sizeof tail);
    uint8_t v = at[3];
    if ((head & 0xFFFFFF) != target || tail != value || v == 0 ||
        tables.IdentifierTable[v].isArray != 1 || !compileLoneIndexPushed(at + 4))
        return 0;
    tokenKind = kindSymbol;
    tokenValue = '{';
    tokenReader.at = at + 18;
    return takeTarget(v);
}

// The value's expression, from its "{", of a type the target takes.
// In the frames of the assignment and the for loop, where it was a call of its own.
CALLERS_FRAME void compileValueFromBrace() {
    compileExpression();
    uint8_t valueType = exprType;
    if (!typeCompatible()) reportTypeClash(Clash::value, valueType, targetType, targetName);
}

// value = "{" sum "}"                  of a type the target takes
CALLERS_FRAME void compileValue() {
    expectValue('{', 14);
    compileValueFromBrace();
}

// The address load and the store as one template.
void emitScalarStore(uint8_t identifier) {
    uint16_t address = tables.VarAddressTable[identifier];
    emitPacked(0xBB | uint64_t{address} << 8 | // mov bx, address
                   uint64_t{0x07'89} << 24,    // mov [bx], ax
               5);
}

// The element's address between the index and the store, in one template.
void emitElementStore(uint8_t identifier) {
    uint64_t address = elementAddressBytes(identifier);
    emitPair(0x5B |                          // pop bx        the index
                 0x50 << 8 |                 // push ax       keep the value
                 uint64_t{0xC3'8B} << 16 |   // mov ax, bx
                 address << 32,              // the element's address, its first half
             address >> 32 |                 // and its second
                 uint64_t{0x07'89'58} << 32, // pop ax        the value; mov [bx], ax
             15);
}

// The assignment whose head is read token by token: to an element, or a head not at hand.
OWN_FRAME void compileAssignmentByTokens() {
    if (uint8_t v = takeElementHead()) {
        compileValueFromBrace();
        return emitElementStore(v);
    }
    expectValue(':', 21);
    uint8_t v = expectTarget();
    bool isArray = tables.IdentifierTable[v].isArray == 1;
    if (isArray) {
        compileIndex(v);
        emitByte(0x50); // push ax       the index waits
    }
    expectValue(',', 22);
    compileValue();
    if (isArray)
        emitElementStore(v);
    else
        emitScalarStore(v);
}

} // namespace

// assignment = "equal" ":" ident [ "[" "{" index "}" "]" ] "," value
void compileAssignment() {
    uint8_t v = takeScalarHead();
    if (v == 0) return compileAssignmentByTokens();
    compileValueFromBrace();
    emitScalarStore(v);
}

namespace {

// What a for loop's code after its body needs of the code before it.
struct ForLoop {
    uint8_t variable;
    uint16_t top;       // the loop test
    uint16_t exitPatch; // the jump out of the loop
};

// The loop test, from the limit in AX; the jump out of the loop waits for its displacement.
constexpr uint64_t loopTest = packTemplate({0x5B,               // pop bx        the limit
                                            0x3B, 0xC3,         // cmp ax, bx
                                            0x76, 0x03,         // jbe +3        stay in the loop
                                            0xE9, 0x00, 0x00}); // jmp exit
constexpr unsigned loopTestBytes = 8;

// A value that is a number alone between its braces, as compileExpression emits it: its
// "mov ax, 0000h", the number's load and the end of its sum.
uint64_t loneNumberBytes(int64_t value) {
    return 0xB8 |                                                                // mov ax, 0000h
           uint64_t{0xB8} << 24 | uint64_t{static_cast<uint16_t>(value)} << 32 | // mov ax, value
           uint64_t{0x58'50} << 48; // push ax; pop ax, the first half of the sum's end
}

// The head of most for loops, "for" ident "=" "{" number "}" "to" "{" number "}" "do", taken
// in one read where its twenty bytes stand whole in the bytes at hand, the numbers are in
// range and of types the variable takes, no warnings are kept and the image has room for all
// of its 35 bytes: the loop, with "do" current; or false, and nothing has changed.
OWN_FRAME bool compileNumberForHead(ForLoop &loop) {
    const uint8_t *at = tokenReader.at;
    if (warningsWanted || tokenReader.end - at < 20) return false;
    constexpr uint64_t firstHalf =
        packTemplate({kindIdentifier, 0, kindSymbol, '=', kindSymbol, '{', kindNumber, 0});
    constexpr uint64_t secondHalf =
        packTemplate({kindSymbol, '}', kindKeyword, kwTo, kindSymbol, '{', kindNumber, 0});
    constexpr uint32_t ending = kindSymbol | '}' << 8 | kindKeyword << 16 | kwDo << 24;
    constexpr uint64_t anyValue = ~(uint64_t{0xFF} << 8 | uint64_t{0xFF} << 56);
    constexpr uint64_t anyNumber = ~(uint64_t{0xFF} << 56);
    uint64_t first, second;
    uint32_t last;
    std::memcpy(&first, at, sizeof first);
    std::memcpy(&second, at + 8, sizeof second);
    std::memcpy(&last, at + 16, sizeof last);
    uint8_t v = at[1], a = at[7], b = at[15];
    if ((first & anyValue) != firstHalf || (second & anyNumber) != secondHalf || last != ending ||
        v == 0 || a == 0 || b == 0)
        return false;
    int64_t start = tables.NumberTable[a], limit = tables.NumberTable[b];
    if (start < -32768 || start > 65535 || limit < -32768 || limit > 65535) return false;
    // Each value is classified and checked as compileExpression and typeCompatible do it.
    uint8_t type = tables.IdentifierTable[v].typeCode;
    bool wordFits = wordLiteralFitsInteger;
    uint8_t startClass = classifyNumber(start);
    bool fits = typeFits(startClass, type, wordLiteralFitsInteger);
    wordLiteralFitsInteger = false;
    uint8_t limitClass = classifyNumber(limit);
    fits = fits && typeFits(limitClass, type, wordLiteralFitsInteger);
    wordLiteralFitsInteger = false;
    if (!fits || !imageHasRoom(2 * 10 + 5 + 1 + loopTestBytes + 1)) {
        wordLiteralFitsInteger = wordFits;
        return false;
    }
    takeTarget(v);
    tables.NumberClassTable[a] = startClass;
    tables.NumberClassTable[b] = limitClass;
    exprType = operandType = limitClass;
    exprTypeSet = true;
    notes.firstOperandName = 0;
    uint64_t address = tables.VarAddressTable[v];
    uint64_t startBytes = loneNumberBytes(start), limitBytes = loneNumberBytes(limit);
    emitPairWhole(startBytes,
                  uint64_t{0x58'50} |              // push ax; pop ax
                      0xBB << 16 | address << 24 | // mov bx, address
                      uint64_t{0x07'89} << 40,     // mov [bx], ax
                  15);
    emitPairWhole(limitBytes, 0x58'50 | 0x50 << 16, 11); // ...; push ax   the limit waits
    loop.top = imagePosition();
    emitPairWhole(loopTest, 0x53, loopTestBytes + 1); // push bx       the limit back
    loop.exitPatch = static_cast<uint16_t>(loop.top + loopTestBytes - 2);
    loop.variable = v;
    token = Token{kindKeyword, kwDo};
    tokenReader.at = at + 20;
    return true;
}

// "for" ident "=" value "to" value "do", and the loop test before the body.
OWN_FRAME ForLoop compileForHead() {
    if (ForLoop loop; compileNumberForHead(loop)) {
        nextToken();
        if (tokenKind != kindKeyword) reportError(11);
        return loop;
    }
    int64_t forToken = warningsWanted ? currentTokenIndex() : 0;
    Literal first, limit;
    uint8_t v = expectTarget();
    expectValue('=', 13);
    int64_t open =
        warningsWanted ? currentTokenIndex() + 1 : 0; // the values' places, for the warning
    compileValue();
    bool constantFirst = warningsWanted && loneLiteral(open, first);
    emitScalarStore(v);
    expectKeyword(kwTo, 15);
    open = warningsWanted ? currentTokenIndex() + 1 : 0;
    compileValue();
    if (constantFirst && loneLiteral(open, limit) && first.value > limit.value)
        warnAt(forToken,
               "границы for переставлены: от %s до %s — for считает только вверх, тело "
               "выполнится один раз",
               first.text, limit.text);
    emitByte(0x50); // push ax       the limit waits on the stack
    expectKeyword(kwDo, 16);
    uint16_t loopTopPos = imagePosition();
    emit({0x5B,               // pop bx        the limit
          0x3B, 0xC3,         // cmp ax, bx
          0x76, 0x03,         // jbe +3        stay in the loop
          0xE9, 0x00, 0x00}); // jmp exit
    uint16_t loopExitPatchPos = static_cast<uint16_t>(imagePosition() - 2);
    emitByte(0x53); // push bx       the limit back on the stack
    nextToken();
    if (tokenKind != kindKeyword) reportError(11);
    return ForLoop{v, loopTopPos, loopExitPatchPos};
}

// The step and the back jump after the body, in two templates.
OWN_FRAME void compileForTail(ForLoop loop) {
    uint64_t address = tables.VarAddressTable[loop.variable];
    emitPacked(0xBB | address << 8 |           // mov bx, address
                   uint64_t{0x40'07'8B} << 24, // mov ax, [bx]; inc ax
               6);
    // The jump's displacement counts from its end, eight bytes on.
    uint64_t back = static_cast<uint16_t>(loop.top - imagePosition() - 8);
    emitPacked(0xBB | address << 8 |       // mov bx, address
                   uint64_t{0x07'89} << 24 // mov [bx], ax
                   | uint64_t{0xE9} << 40  // jmp the loop test
                   | back << 48,
               8);
    // The exit lands after the back jump, where the stack is as before the loop.
    patchDisplacement(loop.exitPatch);
}

} // namespace

// for = "for" ident "=" value "to" value "do" statement-sequence "endfor"
void compileFor() {
    openConstruct(Construct::forLoop);
    ForLoop loop = compileForHead();
    compileStatementSequence(kwEndfor);
    closeConstruct();
    compileForTail(loop);
}
