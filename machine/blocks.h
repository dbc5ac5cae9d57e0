// The fast path of DOS memory: straight runs of code ("blocks") translated once into steps
// of a few fixed kinds, the generator's own sequences fused into one step each, and run
// without decoding again. A step that meets anything out of the ordinary (an access outside
// the segment, a store into translated code, a division that faults) leaves the block before
// it has changed anything, and the instruction-by-instruction executor takes that
// instruction; so faults, counts and stores into code stay exact.
#pragma once

#include "state.h"

#include <cstdint>

namespace machine::blocks {

struct Ran {
    uint64_t instructions = 0;
    // The instruction at CS:IP is for the executor: the block ended before it.
    bool needsExecutor = false;
};

// Runs blocks from CS:IP while they fit in `budget` instructions, up to about `stretch`
// instructions in all.
Ran run(Computer::State &s, uint64_t budget);

// A store reached a byte of translated code: the blocks that hold it go.
void dropCovering(Computer::State &s, uint32_t index);
void dropAll(Computer::State &s);

} // namespace machine::blocks
