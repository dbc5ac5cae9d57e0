#include "scanner/tokenfile.h"

#include <cstring>
#include <unistd.h>

TokenBuffer tokenBuffer;
uint8_t tokenKind, tokenValue;
uint8_t savedKind, savedValue;
bool lookaheadSaved;

namespace {

constexpr size_t bufferSize = 1 << 16;

struct TokenFileState {
    File *writing;
    File reading;
    uint8_t buffer[bufferSize];
    size_t length;   // bytes in the buffer
    size_t position; // next byte to read
    bool ended;      // no byte is left to read
};
TokenFileState tf;

void refill() {
    tf.position = 0;
    tf.length = readBytes(tf.reading, tf.buffer, bufferSize);
    tf.ended = tf.length == 0;
}

uint8_t readByte() {
    if (tf.position == tf.length && !tf.ended) refill();
    if (tf.ended) return endOfTokens;
    return tf.buffer[tf.position++];
}

} // namespace

void resetTokenFile() {
    abandonFile(tf.reading);
    tf.writing = nullptr;
    tokenBuffer.count = 0;
    tf.length = tf.position = 0;
    tf.ended = false;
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
    tokenBuffer.count = 0;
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
    flushTokenFile();
    File *file = tf.writing;
    tf.writing = nullptr;
    closeFile(*file);
}

void reopenTokenFile(const char *name) {
    openForReading(tf.reading, name);
    tf.length = tf.position = 0;
    tf.ended = false;
}

void nextToken() {
    tokenKind = readByte();
    tokenValue = readByte();
}

void readLookahead() {
    savedKind = readByte();
    savedValue = readByte();
    lookaheadSaved = true;
}

void takeLookahead() {
    tokenKind = savedKind;
    tokenValue = savedValue;
}

bool atTokenFileEnd() {
    if (tf.position == tf.length && !tf.ended) refill();
    return tf.ended;
}
