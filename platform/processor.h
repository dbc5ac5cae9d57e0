// What the processor has beyond what every x86-64 has, for the routines compiled for more and
// chosen when the program starts. Both are false on any other processor.
#pragma once

// The three-operand forms of the 16-byte vector instructions (AVX), BMI1, BMI2 and POPCNT.
bool processorHasBitInstructions();
// Those, and the 32-byte integer vectors of AVX2.
bool processorHasWideVectors();
