// Stepping through the photo and mask folders: the previous/next arrows of
// the photo panel (and folder export) move to the neighbouring file of the
// folder listing, photo and mask kept in pairs.
//
// A step saves the subject it leaves before it moves. Whatever stops a step
// after its path field has moved (a cancelled or failed load, a chain that
// ends between its steps) puts the field and the folder back to the file the
// window holds: the next side-file save goes by that field, and must not
// write one subject's state into another subject's file.

#include "main_window/main_window.h"

#include "files/file_name_refusals.h"
#include "files/folder_listing.h"
#include "files/folder_pairing.h"
#include "files/image_buffer.h"
#include "files/image_file_loading.h"
#include "files/memory_shortfall.h"
#include "frame/settings_value.h"
#include "main_window/on_scope_exit.h"
#include "viewport/vg_dial.h"
#include "viewport/vg_graphics_view.h"
#include "viewport/vg_graphics_view_navigation.h"

#include <vg/core/scoped_timer.h>
#include <vg/widgets/bw_optimizer.h>
#include <vg/widgets/checkbox.h>
#include <vg/widgets/lineedit.h>
#include <vg/widgets/message_box.h>

#include <QAbstractButton>
#include <QPushButton>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace {

using photo_image = vg::image_unified<vg::image_freeimage>;

QString folder_of(QString const& path)
{
    return QFileInfo(path).absolutePath() + QLatin1Char('/');
}

bool auto_save_only_when_loading(MainWindow const& w)
{
    return settings_value::read_bool(w.settings, QStringLiteral("auto_save_only_when_loading"), false);
}

// A path field and its folder member as they were before a step moved them.
struct field_position {
    vg::lineedit* field;
    QString* folder;
    QString text;
    QString folder_value;

    field_position(vg::lineedit* f, QString& folder_member)
        : field(f), folder(&folder_member), text(f != nullptr ? f->text() : QString()), folder_value(folder_member)
    {
    }
    void put_back() const
    {
        if (field != nullptr)
            field->setText(text);
        *folder = folder_value;
    }
};

// Where the view stood before a step. While a step that then stops had let
// go of the outgoing photo, the view may have been fitted to the empty
// scene (100 %): it goes back where the user had it.
struct view_place {
    MainWindow& w;
    QTransform transform;
    int x = 0;
    int y = 0;

    explicit view_place(MainWindow& window) : w(window)
    {
        if (w.view == nullptr)
            return;
        transform = w.view->transform();
        x = w.view->horizontalScrollBar()->value();
        y = w.view->verticalScrollBar()->value();
    }
    void put_back() const
    {
        if (w.view == nullptr || w.view->transform() == transform)
            return;
        w.view->setTransform(transform, false);
        w.view->horizontalScrollBar()->setValue(x);
        w.view->verticalScrollBar()->setValue(y);
        if (w.zoom_changed)
            w.zoom_changed();
    }
};

struct image_sizes {
    int photo_width, photo_height, mask_width, mask_height;

    explicit image_sizes(MainWindow const& w)
        : photo_width(w.photo.width()),
          photo_height(w.photo.height()),
          mask_width(w.image_mask_rotated.width()),
          mask_height(w.image_mask_rotated.height())
    {
    }
    bool operator!=(image_sizes const& o) const
    {
        return photo_width != o.photo_width || photo_height != o.photo_height || mask_width != o.mask_width ||
               mask_height != o.mask_height;
    }
};

// Retry (true) or Cancel (false).
bool retry_empty_folder(QString const& folder)
{
    return vg::message_box::critical(
               nullptr, MainWindow::tr("Error: Empty directory: %1").arg(folder),
               MainWindow::tr("Can't step through a directory that is empty or can't be reached:\n\"%1\"\nDoes it "
                              "still exist? Is the drive plugged in / reachable?")
                   .arg(folder),
               QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry) == QMessageBox::Retry;
}

// The end of a step that moved something: Fit once the new sizes are known,
// the navigator and the optimiser's handle follow.
void finish_step(MainWindow& w, image_sizes const& before)
{
    if (image_sizes(w) != before && w.b_zoom_fit != nullptr)
        QTimer::singleShot(0, w.b_zoom_fit, &QAbstractButton::click);
    if (w.navigation_view != nullptr)
        w.navigation_view->fit();
    if (w.black_white_point != nullptr)
        w.black_white_point->update_value_midrange_by_value();
    w.settings_changed = false;
}

enum class inline_load { loaded, not_convertible, cancelled };

// The photo loading of a step: the outgoing photo into the buffer, the new
// one from the buffer or the drive, in its working form. Anything but
// `loaded` leaves the window holding the photo it held.
inline_load load_stepped_photo(MainWindow& w, QString const& path)
{
    QString const previous_path = w.photo_path;
    image_file_loading::file_state const previous_time = w.photo_time;
    bool const buffered =
        w.photo_original && image_buffer_take(w, w.photo_original, w.photo_path, w.photo_time, buffered_photo);
    bool const correct_orientation = w.corrects_orientation();
    bool const bilinear = w.cb_rotation_bilinear != nullptr && w.cb_rotation_bilinear->isChecked();

    std::optional<vg::scoped_timer> timer(std::in_place, "load photo");
    w.photo_path = path;
    image_file_loading::file_state read_as;
    photo_image loaded = image_buffer_find(w, path, read_as, buffered_photo);
    bool const is_folder = QFileInfo(path).isDir();
    // Decoded, the next photo takes the outgoing one's memory; a load that
    // does not come through decodes the outgoing one again.
    bool const let_go = !loaded && !buffered && !is_folder && w.photo_original;
    if (let_go) {
        w.photo_original = photo_image();
        w.photo = photo_image();
    }
    auto bring_back = [&] {
        if (!let_go || w.photo_original)
            return;
        w.photo_original = image_file_loading::decode_again(previous_path, correct_orientation, false);
        image_file_loading::make_working_photo(w.photo_original, w.photo, w.rotation_angle(), bilinear,
                                               w.display_profile);
    };
    auto give_up = [&] {
        w.photo_path = previous_path;
        w.photo_time = previous_time;
        if (buffered && !image_buffer_copy_back(w, w.photo_original, previous_path, buffered_photo))
            w.photo_original = image_file_loading::decode_again(previous_path, correct_orientation, false);
        else if (!buffered)
            bring_back();
    };

    if (loaded) {
        timer->name += " from buffered images";
    } else if (!image_file_loading::decode_from_drive(path, is_folder, correct_orientation, loaded, read_as, timer->name,
                                                      {}, bring_back)) {
        timer.reset();
        give_up();
        return inline_load::cancelled;
    }

    if (!image_file_loading::to_photo_form(loaded)) {
        timer.reset();
        give_up();
        return inline_load::not_convertible;
    }
    w.photo_time = read_as;
    w.photo_original = std::move(loaded);

    image_file_loading::make_working_photo(w.photo_original, w.photo, w.rotation_angle(), bilinear,
                                           w.display_profile);
    if (!w.mask_file_variant)
        w.update_histogram();
    return inline_load::loaded;
}

}  // namespace

std::optional<folder_pairs> MainWindow::pairs_of_shown_folders() const
{
    if (!mask_file_variant || le_file_photo == nullptr || le_file_mask == nullptr)
        return std::nullopt;
    QString const photo = le_file_photo->text();
    QString const mask = le_file_mask->text();
    if (photo.isEmpty() || mask.isEmpty())
        return std::nullopt;
    std::set<QString> const photos = list_folder_images(folder_of(photo), photo);
    if (photos.empty())
        return std::nullopt;
    // Photo and mask shot of one folder, the fields on two of its files (or
    // on the folder itself, after a delete took its last subject).
    if (folder_of(photo) == folder_of(mask) && photo_folder == mask_folder && (photo != mask || photo == photo_folder))
        return pair_shared_folder(photos);
    std::set<QString> const masks = list_folder_images(folder_of(mask), mask);
    if (masks.empty())
        return std::nullopt;
    return pair_separate_folders(photos, masks);
}

namespace {

// The pair a step of the photo-and-mask variant goes to; none where the
// step goes its own way (a folder that lists nothing, which the step's
// chain reports).
std::optional<paired_step> plan_pair_step(MainWindow const& w, std::optional<folder_pairs> const& pairs,
                                          bool backwards)
{
    if (!pairs)
        return std::nullopt;
    return step_among_pairs(*pairs, w.le_file_photo->text(), w.le_file_mask->text(), backwards);
}

}  // namespace

namespace {

// A notice names this many shots at most; the log names them all.
constexpr int shots_named_in_a_notice = 5;

QString shot_lines(std::vector<QString> const& shots, int at_most)
{
    QStringList lines;
    int const shown = at_most < 0 ? int(shots.size()) : std::min(int(shots.size()), at_most);
    for (int i = 0; i < shown; ++i)
        lines << QDir::toNativeSeparators(shots[std::size_t(i)]);
    if (int(shots.size()) > shown)
        lines << MainWindow::tr("and %n more (the log names them all)", nullptr, int(shots.size()) - shown);
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

QString MainWindow::unpaired_shots_text(paired_step const& step) const
{
    if (step.unpaired.empty())
        return QString();
    return tr("No partner can be told for these shots; they are passed over:\n%1")
        .arg(shot_lines(step.unpaired, shots_named_in_a_notice));
}

void MainWindow::show_pairing_notice(QString const& text)
{
    if (text.isEmpty()) {
        if (pairing_notice != nullptr)
            pairing_notice->hide();
        return;
    }
    if (view == nullptr)
        return;
    if (pairing_notice == nullptr) {
        pairing_notice = new QLabel(view);
        pairing_notice->setObjectName(QStringLiteral("pairing_notice"));
        pairing_notice->setWordWrap(true);
        pairing_notice->setAttribute(Qt::WA_TransparentForMouseEvents);
        pairing_notice->setStyleSheet(
            QStringLiteral("background-color:rgba(20,20,20,200);color:rgb(230,230,230);padding:6px;"));
    }
    pairing_notice->setText(text);
    pairing_notice->setFixedWidth(std::max(200, view->width() - 20));
    pairing_notice->adjustSize();
    pairing_notice->move(10, std::max(0, view->height() - pairing_notice->height() - 10));
    pairing_notice->show();
    pairing_notice->raise();
    // Words, not a box: they go by themselves once read, counted from the
    // last time they were said.
    int const said = pairing_notice->property("said").toInt() + 1;
    pairing_notice->setProperty("said", said);
    QTimer::singleShot(15000, pairing_notice, [notice = QPointer<QLabel>(pairing_notice), said] {
        if (notice && notice->property("said").toInt() == said)
            notice->hide();
    });
}

bool MainWindow::log_passed_over(std::vector<QString> const& shots)
{
    // Named once, whichever way a step meets them: again only when a shot
    // not named before is among them.
    bool const anew = std::any_of(shots.begin(), shots.end(),
                                  [this](QString const& shot) { return passed_over_named.count(shot) == 0; });
    if (!anew)
        return false;
    // What was named of other folders tells nothing here.
    QString const folders = photo_folder + QLatin1Char('\n') + mask_folder;
    if (folders != passed_over_folders) {
        passed_over_named.clear();
        passed_over_folders = folders;
    }
    passed_over_named.insert(shots.begin(), shots.end());
    qWarning("%s", qUtf8Printable(tr("No partner can be told for these shots; they are passed over:\n%1")
                                      .arg(shot_lines(shots, -1))));
    return true;
}

void MainWindow::name_passed_over(std::vector<QString> const& shots)
{
    if (shots.empty() || !log_passed_over(shots))
        return;
    paired_step named;
    named.unpaired = shots;
    show_pairing_notice(unpaired_shots_text(named));
}

void MainWindow::say_no_step(std::vector<QString> const& unpaired, QString const& why)
{
    // Every key that makes no step is answered in words over the view; the
    // log names the shots in question once.
    log_passed_over(unpaired);
    qInfo("%s", qUtf8Printable(why));
    QString text = why;
    if (!unpaired.empty())
        text += QLatin1Char('\n') + tr("No partner can be told for these shots:\n%1")
                                          .arg(shot_lines(unpaired, shots_named_in_a_notice));
    show_pairing_notice(text);
}

bool MainWindow::photo_next_or_prev(bool load, bool recompose, bool save, bool backwards, bool with_brush,
                                    QString const& target)
{
    vg::scoped_timer timer("photo_next_or_prev");
    photo_files.clear();
    mask_files.clear();
    if (le_file_photo == nullptr || le_file_photo->text().isEmpty())
        return false;
    field_position const before(le_file_photo, photo_folder);
    QString current = before.text;

    // The result of the subject left is saved by the action that leaves it
    // (step_pair), before its chain moves anything: by the time a photo
    // step loads, the mask shot may already be the next subject's.
    if (!with_brush || save)
        save_brush(false, QString());

    std::set<QString> listing;
    for (;;) {
        photo_folder = folder_of(current);
        if (!target.isEmpty())
            break;
        listing = list_folder_images(photo_folder, current);
        photo_files.insert(listing.begin(), listing.end());
        if (!photo_files.empty())
            break;
        if (!retry_empty_folder(photo_folder)) {
            before.put_back();
            return false;
        }
        photo_files.clear();
        mask_files.clear();
    }

    image_sizes const sizes(*this);
    QString next;
    bool stepped = false;
    bool const within_memory = memory_shortfall::within(*this, next, [&] {
        // A folder whose files all decode but none becomes a photo would be
        // walked round for ever: one lap through the listing is enough.
        std::size_t skipped = 0;
        for (;;) {
            next = target.isEmpty() ? *listing_neighbour(photo_files, current, backwards) : target;
            if (target.isEmpty() || next != current)
                file_name_refusals::say_passed_over(photo_folder, current, next, backwards);
            le_file_photo->setText(next);
            if (!load)
                break;
            inline_load const result = load_stepped_photo(*this, next);
            if (result == inline_load::loaded)
                break;
            if (result == inline_load::cancelled) {
                before.put_back();
                return;
            }
            // The pair was chosen as a whole: a photo passed over here
            // would go on with the chosen mask shot.
            if (!target.isEmpty()) {
                qWarning("%s: %s cannot be loaded as a photo; the step is not made", "photo_next_or_prev",
                         qUtf8Printable(next));
                before.put_back();
                return;
            }
            if (++skipped >= photo_files.size()) {
                qWarning("%s: no file of %s could be loaded as a photo", "photo_next_or_prev",
                         qUtf8Printable(photo_folder));
                before.put_back();
                return;
            }
            current = next;
        }

        if (!mask_file_variant && with_brush)
            load_brush(false, QString());
        update_icc_lut();
        set_output_filename();
        if (recompose)
            update_images();
        finish_step(*this, sizes);
        stepped = true;
    });
    return within_memory && stepped;
}

bool MainWindow::mask_next_or_prev(bool load, bool recompose, bool save, bool backwards, bool with_brush,
                                   QString const& target)
{
    if (!mask_file_variant || le_file_mask == nullptr)
        return false;
    field_position const before(le_file_mask, mask_folder);
    QString const current = before.text;
    if (current.isEmpty()) {
        if (recompose) {
            update_images();
            if (navigation_view != nullptr)
                navigation_view->fit();
        }
        return false;
    }

    image_sizes const sizes(*this);
    mask_folder = folder_of(current);
    if (!with_brush || save)
        save_brush(false, QString());
    markings_changed = false;
    settings_changed = false;

    // The folder as it is now: what an earlier listing (the strip's, made
    // at the last load) held may have been deleted or moved away since. An
    // action that chose the pair from its own listing has the mask shot.
    mask_files = target.isEmpty() ? list_folder_images(mask_folder, current) : std::set<QString>{target};
    if (mask_files.empty()) {
        before.put_back();
        return false;
    }

    QString const next = target.isEmpty() ? *listing_neighbour(mask_files, current, backwards) : target;
    // In one folder with the photos the photo chain has named them.
    if (mask_folder != photo_folder && (target.isEmpty() || next != current))
        file_name_refusals::say_passed_over(mask_folder, current, next, backwards);
    le_file_mask->setText(next);
    if (load && !load_mask(next, true, false, with_brush, !auto_save_only_when_loading(*this))) {
        // A mask shot the memory did not suffice for took the subject with it.
        if (!le_file_mask->text().isEmpty())
            before.put_back();
        return false;
    }
    return memory_shortfall::within(*this, next, [&] {
        if (recompose)
            update_images();
        finish_step(*this, sizes);
    });
}

bool MainWindow::photo_next(bool load, bool recompose, bool save, bool with_brush)
{
    return photo_next_or_prev(load, recompose, save, false, with_brush);
}

bool MainWindow::photo_previous(bool load, bool recompose, bool save, bool with_brush)
{
    return photo_next_or_prev(load, recompose, save, true, with_brush);
}

bool MainWindow::mask_next(bool load, bool recompose, bool save, bool with_brush)
{
    return mask_next_or_prev(load, recompose, save, false, with_brush);
}

bool MainWindow::mask_previous(bool load, bool recompose, bool save, bool with_brush)
{
    return mask_next_or_prev(load, recompose, save, true, with_brush);
}

void MainWindow::on_previous_photo_clicked()
{
    step_pair(true);
}

void MainWindow::on_next_photo_clicked()
{
    step_pair(false);
}

std::vector<image_file_loading::shot_to_decode> MainWindow::shots_of_step(bool backwards) const
{
    QString const photo_path = le_file_photo != nullptr ? le_file_photo->text() : QString();
    if (photo_path.isEmpty())
        return {};
    if (!mask_file_variant) {
        std::set<QString> const listing = list_folder_images(folder_of(photo_path), photo_path);
        return {{listing_neighbour(listing, photo_path, backwards).value_or(QString()), false}};
    }
    std::optional<paired_step> const plan = plan_pair_step(*this, pairs_of_shown_folders(), backwards);
    if (!plan || plan->photo.isEmpty())
        return {};
    return {{plan->photo, false}, {plan->mask, true}};
}

bool MainWindow::step_to_pair(QString const& photo, QString const& mask, bool with_brush)
{
    auto const field = [](vg::lineedit const* f) { return f != nullptr ? f->text() : QString(); };
    // A photo or mask shot that cannot be loaded leaves the window with the
    // whole subject it had.
    QString const photo_left = photo_path;
    QString const mask_left = mask_path;
    photo_next_or_prev(true, false, false, false, with_brush, photo);
    if (field(le_file_photo) != photo)
        return false;
    if (!mask_next_or_prev(true, false, false, false, with_brush, mask) && field(le_file_mask) != mask) {
        restore_subject(photo_left, mask_left);
        return false;
    }
    return field(le_file_mask) == mask;
}

void MainWindow::decode_ahead(std::vector<image_file_loading::shot_to_decode> const& shots)
{
    for (auto const& shot : shots)
        if (!shot.path.isEmpty() && shots_ahead.holds(shot.path))
            return;
    shots_ahead.drop();
    if (!shots.empty())
        shots_ahead.start(shots, corrects_orientation());
}

void MainWindow::decode_next_pair_ahead()
{
    decode_ahead(shots_of_step(false));
}

void MainWindow::step_pair(bool backwards)
{
    // A key or click let through by a wait of another change (a save's
    // event turns) would start from half a subject: it is dropped.
    if (subject_changing())
        return;
    // Ended after everything below, the arrival's render and save included.
    subject_change const change(*this);
    // Photo and mask shot move to a pair of the one pairing of both folders,
    // worked out from one listing of each taken now: a pair that lands
    // while the step runs (its waits let events through) is met by the next
    // step or the hot folder, never half by this one. A window left without
    // a subject (by a delete) steps by the same pairing.
    std::optional<folder_pairs> const pairs = pairs_of_shown_folders();
    std::optional<paired_step> const plan = plan_pair_step(*this, pairs, backwards);
    // What is passed over is named once, in words over the view: no box
    // stands in the way of the next key.
    if (plan && plan->photo.isEmpty()) {
        say_no_step(pairs->unpaired, pairs->pairs.empty()
                                         ? tr("No step: no photo here has a mask shot that can be told as its own.")
                                         : tr("No step: the subject shown is the only one that can be told here."));
        return;
    }
    // A mask folder that lists nothing: the chain below would stop without
    // a word.
    if (!pairs && mask_file_variant && le_file_photo != nullptr && le_file_mask != nullptr &&
        !le_file_photo->text().isEmpty() && !le_file_mask->text().isEmpty() &&
        folder_of(le_file_mask->text()) != folder_of(le_file_photo->text()) &&
        !list_folder_images(folder_of(le_file_photo->text()), le_file_photo->text()).empty() &&
        list_folder_images(folder_of(le_file_mask->text()), le_file_mask->text()).empty()) {
        say_no_step({}, tr("No step: the mask shot folder \"%1\" holds no shot.")
                            .arg(QDir::toNativeSeparators(folder_of(le_file_mask->text()))));
        return;
    }
    if (plan)
        name_passed_over(plan->unpaired);
    // The pair this step moves to, decoded side by side on threads of their
    // own while the step saves the subject it leaves; the last step may
    // have decoded it already.
    decode_ahead(plan ? std::vector<image_file_loading::shot_to_decode>{{plan->photo, false}, {plan->mask, true}}
                      : shots_of_step(backwards));

    updates_suspended = true;
    // "Auto Save" saves a subject either when it is left or, with "only
    // immediately after loading", once when it is arrived at.
    bool const save_on_arrival = auto_save_only_when_loading(*this);
    bool arrived = false;
    struct finishing {
        MainWindow& w;
        bool backwards;
        bool save_on_arrival;
        bool const& arrived;
        std::optional<folder_pairs> const& pairs;
        ~finishing()
        {
            // Runs the knob's callback when a side file set the knob directly.
            if (w.dial_lut != nullptr)
                w.dial_lut->setValue_float(static_cast<float>(w.dial_lut->QAbstractSlider::value()) / 1000.0f, true);
            w.markings_changed = false;
            w.settings_changed = false;
            // Held on, the flag would keep every later save (closing, the
            // open dialogs) from writing the new subject's side file.
            w.skip_brush_saving = false;
            w.updates_suspended = false;
            w.update_images();
            // The subject arrived at, as it is composed now: its photo, its
            // mask shot and the state its side file brought.
            if (arrived && save_on_arrival)
                w.save_subject_in_background();
            // What the step did not take goes; the subject after this one is
            // decoded while the user looks at this one.
            image_file_loading::forget_handed_over();
            if (!pairs) {
                w.decode_ahead(w.shots_of_step(backwards));
                return;
            }
            // From the pairing this step listed the folders for.
            paired_step const next =
                step_among_pairs(*pairs, w.le_file_photo->text(), w.le_file_mask->text(), backwards);
            if (!next.photo.isEmpty())
                w.decode_ahead({{next.photo, false}, {next.mask, true}});
        }
    } const finish{*this, backwards, save_on_arrival, arrived, pairs};

    // The subject left is saved whole, its photo under its own mask shot,
    // before anything of the next one is loaded: the chain below moves the
    // mask shot first. Its files are written while the step goes on.
    bool const saved_when_left = !save_on_arrival && cb_auto_save != nullptr && cb_auto_save->isChecked();
    if (saved_when_left) {
        // Whatever an earlier save wrote is reported first: what follows
        // is this subject's.
        collect_background_save();
        leaving_save_whole = false;
    }
    if (!save_on_arrival)
        save_subject_in_background();

    QString const photo_target = plan ? plan->photo : QString();
    QString const mask_target = plan ? plan->mask : QString();
    auto photo_step = [&](bool load, bool recompose, bool save, bool with_brush) {
        return photo_next_or_prev(load, recompose, save, backwards, with_brush, photo_target);
    };
    auto mask_step = [&](bool load, bool recompose, bool save, bool with_brush) {
        return mask_next_or_prev(load, recompose, save, backwards, with_brush, mask_target);
    };

    if (!mask_file_variant) {
        arrived = photo_step(true, true, true, true);
        return;
    }

    // The fields as the held files have them. A chain that stops part-way
    // puts them back, and a shot it had loaded already (the mask shot of
    // separate folders, the photo of a shared one) makes way for the one
    // left: the window holds the whole subject it held.
    field_position const photo_held(le_file_photo, photo_folder);
    field_position const mask_held(le_file_mask, mask_folder);
    QString const photo_left = photo_path;
    QString const mask_left = mask_path;
    view_place const view_left(*this);
    auto stop = [&] {
        photo_held.put_back();
        mask_held.put_back();
        restore_subject(photo_left, mask_left);
        view_left.put_back();
        // The subject was not left after all: what the step wrote of it is
        // its save for the leave to come.
        if (saved_when_left)
            keep_stopped_step_save();
    };

    if (!photo && !(image_mask_rotated.width() > 0 && image_mask_rotated.height() > 0)) {
        skip_brush_saving = false;
        if (!mask_step(false, false, false, false)) {
            stop();
            return;
        }
    }

    bool const shared_folder =
        pairs ? pairs->shared_folder
              : photo_folder == mask_folder && le_file_photo != nullptr && le_file_mask != nullptr &&
                    !le_file_photo->text().isEmpty() && le_file_photo->text() != le_file_mask->text();
    if (shared_folder) {
        // Photo k, mask k, photo k+1, mask k+1: each moves two files, and
        // only the last two steps load.
        skip_brush_saving = false;
        if (!mask_step(false, false, true, false))
            return stop();
        skip_brush_saving = true;
        if (!photo_step(false, false, false, false))
            return stop();
        skip_brush_saving = true;
        if (!photo_step(true, false, false, false))
            return stop();
        skip_brush_saving = false;
        if (!mask_step(true, true, false, true))
            return stop();
    } else {
        skip_brush_saving = false;
        if (!mask_step(true, true, true, true))
            return stop();
        skip_brush_saving = true;
        if (!photo_step(true, false, false, false))
            return stop();
    }
    arrived = true;
}
