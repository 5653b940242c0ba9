#pragma once
// Worker counts for benchmarks: the band loop's pools are sized once with
// every hardware thread, then each benchmark cuts as many bands as it asks.

#include <vg/core/global_storage.h>
#include <vg/image/image_threaded_process.h>

#include <string>
#include <thread>

namespace bench_workers {

inline int all_workers() { return static_cast<int>(std::thread::hardware_concurrency()); }

inline void set_workers(int count)
{
    static bool const pools_sized = [] {
        vg::global_storage<std::string, int>::set("custom_core_count", all_workers());
        vg::image_unified<vg::image_crossbreed> image(1, 1, false);
        vg::image_threaded_process<vg::image_crossbreed, 0>(
            image, QRect(0, 0, 1, 1), [](vg::image_unified<vg::image_crossbreed>&, QRect) {}, false);
        vg::image_threaded_process<0>(QRect(0, 0, 1, 1), [](QRect) {}, false);
        return true;
    }();
    (void)pools_sized;
    vg::global_storage<std::string, int>::set("custom_core_count", count);
}

}  // namespace bench_workers
