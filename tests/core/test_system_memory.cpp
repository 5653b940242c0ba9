#include <vg/core/system_memory.h>

#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

// A "Name:  value kB" line of a /proc file, in bytes; 0 when missing.
std::uint64_t proc_kilobytes(char const* file, std::string const& name)
{
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        std::uint64_t value = 0;
        if (fields >> key >> value && key == name + ":")
            return value * 1024;
    }
    return 0;
}

TEST(SystemMemory, PhysicalMemoryIsTheKernelsTotal)
{
    vg::system_memory memory;
    EXPECT_EQ(memory.physical_memory, proc_kilobytes("/proc/meminfo", "MemTotal"));
}

TEST(SystemMemory, AvailableMemoryIsMemAvailableWithoutWrapping)
{
    std::uint64_t before = proc_kilobytes("/proc/meminfo", "MemAvailable");
    vg::system_memory memory;
    std::uint64_t after = proc_kilobytes("/proc/meminfo", "MemAvailable");
    ASSERT_GT(before, 0u);
    std::uint64_t slack = 256ull << 20;  // other processes run meanwhile
    EXPECT_GE(memory.available_memory + slack, std::min(before, after));
    EXPECT_LE(memory.available_memory, std::max(before, after) + slack);
    EXPECT_LE(memory.available_memory, memory.physical_memory);
    EXPECT_GT(memory.available_memory, 0u);
}

TEST(SystemMemory, ResidentSizeFollowsThisProcess)
{
    vg::system_memory before;
    EXPECT_GT(before.resident_size, 0u);
    std::uint64_t status = proc_kilobytes("/proc/self/status", "VmRSS");
    EXPECT_NEAR(double(before.resident_size), double(status), 16.0 * (1 << 20));

    std::size_t const block = 64u << 20;
    std::unique_ptr<char[]> touched(new char[block]);
    std::memset(touched.get(), 1, block);
    vg::system_memory after;
    EXPECT_GE(after.resident_size, before.resident_size + block - (4u << 20));
    EXPECT_EQ(touched[block - 1], 1);
}

// The program keeps freed blocks in the heap for the next picture (no block
// of its own mapping, no trimming below 1 GiB). Holes that grew by the
// threshold go back to the system once; blocks freed and taken again keep
// their pages.
TEST(SystemMemory, FreedPagesGoBackOnceTheHolesGrow)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator has its own policy";
#endif
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    constexpr std::size_t grow = 64u << 20;
    constexpr std::size_t keep_top = std::size_t{1} << 30;
    auto resident = [] { return vg::system_memory().resident_size; };
    auto touched = [](std::size_t bytes) {
        char* block = static_cast<char*>(std::malloc(bytes));
        if (block != nullptr)
            std::memset(block, 1, bytes);
        return block;
    };

    vg::give_back_freed_pages(grow, keep_top);  // the figure to grow from
    EXPECT_FALSE(vg::give_back_freed_pages(grow, keep_top));
    char* const hole = touched(80u << 20);
    char* const above = touched(1u << 20);  // keeps the hole off the heap's top
    ASSERT_TRUE(hole != nullptr && above != nullptr);
    std::free(hole);
    std::uint64_t const with_hole = resident();
    EXPECT_TRUE(vg::give_back_freed_pages(grow, keep_top));
    EXPECT_LT(resident(), with_hole - (64u << 20));
    EXPECT_FALSE(vg::give_back_freed_pages(grow, keep_top));

    // The hole taken and freed again, as the next picture does: no growth,
    // the pages stay.
    char* const again = touched(80u << 20);
    ASSERT_TRUE(again != nullptr);
    std::free(again);
    std::uint64_t const refilled = resident();
    EXPECT_FALSE(vg::give_back_freed_pages(grow, keep_top));
    EXPECT_GE(resident(), refilled - (4u << 20));
    std::free(above);
    mallopt(M_MMAP_MAX, 65536);
}

}  // namespace
