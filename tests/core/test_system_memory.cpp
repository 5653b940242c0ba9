#include <vg/core/system_memory.h>

#include "support/child_process.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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

// The cgroup files as the kernel lays them out under /sys/fs/cgroup, in a
// folder of the test's own: (relative path, contents).
using cgroup_files = std::vector<std::pair<QString, QByteArray>>;

std::optional<std::uint64_t> room_in(cgroup_files const& files, std::string const& membership)
{
    QTemporaryDir root;
    for (auto const& [path, contents] : files) {
        QString const file = root.filePath(path);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(contents) != contents.size())
            ADD_FAILURE() << "cannot write " << file.toStdString();
    }
    return vg::cgroup_memory_room(root.path().toStdString(), membership);
}

constexpr std::uint64_t mib = 1u << 20;

TEST(SystemMemory, CgroupRoomIsTheLeastAlongTheGroupsAbove)
{
    // The unified hierarchy at the root: the user's slice limits more than
    // the application's own group; the inactive file cache is not usage.
    cgroup_files const unified = {
        {"cgroup.procs", ""},
        {"user.slice/memory.max", "8589934592\n"},
        {"user.slice/memory.current", "1073741824\n"},
        {"user.slice/memory.stat", "anon 1\nfile 2\ninactive_file 0\n"},
        {"user.slice/app/memory.max", "max\n"},
        {"user.slice/app/memory.current", "524288000\n"},
        {"user.slice/app/memory.stat", "inactive_file 104857600\n"},
    };
    EXPECT_EQ(room_in(unified, "0::/user.slice/app\n"), std::optional<std::uint64_t>(7168 * mib));

    cgroup_files tight = unified;
    tight[4].second = "2147483648\n";                 // app/memory.max: 2 GiB
    tight[5].second = "1610612736\n";                 // 1.5 GiB in use,
    tight[6].second = "inactive_file 536870912\n";    // 0.5 GiB of it cache
    EXPECT_EQ(room_in(tight, "0::/user.slice/app\n"), std::optional<std::uint64_t>(1024 * mib));

    // Above its limit: no room, not a wrapped-around figure.
    cgroup_files over = tight;
    over[6].second = "inactive_file 0\n";
    over[5].second = "3221225472\n";
    EXPECT_EQ(room_in(over, "0::/user.slice/app\n"), std::optional<std::uint64_t>(0));

    // A container's own namespace: its group is the root of what it sees.
    EXPECT_EQ(room_in({{"cgroup.procs", ""}, {"memory.max", "1073741824"}, {"memory.current", "104857600"}},
                      "0::/\n"),
              std::optional<std::uint64_t>(924 * mib));
}

TEST(SystemMemory, CgroupRoomOfTheFirstVersionHierarchies)
{
    // Version 1 beside the unified hierarchy (which has no limit here), as
    // on this kind of machine; "unlimited" is the largest page-aligned count.
    cgroup_files const hybrid = {
        {"unified/cgroup.procs", ""},
        {"memory/cgroup.procs", ""},
        {"memory/memory.limit_in_bytes", "9223372036854771712\n"},
        {"memory/memory.usage_in_bytes", "52428800000\n"},
        {"memory/box/memory.limit_in_bytes", "3221225472\n"},
        {"memory/box/memory.usage_in_bytes", "1073741824\n"},
        {"memory/box/memory.stat", "cache 1\ninactive_file 1\ntotal_inactive_file 268435456\n"},
    };
    std::string const membership = "9:name=systemd:/\n4:memory:/box\n1:cpu:/\n0::/\n";
    EXPECT_EQ(room_in(hybrid, membership), std::optional<std::uint64_t>(2304 * mib));

    cgroup_files unlimited = hybrid;
    unlimited[4].second = "9223372036854771712\n";
    EXPECT_EQ(room_in(unlimited, membership), std::nullopt);

    // A group named by a path the mount does not show (a container's view):
    // the limit at the mount's root is the one that holds.
    EXPECT_EQ(room_in({{"memory/cgroup.procs", ""},
                       {"memory/memory.limit_in_bytes", "2147483648"},
                       {"memory/memory.usage_in_bytes", "1073741824"}},
                      "4:memory:/docker/0123abcd\n"),
              std::optional<std::uint64_t>(1024 * mib));

    EXPECT_EQ(room_in({}, membership), std::nullopt);
    EXPECT_EQ(room_in({{"memory/cgroup.procs", ""}, {"memory/memory.limit_in_bytes", "junk"}}, "4:memory:/\n"),
              std::nullopt);
}

TEST(SystemMemory, RoomIsTheLeastOfTheLimitsWithTheHeapsFreeBlocks)
{
    std::uint64_t const gib = 1024 * mib;
    vg::memory_limits limits;
    EXPECT_EQ(limits.room(), std::numeric_limits<std::uint64_t>::max());  // nothing known
    limits.physical = 16 * gib;
    limits.resident = 1 * gib;
    EXPECT_EQ(limits.room(), 15 * gib);
    limits.address_space_limit = 4 * gib;
    limits.address_space = 3 * gib;
    limits.heap_free = gib / 2;
    EXPECT_EQ(limits.room(), gib + gib / 2);
    limits.cgroup_room = gib / 4;
    EXPECT_EQ(limits.room(), gib / 4 + gib / 2);
    // More held than the limit allows (a limit lowered afterwards).
    limits.cgroup_room.reset();
    limits.address_space = 5 * gib;
    EXPECT_EQ(limits.room(), gib / 2);
}

// The process's own address-space limit, lowered in a child of the test.
TEST(SystemMemory, RoomFollowsTheAddressSpaceLimit)
{
    if (!test_support::address_space_limits_apply())
        GTEST_SKIP() << "the address sanitizer reserves terabytes of address space";
    std::uint64_t const unlimited = vg::memory_room();
    EXPECT_GT(unlimited, 256 * mib);
    int const result = test_support::in_forked_child([] {
        if (!test_support::limit_address_space(300 * mib))
            return 1;
        vg::memory_limits const limits = vg::memory_limits::of_this_process();
        std::uint64_t const room = vg::memory_room();
        if (limits.address_space_limit == 0)
            return 2;
        // The limit less what is held, with the heap's free blocks.
        if (room > 300 * mib + limits.heap_free + 16 * mib || room < 250 * mib)
            return 3;
        // Taking a block leaves less room.
        std::vector<char> block(100 * mib, 1);
        std::uint64_t const after = vg::memory_room();
        if (after + 90 * mib > room)
            return 4;
        return block[block.size() - 1] == 1 ? 0 : 5;
    });
    EXPECT_EQ(result, 0);
}

// Run by TheFirstHeapReadsMayComeFromManyThreadsAtOnce in fresh processes:
// sixteen threads read the room at the same moment, before anything else in
// the process has read the heap's figures.
TEST(SystemMemoryFirstReads, Child)
{
    if (std::getenv("HALVERN_FIRST_HEAP_READS") == nullptr)
        GTEST_SKIP() << "runs in the child processes of TheFirstHeapReadsMayComeFromManyThreadsAtOnce";
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([&go] {
            while (!go.load())
                std::this_thread::yield();
            for (int k = 0; k < 4; ++k)
                vg::memory_room();
        });
    go = true;
    for (std::thread& t : threads)
        t.join();
}

// Under a sanitizer, which serves every allocation itself, the first read
// of the heap's figures sets the C library's heap up; two loading threads
// making it at once must not break it (they did, now and then).
TEST(SystemMemory, TheFirstHeapReadsMayComeFromManyThreadsAtOnce)
{
    // The race is lost now and then: thirty fresh processes.
    for (int run = 0; run < 30; ++run) {
        std::fflush(nullptr);
        pid_t const pid = fork();
        if (pid == 0) {
            setenv("HALVERN_FIRST_HEAP_READS", "1", 1);
            execl("/proc/self/exe", "child", "--gtest_filter=SystemMemoryFirstReads.Child", static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "run " << run << ", status " << status;
    }
}

}  // namespace
