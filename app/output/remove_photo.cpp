// Removing the current subject: the photo, its side file, the mask shot and
// the results the default target wrote for it, then the next subject.

#include "main_window/main_window.h"

#include "files/brush_record.h"
#include "files/folder_listing.h"
#include "files/folder_pairing.h"
#include "files/image_file_loading.h"
#include "files/same_shot.h"
#include "files/side_file_writer.h"
#include "output/output_composition.h"
#include "output/same_folder.h"

#include <vg/widgets/checkbox.h>
#include <vg/widgets/lineedit.h>
#include <vg/widgets/message_box.h>

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <optional>
#include <set>
#include <cstring>

#include <unistd.h>

namespace {

QString text_of(vg::lineedit const* edit)
{
    return edit != nullptr ? edit->text() : QString();
}

QString with_slash(QString folder)
{
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

// The folder's image files (no folders, links or side files), by name, as
// absolute paths.
QStringList image_files_in(QString const& folder)
{
    QStringList files;
    for (QFileInfo const& entry : folder_image_entries(folder))
        files << entry.absoluteFilePath();
    return files;
}

// The entry `places` after `current`, wrapping; the first when `current`
// is not listed.
QString entry_after(QStringList const& listing, QString const& current, int places)
{
    int const at = listing.indexOf(current);
    if (at < 0)
        return listing.first();
    return listing.at((at + places) % listing.size());
}

}  // namespace

MainWindow::next_subject MainWindow::subject_after_current()
{
    QString const photo_file = text_of(le_file_photo);
    QString const mask_file = text_of(le_file_mask);
    next_subject next;
    if (mask_file_variant) {
        // The pair after the subject's place, by the pairing a step goes by,
        // of the folders as they will be once its shots are gone: never a
        // photo with another subject's mask shot, never a shot of one folder
        // taken for the other kind.
        bool const shared = photo_folder == mask_folder;
        std::set<QString> photos = list_folder_images(with_slash(photo_folder), photo_file);
        std::set<QString> masks = shared ? photos : list_folder_images(with_slash(mask_folder), mask_file);
        for (std::set<QString>* listing : {&photos, &masks}) {
            listing->erase(photo_file);
            listing->erase(mask_file);
        }
        paired_step step;
        if (!photos.empty() && (shared || !masks.empty()))
            step = step_among_pairs(shared ? pair_shared_folder(photos) : pair_separate_folders(photos, masks),
                                    photo_file, mask_file, false);
        name_passed_over(step.unpaired);
        if (step.photo.isEmpty()) {
            next.photo = with_slash(photo_folder);
            next.mask = with_slash(mask_folder);
            QString const text =
                photos.empty()
                    ? tr("No photo is left in \"%1\": the window is left without a subject.")
                          .arg(QDir::toNativeSeparators(photo_folder))
                    : tr("No photo left in \"%1\" has a mask shot that can be told as its own: the window is left "
                         "without a subject.")
                          .arg(QDir::toNativeSeparators(photo_folder));
            qWarning("%s", qUtf8Printable(text));
            show_pairing_notice(text);
        } else {
            next.photo = step.photo;
            next.mask = step.mask;
        }
        return next;
    }
    QStringList const files = image_files_in(photo_folder);
    next.photo = files.isEmpty() ? with_slash(photo_folder) : entry_after(files, photo_file, 1);
    return next;
}

void MainWindow::slot_remove_single()
{
    // Clicked while another action lets events through: dropped, as a step
    // is.
    if (subject_changing())
        return;
    // The question, the deletion and the load of the next subject are one
    // piece: the subject asked about is the one deleted, and what the
    // controller or the hot folder sends meanwhile meets the subject the
    // delete arrives at, with Auto Save on again.
    subject_change const one_piece(*this);
    if (image_view.width() <= 0 || image_view.height() <= 0) {
        vg::message_box::critical(this, tr("Error"), tr("There is no image loaded which could be removed."),
                                  QMessageBox::Ok);
        return;
    }
    if (vg::message_box::question(this, tr("Delete image?"),
                                  tr("Do you really want to delete this photo, brush and saved results?"),
                                  QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;

    QString const photo_file = text_of(le_file_photo);
    QString const mask_file = text_of(le_file_mask);
    QString const own_shot = mask_file_variant ? mask_file : photo_file;
    // Only the subject's own shots go. A folder replaced under its name since
    // they were loaded (a tethering program's new session) holds another
    // subject's shots under the same names now: those are not this delete's
    // to take, and are named instead. The side file goes from beside its
    // own shot, where that lies now.
    QString kept;
    auto its_own = [&](QString const& file, image_file_loading::file_state const& loaded) {
        if (loaded.size < 0)
            return true;
        // The same shot by the one rule (files/same_shot.h): a drive gives a
        // deleted shot's inode number to the next file made, so the number
        // alone does not tell a new session's shot of the same name, and a
        // card put in again gives the very shot other numbers.
        file_identity::identity then;
        then.device = loaded.device;
        then.inode = loaded.inode;
        then.size = loaded.size;
        then.modified_ns = loaded.modified_ns;
        std::optional<file_identity::identity> const now = same_shot::look(file);
        if (!now || same_shot::judge(then, now) == same_shot::verdict::same)
            return true;
        kept += QStringLiteral("- ") + file + QLatin1Char('\n');
        return false;
    };
    QString side_file = brush_file::side_file_path(own_shot);
    if (side_file_shot.known() && side_file_shot.path() == own_shot) {
        QString problem;
        QString const now = side_file_shot.path_now(&problem);
        side_file = now.isEmpty() ? QString() : brush_file::side_file_path(now);
    }
    QStringList doomed;
    if (its_own(photo_file, photo_time))
        doomed << photo_file;
    if (mask_file_variant && its_own(mask_file, mask_time))
        doomed << mask_file;
    doomed << side_file;

    // The results: exactly the names the default target writes for this
    // subject, in every background variant and format. A wildcard would take
    // other subjects' results whose names begin alike (IMG_1 and IMG_12).
    // The default target never writes into the photo's or the mask's folder.
    QString const output = text_of(le_output_file);
    int const slash = output.lastIndexOf(QLatin1Char('/'));
    QString const folder = output.left(slash + 1);
    QString const base = output.mid(slash + 1);
    if (!base.isEmpty() && QFileInfo(folder).isDir() && !same_folder(folder, photo_folder) &&
        !same_folder(folder, mask_folder)) {
        QStringList suffixes{QString(), QStringLiteral("_transparent_background"),
                             QStringLiteral("_white_background"), QStringLiteral("_black_background")};
        QString const background_name = output::background_base_name(text_of(le_file_background));
        if (!background_name.isEmpty())
            suffixes << QLatin1Char('_') + background_name;
        for (QString const& suffix : suffixes)
            for (char const* extension : {".png", ".tif", ".jpg", ".bmp"})
                doomed << QFileInfo(folder + base + suffix + QLatin1String(extension)).absoluteFilePath();
    }

    // A result of this subject being encoded ahead puts a hidden stub
    // beside the result's name for a moment (its tags are made there): it
    // is waited for and let go before anything is deleted, and no other
    // starts before the next subject is shown.
    result_ahead_timer.stop();
    collect_background_save();
    result_ahead.reset();

    // Worked out while the files are still listed.
    next_subject const next = subject_after_current();
    // A write of the side file asked before (a save does) lands first, so
    // that it does not bring the file back.
    brush_file::side_files().wait_for(side_file);

    QString failures;
    for (QString const& file : doomed) {
        if (file.isEmpty() || file.endsWith(QLatin1Char('/')))
            continue;
        QFileInfo const info(file);
        if (!info.exists() && !info.isSymLink())
            continue;
        QByteArray const native = QFile::encodeName(file);
        if (::unlink(native.constData()) != 0) {
            int const code = errno;
            QString const reason = QString::fromLocal8Bit(std::strerror(code));
            qWarning("Failed to remove '%s': %s (%d).", qUtf8Printable(file), qUtf8Printable(reason), code);
            failures += QStringLiteral("- ") + file + QStringLiteral(": ") + reason + QLatin1Char('\n');
        } else {
            qInfo("%s: Removed '%s'.", "void MainWindow::slot_remove_single()", qUtf8Printable(file));
        }
    }
    if (!failures.isEmpty())
        vg::message_box::critical(this, tr("Error"), tr("Some files could not be removed:\n%1").arg(failures),
                                  QMessageBox::Ok);
    if (!kept.isEmpty()) {
        qWarning("%s: not removed, another file has the name now:\n%s", "void MainWindow::slot_remove_single()",
                 qUtf8Printable(kept));
        vg::message_box::warning(
            this, tr("Error"),
            tr("These files were not removed: the files under these names are not the ones this subject was loaded "
               "from (their folder or the files were replaced since):\n%1")
                .arg(kept),
            QMessageBox::Ok);
    }

    bool const auto_save_was_on = cb_auto_save != nullptr && cb_auto_save->isChecked();
    if (cb_auto_save != nullptr)
        cb_auto_save->setChecked(false);
    skip_brush_saving = true;
    markings_changed = false;
    settings_changed = false;
    decode_pair_ahead(next.photo, next.mask);
    if (mask_file_variant) {
        load_photo(next.photo, false, false, false, true);
        load_mask(next.mask, true, false, true, true);
    } else {
        load_photo(next.photo, true, false, true, true);
    }
    skip_brush_saving = false;
    if (cb_auto_save != nullptr)
        cb_auto_save->setChecked(auto_save_was_on);

    send_action_done(QStringLiteral("ImageRemoved"));
}
