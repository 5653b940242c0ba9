#include <vg/image/image_threaded_process.h>

#include <cstdlib>
#include <mutex>

namespace vg {

int band_worker_count(int n)
{
    if (n != 0)
        return n < 1 ? 1 : n;
    int const hardware = static_cast<int>(std::thread::hardware_concurrency());
    int const count = global_storage<std::string, int>::get("custom_core_count", hardware);
    return count < 1 ? 1 : count;
}

namespace detail {

namespace {

std::mutex& pools_mutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<thread_pool<void>*>& pools()
{
    static std::vector<thread_pool<void>*> list;
    return list;
}

void flag_all_pools_to_stop()
{
    std::lock_guard<std::mutex> guard(pools_mutex());
    for (thread_pool<void>* pool : pools())
        pool->stop = true;
}

}  // namespace

void register_instance_pool(thread_pool<void>* pool)
{
    {
        std::lock_guard<std::mutex> guard(pools_mutex());
        pools().push_back(pool);
    }
    // Registered after the pool was made, so it runs before the pool's own
    // destructor at exit.
    std::atexit(flag_all_pools_to_stop);
}

void run_bands(thread_pool<void>& pool, int count, QRect const& rect, bool columns,
               std::function<void(QRect const&)> const& run)
{
    // Owned by this call and shared with its band tasks, so that calls of
    // the same instance from several threads never mix their counts.
    auto finished = std::make_shared<std::atomic<int>>(0);
    int const left = rect.left();
    int const top = rect.top();
    int const right = rect.right();
    int const bottom = rect.bottom();
    int const height = bottom - top + 1;
    int const width = right - left + 1;

    int start = columns ? left : top;
    if (count != 1) {
        int const band = (columns ? width : height) / count;
        for (int i = 0; i < count - 1; ++i) {
            int const first = start;
            pool.add_task([=, &run](thread&) {
                if (columns) {
                    if (band >= 1 && top <= bottom)
                        run(QRect(QPoint(first, top), QPoint(first + band - 1, bottom)));
                } else if (left <= right && band >= 1) {
                    run(QRect(QPoint(left, first), QPoint(right, first + band - 1)));
                }
                ++*finished;
            });
            start += band;
        }
    }
    int const last = start;
    pool.add_task([=, &run](thread&) {
        if (columns) {
            if (last <= right && top <= bottom)
                run(QRect(QPoint(last, top), QPoint(left + width - 1, bottom)));
        } else if (left <= right && last <= bottom) {
            run(QRect(QPoint(left, last), QPoint(right, top + height - 1)));
        }
        ++*finished;
    });

    for (;;) {
        while (pool.running_count() != 0 || pool.queued_count() != 0) {
            if (finished->load() >= count)
                return;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        if (finished->load() >= count)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace detail

}  // namespace vg
