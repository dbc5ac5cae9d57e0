#include "driver/tables/tables.h"

#include <cstring>

Tables tables;

void resetTables() {
    std::memset(&tables, 0, sizeof tables);
}
