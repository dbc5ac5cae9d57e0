#include "scanner/tokenfile.h"

#include <cstring>
#include <unistd.h>

TokenBuffer tokenBuffer;
uint8_t tokenKind, tokenValue;
uint8_t savedKind, savedValue;
bool lookaheadSaved;

namespace {

constexpr size_t bufferSize = 1 << 16;

// Pass 2 reads the tokens back from the file through a buffer; when all of them fitted in
// the buffer of pass 1, that buffer still holds the file's bytes and is read instead.
struct TokenFileState {
    File *writing;
    bool flushedBefore; // pass 1 has emptied its buffer into the file at least once
    size_t flushedTokens; // tokens pass 1 has emptied into the file
    bool tokensKept;    // the buffer of pass 1 holds the whole file
    size_t keptLength;  // and this many bytes of it
    File reading;
    uint8_t buffer[bufferSize];
    const uint8_t *data; // the bytes being read: buffer, or the buffer of pass 1
    size_t length;       // bytes in data
    size_t position;     // next byte to read
    size_t readBefore;   // bytes read in earlier fills of the buffer
    bool ended;          // no byte is left to read
    bool aheadPending;   // the if statement has read a token that is not yet current
};
TokenFileState tf;

void refill() {
    tf.readBefore += tf.length;
    tf.position = 0;
    tf.length = tf.reading.fd < 0 ? 0 : readBytes(tf.reading, tf.buffer, bufferSize);
    tf.data = tf.buffer;
    tf.ended = tf.length == 0;
}

uint8_t readByte() {
    if (tf.position == tf.length && !tf.ended) refill();
    if (tf.ended) return endOfTokens;
    return tf.data[tf.position++];
}

} // namespace

void resetTokenFile() {
    abandonFile(tf.reading);
    tf.writing = nullptr;
    tf.flushedBefore = tf.tokensKept = false;
    tf.keptLength = tf.flushedTokens = 0;
    tokenBuffer.count = 0;
    tf.data = tf.buffer;
    tf.length = tf.position = tf.readBefore = 0;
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
    tf.position = tf.readBefore = 0;
    tf.ended = false;
    if (tf.tokensKept) {
        tf.data = reinterpret_cast<const uint8_t *>(tokenBuffer.tokens);
        tf.length = tf.keptLength;
        tf.ended = tf.length == 0;
        return;
    }
    openForReading(tf.reading, name);
    tf.length = 0;
}

// A whole token from the buffer when both its bytes are there, else byte by byte.
void readToken(uint8_t &kind, uint8_t &value) {
    if (tf.length - tf.position >= 2) {
        kind = tf.data[tf.position];
        value = tf.data[tf.position + 1];
        tf.position += 2;
        return;
    }
    kind = readByte();
    value = readByte();
}

void nextToken() {
    readToken(tokenKind, tokenValue);
}

void readLookahead() {
    readToken(savedKind, savedValue);
    lookaheadSaved = true;
    tf.aheadPending = true;
}

void takeLookahead() {
    tf.aheadPending = false;
    tokenKind = savedKind;
    tokenValue = savedValue;
}

bool atTokenFileEnd() {
    if (tf.position == tf.length && !tf.ended) refill();
    return tf.ended;
}

size_t tokensWritten() {
    return tf.flushedTokens + tokenBuffer.count;
}

size_t tokensRead() {
    return (tf.readBefore + tf.position) / 2;
}

// Every token read so far was current once, but for the one the if statement holds ahead; a
// read past the end reads nothing, so the last token stays the current one.
int64_t currentTokenIndex() {
    auto tokensRead = static_cast<int64_t>((tf.readBefore + tf.position) / 2);
    return tokensRead - 1 - (tf.aheadPending ? 1 : 0);
}

bool tokenAt(int64_t index, uint8_t &kind, uint8_t &value) {
    if (index < 0) return false;
    auto offset = static_cast<uint64_t>(index) * 2;
    uint8_t pair[2];
    if (tf.tokensKept) {
        if (offset + 2 > tf.keptLength) return false;
        std::memcpy(pair, reinterpret_cast<const uint8_t *>(tokenBuffer.tokens) + offset, 2);
    } else if (tf.reading.fd < 0 || readBytesAt(tf.reading, offset, pair, 2) != 2) {
        return false;
    }
    kind = pair[0];
    value = pair[1];
    return true;
}
