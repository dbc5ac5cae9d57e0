// The memory of the fixed tables.
#pragma once
#include <cstddef>

// The pages of a table that is about to be written whole are brought in at once: a page of
// the program's memory that was never touched comes in only when it is first written, one
// stop of the processor for each. Only a hint, which changes no byte: where the system does
// not take it, the pages come one by one as before.
void prepareForWriting(void *start, size_t bytes);

// A large table or buffer of static storage, of which a run touches only a part, lies after
// all the small variables, in a section of its own (which, like the usual one of zero bytes,
// takes no room in the program's file): so the small ones, which every run writes, share a
// few pages, where each large table between them took a page or two of its neighbours. The
// builds that check memory leave every variable where they check it.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__ELF__) &&         \
    !defined(__SANITIZE_ADDRESS__)
#define LARGE_TABLE [[gnu::section(".lbss")]]
#else
#define LARGE_TABLE
#endif
