// The in-memory stand-ins for the console and the files, as the page's compile sees them.
#pragma once
#include <cstddef>
#include <string>

struct Recording;

// What the compiler wrote to its console after the dialogue's reply, as UTF-8.
const std::string &consoleText();

// The files of one compile: the page puts the source in, the compiler writes the rest.
void clearMemoryFiles();
void putMemoryFile(const std::string &name, const std::string &bytes);
// The bytes of a file, or nullptr when no file has that name.
const std::string *memoryFile(const std::string &name);

// One run of the compiler on a source text, recorded when `recording` is given; the report,
// the image and the token file are kept for the exports of compile.cpp.
int compileInMemory(const char *name, const char *source, size_t length, Recording *recording);
// The recording of the page's last compile (compileSource), and the source's name.
const Recording &pageRecording();
const std::string &pageSourceName();
