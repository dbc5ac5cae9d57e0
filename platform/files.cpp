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

constexpr int fileNotFound = 2, pathNotFound = 3, accessDenied = 5, diskReadError = 100,
              diskWriteError = 101;

const char standardInputName[] = "standard input";
bool standardInputClosed; // the run started with no standard input at all

// System errors of an open and the failure numbers they stop the run with; whatever is not
// listed is access denied. A read that fails is always a disk read error, and a write, seek
// or close that fails always a disk write error: those never consult the table.
struct ErrorMapping {
    int systemError;
    int code;
};
const ErrorMapping openErrors[] = {
    {ENOENT, fileNotFound},   {ENOTDIR, pathNotFound},  {ENAMETOOLONG, pathNotFound},
    {ELOOP, pathNotFound},    {EACCES, accessDenied},   {EPERM, accessDenied},
    {EISDIR, accessDenied},   {EROFS, accessDenied},    {ETXTBSY, accessDenied},
    {EEXIST, accessDenied},   {EMFILE, accessDenied},   {ENFILE, accessDenied},
    {ENXIO, accessDenied},    {ENODEV, accessDenied},   {EINVAL, accessDenied},
    {EIO, diskReadError},     {EOVERFLOW, diskReadError},
};
// Creating a file writes: a full disk or a failing device is a write error there.
const ErrorMapping createErrors[] = {
    {ENOSPC, diskWriteError}, {EDQUOT, diskWriteError}, {EFBIG, diskWriteError},
    {EIO, diskWriteError},
};

const char *wordsFor(int code) {
    switch (code) {
    case fileNotFound:
        return "file not found";
    case pathNotFound:
        return "path not found";
    case accessDenied:
        return "access denied";
    case diskReadError:
        return "disk read error";
    default:
        return "disk write error";
    }
}

template <size_t N> int lookUp(const ErrorMapping (&table)[N], int systemError, int otherwise) {
    for (const ErrorMapping &m : table)
        if (m.systemError == systemError) return m.code;
    return otherwise;
}

int openCodeFor(int systemError) {
    return lookUp(openErrors, systemError, accessDenied);
}

int createCodeFor(int systemError) {
    return lookUp(createErrors, systemError, openCodeFor(systemError));
}

// A missing file whose folder is missing too is a missing path.
bool folderExists(const char *name) {
    const char *slash = std::strrchr(name, '/');
    if (!slash) return true;
    std::string folder(name, slash == name ? 1 : static_cast<size_t>(slash - name));
    struct stat info;
    return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

[[noreturn]] void stopWith(int code, const File &file, const char *why = "") {
    if (code == fileNotFound && !folderExists(file.name)) code = pathNotFound;
    ioStop(code, wordsFor(code), file.name, why);
}

void setName(File &file, const char *name) {
    std::snprintf(file.name, sizeof file.name, "%s", name);
}

bool sameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && S_ISREG(a.st_mode);
}

// Whether name, followed through its links, is the file open as other.
bool isOpenFile(const char *name, const File &other) {
    struct stat a, b;
    return other.fd >= 0 && stat(name, &a) == 0 && fstat(other.fd, &b) == 0 && sameFile(a, b);
}

bool isSymbolicLink(const char *name) {
    struct stat info;
    return lstat(name, &info) == 0 && S_ISLNK(info.st_mode);
}

// A pipe, a device or a socket: no place for a file of the run, and a named pipe without a
// reader would hold the run up for ever.
bool isSpecial(mode_t mode) {
    return S_ISFIFO(mode) || S_ISCHR(mode) || S_ISBLK(mode) || S_ISSOCK(mode);
}

bool isSpecialFile(const char *name) {
    struct stat info;
    return lstat(name, &info) == 0 && isSpecial(info.st_mode);
}

} // namespace

void noFileNameStop() {
    ioStop(fileNotFound, wordsFor(fileNotFound), "no file name was given");
}

void keepStandardStreams() {
    standardInputClosed = false;
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0) continue;
        if (fd == 0) standardInputClosed = true;
        // The lowest free number: fd itself, so that no file of the run takes its place.
        int held = open("/dev/null", O_RDWR);
        if (held >= 0 && held != fd) close(held);
    }
}

void openForReading(File &file, const char *name) {
    file.isStandardInput = name[0] == '\0';
    if (file.isStandardInput) {
        setName(file, standardInputName);
        if (standardInputClosed) ioStop(accessDenied, wordsFor(accessDenied), file.name, " is closed");
        file.fd = 0;
        return;
    }
    setName(file, name);
    file.fd = open(name, O_RDONLY | O_CLOEXEC);
    if (file.fd < 0) stopWith(openCodeFor(errno), file);
    struct stat info;
    if (fstat(file.fd, &info) == 0 && S_ISDIR(info.st_mode)) stopWith(accessDenied, file);
}

// An output never goes through a symbolic link: a link where it goes could point anywhere,
// at another user's file or at the last good program. Nor is it a named pipe or a device:
// the open does not wait for a reader, and the run stops.
void createForWriting(File &file, const char *name, const File &source, const File *otherOutput) {
    setName(file, name);
    if (isOpenFile(name, source)) stopWith(accessDenied, file, " is the source file");
    if (otherOutput && isOpenFile(name, *otherOutput))
        stopWith(accessDenied, file, " is the token file");
    file.fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (file.fd >= 0) {
        struct stat info;
        if (fstat(file.fd, &info) == 0 && isSpecial(info.st_mode))
            stopWith(accessDenied, file, " is not a regular file");
        fcntl(file.fd, F_SETFL, fcntl(file.fd, F_GETFL) & ~O_NONBLOCK);
        return;
    }
    int failure = errno;
    if (failure == ELOOP && isSymbolicLink(name))
        stopWith(accessDenied, file, " is a symbolic link");
    if (isSpecialFile(name)) stopWith(accessDenied, file, " is not a regular file");
    stopWith(createCodeFor(failure), file);
}

void refuseOneFileForBoth(const char *tokenFileName, const char *imageName, const File &source) {
    struct stat token, image;
    if (isOpenFile(tokenFileName, source)) return; // the source's own refusal says more
    if (std::strcmp(tokenFileName, imageName) == 0 ||
        (stat(tokenFileName, &token) == 0 && stat(imageName, &image) == 0 &&
         sameFile(token, image)))
        ioStop(accessDenied, wordsFor(accessDenied), imageName, " is the token file");
}

size_t readBytes(File &file, void *buffer, size_t n) {
    for (;;) {
        ssize_t got = read(file.fd, buffer, n);
        if (got >= 0) return static_cast<size_t>(got);
        if (errno != EINTR) stopWith(diskReadError, file);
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
        if (done <= 0) stopWith(diskWriteError, file);
        p += done;
        n -= static_cast<size_t>(done);
    }
}

void writeBytesAt(File &file, uint64_t offset, const void *bytes, size_t n) {
    auto *p = static_cast<const char *>(bytes);
    while (n > 0) {
        ssize_t done = pwrite(file.fd, p, n, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) stopWith(diskWriteError, file);
        p += done;
        offset += static_cast<uint64_t>(done);
        n -= static_cast<size_t>(done);
    }
}

void seekTo(File &file, uint64_t offset) {
    if (lseek(file.fd, static_cast<off_t>(offset), SEEK_SET) < 0) stopWith(diskWriteError, file);
}

void closeFile(File &file) {
    int fd = file.fd;
    file.fd = -1;
    if (fd >= 0 && !file.isStandardInput && close(fd) != 0 && errno != EINTR)
        stopWith(diskWriteError, file);
}

void abandonFile(File &file) {
    if (file.fd >= 0 && !file.isStandardInput) close(file.fd);
    file.fd = -1;
}
