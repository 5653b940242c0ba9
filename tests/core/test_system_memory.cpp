#include <vg/core/system_memory.h>

#include <gtest/gtest.h>

#include <unistd.h>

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

}  // namespace
