// Files of bytes without translation. Every failure is the input/output failure stop: one
// line "Runtime error <n> : <what failed> : <file>" on the console and the end of the run
// with exit code n (2 file not found, 3 path not found, 5 access denied, 100 disk read error,
// 101 disk write error).
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t fileNameCapacity = 79 * 4; // 79 characters, each up to 4 bytes of UTF-8

struct File {
    int fd = -1;
    bool isStandardInput = false;
    // Which file fd is, noted when it is opened: it stays that file while it is open.
    bool identified = false;
    uint64_t device = 0, inode = 0;
    char name[fileNameCapacity + 1] = {};
};

// Standard streams that are closed when the run starts are held open on /dev/null, so that
// no file of the run takes their numbers; a closed standard input is remembered as such.
void keepStandardStreams();

// An empty name opens the standard input stream.
void openForReading(File &file, const char *name);
// Creates or empties the token file and the image, never through a symbolic link. The run
// stops (access denied) before anything is created when the two names are one file (unless
// the token file is the source), and rather than let an output be the source or the image
// be the token file.
void createOutputs(File &tokenFile, const char *tokenFileName, File &image, const char *imageName,
                   const File &source);
// Reads up to n bytes; 0 only at the end of the file.
size_t readBytes(File &file, void *buffer, size_t n);
// Reads up to n bytes from offset without moving the file position; 0 on any failure (the
// reports read back what they show, and a failure there only shows less).
size_t readBytesAt(File &file, uint64_t offset, void *buffer, size_t n);
// Opens an existing file without a report; false when it cannot be opened.
bool reopenQuietly(File &file, const char *name);
// An unnamed file of our own that goes when it is closed (a source from standard input is
// kept in one so that reports can read it again); false when none can be made.
bool createScratch(File &file);
// Writes all n bytes, or moves back to the start, without a report; false on a failure.
bool writeQuietly(File &file, const void *bytes, size_t n);
bool rewindQuietly(File &file);
void writeBytes(File &file, const void *bytes, size_t n);
void writeBytesAt(File &file, uint64_t offset, const void *bytes, size_t n);
void seekTo(File &file, uint64_t offset);
void closeFile(File &file);
// Closes without a report: the files of a run that is already ending.
void abandonFile(File &file);

[[noreturn]] void ioStop(int code, const char *words, const char *name, const char *why = "");
// The input ended before the first character of a reply.
[[noreturn]] void noFileNameStop();
