// What pass 2 notes down as it goes, so that a report can say more than its number: the
// constructs still open, a word standing where a statement should, the two types of a clash.
// Every note is a few stores; nothing grows with the source.
#pragma once
#include "driver/tables/tables.h"
#include "scanner/tokenfile.h"

#include <cstdint>

enum class Construct : uint8_t { statementList, forLoop, ifThen, elsePart, caseOf, caseArm };
constexpr int constructKinds = 6;

// The constructs open at the current token, innermost last. Only the first entries are kept;
// the nesting itself is bounded by the stack budget.
constexpr int openCapacity = 64;
struct OpenConstruct {
    Construct construct;
    int64_t tokenIndex; // of the word that opened it
};

// The two things a type mismatch compares.
enum class Clash : uint8_t {
    value,      // an expression and the variable it goes into
    caseValue,  // a case arm's value and the selector
    comparison, // the two sides of a comparison
    operand,    // an operand and the expression that its first operand typed
    product,    // a product or quotient of characters
    negation,   // a minus outside an integer expression
    readTarget  // read into an array or an untyped name
};

// Why a structure is too large.
enum class TooLarge : uint8_t { unknown, nesting, image, number };

struct Pass2Notes {
    OpenConstruct open[openCapacity];
    int openDepth; // may pass openCapacity; the entries past it are not kept
    bool inStatements;
    // The last word that stood where a statement begins and is none (it compiles as an empty
    // statement, or fails at its next token).
    int64_t strayIndex;
    uint8_t strayKind, strayValue;
    int64_t strayCloserIndex; // the last closing keyword read as an empty statement
    uint8_t strayCloser;
    uint8_t strayCloserOwner;      // the construct that was open then (a Construct + 1; 0 none)
    int64_t strayCloserOwnerIndex; // and the token that opened it
    // For each kind of construct, the last time its closing word was read as an empty
    // statement inside another construct (-1 never), and that construct (a Construct + 1).
    int64_t strayCloserOf[constructKinds];
    uint8_t strayCloserOfOwner[constructKinds];
    // The last closing word read as the first statement of its own construct's body (the
    // body was empty, so the word closed nothing).
    int64_t emptyBodyCloserIndex, emptyBodyOwnerIndex;
    Clash clash;
    bool clashNoted;
    uint8_t clashFirst, clashSecond; // type codes
    uint8_t clashName;               // the identifier involved, 0 none
    uint8_t firstOperandName;        // the identifier that typed the expression, 0 none
    TooLarge tooLarge;
};
extern Pass2Notes notes;

void resetNotes();
void openConstruct(Construct c);
void closeConstruct();
// The keyword that closes each kind of construct.
inline constexpr uint8_t constructClosers[constructKinds] = {kwEnd,     kwEndfor,  kwEndif,
                                                             kwEndelse, kwEndcase, kwEndc};
constexpr uint8_t closerOf(Construct c) {
    return constructClosers[static_cast<int>(c)];
}
constexpr uint32_t closerMask() {
    uint32_t mask = 0;
    for (uint8_t keyword : constructClosers) mask |= uint32_t{1} << keyword;
    return mask;
}
inline bool isCloser(uint8_t keyword) {
    return keyword < 32 && (closerMask() >> keyword & 1);
}
// Whether noteStrayStatement has something to note of a statement that is this token alone: a
// name, or a keyword that closes a construct.
inline bool strayStatementNoted(uint8_t kind, uint8_t value) {
    return kind == kindIdentifier || (kind == kindKeyword && isCloser(value));
}
// The current token begins a statement and is no statement word.
void noteStrayStatement();
[[noreturn]] void reportTypeClash(Clash clash, uint8_t first, uint8_t second, uint8_t name = 0);
[[noreturn]] void reportTooLarge(TooLarge why);
