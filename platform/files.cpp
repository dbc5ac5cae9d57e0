#include "platform/files.h"

#include "platform/console.h"
#include "platform/runend.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int fileNotFound = 2, pathNotFound = 3, accessDenied = 5, diskWriteError = 101;

// System errors and the failure numbers they stop the run with. Whatever is not listed
// stops a read or an open as access denied and a write as a disk write error.
struct ErrorMapping {
    int systemError;
    int code;
};
const ErrorMapping errorMappings[] = {
    {ENOENT, fileNotFound},   {ENOTDIR, pathNotFound},  {ENAMETOOLONG, pathNotFound},
    {ELOOP, pathNotFound},    {EACCES, accessDenied},   {EPERM, accessDenied},
    {EISDIR, accessDenied},   {EROFS, accessDenied},    {ETXTBSY, accessDenied},
    {EEXIST, accessDenied},   {EMFILE, accessDenied},   {ENFILE, accessDenied},
    {ENXIO, accessDenied},    {ENODEV, accessDenied},   {EINVAL, accessDenied},
    {ENOSPC, diskWriteError}, {EDQUOT, diskWriteError}, {EFBIG, diskWriteError},
    {EIO, diskWriteError},    {EPIPE, diskWriteError},
};

const char *wordsFor(int code) {
    switch (code) {
    case fileNotFound:
        return "file not found";
    case pathNotFound:
        return "path not found";
    case accessDenied:
        return "access denied";
    default:
        return "disk write error";
    }
}

int codeFor(int systemError, int otherwise) {
    for (const ErrorMapping &m : errorMappings)
        if (m.systemError == systemError) return m.code;
    return otherwise;
}

// A missing file whose folder is missing too is a missing path.
bool folderExists(const char *name) {
    const char *slash = std::strrchr(name, '/');
    if (!slash) return true;
    std::string folder(name, slash == name ? 1 : static_cast<size_t>(slash - name));
    struct stat info;
    return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

[[noreturn]] void stopFor(int systemError, int otherwise, const File &file) {
    int code = codeFor(systemError, otherwise);
    if (code == fileNotFound && !folderExists(file.name)) code = pathNotFound;
    ioStop(code, wordsFor(code), file.name);
}

void setName(File &file, const char *name) {
    std::snprintf(file.name, sizeof file.name, "%s", name);
}

bool sameFile(const char *name, const File &other) {
    struct stat a, b;
    return other.fd >= 0 && stat(name, &a) == 0 && fstat(other.fd, &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino && S_ISREG(a.st_mode);
}

} // namespace

void ioStop(int code, const char *words, const char *name, const char *why) {
    char line[64];
    int n = std::snprintf(line, sizeof line, "Runtime error %d : %s : ", code, words);
    setColour(colourText);
    writeText(line, static_cast<size_t>(n));
    writeSourceText(name, std::strlen(name));
    writeText(why, std::strlen(why));
    writeLineEnd();
    throw RunEnded{code};
}

void openForReading(File &file, const char *name) {
    setName(file, name);
    if (name[0] == '\0') {
        file.fd = 0;
        file.isStandardInput = true;
        return;
    }
    file.isStandardInput = false;
    file.fd = open(name, O_RDONLY | O_CLOEXEC);
    if (file.fd < 0) stopFor(errno, accessDenied, file);
    struct stat info;
    if (fstat(file.fd, &info) == 0 && S_ISDIR(info.st_mode)) stopFor(EISDIR, accessDenied, file);
}

void createForWriting(File &file, const char *name, const File &source) {
    setName(file, name);
    if (sameFile(name, source))
        ioStop(accessDenied, wordsFor(accessDenied), file.name, " is the source file");
    file.fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (file.fd < 0) stopFor(errno, accessDenied, file);
}

size_t readBytes(File &file, void *buffer, size_t n) {
    for (;;) {
        ssize_t got = read(file.fd, buffer, n);
        if (got >= 0) return static_cast<size_t>(got);
        if (errno != EINTR) stopFor(errno, accessDenied, file);
    }
}

size_t readBytesAt(File &file, uint64_t offset, void *buffer, size_t n) {
    for (;;) {
        ssize_t got = pread(file.fd, buffer, n, static_cast<off_t>(offset));
        if (got >= 0) return static_cast<size_t>(got);
        if (errno != EINTR) return 0;
    }
}

bool reopenQuietly(File &file, const char *name) {
    setName(file, name);
    file.isStandardInput = false;
    file.fd = open(name, O_RDONLY | O_CLOEXEC);
    return file.fd >= 0;
}

bool createScratch(File &file) {
    const char *folder = std::getenv("TMPDIR");
    if (!folder || !*folder) folder = "/tmp";
    setName(file, folder);
    file.isStandardInput = false;
    file.fd = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    return file.fd >= 0;
}

bool writeQuietly(File &file, const void *bytes, size_t n) {
    auto *p = static_cast<const char *>(bytes);
    while (n > 0) {
        ssize_t done = write(file.fd, p, n);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        p += done;
        n -= static_cast<size_t>(done);
    }
    return true;
}

bool rewindQuietly(File &file) {
    return lseek(file.fd, 0, SEEK_SET) == 0;
}

void writeBytes(File &file, const void *bytes, size_t n) {
    auto *p = static_cast<const char *>(bytes);
    while (n > 0) {
        ssize_t done = write(file.fd, p, n);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) stopFor(done < 0 ? errno : ENOSPC, diskWriteError, file);
        p += done;
        n -= static_cast<size_t>(done);
    }
}

void seekTo(File &file, uint64_t offset) {
    if (lseek(file.fd, static_cast<off_t>(offset), SEEK_SET) < 0)
        stopFor(errno, diskWriteError, file);
}

void closeFile(File &file) {
    int fd = file.fd;
    file.fd = -1;
    if (fd >= 0 && !file.isStandardInput && close(fd) != 0 && errno != EINTR)
        stopFor(errno, diskWriteError, file);
}

void abandonFile(File &file) {
    if (file.fd >= 0 && !file.isStandardInput) close(file.fd);
    file.fd = -1;
}
