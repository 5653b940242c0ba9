// The compositing kernels on a 24 MP subject (6000 x 4000): the composite
// kernel with the LUT off, whole and blended, beside a hand-written SSE2
// loop that makes the same bytes, OpenCV's nearest sequence (when OpenCV was
// found) and the memory floor (banded memcpy of the bytes it reads and
// writes); the mask update and the two layer merges.
// Arguments: workers (0: all), SIMD path (0 baseline, 1 AVX2) where it
// applies, LUT mode (0 off, 1 whole, 2 blend). The mask layer functions
// print their timer lines to standard output; read the results from the
// benchmark table (or --benchmark_out).

#include "photo_fixture.h"
#include "workers.h"

#include "compositing/view_kernels.h"
#include "viewport/mask_layers.h"

#include <vg/core/cpu_features.h>
#include <vg/image/image_threaded_process.h>
#include <vg/image/image_unified.h>

#include <benchmark/benchmark.h>

#include <smmintrin.h>

#ifdef HALVERN_BENCH_OPENCV
#include <opencv2/core.hpp>
#endif

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int width = bench_fixture::photo_width;
constexpr int height = bench_fixture::photo_height;
constexpr std::size_t pixels = static_cast<std::size_t>(width) * height;

using bench_workers::all_workers;
using bench_workers::set_workers;

int workers_of(benchmark::State const& state)
{
    return state.range(0) == 0 ? all_workers() : static_cast<int>(state.range(0));
}

bool skip_without_avx2(benchmark::State& state, int path)
{
    if (path == 1 && !simd_availability(FeatureDetector::cpu_x86::instance(), false).avx2) {
        state.SkipWithError("no AVX2 on this machine");
        return true;
    }
    return false;
}

// A subject as the compositing run sees it: the synthetic photo, an opaque
// disc mask with a soft rim, a brush layer that is mostly neutral with a few
// strokes, neutral polygon and stain layers, an identity display table and
// a LUT that shifts every colour.
struct subject {
    vg::image_unified_freeimage photo = bench_fixture::photo_32();
    vg::image_unified_w8 optimized{width, height, false};
    vg::image_unified_w8 brush{width, height, false};
    vg::image_unified_w8 polygons{width, height, false};
    vg::image_unified_w8 stains{width, height, false};
    vg::image_unified_w8 rotated{width, height, false};
    std::vector<std::uint32_t> lut_icc = std::vector<std::uint32_t>(16777216);
    std::vector<std::uint32_t> lut_full = std::vector<std::uint32_t>(16777216);
    vg::image_unified<vg::image_crossbreed> output{width, height, false};

    subject()
    {
        std::mt19937 rng(7);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::size_t const i = static_cast<std::size_t>(y) * width + x;
                optimized.data()[i] = static_cast<unsigned char>(bench_fixture::disc_mask_value(x, y, rng));
                rotated.data()[i] = static_cast<unsigned char>(255 - optimized.data()[i]);
                bool const stroke = (y / 40) % 25 == 3 && (x / 500) % 3 == 1;
                brush.data()[i] = stroke ? (x % 2 ? 255 : 0) : 127;
            }
        std::memset(polygons.data(), 127, pixels);
        std::memset(stains.data(), 127, pixels);
        for (std::uint32_t i = 0; i < 16777216u; ++i) {
            lut_icc[i] = 0xFF000000u | i;
            lut_full[i] = 0xFF000000u | ((i * 2654435761u) >> 8);
        }
    }

    compositing::view_kernel_inputs inputs(int lut) const
    {
        compositing::view_kernel_inputs in;
        in.image_photo = const_cast<vg::image_unified_freeimage&>(photo).to_image_access_argb32();
        in.image_mask_brush = {reinterpret_cast<vg::pixel_w*>(brush.data()), width, height, 0};
        in.image_mask_polygons = {reinterpret_cast<vg::pixel_w*>(polygons.data()), width, height, 0};
        in.image_mask_stains = {reinterpret_cast<vg::pixel_w*>(stains.data()), width, height, 0};
        in.image_mask_optimized = {reinterpret_cast<vg::pixel_w*>(optimized.data()), width, height, 0};
        in.image_mask_rotated_height = height;
        in.rect_output = QRectF(0, 0, width, height);
        in.lut_icc = lut_icc.data();
        in.lut_full = lut_full.data();
        in.le_file_lut_empty = lut == 0;
        in.dial_lut = lut == 1 ? 100000 : 60000;
        return in;
    }
};

subject& shared_subject()
{
    static subject s;
    return s;
}

void lut_args(benchmark::internal::Benchmark* b, bool paths)
{
    b->ArgNames({"workers", "avx2", "lut"});
    for (int lut : {0, 1, 2})
        for (int path : paths ? std::vector<int>{1, 0} : std::vector<int>{0})
            for (int workers : {1, 0})
                b->Args({workers, path, lut});
    b->UseRealTime()->Unit(benchmark::kMillisecond);
}

// ---- the composite kernel ----

void BM_composite_kernel(benchmark::State& state)
{
    int const path = static_cast<int>(state.range(1));
    if (skip_without_avx2(state, path))
        return;
    set_workers(workers_of(state));
    subject& s = shared_subject();
    auto const state_of_run = compositing::prepare_view_kernels(s.inputs(static_cast<int>(state.range(2))));
    auto const& set = path == 1 ? compositing::view_kernels_avx2() : compositing::view_kernels_sse2();
    QRect const whole(0, 0, width, height);
    compositing::run_view_kernel(set, compositing::view_kernel_kind::composite, state_of_run, s.output, whole);
    for (auto _ : state) {
        compositing::run_view_kernel(set, compositing::view_kernel_kind::composite, state_of_run, s.output, whole);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(pixels) * 10);
}
BENCHMARK(BM_composite_kernel)->Apply([](benchmark::internal::Benchmark* b) { lut_args(b, true); });

// The same bytes from a plain SSE2 loop, sixteen pixels per step, in the
// same bands: M = opt + 2 brush - 255 where brush is not 127, the alpha
// lowered by 255 - M; the whole LUT read one pixel at a time first.
void hand_written_rows(subject const& s, bool lut, int y1, int y2)
{
    __m128i const neutral = _mm_set1_epi8(127);
    __m128i const one = _mm_set1_epi8(1);
    __m128i const zero = _mm_setzero_si128();
    __m128i const alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (int y = y1; y <= y2; ++y) {
        std::size_t const row = static_cast<std::size_t>(y) * width;
        auto const* photo = reinterpret_cast<std::uint32_t const*>(s.photo.data_row(y));
        auto* out = reinterpret_cast<std::uint32_t*>(s.output.data_row(y));
        unsigned char const* m = s.optimized.data() + row;
        unsigned char const* b = s.brush.data() + row;
        int x = 0;
        for (; x + 16 <= width; x += 16) {
            __m128i const brush = _mm_loadu_si128(reinterpret_cast<__m128i const*>(b + x));
            __m128i const twice = _mm_add_epi8(brush, brush);
            __m128i const up = _mm_and_si128(_mm_add_epi8(twice, one), _mm_cmplt_epi8(brush, zero));
            __m128i const down = _mm_andnot_si128(
                _mm_or_si128(_mm_cmpeq_epi8(brush, neutral), _mm_cmplt_epi8(brush, zero)), _mm_xor_si128(twice, _mm_set1_epi8(-1)));
            __m128i const mask =
                _mm_subs_epu8(_mm_adds_epu8(_mm_loadu_si128(reinterpret_cast<__m128i const*>(m + x)), up), down);
            __m128i const lower = _mm_xor_si128(mask, _mm_set1_epi8(-1));
            // 255 - M into the alpha bytes: unpack bytes to words to dwords.
            __m128i const w0 = _mm_unpacklo_epi8(zero, lower);
            __m128i const w1 = _mm_unpackhi_epi8(zero, lower);
            __m128i const a[4] = {_mm_unpacklo_epi16(zero, w0), _mm_unpackhi_epi16(zero, w0),
                                  _mm_unpacklo_epi16(zero, w1), _mm_unpackhi_epi16(zero, w1)};
            for (int k = 0; k < 4; ++k) {
                __m128i p;
                if (lut) {
                    std::uint32_t const* q = photo + x + 4 * k;
                    p = _mm_setr_epi32(static_cast<int>(s.lut_full[q[0] & 0xFFFFFF]),
                                       static_cast<int>(s.lut_full[q[1] & 0xFFFFFF]),
                                       static_cast<int>(s.lut_full[q[2] & 0xFFFFFF]),
                                       static_cast<int>(s.lut_full[q[3] & 0xFFFFFF]));
                } else {
                    p = _mm_loadu_si128(reinterpret_cast<__m128i const*>(photo + x + 4 * k));
                }
                __m128i const result = _mm_subs_epu8(p, _mm_and_si128(a[k], alpha));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4 * k), result);
            }
        }
        for (; x < width; ++x) {
            int const o = b[x] == 127 ? 0 : 2 * b[x] - 255;
            int const mv = std::min(255, std::max(0, m[x] + o));
            std::uint32_t const p = lut ? s.lut_full[photo[x] & 0xFFFFFF] : photo[x];
            int const a2 = std::max(0, static_cast<int>(p >> 24) - (255 - mv));
            out[x] = (p & 0xFFFFFFu) | (static_cast<std::uint32_t>(a2) << 24);
        }
    }
}

void BM_composite_hand_written_sse2(benchmark::State& state)
{
    int const lut = static_cast<int>(state.range(2));
    if (lut == 2) {
        state.SkipWithError("the blend has no hand-written counterpart");
        return;
    }
    set_workers(workers_of(state));
    subject& s = shared_subject();
    s.output.impl.detach();
    auto const run = [&s, lut] {
        vg::image_threaded_process<0>(
            QRect(0, 0, width, height), [&s, lut](QRect band) { hand_written_rows(s, lut == 1, band.top(), band.bottom()); },
            false);
    };
    run();
    for (auto _ : state) {
        run();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(pixels) * 10);
}
BENCHMARK(BM_composite_hand_written_sse2)->Apply([](benchmark::internal::Benchmark* b) { lut_args(b, false); });

// The kernel's reads and writes moved by memcpy in the same bands: the
// photo into the output and the two planes into scratch planes.
void BM_composite_memcpy_floor(benchmark::State& state)
{
    set_workers(workers_of(state));
    subject& s = shared_subject();
    s.output.impl.detach();
    static std::vector<unsigned char> scratch(2 * pixels);
    auto const run = [&s] {
        vg::image_threaded_process<0>(
            QRect(0, 0, width, height),
            [&s](QRect band) {
                std::size_t const first = static_cast<std::size_t>(band.top()) * width;
                std::size_t const count = static_cast<std::size_t>(band.height()) * width;
                std::memcpy(s.output.data_row(band.top()), s.photo.data_row(band.top()), count * 4);
                std::memcpy(scratch.data() + first, s.optimized.data() + first, count);
                std::memcpy(scratch.data() + pixels + first, s.brush.data() + first, count);
            },
            false);
    };
    run();
    for (auto _ : state) {
        run();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(pixels) * 10);
}
BENCHMARK(BM_composite_memcpy_floor)->ArgName("workers")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

#ifdef HALVERN_BENCH_OPENCV
// OpenCV's nearest sequence for the same bytes, its buffers kept between
// iterations: the mask from the brush offset in 16-bit arithmetic (saturated
// back to bytes), the photo's alpha lowered by 255 - M, the photo copied
// with the new alpha; the whole LUT, which no OpenCV call covers, read per
// pixel in OpenCV's parallel loop.
void BM_composite_opencv(benchmark::State& state)
{
    int const lut = static_cast<int>(state.range(2));
    if (lut == 2) {
        state.SkipWithError("the blend has no OpenCV counterpart");
        return;
    }
    int const workers = workers_of(state);
    cv::setNumThreads(workers);
    subject& s = shared_subject();
    s.output.impl.detach();
    cv::Mat const photo(height, width, CV_8UC4, s.photo.data_row(0));
    cv::Mat const optimized(height, width, CV_8UC1, s.optimized.data());
    cv::Mat const brush(height, width, CV_8UC1, s.brush.data());
    cv::Mat out(height, width, CV_8UC4, s.output.data_row(0));
    cv::Mat offset, neutral, mask16, mask, lower, alpha, looked_up(height, width, CV_8UC4);
    auto const run = [&] {
        brush.convertTo(offset, CV_16S, 2.0, -255.0);
        cv::compare(brush, 127, neutral, cv::CMP_EQ);
        offset.setTo(0, neutral);
        optimized.convertTo(mask16, CV_16S);
        cv::add(mask16, offset, mask16);
        mask16.convertTo(mask, CV_8U);
        cv::subtract(cv::Scalar(255), mask, lower);
        cv::Mat source = photo;
        if (lut == 1) {
            cv::parallel_for_(cv::Range(0, height), [&](cv::Range const& rows) {
                for (int y = rows.start; y < rows.end; ++y) {
                    auto const* in = photo.ptr<std::uint32_t>(y);
                    auto* to = looked_up.ptr<std::uint32_t>(y);
                    for (int x = 0; x < width; ++x)
                        to[x] = s.lut_full[in[x] & 0xFFFFFF];
                }
            });
            source = looked_up;
        }
        cv::extractChannel(source, alpha, 3);
        cv::subtract(alpha, lower, alpha);
        if (source.data != out.data)
            source.copyTo(out);
        cv::insertChannel(alpha, out, 3);
    };
    run();
    for (auto _ : state) {
        run();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(pixels) * 10);
}
BENCHMARK(BM_composite_opencv)->Apply([](benchmark::internal::Benchmark* b) { lut_args(b, false); });
#endif

// ---- mask layers ----

void BM_update_mask(benchmark::State& state)
{
    int const path = static_cast<int>(state.range(1));
    if (skip_without_avx2(state, path))
        return;
    set_workers(workers_of(state));
    subject& s = shared_subject();
    bool const chroma = state.range(2) == 1;
    mask_layers::mask_update_inputs in;
    in.image_photo = s.photo.to_image_access_argb32();
    in.image_mask_rotated = {reinterpret_cast<vg::pixel_w*>(s.rotated.data()), width, height, 0};
    in.chroma_key_variant = chroma;
    in.mask_file_variant = !chroma;
    in.value_black = 0.1f;
    in.value_white = 0.9f;
    in.value_midrange = 0.45f;
    vg::image_unified_w8 target(width, height, false);
    vg::image_access<vg::pixel_w> const view{reinterpret_cast<vg::pixel_w*>(target.data()), width, height, 0};
    auto const& with = path == 1 ? mask_layers::bodies_avx2() : mask_layers::bodies_sse2();
    QRectF rect(0, 0, width, height);
    mask_layers::update_mask(in, rect, view, with);
    for (auto _ : state) {
        mask_layers::update_mask(in, rect, view, with);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(pixels) * (chroma ? 5 : 2));
}
BENCHMARK(BM_update_mask)
    ->ArgNames({"workers", "avx2", "chroma"})
    ->Args({1, 1, 0})
    ->Args({0, 1, 0})
    ->Args({1, 0, 0})
    ->Args({0, 0, 0})
    ->Args({1, 1, 1})
    ->Args({0, 1, 1})
    ->Args({1, 0, 1})
    ->Args({0, 0, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Merges of a layer with strokes (mostly neutral) into the mask; the stain
// merge over the whole image. Each iteration merges into the same mask.
void BM_merge(benchmark::State& state)
{
    int const path = static_cast<int>(state.range(1));
    if (skip_without_avx2(state, path))
        return;
    set_workers(workers_of(state));
    subject& s = shared_subject();
    bool const stains = state.range(2) == 1;
    vg::image_unified_w8 target = s.optimized;
    auto const& with = path == 1 ? mask_layers::bodies_avx2() : mask_layers::bodies_sse2();
    QRect const whole(0, 0, width, height);
    auto const run = [&] {
        if (stains)
            mask_layers::merge_stain_mask(whole, s.brush, target, with);
        else
            mask_layers::merge_polygon_mask(whole, s.brush, target, with);
    };
    run();
    for (auto _ : state) {
        run();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(pixels) * 3);
}
BENCHMARK(BM_merge)
    ->ArgNames({"workers", "avx2", "stains"})
    ->Args({1, 1, 0})
    ->Args({0, 1, 0})
    ->Args({1, 0, 0})
    ->Args({0, 0, 0})
    ->Args({1, 1, 1})
    ->Args({0, 1, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
