// The thumbnail strip in one offscreen window. Rebuilding the strip of a
// shared folder of N photo and mask files (the buttons, their deletion and
// the event processing that lays them out), for N = 1000 and 2000: the cost
// should grow with N, not faster. Reading the thumbnails of a folder of N
// side files, beside one metadata read of one such file: the folder read
// should cost about N of those, since it reads the files one after another
// on the GUI thread, which takes no input meanwhile.
//
// Side files are as the window writes them for a 24 MP subject: a 6000 x
// 4000 brush layer and a record with a 75 x 50 thumbnail. The window's
// settings go to a temporary folder.

#include "files/brush_record.h"
#include "files/side_file.h"
#include "main_window/main_window.h"

#include <vg/metadata/exiftool.h>
#include <vg/widgets/lineedit.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

namespace {

// Built on first use; goes, with the exiftool worker, before the
// application object does.
MainWindow& window()
{
    static MainWindow* w = [] {
        char folder[] = "/tmp/halvern-bench-XXXXXX";
        if (mkdtemp(folder) != nullptr)
            setenv("XDG_CONFIG_HOME", folder, 1);
        MainWindow::test_seams.variant = product_variant::photo_and_mask;
        MainWindow::test_seams.arguments = {"halvern"};
        auto* made = new MainWindow(nullptr);
        MainWindow::test_seams = {};
        made->show();
        QApplication::processEvents();
        qAddPostRoutine([] {
            // Nothing of the last subject is saved into the removed folders.
            w->le_file_mask->clear();
            w->le_file_photo->clear();
            delete w;
            vg::exiftool::shutdown();
        });
        return made;
    }();
    return *w;
}

QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// A folder of `count` empty image files, named as a camera names them.
QString image_folder(int count)
{
    static std::map<int, QString> made;
    auto found = made.find(count);
    if (found != made.end())
        return found->second;
    QString const folder = scratch().path() + QStringLiteral("/images_%1/").arg(count);
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i)
        QFile(folder + QStringLiteral("IMG_%1.jpg").arg(i, 5, 10, QLatin1Char('0'))).open(QIODevice::WriteOnly);
    return made[count] = folder;
}

// One side file as the window writes it.
QString side_file()
{
    static QString const path = [] {
        QString const p = scratch().path() + QStringLiteral("/subject.brush");
        brush_file::grey_plane brush(6000, 4000, false);
        std::memset(brush.data(), 127, static_cast<std::size_t>(6000) * 4000);
        QImage thumbnail(75, 50, QImage::Format_ARGB32);
        std::uint32_t state = 1;
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 75; ++x) {
                state = state * 1664525u + 1013904223u;
                thumbnail.setPixel(x, y, 0xff000000u | (state >> 8));
            }
        brush_file::record r;
        r.thumbnail_png = brush_file::thumbnail_png(thumbnail);
        brush_file::write_side_file(p, &brush, nullptr, brush_file::description_text(r));
        return p;
    }();
    return path;
}

// Two folders of `count` side files each (load_thumbnails reads a folder
// only when it differs from the last one read).
QString side_file_folder(int count, int which)
{
    static std::map<std::pair<int, int>, QString> made;
    auto found = made.find({count, which});
    if (found != made.end())
        return found->second;
    QString const folder = scratch().path() + QStringLiteral("/sides_%1_%2/").arg(count).arg(which);
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i)
        QFile::copy(side_file(), folder + QStringLiteral("IMG_%1.brush").arg(i, 5, 10, QLatin1Char('0')));
    return made[{count, which}] = folder;
}

void BM_update_thumbnails(benchmark::State& state)
{
    int const count = static_cast<int>(state.range(0));
    QString const folder = image_folder(count);
    MainWindow& w = window();
    w.photo_folder = w.mask_folder = folder;
    w.le_file_photo->setText(folder + QStringLiteral("IMG_00000.jpg"));
    w.le_file_mask->setText(folder + QStringLiteral("IMG_00001.jpg"));
    auto const rebuild = [&w] {
        w.update_thumbnails();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    };
    rebuild();  // the folder's listing and the fonts' caches warm
    for (auto _ : state)
        rebuild();
    state.counters["buttons"] = count / 2;
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_update_thumbnails)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_read_tags_of_a_side_file(benchmark::State& state)
{
    QString const path = side_file();
    vg::exiftool::read_tags(path);  // starts the worker
    for (auto _ : state)
        benchmark::DoNotOptimize(vg::exiftool::read_tags(path, false, false));
}
BENCHMARK(BM_read_tags_of_a_side_file)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_load_thumbnails(benchmark::State& state)
{
    int const count = static_cast<int>(state.range(0));
    QString const folders[] = {side_file_folder(count, 0), side_file_folder(count, 1)};
    MainWindow& w = window();
    vg::exiftool::read_tags(side_file());
    int which = 0;
    for (auto _ : state) {
        w.load_thumbnails(folders[which] + QStringLiteral("IMG_00000.jpg"));
        which = 1 - which;
    }
    state.counters["time_per_file"] = benchmark::Counter(static_cast<double>(state.iterations()) * count,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_load_thumbnails)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(BM_load_thumbnails)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
