#include "driver/tables/tables.h"

#include <cstring>

Tables tables;

// A small program touches only a few pages of the tables: those come in as they are written.
void resetTables(bool written) {
    if (written) std::memset(&tables, 0, sizeof tables);
}
