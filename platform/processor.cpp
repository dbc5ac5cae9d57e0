#include "platform/processor.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__EMSCRIPTEN__)
#define X86_FEATURES 1
// The C library's header is written in C (_Bool), which GCC takes in C++ and clang does not.
#if __has_include(<sys/platform/x86.h>) && !defined(__clang__)
#define LIBRARY_CPU_FEATURES 1
#include <sys/platform/x86.h>
#endif
#endif

// As the C library found the processor when the program started, where it tells: the
// program's own look (ten cpuid instructions) would stop a virtual machine for as many
// microseconds, in every run.
bool processorHasBitInstructions() {
#if defined(LIBRARY_CPU_FEATURES)
    return CPU_FEATURE_ACTIVE(AVX) && CPU_FEATURE_ACTIVE(BMI1) && CPU_FEATURE_ACTIVE(BMI2) &&
           CPU_FEATURE_ACTIVE(POPCNT);
#elif defined(X86_FEATURES)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
#else
    return false;
#endif
}

bool processorHasWideVectors() {
#if defined(LIBRARY_CPU_FEATURES)
    return processorHasBitInstructions() && CPU_FEATURE_ACTIVE(AVX2);
#elif defined(X86_FEATURES)
    return processorHasBitInstructions() && __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}
