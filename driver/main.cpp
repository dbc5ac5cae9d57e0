/*
 * Hands the arguments and STACK_BUDGET to runCommandLine, whose result becomes the exit code.
 */
#include "driver/commandline.h"

int main(int argc, char **argv) {
    return runCommandLine(argc, argv, STACK_BUDGET);
}
