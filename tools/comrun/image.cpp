#include "image.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Reads up to `limit` bytes; false with errno set when a read fails.
bool readUpTo(int fd, std::vector<uint8_t> &bytes, std::size_t limit) {
    bytes.resize(limit);
    std::size_t have = 0;
    while (have < limit) {
        ssize_t got = ::read(fd, bytes.data() + have, limit - have);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        have += static_cast<std::size_t>(got);
    }
    bytes.resize(have);
    return true;
}

// What a compile that stopped with an error leaves: the header of a program whose first
// instruction is int 20h, so that it ends at once wherever it runs.
const uint8_t failedCompile[] = {0xCD, 0x20, 0x00, 0x00, 0x50, 0x8C, 0xC8, 0x8E, 0xD8, 0xE9};

bool startsAsFailedCompile(const std::vector<uint8_t> &bytes) {
    return bytes.size() >= sizeof failedCompile &&
           std::equal(failedCompile, failedCompile + sizeof failedCompile, bytes.begin());
}

bool endsWith(const std::string &text, const std::string &end) {
    if (text.size() < end.size()) return false;
    for (std::size_t i = 0; i < end.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - end.size() + i])) != end[i])
            return false;
    return true;
}

// A source file of the language: the name the compiler reads, and text, which holds no NUL
// byte (a string of a program may hold any other character, an ESC or a smiley among them, and
// an empty source is a source too).
bool isSourceText(const std::string &path, const std::vector<uint8_t> &bytes) {
    if (!endsWith(path, ".src")) return false;
    for (uint8_t byte : bytes)
        if (byte == 0) return false;
    return true;
}

// "hello.src" gives "hello.com", as the compiler names its program.
std::string programOf(const std::string &path) {
    return path.substr(0, path.size() - 4) + ".com";
}

} // namespace

LoadedImage loadImage(const std::string &path) {
    LoadedImage image;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        image.error = std::string("cannot open: ") + std::strerror(errno);
        return image;
    }
    // One byte more than fits tells a too large image from one that just fits.
    bool readOk = readUpTo(fd, image.bytes, maxImageSize + 1);
    int readError = errno;
    ::close(fd);
    if (!readOk)
        image.error = std::string("cannot read: ") + std::strerror(readError);
    else if ((image.sourceText = isSourceText(path, image.bytes)))
        image.error = "this is the source text of a program, not a program: compile it first, "
                      "then run " +
                      programOf(path);
    else if (image.bytes.empty())
        image.error = "the image is empty";
    else if (image.bytes.size() > maxImageSize)
        image.error = "the image is larger than FF00h (65280) bytes, the most a .COM program "
                      "can have";
    else if (startsAsFailedCompile(image.bytes))
        image.error = "the compile of this program stopped with an error, so it cannot run: "
                      "mend the error and compile it again";
    if (!image.error.empty()) image.bytes.clear();
    return image;
}
