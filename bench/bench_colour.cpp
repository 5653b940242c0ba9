// Colour transforms in place: a 24 MP photo and the full 8-bit colour cube
// (16,777,216 entries) that the display colour table is built from.
#include <vg/colour/colour_table.h>
#include <vg/image/image_unified.h>

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

// A wide-gamut profile, so that every channel really changes.
cmsHPROFILE make_wide_profile()
{
    cmsCIExyY const d65 = {0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE const primaries = {{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE p = cmsCreateRGBProfile(&d65, &primaries, curves);
    cmsFreeToneCurve(gamma);
    return p;
}

void BM_apply_icc_profile_24mp(benchmark::State& state)
{
    vg::image_unified_freeimage image(6000, 4000, false);
    std::uint32_t seed = 12345;
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image.data_row(y));
        for (int x = 0; x < image.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            // Smooth gradients with some noise, like a photo.
            row[x] = 0xff000000u | (static_cast<std::uint32_t>((x / 24 + (seed >> 29)) & 255) << 16) |
                     (static_cast<std::uint32_t>((y / 16 + (seed >> 27)) & 255) << 8) |
                     static_cast<std::uint32_t>((x + y) / 40 & 255);
        }
    }
    cmsHPROFILE wide = make_wide_profile();
    image.set_icc_profile(static_cast<void*>(wide));
    cmsCloseProfile(wide);
    for (auto _ : state) {
        image.apply_icc_profile(image.get_icc_profile_transform());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(6000) * 4000 * 4);
}
BENCHMARK(BM_apply_icc_profile_24mp)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_apply_icc_profile_colour_cube(benchmark::State& state)
{
    vg::image_unified<vg::image_simple<4, unsigned char>> cube(4096, 4096, false);
    for (int y = 0; y < 4096; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(cube.data_row(y));
        for (int x = 0; x < 4096; ++x)
            row[x] = 0xff000000u | static_cast<std::uint32_t>(y * 4096 + x);
    }
    cmsHPROFILE wide = make_wide_profile();
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(wide, TYPE_BGRA_8, srgb, TYPE_BGRA_8, INTENT_PERCEPTUAL, 0);
    cmsCloseProfile(wide);
    cmsCloseProfile(srgb);
    for (auto _ : state) {
        cube.apply_icc_profile(t);
        benchmark::ClobberMemory();
    }
    cmsDeleteTransform(t);
    state.SetItemsProcessed(state.iterations() * std::int64_t(16777216));
}
BENCHMARK(BM_apply_icc_profile_colour_cube)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The full colour table of the main window (64 MiB): a fresh block filled
// with the identity, as every window does at start, and the fill alone.
void BM_colour_table_identity_fresh(benchmark::State& state)
{
    for (auto _ : state) {
        vg::colour_table table(vg::colour_table::full_count);
        table.fill_identity();
        benchmark::DoNotOptimize(table.data());
    }
}
BENCHMARK(BM_colour_table_identity_fresh)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_colour_table_identity_reused(benchmark::State& state)
{
    vg::colour_table table(vg::colour_table::full_count);
    for (auto _ : state) {
        table.fill_identity();
        benchmark::DoNotOptimize(table.data());
    }
}
BENCHMARK(BM_colour_table_identity_reused)->Unit(benchmark::kMillisecond)->UseRealTime();
