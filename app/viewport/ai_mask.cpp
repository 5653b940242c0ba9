// The AI mask of the current photo, or of every photo of its folder that has
// none yet: the request to the AI task, the result taken into the working
// state and the steps of a folder run.

#include "main_window/main_window.h"

#include "files/folder_listing.h"

#include "viewport/vg_graphics_view.h"
#include "viewport/widget_thumbnail.h"

#include <vg/widgets/button_dark.h>
#include <vg/widgets/lineedit.h>
#include <vg/widgets/message_box.h>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QTimer>

#include <algorithm>
#include <any>
#include <iostream>
#include <optional>

namespace {

QString current_photo_path(MainWindow const& w)
{
    return w.le_file_photo != nullptr ? w.le_file_photo->text() : QString();
}

}  // namespace

void MainWindow::end_ai_mask_request()
{
    ai_folder_running = 0;
    // A folder run has ended: what waited for it comes now.
    ai_folder_piece.reset();
    if (b_calculate_ai_mask != nullptr)
        b_calculate_ai_mask->setEnabled(true);
    if (b_calculate_ai_folder != nullptr) {
        b_calculate_ai_folder->setEnabled(true);
        b_calculate_ai_folder->setText(tr("Calculate All in Folder"));
    }
    repaint_thumbnails(thumbnail_layout);
}

void MainWindow::calc_ai_mask(bool all_in_folder, bool no_rescan, std::function<void()> const& callback)
{
    if (!ai_integration_enabled) {
        // A folder run that cannot start lets go of what it holds.
        if (all_in_folder)
            end_ai_mask_request();
        return;
    }
    ai_mask_request const request{all_in_folder, callback, current_photo_path(*this)};

    if (all_in_folder && ai_folder_queue.isEmpty() && !no_rescan) {
        QString const current = request.photo_path;
        if (current.isEmpty()) {
            end_ai_mask_request();
            return;
        }
        for (;;) {
            QList<QFileInfo> const entries = folder_image_entries(photo_folder);
            for (QFileInfo const& entry : entries) {
                if (listing_admits_entry(current, entry.absoluteFilePath()) &&
                    !side_file_holds_ai_mask(entry.absoluteFilePath()))
                    ai_folder_queue.append(entry);
            }
            if (!ai_folder_queue.isEmpty())
                break;
            if (entries.isEmpty() &&
                vg::message_box::critical(
                    nullptr, tr("Error: Empty / non-existing folder: %1").arg(photo_folder),
                    tr("This folder is empty or could not be opened:\n%1\nDoes it still exist? Is the drive plugged "
                       "in / reachable?")
                        .arg(photo_folder),
                    QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry) == QMessageBox::Retry)
                continue;
            end_ai_mask_request();
            return;
        }
    }

    if (all_in_folder && ai_mask_ready) {
        on_ai_mask_task_done(request, true, nullptr);
        return;
    }

    // The task takes its own copy of the photo.
    vg::ml_task_handle* const handle = ml_integration.get_background_mask(photo_original);
    if (handle == nullptr) {
        end_ai_mask_request();
        return;
    }
    std::cout << "\"Task given \"" << ": " << "Task given " << " " << "image_input.size()" << ": "
              << photo_original.width() << "x" << photo_original.height() << " "
              << "MainWindow::instance->le_open_file_input->text()" << ": " << request.photo_path.toStdString() << " "
              << std::endl;

    ai_folder_running = 2;
    repaint_thumbnails(thumbnail_layout);

    connect(handle, &vg::ml_task_handle::finished, this, [this, request, handle](bool success) {
        handle->deleteLater();
        on_ai_mask_task_done(request, success, handle);
    });
    connect(handle, &vg::ml_task_handle::ready, this, [] { qDebug("Task success."); });
    connect(handle, &vg::ml_task_handle::failed, this,
            [this, request](vg::ml_task_error error, QString const& error_detail) {
                qDebug("Task failed: '%s' (%d).", error_detail.toUtf8().constData(), error);
                // A hot-folder shot's mask: nobody is there to answer.
                std::optional<vg::message_box::unattended_scope> unattended;
                if (newcomer_ai_mask_pending)
                    unattended.emplace();
                vg::message_box::critical(this, tr("Error while getting AI mask"),
                                          tr("Error while getting AI mask: ") + error_detail, QMessageBox::Ok);
                if (request.callback)
                    request.callback();
            });
}

void MainWindow::on_ai_mask_task_done(ai_mask_request const& request, bool success, vg::ml_task_handle* handle)
{
    if (!success) {
        end_ai_mask_request();
        return;
    }

    if (handle != nullptr) {
        // The user or a loader may have moved on while the task ran: the mask
        // belongs to the photo it was asked for, not to the one shown now.
        QString const current = current_photo_path(*this);
        std::any result = handle->get_result();
        auto* plane = std::any_cast<vg::image_unified_w8>(&result);
        if (current != request.photo_path || plane == nullptr) {
            if (plane == nullptr)
                qWarning("The AI task of %s gave no mask plane.", qUtf8Printable(request.photo_path));
            else
                qDebug("AI mask of %s dropped: the current photo is now %s.", qUtf8Printable(request.photo_path),
                       qUtf8Printable(current));
            end_ai_mask_request();
            if (request.callback)
                request.callback();
            return;
        }
        mask_plane = std::move(*plane);
        // The mask lives in the side file's picture: without this a photo
        // whose side file exists would keep its old picture, lose the mask
        // and be queued again by every rescan of a folder run.
        markings_changed = true;
        update_histogram();
        update_image_mask_combined_rotated();
        std::cout << "\"Task gave \"" << ": " << "Task gave " << " " << "image_ai_mask_original.size()" << ": "
                  << mask_plane.width() << "x" << mask_plane.height() << " "
                  << "MainWindow::instance->le_open_file_input->text()" << ": " << current.toStdString() << " "
                  << std::endl;
        if (view_mode == 1 && view != nullptr) {
            QRectF const scene = view->sceneRect();
            QRectF const wanted(0, 0, mask_plane.width(), mask_plane.height());
            if (!qFuzzyCompare(scene.x(), wanted.x()) || !qFuzzyCompare(scene.y(), wanted.y()) ||
                !qFuzzyCompare(scene.width(), wanted.width()) || !qFuzzyCompare(scene.height(), wanted.height()))
                set_main_scene_rect(wanted);
        }
        update_images();
    }

    if (request.all_in_folder) {
        if (!ai_folder_queue.isEmpty()) {
            ai_folder_running = 1;
            do {
                QCoreApplication::processEvents();
                save_brush(false, QString());
                QCoreApplication::processEvents();
                ai_mask_ready = false;
                QFileInfo const next = ai_folder_queue.takeFirst();
                load_photo(next.absoluteFilePath(), true, false, true, true);
            } while (ai_mask_ready && !ai_folder_abort && !close_pending && !ai_folder_queue.isEmpty());
        }
        // A close waits for the run: it stops at this subject, as Abort.
        if (!ai_folder_abort && !close_pending) {
            QTimer::singleShot(0, this, [this] { calc_ai_mask(true, false); });
            return;
        }
    }
    end_ai_mask_request();
    if (request.callback)
        request.callback();
}
