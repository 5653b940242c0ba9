#include "output/result_writer.h"

#include "main_window/on_scope_exit.h"

#include <vg/core/event_wait.h>
#include <vg/core/scoped_timer.h>
#include <vg/files/file_write.h>
#include <vg/image/image_threaded_process.h>
#include <vg/metadata/exiftool.h>

#include <libdeflate.h>

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <cstddef>
#include <new>
#include <optional>

namespace output {

namespace {

// The result laid over white, as photo tools flatten a picture for a format
// without alpha: c a / 255 + 255 (1 - a / 255), rounded; opaque pixels stay
// as they are. Without this a transparent background keeps the photo's
// colours, which such a format shows: the whole uncut photo.
vg::image_unified<vg::image_freeimage> flattened_onto_white(vg::image_unified<vg::image_freeimage> const& result)
{
    vg::image_unified<vg::image_freeimage> flat = result;
    if (flat.bytes_per_pixel() != 4 || flat.width() <= 0 || flat.height() <= 0)
        return flat;
    int const width = flat.width();
    vg::image_threaded_process<vg::image_freeimage>(
        flat, QRect(0, 0, width, flat.height()),
        [width](vg::image_unified<vg::image_freeimage>& image, QRect band) {
            for (int y = band.top(); y <= band.bottom(); ++y) {
                unsigned char* p = image.data_row(y);
                for (int x = 0; x < width; ++x, p += 4) {
                    unsigned const a = p[3];
                    if (a == 255)
                        continue;
                    for (int c = 0; c < 3; ++c)
                        p[c] = static_cast<unsigned char>((p[c] * a + 255u * (255u - a) + 127u) / 255u);
                    p[3] = 255;
                }
            }
        },
        false);
    return flat;
}

// The one format of the job to be written; null when there are none or
// several.
result_format const* only_written_format(save_job const& job)
{
    result_format const* only = nullptr;
    for (result_format const& f : job.formats) {
        if (!f.refused.isEmpty())
            continue;
        if (only != nullptr)
            return nullptr;
        only = &f;
    }
    return only;
}

}  // namespace

bool result_format::operator==(result_format const& other) const
{
    return name == other.name && quality == other.quality && library == other.library &&
           keeps_alpha == other.keeps_alpha && refused == other.refused;
}

bool result_fingerprint::operator==(result_fingerprint const& other) const
{
    return width == other.width && height == other.height && bits == other.bits && formats == other.formats &&
           profile == other.profile && tags == other.tags && rows == other.rows;
}

result_fingerprint fingerprint_of(save_job& job)
{
    vg::scoped_timer timer("fingerprint_of", true);
    result_fingerprint f;
    f.formats = job.formats;
    vg::image_unified<vg::image_freeimage>& result = job.result;
    if (!result || result.width() <= 0 || result.height() <= 0)
        return f;
    f.width = result.width();
    f.height = result.height();
    f.bits = static_cast<unsigned>(result.bytes_per_pixel()) * 8;
    if (FIICCPROFILE const* profile = result.impl.get_icc_profile(); profile && profile->data && profile->size > 0)
        f.profile = QByteArray(static_cast<char const*>(profile->data), static_cast<int>(profile->size));
    f.tags = result.tags;
    // Two unrelated checksums per row: a change that keeps both is not met
    // in practice (CRC-32 alone finds every change within 32 bits in a row).
    f.rows.resize(static_cast<std::size_t>(f.height));
    std::size_t const row_bytes = static_cast<std::size_t>(f.width) * static_cast<std::size_t>(result.bytes_per_pixel());
    std::uint64_t* const rows = f.rows.data();
    vg::image_threaded_process(
        QRect(0, 0, 1, f.height),
        [&result, row_bytes, rows](QRect band) {
            for (int y = band.top(); y <= band.bottom(); ++y) {
                unsigned char const* row = result.data_row(y);
                std::uint64_t const crc = libdeflate_crc32(0, row, row_bytes);
                std::uint64_t const adler = libdeflate_adler32(1, row, row_bytes);
                rows[y] = crc << 32 | adler;
            }
        },
        false);
    return f;
}

bool can_encode_ahead(save_job const& job)
{
    result_format const* f = only_written_format(job);
    return f != nullptr && f->keeps_alpha && f->library == vg::save_libraries::fpng && job.result &&
           job.result.bytes_per_pixel() == 4 && job.result.width() > 0 && job.result.height() > 0;
}

void write_formats(save_job& job)
{
    vg::scoped_timer timer("write_formats", true);
    if (job.encode_only) {
        result_format const* f = only_written_format(job);
        if (f == nullptr)
            return;
        // Nothing reads the result's pixels after this: a save of the same
        // result writes these bytes, any other renders anew.
        vg::save_may_overwrite_pixels const last_use;
        try {
            job.prepared = job.result.prepare_save(f->name, QString(), f->quality, f->library, true, true, false);
        } catch (std::bad_alloc const&) {
            job.prepared.reset();
        }
        timer.lap("encoded ahead");
        return;
    }
    // The files go into the export folder the save started with, through
    // one opening of it: never into another folder under its name.
    std::optional<opened_export_folder> folder;
    std::optional<vg::write_folder_scope> through_folder;
    if (!job.folder_refused.isEmpty() || job.folder.known) {
        auto const fail = [&job](QString const& why) {
            job.all_written = false;
            job.failed_folder = job.folder.path;
            job.failure_reason = why;
        };
        if (!job.folder_refused.isEmpty())
            return fail(job.folder_refused);
        folder.emplace(job.folder);
        if (!folder->ok()) {
            job.folder_lost = true;
            return fail(folder->why());
        }
        through_folder.emplace(folder->descriptor(), job.folder.path);
    }
    on_scope_exit const look_again{[&] {
        if (folder && !folder->still_at_its_path())
            job.folder_moved = true;
    }};
    std::optional<vg::image_unified<vg::image_freeimage>> flat_result;
    for (std::size_t i = 0; i < job.formats.size(); ++i) {
        result_format const& f = job.formats[i];
        QString reason = f.refused;
        bool written = false;
        if (reason.isEmpty()) {
            // The last format written may use the result's pixels as the
            // encoder's working memory: nothing reads them afterwards (the
            // next save renders over them).
            bool const last_written = std::all_of(job.formats.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                                  job.formats.end(),
                                                  [](result_format const& later) { return !later.refused.isEmpty(); });
            std::optional<vg::save_may_overwrite_pixels> last_use;
            if (last_written)
                last_use.emplace();
            try {
                if (f.keeps_alpha && job.prepared && job.prepared->path() == f.name) {
                    written = job.prepared->write(&reason);
                    job.prepared.reset();
                } else if (f.keeps_alpha) {
                    written = job.result.save(f.name, QString(), f.quality, f.library, true, true, false, &reason);
                } else {
                    if (!flat_result)
                        flat_result = flattened_onto_white(job.result);
                    written = flat_result->save(f.name, QString(), f.quality, f.library, true, true, false, &reason);
                }
            } catch (std::bad_alloc const&) {
                reason = QCoreApplication::translate("MainWindow", "Not enough memory for an image of this size.");
            }
        }
        timer.lap(QFileInfo(f.name).suffix().toStdString());
        if (!written) {
            job.all_written = false;
            QString folder = QFileInfo(f.name).absolutePath();
            if (!folder.endsWith('/'))
                folder += '/';
            job.failed_folder = folder;
            job.failure_reason = reason;
            return;
        }
        if (i + 1 < job.formats.size() && job.cancel != nullptr && job.cancel->load()) {
            job.cancelled = true;
            return;
        }
    }
}

result_writer::result_writer() : thread_([this] { run(); }) {}

result_writer::~result_writer()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void result_writer::run()
{
    // The encoder's bands go to pools of their own and its metadata commands
    // to the background exiftool: the window's loads, renders and tag reads
    // of the next subject do not wait behind them.
    vg::background_band_work const background;
    vg::exiftool_lane_scope const lane(vg::exiftool_lane::background);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return (job_ && !written_) || stop_; });
        if (job_ && !written_) {
            save_job* const job = job_.get();
            lock.unlock();
            write_formats(*job);
            lock.lock();
            written_ = true;
            changed_.notify_all();
            continue;
        }
        if (stop_)
            return;
    }
}

void result_writer::start(std::unique_ptr<save_job> job)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = std::move(job);
        written_ = false;
    }
    changed_.notify_all();
}

std::unique_ptr<save_job> result_writer::collect()
{
    std::unique_lock<std::mutex> lock(mutex_);
    vg::wait_serving_events(lock, changed_, [this] { return !job_ || written_; });
    written_ = false;
    return std::move(job_);
}

bool result_writer::outstanding() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return job_ != nullptr;
}

bool result_writer::written() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return job_ != nullptr && written_;
}

bool result_writer::encoded_ahead_waiting() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return job_ != nullptr && job_->encode_only && written_;
}

}  // namespace output
