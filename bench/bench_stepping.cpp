// Next-step through two 24 MP JPEG pairs (photos and masks in separate
// folders), the subject edited before each step so that its side file is
// written, from the image buffer and from the drive.
//
// The step's own time is reported apart from the work it triggers: the
// display colour table, the side-file write and read (their timer lines,
// read from standard output) and the recomposition (one update, timed after
// the step on the same state). The side file is written in the background
// (what the step pays for is handing it over, and waiting when the write
// before is still running); "_side_file_on_the_step" writes it on the step,
// as the window did before. Reference figures in the same binary: one
// fresh allocate-and-copy of the 96 MB photo, and a plain load of the two
// files of a pair.
//
// The window reads and writes its settings: they go to a temporary folder.

#include "subject_window.h"

#include "photo_fixture.h"

#include "files/folder_listing.h"
#include "files/folder_pairing.h"
#include "files/image_file_loading.h"
#include "files/side_file_writer.h"
#include "frame/startup.h"
#include "main_window/main_window.h"

#include <benchmark/benchmark.h>

#include <FreeImage.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

namespace {

using clock_type = std::chrono::steady_clock;
using photo_image = vg::image_unified<vg::image_freeimage>;

// Two pairs of 24 MP JPEGs, written once.
struct pair_files {
    QTemporaryDir dir;
    QString photos[2];
    QString masks[2];

    pair_files()
    {
        QDir(dir.path()).mkpath("photos");
        QDir(dir.path()).mkpath("masks");
        photo_image photo = bench_fixture::photo_32();
        for (int i = 0; i < 2; ++i) {
            photos[i] = dir.path() + QString("/photos/p%1.jpg").arg(i + 1);
            masks[i] = dir.path() + QString("/masks/m%1.jpg").arg(i + 1);
            save_jpeg(photo, photos[i]);
            save_jpeg(mask_shot(i), masks[i]);
        }
    }

    static photo_image mask_shot(int shift)
    {
        photo_image mask(std::in_place, bench_fixture::photo_width, bench_fixture::photo_height,
                         vg::pixel_argb(0xFFFFFFFFu));
        for (int y = mask.height() / 8; y < mask.height() * 7 / 8; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(mask.data_row(y));
            for (int x = mask.width() / 4 + shift * 8; x < mask.width() * 3 / 4; ++x)
                row[x] = 0xFF000000u | static_cast<std::uint32_t>((x ^ y) & 0x1F1F1F);
        }
        return mask;
    }

    static void save_jpeg(photo_image const& image, QString const& path)
    {
        FIBITMAP* rgb = FreeImage_ConvertTo24Bits(image.impl.bitmap);
        FreeImage_Save(FIF_JPEG, rgb, QFile::encodeName(path).constData(), JPEG_QUALITYGOOD);
        FreeImage_Unload(rgb);
    }
};

pair_files& files()
{
    static pair_files made;
    return made;
}

// Seconds of the named timers printed while it lives.
class timer_lines {
public:
    timer_lines() : previous(std::cout.rdbuf(text.rdbuf())) {}
    ~timer_lines() { std::cout.rdbuf(previous); }
    double seconds_of(std::string const& name) const
    {
        double total = 0;
        std::istringstream lines(text.str());
        std::string const marker = " \t<- " + name;
        for (std::string line_text; std::getline(lines, line_text);) {
            std::size_t const at = line_text.find(marker);
            if (at == std::string::npos || line_text[0] == ' ')
                continue;
            std::size_t const end = at + marker.size();
            if (end != line_text.size() && line_text.compare(end, 2, " \t") != 0)
                continue;
            total += std::stod(line_text.substr(0, at));
        }
        return total;
    }

private:
    std::ostringstream text;
    std::streambuf* previous;
};

double seconds_since(clock_type::time_point start)
{
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// `rating_written`: before each step (not timed) a rating is written into
// the mask shot shown, in place, as a rating tool does: the step then
// compares the rewritten shot with the picture it shows.
void step_pairs(benchmark::State& state, bool from_buffer, bool side_file_in_background = true,
                bool rating_written = false)
{
    pair_files& f = files();
    brush_file::side_files().set_in_background(side_file_in_background);
    std::unique_ptr<MainWindow> w = bench_subject::make_window();
    w->image_buffer_limit = from_buffer ? std::int64_t(2048) << 20 : 0;
    w->load_photo(f.photos[0], true, true, true, true);
    w->load_mask(f.masks[0], true, true, true, true);
    // Fill the buffer with both pairs before measuring.
    w->on_next_photo_clicked();
    w->on_next_photo_clicked();

    double stepping = 0, icc = 0, side_write = 0, side_read = 0, recompose = 0, whole = 0, compare = 0;
    for (auto _ : state) {
        if (rating_written) {
            state.PauseTiming();
            QProcess::execute("exiftool", {"-q", "-overwrite_original_in_place", "-Rating=3", w->mask_path});
            state.ResumeTiming();
        }
        w->markings_changed = true;  // the subject left was edited
        double step_total = 0;
        double parts = 0;
        {
            timer_lines lines;
            auto const start = clock_type::now();
            w->on_next_photo_clicked();
            step_total = seconds_since(start);
            double const i = lines.seconds_of("calculating icc_profile_lut");
            double const s = lines.seconds_of("save_brush");
            double const l = lines.seconds_of("load_brush");
            compare += lines.seconds_of("comparing a rewritten shot with its picture");
            icc += i;
            side_write += s;
            side_read += l;
            parts = i + s + l;
        }
        auto const start = clock_type::now();
        w->update_images();
        double const r = seconds_since(start);
        recompose += r;
        whole += step_total;
        double const own = step_total - parts - r;
        stepping += own;
        state.SetIterationTime(own);
    }
    double const n = static_cast<double>(state.iterations());
    state.counters["whole_step_ms"] = 1000 * whole / n;
    state.counters["icc_lut_ms"] = 1000 * icc / n;
    state.counters["side_write_ms"] = 1000 * side_write / n;
    state.counters["side_read_ms"] = 1000 * side_read / n;
    state.counters["recompose_ms"] = 1000 * recompose / n;
    state.counters["stepping_ms"] = 1000 * stepping / n;
    if (rating_written)
        state.counters["compare_ms"] = 1000 * compare / n;
    brush_file::side_files().wait_for_all();
    brush_file::side_files().set_in_background(true);
}

void BM_next_step_from_buffer(benchmark::State& state)
{
    step_pairs(state, true);
}
BENCHMARK(BM_next_step_from_buffer)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

void BM_next_step_from_drive(benchmark::State& state)
{
    step_pairs(state, false);
}
BENCHMARK(BM_next_step_from_drive)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);

void BM_next_step_from_drive_side_file_on_the_step(benchmark::State& state)
{
    step_pairs(state, false, false);
}
BENCHMARK(BM_next_step_from_drive_side_file_on_the_step)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(4);

void BM_next_step_from_drive_rating_written(benchmark::State& state)
{
    step_pairs(state, false, true, true);
}
BENCHMARK(BM_next_step_from_drive_rating_written)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);

// Reference: what one fresh 96 MB block of the photo costs, page faults
// included. The block is mapped anew for every copy: the allocator keeps
// freed blocks for reuse in this process, so a plain copy would not show it.
void BM_fresh_copy_of_photo(benchmark::State& state)
{
    photo_image const photo = bench_fixture::photo_32();
    std::size_t const row_bytes = std::size_t(photo.width()) * 4;
    std::size_t const bytes = row_bytes * photo.height();
    for (auto _ : state) {
        void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) {
            state.SkipWithError("no memory for the copy");
            break;
        }
        auto* out = static_cast<unsigned char*>(block);
        for (int y = 0; y < photo.height(); ++y)
            std::memcpy(out + y * row_bytes, photo.data_row(y), row_bytes);
        benchmark::DoNotOptimize(out[bytes - 1]);
        munmap(block, bytes);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(bytes));
}
BENCHMARK(BM_fresh_copy_of_photo)->Unit(benchmark::kMillisecond)->Iterations(10);

// Reference: a plain load of the photo and the mask shot of one pair, with
// the allocator as the application sets it up.
void BM_plain_load_of_pair(benchmark::State& state)
{
    pair_files& f = files();
    startup::keep_large_blocks_for_reuse();  // as the stepping window loads
    for (auto _ : state) {
        photo_image photo = image_file_loading::load_image_with_file_kind(f.photos[0], false, false, true);
        photo_image mask = image_file_loading::load_image_with_file_kind(f.masks[0], false, false, true);
        benchmark::DoNotOptimize(photo.data_row(0));
        benchmark::DoNotOptimize(mask.data_row(0));
    }
}
BENCHMARK(BM_plain_load_of_pair)->Unit(benchmark::kMillisecond)->Iterations(4);

// A step in a studio's day folders: 5,000 shots in the photo folder and in
// the mask folder, two of them the 24 MP pairs stepped between (from the
// image buffer), the rest small shots. "whole": as many mask shots as
// photos, of the same names (paired by place); "names_tell": one small mask
// shot left out (paired by name); "times_tell": the mask camera's own
// names, one small mask shot left out, each mask shot taken 2 s after its
// photo and subjects 20 s apart (paired by the times). Nothing changes in
// the folders between the steps: a step pays its listings and the look-up of
// the pairing kept for them. Wall time of the whole step, key to result
// (the recomposition included).
enum class day_kind { whole, names_tell, times_tell };

struct day_folders {
    QTemporaryDir dir;
    QString photos, masks;
    QString photo_names[2], mask_names[2];

    explicit day_folders(day_kind kind)
    {
        photos = dir.path() + "/photos/";
        masks = dir.path() + "/masks/";
        QDir().mkpath(photos);
        QDir().mkpath(masks);
        pair_files& f = files();
        QString const small = dir.path() + "/small.jpg";
        photo_image tiny(std::in_place, 16, 16, vg::pixel_argb(0xFF808080u));
        pair_files::save_jpeg(tiny, small);
        long long const start = 1'700'000'000;
        for (int i = 0; i < 5000; ++i) {
            QString const photo = photos + QString("IMG_%1.jpg").arg(i, 5, 10, QChar('0'));
            QString const mask = masks + (kind == day_kind::times_tell ? QString("DSC_%1.jpg").arg(i + 50000)
                                                                      : QString("IMG_%1.jpg").arg(i, 5, 10, QChar('0')));
            QFile::copy(i < 2 ? f.photos[i] : small, photo);
            taken(photo, start + 20LL * i);
            if (i < 2) {
                photo_names[i] = photo;
                mask_names[i] = mask;
            }
            if (kind != day_kind::whole && i == 2500)
                continue;
            QFile::copy(i < 2 ? f.masks[i] : small, mask);
            taken(mask, start + 20LL * i + 2);
        }
    }

    static void taken(QString const& path, long long seconds)
    {
        timespec const times[2] = {{seconds, 0}, {seconds, 0}};
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
    }
};

// Kept until the end: the next window reopens the files the one before
// showed, and would stop at a box for files gone.
day_folders const& folders_of(day_kind kind)
{
    static std::map<day_kind, std::unique_ptr<day_folders>> made;
    std::unique_ptr<day_folders>& folders = made[kind];
    if (!folders)
        folders = std::make_unique<day_folders>(kind);
    return *folders;
}

void BM_step_in_day_folders(benchmark::State& state)
{
    day_folders const& folders = folders_of(static_cast<day_kind>(state.range(0)));
    std::unique_ptr<MainWindow> w = bench_subject::make_window();
    w->image_buffer_limit = std::int64_t(2048) << 20;
    w->load_photo(folders.photo_names[0], true, true, true, true);
    w->load_mask(folders.mask_names[0], true, true, true, true);
    // Both pairs in the buffer before measuring.
    w->on_next_photo_clicked();
    w->on_previous_photo_clicked();
    std::size_t const worked_out = folder_pairings_worked_out();
    bool forwards = true;
    for (auto _ : state) {
        w->markings_changed = true;  // the subject left was edited
        timer_lines lines;
        auto const start = clock_type::now();
        forwards ? w->on_next_photo_clicked() : w->on_previous_photo_clicked();
        state.SetIterationTime(seconds_since(start));
        forwards = !forwards;
    }
    if (w->le_file_photo->text() != folders.photo_names[0] && w->le_file_photo->text() != folders.photo_names[1])
        state.SkipWithError("the steps did not go between the two pairs");
    if (w->mask_path != folders.mask_names[0] && w->mask_path != folders.mask_names[1])
        state.SkipWithError("a photo was shown with another subject's mask shot");
    state.counters["pairings_worked_out"] = double(folder_pairings_worked_out() - worked_out);
    brush_file::side_files().wait_for_all();
}
BENCHMARK(BM_step_in_day_folders)
    ->ArgName("kind")
    ->Arg(int(day_kind::whole))
    ->Arg(int(day_kind::names_tell))
    ->Arg(int(day_kind::times_tell))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(8);

}  // namespace
