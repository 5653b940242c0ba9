// The newcomer detector: new shots in the watched folders are paired with
// their partners, loaded with the current settings, given an AI mask where
// one is wanted, and saved by the auto-save rules, one subject after the
// other, with nobody at the keyboard.

#include "main_window/main_window.h"

#include "main_window/on_scope_exit.h"
#include "viewport/vg_graphics_view_navigation.h"

#include <vg/core/scoped_timer.h>
#include <vg/widgets/checkbox.h>
#include <vg/widgets/lineedit.h>
#include <vg/widgets/message_box.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <iostream>
#include <memory>
#include <vector>

namespace {

std::vector<QString> new_files(std::set<QString> const& listing, std::set<QString> const& known)
{
    std::vector<QString> found;
    for (QString const& path : listing)
        if (known.find(path) == known.end())
            found.push_back(path);
    return found;
}

QString text_of(vg::lineedit const* edit)
{
    return edit != nullptr ? edit->text() : QString();
}

// The third shot of a subject goes into "dropped thirds" beside it. A failure
// only logs: QFile::rename never overwrites, so no shot is lost.
void move_third_aside(QString const& path)
{
    QString const sub_folder = QStringLiteral("dropped thirds");
    int const slash = path.lastIndexOf(QLatin1Char('/'));
    QString target = path;
    target.insert(slash + 1, sub_folder + QLatin1Char('/'));
    QDir folder(path.left(slash));
    if (!folder.exists(sub_folder) && !folder.mkdir(sub_folder))
        qWarning() << "Failed to mkdir" << sub_folder << "in" << folder.absolutePath();
    if (!QFile::rename(path, target))
        qDebug() << "Failed to move" << path << "to" << target;
}

void trace_ai_mask(char const* label, char const* file_name, QString const& file, QString const& shown, bool loaded)
{
    std::cout << '"' << label << "\": " << label << ' ' << file_name << ": " << file.toStdString()
              << " le_open_file_input->text(): " << shown.toStdString() << " ai_mask_loaded: " << (loaded ? 1 : 0)
              << ' ' << std::endl;
}

}  // namespace

void MainWindow::unblock_newcomer_watcher()
{
    newcomer_watcher.blockSignals(false);
}

void MainWindow::newcomer_detector()
{
    newcomer_watcher.blockSignals(true);
    on_scope_exit unblock([this] { unblock_newcomer_watcher(); });

    // Each processed subject is followed by a further run, up to the run
    // that finds no complete set. They follow one another here rather than
    // nested, so a card of thousands of shots does not exhaust the stack;
    // the runs' timers still report innermost first when all have ended.
    std::vector<std::unique_ptr<vg::scoped_timer>> timers;
    struct report_in_reverse {
        std::vector<std::unique_ptr<vg::scoped_timer>>& timers;
        ~report_in_reverse()
        {
            while (!timers.empty())
                timers.pop_back();
        }
    } report{timers};

    for (;;) {
        bool const drop_third = settings.value(QStringLiteral("settings_drop_third"), false).toBool();
        if (cb_detect_newcomer == nullptr || !cb_detect_newcomer->isChecked())
            return;
        timers.push_back(std::make_unique<vg::scoped_timer>("newcomer_detector", true));

        bool const only_when_loading = settings.value(QStringLiteral("auto_save_only_when_loading"), false).toBool();
        auto leave_current_subject = [this, only_when_loading] {
            save_brush(false, QString());
            if (!only_when_loading)
                auto_save();
        };
        auto settle_new_subject = [this, only_when_loading] {
            update_images();
            if (only_when_loading)
                auto_save();
        };
        auto finish_subject = [this] {
            markings_changed = false;
            settings_changed = false;
            if (navigation_view != nullptr)
                navigation_view->fit();
        };

        if (mask_file_variant && photo_folder == mask_folder) {
            std::vector<QString> const found = new_files(newcomer_listing(photo_folder), known_photo_files);
            std::size_t const need = drop_third ? 3 : 2;
            if (found.size() < need) {
                ipc_status.is_busy_newcomer_queue = false;
                return;
            }
            ipc_status.is_busy_newcomer_queue = true;
            leave_current_subject();
            // A shoot whose mask shots are named before their photos keeps
            // that order.
            bool const mask_first = text_of(le_file_mask) < text_of(le_file_photo);
            QString const& new_photo = mask_first ? found[1] : found[0];
            QString const& new_mask = mask_first ? found[0] : found[1];
            load_photo(new_photo, false, false, true, true);
            load_mask(new_mask, false, false, true, true);
            settle_new_subject();
            if (drop_third)
                move_third_aside(found[2]);
            finish_subject();
            for (std::size_t i = 0; i < need; ++i)
                known_photo_files.insert(found[i]);
        } else if (mask_file_variant) {
            std::vector<QString> const photos = new_files(newcomer_listing(photo_folder), known_photo_files);
            std::vector<QString> const masks = new_files(newcomer_listing(mask_folder), known_mask_files);
            if (photos.empty() || masks.empty()) {
                ipc_status.is_busy_newcomer_queue = false;
                return;
            }
            ipc_status.is_busy_newcomer_queue = true;
            leave_current_subject();
            load_photo(photos[0], false, false, true, true);
            load_mask(masks[0], false, false, true, true);
            settle_new_subject();
            finish_subject();
            known_photo_files.insert(photos[0]);
            known_mask_files.insert(masks[0]);
        } else {
            std::vector<QString> const found = new_files(newcomer_listing(photo_folder), known_photo_files);
            if (found.empty()) {
                ipc_status.is_busy_newcomer_queue = false;
                return;
            }
            if (found.size() > 4 && cb_auto_ai_mask != nullptr && cb_auto_ai_mask->isChecked() &&
                settings.value(QStringLiteral("enable_newcomer_limiter"), true).toBool()) {
                cb_auto_ai_mask->setChecked(false);
                settings.setValue(QStringLiteral("auto_ai_mask"), cb_auto_ai_mask->isChecked());
                vg::message_box::warning(this, tr("Auto AI Masking Disabled"),
                                         tr("A lot (>4) of new files have been detected and the automatic AI mask "
                                            "calculation checkbox has been disabled.\nYou can disable this cost "
                                            "saving feature in the settings."));
            }
            ipc_status.is_busy_newcomer_queue = true;
            QString const new_file = found[0];
            leave_current_subject();
            {
                // The brush loader would start an AI mask of its own; the
                // one this subject needs is asked for below.
                hold_auto_ai_mask = true;
                on_scope_exit release_hold([this] { hold_auto_ai_mask = false; });
                load_photo(new_file, false, false, true, true);
            }
            bool const ai_mask_needed = cb_auto_ai_mask != nullptr && cb_auto_ai_mask->isChecked() && !ai_mask_ready;
            if (ai_mask_needed) {
                trace_ai_mask("newcomer_detector scheduled ai mask ", "new_files[0]", new_file, text_of(le_file_photo),
                              ai_mask_ready);
                // The watcher stays blocked until the mask has come back.
                unblock.release();
                newcomer_ai_mask_pending = true;
                auto const completed = std::make_shared<bool>(false);
                calc_ai_mask(false, false, [this, new_file, completed] {
                    *completed = true;
                    on_newcomer_ai_mask_done(new_file, true);
                });
                // No task could be started: the completion still runs, from
                // the event loop, or the watcher would stay blocked for good.
                if (!*completed && ai_folder_running != 2)
                    QTimer::singleShot(0, this, [this, new_file] { on_newcomer_ai_mask_done(new_file, true); });
                return;
            }
            settle_new_subject();
            finish_subject();
            known_photo_files.insert(new_file);
        }
    }
}

void MainWindow::on_newcomer_ai_mask_done(QString const& new_file, bool run_again)
{
    newcomer_ai_mask_pending = false;
    trace_ai_mask("newcomer_detector finished ai mask ", "new_file", new_file, text_of(le_file_photo), ai_mask_ready);
    update_images();
    if (settings.value(QStringLiteral("auto_save_only_when_loading"), false).toBool())
        auto_save();
    markings_changed = false;
    settings_changed = false;
    if (navigation_view != nullptr)
        navigation_view->fit();
    known_photo_files.insert(new_file);
    if (run_again)
        newcomer_detector();
    // A run above that scheduled the next AI mask keeps the watcher blocked
    // until that one completes: a directory change meanwhile would find the
    // photo being masked still new and load it again.
    if (!newcomer_ai_mask_pending)
        unblock_newcomer_watcher();
}
