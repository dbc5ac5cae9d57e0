/* bench-iofloor: the file work of one compilation and nothing else.
 *
 *   bench-iofloor TOKEN-BYTES IMAGE-BYTES < reply
 *
 * Reads the reply line from standard input as the compiler does, derives the two output names
 * (the reply without its last four characters, then .skn and .com), reads the source to its
 * end through a 64 KB buffer, and writes the token file and the image with the sizes the
 * compiler wrote, both in 64 KB pieces. */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { chunk = 1 << 16, nameBytes = 512 };

static unsigned char buffer[chunk];

static int writeZeros(const char *name, unsigned long long size, size_t piece) {
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return 0;
    while (size > 0) {
        size_t n = size < piece ? (size_t)size : piece;
        if (write(fd, buffer, n) != (ssize_t)n) return 0;
        size -= n;
    }
    return close(fd) == 0;
}

int main(int argc, char **argv) {
    if (argc != 3) return 2;
    unsigned long long tokenBytes = strtoull(argv[1], 0, 10);
    unsigned long long imageBytes = strtoull(argv[2], 0, 10);

    /* As the compiler reads it: from a file, in a piece that leaves the position alone, which is
       then put right after the line; from anything else, a byte at a time. */
    char reply[nameBytes];
    size_t length = 0;
    off_t at = lseek(0, 0, SEEK_CUR);
    ssize_t got = at < 0 ? -1 : pread(0, reply, sizeof reply - 1, at);
    if (got >= 0) {
        const char *end = memchr(reply, '\n', (size_t)got);
        length = end ? (size_t)(end - reply) : (size_t)got;
        lseek(0, at + (off_t)length + (end ? 1 : 0), SEEK_SET);
    } else {
        while (length + 1 < sizeof reply) {
            char c;
            if (read(0, &c, 1) != 1 || c == '\n') break;
            reply[length++] = c;
        }
    }
    reply[length] = '\0';

    int source = open(reply, O_RDONLY);
    if (source < 0) return 3;
    ssize_t n;
    while ((n = read(source, buffer, chunk)) > 0) {
    }
    if (n < 0 || close(source) != 0) return 4;
    memset(buffer, 0, sizeof buffer);

    size_t base = length >= 4 ? length - 4 : length;
    char name[nameBytes + 8];
    memcpy(name, reply, base);
    memcpy(name + base, ".skn", 5);
    if (!writeZeros(name, tokenBytes, chunk)) return 5;
    memcpy(name + base, ".com", 5);
    if (!writeZeros(name, imageBytes, chunk)) return 6;
    return 0;
}
