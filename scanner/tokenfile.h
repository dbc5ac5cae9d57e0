// The token file: two bytes a token, a kind letter and a value, from pass 1 to pass 2.
#pragma once
#include "platform/files.h"

#include <cstdint>

enum TokenKind : uint8_t {
    kindKeyword = 'c',
    kindIdentifier = 'i',
    kindNumber = 'n',
    kindSymbol = 's',
    kindChar = 'b',
    kindString = 'k'
};
constexpr uint8_t endOfTokens = 0x1A; // what every read past the end gives

// The current token of pass 2 and the one token the if statement reads ahead.
extern uint8_t tokenKind, tokenValue;
extern uint8_t savedKind, savedValue;
extern bool lookaheadSaved;

void startTokenFile(File &file); // pass 1 writes into the created file
void writeToken(uint8_t kind, uint8_t value);
void finishTokenFile(); // every token is in the file once this returns
void reopenTokenFile(const char *name);
void nextToken();
void readLookahead();
void takeLookahead();
bool atTokenFileEnd();
void flushTokenFile(); // what was written so far reaches the file
void flushTokenFileFromSignal(); // the same, from a signal handler
void resetTokenFile();
