// The token file: two bytes a token, a kind letter and a value, from pass 1 to pass 2.
#pragma once
#include "driver/tables/tables.h"
#include "platform/files.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

enum TokenKind : uint8_t {
    kindKeyword = 'c',
    kindIdentifier = 'i',
    kindNumber = 'n',
    kindSymbol = 's',
    kindChar = 'b',
    kindString = 'k'
};
constexpr uint8_t endOfTokens = 0x1A; // what every read past the end gives

// The current token of pass 2 and the one token the if statement reads ahead. A token is
// its two bytes as the file holds them, so that a read takes and keeps the current one whole.
// The current one follows the saved one in one object: at an offset from it, the current token
// is addressed as any other variable is, where on its own the optimiser kept its address in a
// register through the loop of a statement sequence, a frame that every nesting repeats.
struct Token {
    uint8_t kind, value;
};
struct Tokens {
    Token saved, current;
};
extern Tokens tokens;
inline constexpr Token &token = tokens.current;
inline constexpr Token &saved = tokens.saved;
inline constexpr uint8_t &tokenKind = token.kind;
inline constexpr uint8_t &tokenValue = token.value;
inline constexpr uint8_t &savedKind = saved.kind;
inline constexpr uint8_t &savedValue = saved.value;
extern bool lookaheadSaved;

void flushTokenFile();           // what was written so far reaches the file
void flushTokenFileFromSignal(); // the same, from a signal handler
void startTokenFile(File &file); // pass 1 writes into the created file
// Tokens go through one buffer that flushTokenFile empties into the file. A token is kept
// as one 16-bit word, kind in the low byte, so that on a little-endian machine the buffer
// holds the bytes of the file as they are.
static_assert(std::endian::native == std::endian::little);
// No line gives more tokens than this (a line of empty string literals: 3 for every 2
// characters), so the buffer is made room for once a line and writeToken need not look.
constexpr size_t lineTokenLimit = 3 * lineLength / 2 + 3;
// The known lines whose ends one stretch of the driver's line-end places gives (8 KB of the
// source) give at most this many tokens, and are written without a look at the room: a known
// statement has no more tokens than characters, and up to 32 of both (the first line may
// start before the stretch), and its tokens are copied 32 places at a time. Room for them is
// made before each stretch, and a scanned line leaves it beside its own.
constexpr size_t knownLinesTokenLimit = 8192 + 64;
// Pass 1 writes the file in pieces of 64 KB, each at an offset that is a multiple of its
// length: the file system takes such a piece in large pages, where pieces of other lengths
// and places cost it a small page at a time (35 MB of tokens: 10 ms against 17 here). The
// buffer holds a piece and the room that a line and a stretch may take past it.
constexpr size_t tokenPieceTokens = 1 << 15;
constexpr size_t tokenBufferTokens = tokenPieceTokens + lineTokenLimit + knownLinesTokenLimit;
struct TokenBuffer {
    uint16_t tokens[tokenBufferTokens + 1]; // and room for the mark after the last (below)
    size_t count;
};
extern TokenBuffer tokenBuffer;
void flushTokenPiece(); // the first piece of the buffer reaches the file; the rest moves up
inline void makeRoomForKnownLines() {
    if (tokenBuffer.count > tokenBufferTokens - knownLinesTokenLimit) flushTokenPiece();
}
inline void makeRoomForLine() {
    if (tokenBuffer.count > tokenPieceTokens) flushTokenPiece();
}
inline void writeToken(uint8_t kind, uint8_t value) {
    tokenBuffer.tokens[tokenBuffer.count++] = static_cast<uint16_t>(kind | value << 8);
}
void finishTokenFile(); // every token is in the file once this returns
void reopenTokenFile(const char *name);
// Pass 2 reads the tokens at `at`, up to `end`, of the bytes that begin at `start`. Two zero
// bytes follow `end`, so that a read needs no look at `end`: a token there has the value 0,
// and a token of value 0 is read by nextTokenByBytes, which looks.
struct TokenReader {
    const uint8_t *start, *at, *end;
};
extern TokenReader tokenReader;
// The token that the bytes at hand may not hold whole; it gives the place the reading has
// reached, which the read below stores again, so that both ways out of it leave the place in
// one register for the read after it.
const uint8_t *nextTokenByBytes();
// The next token becomes the current one. The routines that nesting recurses through call
// nextTokenOutOfLine where the read would make their frames larger.
inline void nextToken() {
    const uint8_t *at = tokenReader.at;
    if (at[1] == 0) {
        tokenReader.at = nextTokenByBytes();
        return;
    }
    std::memcpy(&token, at, sizeof token);
    tokenReader.at = at + 2;
}
[[gnu::noinline]] void nextTokenOutOfLine();
void readLookahead();
void takeLookahead();
bool atTokenFileEnd();
// For the statement recorder: tokens pass 1 has written, tokens pass 2 has read.
size_t tokensWritten();
size_t tokensRead();
// Where the reports of pass 2 stand: the index (from 0) of the current token in the file, -1
// before the first; and any token of the file by its index, read without moving the reading.
int64_t currentTokenIndex();
bool tokenAt(int64_t index, uint8_t &kind, uint8_t &value);
void resetTokenFile();
// Pass 2 reads the tokens through the buffer of pass 1, and the second buffer is left unused
// for the image to be moved to. It holds 64 KB.
uint8_t *bufferFreeInPass2();
