// Load and save of a 24 MP photo, the load of a 24 MP grey photo through its
// grey profile, the load of a camera's 24 MP mask shot, and the PNG codec
// against FreeImage's PNG writer on the same 24 MP RGBA picture (time and
// size).
#include "heap_meter.h"
#include "photo_fixture.h"
#include "shot_pairs.h"

#include "files/image_file_loading.h"
#include "frame/startup.h"

#include <vg/files/jpeg_decode.h>
#include <vg/files/png_codec.h>
#include <vg/image/image_unified.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <vector>

namespace {

struct quiet_stdout {
    std::ostringstream sink;
    std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
    ~quiet_stdout() { std::cout.rdbuf(old); }
};

vg::image_unified_freeimage const& photo()
{
    static vg::image_unified_freeimage const image = bench_fixture::photo_32();
    return image;
}

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

struct save_case {
    char const* file;
    int quality;
    vg::save_libraries library;
};

save_case const save_cases[] = {
    {"photo.jpg", 90, vg::save_libraries::freeimage},     // JPEG quality 90, 4:2:2
    {"photo_fi.png", -1, vg::save_libraries::freeimage},  // FreeImage PNG, zlib level 1
    {"photo_fi6.png", 60, vg::save_libraries::freeimage}, // FreeImage PNG, zlib level 6
    {"photo_fast.png", 90, vg::save_libraries::fpng},     // PNG codec, fast
    {"photo_small.png", 40, vg::save_libraries::fpng},    // PNG codec, slower
    {"photo.tif", 0, vg::save_libraries::freeimage},      // TIFF LZW
};

QString file_path(char const* name)
{
    return folder().filePath(name);
}

// Pixels only: the exiftool write is measured apart.
void BM_save(benchmark::State& state)
{
    save_case const& c = save_cases[state.range(0)];
    state.SetLabel(c.file);
    auto const& image = photo();
    for (auto _ : state) {
        if (!image.save(file_path(c.file), "", c.quality, c.library, false, false, true))
            state.SkipWithError("save failed");
    }
    state.counters["MB"] = static_cast<double>(QFileInfo(file_path(c.file)).size()) / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * image.size());
}
BENCHMARK(BM_save)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_save_with_metadata(benchmark::State& state)
{
    auto image = photo();
    image.tags["Orientation"] = "Rotate 90 CW";
    for (auto _ : state)
        image.save(file_path("photo_meta.jpg"), "", 90, vg::save_libraries::freeimage, true, true, false);
}
BENCHMARK(BM_save_with_metadata)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Full loads (tags through exiftool, profile, transforms), after the saves
// above have written the files.
void BM_load(benchmark::State& state)
{
    save_case const& c = save_cases[state.range(0)];
    state.SetLabel(c.file);
    quiet_stdout quiet;
    QString const path = file_path(c.file);
    if (!QFileInfo::exists(path))
        photo().save(path, "", c.quality, c.library, false, false, true);
    for (auto _ : state) {
        vg::image_unified_freeimage image;
        if (!image.load(path, false, false, true))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(image.impl.bitmap);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * photo().size());
}
BENCHMARK(BM_load)->Arg(0)->Arg(1)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A 24 MP JPEG (quality 90, 4:2:0; baseline and progressive) read into the
// FreeImage kind from its file, by the image library's decode that is
// flipped and widened to 32 bits (library) and straight into 32 bits
// (direct): time, and the heap's peak during the load over what was in use
// before it (the file's bytes, the decoder's buffers and the bitmaps).
void BM_jpeg_load(benchmark::State& state)
{
    bool const direct = state.range(0) & 1;
    bool const progressive = state.range(0) & 2;
    state.SetLabel(std::string(progressive ? "progressive" : "baseline") + (direct ? " direct" : " library"));
    QString const path = file_path(progressive ? "photo_progressive.jpg" : "photo_baseline.jpg");
    if (!QFileInfo::exists(path)) {
        FIBITMAP* rgb = FreeImage_ConvertTo24Bits(photo().impl.bitmap);
        FreeImage_FlipVertical(rgb);
        FreeImage_Save(FIF_JPEG, rgb, path.toUtf8().constData(),
                       90 | JPEG_SUBSAMPLING_420 | (progressive ? JPEG_PROGRESSIVE : 0));
        FreeImage_Unload(rgb);
    }
    quiet_stdout quiet;
    vg::jpeg_direct_decode = direct;
    std::int64_t peak = 0;
    for (auto _ : state) {
        std::int64_t const before = bench_support::heap_bytes_in_use();
        bench_support::reset_heap_peak();
        {
            vg::image_freeimage image(path, false, {});
            if (!image.bitmap)
                state.SkipWithError("load failed");
            benchmark::DoNotOptimize(image.bitmap);
        }
        peak = std::max(peak, bench_support::heap_peak_bytes() - before);
    }
    vg::jpeg_direct_decode = true;
    state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * photo().size());
}
BENCHMARK(BM_jpeg_load)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// A 24 MP grey photo (8 or 16 bits, uncompressed TIFF) carrying the linear
// grey profile of Debian's icc-profiles-free, decoded and converted through
// it to sRGB as a photo load does (without the metadata read).
void BM_grey_photo_load(benchmark::State& state)
{
    bool const sixteen = state.range(0) == 16;
    state.SetLabel(sixteen ? "16-bit grey" : "8-bit grey");
    QString const path = file_path(sixteen ? "grey16.tif" : "grey8.tif");
    if (!QFileInfo::exists(path)) {
        std::ifstream icc("/usr/share/color/icc/Gray.icc", std::ios::binary);
        std::vector<char> const profile((std::istreambuf_iterator<char>(icc)), std::istreambuf_iterator<char>());
        if (profile.empty()) {
            state.SkipWithError("icc-profiles-free is not installed");
            return;
        }
        int const w = bench_fixture::photo_width;
        int const h = bench_fixture::photo_height;
        FIBITMAP* grey = sixteen ? FreeImage_AllocateT(FIT_UINT16, w, h, 16) : FreeImage_Allocate(w, h, 8);
        if (!sixteen) {
            RGBQUAD* palette = FreeImage_GetPalette(grey);
            for (int i = 0; i < 256; ++i)
                palette[i] = {static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
        }
        std::uint32_t noise = 1;
        for (int y = 0; y < h; ++y) {
            BYTE* row = FreeImage_GetScanLine(grey, h - 1 - y);
            for (int x = 0; x < w; ++x) {
                unsigned char const v = bench_fixture::channel(x, y, 1, noise);
                if (sixteen)
                    reinterpret_cast<std::uint16_t*>(row)[x] = static_cast<std::uint16_t>(v * 257 ^ (noise >> 24));
                else
                    row[x] = v;
            }
        }
        FreeImage_CreateICCProfile(grey, const_cast<char*>(profile.data()), static_cast<long>(profile.size()));
        FreeImage_Save(FIF_TIFF, grey, path.toUtf8().constData(), TIFF_NONE);
        FreeImage_Unload(grey);
    }
    quiet_stdout quiet;
    for (auto _ : state) {
        vg::image_freeimage image(path, false, {});
        if (!image.bitmap)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(image.bitmap);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * bench_fixture::photo_width *
                            bench_fixture::photo_height);
}
BENCHMARK(BM_grey_photo_load)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Encoders alone, into memory, on the same 24 MP RGBA picture.
void BM_png_codec_encode(benchmark::State& state)
{
    auto const& image = photo();
    vg::png_codec::source_rows rows;
    rows.first_row = image.data_row(0);
    rows.stride = image.bytes_per_line();
    rows.width = static_cast<unsigned>(image.width());
    rows.height = static_cast<unsigned>(image.height());
    rows.channels = 4;
    rows.swap_red_blue = true;
    std::vector<unsigned char> png;
    unsigned const flags = static_cast<unsigned>(state.range(0));
    state.SetLabel(flags ? "slower" : "fast");
    for (auto _ : state)
        vg::png_codec::encode(rows, png, flags);
    state.counters["MB"] = static_cast<double>(png.size()) / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * image.size());
}
BENCHMARK(BM_png_codec_encode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_freeimage_png_encode(benchmark::State& state)
{
    auto const& image = photo();
    int const level = static_cast<int>(state.range(0));
    state.SetLabel("zlib level " + std::to_string(level));
    double size = 0;
    for (auto _ : state) {
        FIMEMORY* memory = FreeImage_OpenMemory();
        FreeImage_SaveToMemory(FIF_PNG, image.impl.bitmap, memory, level);
        size = static_cast<double>(FreeImage_TellMemory(memory));
        FreeImage_CloseMemory(memory);
    }
    state.counters["MB"] = size / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * image.size());
}
BENCHMARK(BM_freeimage_png_encode)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_png_codec_decode(benchmark::State& state)
{
    auto const& image = photo();
    std::vector<unsigned char> png;
    vg::png_codec::encode_image_to_memory(image.data_row(0), static_cast<unsigned>(image.width()),
                                          static_cast<unsigned>(image.height()), 4, png, 0);
    std::vector<unsigned char> pixels;
    for (auto _ : state) {
        unsigned w, h, channels;
        vg::png_codec::decode_memory(png.data(), png.size(), pixels, w, h, channels, 4);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * image.size());
}
BENCHMARK(BM_png_codec_decode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A 24 MP mask shot read as the mask loader reads it, under the grey scope,
// and brought into the mask form (8-bit grey): through a 32-bit bitmap as
// before the grey decode ("32-bit way") or straight into grey ("grey
// decode"). The shots (bench/shot_pairs.h, written once and kept): a
// camera's, 3 channels with R = G = B at quality 95 (about 5.4 MB), and the
// studio's 8-bit grey one. Time; the heap's peak during the load over what
// was in use before it; the load average of the machine at the end.
// Arguments: the way; the shot (0 camera, 1 studio grey); 1 for the whole
// load (the metadata read through exiftool included) instead of the decode
// alone; 1 for the heap as the program sets it up (large blocks kept for
// reuse; once set, it stays for the cases after it, which come last).
void BM_mask_load(benchmark::State& state)
{
    bool const grey = state.range(0) == 1;
    auto const kind = state.range(1) == 0 ? bench_shots::shot_kind::camera : bench_shots::shot_kind::studio;
    bool const whole = state.range(2) == 1;
    bool const program_heap = state.range(3) == 1;
    state.SetLabel(std::string(grey ? "grey decode" : "32-bit way") +
                   (kind == bench_shots::shot_kind::camera ? ", camera shot" : ", grey shot") +
                   (whole ? ", whole load" : ", decode") + (program_heap ? ", program's heap" : ", default heap"));
    QString const path = bench_shots::make_shot_pairs(bench_shots::shots_folder_for(1, kind), 1, kind)[0].mask;
    if (program_heap)
        startup::keep_large_blocks_for_reuse();
    quiet_stdout quiet;
    vg::jpeg_grey_decode = grey;
    std::int64_t peak = 0;
    for (auto _ : state) {
        std::int64_t const before = bench_support::heap_bytes_in_use();
        bench_support::reset_heap_peak();
        {
            vg::image_freeimage::grey_stays_grey const grey_mask;
            image_file_loading::photo_image mask;
            if (whole)
                mask = image_file_loading::load_image_with_file_kind(path, false, false, true);
            else
                mask.impl = vg::image_freeimage(path, false, {});
            if (!image_file_loading::to_mask_form(mask, path) || mask.bytes_per_pixel() != 1)
                state.SkipWithError("load failed");
            benchmark::DoNotOptimize(mask.data_row(0));
        }
        peak = std::max(peak, bench_support::heap_peak_bytes() - before);
    }
    vg::jpeg_grey_decode = true;
    state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    state.counters["load_1m"] = load;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * bench_fixture::photo_width *
                            bench_fixture::photo_height);
}
BENCHMARK(BM_mask_load)
    ->ArgsProduct({{0, 1}, {0, 1}, {0}, {0}})
    ->ArgsProduct({{0, 1}, {0, 1}, {0}, {1}})
    ->ArgsProduct({{0, 1}, {0}, {1}, {1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

}  // namespace
