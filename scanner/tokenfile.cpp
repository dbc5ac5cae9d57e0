#include "scanner/tokenfile.h"

#include <cstring>
#include <unistd.h>

TokenBuffer tokenBuffer;
TokenReader tokenReader;
uint8_t tokenKind, tokenValue;
uint8_t savedKind, savedValue;
bool lookaheadSaved;

namespace {

constexpr size_t bufferSize = 1 << 16;

// Pass 2 reads the tokens back from the file through a buffer; when all of them fitted in
// the buffer of pass 1, that buffer still holds the file's bytes and is read instead.
struct TokenFileState {
    File *writing;
    bool flushedBefore;   // pass 1 has emptied its buffer into the file at least once
    size_t flushedTokens; // tokens pass 1 has emptied into the file
    bool tokensKept;      // the buffer of pass 1 holds the whole file
    size_t keptLength;    // and this many bytes of it
    File reading;
    uint8_t buffer[bufferSize];
    size_t readBefore; // bytes read in earlier fills of the buffer
    bool ended;        // no byte is left to read
    bool aheadPending; // the if statement has read a token that is not yet current
};
TokenFileState tf;
TokenReader &tr = tokenReader;

void refill() {
    tf.readBefore += tr.length;
    tr.position = 0;
    tr.length = tf.reading.fd < 0 ? 0 : readBytes(tf.reading, tf.buffer, bufferSize);
    tr.data = tf.buffer;
    tf.ended = tr.length == 0;
}

uint8_t readByte() {
    if (tr.position == tr.length && !tf.ended) refill();
    if (tf.ended) return endOfTokens;
    return tr.data[tr.position++];
}

} // namespace

void resetTokenFile() {
    abandonFile(tf.reading);
    tf.writing = nullptr;
    tf.flushedBefore = tf.tokensKept = false;
    tf.keptLength = tf.flushedTokens = 0;
    tokenBuffer.count = 0;
    tr.data = tf.buffer;
    tr.length = tr.position = tf.readBefore = 0;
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
    tr.position = tf.readBefore = 0;
    tf.ended = false;
    if (tf.tokensKept) {
        tr.data = reinterpret_cast<const uint8_t *>(tokenBuffer.tokens);
        tr.length = tf.keptLength;
        tf.ended = tr.length == 0;
        return;
    }
    openForReading(tf.reading, name);
    tr.length = 0;
}

void readTokenByBytes(uint8_t &kind, uint8_t &value) {
    kind = readByte();
    value = readByte();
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
    if (tr.position == tr.length && !tf.ended) refill();
    return tf.ended;
}

size_t tokensWritten() {
    return tf.flushedTokens + tokenBuffer.count;
}

size_t tokensRead() {
    return (tf.readBefore + tr.position) / 2;
}

// Every token read so far was current once, but for the one the if statement holds ahead; a
// read past the end reads nothing, so the last token stays the current one.
int64_t currentTokenIndex() {
    auto tokensRead = static_cast<int64_t>((tf.readBefore + tr.position) / 2);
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
