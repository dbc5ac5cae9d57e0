// Files of bytes kept in memory. The compiler opens, reads, writes and seeks them as it does
// the files of a disk; a missing name and a file written over its source stop the run as
// there, with the same report.
#include "platform/files.h"
#include "platform/console.h"
#include "platform/runend.h"
#include "playground/wasm/memory.h"

#include <cstdio>
#include <cstring>
#include <map>

namespace {

constexpr int fileNotFound = 2, accessDenied = 5;
constexpr int firstDescriptor = 3; // 0 stays the standard input, which the page never gives

struct OpenFile {
    std::string *bytes;
    size_t position;
};

struct MemoryFiles {
    std::map<std::string, std::string> byName;
    std::map<int, OpenFile> open;
    int nextDescriptor = firstDescriptor;
};
MemoryFiles files;

void setName(File &file, const char *name) {
    std::snprintf(file.name, sizeof file.name, "%s", name);
}

int openDescriptor(std::string &bytes) {
    int fd = files.nextDescriptor++;
    files.open[fd] = OpenFile{&bytes, 0};
    return fd;
}

OpenFile &opened(const File &file) {
    return files.open.at(file.fd);
}

} // namespace

void clearMemoryFiles() {
    files = MemoryFiles{};
}

void putMemoryFile(const std::string &name, const std::string &bytes) {
    files.byName[name] = bytes;
}

const std::string *memoryFile(const std::string &name) {
    auto found = files.byName.find(name);
    return found == files.byName.end() ? nullptr : &found->second;
}

// The page always names its source: an empty name (the standard input) is a missing file.
void openForReading(File &file, const char *name) {
    setName(file, name);
    file.isStandardInput = false;
    auto found = files.byName.find(name);
    if (found == files.byName.end()) ioStop(fileNotFound, "file not found", file.name);
    file.fd = openDescriptor(found->second);
}

void keepStandardStreams() {}

[[noreturn]] void noFileNameStop() {
    ioStop(fileNotFound, "file not found", "no file name was given");
}

namespace {

void createForWriting(File &file, const char *name, const File &source) {
    setName(file, name);
    if (std::strcmp(name, source.name) == 0)
        ioStop(accessDenied, "access denied", file.name, " is the source file");
    std::string &bytes = files.byName[name];
    bytes.clear();
    file.fd = openDescriptor(bytes);
}

} // namespace

void createOutputs(File &tokenFile, const char *tokenFileName, File &image, const char *imageName,
                   const File &source) {
    if (std::strcmp(tokenFileName, source.name) != 0 && std::strcmp(tokenFileName, imageName) == 0)
        ioStop(accessDenied, "access denied", imageName, " is the token file");
    createForWriting(tokenFile, tokenFileName, source);
    createForWriting(image, imageName, source);
}

size_t readBytes(File &file, void *buffer, size_t n) {
    OpenFile &f = opened(file);
    size_t left = f.bytes->size() - f.position;
    if (n > left) n = left;
    std::memcpy(buffer, f.bytes->data() + f.position, n);
    f.position += n;
    return n;
}

void writeBytes(File &file, const void *bytes, size_t n) {
    OpenFile &f = opened(file);
    if (f.bytes->size() < f.position + n) f.bytes->resize(f.position + n);
    std::memcpy(f.bytes->data() + f.position, bytes, n);
    f.position += n;
}

void writeBytesAt(File &file, uint64_t offset, const void *bytes, size_t n) {
    OpenFile &f = opened(file);
    if (f.bytes->size() < offset + n) f.bytes->resize(offset + n);
    std::memcpy(f.bytes->data() + offset, bytes, n);
}

void seekTo(File &file, uint64_t offset) {
    opened(file).position = static_cast<size_t>(offset);
}

void closeFile(File &file) {
    files.open.erase(file.fd);
    file.fd = -1;
}

void abandonFile(File &file) {
    closeFile(file);
}

// What the reports use to read the source again; the page's source is always a named file.
size_t readBytesAt(File &file, uint64_t offset, void *buffer, size_t n) {
    auto found = files.open.find(file.fd);
    if (found == files.open.end() || offset >= found->second.bytes->size()) return 0;
    size_t left = found->second.bytes->size() - static_cast<size_t>(offset);
    if (n > left) n = left;
    std::memcpy(buffer, found->second.bytes->data() + offset, n);
    return n;
}

bool reopenQuietly(File &file, const char *name) {
    setName(file, name);
    file.isStandardInput = false;
    auto found = files.byName.find(name);
    if (found == files.byName.end()) return false;
    file.fd = openDescriptor(found->second);
    return true;
}

bool createScratch(File &) {
    return false;
}

bool writeQuietly(File &file, const void *bytes, size_t n) {
    writeBytes(file, bytes, n);
    return true;
}

bool rewindQuietly(File &file) {
    opened(file).position = 0;
    return true;
}
