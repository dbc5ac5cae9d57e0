#include "codegen/codegen.h"
#include "codegen/image.h"
#include "diagnostics/notes.h"
#include "diagnostics/report.h"
#include "diagnostics/warnings.h"
#include "scanner/tokenfile.h"

namespace {

uint8_t declIdent; // the variable being declared

// Storage grows by `bytes`; the variables, the strings and the 13 bytes of prologue and filler
// must leave the image room below its limit.
void growVariableArea(int64_t bytes) {
    int64_t size = 13 + int64_t{tables.varAreaSize} + bytes + tables.stringAreaSize;
    if (size > imageLimit) reportTooLarge(TooLarge::image);
    tables.varAreaSize = static_cast<uint16_t>(tables.varAreaSize + bytes);
}

void assignAddress() {
    tables.VarAddressTable[declIdent] =
        static_cast<uint16_t>(variableAreaStart + tables.varAreaSize);
}

// type-name = "byte" | "integer" | "char" | "word"
void compileTypeName() {
    static const uint8_t codeOfKeyword[6] = {0, 0, typeByte, typeInteger, typeChar, typeWord};
    if (tokenKind != kindKeyword || tokenValue < kwByte || tokenValue > kwWord) reportError(5);
    tables.IdentifierTable[declIdent].typeCode = codeOfKeyword[tokenValue];
    expectValue(';', 6);
    nextToken();
    if (tokenKind == kindKeyword) return;
    if (tokenKind != kindIdentifier) reportError(3);
    declIdent = tokenValue;
    noteDeclared(declIdent);
}

// type = type-name | "array" "[" number "]" "of" type-name
void allocateVariable() {
    if (tokenValue != kwArray) {
        assignAddress();
        growVariableArea(2);
        compileTypeName();
        return;
    }
    tables.IdentifierTable[declIdent].isArray = 1;
    expectValue('[', 7);
    nextToken();
    if (tokenKind != kindNumber) reportError(8);
    int64_t elements = tables.NumberTable[tokenValue];
    noteArrayLength(declIdent, elements);
    assignAddress();
    growVariableArea(2 * elements);
    expectValue(']', 9);
    expectKeyword(kwOf, 10);
    nextToken();
    compileTypeName();
}

// declaration-list = declaration { declaration }      declaration = ident ":" type ";"
void compileDeclarationList() {
    while (!(tokenKind == kindKeyword && tokenValue == kwEndvar)) {
        expectValue(':', 4);
        nextToken();
        if (tokenKind != kindKeyword) reportError(5);
        allocateVariable();
    }
}

} // namespace

// var-section = "var" declaration-list "endvar"
void compileDeclarations() {
    nextToken();
    if (tokenKind != kindIdentifier) reportError(3);
    declIdent = tokenValue;
    noteDeclared(declIdent);
    compileDeclarationList();
}
