// Arbitrary bytes as a .COM image, run on the machine and on Unicorn an instruction at a
// time: registers, segment registers, IP and the defined arithmetic flags must agree after
// every instruction, up to the first one outside the set the two processors share (see
// tests/machine/oracle.h). Keys for the programs that read.
#include "tests/machine/oracle.h"

#include <cstdio>
#include <cstdlib>

// Unicorn leaks a block of its own when a run stops inside the code it translated.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libunicorn.so";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0 || size > machine::Computer::largestImage) return 0;
    std::vector<uint8_t> image(data, data + size);
    oracle::Result trace = oracle::lockstep(image, "12\r7\ry", 20000);
    if (!trace.difference.empty()) {
        std::fprintf(stderr, "the machine and Unicorn differ: %s\n", trace.difference.c_str());
        std::abort();
    }
    return 0;
}
