#include "driver/tables/tables.h"

#include "platform/memory.h"

#include <cstring>

LARGE_TABLE Tables tables;

// A small program touches only a few pages of the tables: those come in as they are written.
// The first run of a process finds them zero, as its memory starts, but writes the first page
// all the same: the first identifier's entry reads the count there, and a page read before it
// is written is brought in twice.
void resetTables(bool written) {
    if (written)
        std::memset(&tables, 0, sizeof tables);
    else
        tables.identifierCount = 0;
}
