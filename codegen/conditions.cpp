#include "codegen/codegen.h"
#include "codegen/image.h"
#include "diagnostics/notes.h"
#include "diagnostics/report.h"
#include "scanner/tokenfile.h"

namespace {

enum RelationCode : uint8_t {
    relEqual = 1,
    relDifferent,
    relGreaterOrEqual,
    relLessOrEqual,
    relGreater,
    relLess
};

// The conditional jump that skips to "mov cx, FFFFh" when the relation holds (unsigned).
const uint8_t jumpOfRelation[7] = {0,
                                   0x74,  // je
                                   0x75,  // jne
                                   0x73,  // jae
                                   0x76,  // jbe
                                   0x77,  // ja
                                   0x72}; // jb

bool endsCondition(uint8_t value) {
    return value == '}' || value == ')' || value == kwThen;
}

// relation = "=" | "<" ">" | ">" "<" | ">" "=" | "<" "=" | ">" | "<"
uint8_t readRelation() {
    nextToken(); // over the token that closed the left side
    uint8_t code;
    if (tokenValue == '>') {
        nextToken();
        code = relGreater;
        if (tokenValue == '=')
            code = relGreaterOrEqual, nextToken();
        else if (tokenValue == '<')
            code = relDifferent, nextToken();
    } else if (tokenValue == '<') {
        nextToken();
        code = relLess;
        if (tokenValue == '=')
            code = relLessOrEqual, nextToken();
        else if (tokenValue == '>')
            code = relDifferent, nextToken();
    } else if (tokenValue == '=') {
        code = relEqual;
        nextToken();
    } else {
        reportError(23);
    }
    if (tokenValue != '{') reportError(14);
    return code;
}

// logical-operator = "&" | "^"
uint8_t readLogicalOperator() {
    uint8_t op = tokenValue;
    if (op != '&' && op != '^') reportError(24);
    nextToken();
    return op;
}

// comparison = expression relation expression
void compileComparison() {
    if (tokenValue != '{') return; // no comparison: the chain keeps its truth value
    compileExpression();
    emitByte(0x50); // push ax       the left side waits
    targetType = exprType;
    uint8_t relation = readRelation();
    compileExpression();
    nextToken(); // over the token that closed the right side
    uint8_t rightType = exprType;
    if (!typeCompatible()) reportTypeClash(Clash::comparison, targetType, rightType);
    emit({0x5B,                           // pop bx
          0x3B, 0xD8,                     // cmp bx, ax
          jumpOfRelation[relation], 0x05, // the relation holds: to mov cx, FFFFh
          0xB9, 0x00, 0x00,               // mov cx, 0000h
          0xEB, 0x03,                     // jmp short +3
          0xB9, 0xFF, 0xFF});             // mov cx, FFFFh
}

// and-chain = comparison { ( "&" | "^" ) comparison }
void compileAndChain() {
    checkStackBudget();
    compileComparison();
    emitByte(0x51); // push cx
    while (tokenValue != '\\' && !endsCondition(tokenValue)) {
        uint8_t op = readLogicalOperator();
        compileComparison();
        if (op == '&')
            emit({0x5A,       // pop dx
                  0x23, 0xCA, // and cx, dx
                  0x51});     // push cx
        else
            emit({0x5A,       // pop dx
                  0x33, 0xCA, // xor cx, dx
                  0x51});     // push cx
    }
    emitByte(0x59); // pop cx
}

// or-chain = and-chain { "\" and-chain }
void compileOrChain() {
    checkStackBudget();
    compileAndChain();
    emitByte(0x51); // push cx
    while (!endsCondition(tokenValue)) {
        nextToken(); // over the backslash
        compileAndChain();
        emit({0x5A,       // pop dx
              0x0B, 0xCA, // or cx, dx
              0x51});     // push cx
    }
    emitByte(0x59); // pop cx
}

} // namespace

// condition = or-chain                 the truth value in CX: 0000h or FFFFh
void compileCondition() {
    emit({0xB9, 0x00, 0x00}); // mov cx, 0000h
    compileOrChain();
}
