#include "scanner/tokenfile.h"

#include <cstring>
#include <unistd.h>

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
    tf.length = tf.position = 0;
    tf.ended = false;
    tokenKind = tokenValue = savedKind = savedValue = 0;
    lookaheadSaved = false;
}

void startTokenFile(File &file) {
    tf.writing = &file;
    tf.length = 0;
}

void writeToken(uint8_t kind, uint8_t value) {
    if (tf.length + 2 > bufferSize) flushTokenFile();
    tf.buffer[tf.length++] = kind;
    tf.buffer[tf.length++] = value;
}

void flushTokenFile() {
    if (!tf.writing || tf.length == 0) return;
    size_t n = tf.length;
    tf.length = 0;
    writeBytes(*tf.writing, tf.buffer, n);
}

void flushTokenFileFromSignal() {
    if (!tf.writing || tf.writing->fd < 0) return;
    size_t done = 0;
    while (done < tf.length) {
        ssize_t n = write(tf.writing->fd, tf.buffer + done, tf.length - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
    tf.length = 0;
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
