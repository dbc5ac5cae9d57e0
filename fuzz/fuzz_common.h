// Shared by the fuzz targets: a scratch folder, and one in-process compile of a source.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Compiles data as the source "f.src" in a scratch folder; returns the exit code.
int compileInScratch(const uint8_t *data, size_t size, unsigned stackBudget);
// The image the last compile wrote.
std::string readScratchImage();
