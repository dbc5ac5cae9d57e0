#include "platform/files.h"

#include "platform/console.h"
#include "platform/runend.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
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
    {ENOENT, fileNotFound}, {ENOTDIR, pathNotFound},    {ENAMETOOLONG, pathNotFound},
    {ELOOP, pathNotFound},  {EACCES, accessDenied},     {EPERM, accessDenied},
    {EISDIR, accessDenied}, {EROFS, accessDenied},      {ETXTBSY, accessDenied},
    {EEXIST, accessDenied}, {EMFILE, accessDenied},     {ENFILE, accessDenied},
    {ENXIO, accessDenied},  {ENODEV, accessDenied},     {EINVAL, accessDenied},
    {EIO, diskReadError},   {EOVERFLOW, diskReadError},
};
// Creating a file writes: a full disk or a failing device is a write error there.
const ErrorMapping createErrors[] = {
    {ENOSPC, diskWriteError},
    {EDQUOT, diskWriteError},
    {EFBIG, diskWriteError},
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

// A name as it was looked at before a file was made there: found or not, and which file.
struct NameLook {
    bool found;
    struct stat info;
};

NameLook lookAt(const char *name) {
    NameLook look;
    look.found = stat(name, &look.info) == 0;
    return look;
}

// The file an open descriptor is, kept when it is opened: it stays the same file while open.
void identify(File &file, const struct stat &info) {
    file.identified = true;
    file.device = static_cast<uint64_t>(info.st_dev);
    file.inode = static_cast<uint64_t>(info.st_ino);
}

// Whether the name, followed through its links, is the file open as other.
bool isOpenFile(const NameLook &name, const File &other) {
    return other.fd >= 0 && other.identified && name.found && S_ISREG(name.info.st_mode) &&
           static_cast<uint64_t>(name.info.st_dev) == other.device &&
           static_cast<uint64_t>(name.info.st_ino) == other.inode;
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

// One poll asks after the three at once: a number that is not open comes back invalid.
void keepStandardStreams() {
    standardInputClosed = false;
    pollfd streams[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    bool asked = poll(streams, 3, 0) >= 0;
    for (int fd = 0; fd <= 2; ++fd) {
        if (asked ? !(streams[fd].revents & POLLNVAL) : fcntl(fd, F_GETFD) >= 0) continue;
        if (fd == 0) standardInputClosed = true;
        // The lowest free number: fd itself, so that no file of the run takes its place.
        int held = open("/dev/null", O_RDWR);
        if (held >= 0 && held != fd) close(held);
    }
}

void openForReading(File &file, const char *name) {
    file.identified = false;
    file.isStandardInput = name[0] == '\0';
    struct stat info;
    if (file.isStandardInput) {
        setName(file, standardInputName);
        if (standardInputClosed)
            ioStop(accessDenied, wordsFor(accessDenied), file.name, " is closed");
        file.fd = 0;
        if (fstat(file.fd, &info) == 0) identify(file, info);
        return;
    }
    setName(file, name);
    file.fd = open(name, O_RDONLY | O_CLOEXEC);
    if (file.fd < 0) stopWith(openCodeFor(errno), file);
    if (fstat(file.fd, &info) != 0) return;
    if (S_ISDIR(info.st_mode)) stopWith(accessDenied, file);
    identify(file, info);
}

namespace {

// An output never goes through a symbolic link: a link where it goes could point anywhere,
// at another user's file or at the last good program. Nor is it a named pipe or a device:
// the open does not wait for a reader, and the run stops.
void createForWriting(File &file, const char *name, const NameLook &look, const File &source,
                      const File *otherOutput) {
    setName(file, name);
    file.identified = false;
    if (isOpenFile(look, source)) stopWith(accessDenied, file, " is the source file");
    if (otherOutput && isOpenFile(look, *otherOutput))
        stopWith(accessDenied, file, " is the token file");
    file.fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (file.fd >= 0) {
        struct stat info;
        if (fstat(file.fd, &info) == 0) {
            if (isSpecial(info.st_mode)) stopWith(accessDenied, file, " is not a regular file");
            identify(file, info);
        }
        fcntl(file.fd, F_SETFL, 0); // no other status flag was asked for: only O_NONBLOCK goes
        return;
    }
    int failure = errno;
    if (failure == ELOOP && isSymbolicLink(name))
        stopWith(accessDenied, file, " is a symbolic link");
    if (isSpecialFile(name)) stopWith(accessDenied, file, " is not a regular file");
    stopWith(createCodeFor(failure), file);
}

} // namespace

// Each name is looked at once. Making the token file changes what the image's name shows
// only where the token file's name had no file before (through a link left dangling): there
// the image's name is looked at after it.
void createOutputs(File &tokenFile, const char *tokenFileName, File &image, const char *imageName,
                   const File &source) {
    NameLook token = lookAt(tokenFileName), imageLook{};
    bool imageLooked = false;
    if (!isOpenFile(token, source)) { // else the source's own refusal says more
        if (std::strcmp(tokenFileName, imageName) == 0)
            ioStop(accessDenied, wordsFor(accessDenied), imageName, " is the token file");
        if (token.found) {
            imageLook = lookAt(imageName);
            imageLooked = true;
            if (imageLook.found && sameFile(token.info, imageLook.info))
                ioStop(accessDenied, wordsFor(accessDenied), imageName, " is the token file");
        }
    }
    createForWriting(tokenFile, tokenFileName, token, source, nullptr);
    if (!imageLooked) imageLook = lookAt(imageName);
    createForWriting(image, imageName, imageLook, source, &tokenFile);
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
