// The output path at 24 MP: the alpha blend against a memory floor of its
// three images, and the writing of one result per format: encoding alone,
// the whole save without metadata (temporary, checked writes, fsync,
// rename), and with metadata through the exiftool bridge (whose commands
// carry -fast) and through a second exiftool process without -fast.
#include "photo_fixture.h"

#include "output/image_blend_alpha.h"
#include "output/output_composition.h"

#include <vg/core/global_storage.h>
#include <vg/image/image_threaded_process.h>
#include <vg/image/image_unified.h>
#include <vg/metadata/exiftool.h>
#include <vg/metadata/exiftool_tags.h>

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstring>
#include <emmintrin.h>
#include <iostream>
#include <sstream>
#include <string>

namespace {

using freeimage = vg::image_unified_freeimage;

struct quiet_stdout {
    std::ostringstream sink;
    std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
    ~quiet_stdout() { std::cout.rdbuf(old); }
};

struct scoped_workers {
    explicit scoped_workers(int count)
    {
        if (count > 0)
            vg::global_storage<std::string, int>::set("custom_core_count", count);
    }
    ~scoped_workers() { vg::global_storage<std::string, int>::erase("custom_core_count"); }
};

// The photo as a cut-out: an elliptic subject, soft edge, transparent
// around it with the colour bits kept.
freeimage const& result_image()
{
    static freeimage const image = [] {
        freeimage cut = bench_fixture::photo_32();
        int const w = cut.width();
        int const h = cut.height();
        for (int y = 0; y < h; ++y) {
            unsigned char* row = cut.data_row(y);
            for (int x = 0; x < w; ++x) {
                double const dx = (x - w / 2.0) / (w * 0.3);
                double const dy = (y - h / 2.0) / (h * 0.42);
                double const d = dx * dx + dy * dy;
                row[4 * x + 3] = d < 0.9 ? 255 : (d > 1.0 ? 0 : static_cast<unsigned char>((1.0 - d) * 2550));
            }
        }
        return cut;
    }();
    return image;
}

freeimage const& background_image()
{
    static freeimage const image = [] {
        freeimage back(bench_fixture::photo_width, bench_fixture::photo_height, true);
        for (int y = 0; y < back.height(); ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(back.data_row(y));
            for (int x = 0; x < back.width(); ++x)
                row[x] = 0xff000000u | static_cast<std::uint32_t>(x * 37 + y * 11) * 0x010305u;
        }
        return back;
    }();
    return image;
}

// Arg: worker count (0: all).
void BM_blend_alpha(benchmark::State& state)
{
    scoped_workers workers(static_cast<int>(state.range(0)));
    freeimage background = background_image();
    freeimage foreground = result_image();
    freeimage output(background.width(), background.height(), false);
    for (auto _ : state)
        vg::image_blend_alpha<vg::image_freeimage, vg::image_freeimage, vg::image_freeimage, vg::policy_alpha_mul>(
            background, foreground, output);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 3 * background.size());
}
BENCHMARK(BM_blend_alpha)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// As the composition calls it: the output is made by the call.
void BM_blend_alpha_new_output(benchmark::State& state)
{
    scoped_workers workers(static_cast<int>(state.range(0)));
    freeimage background = background_image();
    freeimage foreground = result_image();
    for (auto _ : state) {
        freeimage output;
        vg::image_blend_alpha<vg::image_freeimage, vg::image_freeimage, vg::image_freeimage, vg::policy_alpha_mul>(
            background, foreground, output);
        benchmark::DoNotOptimize(output.data_row(0));
    }
}
BENCHMARK(BM_blend_alpha_new_output)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same ranges on the same runner touching the same bytes
// with nothing computed: background copied into the output by memcpy, the
// foreground read.
void BM_blend_floor_memcpy(benchmark::State& state)
{
    scoped_workers workers(static_cast<int>(state.range(0)));
    freeimage background = background_image();
    freeimage foreground = result_image();
    freeimage output(background.width(), background.height(), false);
    unsigned char const* const a = background.data_row(0);
    unsigned char const* const f = foreground.data_row(0);
    for (auto _ : state) {
        vg::image_threaded_process<vg::image_freeimage>(
            output, [a, f](freeimage&, auto first, auto end, unsigned offset) {
                std::size_t const bytes = static_cast<std::size_t>(end.pixel - first.pixel);
                std::memcpy(first.pixel, a + offset, bytes);
                __m128i sum = _mm_setzero_si128();
                for (std::size_t i = 0; i + 16 <= bytes; i += 16)
                    sum = _mm_or_si128(sum, _mm_loadu_si128(reinterpret_cast<__m128i const*>(f + offset + i)));
                benchmark::DoNotOptimize(sum);
            });
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 3 * background.size());
}
BENCHMARK(BM_blend_floor_memcpy)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The composition for saving, "Keep original size" on white (copy, then
// every pixel over white). Arg: 1 reuses the result image of the last run.
void BM_compose_keep_size_white(benchmark::State& state)
{
    bool const reuse = state.range(0) != 0;
    static vg::image_unified_crossbreed const composite = result_image().to_crossbreed();
    output::output_parameters options;
    options.background = output::white;
    freeimage result;
    QString first;
    output::save_without_background(options, result, first, composite);
    for (auto _ : state) {
        if (!reuse)
            result = freeimage();
        QString suffix;
        output::save_without_background(options, result, suffix, composite);
        benchmark::DoNotOptimize(result.data_row(0));
    }
}
BENCHMARK(BM_compose_keep_size_white)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---------------------------------------------------------------------------
// Writing one result.

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

struct format_case {
    char const* file;
    char const* format;
    int quality;
    vg::save_libraries library;
};

// As the saver writes them with the default settings (PNG compression 1 is
// the codec's smaller mode; 0 its fast one), and JPEG quality 100.
format_case const formats[] = {
    {"result.png", "PNG", 0, vg::save_libraries::fpng},       {"result_fast.png", "PNG", 100, vg::save_libraries::fpng},
    {"result.tif", "TIFF", -1, vg::save_libraries::freeimage}, {"result.jpg", "JPEG", 100, vg::save_libraries::freeimage},
    {"result.bmp", "BMP", -1, vg::save_libraries::freeimage},
};

void BM_encode_only(benchmark::State& state)
{
    format_case const& c = formats[state.range(0)];
    state.SetLabel(c.file);
    auto const& image = result_image();
    for (auto _ : state) {
        if (!vg::save_freeimage(image.impl, "/dev/null", c.quality, c.library, c.format))
            state.SkipWithError("encoding failed");
    }
}
BENCHMARK(BM_encode_only)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Arg 0: format; arg 1: 0 no metadata, 1 metadata.
void BM_save_result(benchmark::State& state)
{
    format_case const& c = formats[state.range(0)];
    bool const metadata = state.range(1) != 0;
    state.SetLabel(std::string(c.file) + (metadata ? " +metadata (-fast)" : " no metadata"));
    auto image = result_image();
    image.tags["Orientation"] = "Rotate 90 CW";
    image.tags["Artist"] = "Bench";
    QString const path = folder().filePath(c.file);
    if (metadata)
        vg::exiftool::read_tags(path);  // the worker is up before timing
    for (auto _ : state) {
        if (!image.save(path, "", c.quality, c.library, true, true, !metadata))
            state.SkipWithError("save failed");
    }
    state.counters["MB"] = static_cast<double>(QFileInfo(path).size()) / 1e6;
}
BENCHMARK(BM_save_result)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// A stay-open exiftool without -fast, driven directly: the metadata write
// of a just-saved file as it costs without that option.
class exiftool_without_fast {
public:
    exiftool_without_fast()
    {
        process.start("perl", {vg::exiftool_worker::script_path(), "-stay_open", "1", "-@", "-", "-common_args",
                               "-charset", "filename=utf8", "-args"});
        process.waitForStarted();
    }
    ~exiftool_without_fast()
    {
        process.write("-stay_open\n0\n");
        process.waitForFinished(5000);
    }
    bool write_orientation(QString const& path)
    {
        ++id;
        process.write(QString("\n%1\n-overwrite_original_in_place\n-m\n-Orientation#=1\n-execute%2\n")
                          .arg(path)
                          .arg(id)
                          .toUtf8());
        QByteArray const marker = QString("{ready%1}").arg(id).toUtf8();
        QByteArray answer;
        while (!answer.contains(marker)) {
            if (!process.waitForReadyRead(120000))
                return false;
            answer += process.readAllStandardOutput();
        }
        return answer.contains("1 image files updated");
    }

private:
    QProcess process;
    int id = 0;
};

void BM_metadata_write_without_fast(benchmark::State& state)
{
    format_case const& c = formats[state.range(0)];
    state.SetLabel(c.file);
    QString const path = folder().filePath(QString("nofast_") + c.file);
    auto const& image = result_image();
    exiftool_without_fast tool;
    for (auto _ : state) {
        state.PauseTiming();
        image.save(path, "", c.quality, c.library, false, false, true);
        state.ResumeTiming();
        if (!tool.write_orientation(path))
            state.SkipWithError("exiftool failed");
    }
}
// The same write through the bridge, whose commands carry -fast.
void BM_metadata_write_bridge(benchmark::State& state)
{
    format_case const& c = formats[state.range(0)];
    state.SetLabel(c.file);
    QString const path = folder().filePath(QString("bridge_") + c.file);
    auto const& image = result_image();
    vg::exiftool::read_tags(path);  // the worker is up before timing
    for (auto _ : state) {
        state.PauseTiming();
        image.save(path, "", c.quality, c.library, false, false, true);
        state.ResumeTiming();
        if (!vg::exiftool::write_tags(path, {{"Orientation#", "1"}}))
            state.SkipWithError("exiftool failed");
    }
}
BENCHMARK(BM_metadata_write_bridge)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

BENCHMARK(BM_metadata_write_without_fast)
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace
