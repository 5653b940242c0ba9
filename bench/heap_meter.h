#pragma once
// The heap in use by this process and its peak, counted at every malloc,
// calloc, realloc, aligned allocation and free (operator new and the image
// library's allocations included). It replaces the process's allocator, so
// only the benchmark binaries that need it are built with it (CMakeLists).

#include <cstdint>

namespace bench_support {

std::int64_t heap_bytes_in_use();
std::int64_t heap_peak_bytes();  // since the last reset_heap_peak
void reset_heap_peak();

}  // namespace bench_support
