// The thumbnail strip under the views: one button per photo of the current
// folder (per photo and mask pair in the photo-and-mask variant), and the
// thumbnails the folder's side files hold.

#include "main_window/main_window.h"

#include "files/brush_record.h"
#include "files/folder_listing.h"
#include "files/folder_pairing.h"
#include "files/side_file_writer.h"
#include "frame/settings_value.h"
#include "viewport/vg_graphics_view_external.h"
#include "viewport/widget_thumbnail.h"

#include <vg/core/scoped_timer.h>
#include <vg/metadata/exiftool.h>
#include <vg/widgets/lineedit.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLayoutItem>
#include <QScrollArea>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

namespace {

using pair_list = std::vector<std::pair<QString, QString>>;

// The strip's pairs are the pairs a step goes by (one pairing for every
// way a subject is chosen): a click never loads one subject's photo with
// another's mask shot, and a shot no partner can be told for gets no button.
pair_list pair_files(std::set<QString> const& photos, std::set<QString> const& masks, bool shared_folder)
{
    if (shared_folder)
        return pair_shared_folder(photos).pairs;
    if (photos.empty() || masks.empty())
        return {};
    return pair_separate_folders(photos, masks).pairs;
}

QString field_text(vg::lineedit const* field)
{
    return field != nullptr ? field->text() : QString();
}

}  // namespace

void MainWindow::update_thumbnails()
{
    vg::scoped_timer timer("update_thumbnails");
    photo_files.clear();
    mask_files.clear();

    QString const photo_text = field_text(le_file_photo);
    QString const mask_text = field_text(le_file_mask);
    // The listing depends on the folder and on where the current name
    // starts and whether it is hidden.
    auto listing = [this](QString const& folder, QString const& current) {
        int const cut = current.lastIndexOf(QLatin1Char('/'));
        QString const key = QStringLiteral("strip\n") + folder + QLatin1Char('\n') + current.left(cut + 1) +
                            (listing_admits_entry(current, current.left(cut + 1) + QStringLiteral(".")) ? "1" : "0");
        return kept_listing(
            folder, key, [&] { return list_folder_images(folder, current); },
            [&](QString const& name) { return listed_image_path(folder, current, name); });
    };
    if (!photo_text.isEmpty())
        photo_files = listing(photo_folder, photo_text);
    // Mask shots whose names begin with "." never get a button: the rule is
    // applied as for a current name without one.
    if (mask_file_variant && !mask_text.isEmpty()) {
        int const cut = mask_text.lastIndexOf(QLatin1Char('/'));
        QString const mask_rule = mask_text.left(cut + 1);
        // One folder for both is listed once: the photo listing holds every
        // file the mask rule admits.
        if (!photo_text.isEmpty() && mask_folder == photo_folder && photo_text.lastIndexOf(QLatin1Char('/')) == cut) {
            for (QString const& path : photo_files)
                if (listing_admits_entry(mask_rule, path))
                    mask_files.insert(mask_files.end(), path);
        } else {
            mask_files = listing(mask_folder, mask_rule);
        }
    }

    if (external_view != nullptr) {
        external_view->update();
        external_view->fit();
    }
    update();

    pair_list pairs;
    if (!mask_file_variant) {
        for (QString const& photo : photo_files)
            pairs.emplace_back(photo, photo);
    } else {
        bool const shared_folder =
            photo_folder == mask_folder &&
            ((!photo_text.isEmpty() && photo_text != mask_text) || photo_text == photo_folder ||
             mask_text == mask_folder);
        pairs = pair_files(photo_files, mask_files, shared_folder);
    }
    std::sort(pairs.begin(), pairs.end());
    timer.lap("listing");
    if (thumbnail_layout == nullptr)
        return;
    // Without a strip to show them in, no buttons are kept.
    if (thumbnail_area == nullptr)
        pairs.clear();

    // The strip changes by what changed: the buttons before and after the
    // pairs that differ stay, and only those between are made anew. A shot
    // landing in the hot folder adds one button instead of rebuilding a
    // strip of thousands.
    auto button_at = [this](int i) { return qobject_cast<widget_thumbnail*>(thumbnail_layout->itemAt(i)->widget()); };
    auto shows = [](widget_thumbnail const* button, std::pair<QString, QString> const& pair) {
        return button != nullptr && button->photo_path == pair.first && button->mask_path == pair.second;
    };
    int const old_count = thumbnail_layout->count();
    int const new_count = static_cast<int>(pairs.size());
    int same_front = 0;
    while (same_front < old_count && same_front < new_count && shows(button_at(same_front), pairs[same_front]))
        ++same_front;
    int same_back = 0;
    while (same_back < old_count - same_front && same_back < new_count - same_front &&
           shows(button_at(old_count - 1 - same_back), pairs[new_count - 1 - same_back]))
        ++same_back;

    // The buttons that go leave the layout first, then go at once, all but
    // one whose click is being handled (that one must outlive the handler
    // and goes once control returns to the event loop). Left for the event
    // loop, each would search the new buttons' layout as it goes.
    std::vector<QWidget*> old_buttons;
    for (int i = same_front; i < old_count - same_back; ++i) {
        QLayoutItem* item = thumbnail_layout->takeAt(same_front);
        if (QWidget* button = item->widget())
            old_buttons.push_back(button);
        delete item;
    }
    for (QWidget* button : old_buttons) {
        auto* thumbnail = qobject_cast<widget_thumbnail*>(button);
        if (thumbnail != nullptr && thumbnail->click_running) {
            // Losing the focus as it would when deleted, without handing it
            // on when the strip is hidden below.
            if (button->hasFocus())
                button->clearFocus();
            button->hide();
            button->deleteLater();
        } else {
            delete button;
        }
    }

    timer.lap("diff");
    // The buttons that stay show the image buffer as it is now, and (AI)
    // what their side files hold now.
    for (int i = 0; i < thumbnail_layout->count(); ++i)
        if (widget_thumbnail* button = button_at(i))
            button->refresh();

    timer.lap("refresh");
    if (thumbnail_area == nullptr)
        return;
    int const adding = new_count - same_front - same_back;
    if (adding > 0) {
        // Buttons added to a visible strip are shown one by one from the
        // event queue, each searching the queue again; added to a hidden
        // strip they are shown together with it. A few are shown as they
        // come.
        QWidget* const strip = thumbnail_area->widget();
        bool const hide_while_adding = strip != nullptr && strip->isVisible() && adding > 8;
        if (hide_while_adding)
            strip->hide();
        for (int i = 0; i < adding; ++i) {
            auto const& [photo, mask] = pairs[same_front + i];
            thumbnail_layout->insertWidget(same_front + i, new widget_thumbnail(photo, mask, strip));
        }
        if (hide_while_adding)
            strip->show();
    }
    timer.lap("add");
    // The current subject's frame moves with it.
    if (QWidget* const strip = thumbnail_area->widget())
        strip->update();
    QTimer::singleShot(1, this, &MainWindow::on_thumbnail_strip_built);
}

void MainWindow::on_thumbnail_strip_built()
{
    if (thumbnail_layout == nullptr || thumbnail_area == nullptr)
        return;
    // The new buttons get their places, and the strip its scroll range, from
    // layout requests that may still be queued behind this call.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QString const current = field_text(le_file_photo);
    for (int i = 0; i < thumbnail_layout->count(); ++i) {
        auto* button = qobject_cast<widget_thumbnail*>(thumbnail_layout->itemAt(i)->widget());
        if (button != nullptr && button->photo_path == current) {
            thumbnail_area->ensureWidgetVisible(button, 50, 50);
            return;
        }
    }
}

void MainWindow::on_thumbnail_clicked(QString const& photo, QString const& mask)
{
    // Clicked while another change lets events through: dropped, as a
    // step is.
    if (subject_changing())
        return;
    vg::scoped_timer timer("clicked thumbnail");
    subject_change const change(*this);
    decode_pair_ahead(photo, mask);
    save_brush(false, QString());
    timer.lap("save_brush");
    if (!settings_value::read_bool(settings, QStringLiteral("auto_save_only_when_loading"), false))
        auto_save();
    // With "only immediately after loading" the subject clicked is saved
    // once it is composed, as after a step.
    if (mask_file_variant) {
        load_subject_pair(photo, mask, false, false);
        timer.lap("load_subject_pair");
    } else {
        load_photo(photo, true, true, true, true);
    }
    decode_next_pair_ahead();
}

void MainWindow::load_thumbnails(QString const& path)
{
    if (path.isEmpty())
        return;
    QString const folder = QFileInfo(path).absolutePath();
    if (folder == thumbnails_read_folder)
        return;
    thumbnails_read_folder = folder;
    // What the folder's side files hold now is read again, as it would be
    // when the folder is opened: what was kept of them goes.
    for (auto it = brush_cache.begin(); it != brush_cache.end();)
        it = QFileInfo(it->first).absolutePath() == folder ? brush_cache.erase(it) : std::next(it);
    side_file_thumbnails_asked.clear();
    side_file_thumbnails_wanted.clear();
}

void MainWindow::want_side_file_thumbnail(QString const& key)
{
    if (thumbnails_read_folder.isEmpty() || !side_file_thumbnails_asked.insert(key).second)
        return;
    side_file_thumbnails_wanted.push_back(key);
    if (!side_file_thumbnail_timer.isSingleShot()) {
        side_file_thumbnail_timer.setSingleShot(true);
        connect(&side_file_thumbnail_timer, &QTimer::timeout, this, &MainWindow::read_wanted_side_file_thumbnails);
    }
    if (!side_file_thumbnail_timer.isActive())
        side_file_thumbnail_timer.start(0);
}

void MainWindow::read_wanted_side_file_thumbnails()
{
    // Not inside the waits of a load, a save or a hot-folder run: exiftool
    // is theirs then.
    if (newcomer_run_active || saves_running > 0 || updates_suspended) {
        side_file_thumbnail_timer.start(50);
        return;
    }
    std::vector<QString> const wanted = std::move(side_file_thumbnails_wanted);
    side_file_thumbnails_wanted.clear();
    bool read_any = false;
    for (QString const& key : wanted) {
        // Only the side files of the folder opened last, as a button of
        // another folder's strip would not have them read.
        if (QFileInfo(key).absolutePath() != thumbnails_read_folder)
            continue;
        QString const brush = key + QStringLiteral(".brush");
        brush_file::side_files().wait_for(brush);
        if (!QFileInfo(brush).isFile())
            continue;
        vg::exif_tag_map const tags = vg::exiftool::read_tags(brush, false, false);
        auto const description = tags.find(QStringLiteral("Description"));
        if (description == tags.end())
            continue;
        std::optional<brush_file::description_contents> const contents =
            brush_file::read_description(description->second.toUtf8().toStdString());
        if (!contents || !contents->fields.thumbnail_png)
            continue;
        // One the window made meanwhile (the subject shown, or saved) is newer.
        read_any = brush_cache.emplace(key, contents->thumbnail).second || read_any;
    }
    if (read_any && thumbnail_area != nullptr && thumbnail_area->widget() != nullptr)
        thumbnail_area->widget()->update();
}
