#include "driver/tables/tables.h"

#include "platform/memory.h"

#include <cstring>

LARGE_TABLE Tables tables;

// A small program touches only a few pages of the tables: those come in as they are written.
void resetTables(bool written) {
    if (written) std::memset(&tables, 0, sizeof tables);
}
