// LUT loading and expansion: reading a 65-point .cube, expanding it into
// the complete table of 16,777,216 colours, and, in the same binary, the
// 17-point integer table fill of the key colours as the yardstick.
// Arguments: workers (0: all).
#include <vg/core/global_storage.h>
#include <vg/image/image_threaded_process.h>
#include <vg/lut/lut_rgba_variable.h>
#include <vg/lut/lut_trilinear.h>

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

int all_workers() { return static_cast<int>(std::thread::hardware_concurrency()); }

// The band loop's pool is sized at its first call: make that call with
// every hardware thread, then cut as many bands as asked.
void set_workers(int count)
{
    static bool const pool_sized = [] {
        vg::global_storage<std::string, int>::set("custom_core_count", all_workers());
        vg::image_threaded_process<0>(QRect(0, 0, 1, 1), [](QRect) {}, false);
        return true;
    }();
    (void)pool_sized;
    vg::global_storage<std::string, int>::set("custom_core_count", count == 0 ? all_workers() : count);
}

// A warm grade with a soft contrast curve, as a 65-point .cube file.
QString const& cube_65_path()
{
    static QTemporaryDir dir;
    static QString const path = [] {
        QString const p = dir.filePath("warm65.cube");
        QByteArray text = "TITLE \"Warm 65\"\nLUT_3D_SIZE 65\n";
        for (int b = 0; b < 65; ++b)
            for (int g = 0; g < 65; ++g)
                for (int r = 0; r < 65; ++r) {
                    auto const curve = [](double v) { return v * v * (3 - 2 * v); };
                    double const red = std::min(1.0, curve(r / 64.0) * 1.06);
                    double const green = curve(g / 64.0);
                    double const blue = curve(b / 64.0) * 0.92;
                    text += QByteArray::number(red, 'f', 6) + ' ' + QByteArray::number(green, 'f', 6) + ' ' +
                            QByteArray::number(blue, 'f', 6) + '\n';
                }
        QFile file(p);
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
        return p;
    }();
    return path;
}

std::vector<std::uint32_t>& table()
{
    static std::vector<std::uint32_t> t(std::size_t(vg::colour_table_entries));
    return t;
}

void BM_lut_read_cube_65(benchmark::State& state)
{
    QString const& path = cube_65_path();
    for (auto _ : state) {
        vg::lut_rgba_variable lut;
        vg::load_cube_lut(lut, path);
        benchmark::DoNotOptimize(lut.entries().data());
    }
    state.SetBytesProcessed(state.iterations() * QFile(path).size());
}
BENCHMARK(BM_lut_read_cube_65)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_lut_expand_65(benchmark::State& state)
{
    set_workers(static_cast<int>(state.range(0)));
    vg::lut_rgba_variable lut;
    vg::load_cube_lut(lut, cube_65_path());
    if (lut.edge_length() != 65) {
        state.SkipWithError("the generated .cube did not load");
        return;
    }
    auto& t = table();
    for (auto _ : state) {
        lut.expand_into(t.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * vg::colour_table_entries);
}
BENCHMARK(BM_lut_expand_65)->Arg(1)->Arg(0)->ArgName("workers")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_lut17_fill_table(benchmark::State& state)
{
    set_workers(static_cast<int>(state.range(0)));
    std::vector<std::uint32_t> grid(vg::lut17_entries);
    std::mt19937 random(17);
    for (auto& c : grid)
        c = random();
    auto& t = table();
    for (auto _ : state) {
        vg::lut17_fill_table_trilinear(grid.data(), t.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * vg::colour_table_entries);
}
BENCHMARK(BM_lut17_fill_table)->Arg(1)->Arg(0)->ArgName("workers")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
