#include "codegen/codegen.h"
#include "codegen/image.h"
#include "diagnostics/notes.h"
#include "diagnostics/report.h"
#include "diagnostics/warnings.h"
#include "scanner/tokenfile.h"

#include <cstring>

uint8_t exprType;
bool exprTypeSet;
uint8_t operandType;
bool wordLiteralFitsInteger;
uint8_t targetType;

namespace {

// The first operand of an expression fixes its type.
void recordOperandType(uint8_t type) {
    if (!exprTypeSet) {
        exprType = type;
        exprTypeSet = true;
    }
    operandType = type;
}

// A product's pop of its left operand, its operation and its push go in as one template; a
// product of characters is an error once the pop is in, as where the pop went first.
OWN_FRAME void emitMultiply() {
    switch (exprType) {
    case typeByte:
        emit({0x5B,       // pop bx        the left operand
              0xF6, 0xE3, // mul bl
              0x50});     // push ax
        break;
    case typeInteger:
        emit({0x5B,       // pop bx
              0xF7, 0xE3, // mul bx
              0x50});     // push ax
        break;
    case typeWord:
        emit({0x5B,       // pop bx
              0xF7, 0xEB, // imul bx
              0x50});     // push ax
        break;
    default:
        emitByte(0x5B);                               // pop bx
        reportTypeClash(Clash::product, exprType, 0); // no product of characters
    }
}

// The same for a quotient.
OWN_FRAME void emitDivide() {
    switch (exprType) {
    case typeByte:
        emit({0x5B,       // pop bx        the left operand
              0x53,       // push bx
              0x8B, 0xD8, // mov bx, ax    the divisor
              0x58,       // pop ax        the dividend
              0xF6, 0xF3, // div bl
              0xB4, 0x00, // mov ah, 00h   the remainder is dropped
              0x50});     // push ax
        break;
    case typeInteger:
        emit({0x5B,             // pop bx
              0x53,             // push bx
              0x8B, 0xD8,       // mov bx, ax
              0x58,             // pop ax
              0x3D, 0x00, 0x80, // cmp ax, 8000h
              0x73, 0x05,       // jae +5        a negative dividend
              0xBA, 0x00, 0x00, // mov dx, 0000h
              0xEB, 0x03,       // jmp short +3
              0xBA, 0xFF, 0xFF, // mov dx, FFFFh
              0xF7, 0xFB,       // idiv bx
              0x50});           // push ax
        break;
    case typeWord:
        emit({0x5B,             // pop bx
              0x53,             // push bx
              0x8B, 0xD8,       // mov bx, ax
              0x58,             // pop ax
              0xBA, 0x00, 0x00, // mov dx, 0000h
              0xF7, 0xF3,       // div bx
              0x50});           // push ax
        break;
    default:
        emit({0x5B,                                   // pop bx
              0x53,                                   // push bx
              0x8B, 0xD8,                             // mov bx, ax
              0x58});                                 // pop ax
        reportTypeClash(Clash::product, exprType, 0); // no quotient of characters
    }
}

// The code that ends a term and the template the sum emits at once after it, in one: a
// product's value comes off the stack into AX; a lone factor's value, in AX, goes on the
// stack and off it again.
EMIT_INLINE void emitTermEnd(bool product, std::initializer_list<uint8_t> next) {
    uint64_t bytes = packTemplate(next);
    auto count = static_cast<unsigned>(next.size());
    if (product)
        emitPacked(0x58 | bytes << 8, count + 1); // pop ax
    else
        emitPacked(0x50 |          // push ax
                       0x58 << 8 | // pop ax
                       bytes << 16,
                   count + 2);
}

// The right operand, ended as emitTermEnd ends it, into AX, the left one on the stack:
// their sum or difference goes back on the stack.
OWN_FRAME void emitAddition(uint8_t op, bool product) {
    if (op == '+')
        emitTermEnd(product, {0x5B,       // pop bx        the left operand
                              0x03, 0xC3, // add ax, bx
                              0x50});     // push ax
    else
        emitTermEnd(product, {0x5B,       // pop bx
                              0x93,       // xchg ax, bx
                              0x2B, 0xC3, // sub ax, bx
                              0x50});     // push ax
}

// The same for a product or a quotient.
OWN_FRAME void emitProduct(uint8_t op) {
    if (op == '*')
        emitMultiply();
    else
        emitDivide();
}

// mul-operator = "*" | "/"
uint8_t readMulOperator() {
    uint8_t op = tokenValue;
    if (op != '*' && op != '/') reportError(31);
    nextTokenOutOfLine();
    return op;
}

// add-operator = "+" | "-"
uint8_t readAddOperator() {
    uint8_t op = tokenValue;
    nextToken();
    return op;
}

bool endsTerm(uint8_t value) {
    return value == '+' || value == '-' || value == '}' || value == ')';
}

// "-" and the operand after it: only in an integer expression, and of an integer.
OWN_FRAME void startNegation() {
    if (!exprTypeSet) {
        exprType = typeInteger;
        exprTypeSet = true;
    }
    if (exprType != typeInteger) reportTypeClash(Clash::negation, exprType, 0);
    nextToken();
    if (tokenKind == kindIdentifier && tables.IdentifierTable[tokenValue].typeCode != typeInteger)
        reportTypeClash(Clash::negation, tables.IdentifierTable[tokenValue].typeCode, 0,
                        tokenValue);
    if (tokenKind == kindNumber && tables.NumberTable[tokenValue] > 32768)
        reportTypeClash(Clash::negation, typeWord, 0);
}

// negation = "-" factor               only in an integer expression
void compileNegation() {
    startNegation();
    compileFactor();
    emit({0xF7, 0xD8}); // neg ax
}

// An operand fits the type its expression's first operand fixed; no operand yet, type 0, is
// above none.
void checkOperandType(uint8_t name) {
    if (operandType > exprType) reportTypeClash(Clash::operand, operandType, exprType, name);
}

// variable = ident                    not an array
OWN_FRAME void compileVariable() {
    noteRead(tokenValue); // first, so that nothing waits in a register across its call
    uint8_t id = tokenValue;
    if (!exprTypeSet) notes.firstOperandName = id;
    recordOperandType(tables.IdentifierTable[id].typeCode);
    uint16_t address = tables.VarAddressTable[id];
    emitPacked(0xBB | uint64_t{address} << 8 | // mov bx, address
                   uint64_t{0x07'8B} << 24,    // mov ax, [bx]
               5);
    nextToken();
    checkOperandType(id);
}

OWN_FRAME void compileNumber() {
    uint8_t number = tokenValue;
    int64_t value = tables.NumberTable[number];
    uint8_t numberClass = classifyNumber(value);
    tables.NumberClassTable[number] = numberClass;
    recordOperandType(numberClass);
    noteLiteral(value, false);
    emitWithWord(0xB8, static_cast<uint16_t>(value)); // mov ax, value
    nextToken();
    checkOperandType(0);
}

OWN_FRAME void compileCharacter() {
    recordOperandType(typeChar);
    noteLiteral(tables.CharTable[tokenValue], true);
    emitWithWord(0xB8, tables.CharTable[tokenValue]); // mov ax, character
    nextToken();
    checkOperandType(0);
}

// A variable, a number or a character as an operand, into AX; no construct nests in one.
void compileOperand() {
    if (tokenKind == kindIdentifier)
        compileVariable();
    else if (tokenKind == kindNumber)
        compileNumber();
    else if (tokenKind == kindChar)
        compileCharacter();
    else
        reportError(28);
}

// The name of an element: what its operand fixes.
OWN_FRAME void noteElementOperand(uint8_t array) {
    if (!exprTypeSet) notes.firstOperandName = array;
    noteRead(array);
    recordOperandType(tables.IdentifierTable[array].typeCode);
}

// The element's address from its index in AX and its value, in one template, and the token
// after it.
OWN_FRAME void finishElementOperand(uint8_t array) {
    emitPair(elementAddressBytes(array), 0x07'8B, 10); // mov ax, [bx]
    nextToken();
    checkOperandType(array);
}

// An operand that no construct nests in: a variable, a number, a character. compileFactor
// takes it the same way, and a term calls compileOperand for it past compileFactor's frame.
bool plainOperand() {
    if (tokenKind == kindIdentifier) return tables.IdentifierTable[tokenValue].isArray != 1;
    return tokenKind == kindNumber || (tokenKind == kindChar && tokenValue != '-');
}

void compileTermFactor() {
    if (plainOperand())
        compileOperand();
    else
        compileFactor();
}

// The type and the notes of an expression's first operand, a variable, which becomes current.
void takeFirstVariable(const uint8_t *at) {
    uint8_t id = at[1];
    notes.firstOperandName = id;
    exprType = operandType = tables.IdentifierTable[id].typeCode;
    exprTypeSet = true;
    tokenReader.at = at + 2;
    noteRead(id);
}

// The expression's "mov ax, 0000h" and the variable's load.
uint64_t firstVariableBytes(uint8_t id) {
    return 0xB8 |                                                              // mov ax, 0000h
           uint64_t{0xBB} << 24 | uint64_t{tables.VarAddressTable[id]} << 32 | // mov bx, address
           uint64_t{0x07'8B} << 48;                                            // mov ax, [bx]
}

// The end of a sum of one term, as compileSum emits it for a lone factor: its push and pop,
// then the sum's.
constexpr uint32_t loneSumEnd = 0x58'50'58'50; // push ax; pop ax; push ax; pop ax

// The first operand went in: a lone one takes the "}" after it too, which becomes current; else
// the token after it does.
template <bool lone> void finishFirstOperand() {
    if constexpr (!lone) {
        nextToken();
    } else {
        token = Token{kindSymbol, '}'};
        tokenReader.at += 2;
    }
}

// A variable, alone between its braces or not (a copy for each).
template <bool lone> OWN_FRAME bool compileFirstVariable(const uint8_t *at) {
    uint8_t id = at[1];
    if (tables.IdentifierTable[id].isArray == 1) return false;
    uint64_t bytes = firstVariableBytes(id);
    if (!(lone ? emitPairWhole(bytes, loneSumEnd, 12) : emitPackedWhole(bytes, 8))) return false;
    takeFirstVariable(at);
    finishFirstOperand<lone>();
    return true;
}

// An index that is a variable alone between its braces, as most are: "[" "{" ident "}" "]"
// in one read where the ten bytes stand whole in the bytes at hand, and the variable's template
// with the end of the sum, as compileExpression emits them; the "]" becomes current. If the
// check fails, nothing has changed and the index goes token by token. An index that waits on
// the stack takes its push in the template too.
template <bool push> OWN_FRAME bool compileLoneIndexOf(const uint8_t *at) {
    constexpr uint64_t head =
        packTemplate({kindSymbol, '[', kindSymbol, '{', kindIdentifier, 0, kindSymbol, '}'});
    constexpr uint64_t anyName = ~(uint64_t{0xFF} << 40);
    uint64_t bytes;
    std::memcpy(&bytes, at, sizeof bytes);
    uint16_t close;
    std::memcpy(&close, at + 8, sizeof close);
    uint8_t id = at[5];
    if ((bytes & anyName) != head || close != (kindSymbol | ']' << 8) || id == 0 ||
        tables.IdentifierTable[id].isArray == 1 ||
        !emitPairWhole(firstVariableBytes(id), loneSumEnd | uint64_t{push ? 0x50 : 0} << 32,
                       push ? 13 : 12)) // push ax
        return false;
    takeFirstVariable(at + 4);
    token = Token{kindSymbol, ']'};
    tokenReader.at = at + 10;
    return true;
}

// The same for a number, whose value is in range.
void takeFirstNumber(const uint8_t *at, int64_t value) {
    tables.NumberClassTable[at[1]] = exprType = operandType = classifyNumber(value);
    exprTypeSet = true;
    notes.firstOperandName = 0;
    tokenReader.at = at + 2;
    noteLiteral(value, false);
}

uint64_t firstNumberBytes(int64_t value) {
    return 0xB8 |                                                               // mov ax, 0000h
           uint64_t{0xB8} << 24 | uint64_t{static_cast<uint16_t>(value)} << 32; // mov ax, value
}

bool inRange(int64_t value) { // else too large, and reported token by token
    return value >= -32768 && value <= 65535;
}

template <bool lone> OWN_FRAME bool compileFirstNumber(const uint8_t *at) {
    int64_t value = tables.NumberTable[at[1]];
    if (!inRange(value)) return false;
    uint64_t bytes = firstNumberBytes(value);
    if (!(lone ? emitPairWhole(bytes | uint64_t{loneSumEnd} << 48, loneSumEnd >> 16, 10)
               : emitPackedWhole(bytes, 6)))
        return false;
    takeFirstNumber(at, value);
    finishFirstOperand<lone>();
    return true;
}

// What of an expression went in so.
enum class Taken { nothing, firstOperand, expression };

// An expression's first operand, a variable that is no array or a number, goes in with the
// expression's "mov ax, 0000h" before it in one template where the image has room for all of
// it; and with the end of the sum after it too where it stands alone between braces, as most
// values of conditions, loops and indexes do. If nothing went in, nothing has changed. The
// "{" is current and the operand at hand; after it, the token after the operand is current.
Taken compileFirstOperand(const uint8_t *at) {
    uint16_t after; // the token after the operand, as its two bytes stand
    std::memcpy(&after, at + 2, sizeof after);
    bool lone = after == (kindSymbol | '}' << 8);
    if (at[0] == kindIdentifier) {
        if (lone) return compileFirstVariable<true>(at) ? Taken::expression : Taken::nothing;
        return compileFirstVariable<false>(at) ? Taken::firstOperand : Taken::nothing;
    }
    if (at[0] == kindNumber) {
        if (lone) return compileFirstNumber<true>(at) ? Taken::expression : Taken::nothing;
        return compileFirstNumber<false>(at) ? Taken::firstOperand : Taken::nothing;
    }
    return Taken::nothing;
}

} // namespace

bool compileLoneIndex() {
    const uint8_t *at = tokenReader.at;
    return tokenReader.end - at >= 10 && compileLoneIndexOf<false>(at);
}

bool compileLoneIndexPushed(const uint8_t *at) {
    return compileLoneIndexOf<true>(at);
}

// expression = "{" sum ( "}" | ")" )
void compileExpression() {
    // The operand is at hand when its value is not 0, and then so is the token after it.
    const uint8_t *at = tokenReader.at;
    Taken taken = at[1] != 0 ? compileFirstOperand(at) : Taken::nothing;
    if (taken == Taken::expression) return;
    if (taken == Taken::nothing) {
        emit({0xB8, 0x00, 0x00}); // mov ax, 0000h
        operandType = 0;
        exprTypeSet = false;
        notes.firstOperandName = 0;
        nextToken();
    }
    compileSum(taken == Taken::firstOperand);
}

// sum = term { add-operator term }
// A sum of one term, as most are, takes its push and its pop in one template.
CALLERS_FRAME void compileSum(bool firstFactorIn) {
    bool product = compileTerm(firstFactorIn);
    if (tokenValue == '}' || tokenValue == ')') return emitTermEnd(product, {0x50, 0x58});
    emitTermEnd(product, {0x50}); // push ax
    do {
        uint8_t op = readAddOperator();
        product = compileTerm();
        emitAddition(op, product);
    } while (tokenValue != '}' && tokenValue != ')');
    emitByte(0x58); // pop ax
}

namespace {

// The products of a term after its first factor, whose value is in AX: the term's value
// goes on the stack.
OWN_FRAME void compileProducts() {
    emitByte(0x50); // push ax
    do {
        uint8_t op = readMulOperator();
        compileTermFactor();
        emitProduct(op);
    } while (!endsTerm(tokenValue));
}

} // namespace

// term = factor { mul-operator factor }
// A lone factor leaves its value in AX, a product on the stack: emitTermEnd takes either
// into AX.
CALLERS_FRAME bool compileTerm(bool factorIn) {
    if (!factorIn) compileTermFactor();
    if (endsTerm(tokenValue)) return false;
    compileProducts();
    return true;
}

// factor = "(" sum ")" | variable | element | number | char-literal | "-" factor
// Every cycle of an expression's nesting passes here, where the stack is looked at.
void compileFactor() {
    checkStackBudget();
    if (tokenKind == kindSymbol && tokenValue == '(') {
        nextTokenOutOfLine();
        compileSum();
        if (tokenValue != ')') reportError(29);
        nextTokenOutOfLine();
        checkOperandType(0);
    } else if (tokenKind == kindIdentifier && tables.IdentifierTable[tokenValue].isArray == 1) {
        uint8_t array = tokenValue;
        noteElementOperand(array);
        compileIndex(array); // element = array-name "[" "{" sum closing "]"
        finishElementOperand(array);
    } else if (tokenKind != kindIdentifier && tokenKind != kindNumber && tokenValue == '-') {
        compileNegation();
        checkOperandType(0);
    } else {
        compileOperand();
    }
}

// A literal's width class: byte up to 255, word up to 65535; nothing larger is a number.
uint8_t classifyNumber(int64_t v) {
    if (v >= 0 && v <= 255) return typeByte;
    if (v >= 0 && v <= 65535) {
        if (v <= 32767) wordLiteralFitsInteger = true;
        return typeWord;
    }
    if (v >= -32768 && v <= 32767) return typeInteger;
    reportTooLarge(TooLarge::number);
}

// Whether a value of exprType may go into targetType: bit 8 * exprType + targetType of one
// word, where a byte goes into a byte, an integer or a word, any other type only into its own,
// and a word into an integer too where a literal of it fits one.
bool typeCompatible() {
    bool wordFits = wordLiteralFitsInteger;
    wordLiteralFitsInteger = false;
    return typeFits(exprType, targetType, wordFits);
}
