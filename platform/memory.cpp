#include "platform/memory.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

void prepareForWriting(void *start, size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
    // Every page that holds a byte of the table, the ones it shares with its neighbours too:
    // the table's writing would bring those in anyway.
    auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    auto first = reinterpret_cast<uintptr_t>(start) & ~(page - 1);
    auto end = (reinterpret_cast<uintptr_t>(start) + bytes + page - 1) & ~(page - 1);
    if (bytes > 0) madvise(reinterpret_cast<void *>(first), end - first, MADV_POPULATE_WRITE);
#else
    (void)start;
    (void)bytes;
#endif
}
