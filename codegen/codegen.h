// Pass 2: the token file to the program image, by recursive descent.
#pragma once
#include "driver/tables/tables.h"

#include <cstdint>

// The type state of the expression being compiled.
extern uint8_t exprType;
extern bool exprTypeSet;
extern uint8_t operandType;
extern bool wordLiteralFitsInteger;
extern uint8_t targetType;

// The if statement leaves the position of its pending jump over an else-part here, and
// the else statement that follows it at once takes it.
extern bool elseAllowed;
extern uint16_t elseJumpPatchPos;

// The routines that nesting recurses through keep lean frames: each construct's own
// work stays in a routine of its own that the linker does not fold into them.
#define OWN_FRAME [[gnu::noinline]]
// A part of a construct that nests in no construct of its own (the sum, the term) is written
// into its callers' frames, so that a parenthesis nests through the factor's frame alone; an
// unoptimised build calls it.
#ifdef __OPTIMIZE__
#define CALLERS_FRAME [[gnu::always_inline]] inline
#else
#define CALLERS_FRAME
#endif

// Declarations
void compileDeclarations();

// Expressions
OWN_FRAME void compileExpression();
// in the frames of the expression and the factor; its first factor may be in already
CALLERS_FRAME void compileSum(bool firstFactorIn = false);
// whether the term is a product, whose value is on the stack
CALLERS_FRAME bool compileTerm(bool factorIn = false);
void compileFactor();
uint8_t classifyNumber(int64_t value);
bool typeCompatible();
// The same for a value of type `from` and a target of type `to`, where wordFits tells whether a
// word literal that fits an integer was met.
inline bool typeFits(uint8_t from, uint8_t to, bool wordFits) {
    constexpr auto into = [](unsigned f, unsigned t) { return uint64_t{1} << (8 * f + t); };
    constexpr uint64_t fitting = into(typeByte, typeByte) | into(typeByte, typeInteger) |
                                 into(typeByte, typeWord) | into(typeInteger, typeInteger) |
                                 into(typeWord, typeWord) | into(typeChar, typeChar);
    uint64_t fits = fitting | uint64_t{wordFits} * into(typeWord, typeInteger);
    return fits >> (8 * from + to) & 1; // both are type codes, below 8
}

// Conditions
OWN_FRAME void compileCondition();

// Statements
void compileStatementSequence(uint8_t endKeyword);
OWN_FRAME void compileAssignment();
OWN_FRAME void compileFor();
OWN_FRAME void compileIf();
OWN_FRAME void compileElse();
OWN_FRAME void compileCase();
OWN_FRAME void compileWrite();
OWN_FRAME void emitNewline();
OWN_FRAME void compileRead();

// The stack budget of pass 2: each cycle of the recursive routines checks how deep the
// compiler's own stack has grown since pass 2 began, and a structure nested past the budget is
// error 32.
void startStackBudget(unsigned budget);
void checkStackBudget();

// Helpers shared by the statements.
void expectValue(uint8_t value, int error); // nextToken; error unless its value is value
void expectKeyword(uint8_t keyword, int error);
void compileIndex(uint8_t array);                      // an array's index, left in AX
void emitAddressLoad(uint8_t identifier);              // mov bx, address of the variable
OWN_FRAME void emitElementAddress(uint8_t identifier); // from an index in AX to the element in BX
uint64_t elementAddressBytes(uint8_t identifier);      // the same as a template of eight bytes

// An index that is a variable alone, in one read: whether it went in; if not, nothing changed.
bool compileLoneIndex();
// The same at `at`, whose ten bytes are at hand, with the push of the index after it.
bool compileLoneIndexPushed(const uint8_t *at);

void resetCodegen();
