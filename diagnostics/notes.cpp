/*
 * Keeps what pass 2 learns as it goes for the later report. openConstruct and closeConstruct
 * maintain a stack of open constructs, and noteStrayStatement judges a misplaced closing word
 * against its top entry. The two report functions store the reason for a failure and then raise
 * error 26 or 32. They store first because reportError does not return.
 */
#include "diagnostics/notes.h"

#include "diagnostics/report.h"
#include "diagnostics/warnings.h"
#include "driver/tables/tables.h"
#include "platform/memory.h"
#include "scanner/tokenfile.h"

LARGE_TABLE Pass2Notes notes;

void resetNotes() {
    notes = Pass2Notes{};
    // Zero filling is not enough for these fields: -1 marks a note never made, whereas 0 would
    // read as a token index.
    notes.strayIndex = notes.strayCloserIndex = notes.emptyBodyCloserIndex = -1;
    for (int64_t &index : notes.strayCloserOf) index = -1;
}

void openConstruct(Construct c) {
    if (notes.openDepth < openCapacity) notes.open[notes.openDepth] = {c, currentTokenIndex()};
    // The depth counts on past 64 although the entry is dropped, so that closings still pair up:
    // from depth 66, two closings make open[63] the top again.
    ++notes.openDepth;
}

void closeConstruct() {
    if (notes.openDepth > 0) --notes.openDepth;
}

// The words stand in the order of Construct's values, which index them.
const char *constructWord(Construct c) {
    static const char *const words[] = {"begin", "for", "if", "else", "case", "вариант case"};
    return words[static_cast<int>(c)];
}

void noteStrayStatement() {
    if (tokenKind == kindIdentifier) {
        notes.strayIndex = currentTokenIndex();
        notes.strayKind = tokenKind;
        notes.strayValue = tokenValue;
        warnAt(notes.strayIndex, "слово %s стоит на месте оператора и ничего не делает",
               tables.IdentifierTable[tokenValue].name);
        return;
    }
    if (tokenKind != kindKeyword || !isCloser(tokenValue)) return;
    // Past the capacity the innermost construct was not kept; at depth 65 the owner would be read
    // from open[64], beyond the array.
    if (notes.openDepth == 0 || notes.openDepth > openCapacity) return;
    const OpenConstruct &owner = notes.open[notes.openDepth - 1];
    if (tokenValue == closerOf(owner.construct)) {
        notes.emptyBodyCloserIndex = currentTokenIndex();
        notes.emptyBodyOwnerIndex = owner.tokenIndex;
        return;
    }
    notes.strayCloserIndex = currentTokenIndex();
    notes.strayCloser = tokenValue;
    notes.strayCloserOwner = static_cast<uint8_t>(owner.construct) + 1;
    notes.strayCloserOwnerIndex = owner.tokenIndex;
    // Filed under the kind the word would have closed: an endif read directly inside a for sets
    // strayCloserOf[2], with owner 2 (forLoop is 1, plus 1).
    for (int c = 0; c < constructKinds; ++c)
        if (closerOf(static_cast<Construct>(c)) == tokenValue) {
            notes.strayCloserOf[c] = notes.strayCloserIndex;
            notes.strayCloserOfOwner[c] = notes.strayCloserOwner;
        }
    warnAt(notes.strayCloserIndex,
           "%s ничего не закрывает и ничего не делает: открыт %s, его закрывает %s",
           KeywordTable[tokenValue], constructWord(owner.construct),
           KeywordTable[closerOf(owner.construct)]);
}

void reportTypeClash(Clash clash, uint8_t first, uint8_t second, uint8_t name) {
    notes.clash = clash;
    notes.clashNoted = true;
    notes.clashFirst = first;
    notes.clashSecond = second;
    notes.clashName = name;
    reportError(26);
}

void reportTooLarge(TooLarge why) {
    notes.tooLarge = why;
    reportError(32);
}
