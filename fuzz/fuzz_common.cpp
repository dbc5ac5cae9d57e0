/*
 * Compiles fuzz input in-process: the bytes go to a fixed source path, the compiler runs on it,
 * and the image is read back from beside it, so each compile works over the files of the one
 * before.
 */
#include "fuzz_common.h"

#include "driver/driver.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

// The folder is made once, on the first call, and reused by the whole process.
const std::string &scratch() {
    static const std::string folder = [] {
        char name[] = "/tmp/fuzz-compiler-XXXXXX";
        if (!mkdtemp(name)) std::abort();
        return std::string(name);
    }();
    return folder;
}

} // namespace

int compileInScratch(const uint8_t *data, size_t size, unsigned stackBudget) {
    std::string source = scratch() + "/f.src";
    FILE *f = std::fopen(source.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    std::string reply = source; // gives .../f.skn and .../f.com
    return runCompiler(RunSetup{stackBudget, reply.c_str()});
}

std::string readScratchImage() {
    std::ifstream in(scratch() + "/f.com", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
