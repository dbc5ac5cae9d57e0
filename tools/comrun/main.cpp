// comrun: runs a DOS .COM program on Linux, with an emulated x86 processor and a small DOS of
// its own. The exit codes are listed in exitcodes.h.
#include "exitcodes.h"
#include "image.h"
#include "options.h"
#include "runner.h"
#include "source.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A standard stream that is closed gets /dev/null before comrun opens anything, so that no
// descriptor of comrun's own (the pipe that wakes a wait for a key) takes its number and is read
// as the keyboard or written as the screen. Input from /dev/null is at its end at once.
void openClosedStandardStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        int opened = ::open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

} // namespace

int main(int argc, char **argv) {
    openClosedStandardStreams();
    ParsedOptions parsed = parseOptions(argc, argv);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "comrun: %s\nTry 'comrun --help' for more information.\n",
                     parsed.error.c_str());
        return exitcode::usage;
    }
    const Options &options = parsed.options;
    if (options.action == Options::Action::Help) {
        std::fputs(helpText().c_str(), stdout);
        return 0;
    }
    if (options.action == Options::Action::Version) {
        std::fputs(versionText().c_str(), stdout);
        return 0;
    }
    LoadedImage image = loadImage(options.imagePath);
    if (image.sourceText) {
        // A source is compiled first, and runs with its lines known.
        int exitCode = 0;
        std::unique_ptr<KnownSource> known = compileForRun(options.imagePath, exitCode);
        if (!known) return exitCode;
        std::vector<uint8_t> bytes = known->rec.image;
        RunSource source(std::move(known));
        return runImage(bytes, options, source);
    }
    if (!image.error.empty()) {
        std::fprintf(stderr, "comrun: %s: %s\n", options.imagePath.c_str(), image.error.c_str());
        return exitcode::cannotLoad;
    }
    bool named = !options.sourcePath.empty();
    RunSource source(named ? options.sourcePath : sourceBeside(options.imagePath), named,
                     image.bytes);
    return runImage(image.bytes, options, source);
}
