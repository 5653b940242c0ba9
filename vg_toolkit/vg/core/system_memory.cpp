/*
 * Measures how much memory the process can still take, and hands freed heap pages back to the
 * system. The figures come from sysconf, /proc, getrlimit, the control group files and the C
 * library's heap statistics; of_this_process() gathers them and room() reduces them to the
 * tightest bound. A physical size or address space limit of zero, or an empty control group room,
 * means that no such bound is known, and room() passes over it. give_back_freed_pages() works
 * apart from this, on static state guarded by its own mutex.
 */
#include <vg/core/system_memory.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace vg {

namespace {

// A failed sysconf gives 0, which turns the page counts multiplied by it into 0 as well.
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
        // A line such as "MemAvailable: 2048 kB" yields 2097152; lines without a number and a unit
        // fail the extraction and are passed over.
        if (fields >> name >> kilobytes >> unit && name == "MemAvailable:" && unit == "kB")
            return kilobytes * 1024;
    }
    return 0;
}

std::uint64_t query_resident_size()
{
    std::ifstream statm("/proc/self/statm");
    std::uint64_t total_pages = 0, resident_pages = 0;
    // The first two fields are the total and the resident size in pages: 300 resident pages of
    // 4096 bytes give 1228800.
    if (statm >> total_pages >> resident_pages)
        return resident_pages * page_size();
    return 0;
}

std::uint64_t query_address_space()
{
    std::ifstream statm("/proc/self/statm");
    std::uint64_t total_pages = 0;
    if (statm >> total_pages)
        return total_pages * page_size();
    return 0;
}

std::uint64_t query_address_space_limit()
{
    struct rlimit limit {};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 0;
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

std::uint64_t saturated_difference(std::uint64_t a, std::uint64_t b)
{
    return a > b ? a - b : 0;
}

std::uint64_t saturated_sum(std::uint64_t a, std::uint64_t b)
{
    // Comparing with max - b before adding detects the overflow without causing it.
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// A file holding one number ("max", an empty or a missing file: nothing).
std::optional<std::uint64_t> number_in(std::string const& path)
{
    std::ifstream in(path);
    std::string word;
    if (!(in >> word) || word.empty() || word.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    // Only digits get this far, but a number too long for the type still makes stoull throw; it
    // then counts as no number.
    try {
        return std::stoull(word);
    } catch (std::exception const&) {
        return std::nullopt;
    }
}

// The value of `key` in a memory.stat file; 0 when it has none.
std::uint64_t stat_value(std::string const& path, std::string const& key)
{
    std::ifstream in(path);
    std::string name;
    std::uint64_t value = 0;
    // Reading stops at the first entry that is not a name followed by a number.
    while (in >> name >> value)
        if (name == key)
            return value;
    return 0;
}

// A version 1 group without a limit reports the largest page-aligned count.
constexpr std::uint64_t no_cgroup_limit = std::uint64_t{1} << 62;

struct cgroup_files {
    char const* limit;
    char const* usage;
    char const* inactive_file;  // in memory.stat
};

// The least room of the groups from `path` up to the hierarchy's top.
std::optional<std::uint64_t> room_along(std::string const& hierarchy, std::string path, cgroup_files const& files)
{
    // A limit on any ancestor binds the group too, so the walk visits each level: for "/a/b" it
    // reads "/a/b", "/a" and then "/". Levels lacking a finite limit or a usage figure leave the
    // result unchanged, and it stays empty if no level has both.
    std::optional<std::uint64_t> least;
    for (;;) {
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        std::string const folder = hierarchy + (path == "/" ? std::string() : path) + "/";
        std::optional<std::uint64_t> const limit = number_in(folder + files.limit);
        std::optional<std::uint64_t> const usage = number_in(folder + files.usage);
        if (limit && *limit < no_cgroup_limit && usage) {
            // The file cache the kernel would drop first is not in anyone's way.
            std::uint64_t const cache = std::min(stat_value(folder + "memory.stat", files.inactive_file), *usage);
            // The cache was capped at the usage above, so the inner subtraction cannot wrap. With
            // limit 1000, usage 800 and cache 300, the room is 1000 - 500 = 500.
            std::uint64_t const room = saturated_difference(*limit, *usage - cache);
            least = least ? std::min(*least, room) : room;
        }
        if (path.empty() || path == "/")
            return least;
        std::size_t const slash = path.rfind('/');
        path = slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
    }
}

bool is_hierarchy(std::string const& path)
{
    return std::ifstream(path + "/cgroup.procs").good();
}

}  // namespace

// Takes the text of a /proc/self/cgroup file and returns the least room over the hierarchies it
// names, or nothing when none sets a usable limit. Malformed lines and paths that do not start
// with a slash are skipped.
std::optional<std::uint64_t> cgroup_memory_room(std::string const& root, std::string const& membership)
{
    std::optional<std::uint64_t> least;
    auto take = [&least](std::optional<std::uint64_t> room) {
        if (room)
            least = least ? std::min(*least, *room) : *room;
    };
    std::istringstream lines(membership);
    std::string line;
    while (std::getline(lines, line)) {
        // hierarchy id : controllers : path
        std::size_t const first = line.find(':');
        std::size_t const second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        std::string const controllers = line.substr(first + 1, second - first - 1);
        std::string const path = line.substr(second + 1);
        if (path.empty() || path[0] != '/')
            continue;
        // Version 2 membership looks like "0::/a": id 0 and no controllers.
        if (line.compare(0, first, "0") == 0 && controllers.empty()) {
            // The unified hierarchy: mounted at the root itself, or beside
            // the version 1 hierarchies in "unified".
            bool const beside = is_hierarchy(root + "/unified") && !is_hierarchy(root);
            std::string const hierarchy = beside ? root + "/unified" : root;
            take(room_along(hierarchy, path, {"memory.max", "memory.current", "inactive_file"}));
            continue;
        }
        std::istringstream names(controllers);
        std::string name;
        while (std::getline(names, name, ','))
            if (name == "memory") {
                // Controllers mounted together may share a folder named after the whole list, such
                // as "cpu,memory"; if that is no hierarchy, the plain "memory" folder is used.
                std::string hierarchy = root + "/" + controllers;
                if (!is_hierarchy(hierarchy))
                    hierarchy = root + "/memory";
                take(room_along(hierarchy, path,
                                {"memory.limit_in_bytes", "memory.usage_in_bytes", "total_inactive_file"}));
            }
    }
    return least;
}

namespace {

// The C library sets its heap up at the first call into it. Under a
// sanitizer, which serves every allocation itself, that first call can be
// one of these, made by two loading threads at once, and the set-up is not
// safe against that: the first call here runs alone.
struct mallinfo2 heap_info()
{
    // The language runs this initialiser once and makes other threads wait for it, which provides
    // the exclusion.
    static bool const set_up = [] {
        mallinfo2();
        return true;
    }();
    static_cast<void>(set_up);
    return mallinfo2();
}

}  // namespace

// The figures are read one after another, not as one snapshot, so they can disagree slightly while
// other threads allocate.
memory_limits memory_limits::of_this_process()
{
    memory_limits limits;
    limits.physical = query_physical_memory();
    limits.resident = query_resident_size();
    limits.address_space_limit = query_address_space_limit();
    limits.address_space = query_address_space();
    std::ifstream membership_file("/proc/self/cgroup");
    std::string const membership((std::istreambuf_iterator<char>(membership_file)), std::istreambuf_iterator<char>());
    limits.cgroup_room = cgroup_memory_room("/sys/fs/cgroup", membership);
    limits.heap_free = heap_info().fordblks;
    return limits;
}

std::uint64_t memory_limits::room() const
{
    // Stays at the maximum when no bound is known, so callers must expect that value.
    std::uint64_t room = std::numeric_limits<std::uint64_t>::max();
    // Free heap bytes can be reused without asking the system, so they are added, but the sum is
    // capped at the physical size. With physical 8, resident 3 and heap_free 1 the bound is 6;
    // with resident 1 and heap_free 4 the sum 11 is cut to 8.
    if (physical != 0)
        room = std::min(room, std::min(physical, saturated_sum(saturated_difference(physical, resident), heap_free)));
    if (address_space_limit != 0)
        room = std::min(room, std::min(address_space_limit,
                                       saturated_sum(saturated_difference(address_space_limit, address_space),
                                                     heap_free)));
    if (cgroup_room)
        room = std::min(room, saturated_sum(*cgroup_room, heap_free));
    return room;
}

std::uint64_t memory_room()
{
    return memory_limits::of_this_process().room();
}

system_memory::system_memory()
    : physical_memory(query_physical_memory()),
      available_memory(query_available_memory()),
      resident_size(query_resident_size())
{
}

namespace {

// Relaxed access suffices for the flag's own value, but setting it does not publish any other data
// to the reading thread.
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

// Trims the heap only once its free bytes have grown by `growth` above the lowest level seen since
// the last trim, and tells whether it did. With growth 100 and lowest 40, 120 free bytes do
// nothing, while 150 trigger a trim and become the new level.
bool give_back_freed_pages(std::size_t growth, std::size_t keep_top)
{
    static std::mutex mutex;
    static std::size_t lowest = std::numeric_limits<std::size_t>::max();
    std::lock_guard<std::mutex> lock(mutex);
    struct mallinfo2 const heap = heap_info();
    // The releasable top of the heap (keepcost) is left out of the measure.
    std::size_t const freed = heap.fordblks > heap.keepcost ? heap.fordblks - heap.keepcost : 0;
    // Afterwards lowest is at most freed, so the subtraction below cannot wrap. The first call
    // sets both equal and therefore trims only if growth is 0.
    if (lowest == std::numeric_limits<std::size_t>::max() || freed < lowest)
        lowest = freed;
    if (freed - lowest < growth)
        return false;
    malloc_trim(keep_top);
    // Trimmed pages inside the heap still count as free bytes, so the level restarts from here;
    // otherwise the next call would trim again at once.
    lowest = freed;
    return true;
}

}  // namespace vg
