#pragma once
// The band-parallel loop. Every per-pixel operation runs through it.
//
// Conventions, for every form:
// - Rectangles are QRect with inclusive corners (left, top, right, bottom).
// - The worker count is N when N is not 0, else the process-wide value
//   "custom_core_count" (default: the hardware thread count), read at every
//   call and never below 1.
// - Row bands (columns == false) span the rectangle's width, column bands its
//   height. band = extent / count (truncating); the first count - 1 bands have
//   that size, the last takes the rest. Bands of size 0 call nothing but are
//   counted; an empty rectangle calls the job never.
// - One band per worker; a job must write only inside its band. Each band
//   task calls its own copy of the job.
// - Each instance (kind, N) keeps one pool, created at its first call with
//   the count of that moment and kept until process exit. Completion is
//   tracked per call, so two threads may run the same instance at once. A
//   job must never call the instance that runs it.
// - The caller sleeps until its bands are done (100 us steps while the pool
//   has work, 1 ms otherwise). An exception leaving a job (a block it could
//   not get) ends its band; once every band is done the first one is thrown
//   to the caller. Operations still check their preconditions on the
//   calling thread first.
// - A worker thread the system will not start (no room for its stack) is
//   done without: its bands run on the pool's other workers, or, with none,
//   on the calling thread.
// - The QImage kind is detached on the calling thread before any band is
//   posted, so that jobs may write through its rows.

#include <vg/core/global_storage.h>
#include <vg/core/scoped_thread_flag.h>
#include <vg/core/thread_pool.h>
#include <vg/image/image_unified.h>

#include <QRect>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace vg {

// The worker count for N: N itself, else "custom_core_count" (default the
// hardware thread count), at least 1.
int band_worker_count(int n);

template <class T>
struct band_identity {
    using type = T;
};

// Iterator of the pixel-range form: the current pixel, the start of the
// image's pixel buffer and the image width in pixels.
template <class Impl>
struct unified_pixel_iterator {
    unsigned char* pixel = nullptr;
    unsigned char* buffer_start = nullptr;
    int width = 0;
};

namespace detail {

// Cuts `rect` into bands and posts them; returns when all have run.
// `run` is called with each non-empty band rectangle.
void run_bands(thread_pool<void>& pool, int count, QRect const& rect, bool columns,
               std::function<void(QRect const&)> const& run);

template <class Impl>
void prepare_for_writing(image_unified<Impl>& image)
{
    if constexpr (is_crossbreed_v<Impl>) {
        if (!image.impl.isNull())
            image.impl.detach();
    }
}

template <class Impl>
unsigned char* row_address(image_unified<Impl> const& image, int row)
{
    if constexpr (is_freeimage_v<Impl>)
        return image.impl.bitmap ? FreeImage_GetScanLine(image.impl.bitmap, row) : nullptr;
    else if constexpr (is_crossbreed_v<Impl>)
        return const_cast<unsigned char*>(image.impl.constBits()) + static_cast<std::ptrdiff_t>(row) * image.impl.bytesPerLine();
    else
        return reinterpret_cast<unsigned char*>(image.impl.data_) +
               static_cast<std::ptrdiff_t>(row) * image.impl.width_ * simple_bytes_v<Impl>;
}

// Remembers a band-loop pool so that process exit can flag every pool to
// stop before the first one is destroyed: their idle waits then run out
// together instead of one second after another.
void register_instance_pool(thread_pool<void>* pool);

template <class Tag, int N>
thread_pool<void>& instance_pool(int count)
{
    // Created at the instance's first call, destroyed at process exit.
    static thread_pool<void> pool(count);
    static bool const registered = (register_instance_pool(&pool), true);
    (void)registered;
    return pool;
}

template <class Tag>
struct background_tag {};

}  // namespace detail

// Raised by a thread that works in the background (writing a result or a
// side file while the window moves on): its band work goes to pools of its
// own, so that the window's band work never waits in a queue behind a
// background encoder's long bands.
class background_band_work : public scoped_thread_flag<background_band_work> {};

namespace detail {

// The instance's pool, or its background twin.
template <class Tag, int N>
thread_pool<void>& band_pool(int count)
{
    if (background_band_work::active())
        return instance_pool<background_tag<Tag>, N>(count);
    return instance_pool<Tag, N>(count);
}

template <class Impl, int N>
struct rectangle_form_tag {};
template <int N>
struct rectangle_only_tag {};

}  // namespace detail

// Rectangle form: job(image, band) over row or column bands of `rect`.
template <class Impl, int N = 0>
void image_threaded_process(image_unified<Impl>& image, QRect rect,
                            typename band_identity<std::function<void(image_unified<Impl>&, QRect)>>::type job,
                            bool columns)
{
    int const count = band_worker_count(N);
    auto& pool = detail::band_pool<detail::rectangle_form_tag<Impl, N>, N>(count);
    detail::prepare_for_writing(image);
    image_unified<Impl>* target = &image;
    detail::run_bands(pool, count, rect, columns, [target, job](QRect const& band) {
        auto own_job = job;
        own_job(*target, band);
    });
}

// Rectangle-only form: job(band).
template <int N = 0>
void image_threaded_process(QRect rect, typename band_identity<std::function<void(QRect)>>::type job, bool columns)
{
    int const count = band_worker_count(N);
    auto& pool = detail::band_pool<detail::rectangle_only_tag<N>, N>(count);
    detail::run_bands(pool, count, rect, columns, [job](QRect const& band) {
        auto own_job = job;
        own_job(band);
    });
}

// Pixel-range form: one vg::thread per range of rows, created and joined
// within the call. job(image, first, end, offset) where offset is the byte
// distance from the buffer start to the range's first pixel.
template <class Impl, int N = 0>
void image_threaded_process(
    image_unified<Impl>& image,
    typename band_identity<std::function<void(image_unified<Impl>&, unified_pixel_iterator<Impl>,
                                              unified_pixel_iterator<Impl>, unsigned)>>::type job)
{
    int const count = band_worker_count(N);
    detail::prepare_for_writing(image);
    int const rows = image.height();
    int const band = rows / count;
    unsigned char* const start = detail::row_address(image, 0);
    int const width = image.width();

    std::mutex failure_mutex;
    std::exception_ptr failure;
    std::vector<std::unique_ptr<thread>> threads;
    threads.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        threads.push_back(std::make_unique<thread>());
    for (int i = 0; i < count; ++i) {
        int const first_row = i * band;
        int const end_row = (i == count - 1) ? rows : (i + 1) * band;
        unsigned char* const first = detail::row_address(image, first_row);
        unsigned char* const end = detail::row_address(image, end_row);
        auto const work = [&image, job, first, end, start, width, &failure_mutex, &failure](thread&) {
            try {
                unified_pixel_iterator<Impl> const from{first, start, width};
                unified_pixel_iterator<Impl> const to{end, start, width};
                job(image, from, to, static_cast<unsigned>(first - start));
            } catch (...) {
                std::lock_guard<std::mutex> guard(failure_mutex);
                if (!failure)
                    failure = std::current_exception();
            }
        };
        thread& range = *threads[static_cast<std::size_t>(i)];
        try {
            range.start(work);
        } catch (std::system_error const&) {
            // No thread to be had: the range runs here.
            work(range);
        }
    }
    for (auto& t : threads)
        t->join();
    while (!threads.empty())
        threads.pop_back();
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace vg
