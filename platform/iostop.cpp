// The stop of a file fault, the same for the files of a disk and those of the page:
// "Runtime error N : WORDS : NAME" and the reason, then the run ends with the code.
#include "platform/console.h"
#include "platform/files.h"
#include "platform/runend.h"

#include <cstdio>
#include <cstring>

void ioStop(int code, const char *words, const char *name, const char *why) {
    char line[64];
    int n = std::snprintf(line, sizeof line, "Runtime error %d : %s : ", code, words);
    setColour(colourText);
    writeFaultLead();
    writeText(line, static_cast<size_t>(n));
    writeSourceText(name, std::strlen(name));
    writeText(why, std::strlen(why));
    writeLineEnd();
    throw RunEnded{code};
}
