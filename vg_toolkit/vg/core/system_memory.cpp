#include <vg/core/system_memory.h>

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>

namespace vg {

namespace {

std::uint64_t page_size()
{
    long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

std::uint64_t query_physical_memory()
{
    long pages = sysconf(_SC_PHYS_PAGES);
    return pages > 0 ? static_cast<std::uint64_t>(pages) * page_size() : 0;
}

// The kernel's own estimate of memory available to new work (free, plus
// reclaimable caches); free pages are not "used" memory.
std::uint64_t query_available_memory()
{
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    while (std::getline(meminfo, line)) {
        std::istringstream fields(line);
        std::string name, unit;
        std::uint64_t kilobytes = 0;
        if (fields >> name >> kilobytes >> unit && name == "MemAvailable:" && unit == "kB")
            return kilobytes * 1024;
    }
    return 0;
}

std::uint64_t query_resident_size()
{
    std::ifstream statm("/proc/self/statm");
    std::uint64_t total_pages = 0, resident_pages = 0;
    if (statm >> total_pages >> resident_pages)
        return resident_pages * page_size();
    return 0;
}

}  // namespace

system_memory::system_memory()
    : physical_memory(query_physical_memory()),
      available_memory(query_available_memory()),
      resident_size(query_resident_size())
{
}

namespace {

std::atomic<bool> heap_keeps_pages{false};

}  // namespace

void set_heap_keeps_freed_pages(bool keeps)
{
    heap_keeps_pages.store(keeps, std::memory_order_relaxed);
}

bool heap_keeps_freed_pages()
{
    return heap_keeps_pages.load(std::memory_order_relaxed);
}

bool give_back_freed_pages(std::size_t growth, std::size_t keep_top)
{
    static std::mutex mutex;
    static std::size_t lowest = std::numeric_limits<std::size_t>::max();
    std::lock_guard<std::mutex> lock(mutex);
    struct mallinfo2 const heap = mallinfo2();
    std::size_t const freed = heap.fordblks > heap.keepcost ? heap.fordblks - heap.keepcost : 0;
    if (lowest == std::numeric_limits<std::size_t>::max() || freed < lowest)
        lowest = freed;
    if (freed - lowest < growth)
        return false;
    malloc_trim(keep_top);
    lowest = freed;
    return true;
}

}  // namespace vg
