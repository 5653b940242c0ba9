#include <vg/image/image_threaded_process.h>

#include <cstdlib>
#include <exception>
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
    // Workers the system would not start at the pool's first call (no room
    // for their stacks) may be had now.
    pool.top_up();

    // Owned by this call and shared with its band tasks, so that calls of
    // the same instance from several threads never mix their counts. A job
    // that throws (a block it could not get) ends its band; the first such
    // exception is the caller's once every band is done.
    struct call_state {
        std::atomic<int> finished{0};
        std::mutex failure_mutex;
        std::exception_ptr failure;
    };
    auto state = std::make_shared<call_state>();
    auto run_band = [state, &run](QRect const& band) {
        try {
            run(band);
        } catch (...) {
            std::lock_guard<std::mutex> guard(state->failure_mutex);
            if (!state->failure)
                state->failure = std::current_exception();
        }
    };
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
            pool.add_task([=](thread&) {
                if (columns) {
                    if (band >= 1 && top <= bottom)
                        run_band(QRect(QPoint(first, top), QPoint(first + band - 1, bottom)));
                } else if (left <= right && band >= 1) {
                    run_band(QRect(QPoint(left, first), QPoint(right, first + band - 1)));
                }
                ++state->finished;
            });
            start += band;
        }
    }
    int const last = start;
    pool.add_task([=](thread&) {
        if (columns) {
            if (last <= right && top <= bottom)
                run_band(QRect(QPoint(last, top), QPoint(left + width - 1, bottom)));
        } else if (left <= right && last <= bottom) {
            run_band(QRect(QPoint(left, last), QPoint(right, top + height - 1)));
        }
        ++state->finished;
    });

    // No worker at all: the bands run here, one after the other.
    if (pool.worker_count() == 0)
        while (state->finished.load() < count && pool.run_queued_task()) {
        }

    auto rethrow = [&state] {
        if (state->failure)
            std::rethrow_exception(state->failure);
    };
    for (;;) {
        while (pool.running_count() != 0 || pool.queued_count() != 0) {
            if (state->finished.load() >= count)
                return rethrow();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        if (state->finished.load() >= count)
            return rethrow();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace detail

}  // namespace vg
