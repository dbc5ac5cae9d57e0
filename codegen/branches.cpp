#include "codegen/codegen.h"
#include "codegen/image.h"
#include "codegen/recorder.h"
#include "diagnostics/notes.h"
#include "diagnostics/report.h"
#include "diagnostics/warnings.h"
#include "scanner/tokenfile.h"

bool elseAllowed;
uint16_t elseJumpPatchPos;

namespace {

struct Selector {
    uint8_t identifier;
    uint8_t type;
    bool isArray;
};

// selector = ident [ "[" "{" index "}" "]" ]    an element's address waits on the stack
OWN_FRAME Selector compileSelector() {
    nextToken();
    if (tokenKind != kindIdentifier) reportError(12);
    Selector s{tokenValue, tables.IdentifierTable[tokenValue].typeCode,
               tables.IdentifierTable[tokenValue].isArray == 1};
    noteRead(s.identifier);
    if (s.isArray) {
        compileIndex(s.identifier);
        emitElementAddress(s.identifier);
        emitByte(0x53); // push bx       kept for all arms
    }
    return s;
}

void emitArmTest(const Selector &s) {
    emitByte(0x50); // push ax       the arm value
    if (!s.isArray) {
        emitAddressLoad(s.identifier);
    } else {
        emit({0x58,   // pop ax        the arm value
              0x5B,   // pop bx        the element address
              0x53,   // push bx
              0x50}); // push ax
    }
    emit({0x8B, 0x07,               // mov ax, [bx]  the selector, read afresh
          0x5B,                     // pop bx        the arm value
          0x3B, 0xC3,               // cmp ax, bx
          0x0F, 0x85, 0x00, 0x00}); // jne the next arm
}

// "{" value "}" ":", and the test of the arm value.
OWN_FRAME uint16_t compileArmHead(const Selector &s) {
    recordMark(MarkKind::arm);
    if (tokenValue != '{') reportError(14);
    openConstruct(Construct::caseArm);
    compileExpression();
    if (exprType != s.type) reportTypeClash(Clash::caseValue, exprType, s.type, s.identifier);
    expectValue(':', 21);
    emitArmTest(s);
    uint16_t armJumpPatchPos = static_cast<uint16_t>(imagePosition() - 2);
    nextToken();
    if (tokenKind != kindKeyword) reportError(11);
    return armJumpPatchPos;
}

// arm = "{" value "}" ":" statement-sequence "endc"
void compileArm(const Selector &s) {
    uint16_t armJumpPatchPos = compileArmHead(s);
    compileStatementSequence(kwEndc);
    closeConstruct();
    patchDisplacement(armJumpPatchPos);
}

// condition "then", and the jump over the then-part: where its displacement goes.
OWN_FRAME uint16_t compileIfHead() {
    expectValue('{', 14);
    compileCondition();
    emit({0x83, 0xF9, 0x00,   // cmp cx, 0000h
          0x75, 0x03,         // jne +3        true: into the then-part
          0xE9, 0x00, 0x00}); // jmp over the then-part
    uint16_t falseJumpPatchPos = static_cast<uint16_t>(imagePosition() - 2);
    if (tokenKind != kindKeyword || tokenValue != kwThen) reportError(24);
    nextToken();
    return falseJumpPatchPos;
}

// ";" after "endif", and the jump over an else-part when one follows.
OWN_FRAME void compileIfTail(uint16_t falseJumpPatchPos) {
    expectValue(';', 6);
    readLookahead();
    elseAllowed = savedKind == kindKeyword && savedValue == kwElse;
    if (elseAllowed) {
        emit({0xE9, 0x00, 0x00}); // jmp over the else-part
        elseJumpPatchPos = static_cast<uint16_t>(imagePosition() - 2);
    }
    patchDisplacement(falseJumpPatchPos);
}

} // namespace

// if = "if" condition "then" statement-sequence "endif" ";"
void compileIf() {
    openConstruct(Construct::ifThen);
    uint16_t falseJumpPatchPos = compileIfHead();
    compileStatementSequence(kwEndif);
    closeConstruct();
    compileIfTail(falseJumpPatchPos);
}

// else = "else" statement-sequence "endelse"    right after an if statement
void compileElse() {
    if (!elseAllowed) reportError(25);
    uint16_t jumpOverElse = elseJumpPatchPos;
    openConstruct(Construct::elsePart);
    nextTokenOutOfLine();
    compileStatementSequence(kwEndelse);
    closeConstruct();
    elseAllowed = false;
    patchDisplacement(jumpOverElse);
}

// case = "case" selector "of" arm { arm } "endcase"
void compileCase() {
    openConstruct(Construct::caseOf);
    Selector s = compileSelector();
    expectKeyword(kwOf, 10);
    nextTokenOutOfLine();
    do {
        compileArm(s);
        nextTokenOutOfLine();
    } while (!(tokenKind == kindKeyword && tokenValue == kwEndcase));
    closeConstruct();
    if (s.isArray) emitByte(0x5B); // pop bx        the element address leaves the stack
}
