#include "codegen/codegen.h"
#include "codegen/image.h"
#include "codegen/recorder.h"
#include "diagnostics/notes.h"
#include "diagnostics/report.h"
#include "diagnostics/warnings.h"
#include "scanner/tokenfile.h"

#include <cstdint>

namespace {

struct StackBudget {
    uintptr_t base; // the frame where pass 2 began
    unsigned budget;
};
StackBudget stack;

// statement-ending = ";"               an if statement has taken its own
void compileStatementEnding() {
    if (lookaheadSaved) {
        takeLookahead();
        return;
    }
    nextToken();
    if (tokenValue != ';') reportError(6);
}

// A constant index outside 1 to the array's length reads or writes another variable.
void warnAboutIndex(uint8_t array, int64_t open) {
    int64_t index, length = usage.arrayLength[array];
    if (!loneLiteral(open, index) || length <= 0 || (index >= 1 && index <= length)) return;
    warnAt(open + 1, "индекс %lld вне массива %s: в нём элементы с 1 по %lld",
           static_cast<long long>(index), tables.IdentifierTable[array].name,
           static_cast<long long>(length));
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

// statement = for | if | else | write | read | writeln | case | assignment | empty
void compileStatement() {
    checkStackBudget();
    recordMark(MarkKind::statement);
    switch (tokenValue) {
    case kwFor:
        compileFor();
        break;
    case kwIf:
        compileIf();
        break;
    case kwElse:
        compileElse();
        break;
    case kwWrite:
        compileWrite();
        break;
    case kwRead:
        compileRead();
        break;
    case kwWriteln:
        compileWrite();
        emitNewline();
        break;
    case kwCase:
        compileCase();
        break;
    case kwEqual:
        compileAssignment();
        break;
    default:
        noteStrayStatement(); // an empty statement, or a word that is none
    }
    compileStatementEnding();
}

// statement-sequence = statement { statement } end-keyword
void compileStatementSequence(uint8_t endKeyword) {
    checkStackBudget();
    do {
        compileStatement();
        if (lookaheadSaved)
            takeLookahead();
        else
            nextToken();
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
    expectValue('[', 7);
    expectValue('{', 14);
    int64_t open = usage.on ? currentTokenIndex() : 0;
    compileExpression();
    if (usage.on) warnAboutIndex(array, open);
    expectValue(']', 9);
}

void emitAddressLoad(uint8_t identifier) {
    emitByte(0xBB); // mov bx, address
    emitWord(tables.VarAddressTable[identifier]);
}

void emitElementAddress(uint8_t identifier) {
    emitByte(0x48);              // dec ax        indexes count from 1
    emitAddressLoad(identifier); // mov bx, the first element
    emit({0x03, 0xD8,            // add bx, ax
          0x03, 0xD8});          // add bx, ax
}

void resetCodegen() {
    exprType = operandType = targetType = 0;
    exprTypeSet = wordLiteralFitsInteger = false;
    elseAllowed = false;
    elseJumpPatchPos = 0;
    stack = StackBudget{};
}
