#include "image.h"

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
    else if (image.bytes.empty())
        image.error = "the image is empty";
    else if (image.bytes.size() > maxImageSize)
        image.error = "the image is larger than FF00h (65280) bytes, the most a .COM program "
                      "can have";
    if (!image.error.empty()) image.bytes.clear();
    return image;
}
