/*
 * Loads a background from a path, or steps to the next or previous picture in the current one's
 * folder. Both routes read the file first and hand it to install_background only when a picture
 * came back, and both offer Retry when reading fails. Settings and controls are changed before the
 * read, so each route remembers the earlier values and restores them if it gives up. The path
 * field names the installed background and is where a step starts from.
 */
#include "main_window/main_window.h"

#include "files/image_file_loading.h"
#include "files/image_size_refusal.h"
#include "main_window/background_install.h"
#include "viewport/vg_graphics_view.h"
#include "viewport/vg_graphics_view_external.h"

#include <vg/core/global_storage.h>
#include <vg/core/scoped_timer.h>
#include <vg/files/freeimage_file_types.h>
#include <vg/widgets/button_dark.h>
#include <vg/widgets/fader_normal.h>
#include <vg/widgets/lineedit.h>
#include <vg/widgets/message_box.h>

#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>

#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

// Settings the background code writes, with what they held before, so that
// a load or step that installs nothing can put them back. Nothing is
// written while the start-up restore holds settings writes back.
class settings_writes {
public:
    // Keeps a reference, so the settings object must outlive this one.
    explicit settings_writes(QSettings& settings) : settings(settings) {}

    void write(QString const& key, QString const& value)
    {
        // Nothing is recorded either, so put_back() then has nothing to undo.
        if (vg::global_storage<std::string, bool>::get("hv_dont_save_settings", false))
            return;
        // Stays empty for a key that was absent, which put_back() then removes instead of storing
        // an empty value for it.
        std::optional<QVariant> before;
        if (settings.contains(key))
            before = settings.value(key);
        written.push_back({key, before});
        settings.setValue(key, value);
    }

    void put_back()
    {
        // Newest first, so that a key written twice ends at its oldest value: after A became B and
        // then C, the undo sets B and then A.
        for (auto it = written.rbegin(); it != written.rend(); ++it) {
            if (it->before)
                settings.setValue(it->key, *it->before);
            else
                settings.remove(it->key);
        }
        // A second call changes nothing.
        written.clear();
    }

private:
    struct entry {
        QString key;
        std::optional<QVariant> before;
    };
    QSettings& settings;
    std::vector<entry> written;
};

// Retry or Cancel for a background file that cannot be read.
bool ask_retry_open(QString const& path)
{
    // Refused for its size: trying again cannot help.
    if (image_size_refusal::show(path))
        return false;
    QFileInfo const file(path);
    return vg::message_box::critical(
               nullptr, MainWindow::tr("Error: Couldn't open %1").arg(file.baseName()),
               MainWindow::tr("Couldn't open: %1\nDoes it still exist? Is the drive plugged in / reachable?")
                   .arg(file.absoluteFilePath()),
               QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry) == QMessageBox::Retry;
}

// The background at `path`, or an empty picture. A folder is not handed to
// the reader: the metadata tool would read every file in it.
vg::image_unified<vg::image_freeimage> read_background(QString const& path)
{
    if (QFileInfo(path).isDir())
        return {};
    return image_file_loading::load_image_with_file_kind(path, false, false, true);
}

}  // namespace

void MainWindow::install_background(vg::image_unified<vg::image_freeimage>&& image)
{
    background_install::install(std::move(image), display_profile,
                                {background, background_display, background_view_image});
    // Must follow the install, as it takes the view image just made.
    update_external_image(background_view_image, background_external_image);
}

// Loads the picture at `path`, or does nothing for an empty path. `refit` places the photo anew
// within the background's size, if there is a photo. Every exit between the first settings write
// and the install has to call put_back() first.
void MainWindow::load_background(QString const& path, bool update, bool refit)
{
    vg::scoped_timer timer("load_background");
    if (path.isEmpty())
        return;

    // Whatever returns without installing puts these back: the field, the
    // keys and the blur must keep naming the background still installed.
    settings_writes writes(settings);
    QString const field_before = le_file_background->text();
    float const blur_before = fader_background_blur->current_value();
    QString const blur_text_before = le_background_blur->text();
    auto put_back = [&] {
        le_file_background->setText(field_before);
        writes.put_back();
        fader_background_blur->set_value(blur_before, false);
        le_background_blur->setText(blur_text_before);
    };

    writes.write(QStringLiteral("settings_file_last_background"), path);
    fader_background_blur->set_value(0, false);
    le_background_blur->setText(QStringLiteral("0"));

    if (view_mode <= 2) {
        view_mode = 3;
        show_view_mode(3);
        // `update` counts only here, when the view mode is switched.
        if (update)
            update_images();
        external_view->update();
        external_view->fit();
        this->update();
    }

    // Stored with a closing slash: "/pics/sky.png" gives "/pics/".
    writes.write(QStringLiteral("path_background"), QFileInfo(path).absolutePath() + QLatin1Char('/'));

    // The same file is not read twice.
    if (le_file_background->text() != path) {
        // Set ahead of the read, which is why put_back() has to restore the field as well.
        le_file_background->setText(path);
        for (;;) {
            vg::image_unified<vg::image_freeimage> image = read_background(path);
            if (image) {
                install_background(std::move(image));
                break;
            }
            // A folder also comes back as an empty picture, but ends the load without a question.
            // For a file, Retry goes round the loop and reads it again.
            if (QFileInfo(path).isDir() || !ask_retry_open(path)) {
                put_back();
                return;
            }
        }
    }

    background_dirty = true;
    // The list may belong to another folder now; the next step gathers it afresh.
    background_files.clear();
    if (refit && photo)
        place_photo_to_fit(QSize(background.width(), background.height()));
    update_photo_offset();
    b_background_image->show();
}

void MainWindow::background_next()
{
    background_next_or_prev(false);
}

void MainWindow::background_previous()
{
    background_next_or_prev(true);
}

// Gathers the pictures of the current folder, finds the current one among them and installs its
// neighbour, wrapping round at both ends. Does nothing while no background is named in the field.
void MainWindow::background_next_or_prev(bool backward)
{
    QString const current = le_file_background->text();
    if (current.isEmpty())
        return;

    // A step that installs nothing puts the key and the blur back.
    settings_writes writes(settings);
    float const blur_before = fader_background_blur->current_value();
    QString const blur_text_before = le_background_blur->text();
    // The path field is not restored here because a step sets it only after the install.
    auto put_back = [&] {
        writes.put_back();
        fader_background_blur->set_value(blur_before, false);
        le_background_blur->setText(blur_text_before);
    };

    writes.write(QStringLiteral("settings_file_last_background"), current);
    fader_background_blur->set_value(0, false);
    le_background_blur->setText(QStringLiteral("0"));

    for (;;) {
        // Cut from the field's own text, slash included, so that the listed paths are spelled like
        // `current` and the lookup below can match: "/pics/sky.png" gives "/pics/".
        QString const folder = current.left(current.lastIndexOf(QLatin1Char('/')) + 1);
        QFileInfoList const entries =
            QDir(folder).entryInfoList(vg::freeimage_file_extensions::filter_normal(),
                                       QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Name);
        // The folder as it is now: a picture gathered by an earlier step and
        // deleted since is not offered again.
        background_files.clear();
        for (QFileInfo const& entry : entries)
            background_files.insert(entry.filePath());

        // Retry lists the folder again, which helps once a drive is back. This check comes before
        // a missing current picture is put in, so that a folder holding nothing else counts as
        // empty.
        if (background_files.empty()) {
            QString const where = QDir(folder).absolutePath();
            if (vg::message_box::critical(
                    nullptr, tr("Error: Empty directory: %1").arg(where),
                    tr("Can't step through a directory that is empty or can't be reached:\n\"%1\"\nDoes it still "
                       "exist? Is the drive plugged in / reachable?")
                        .arg(where),
                    QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry) == QMessageBox::Retry)
                continue;
            put_back();
            return;
        }

        // The current picture deleted or moved away since it was loaded:
        // the step goes from the place its name had.
        bool const gone = background_files.count(current) == 0 && !QFileInfo::exists(current);
        // With a, b and c in the folder and b deleted, putting b back for the moment makes next
        // lead to c and previous to a. The list had at least one other picture, so the step cannot
        // land on the missing one.
        if (gone)
            background_files.insert(current);
        auto const found = background_files.find(current);
        // Reached when the current file still exists but the listing leaves it out, for example a
        // symbolic link or a name the extension filter does not take.
        if (found == background_files.end()) {
            vg::message_box::critical(
                nullptr, tr("Error: Couldn't step through the background images"),
                tr("Couldn't step through the background images. Try reloading a background image."),
                QMessageBox::Ok, QMessageBox::Ok);
            put_back();
            return;
        }
        // Of a, b and c, next from c is a and previous from a is c. A lone picture is its own
        // neighbour and is read and installed again.
        auto target = found;
        if (backward)
            target = target == background_files.begin() ? std::prev(background_files.end()) : std::prev(target);
        else
            target = std::next(target) == background_files.end() ? background_files.begin() : std::next(target);
        QString const path = *target;
        if (gone)
            background_files.erase(current);

        // Taken before the install overwrites the display copy; compared below to see whether the
        // zoom must be fitted again.
        QSize const size_before(background_display.width(), background_display.height());
        vg::image_unified<vg::image_freeimage> image;
        // Retry here reads the same file again without listing the folder anew.
        for (;;) {
            image = read_background(path);
            if (image)
                break;
            if (!ask_retry_open(path)) {
                put_back();
                return;
            }
        }

        install_background(std::move(image));
        background_dirty = true;
        // Set only now, so that a step given up earlier leaves the field naming the background
        // still installed.
        le_file_background->setText(path);
        view->background_type = 3;
        settings_changed = true;
        view->viewport()->update();
        external_view->fit();
        // Pictures of one size keep the zoom while stepping. For a new size the click on the fit
        // button is queued and runs once control is back in the event loop, after this step has
        // finished.
        if (QSize(background_display.width(), background_display.height()) != size_before && b_zoom_fit != nullptr)
            QTimer::singleShot(0, b_zoom_fit, &QAbstractButton::click);
        return;
    }
}
