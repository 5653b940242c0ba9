#include "main_window/main_window.h"

#include "files/image_buffer.h"
#include "files/image_file_loading.h"
#include "files/memory_shortfall.h"
#include "frame/settings_value.h"
#include "viewport/vg_dial.h"
#include "viewport/vg_graphics_view_navigation.h"

#include <vg/core/global_storage.h>
#include <vg/core/scoped_timer.h>
#include <vg/widgets/button_dark.h>
#include <vg/widgets/bw_optimizer.h>
#include <vg/widgets/checkbox.h>
#include <vg/widgets/lineedit.h>
#include <vg/widgets/message_box.h>

#include <QAbstractButton>
#include <QFileInfo>
#include <QMoveEvent>
#include <QTimer>

#include <iostream>
#include <optional>
#include <string>
#include <utility>

namespace {

using photo_image = vg::image_unified<vg::image_freeimage>;

bool settings_writes_held()
{
    return vg::global_storage<std::string, bool>::get("hv_dont_save_settings", false);
}

// A folder path gets its "/"; a file is waited for until it stops growing
// (at most `limit`). True when the path names a folder.
bool settle(QString& path, bool pause_on_empty_file, std::chrono::milliseconds limit)
{
    bool const is_folder = QFileInfo(path).isDir();
    if (is_folder && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    image_file_loading::size_wait timing;
    timing.limit = limit;
    image_file_loading::wait_for_stable_size(path, pause_on_empty_file, timing);
    return is_folder;
}

// The folder of a newly loaded file goes under watch in place of the one
// watched before; a folder change makes the files already there known.
void move_watch(MainWindow& window, QString const& folder, QString& watched)
{
    if (folder != watched) {
        if (!watched.isEmpty())
            window.remove_newcomer_path(watched);
        watched = folder;
        window.refresh_detect_newcomer_list();
    }
    if (!window.newcomer_watcher.directories().contains(folder))
        window.add_newcomer_path_with_retry(folder, 10);
}

// What a loader puts back when the user cancels: the members then still
// agree with the path fields, so the next save reaches the subject shown.
struct previous_picture {
    QString path;
    image_file_loading::file_state file;
    photo_image image;

    previous_picture(QString const& p, image_file_loading::file_state const& f, photo_image& i)
        : path(p), file(f), image(std::move(i))
    {
    }
    void put_back(QString& p, image_file_loading::file_state& f, photo_image& i)
    {
        p = path;
        f = file;
        i = std::move(image);
    }
};

bool same_size(vg::image_unified_w8 const& plane, photo_image const& photo)
{
    return plane.width() > 0 && plane.height() > 0 && plane.width() == photo.width() &&
           plane.height() == photo.height();
}

}  // namespace

bool MainWindow::corrects_orientation() const
{
    return !(cb_ignore_orientation && cb_ignore_orientation->isChecked());
}

void MainWindow::load_photo(QString path, bool recompose, bool, bool with_brush, bool auto_save_allowed)
{
    if (path.isEmpty())
        return;
    vg::scoped_timer timer("void MainWindow::load_photo(QString, bool, bool, bool, bool)");
    // No result is encoded ahead from a subject half loaded (a load lets
    // events through while it waits); the load's render starts the wait anew.
    result_ahead_timer.stop();

    bool const is_folder = settle(path, false, loading_size_wait_limit);
    photo_folder = is_folder ? path : QFileInfo(path).absolutePath() + QLatin1Char('/');
    move_watch(*this, photo_folder, watched_photo_folder);
    timer.lap("init");
    memory_shortfall::within(
        *this, path, [&] { take_in_photo(path, is_folder, recompose, with_brush, auto_save_allowed, timer); });
}

void MainWindow::take_in_photo(QString const& path, bool is_folder, bool recompose, bool with_brush,
                               bool auto_save_allowed, vg::scoped_timer& timer)
{
    // The outgoing photo moves into the buffer; a cancelled load copies it back.
    bool photo_buffered = false;
    if (photo_original) {
        int const bytes = photo_original.width() * photo_original.height() * photo_original.bytes_per_pixel();
        photo_buffered = image_buffer_take(*this, photo_original, photo_path, photo_time, buffered_photo);
        timer.lap("store buffered", bytes);
    }

    previous_picture previous(photo_path, photo_time, photo_original);
    std::optional<vg::scoped_timer> load_timer(std::in_place, "load photo");
    photo_path = path;
    photo_original = image_buffer_find(*this, path, photo_time, buffered_photo);
    bool const correct_orientation = corrects_orientation();
    bool const bilinear = cb_rotation_bilinear != nullptr && cb_rotation_bilinear->isChecked();
    // Decoded, the next photo takes the outgoing one's memory; a load that
    // does not come through decodes the outgoing one again.
    bool const let_go = !photo_original && !photo_buffered && !is_folder && previous.image;
    if (let_go) {
        previous.image = photo_image();
        photo = photo_image();
    }
    auto bring_back = [&] {
        if (!let_go || previous.image)
            return;
        previous.image = image_file_loading::decode_again(previous.path, correct_orientation, false);
        image_file_loading::make_working_photo(previous.image, photo, rotation_angle(), bilinear, display_profile);
    };
    if (photo_original) {
        load_timer->name += " from buffered images";
    } else if (!image_file_loading::decode_from_drive(path, is_folder, correct_orientation, photo_original, photo_time,
                                                      load_timer->name, {}, bring_back)) {
        bring_back();
        previous.put_back(photo_path, photo_time, photo_original);
        if (photo_buffered && !image_buffer_copy_back(*this, photo_original, photo_path, buffered_photo))
            photo_original = image_file_loading::decode_again(photo_path, correct_orientation, false);
        return;
    }
    image_file_loading::to_photo_form(photo_original);

    image_file_loading::make_working_photo(photo_original, photo, rotation_angle(), bilinear, display_profile);
    load_timer.reset();
    timer.lap("load photo");
    // The display table follows the photo's colour profile before the photo
    // is first composed: made after the recomposition, the first picture of
    // every photo would show through the previous photo's table.
    update_icc_lut();

    if (!mask_file_variant)
        update_histogram();
    if (black_white_point != nullptr)
        black_white_point->update();

    if (le_file_photo != nullptr) {
        QFileInfo const shown(path);
        if (!shown.exists() && QFileInfo::exists(shown.absolutePath()))
            le_file_photo->setText(shown.absolutePath() + QLatin1Char('/'));
        else
            le_file_photo->setText(path);
    }
    if (!mask_file_variant)
        side_file_shot = brush_file::shot_place::of(path);
    timer.lap("optimizer");

    if (!mask_file_variant && with_brush) {
        load_brush(true, QString());
        timer.lap("load_brush");
    }

    set_output_filename();

    if (recompose) {
        update_images();
        if (auto_save_allowed && settings_value::read_bool(settings, QStringLiteral("auto_save_only_when_loading"), false))
            auto_save();
    }

    if (photo && (chroma_key_variant || same_size(image_mask_rotated, photo)) && b_view_composite != nullptr) {
        ++composite_switch_pending;
        QTimer::singleShot(0, b_view_composite, &QAbstractButton::click);
    }

    if (navigation_view != nullptr)
        navigation_view->fit();

    known_photo_files.insert(path);
    known_mask_files.insert(path);
    timer.lap("A");

    // The side files belong to the mask shots in the photo-and-mask variant.
    if (!mask_file_variant) {
        load_thumbnails(path);
        timer.lap("load_thumbnails");
    }

    photo_files.clear();
    mask_files.clear();

    // Stored only once taken in: a file that could not be opened (one too
    // large for the machine, say) is not opened again at the next start.
    if (!settings_writes_held())
        settings.setValue(QStringLiteral("settings_file_last_photo"), path);
}

bool MainWindow::load_mask(QString path, bool recompose, bool, bool with_brush, bool auto_save_allowed)
{
    if (path.isEmpty() || !mask_file_variant)
        return false;
    std::cout << "load_mask:" << path.toStdString() << std::endl;
    result_ahead_timer.stop();

    bool const is_folder = settle(path, true, loading_size_wait_limit);
    mask_folder = is_folder ? path : QFileInfo(path).absolutePath() + QLatin1Char('/');
    move_watch(*this, mask_folder, watched_mask_folder);
    bool loaded = false;
    memory_shortfall::within(*this, path, [&] {
        loaded = take_in_mask(path, is_folder, recompose, with_brush, auto_save_allowed);
    });
    return loaded;
}

bool MainWindow::take_in_mask(QString const& path, bool is_folder, bool recompose, bool with_brush,
                              bool auto_save_allowed)
{
    bool const mask_buffered =
        mask_photo && image_buffer_take(*this, mask_photo, mask_path, mask_time, buffered_mask);

    previous_picture previous(mask_path, mask_time, mask_photo);
    std::optional<vg::scoped_timer> load_timer(std::in_place, "load mask");
    mask_path = path;
    mask_photo = image_buffer_find(*this, path, mask_time, buffered_mask);
    bool const correct_orientation = corrects_orientation();
    // As the photo's load: the outgoing shot goes before the next is decoded.
    bool const let_go = !mask_photo && !mask_buffered && !is_folder && previous.image;
    if (let_go)
        previous.image = photo_image();
    auto bring_back = [&] {
        if (let_go && !previous.image)
            previous.image = image_file_loading::decode_again(previous.path, correct_orientation, true);
    };
    auto decode_mask = [&] {
        // The mask becomes grey below: a grey file is not widened to 32
        // bits on the way.
        vg::image_freeimage::grey_stays_grey const grey_mask;
        return image_file_loading::decode_from_drive(path, is_folder, correct_orientation, mask_photo, mask_time,
                                                     load_timer->name, {}, bring_back);
    };
    if (mask_photo) {
        load_timer->name += " from buffered images";
    } else if (!decode_mask()) {
        bring_back();
        previous.put_back(mask_path, mask_time, mask_photo);
        if (mask_buffered && !image_buffer_copy_back(*this, mask_photo, mask_path, buffered_mask))
            mask_photo = image_file_loading::decode_again(mask_path, correct_orientation, true);
        return false;
    }
    image_file_loading::to_mask_form(mask_photo, path);
    update_image_mask_combined_rotated();
    load_timer.reset();

    update_histogram();

    if (le_file_mask != nullptr) {
        QFileInfo const shown(path);
        le_file_mask->setText(shown.exists() ? path : shown.absolutePath() + QLatin1Char('/'));
    }
    side_file_shot = brush_file::shot_place::of(path);

    if (photo && same_size(image_mask_rotated, photo) && b_view_composite != nullptr) {
        ++composite_switch_pending;
        QTimer::singleShot(0, b_view_composite, &QAbstractButton::click);
    }

    known_photo_files.insert(path);
    known_mask_files.insert(path);
    load_thumbnails(path);
    photo_files.clear();
    mask_files.clear();

    if (with_brush)
        load_brush(true, QString());
    if (recompose) {
        update_images();
        if (auto_save_allowed && settings_value::read_bool(settings, QStringLiteral("auto_save_only_when_loading"), false))
            auto_save();
    }
    if (navigation_view != nullptr)
        navigation_view->fit();
    if (!settings_writes_held())
        settings.setValue(QStringLiteral("settings_file_last_mask"), path);
    return true;
}

void MainWindow::decode_pair_ahead(QString const& photo_file, QString const& mask_file)
{
    std::vector<image_file_loading::shot_to_decode> shots{{photo_file, false}};
    if (mask_file_variant)
        shots.push_back({mask_file, true});
    decode_ahead(shots);
}

void MainWindow::moveEvent(QMoveEvent*)
{
    monitor_profile.window_moved(this);
}
