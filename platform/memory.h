// The memory of the fixed tables.
#pragma once
#include <cstddef>

// The pages of a table that is about to be written whole are brought in at once: a page of
// the program's memory that was never touched comes in only when it is first written, one
// stop of the processor for each. Only a hint, which changes no byte: where the system does
// not take it, the pages come one by one as before.
void prepareForWriting(void *start, size_t bytes);
