// Arbitrary bytes as the source: both passes run, in-process, again and again. Every run
// must end with success, a numbered error or the input/output stop, and leave no state.
#include "codegen/image.h"
#include "fuzz_common.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int code = compileInScratch(data, size, 5000);
    if (code != 0 && code != 1) std::abort(); // the scratch folder never fails
    if (readScratchImage().size() > imageLimit) std::abort();
    // A second run of the same source must give the same result: nothing is left behind.
    std::string image = readScratchImage();
    if (compileInScratch(data, size, 5000) != code || readScratchImage() != image) std::abort();
    return 0;
}
