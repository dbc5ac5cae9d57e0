// Arbitrary bytes as the source; whatever compiles is run under comrun with a step limit and a
// few keys. The compiler must end cleanly, and comrun must end every program it is given,
// with the program's own exit code or one of its documented stops, never a crash or a hang.
#include "codegen/image.h"
#include "fuzz_common.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace {

constexpr int sanitizerExitCode = 99; // what comrun's sanitizers end with on a report
constexpr auto runDeadline = std::chrono::seconds(20);

std::string scratchFile(const char *name) {
    static const std::string folder = [] {
        char path[] = "/tmp/fuzz-run-XXXXXX";
        if (!mkdtemp(path)) std::abort();
        return std::string(path);
    }();
    return folder + "/" + name;
}

void writeScratch(const std::string &path, const std::string &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// comrun on the image, keys on standard input; returns its wait status.
int runUnderComrun(const std::string &image) {
    std::string imagePath = scratchFile("f.com"), keysPath = scratchFile("keys");
    writeScratch(imagePath, image);
    writeScratch(keysPath, "12\n-3\n\b7\nyn\n999\n");
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, keysPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    const char *argv[] = {COMRUN_PATH, "--limit", "5", imagePath.c_str(), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, COMRUN_PATH, &files, nullptr, const_cast<char **>(argv), environ) != 0)
        std::abort();
    posix_spawn_file_actions_destroy(&files);
    auto deadline = std::chrono::steady_clock::now() + runDeadline;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "comrun did not end in time\n");
            std::abort();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return status;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    setenv("ASAN_OPTIONS", "exitcode=99", 1);
    setenv("UBSAN_OPTIONS", "halt_on_error=1:exitcode=99", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int code = compileInScratch(data, size, 5000);
    if (code != 0 && code != 1) std::abort();
    if (code != 0) return 0;
    std::string image = readScratchImage();
    if (image.empty() || image.size() > imageLimit) std::abort();
    int status = runUnderComrun(image);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == sanitizerExitCode) {
        std::fprintf(stderr, "comrun ended with status %d\n", status);
        std::abort();
    }
    return 0;
}
