#include "scanner/tokenfile.h"

#include "platform/memory.h"

#include <cstring>
#include <unistd.h>

LARGE_TABLE TokenBuffer tokenBuffer;
TokenReader tokenReader;
Tokens tokens;
bool lookaheadSaved;

namespace {

constexpr size_t bufferSize = 1 << 16;

// Pass 2 reads the tokens where pass 1 wrote them: when all of them fitted in its buffer,
// that buffer still holds the file's bytes; else the file is read back through the same
// buffer, whose pages pass 1 has brought in. The second buffer takes the image when it is
// moved aside (see bufferFreeInPass2), and is not touched otherwise: what every run writes
// lies together after it, so that a run writes one end of the state, not both.
struct TokenFileState {
    uint8_t aside[bufferSize]; // the buffer left to the image
    File *writing;
    size_t flushedTokens; // tokens pass 1 has emptied into the file
    size_t keptLength;    // the bytes of the file that the buffer of pass 1 holds, if kept
    size_t readBefore;    // bytes read in earlier fills of the buffer
    bool flushedBefore;   // pass 1 has emptied its buffer into the file at least once
    bool tokensKept;      // the buffer of pass 1 holds the whole file
    bool ended;           // no byte is left to read
    bool aheadPending;    // the if statement has read a token that is not yet current
    File reading;
};
LARGE_TABLE TokenFileState tf;

// The bytes at start are read next, followed by the two zero bytes that end them.
void readFrom(uint8_t *start, size_t length) {
    tokenReader = TokenReader{start, start, start + length};
    start[length] = start[length + 1] = 0;
    tf.ended = length == 0;
}

uint8_t *passOneBytes() {
    return reinterpret_cast<uint8_t *>(tokenBuffer.tokens);
}

void refill() {
    tf.readBefore += static_cast<size_t>(tokenReader.end - tokenReader.start);
    uint8_t *bytes = passOneBytes();
    readFrom(bytes, tf.reading.fd < 0 ? 0 : readBytes(tf.reading, bytes, bufferSize));
}

uint8_t readByte() {
    if (tokenReader.at == tokenReader.end && !tf.ended) refill();
    if (tf.ended) return endOfTokens;
    return *tokenReader.at++;
}

size_t bytesRead() {
    return tf.readBefore + static_cast<size_t>(tokenReader.at - tokenReader.start);
}

} // namespace

void resetTokenFile() {
    abandonFile(tf.reading);
    tf.writing = nullptr;
    tf.flushedBefore = tf.tokensKept = false;
    tf.keptLength = tf.flushedTokens = 0;
    tokenBuffer.count = 0;
    readFrom(passOneBytes(), 0);
    tf.readBefore = 0;
    tf.ended = false;
    tf.aheadPending = false;
    tokenKind = tokenValue = savedKind = savedValue = 0;
    lookaheadSaved = false;
}

void startTokenFile(File &file) {
    tf.writing = &file;
    tokenBuffer.count = 0;
}

void flushTokenFile() {
    if (!tf.writing || tokenBuffer.count == 0) return;
    size_t n = 2 * tokenBuffer.count;
    tf.flushedTokens += tokenBuffer.count;
    tokenBuffer.count = 0;
    tf.flushedBefore = true;
    writeBytes(*tf.writing, tokenBuffer.tokens, n);
}

// Called with more than a piece in the buffer; without a file, nothing goes out.
void flushTokenPiece() {
    if (!tf.writing) return;
    size_t rest = tokenBuffer.count - tokenPieceTokens;
    tf.flushedTokens += tokenPieceTokens;
    tf.flushedBefore = true;
    writeBytes(*tf.writing, tokenBuffer.tokens, 2 * tokenPieceTokens);
    std::memmove(tokenBuffer.tokens, tokenBuffer.tokens + tokenPieceTokens, 2 * rest);
    tokenBuffer.count = rest;
}

void flushTokenFileFromSignal() {
    if (!tf.writing || tf.writing->fd < 0) return;
    auto *bytes = reinterpret_cast<const char *>(tokenBuffer.tokens);
    size_t done = 0, size = 2 * tokenBuffer.count;
    while (done < size) {
        ssize_t n = write(tf.writing->fd, bytes + done, size - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
    tokenBuffer.count = 0;
}

void finishTokenFile() {
    tf.tokensKept = !tf.flushedBefore;
    tf.keptLength = 2 * tokenBuffer.count;
    flushTokenFile();
    File *file = tf.writing;
    tf.writing = nullptr;
    closeFile(*file);
}

void reopenTokenFile(const char *name) {
    tf.readBefore = 0;
    if (tf.tokensKept) return readFrom(passOneBytes(), tf.keptLength);
    openForReading(tf.reading, name);
    readFrom(passOneBytes(), 0);
    tf.ended = false;
}

uint8_t *bufferFreeInPass2() {
    return tf.aside;
}

// A whole token from the buffer when both its bytes are there, else byte by byte.
void readToken(uint8_t &kind, uint8_t &value) {
    if (tokenReader.end - tokenReader.at >= 2) {
        kind = tokenReader.at[0];
        value = tokenReader.at[1];
        tokenReader.at += 2;
        return;
    }
    kind = readByte();
    value = readByte();
}

void nextTokenOutOfLine() {
    nextToken();
}

const uint8_t *nextTokenByBytes() {
    tokenKind = readByte();
    tokenValue = readByte();
    return tokenReader.at;
}

void readLookahead() {
    readToken(savedKind, savedValue);
    lookaheadSaved = true;
    tf.aheadPending = true;
}

void takeLookahead() {
    tf.aheadPending = false;
    token = saved;
}

bool atTokenFileEnd() {
    if (tokenReader.at == tokenReader.end && !tf.ended) refill();
    return tf.ended;
}

size_t tokensWritten() {
    return tf.flushedTokens + tokenBuffer.count;
}

size_t tokensRead() {
    return bytesRead() / 2;
}

// Every token read so far was current once, but for the one the if statement holds ahead; a
// read past the end reads nothing, so the last token stays the current one.
int64_t currentTokenIndex() {
    auto tokensRead = static_cast<int64_t>(bytesRead() / 2);
    return tokensRead - 1 - (tf.aheadPending ? 1 : 0);
}

bool tokenAt(int64_t index, uint8_t &kind, uint8_t &value) {
    if (index < 0) return false;
    auto offset = static_cast<uint64_t>(index) * 2;
    uint8_t pair[2];
    if (tf.tokensKept) {
        if (offset + 2 > tf.keptLength) return false;
        std::memcpy(pair, passOneBytes() + offset, 2);
    } else if (tf.reading.fd < 0 || readBytesAt(tf.reading, offset, pair, 2) != 2) {
        return false;
    }
    kind = pair[0];
    value = pair[1];
    return true;
}
