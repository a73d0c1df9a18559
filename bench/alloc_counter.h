#pragma once
// Counts the process's heap allocations (malloc, calloc, realloc, and so every operator new and
// every Qt container), so a benchmark can report how many one call makes.
#include <cstdint>

namespace kvx::bench {

uint64_t allocationCount();

}  // namespace kvx::bench
