// Arbitrary bytes as a .COM image, run by comrun's own code in this process: loading, the
// processor, the DOS layer, the screen and the keyboard, with a few keys and an instruction
// limit. Every image must end in one of comrun's outcomes, never in a crash, a sanitizer report
// or a hang. The input's size picks the mode of the run, so that each seed is run in every mode
// as it grows: text or raw, keys as from a pipe or as from a terminal.
#include "tools/comrun/image.h"
#include "tools/comrun/machine.h"
#include "tools/comrun/runner.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// Typed keys: digits and Enter for the number reads, Backspace, letters for the yes/no
// questions, a Russian letter, an arrow and a function key, a cut escape sequence.
const char keys[] = "12\n-3\n\b7\nyn\n\xD0\xB4\xD0\xBD\x1B[A\x1BOP\x1B[15;5~\x1B[99~999\n\x1B[";

const std::string &scratchImage() {
    static const std::string path = [] {
        char folder[] = "/tmp/fuzz-image-XXXXXX";
        if (!mkdtemp(folder)) std::abort();
        return std::string(folder) + "/f.com";
    }();
    return path;
}

void writeScratch(const uint8_t *data, size_t size) {
    FILE *f = std::fopen(scratchImage().c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
}

// A pipe holding the keys, at its end after them.
int keyboardPipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
    if (::write(fds[1], keys, sizeof keys - 1) != static_cast<ssize_t>(sizeof keys - 1))
        std::abort();
    ::close(fds[1]);
    return fds[0];
}

// The screen: a pipe that nobody reads, taking at most a megabyte before a write fails. A
// program that prints more (DOS function 09h on a string with no "$" prints up to 64 KB a call)
// then ends as a failed write, so that a run's time is bounded by its output as well as by its
// instructions.
int screenPipe(int &readEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) std::abort();
    ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    readEnd = fds[0];
    return fds[1];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    writeScratch(data, size);
    LoadedImage image = loadImage(scratchImage());
    if (!image.error.empty()) return 0;

    Options options;
    options.raw = size % 2 == 1;
    options.limitMillions = 1;
    bool keysAsFromTerminal = size % 4 >= 2;
    int screenReadEnd = -1;
    int screen = screenPipe(screenReadEnd);
    int keyboardFd = keyboardPipe();
    Output output(screen, options.raw);
    Keyboard keyboard(keyboardFd, keysAsFromTerminal, options.raw, -1);
    Machine machine;
    machine.load(image.bytes);
    Outcome outcome = runToEnd(machine, output, keyboard, options, nullptr);
    ::close(keyboardFd);
    ::close(screen);
    ::close(screenReadEnd);

    if (outcome.ending == Ending::EngineFailure) {
        std::fprintf(stderr, "processor engine failure: %s\n", outcome.detail.c_str());
        std::abort();
    }
    int code = exitCodeOf(outcome);
    std::string message = messageOf(outcome);
    if (code < 0 || code > 255 || (outcome.ending != Ending::Exited && message.empty()))
        std::abort();
    return 0;
}
