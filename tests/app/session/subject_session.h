// A session of the real program in remote mode on a private X server,
// driven with the keyboard and the mouse, a controller on 127.0.0.1 that
// counts the "ImageSaved" notices, and the files in the output folder: the
// fixture of the tests that look at what becomes of a subject's result.
//
// Subject k is a 480 x 320 photo of a colour of its own (darker on the
// left) and a back-lit mask shot, white with a black rectangle of its own:
// a result's colour tells whose photo it was cut from, the outline of its
// alpha whose mask shot. The edit made on each subject is a stroke of the
// black brush (fully transparent) down a column of its own, drawn with the
// mouse in the view; a result shows whose strokes cut through it.
//
// The panel's buttons are found where a window built in this process has
// them; the thumbnails by their names on the screen. Every wait polls with a
// generous limit. An exiftool wrapper can hold every read of a side file
// while the test wants, so that a command can arrive exactly while an
// action waits on one.

#pragma once

#include "app/support/main_window_builder.h"
#include "frame/hv_dialog_settings.h"
#include "main_window/main_window.h"
#include "support/app_driver.h"
#include "support/waiting.h"
#include "viewport/vg_graphics_view.h"

#include <vg/ipc/ipc_v2.h>
#include <vg/metadata/exiftool.h>
#include <vg/widgets/button_dark.h>
#include <vg/widgets/combobox.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

QString const program = test_support::built_program("app/halvern");
int const start_timeout_ms = 60000;
// A save of these small shots takes milliseconds; the limit is for a
// machine busy with other tests.
int const settle_ms = 20000;

// ---- the shots -------------------------------------------------------------------

constexpr int shot_width = 480;
constexpr int shot_height = 320;
// Subjects 1 to 6 lie in the folders from the start; 7 arrives in the hot folder.
constexpr int subjects = 7;
// A row inside every subject's rectangle, and a column inside every one of
// them and clear of every stroke (a stroke is about 30 pixels wide).
constexpr int probe_row = 150;
constexpr int colour_column = 360;

int stroke_column(int k)
{
    return 90 + 40 * (k - 1);
}

// No two share an edge; each holds every stroke column and the probe point.
QRect subject_rect(int k)
{
    return QRect(QPoint(10 + 8 * k, 20 + 12 * k), QPoint(359 + 16 * k, 199 + 14 * k));
}

QRgb base_colour(int k)
{
    static QRgb const colours[subjects] = {qRgb(230, 40, 40),  qRgb(40, 200, 60),  qRgb(50, 80, 230),
                                           qRgb(230, 200, 40), qRgb(200, 50, 210), qRgb(40, 200, 210),
                                           qRgb(240, 130, 30)};
    return colours[k - 1];
}

QRgb photo_colour(int k, int x)
{
    double const f = 0.55 + 0.45 * x / (shot_width - 1);
    QRgb const b = base_colour(k);
    return qRgb(int(qRed(b) * f + 0.5), int(qGreen(b) * f + 0.5), int(qBlue(b) * f + 0.5));
}

int distance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

bool write_photo(QString const& path, int k)
{
    QImage picture(shot_width, shot_height, QImage::Format_RGB32);
    for (int y = 0; y < shot_height; ++y)
        for (int x = 0; x < shot_width; ++x)
            picture.setPixel(x, y, photo_colour(k, x));
    return picture.save(path, "PNG");
}

// A back-lit mask shot: white, the subject `body` black.
bool write_backlit(QString const& path, QRect const& body)
{
    QImage backlit(shot_width, shot_height, QImage::Format_RGB32);
    backlit.fill(Qt::white);
    for (int y = body.top(); y <= body.bottom(); ++y)
        for (int x = body.left(); x <= body.right(); ++x)
            backlit.setPixel(x, y, qRgb(0, 0, 0));
    return backlit.save(path, "PNG");
}

bool write_mask(QString const& path, int k)
{
    return write_backlit(path, subject_rect(k));
}

// ---- what a result shows -----------------------------------------------------------

struct reading {
    QSize size;
    int photo = 0;  // whose photo its colour is; 0 for none
    int mask = 0;   // whose mask shot its alpha's outline is; 0 for none
    std::vector<int> strokes;

    bool operator==(reading const& o) const
    {
        return size == o.size && photo == o.photo && mask == o.mask && strokes == o.strokes;
    }
};

void PrintTo(reading const& r, std::ostream* os)
{
    *os << r.size.width() << " x " << r.size.height() << ", photo " << r.photo << ", mask " << r.mask
        << ", strokes of {";
    for (std::size_t i = 0; i < r.strokes.size(); ++i)
        *os << (i ? ", " : "") << r.strokes[i];
    *os << "}";
}

reading expected(int k, bool edited)
{
    reading r;
    r.size = QSize(shot_width, shot_height);
    r.photo = k;
    r.mask = k;
    if (edited)
        r.strokes = {k};
    return r;
}

reading read_result(QImage const& result)
{
    reading r;
    r.size = result.size();
    if (result.size() != QSize(shot_width, shot_height))
        return r;
    QImage const image = result.convertToFormat(QImage::Format_ARGB32);
    auto alpha = [&](int x, int y) { return qAlpha(image.pixel(x, y)); };

    QRgb const sample = image.pixel(colour_column, probe_row);
    if (qAlpha(sample) >= 250) {
        int best = 0;
        for (int k = 1; k <= subjects; ++k)
            if (best == 0 || distance(sample, photo_colour(k, colour_column)) <
                                 distance(sample, photo_colour(best, colour_column)))
                best = k;
        if (distance(sample, photo_colour(best, colour_column)) <= 12)
            r.photo = best;
    }

    // The outline at half opacity: the mask's softening leaves it in place.
    int left = shot_width, top = shot_height, right = -1, bottom = -1;
    for (int y = 0; y < shot_height; ++y)
        for (int x = 0; x < shot_width; ++x)
            if (alpha(x, y) >= 128) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    for (int k = 1; k <= subjects && right >= 0; ++k) {
        QRect const s = subject_rect(k);
        if (std::max({std::abs(left - s.left()), std::abs(top - s.top()), std::abs(right - s.right()),
                      std::abs(bottom - s.bottom())}) <= 3)
            r.mask = k;
    }

    for (int k = 1; k <= subjects; ++k)
        if (alpha(stroke_column(k), probe_row) < 64)
            r.strokes.push_back(k);
    return r;
}

reading read_result(QByteArray const& png)
{
    return read_result(QImage::fromData(png, "PNG"));
}

QByteArray bytes_of(QString const& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The side file beside a shot.
inline QString side_file_of(QString const& shot)
{
    return QFileInfo(shot).path() + "/" + QFileInfo(shot).completeBaseName() + ".brush";
}

// The strokes a side file's brush layer holds, by subject (black brush: a
// dark column; red carries the brush where the file is packed); none when
// there is no side file, {-1} when it cannot be read.
inline std::vector<int> strokes_in_side_file(QString const& path)
{
    std::vector<int> found;
    if (!QFileInfo::exists(path))
        return found;
    QImage const picture(path);
    if (picture.isNull())
        return {-1};
    for (int k = 1; k <= subjects; ++k) {
        QRgb const c = picture.pixel(stroke_column(k) * picture.width() / shot_width,
                                     probe_row * picture.height() / shot_height);
        if ((picture.isGrayscale() ? qGray(c) : qRed(c)) < 64)
            found.push_back(k);
    }
    return found;
}

// ---- the output folder ----------------------------------------------------------------

struct file_state {
    QByteArray bytes;
    long long modified_ns = 0;

    bool operator==(file_state const& o) const { return bytes == o.bytes && modified_ns == o.modified_ns; }
};

using folder_state = std::map<QString, file_state>;

// The results in `folder`. Hidden names are the file writer's temporaries
// (a result is written under one and renamed; encoding a result ahead has
// exiftool tag a stub under one): they come and go as a save runs.
folder_state state_of(QString const& folder)
{
    folder_state files;
    for (QString const& name : QDir(folder).entryList(QDir::Files)) {
        QString const path = folder + "/" + name;
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0)
            continue;
        files[name] = {bytes_of(path), info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec};
    }
    return files;
}

// The files written, changed or gone between the two states, but `allowed`;
// empty when there are none.
std::string touched(folder_state const& before, folder_state const& after, QString const& allowed = QString())
{
    QStringList names;
    for (auto const& [name, state] : after)
        if (name != allowed && (before.count(name) == 0 || !(before.at(name) == state)))
            names << name;
    for (auto const& [name, state] : before)
        if (name != allowed && after.count(name) == 0)
            names << name + " (gone)";
    return names.join(", ").toStdString();
}

// ---- where the window has its controls ----------------------------------------------

struct window_places {
    QRect view;
    QRect thumbnails;
    QPoint open_photo, previous_photo, next_photo, open_mask, open_lut, remove_single, settings;
    // In the Settings dialog.
    QPoint language, settings_ok;
};

// A window of the size of the program's, built here: its controls are laid
// out as the program lays out its own.
window_places places_in_window(QSize size)
{
    window_places places;
    std::unique_ptr<MainWindow> w = test_support::build_main_window(product_variant::photo_and_mask);
    w->resize(size);
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    QCoreApplication::processEvents();
    auto rect = [&](QWidget const* widget) { return QRect(widget->mapTo(w.get(), QPoint(0, 0)), widget->size()); };
    for (QAbstractButton* button : w->findChildren<QAbstractButton*>()) {
        if (button->toolTip().startsWith("Load a photo."))
            places.open_photo = rect(button).center();
        if (button->toolTip().startsWith("Load the mask."))
            places.open_mask = rect(button).center();
        if (button->toolTip().startsWith("Load a lookup table"))
            places.open_lut = rect(button).center();
    }
    places.remove_single = rect(w->b_remove_single).center();
    places.settings = rect(w->b_settings).center();
    places.previous_photo = rect(w->b_previous_photo).center();
    places.next_photo = rect(w->b_next_photo).center();
    places.view = rect(w->view);
    places.thumbnails = rect(w->thumbnail_area);
    {
        hv_dialog_settings dialog(w.get());
        dialog.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QCoreApplication::processEvents();
        auto in_dialog = [&](QWidget const* widget) { return widget->mapTo(&dialog, widget->rect().center()); };
        places.language = in_dialog(dialog.combo_language);
        places.settings_ok = in_dialog(dialog.b_ok);
    }
    w.reset();
    vg::exiftool::shutdown();
    return places;
}

// ---- the controller -----------------------------------------------------------------------

// The controlling application: answers the program's calls and keeps its
// "ActionDone" notices.
class controller_peer : public vg::ipc_v2_client {
public:
    controller_peer()
    {
        register_command("ActionDone", [this](QVariantMap arguments) {
            notices << arguments;
            return QVariant();
        });
    }

    int saved_notices() const
    {
        int n = 0;
        for (QVariantMap const& notice : notices)
            if (notice.value("Name") == "ImageSaved")
                ++n;
        return n;
    }

    // Calls received and not yet answered.
    bool calls_waiting() const { return executing_call || !call_queue.isEmpty(); }

    QList<QVariantMap> notices;
};

// ---- the sessions ----------------------------------------------------------------------

enum class layout { separate_folders, shared_folder };
enum class saving { when_left, when_arrived };

class subject_session : public test_support::display_suite<subject_session> {
protected:
    void SetUp() override
    {
        display_suite::SetUp();
        if (!set_up())
            return;
        ASSERT_TRUE(folder.isValid());
        out = folder.filePath("out");
        ASSERT_TRUE(QDir().mkpath(out));
    }

    void TearDown() override
    {
        controller.reset();
        if (run)
            run->kill();
    }

    // ---- set-up

    void make_shots(layout how)
    {
        bool const shared = how == layout::shared_folder;
        for (int k = 1; k <= subjects; ++k) {
            if (shared) {
                // Photo k, then its mask shot, in name order.
                photos[k] = folder.filePath(QString("shots/s%1a.png").arg(k));
                masks[k] = folder.filePath(QString("shots/s%1b.png").arg(k));
            } else {
                photos[k] = folder.filePath(QString("a_photos/s%1.png").arg(k));
                masks[k] = folder.filePath(QString("b_masks/s%1.png").arg(k));
            }
            // The last pair waits aside until it is dropped into the hot folder.
            QString const photo = k < subjects ? photos[k] : folder.filePath("incoming/photo.png");
            QString const mask = k < subjects ? masks[k] : folder.filePath("incoming/mask.png");
            ASSERT_TRUE(QDir().mkpath(QFileInfo(photo).absolutePath()) && QDir().mkpath(QFileInfo(mask).absolutePath()));
            ASSERT_TRUE(write_photo(photo, k)) << qPrintable(photo);
            ASSERT_TRUE(write_mask(mask, k)) << qPrintable(mask);
        }
    }

    void write_settings(saving when)
    {
        ASSERT_TRUE(test_support::write_saving_settings(folder.filePath("config"), out, when == saving::when_arrived));
    }

    // The program in remote mode with the test's settings, its controller
    // connected, Auto Save switched on (remote mode starts with it off) and
    // subject 1 loaded by the controller and shown.
    void start(layout how, saving when, QStringList const& environment = {})
    {
        ASSERT_NO_FATAL_FAILURE(make_shots(how));
        ASSERT_NO_FATAL_FAILURE(run_program(when, photos[1], masks[1], environment));
        ASSERT_TRUE(shows_subject(1));
    }

    // The program in remote mode on the shots the test laid out, the
    // controller connected, Auto Save on, `photo` and `mask` loaded by the
    // controller and found on the screen. HALVERN_SESSION_PROGRAM names
    // another build to run (an earlier one, to see a test fail on it).
    void run_program(saving when, QString const& photo, QString const& mask, QStringList const& environment = {})
    {
        ASSERT_NO_FATAL_FAILURE(write_settings(when));

        test_support::app_run::options options;
        options.environment << "XDG_CONFIG_HOME=" + folder.filePath("config") << environment;
        QString const other = qEnvironmentVariable("HALVERN_SESSION_PROGRAM");
        run = std::make_unique<test_support::app_run>(*display, other.isEmpty() ? program : other,
                                                      QStringList{"--enable-remote"}, options);
        ASSERT_TRUE(run->start()) << qPrintable(run->error());
        bool start_failed = false;
        window = run->wait_for_remote_window(start_timeout_ms, start_failed);
        ASSERT_FALSE(start_failed) << "the remote mode did not start: is port 2406 taken?\n"
                                   << run->output().constData();
        ASSERT_FALSE(window.isEmpty()) << run->output().constData();

        if (!places) {
            QSize const size = window_size();
            ASSERT_TRUE(size.isValid());
            places = std::make_unique<window_places>(places_in_window(size));
        }

        controller = std::make_unique<controller_peer>();
        ASSERT_TRUE(test_support::wait_until(
            [&] { return controller->is_connected() || controller->start("vg.halvern.ipc"); }, start_timeout_ms))
            << run->output().constData();
        ASSERT_TRUE(call("Query", {{"Value", "Version"}}));
        ASSERT_TRUE(call("DoAction", {{"Name", "EnableAutoMode"}}));

        ASSERT_TRUE(call("LoadFiles", {{"Photo", photo}, {"Mask", mask}}));
        ASSERT_NO_FATAL_FAILURE(find_photo_on_screen());
    }

    // The file at `path` taken (modified) `ms` after the epoch.
    static void taken_at(QString const& path, std::int64_t ms)
    {
        struct timespec times[2];
        times[0].tv_sec = times[1].tv_sec = ms / 1000;
        times[0].tv_nsec = times[1].tv_nsec = (ms % 1000) * 1000000;
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0) << qPrintable(path);
    }

    QSize window_size() const
    {
        QByteArray text;
        if (!display->xdotool({"getwindowgeometry", "--shell", window}, &text))
            return {};
        QSize size;
        for (QByteArray const& line : text.split('\n')) {
            if (line.startsWith("WIDTH="))
                size.setWidth(line.mid(6).toInt());
            if (line.startsWith("HEIGHT="))
                size.setHeight(line.mid(7).toInt());
        }
        return size;
    }

    // A command to the program, answered within the limit.
    bool call(QString const& command, QVariantMap const& arguments)
    {
        QPointer<vg::ipc_v2_response> response = controller->call_async(command, arguments);
        return response && response->await(start_timeout_ms);
    }

    // ---- what the user sees and does

    QImage grab() const { return display->grab(window); }

    bool in_view(QPoint p) const { return places->view.contains(p); }

    // The window point showing the photo's pixel (x, y).
    QPoint on_screen(double x, double y) const
    {
        return QPoint(photo_on_screen.left() + int(x * photo_on_screen.width() / shot_width),
                      photo_on_screen.top() + int(y * photo_on_screen.height() / shot_height));
    }

    // Where the view shows the photo: the photo view (F1) shows all of it,
    // saturated colours on the grey of the window.
    void find_photo_on_screen()
    {
        press("F1");
        bool const found = test_support::wait_until(
            [&] {
                QImage const shot = grab();
                if (shot.isNull())
                    return false;
                QRect const area = places->view & shot.rect();
                int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
                for (int y = area.top(); y <= area.bottom(); ++y)
                    for (int x = area.left(); x <= area.right(); ++x) {
                        QRgb const c = shot.pixel(x, y);
                        int const spread = std::max({qRed(c), qGreen(c), qBlue(c)}) -
                                           std::min({qRed(c), qGreen(c), qBlue(c)});
                        if (spread > 60) {
                            left = std::min(left, x);
                            right = std::max(right, x);
                            top = std::min(top, y);
                            bottom = std::max(bottom, y);
                        }
                    }
                // Nothing saturated yet (the photo is not drawn): keep waiting.
                if (right < 0)
                    return false;
                photo_on_screen = QRect(QPoint(left, top), QPoint(right, bottom));
                return right - left > 100 &&
                       std::abs(double(photo_on_screen.width()) / photo_on_screen.height() - 1.5) < 0.02;
            },
            settle_ms);
        press("F4");
        ASSERT_TRUE(found) << "the photo view does not show the whole photo";
    }

    // Until the view shows subject k's photo (in the composite, inside
    // every subject's rectangle).
    ::testing::AssertionResult shows_subject(int k)
    {
        QRgb seen = 0;
        bool const shown = test_support::wait_until(
            [&] {
                QImage const shot = grab();
                if (shot.isNull())
                    return false;
                seen = shot.pixel(on_screen(colour_column, probe_row));
                return distance(seen, photo_colour(k, colour_column)) <= 16;
            },
            settle_ms);
        if (shown)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the view does not show subject " << k << " (it shows "
                                             << qRed(seen) << ", " << qGreen(seen) << ", " << qBlue(seen) << ")";
    }

    void press(QString const& chord) { ASSERT_TRUE(run->send_keys(window, {chord})); }

    void click(QPoint at)
    {
        ASSERT_TRUE(display->xdotool({"mousemove", "--window", window, QString::number(at.x()),
                                      QString::number(at.y()), "click", "1"}));
        // Away from every control, so that no hover shows in later shots.
        display->xdotool({"mousemove", "1599", "999"});
    }

    // Subject k's stroke of the black brush, down its column from above the
    // photo to below it.
    void stroke(int k)
    {
        if (!brush_chosen) {
            press("1");
            brush_chosen = true;
        }
        int const x = stroke_column(k);
        QPoint const from = on_screen(x, -12);
        QPoint const to = on_screen(x, shot_height + 12);
        ASSERT_TRUE(in_view(from) && in_view(to));
        ASSERT_TRUE(display->xdotool({"mousemove", "--window", window, QString::number(from.x()),
                                      QString::number(from.y()), "mousedown", "1"}));
        for (int i = 1; i <= 12; ++i)
            ASSERT_TRUE(display->xdotool({"mousemove", "--window", window, QString::number(from.x()),
                                          QString::number(from.y() + (to.y() - from.y()) * i / 12)}));
        ASSERT_TRUE(display->xdotool({"mouseup", "1"}));
        display->xdotool({"mousemove", "1599", "999"});
        // The stroke shows: the checkerboard through the subject.
        ASSERT_TRUE(test_support::wait_until(
            [&] {
                QImage const shot = grab();
                return !shot.isNull() &&
                       distance(shot.pixel(on_screen(x, probe_row)), photo_colour(k, x)) > 40;
            },
            settle_ms))
            << "subject " << k << "'s stroke does not show in the view";
    }

    // The visible windows whose title begins with `start`.
    QStringList windows_starting(QString const& start) const { return display->windows_starting(start); }

    // The thumbnail of the i-th pair of the strip (from 0), found by the
    // names over the thumbnails: light text on the dark strip.
    void click_thumbnail(int index, int pairs)
    {
        std::vector<int> centres;
        bool const found = test_support::wait_until(
            [&] {
                QImage const shot = grab();
                if (shot.isNull())
                    return false;
                QRect const names(places->thumbnails.left(), places->thumbnails.top(), places->thumbnails.width(), 28);
                std::vector<int> columns;
                for (int x = names.left(); x <= names.right(); ++x)
                    for (int y = names.top(); y <= names.bottom(); ++y) {
                        QRgb const c = shot.pixel(x, y);
                        if (std::min({qRed(c), qGreen(c), qBlue(c)}) >= 140 &&
                            std::max({qRed(c), qGreen(c), qBlue(c)}) - std::min({qRed(c), qGreen(c), qBlue(c)}) <= 30) {
                            columns.push_back(x);
                            break;
                        }
                    }
                centres.clear();
                for (std::size_t i = 0; i < columns.size();) {
                    std::size_t j = i;
                    while (j + 1 < columns.size() && columns[j + 1] - columns[j] <= 10)
                        ++j;
                    centres.push_back((columns[i] + columns[j]) / 2);
                    i = j + 1;
                }
                return int(centres.size()) == pairs;
            },
            settle_ms);
        ASSERT_TRUE(found) << "the strip does not show " << pairs << " thumbnails (" << centres.size() << " names)";
        click(QPoint(centres[index], places->thumbnails.top() + 50));
    }

    // Opens subject k through the open buttons' dialogs: the photo's, then
    // the mask shot's.
    void open_through_dialogs(int k)
    {
        for (auto const& [button, title, file] :
             {std::tuple{places->open_photo, QString("Open Photo"), photos[k]},
              std::tuple{places->open_mask, QString("Open Mask"), masks[k]}}) {
            // A click while the saving dialog of the load before is up (it
            // is modal) goes nowhere: clicked once that dialog has gone, and
            // again only while no dialog has come. A second click on a
            // dialog slow to come would land in it (it opens over the
            // button) and pick a file.
            QString dialog;
            ASSERT_TRUE(test_support::wait_until(
                [&] {
                    test_support::wait_until([&] { return windows_starting("Saving").isEmpty(); }, settle_ms);
                    if (windows_starting("Open").isEmpty())
                        click(button);
                    return test_support::wait_until(
                        [&] {
                            QStringList const found = windows_starting(title);
                            dialog = found.isEmpty() ? QString() : found.first();
                            return !dialog.isEmpty();
                        },
                        10000);
                },
                settle_ms * 2))
                << "no dialog \"" << qPrintable(title) << "\"";
            ASSERT_NO_FATAL_FAILURE(pick_in_file_dialog(dialog, title, file));
        }
    }

    // Types `file` into the file name field of the open dialog `dialog`
    // (titled starting with `title`) and picks it; the dialog then goes.
    // A window busy while the keys come reads them after the Shift pressed
    // with them is up again (the keyboard's state is followed apart from
    // the keys), so the name it gets can be a garbled one ("halvern-x/a-photos"
    // for "Halvern-X/a_photos"): its "File not found" box is answered and the
    // name typed again, a few times at most.
    void pick_in_file_dialog(QString const& dialog, QString const& title, QString const& file)
    {
        for (int attempt = 1;; ++attempt) {
            // The file name field has the focus and its text selected.
            ASSERT_TRUE(display->xdotool({"windowfocus", "--sync", dialog, "key", "ctrl+a"}));
            ASSERT_TRUE(display->xdotool({"type", "--delay", "5", file}));
            ASSERT_TRUE(display->xdotool({"key", "Return"}));
            QString refusal;
            ASSERT_TRUE(test_support::wait_until(
                [&] {
                    for (QString const& w : windows_starting(title))
                        if (w != dialog)
                            refusal = w;
                    return windows_starting(title).isEmpty() || !refusal.isEmpty();
                },
                settle_ms))
                << "the dialog \"" << qPrintable(title) << "\" stays open";
            if (refusal.isEmpty())
                return;
            ASSERT_LT(attempt, 3) << "the dialog \"" << qPrintable(title) << "\" finds no " << qPrintable(file);
            ASSERT_TRUE(display->xdotool({"windowfocus", "--sync", refusal, "key", "Return"}));
            ASSERT_TRUE(test_support::wait_until([&] { return windows_starting(title).size() == 1; }, settle_ms));
        }
    }

    // Subject k's pair lands in the watched folders as a camera's would:
    // each file whole, by a rename, the photo first.
    void drop_into_hot_folder(int k)
    {
        ASSERT_TRUE(QFile::rename(folder.filePath("incoming/photo.png"), photos[k]));
        ASSERT_TRUE(QFile::rename(folder.filePath("incoming/mask.png"), masks[k]));
    }

    // ---- results and notices

    QString result_of(int k) const
    {
        return out + "/" + QFileInfo(photos[k]).completeBaseName() + "_hv_transparent_background.png";
    }
    QString result_name(int k) const { return QFileInfo(result_of(k)).fileName(); }

    int saved_notices() const { return controller->saved_notices(); }

    // Waits for the notices counted so far, then for an answer from the
    // program: the notices of the saves it made before that went out ahead
    // of the answer on the same connection, so a notice too many is in too.
    bool notices_in()
    {
        bool const reported = test_support::wait_until([&] { return saved_notices() >= counted; }, settle_ms);
        if (run->running() && call("Query", {{"Value", "IsBusy"}}))
            test_support::wait_until([&] { return !controller->calls_waiting(); }, settle_ms);
        return reported;
    }

    std::string out_listing() const
    {
        return ("the output folder holds: " + QDir(out).entryList(QDir::Files).join(", ")).toStdString();
    }

    // The notices so far are the ones expected; a difference is reported
    // once, and counting goes on from what arrived.
    void expect_notices(char const* when)
    {
        EXPECT_EQ(saved_notices(), counted) << "\"ImageSaved\" notices " << when;
        counted = saved_notices();
    }

    // Ctrl+S of subject k: its result, kept aside as the reference of the
    // save to come, then removed.
    void keep_reference(int k)
    {
        expect_notices("before a Ctrl+S");
        press("ctrl+s");
        ++counted;
        ASSERT_TRUE(notices_in() && QFile::exists(result_of(k)))
            << "Ctrl+S wrote no result of subject " << k << "; " << out_listing();
        references[k] = bytes_of(result_of(k));
        EXPECT_EQ(read_result(references[k]), expected(k, true)) << "Ctrl+S of subject " << k;
        ASSERT_TRUE(QFile::remove(result_of(k)));
    }

    // Leaves subject k (`act`) for subject `next` (0: the program ends),
    // when subjects are saved as they are left: k's result is written again
    // as Ctrl+S wrote it, once, and no other result is touched.
    void leave(int k, char const* way, std::function<void()> const& act, int next)
    {
        SCOPED_TRACE(std::string("subject ") + std::to_string(k) + " left by " + way);
        ASSERT_NO_FATAL_FAILURE(keep_reference(k));
        expect_notices("after Ctrl+S");
        folder_state const before = state_of(out);
        act();
        if (HasFatalFailure())
            return;
        if (next > 0) {
            EXPECT_TRUE(shows_subject(next));
        }
        ++counted;
        // The notice follows the file: once it is here the folder is as the
        // save left it.
        bool const reported = notices_in();
        EXPECT_TRUE(reported && QFile::exists(result_of(k)))
            << (QFile::exists(result_of(k)) ? "" : "no result written; ") << saved_notices() << " notices, "
            << counted << " expected; " << out_listing();
        if (QFile::exists(result_of(k))) {
            QByteArray const saved = bytes_of(result_of(k));
            EXPECT_TRUE(saved == references[k]) << "the result differs from Ctrl+S's: it reads "
                                                 << ::testing::PrintToString(read_result(saved));
        }
        EXPECT_EQ(touched(before, state_of(out), result_name(k)), "") << "other results touched";
        expect_notices("after the leave");
    }

    // Subject k has arrived, when subjects are saved as they arrive: its
    // result is written once, without any edit (a subject met again may
    // bring back its own stroke from its side file), and Ctrl+S writes the
    // same bytes; nothing else is touched.
    void arrived(int k, folder_state const& before, bool met_before)
    {
        SCOPED_TRACE(std::string("arrival at subject ") + std::to_string(k));
        ++counted;
        auto written = [&] {
            folder_state const now = state_of(out);
            auto const it = now.find(result_name(k));
            return it != now.end() && (before.count(result_name(k)) == 0 || !(before.at(result_name(k)) == it->second));
        };
        bool const reported = notices_in();
        EXPECT_TRUE(reported && written()) << (written() ? "" : "no result written; ") << saved_notices()
                                           << " notices, " << counted << " expected; " << out_listing();
        EXPECT_EQ(touched(before, state_of(out), result_name(k)), "") << "other results touched";
        expect_notices("after the arrival");
        if (!written())
            return;
        QByteArray const first = bytes_of(result_of(k));
        reading const shown = read_result(first);
        bool const own_stroke_back = met_before && shown.strokes == std::vector<int>{k};
        EXPECT_EQ(shown, expected(k, own_stroke_back));

        folder_state const saved_once = state_of(out);
        press("ctrl+s");
        ++counted;
        EXPECT_TRUE(notices_in() && !(state_of(out)[result_name(k)] == saved_once.at(result_name(k))))
            << "Ctrl+S wrote no result";
        EXPECT_TRUE(bytes_of(result_of(k)) == first) << "Ctrl+S writes other bytes than the arrival: "
                                                     << ::testing::PrintToString(read_result(bytes_of(result_of(k))));
        expect_notices("after Ctrl+S");
    }

    // Leaves subject k for `next` (0: the program ends) when subjects are
    // saved as they arrive: nothing is written for k, and `next` is saved
    // as it arrives.
    void leave_unsaved(int k, char const* way, std::function<void()> const& act, int next, bool next_met_before)
    {
        SCOPED_TRACE(std::string("subject ") + std::to_string(k) + " left by " + way);
        expect_notices("before the leave");
        folder_state const before = state_of(out);
        act();
        if (HasFatalFailure())
            return;
        if (next == 0) {
            EXPECT_EQ(touched(before, state_of(out)), "") << "results written as the program ended";
            // Late notices would have come before the program ended.
            expect_notices("as the program ended");
            return;
        }
        EXPECT_TRUE(shows_subject(next));
        arrived(next, before, next_met_before);
    }

    // ---- ending the program

    // Waits until the program has ended or asks "Save current image?"
    // (`box` is then its window); false when neither happens.
    bool ended_or_asked(QString& box)
    {
        return test_support::wait_until(
            [&] {
                QStringList const boxes = windows_starting("Save current image?");
                box = boxes.isEmpty() ? QString() : boxes.first();
                return !run->running() || !box.isEmpty();
            },
            settle_ms);
    }

    // Ctrl+Q, with the question whether to save answered by Return (Yes,
    // its default), when `asked`; the program ends.
    void quit_with_ctrl_q(bool asked)
    {
        press("ctrl+q");
        QString box;
        ASSERT_TRUE(ended_or_asked(box)) << "Ctrl+Q neither asked nor ended the program";
        EXPECT_EQ(!box.isEmpty(), asked) << (asked ? "Ctrl+Q did not ask whether to save" : "Ctrl+Q asked whether to save");
        if (!box.isEmpty()) {
            ASSERT_TRUE(display->xdotool({"windowfocus", "--sync", box, "key", "Return"}));
        }
        expect_ended();
    }

    // The Settings dialog with another language chosen (the wheel over the
    // list, `wheel` 5 for the next, 4 for the one before), closed with Ok; "Application language changed" answered "Quit
    // now" (Escape answers with the box's No button, which it is). The
    // program then closes as Ctrl+Q closes it: "Save current image?",
    // answered by Return (Yes) and the program ends, or by Escape (Abort)
    // and it runs on.
    void quit_now_after_language_change(bool save, char const* wheel)
    {
        click(places->settings);
        QString const dialog = window_titled("Settings");
        ASSERT_FALSE(dialog.isEmpty()) << "no Settings dialog";
        QString const x = QString::number(places->language.x());
        QString const y = QString::number(places->language.y());
        ASSERT_TRUE(display->xdotool({"mousemove", "--window", dialog, x, y, "click", wheel}));
        ASSERT_TRUE(display->xdotool({"mousemove", "--window", dialog, QString::number(places->settings_ok.x()),
                                      QString::number(places->settings_ok.y()), "click", "1"}));
        display->xdotool({"mousemove", "1599", "999"});
        QString const restart = window_titled("Application language changed");
        ASSERT_FALSE(restart.isEmpty()) << "no question after the language change";
        ASSERT_TRUE(display->xdotool({"windowfocus", "--sync", restart, "key", "Escape"}));
        QString box;
        ASSERT_TRUE(ended_or_asked(box)) << "\"Quit now\" neither asked nor ended the program";
        ASSERT_FALSE(box.isEmpty()) << "\"Quit now\" ended the program without asking whether to save";
        ASSERT_TRUE(display->xdotool({"windowfocus", "--sync", box, "key", save ? "Return" : "Escape"}));
        if (save)
            expect_ended();
        else
            ASSERT_TRUE(test_support::wait_until([&] { return windows_starting("Save current image?").isEmpty(); },
                                                 settle_ms));
    }

    // "DoAction" "Quit": the program ends by itself, no box in its way.
    void quit_remotely()
    {
        ASSERT_TRUE(call("DoAction", {{"Name", "Quit"}}));
        QString box;
        ASSERT_TRUE(ended_or_asked(box)) << "the program did not end after \"Quit\"";
        if (!box.isEmpty()) {
            ADD_FAILURE() << "the box \"Save current image?\" stops the remote \"Quit\"";
            run->kill();
            return;
        }
        expect_ended();
    }

    void expect_ended()
    {
        ASSERT_TRUE(test_support::wait_until([&] { return !run->running(); }, settle_ms)) << "the program did not end";
        EXPECT_TRUE(run->exited()) << "signal " << run->exit_signal();
        EXPECT_EQ(run->exit_code(), 0) << run->output().constData();
        // Whatever the program sent before it ended has been read once the
        // connection is seen closed.
        EXPECT_TRUE(test_support::wait_until([&] { return !controller->is_connected(); }, settle_ms));
    }

    // ---- a step held in its middle

    // The program's exiftool through a wrapper that holds each command
    // for which the Perl condition `holds` (over the command's lines in
    // @pending) is true while the file "hold" lies in `gate_folder`, and
    // shows that it holds one with the file "held" (taken away again as it
    // lets go where `unmark`). The exiftool behind it ends with the wrapper,
    // which the program ends with itself, also when the test kills the
    // program: left alone it would read its closed input for ever.
    QStringList exiftool_holding(QString const& gate_folder, QByteArray const& holds, bool unmark = false)
    {
        EXPECT_TRUE(QDir().mkpath(gate_folder));
        QString const script = folder.filePath("holding-exiftool.pl");
        QFile file(script);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(R"(use strict; use warnings;
my $gate = ')") + gate_folder.toUtf8() + R"(';
open(my $real, '|-', 'setpriv', '--pdeathsig', 'KILL', 'exiftool', @ARGV) or die "exiftool: $!";
select((select($real), $| = 1)[0]);
my @pending;
while (my $line = <STDIN>) {
    push @pending, $line;
    next unless $line =~ /^-execute/;
    if (()" + holds + R"() && -e "$gate/hold") {
        open(my $mark, '>', "$gate/held"); close($mark);
        select(undef, undef, undef, 0.02) while -e "$gate/hold";
)" + (unmark ? QByteArray("        unlink \"$gate/held\";\n") : QByteArray()) + R"(    }
    print $real @pending;
    @pending = ();
}
close($real);
)");
        file.close();
        return {"HALVERN_EXIFTOOL=" + script};
    }

    // Commands that only read (no tag written).
    static QByteArray only_reads() { return R"(!grep({ /^-[^=\n]*=/ } @pending))"; }

    // The program's exiftool holding every read of a side file while the
    // file "hold" lies in the gate folder: the step that reads the next
    // subject's side file stops there, with its mask shot in and its photo
    // not, for as long as the test wants.
    QStringList holding_exiftool()
    {
        gate = folder.filePath("gate");
        return exiftool_holding(gate, R"(grep({ /\.brush\n?$/ } @pending) && )" + only_reads(), true);
    }

    // Side files for subjects 1 to `last`, written by the controller's
    // "SaveBrush" with Auto Save off; then subject 1 is loaded again, Auto
    // Save is on, and the output folder and the count of notices start
    // afresh.
    void make_side_files(int last)
    {
        ASSERT_TRUE(call("DoAction", {{"Name", "DisableAutoMode"}}));
        for (int k = 1; k <= last; ++k) {
            ASSERT_TRUE(call("LoadFiles", {{"Photo", photos[k]}, {"Mask", masks[k]}}));
            ASSERT_TRUE(call("SaveBrush", {}));
            ASSERT_TRUE(QFileInfo::exists(QFileInfo(masks[k]).path() + "/" + QFileInfo(masks[k]).completeBaseName() +
                                          ".brush"))
                << "no side file for subject " << k;
        }
        ASSERT_TRUE(call("LoadFiles", {{"Photo", photos[1]}, {"Mask", masks[1]}}));
        ASSERT_TRUE(call("DoAction", {{"Name", "EnableAutoMode"}}));
        ASSERT_TRUE(shows_subject(1));
        notices_in();
        for (QString const& name : QDir(out).entryList(QDir::Files))
            ASSERT_TRUE(QFile::remove(out + "/" + name));
        counted = saved_notices();
    }

    // The reads of side files wait from now on, until let go.
    void hold_side_file_reads()
    {
        QFile hold(gate + "/hold");
        ASSERT_TRUE(hold.open(QIODevice::WriteOnly));
    }
    // Until a read of a side file is being held.
    bool side_file_read_held() const
    {
        return test_support::wait_until([&] { return QFile::exists(gate + "/held"); }, settle_ms);
    }
    void let_side_file_reads_go() { ASSERT_TRUE(QFile::remove(gate + "/hold")); }

    // What each result in the output folder shows, by subject.
    std::map<int, reading> results() const
    {
        std::map<int, reading> found;
        for (int k = 1; k <= subjects; ++k)
            if (QFile::exists(result_of(k)))
                found[k] = read_result(bytes_of(result_of(k)));
        return found;
    }

    // Every subject exported, with one notice each and none carrying an
    // error; subject 1 with its stroke when it had one.
    void expect_all_exported(bool first_edited)
    {
        counted += subjects - 1;
        EXPECT_TRUE(notices_in()) << out_listing() << "\n" << run->output().constData();
        expect_notices("after the export");
        for (QVariantMap const& notice : controller->notices)
            EXPECT_TRUE(notice.value("Error").toString().isEmpty())
                << "a notice with an error: " << qPrintable(notice.value("Error").toString());
        std::map<int, reading> all;
        for (int k = 1; k < subjects; ++k)
            all[k] = expected(k, k == 1 && first_edited);
        EXPECT_EQ(results(), all) << out_listing();
    }

    // Every result is its own subject's, whole: its photo under its mask
    // shot, without strokes (none were made).
    void expect_whole_results()
    {
        for (auto const& [k, shown] : results())
            EXPECT_EQ(shown, expected(k, false)) << "the result of subject " << k;
    }

    // The first visible window whose title begins with `title`, waited for.
    QString window_titled(QString const& title) const
    {
        QString found;
        test_support::wait_until(
            [&] {
                QStringList const windows = windows_starting(title);
                found = windows.isEmpty() ? QString() : windows.first();
                return !found.isEmpty();
            },
            settle_ms);
        return found;
    }

    // Steps on from subject k with Ctrl+Right; while the step waits on the
    // next subject's side file (`arrived`), `command` comes from the
    // controller. The step saves k as Ctrl+S did; the command waits for the
    // step and then acts on the whole subject arrived at: its save writes
    // `arrived` with its own photo, mask shot and stroke. `next`: the
    // subject the command loads (0: the program ends).
    void command_during_step(int k, int arrived, char const* what, QString const& command,
                             QVariantMap const& arguments, int next)
    {
        SCOPED_TRACE(std::string(what) + " during the step from subject " + std::to_string(k));
        ASSERT_NO_FATAL_FAILURE(keep_reference(k));
        expect_notices("after Ctrl+S");
        folder_state const before = state_of(out);
        QFile hold(gate + "/hold");
        ASSERT_TRUE(hold.open(QIODevice::WriteOnly));
        hold.close();
        press("ctrl+Right");
        bool const held = test_support::wait_until([&] { return QFile::exists(gate + "/held"); }, settle_ms);
        QPointer<vg::ipc_v2_response> response;
        if (held) {
            response = controller->call_async(command, arguments);
            // Long enough for the command to have acted, had it not waited.
            QTest::qWait(700);
        }
        ASSERT_TRUE(QFile::remove(gate + "/hold"));
        ASSERT_TRUE(held) << "the step read no side file";
        ASSERT_TRUE(response && response->await(start_timeout_ms)) << "no answer to " << what;
        counted += 2;
        if (next > 0) {
            EXPECT_TRUE(shows_subject(next));
        } else {
            QString box;
            ASSERT_TRUE(ended_or_asked(box));
            EXPECT_TRUE(box.isEmpty()) << "the box \"Save current image?\" stops the remote \"Quit\"";
            ASSERT_NO_FATAL_FAILURE(expect_ended());
        }
        bool const reported = test_support::wait_until([&] { return saved_notices() >= counted; }, settle_ms);
        if (next > 0)
            notices_in();
        EXPECT_TRUE(reported) << saved_notices() << " notices, " << counted << " expected; " << out_listing();
        EXPECT_TRUE(bytes_of(result_of(k)) == references[k])
            << "the step's save differs from Ctrl+S's: it reads " << ::testing::PrintToString(read_result(bytes_of(result_of(k))));
        EXPECT_EQ(read_result(bytes_of(result_of(arrived))), expected(arrived, true)) << "the subject arrived at";
        folder_state const after = state_of(out);
        folder_state expected_touched = before;
        for (int written : {k, arrived})
            if (after.count(result_name(written)))
                expected_touched[result_name(written)] = after.at(result_name(written));
        EXPECT_EQ(touched(expected_touched, after), "") << "other results touched";
        expect_notices("after the command");
    }

    // Ctrl+Right from subject k to a subject whose shot cannot be decoded:
    // the "Couldn't open" box is answered Cancel. The step has saved k as
    // it left it; the window holds k whole again.
    void stopped_step(int k)
    {
        SCOPED_TRACE("a stopped step from subject " + std::to_string(k));
        expect_notices("before the stopped step");
        press("ctrl+Right");
        QString box;
        ASSERT_TRUE(test_support::wait_until(
            [&] {
                QStringList const boxes = windows_starting("Error: Couldn't open");
                box = boxes.isEmpty() ? QString() : boxes.first();
                return !box.isEmpty();
            },
            settle_ms))
            << "no \"Couldn't open\" box";
        ASSERT_TRUE(display->xdotool({"windowfocus", "--sync", box, "key", "Escape"}));
        ASSERT_TRUE(test_support::wait_until([&] { return windows_starting("Error: Couldn't open").isEmpty(); },
                                             settle_ms));
        // Fitted as it was at the start: the zoom the view had before the
        // step is not what this looks at (the stop may have left another).
        press("ctrl+0");
        EXPECT_TRUE(shows_subject(k));
        ++counted;
        EXPECT_TRUE(notices_in() && QFile::exists(result_of(k))) << out_listing();
        EXPECT_EQ(read_result(bytes_of(result_of(k))), expected(k, true)) << "the save of the subject left";
        expect_notices("after the stopped step");
    }

    static void damage(QString const& shot)
    {
        QFile file(shot);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(4096, 'x'));
    }

    static inline std::unique_ptr<window_places> places;

    QString gate;

    QTemporaryDir folder;
    QString out;
    QString photos[subjects + 1];
    QString masks[subjects + 1];
    std::unique_ptr<test_support::app_run> run;
    QString window;
    std::unique_ptr<controller_peer> controller;
    int counted = 0;
    QRect photo_on_screen;
    bool brush_chosen = false;
    std::map<int, QByteArray> references;
};

}  // namespace
