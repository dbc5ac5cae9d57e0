#include "driver/tables/tables.h"

#include "platform/memory.h"

#include <cstring>

Tables tables;

void resetTables() {
    prepareForWriting(&tables, sizeof tables);
    std::memset(&tables, 0, sizeof tables);
}
