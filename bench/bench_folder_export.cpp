// A folder export of four 24 MP subjects (JPEG photo and mask shot in
// folders of their own, PNG results with compression 1) through the window,
// beside its parts measured in the same run: one load of a photo and mask
// through the loaders, the full-size render, the output composition, the
// encoding alone, the write with and without metadata, and the side file.
#include "photo_fixture.h"
#include "program_driver.h"
#include "subject_window.h"
#include "workers.h"

#include "main_window/main_window.h"
#include "output/hv_dialog_saving.h"
#include "output/output_composition.h"

#include <vg/image/image_unified.h>
#include <vg/metadata/exiftool.h>
#include <vg/widgets/lineedit.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QProgressBar>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>

namespace {

// Sets how many shots are written and also the progress value that a complete export must reach.
constexpr int subjects = 4;

// Catches std::cout for as long as the object lives and then restores the former buffer. sink must
// be declared before old, whose initialiser already uses it. std::cerr is untouched.
struct quiet_stdout {
    std::ostringstream sink;
    std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
    ~quiet_stdout() { std::cout.rdbuf(old); }
};

// The shots on disk, made once: photos p1..p4 and mask shots m1..m4.
QTemporaryDir& shots()
{
    static QTemporaryDir made;
    // A static initialised by a lambda runs its body once, on the first call. It stands after the
    // folder it fills, which has to exist by then.
    static bool const written = [] {
        QDir().mkpath(made.filePath("photos"));
        QDir().mkpath(made.filePath("masks"));
        QDir().mkpath(made.filePath("out"));
        vg::image_unified_freeimage photo = bench_fixture::photo_32();
        vg::image_unified_freeimage mask(bench_fixture::photo_width, bench_fixture::photo_height, true);
        int const w = mask.width();
        int const h = mask.height();
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(mask.data_row(y));
            for (int x = 0; x < w; ++x) {
                // The subject is a rectangle over the middle half of the width and the middle
                // three quarters of the height.
                bool const subject = x > w / 4 && x < w * 3 / 4 && y > h / 8 && y < h * 7 / 8;
                // Inside, a dark grey of 0 to 15 that varies by pixel: multiplying by 0x010101
                // copies the value into all three channels, so 5 becomes 0xFF050505. Outside is
                // opaque white.
                row[x] = subject ? 0xFF000000u | static_cast<std::uint32_t>((x ^ y) & 0x0F) * 0x010101u : 0xFFFFFFFFu;
            }
        }
        quiet_stdout quiet;
        for (int i = 1; i <= subjects; ++i) {
            photo.save(made.filePath(QString("photos/p%1.jpg").arg(i)), "", 95, vg::save_libraries::freeimage, false,
                       false, true);
            mask.save(made.filePath(QString("masks/m%1.jpg").arg(i)), "", 95, vg::save_libraries::freeimage, false,
                      false, true);
        }
        return true;
    }();
    (void)written;
    return made;
}

// "p" gives a photo and any other kind a mask shot. i counts from 1 to subjects, matching the
// names written in shots().
QString shot(char const* kind, int i)
{
    return shots().filePath(QString(kind) == "p" ? QString("photos/p%1.jpg").arg(i) : QString("masks/m%1.jpg").arg(i));
}

// Turns TIFF, JPEG and BMP off and PNG on, so the window's output settings are set here and not
// left to its defaults. Results go to the out folder beside the shots.
std::unique_ptr<MainWindow> make_window()
{
    auto window = bench_subject::make_empty_window();
    for (char const* key : {"settings_format_tiff", "settings_format_jpeg", "settings_format_bmp"})
        window->settings.setValue(key, false);
    window->settings.setValue("settings_format_png", true);
    window->settings.setValue("settings_format_png_compression", 1);
    window->path_save = shots().filePath("out") + "/";
    window->updates_suspended = false;
    return window;
}

void load_subject(MainWindow& window, int i)
{
    window.load_photo(shot("p", i), false, false, false, false);
    window.load_mask(shot("m", i), true, false, false, false);
}

// Arg: worker count (0: all).
void BM_folder_export_per_photo(benchmark::State& state)
{
    // The worker count is set before the window is made and any subject is loaded.
    bench_workers::set_workers(state.range(0) > 0 ? static_cast<int>(state.range(0)) : bench_workers::all_workers());
    quiet_stdout quiet;
    auto window = make_window();
    // The first subject is loaded by hand before timing; the export then starts from a window that
    // already has a photo and a mask.
    load_subject(*window, 1);
    window->folder_use_current_settings = true;
    for (auto _ : state) {
        // The first step runs now and queues the others.
        window->slot_save_folder();
        // The queued steps need a running event loop. An empty folder_run_first_photo is taken as
        // the end of the run, and the limit keeps a stuck export from hanging the benchmark.
        bool const ended = bench_driver::run_events_until([&] { return window->folder_run_first_photo.isEmpty(); }, 600000);
        // Ending is not enough: the progress must also stand at 4, or an export that skipped a
        // subject would pass as a fast one.
        if (!ended || window->dialog_saving->progress->value() != subjects) {
            // Goes to std::cerr because quiet holds back std::cout.
            std::cerr << "ended " << ended << " saved " << window->dialog_saving->progress->value() << std::endl;
            state.SkipWithError("the export did not save every subject");
        }
    }
    state.SetLabel("4 subjects per iteration");
}
BENCHMARK(BM_folder_export_per_photo)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_load_photo_and_mask(benchmark::State& state)
{
    bench_workers::set_workers(bench_workers::all_workers());
    quiet_stdout quiet;
    auto window = make_window();
    int i = 0;
    // Cycles through subjects 1, 2, 3, 4, so the four iterations load each pair once.
    for (auto _ : state)
        load_subject(*window, 1 + (i++ % subjects));
}
BENCHMARK(BM_load_photo_and_mask)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

// The parts of one save of a loaded subject.
struct save_parts {
    std::unique_ptr<MainWindow> window = make_window();
    vg::image_unified_crossbreed composite;
    vg::image_unified_freeimage result;

    // The order matters: the composite takes its size from the loaded photo, render() fills it,
    // and compose() reads it to make result. Afterwards each step can be repeated alone.
    save_parts()
    {
        quiet_stdout quiet;
        load_subject(*window, 1);
        composite = vg::image_unified_crossbreed(window->photo.width(), window->photo.height(), true);
        render();
        compose();
    }
    // Takes a new record for every call, because update_images is given ownership of it. The
    // record points at the composite member, so this object must stay in place while rendering.
    void render()
    {
        auto record = window->view_record();
        record->image_output = &composite;
        record->rect_output = QRectF(0, 0, 0, 0);
        record->draw_highlights = false;
        record->view_mode = 3;
        window->update_images(std::move(record), false);
    }
    // Makes result from the composite and the loaded photo with a transparent background, without
    // rendering again.
    void compose()
    {
        output::output_parameters options;
        options.background = output::transparent;
        options.photo = &window->photo;
        QString suffix;
        output::save_without_background(options, result, suffix, composite);
    }
};

// Built on the first call and shared by the part benchmarks, so the window, composite and result
// carry over from one to the next.
save_parts& parts()
{
    static save_parts made;
    return made;
}

void BM_part_render(benchmark::State& state)
{
    bench_workers::set_workers(bench_workers::all_workers());
    quiet_stdout quiet;
    for (auto _ : state)
        parts().render();
}
BENCHMARK(BM_part_render)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

void BM_part_composition(benchmark::State& state)
{
    bench_workers::set_workers(bench_workers::all_workers());
    for (auto _ : state)
        parts().compose();
}
BENCHMARK(BM_part_composition)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

void BM_part_encode_only(benchmark::State& state)
{
    auto const& result = parts().result;
    // Writing to /dev/null leaves the disk out of the time. The path has no extension, so the
    // format is named outright.
    for (auto _ : state)
        if (!vg::save_freeimage(result.impl, "/dev/null", 0, vg::save_libraries::fpng, "PNG"))
            state.SkipWithError("encoding failed");
}
BENCHMARK(BM_part_encode_only)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

// Arg: 1 with metadata through the exiftool bridge.
void BM_part_write(benchmark::State& state)
{
    bool const metadata = state.range(0) != 0;
    auto const& result = parts().result;
    QString const path = shots().filePath("out/part.png");
    vg::exiftool::read_tags(shot("p", 1));  // the worker is up before timing
    quiet_stdout quiet;
    // Both cases save the same picture to the same path and differ only in the last argument, so
    // the gap between them is the cost of the metadata.
    for (auto _ : state)
        if (!result.save(path, "", 0, vg::save_libraries::fpng, true, true, !metadata))
            state.SkipWithError("save failed");
}
BENCHMARK(BM_part_write)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

void BM_part_side_file(benchmark::State& state)
{
    MainWindow& window = *parts().window;
    window.brush_layer = vg::image_unified_w8(window.photo.width(), window.photo.height(), false);
    // Rows 0, 97, 194 and so on get 255 and the rest 127, so the layer is not one flat value.
    for (int y = 0; y < window.brush_layer.height(); ++y)
        std::memset(window.brush_layer.data_row(y), y % 97 == 0 ? 255 : 127, window.brush_layer.width());
    quiet_stdout quiet;
    for (auto _ : state) {
        // Set again for every save, so that no iteration depends on what the one before left in
        // the flag.
        window.markings_changed = true;
        window.save_brush(false, QString());
    }
    // The window outlives this benchmark, so the flag is not left set for later users of parts().
    window.markings_changed = false;
}
BENCHMARK(BM_part_side_file)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

}  // namespace
