#include "driver/driver.h"

int main() {
    return runCompiler(RunSetup{STACK_BUDGET});
}
