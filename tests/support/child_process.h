#pragma once
// Runs a piece of a test in a forked child of the test process: for what
// must not touch the process itself, such as an address-space limit that
// leaves no room for a new thread's stack. The child's result is its exit
// status; anything else (a crash, an exception) is reported as such.
//
// The address sanitizer reserves terabytes of address space for its shadow
// memory: a test that limits the address space skips itself under it
// (address_space_limits_apply()).

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

namespace test_support {

constexpr int child_crashed = -1;

// The child's exit status: `body`'s result (0..125), 126 when it threw,
// child_crashed when it ended by a signal.
inline int in_forked_child(std::function<int()> const& body)
{
    std::fflush(nullptr);
    pid_t const pid = fork();
    if (pid == 0) {
        int result = 126;
        try {
            result = body();
        } catch (...) {
        }
        std::fflush(nullptr);
        _exit(result);
    }
    if (pid < 0)
        return child_crashed;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : child_crashed;
}

constexpr bool address_space_limits_apply()
{
#if defined(__SANITIZE_ADDRESS__)
    return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return false;
#else
    return true;
#endif
#else
    return true;
#endif
}

// The address space this process holds now, in bytes.
inline std::uint64_t address_space_held()
{
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// Lowers this process's address-space limit (the soft one) to what it holds
// plus `room` bytes. False when the system refuses.
inline bool limit_address_space(std::uint64_t room)
{
    struct rlimit limit {};
    if (getrlimit(RLIMIT_AS, &limit) != 0)
        return false;
    limit.rlim_cur = address_space_held() + room;
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

}  // namespace test_support
