#include "codegen/codegen.h"
#include "codegen/image.h"
#include "diagnostics/notes.h"
#include "diagnostics/report.h"
#include "diagnostics/warnings.h"
#include "scanner/tokenfile.h"

namespace {

// A string index that names no literal reads as an empty entry.
uint16_t stringAddress(uint8_t s) {
    if (s == 0 || s > tables.stringCount) return 0;
    return tables.StringAddressTable[s];
}

void emitStringOutput(uint8_t s) {
    uint64_t address = stringAddress(s);
    emitPacked(0x09'B4                          // mov ah, 09h
                   | 0xBA << 16 | address << 24 // mov dx, address
                   | uint64_t{0x21'CD} << 40,   // int 21h       DOS writes up to the "$"
               7);
}

void emitCharOutput() {
    emit({0x8B, 0xD0,   // mov dx, ax    the character is the low byte
          0xB4, 0x02,   // mov ah, 02h
          0xCD, 0x21}); // int 21h
}

// AX as five decimal digits, highest first.
void emitNumberOutput() {
    emit({0xB9, 0x05, 0x00, // mov cx, 0005h
          0xBA, 0x00, 0x00, // mov dx, 0000h  first loop: the digits, lowest first
          0xBB, 0x0A, 0x00, // mov bx, 000Ah
          0xF7, 0xF3,       // div bx
          0x83, 0xC2, 0x30, // add dx, 0030h  the remainder as a digit
          0x52,             // push dx
          0xE2, 0xF2,       // loop           five rounds
          0xB9, 0x05, 0x00, // mov cx, 0005h
          0x5A,             // pop dx         second loop: print them
          0xB4, 0x02,       // mov ah, 02h
          0xCD, 0x21,       // int 21h
          0xE2, 0xF9});     // loop
}

// Reads a number into AX, key by key: digits up to the limit, Backspace, Enter.
void emitByteOrWordInput(uint8_t digitLimit) {
    emit({0xB9, 0x00, 0x00,       // mov cx, 0000h  digits taken
          0x51,                   // push cx        the value so far
          0xBB, 0x0A, 0x00,       // mov bx, 000Ah
          0xB4, 0x08,             // K: mov ah, 08h  a key, no echo
          0xCD, 0x21,             // int 21h
          0x3C, 0x2F,             // cmp al, 2Fh
          0x76, 0x1F,             // jbe not-a-digit
          0x3C, 0x3A,             // cmp al, 3Ah
          0x73, 0x1B,             // jae not-a-digit
          0x83, 0xF9, digitLimit, // cmp cx, limit
          0x74, 0xEF,             // je K           the key is dropped
          0x8A, 0xD0,             // mov dl, al
          0xB4, 0x02,             // mov ah, 02h
          0xCD, 0x21,             // int 21h        echo the digit
          0xB6, 0x00,             // mov dh, 00h
          0x83, 0xEA, 0x30,       // sub dx, 0030h
          0x58,                   // pop ax
          0x52,                   // push dx
          0xF7, 0xE3,             // mul bx
          0x5A,                   // pop dx
          0x03, 0xC2,             // add ax, dx
          0x41,                   // inc cx
          0x50,                   // push ax
          0xEB, 0xD9,             // jmp K
          0x3C, 0x08,             // not-a-digit: cmp al, 08h
          0x75, 0x10,             // jne enter-test
          0x8A, 0xD0,             // mov dl, al
          0xB4, 0x02,             // mov ah, 02h
          0xCD, 0x21,             // int 21h        echo the backspace
          0x58,                   // pop ax
          0xBA, 0x00, 0x00,       // mov dx, 0000h
          0xF7, 0xF3,             // div bx         the last digit is dropped
          0x50,                   // push ax
          0x49,                   // dec cx
          0xEB, 0xC5,             // jmp K
          0x3C, 0x0D,             // enter-test: cmp al, 0Dh
          0x75, 0xC1,             // jne K
          0x58});                 // pop ax         the value read
}

// The integer form: signed arithmetic, and "-" changes the sign of the value so far.
void emitIntegerInput() {
    emit({0xB9, 0x00, 0x00, // mov cx, 0000h
          0x51,             // push cx
          0xBB, 0x0A, 0x00, // mov bx, 000Ah
          0xB4, 0x08,       // K: mov ah, 08h
          0xCD, 0x21,       // int 21h
          0x3C, 0x2F,       // cmp al, 2Fh
          0x76, 0x26,       // jbe not-a-digit
          0x3C, 0x3A,       // cmp al, 3Ah
          0x73, 0x22,       // jae not-a-digit
          0x83, 0xF9, 0x05, // cmp cx, 0005h
          0x74, 0xEF,       // je K
          0x8A, 0xD0,       // mov dl, al
          0xB4, 0x02,       // mov ah, 02h
          0xCD, 0x21,       // int 21h
          0xB6, 0x00,       // mov dh, 00h
          0x83, 0xEA, 0x30, // sub dx, 0030h
          0x58,             // pop ax
          0x52,             // push dx
          0xF7, 0xEB,       // imul bx
          0x5A,             // pop dx
          0x3D, 0x00, 0x80, // cmp ax, 8000h
          0x72, 0x02,       // jb +2
          0xF7, 0xDA,       // neg dx         a negative value grows downward
          0x03, 0xC2,       // add ax, dx
          0x41,             // inc cx
          0x50,             // push ax
          0xEB, 0xD2,       // jmp K
          0x3C, 0x08,       // not-a-digit: cmp al, 08h
          0x75, 0x10,       // jne minus-test
          0x8A, 0xD0,       // mov dl, al
          0xB4, 0x02,       // mov ah, 02h
          0xCD, 0x21,       // int 21h
          0x58,             // pop ax
          0xBA, 0x00, 0x00, // mov dx, 0000h
          0xF7, 0xFB,       // idiv bx
          0x50,             // push ax
          0x49,             // dec cx
          0xEB, 0xBE,       // jmp K
          0x3C, 0x2D,       // minus-test: cmp al, 2Dh
          0x75, 0x06,       // jne enter-test
          0x58,             // pop ax
          0xF7, 0xD8,       // neg ax
          0x50,             // push ax
          0xEB, 0xB4,       // jmp K
          0x3C, 0x0D,       // enter-test: cmp al, 0Dh
          0x75, 0xB0,       // jne K
          0x58});           // pop ax
}

} // namespace

// write = ( "write" | "writeln" ) "(" ( expression | string-literal ) ")"
void compileWrite() {
    expectValue('(', 17);
    nextToken();
    bool isString = false;
    uint8_t s = 0;
    if (tokenValue == '{') {
        compileExpression();
    } else if (tokenValue == '"') {
        nextToken();
        s = tokenValue;
        isString = true;
        expectValue('"', 19);
    } else {
        reportError(18);
    }
    expectValue(')', 20);
    if (isString)
        emitStringOutput(s);
    else if (exprType == typeChar)
        emitCharOutput();
    else
        emitNumberOutput();
}

void emitNewline() {
    emit({0xB2, 0x0D,   // mov dl, 0Dh
          0xB4, 0x02,   // mov ah, 02h
          0xCD, 0x21,   // int 21h
          0xB2, 0x0A,   // mov dl, 0Ah
          0xB4, 0x02,   // mov ah, 02h
          0xCD, 0x21}); // int 21h
}

// read = "read" "(" ident ")"          a character, or a number typed key by key
void compileRead() {
    expectValue('(', 17);
    nextToken();
    if (tokenKind != kindIdentifier) reportError(12);
    uint8_t v = tokenValue;
    const IdentifierRecord &id = tables.IdentifierTable[v];
    if (id.isArray == 1 || id.typeCode < typeByte || id.typeCode > typeChar)
        reportTypeClash(Clash::readTarget, id.typeCode, id.isArray, v);
    targetType = id.typeCode;
    noteWritten(v);
    expectValue(')', 20);
    switch (targetType) {
    case typeChar:
        emit({0xB4, 0x01, 0xCD, 0x21});
        break; // mov ah, 01h; int 21h  with echo
    case typeByte:
        emitByteOrWordInput(0x03);
        break;
    case typeWord:
        emitByteOrWordInput(0x05);
        break;
    default:
        emitIntegerInput();
        break;
    }
    // A byte or char replaces only the low byte of its variable.
    bool lowByte = targetType == typeByte || targetType == typeChar;
    emitByte(lowByte ? 0xA2 : 0xA3); // mov [address], al / ax
    emitWord(tables.VarAddressTable[v]);
    emitNewline();
}
