#include "files/image_file_loading.h"
#include "files/file_times.h"
#include "files/decoding_ahead.h"
#include "files/file_name_refusals.h"
#include "files/image_size_refusal.h"
#include "frame/startup.h"

#include <vg/widgets/message_box.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <FreeImage.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <atomic>
#include <new>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace image_file_loading {

namespace {

struct handed_over_picture {
    QString path;
    file_state before;
    bool correct_orientation = true;
    photo_image picture;
};

// At most a photo and a mask shot, for the length of one subject's loads.
std::vector<handed_over_picture>& handed_over()
{
    static std::vector<handed_over_picture> pictures;
    return pictures;
}

// The picture handed over or decoded ahead for the file under the same
// orientation rule, when the file has not changed since; `read_as` is the
// file as it was read then.
bool take_handed_over(QString const& path, bool correct_orientation, photo_image& into, file_state& read_as)
{
    if (decoding_ahead::take(path, correct_orientation, into, &read_as))
        return true;
    auto& pictures = handed_over();
    // A picture a mask shot's decode left grey (a shot handed over for the
    // mask) is not a photo: a photo's load decodes the file itself.
    bool const photo_load = !vg::image_freeimage::grey_stays_grey::active();
    for (auto it = pictures.begin(); it != pictures.end(); ++it) {
        if (it->path != path || (photo_load && it->picture && it->picture.bytes_per_pixel() < 3))
            continue;
        bool const usable = it->correct_orientation == correct_orientation && it->before.holds_for(path);
        if (usable) {
            into = std::move(it->picture);
            read_as = it->before;
        }
        pictures.erase(it);
        return usable;
    }
    return false;
}

// What was known of the file when a picture at hand was decoded from it.
std::optional<file_state> decoded_from(QString const& path)
{
    if (std::optional<file_state> seen = decoding_ahead::state_of(path))
        return seen;
    for (handed_over_picture const& p : handed_over())
        if (p.path == path)
            return p.before;
    return std::nullopt;
}

}  // namespace

file_state file_state::of(QString const& path)
{
    file_state state;
    state.seen = std::chrono::steady_clock::now();
    struct stat status {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0)
        return state;
    state.size = static_cast<qint64>(status.st_size);
    state.device = static_cast<std::uint64_t>(status.st_dev);
    state.inode = static_cast<std::uint64_t>(status.st_ino);
    state.modified_ns = file_times::nanoseconds(status.st_mtim);
    state.changed_ns = file_times::nanoseconds(status.st_ctim);
    // To the millisecond, as QFileInfo reads it: from the same status.
    state.time = QDateTime::fromMSecsSinceEpoch(state.modified_ns / 1000000);
    return state;
}

bool file_state::same_file(file_state const& other) const
{
    return size >= 0 && other.size == size && other.device == device && other.inode == inode &&
           other.modified_ns == modified_ns && other.changed_ns == changed_ns;
}

bool file_state::holds_for(QString const& path) const
{
    return same_file(of(path));
}

void hand_over(QString const& path, photo_image picture, bool correct_orientation)
{
    hand_over(path, std::move(picture), file_state::of(path), correct_orientation);
}

void hand_over(QString const& path, photo_image picture, file_state const& before, bool correct_orientation)
{
    auto& pictures = handed_over();
    for (auto it = pictures.begin(); it != pictures.end(); ++it)
        if (it->path == path) {
            pictures.erase(it);
            break;
        }
    pictures.push_back({path, before, correct_orientation, std::move(picture)});
}

void forget_handed_over()
{
    handed_over().clear();
}

bool open_for_writing(QString const& path)
{
    return held_open_for_writing(path).value_or(false);
}

std::optional<bool> held_open_for_writing(QString const& path)
{
    int const fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    // The kernel refuses a read lease (EAGAIN) while anyone holds the file
    // open for writing. A granted lease is given back at once; should a
    // writer open the file in that moment, the kernel signals the holder,
    // with SIGURG here, which is ignored unless handled (its default SIGIO
    // would end the program).
    std::optional<bool> writing;
    if (::fcntl(fd, F_SETSIG, SIGURG) == 0) {
        if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
            ::fcntl(fd, F_SETLEASE, F_UNLCK);
            writing = false;
        } else if (errno == EAGAIN) {
            writing = true;
        }
    }
    ::close(fd);
    return writing;
}

bool wait_for_stable_size(QString const& path, bool pause_on_empty_file, size_wait const& timing)
{
    QFileInfo info(path);
    if (info.isDir())
        return true;
    if (std::optional<file_state> const seen = decoded_from(path); seen && seen->size > 0 && seen->holds_for(path)) {
        auto const since = std::chrono::steady_clock::now() - seen->seen;
        if (since < timing.step)
            std::this_thread::sleep_for(timing.step - since);
        if (seen->holds_for(path) && !open_for_writing(path))
            return true;
    }
    QElapsedTimer elapsed;
    elapsed.start();
    qint64 remembered = info.size();
    QDateTime remembered_time = info.lastModified();
    for (;;) {
        std::this_thread::sleep_for(timing.step);
        info.refresh();
        qint64 size = info.size();
        if (pause_on_empty_file && size == 0 && info.exists() && !info.isDir()) {
            std::this_thread::sleep_for(timing.empty_file_pause);
            info.refresh();
            size = info.size();
        }
        QDateTime const time = info.lastModified();
        bool const still = size < remembered || (size == remembered && time == remembered_time);
        if (still && !open_for_writing(path))
            return true;
        remembered = size;
        remembered_time = time;
        if (elapsed.elapsed() >= timing.limit.count()) {
            qWarning("%s is still being written after %lld ms; loading it as it is.", qUtf8Printable(path),
                     static_cast<long long>(timing.limit.count()));
            return false;
        }
    }
}

bool retry_couldnt_open(QString const& path)
{
    // Refused for its size: trying again cannot help.
    if (image_size_refusal::show(path))
        return false;
    // Nor for a file whose name is not UTF-8: said in those words, not as
    // a file that does not exist.
    if (file_name_refusals::say_unreachable({path}))
        return false;
    QFileInfo const info(path);
    if (vg::message_box::unattended()) {
        char const* const reason =
            !info.exists() ? "it does not exist" : "it cannot be decoded (incomplete, or not a picture)";
        qCritical("Couldn't open: %s (%s). Nobody is there to answer; the load is given up.",
                  qUtf8Printable(info.absoluteFilePath()), reason);
        return false;
    }
    return vg::message_box::critical(
               nullptr, QCoreApplication::translate("MainWindow", "Error: Couldn't open %1").arg(info.baseName()),
               QCoreApplication::translate("MainWindow",
                                           "Couldn't open: %1\nDoes it still exist? Is the drive plugged in / "
                                           "reachable?")
                   .arg(info.absoluteFilePath()),
               QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry) == QMessageBox::Retry;
}

photo_image load_image_with_file_kind(QString const& path, bool direct, bool reserved, bool correct_orientation)
{
    photo_image image;
    QString const suffix = QFileInfo(path).suffix().toLower();
    image.is_jpeg = suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg");
    image.is_tiff = suffix == QLatin1String("tif") || suffix == QLatin1String("tiff");
    image.load(path, direct, reserved, correct_orientation);
    return image;
}

namespace {
std::atomic<std::uint64_t> folder_miss_count{0};
}  // namespace

std::uint64_t folder_misses()
{
    return folder_miss_count.load();
}

void note_if_folder_missing(QString const& path)
{
    QFileInfo const file(path);
    if (!file.exists() && !QFileInfo(file.absolutePath()).isDir())
        ++folder_miss_count;
}

bool decode_from_drive(QString const& path, bool is_folder, bool correct_orientation, photo_image& into,
                       file_state& file, std::string& timer_name, size_wait const& timing,
                       std::function<void()> const& before_waiting)
{
    QElapsedTimer elapsed;
    elapsed.start();
    for (bool first = true;; first = false) {
        // The file as it is before its bytes are read: should it be replaced
        // while it is decoded, the picture is not taken for the new file.
        file_state const before = file_state::of(path);
        file_state read_as = before;
        photo_image decoded;
        bool const decoded_ahead = !is_folder && take_handed_over(path, correct_orientation, decoded, read_as);
        if (!is_folder && !decoded_ahead)
            decoded = load_image_with_file_kind(path, false, false, correct_orientation);
        if (decoded || is_folder) {
            // Before the picture this one replaces is freed. Not for one
            // decoded ahead: the block this one frees is the one the next
            // picture decoded ahead takes, and given back it would be faulted
            // in and cleared again.
            if (!decoded_ahead)
                startup::give_back_freed_pages();
            into = std::move(decoded);
            file = read_as;
            timer_name += " from drive";
            return true;
        }
        if (first && before_waiting)
            before_waiting();
        // Read while its writer was still at it: not a reason to ask yet.
        file_state const after = file_state::of(path);
        // Not there while it was read, its folder gone with it: whoever
        // loads unattended waits for the folder rather than give the shot up.
        if (after.size < 0)
            note_if_folder_missing(path);
        bool const changed = after.size >= 0 && (!after.same_file(before) || open_for_writing(path));
        if (changed && elapsed.elapsed() < timing.limit.count()) {
            size_wait rest = timing;
            rest.limit = timing.limit - std::chrono::milliseconds(elapsed.elapsed());
            if (wait_for_stable_size(path, false, rest))
                continue;
        }
        if (!retry_couldnt_open(path))
            return false;
        elapsed.restart();
    }
}

photo_image decode_again(QString const& path, bool correct_orientation, bool mask)
{
    // A mask shot stays grey on its way in, as its load has it.
    std::optional<vg::image_freeimage::grey_stays_grey> grey;
    if (mask)
        grey.emplace();
    photo_image picture = load_image_with_file_kind(path, false, false, correct_orientation);
    bool formed = false;
    try {
        formed = mask ? to_mask_form(picture, path) : to_photo_form(picture);
    } catch (std::bad_alloc const&) {
        picture = photo_image();
    }
    if (!formed)
        qWarning("%s could not be decoded again: the window holds no %s now.", qUtf8Printable(path),
                 mask ? "mask shot" : "photo");
    return picture;
}

void make_working_photo(photo_image const& original, photo_image& photo, float angle, bool bilinear,
                        void* display_profile)
{
    if (!(angle == 0.0f) && original) {
        photo = original.rotated(angle, bilinear);
        photo.tags = original.tags;
        photo.is_jpeg = original.is_jpeg;
        photo.is_tiff = original.is_tiff;
        photo.is_raw = original.is_raw;
        // The turned copy has no profile; without one it would be shown and
        // saved as if it were sRGB.
        photo.copy_impl_details(original.impl);
    } else {
        share_original(original, photo);
    }
    if (photo)
        photo.create_transform(display_profile);
}

void share_original(photo_image const& original, photo_image& photo)
{
    if (&original == &photo)
        return;
    photo.impl.share_pixels_of(original.impl);
    photo.tags = original.tags;
    photo.is_jpeg = original.is_jpeg;
    photo.is_tiff = original.is_tiff;
    photo.is_raw = original.is_raw;
}

bool to_photo_form(photo_image& photo)
{
    if (!photo)
        return false;
    FREE_IMAGE_TYPE const type = FreeImage_GetImageType(photo.impl.bitmap);
    photo.convert_to_32_bits();
    if (photo && photo.bytes_per_pixel() == 4)
        return true;
    // These always convert: only the block for the 32-bit copy was missing.
    if (type == FIT_BITMAP || type == FIT_RGB16 || type == FIT_RGBA16)
        throw std::bad_alloc();
    photo = photo_image();
    return false;
}

bool to_mask_form(photo_image& mask, QString const& path)
{
    if (!mask)
        return false;
    int const bits = static_cast<int>(FreeImage_GetBPP(mask.impl.bitmap));
    int const bytes = mask.bytes_per_pixel();
    if (bits < 16 || bytes == 4 || bytes == 8) {
        mask.convert_to_8_bits();
        // The grey copy's block could not be had.
        if (mask && mask.bytes_per_pixel() != 1 && bits >= 16)
            throw std::bad_alloc();
        return static_cast<bool>(mask);
    }
    qWarning("Mask %s has %d bits per pixel, which cannot be turned into a mask; it is left empty.",
             qUtf8Printable(path), bits);
    mask = photo_image();
    return false;
}

}  // namespace image_file_loading
