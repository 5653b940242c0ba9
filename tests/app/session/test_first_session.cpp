// A photographer's first session, judged by what the screen shows: the real
// program on a private X server, screenshots of its window taken through
// the display (tools/grab_screen), and the pixels of the main view, the
// navigator and the view buttons read from them.
//
// The shots are made here: a 2400 x 1600 photo of four coloured quarters
// and a back-lit mask shot that is dark on a centred rectangle half the
// photo's size (the subject) and bright around it. The composite therefore
// shows the four colours inside that rectangle and the checkerboard around
// it; the photo view shows the four colours everywhere; the mask view a
// white rectangle on black.
//
// Every wait polls the screen for the expected picture, with a generous
// overall limit; nothing depends on how fast the machine is.

#include "support/app_driver.h"
#include "support/waiting.h"

#include <vg/ipc/ipc_v2.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>

// Readable rectangles in failure messages.
inline void PrintTo(QRect const& r, std::ostream* os)
{
    *os << "(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}

namespace {

QString const program = test_support::built_program("app/halvern");
QString const grabber = test_support::built_program("tools/grab_screen");
QString const title = "Velgrain - Halvern";
int const start_timeout_ms = 60000;
int const picture_timeout_ms = 60000;

QSize const shot_size(2400, 1600);

// ---- the shots -----------------------------------------------------------------------

// Colours of the photo's quarters and of the views' own pixels.
enum class shade { red, green, blue, yellow, checker_grey, white, black, other };

struct reference {
    shade name;
    QRgb colour;
};
std::array<reference, 7> const references{{{shade::red, qRgb(200, 40, 40)},
                                            {shade::green, qRgb(40, 170, 60)},
                                            {shade::blue, qRgb(40, 70, 200)},
                                            {shade::yellow, qRgb(220, 200, 40)},
                                            {shade::checker_grey, qRgb(128, 128, 128)},
                                            {shade::white, qRgb(255, 255, 255)},
                                            {shade::black, qRgb(0, 0, 0)}}};

QRgb colour_of(shade s)
{
    for (reference const& r : references)
        if (r.name == s)
            return r.colour;
    return 0;
}

shade shade_of(QRgb c)
{
    for (reference const& r : references)
        if (std::abs(qRed(c) - qRed(r.colour)) <= 40 && std::abs(qGreen(c) - qGreen(r.colour)) <= 40 &&
            std::abs(qBlue(c) - qBlue(r.colour)) <= 40)
            return r.name;
    return shade::other;
}

// The quarter of the photo at fractions (fx, fy) of it.
shade quarter_at(double fx, double fy)
{
    return fy < 0.5 ? (fx < 0.5 ? shade::red : shade::green) : (fx < 0.5 ? shade::blue : shade::yellow);
}

bool make_shots(QString const& photo, QString const& mask)
{
    QImage picture(shot_size, QImage::Format_RGB32);
    int const w = shot_size.width();
    int const h = shot_size.height();
    {
        QPainter p(&picture);
        p.fillRect(0, 0, w / 2, h / 2, colour_of(shade::red));
        p.fillRect(w / 2, 0, w - w / 2, h / 2, colour_of(shade::green));
        p.fillRect(0, h / 2, w / 2, h - h / 2, colour_of(shade::blue));
        p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, colour_of(shade::yellow));
    }
    QImage backlit(shot_size, QImage::Format_RGB32);
    backlit.fill(Qt::white);
    {
        QPainter p(&backlit);
        p.fillRect(w / 4, h / 4, w / 2, h / 2, Qt::black);
    }
    // Little compression: these are written once per suite and read often.
    return picture.save(photo, "PNG", 90) && backlit.save(mask, "PNG", 90);
}

// ---- reading a screenshot of the main window --------------------------------------

// The main view lies left of the 412-pixel panel column, between the header
// and the thumbnail strip; the navigator heads the panel column.
QRect view_area(QImage const& window)
{
    return QRect(0, 90, window.width() - 412, window.height() - 90 - 105);
}

QRect navigator_area(QImage const& window)
{
    return QRect(window.width() - 412, 85, 412, 220);
}

bool is_photo_colour(shade s)
{
    return s == shade::red || s == shade::green || s == shade::blue || s == shade::yellow;
}

// Bounding box of the pixels of `area` whose shade passes `wanted`.
QRect box_of(QImage const& image, QRect area, std::function<bool(shade)> const& wanted)
{
    area &= image.rect();
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        QRgb const* row = reinterpret_cast<QRgb const*>(image.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x)
            if (wanted(shade_of(row[x]))) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// The shade most pixels of the 5 x 5 square at fractions (fx, fy) of `box` have.
shade shade_at(QImage const& image, QRect box, double fx, double fy)
{
    int const cx = box.left() + int(fx * box.width());
    int const cy = box.top() + int(fy * box.height());
    std::array<int, 8> count{};
    for (int y = cy - 2; y <= cy + 2; ++y)
        for (int x = cx - 2; x <= cx + 2; ++x)
            if (image.rect().contains(x, y))
                ++count[static_cast<int>(shade_of(image.pixel(x, y)))];
    return static_cast<shade>(std::max_element(count.begin(), count.end()) - count.begin());
}

bool has_aspect_of_the_photo(QRect box, double tolerance)
{
    return box.isValid() && box.width() > 100 &&
           std::abs(double(box.width()) / box.height() - 1.5) <= tolerance;
}

// Points inside the subject and around it, as fractions of the photo.
struct point {
    double fx, fy;
};
std::array<point, 4> const inside{{{0.375, 0.375}, {0.625, 0.375}, {0.375, 0.625}, {0.625, 0.625}}};
std::array<point, 4> const around{{{0.1, 0.1}, {0.9, 0.1}, {0.1, 0.9}, {0.9, 0.9}}};

// Rectangles alike to `tolerance` pixels at each edge.
::testing::AssertionResult near(QRect a, QRect b, int tolerance)
{
    if (std::abs(a.left() - b.left()) <= tolerance && std::abs(a.top() - b.top()) <= tolerance &&
        std::abs(a.right() - b.right()) <= tolerance && std::abs(a.bottom() - b.bottom()) <= tolerance)
        return ::testing::AssertionSuccess();
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    for (QRect r : {a, b})
        failure << "(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ") ";
    return failure << "differ by more than " << tolerance;
}

// Images compare by their pixels; a failure names the differing ones.
::testing::AssertionResult same_pixels(QImage const& a, QImage const& b)
{
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << "sizes differ";
    int differing = 0;
    QPoint first;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y) && differing++ == 0)
                first = QPoint(x, y);
    if (differing == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differing << " pixels differ, the first at " << first.x() << ", "
                                         << first.y();
}

bool is_checker(shade s)
{
    return s == shade::checker_grey || s == shade::white;
}

// The whole photo, cut out: its quarters inside the subject, the
// checkerboard around it, in `box`, the photo's extent on screen.
bool shows_cut_out(QImage const& image, QRect box)
{
    for (point const p : inside)
        if (shade_at(image, box, p.fx, p.fy) != quarter_at(p.fx, p.fy))
            return false;
    for (point const p : around)
        if (!is_checker(shade_at(image, box, p.fx, p.fy)))
            return false;
    return true;
}

bool shows_photo(QImage const& image, QRect box)
{
    for (auto const& points : {inside, around})
        for (point const p : points)
            if (shade_at(image, box, p.fx, p.fy) != quarter_at(p.fx, p.fy))
                return false;
    return true;
}

bool shows_mask(QImage const& image, QRect box)
{
    for (point const p : inside)
        if (shade_at(image, box, p.fx, p.fy) != shade::white)
            return false;
    for (point const p : around)
        if (shade_at(image, box, p.fx, p.fy) != shade::black)
            return false;
    return true;
}

// The photo's extent on screen from its subject, the photo's middle half.
QRect around_subject(QRect subject)
{
    return QRect(subject.left() - subject.width() / 2, subject.top() - subject.height() / 2, subject.width() * 2,
                 subject.height() * 2);
}

// The photo's extent in the main view when it shows the whole photo cut
// out (the subject in its colours, the checkerboard around it, nothing of
// the photo outside the view); empty otherwise. The checkerboard is not
// measured: the view lays it a few pixels inside the picture's edge.
QRect whole_cut_out(QImage const& window)
{
    QRect const subject = box_of(window, view_area(window), is_photo_colour);
    QRect const extent = around_subject(subject);
    if (!has_aspect_of_the_photo(subject, 0.02) || !view_area(window).contains(extent) ||
        !shows_cut_out(window, extent))
        return QRect();
    return extent;
}

// The photo's extent in the main view when it shows the whole photo.
QRect whole_photo(QImage const& window)
{
    QRect const extent = box_of(window, view_area(window), is_photo_colour);
    if (!has_aspect_of_the_photo(extent, 0.02) || !shows_photo(window, extent))
        return QRect();
    return extent;
}

// The navigator's picture: the whole photo, cut out as in the view. Its
// frame of the main view's visible part lies over the picture's edge; the
// extent is taken from the subject here too.
QRect navigator_picture(QImage const& window)
{
    QRect const subject = box_of(window, navigator_area(window), is_photo_colour);
    QRect const extent = around_subject(subject);
    if (!has_aspect_of_the_photo(subject, 0.05) || !shows_cut_out(window, extent))
        return QRect();
    return extent;
}

// The zoom row right under the navigator's picture: the zoom box, "1:1",
// "Fit" and the zoom fader.
QRect zoom_row(QRect navigator)
{
    return QRect(navigator.left() - 12, navigator.bottom() + 3, 220, 17);
}

// The five view buttons of the header, left to right (photo, mask,
// background, composite, output): a square of each face.
std::array<QRect, 5> view_buttons()
{
    std::array<QRect, 5> faces;
    int const centres[5] = {64, 156, 248, 340, 408};
    for (int i = 0; i < 5; ++i)
        faces[i] = QRect(centres[i] - 18, 47, 36, 20);
    return faces;
}

// ---- driving the program ---------------------------------------------------------

class FirstSession : public test_support::display_suite<FirstSession> {
public:
    static void SetUpTestSuite()
    {
        display_suite::SetUpTestSuite();
        if (!display)
            return;
        shots = std::make_unique<QTemporaryDir>();
        // The name that sorts first is the photo.
        photo = shots->filePath("a_photo.png");
        mask = shots->filePath("b_mask.png");
        shots_made = shots->isValid() && make_shots(photo, mask);
    }
    static void TearDownTestSuite()
    {
        display_suite::TearDownTestSuite();
        shots.reset();
    }

protected:
    void SetUp() override
    {
        display_suite::SetUp();
        if (!set_up())
            return;
        ASSERT_TRUE(shots_made);
        ASSERT_TRUE(QFileInfo(grabber).isExecutable()) << qPrintable(grabber);
        ASSERT_TRUE(folder.isValid());
        // The settings live here for every run of a test, so that a second
        // run reads what the first one stored; results go here too.
        ASSERT_TRUE(QDir().mkpath(config_home() + "/Velgrain"));
        QFile conf(config_home() + "/Velgrain/Halvern.conf");
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write(QString("[General]\npath_save=%1/\nsettings_format_png=true\nsettings_format_jpeg=true\n")
                       .arg(results())
                       .toUtf8());
    }

    QString config_home() const { return folder.filePath("config"); }
    QString results() const { return folder.filePath("results"); }

    // A run of the program with the test's settings; its window's id.
    std::unique_ptr<test_support::app_run> start(QStringList const& arguments, QString& window,
                                                 QString const& window_title = title)
    {
        test_support::app_run::options how;
        how.environment << "XDG_CONFIG_HOME=" + config_home();
        auto run = std::make_unique<test_support::app_run>(*display, program, arguments, how);
        EXPECT_TRUE(run->start()) << qPrintable(run->error());
        window = run->wait_for_window(window_title, start_timeout_ms);
        EXPECT_FALSE(window.isEmpty()) << run->output().constData();
        return run;
    }

    void quit(test_support::app_run& run, QString const& window)
    {
        ASSERT_TRUE(run.send_keys(window, {"ctrl+q"}));
        ASSERT_TRUE(run.wait_for_exit(60000)) << run.output().constData();
        EXPECT_EQ(run.exit_code(), 0) << run.output().constData();
    }

    // What the window shows now.
    QImage grab(QString const& window) { return display->grab(window); }

    // Grabs until `ready` holds for a grab; that grab, or a null image when
    // the limit passed (the last grab then goes to `last`).
    QImage wait_for(QString const& window, std::function<bool(QImage const&)> const& ready,
                    int timeout_ms = picture_timeout_ms)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            QImage shot = grab(window);
            if (!shot.isNull() && ready(shot)) {
                // The picture is there; the rest of the window (the view
                // buttons, a fit still queued) may paint a moment later on a
                // busy machine: the shot is the one two grabs 100 ms apart
                // agree on.
                for (;;) {
                    QThread::msleep(100);
                    QImage const again = grab(window);
                    if (again.isNull() || !ready(again) || again == shot || clock.elapsed() > timeout_ms)
                        return again.isNull() || !ready(again) ? shot : again;
                    shot = again;
                }
            }
            last = shot;
            if (clock.elapsed() > timeout_ms)
                return QImage();
            QThread::msleep(50);
        }
    }

    // What a wait arrived at: the screen it waited for, else the last one
    // grabbed, for the checks to read and report.
    QImage reached(QImage const& shot) const { return shot.isNull() ? last : shot; }

    // Where a failed wait left the screen, kept in the build tree's
    // Testing folder for the failure message, with what was read of it.
    std::string save_last(char const* name) { return keep(last, name); }
    std::string keep(QImage const& shot, char const* name)
    {
        QImage const& last = shot;
        if (last.isNull())
            return "no screen grabbed";
        QString const screens = test_support::built_program("Testing/first_session");
        QDir().mkpath(screens);
        QString const file = screens + QString("/%1.png").arg(name);
        auto text = [](QRect r) {
            return QString("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        };
        QString const read = QString("; photo colours in the view %1, in the navigator %2")
                                 .arg(text(box_of(last, view_area(last), is_photo_colour)),
                                      text(box_of(last, navigator_area(last), is_photo_colour)));
        return (last.save(file) ? "the screen is in " + file : "the screen could not be kept").toStdString() +
               read.toStdString();
    }

    // Fit, the photo view, and the composite again: once the composite is
    // back Fit has been handled, and when the view was fitted already it
    // moved nothing and the zoom row reads as before.
    void expect_fit_changes_nothing(test_support::app_run& run, QString const& window, QImage const& fitted,
                                    char const* name)
    {
        QRect const navigator = navigator_picture(fitted);
        ASSERT_TRUE(navigator.isValid());
        // As at the start: each screen is the one that shows what is
        // expected, waited for; else the last one grabbed is read.
        QRect const extent = whole_cut_out(fitted);
        press(run, window, "ctrl+0");
        press(run, window, "F1");
        QImage const photo_view =
            reached(wait_for(window, [extent](QImage const& s) { return bool(near(whole_photo(s), extent, 1)); }));
        ASSERT_TRUE(whole_photo(photo_view).isValid()) << "F1 shows no photo; " << save_last(name);
        // The cut-out's extent is measured from the subject, to a pixel.
        EXPECT_TRUE(near(whole_photo(photo_view), extent, 1)) << keep(photo_view, name);
        press(run, window, "F4");
        QImage const composite_view = reached(wait_for(window, [&fitted](QImage const& s) {
            return whole_cut_out(s).isValid() && same_pixels(s.copy(view_area(s)), fitted.copy(view_area(fitted)));
        }));
        ASSERT_TRUE(whole_cut_out(composite_view).isValid()) << "F4 shows no cut-out; " << save_last(name);
        EXPECT_TRUE(same_pixels(composite_view.copy(view_area(composite_view)), fitted.copy(view_area(fitted))))
            << "Fit changed the picture: it was not fitted; " << keep(composite_view, name);
        EXPECT_TRUE(same_pixels(composite_view.copy(zoom_row(navigator)), fitted.copy(zoom_row(navigator))))
            << "Fit changed the zoom row: it read another value";
    }

    void press(test_support::app_run& run, QString const& window, QString const& chord)
    {
        ASSERT_TRUE(run.send_keys(window, {chord}));
    }

    void click(QString const& window, QPoint at)
    {
        ASSERT_TRUE(display->xdotool({"mousemove", "--window", window, QString::number(at.x()),
                                      QString::number(at.y()), "click", "1"}));
        // Away from every control, so that no hover shows in later shots.
        display->xdotool({"mousemove", "1599", "999"});
    }

    static std::unique_ptr<QTemporaryDir> shots;
    static QString photo;
    static QString mask;
    static bool shots_made;

    QTemporaryDir folder;
    QImage last;
};

std::unique_ptr<QTemporaryDir> FirstSession::shots;
QString FirstSession::photo;
QString FirstSession::mask;
bool FirstSession::shots_made = false;

// ---- the session -----------------------------------------------------------------

// Start with both files: the whole photo fitted, cut out, the composite
// button lit, the navigator showing the same. Fit then changes nothing on
// screen: the view was fitted and the zoom box read the fitted value. F1
// to F4 each show their own picture with their own button lit, and a JPEG
// of the transparent result is white around the subject.
TEST_F(FirstSession, StartWithPhotoAndMaskShowsTheFittedCutOutAndEachViewItsOwnPicture)
{
    QString window;
    auto run = start({photo, mask}, window);
    ASSERT_FALSE(window.isEmpty());

    QImage const started = wait_for(window, [](QImage const& s) {
        return whole_cut_out(s).isValid() && navigator_picture(s).isValid();
    });
    ASSERT_FALSE(started.isNull()) << "no fitted cut-out in the view and the navigator; " << save_last("start");
    QRect const extent = whole_cut_out(started);
    QRect const navigator = navigator_picture(started);

    // Each key below shows another picture and lights another button. A
    // busy machine paints the window in pieces (the picture, a queued fit,
    // the buttons), so each screen is the one that shows what is expected,
    // waited for; where it never comes, the last screen grabbed is what the
    // checks below read and report.
    std::array<QRect, 5> const faces = view_buttons();
    auto buttons_changed = [faces](QImage const& s, QImage const& before) {
        for (QRect const& face : faces)
            if (!same_pixels(s.copy(face), before.copy(face)))
                return true;
        return false;
    };

    // Fit, the photo view, the composite again: once the composite is back,
    // Fit has been handled, and the screen is as it was.
    press(*run, window, "ctrl+0");
    press(*run, window, "F1");
    QImage const photo_view = reached(wait_for(window, [&](QImage const& s) {
        return near(whole_photo(s), extent, 1) && buttons_changed(s, started);
    }));
    ASSERT_TRUE(whole_photo(photo_view).isValid()) << "F1 shows no photo; " << save_last("photo_view");
    EXPECT_TRUE(near(whole_photo(photo_view), extent, 1))
        << keep(started, "start") << "; " << keep(photo_view, "photo_view");
    press(*run, window, "F4");
    QImage const composite_view = reached(wait_for(window, [&](QImage const& s) {
        return whole_cut_out(s).isValid() && same_pixels(s.copy(view_area(s)), started.copy(view_area(started))) &&
               buttons_changed(s, photo_view);
    }));
    ASSERT_TRUE(whole_cut_out(composite_view).isValid()) << "F4 shows no cut-out; " << save_last("composite_view");
    EXPECT_TRUE(same_pixels(composite_view.copy(view_area(composite_view)), started.copy(view_area(started))))
        << "Fit changed the picture: it was not fitted; " << keep(started, "start") << "; "
        << keep(composite_view, "composite_view");
    EXPECT_TRUE(same_pixels(composite_view.copy(zoom_row(navigator)), started.copy(zoom_row(navigator))))
        << "Fit changed the zoom row: it read another value";

    press(*run, window, "F2");
    QImage const mask_view = reached(wait_for(
        window, [&](QImage const& s) { return shows_mask(s, extent) && buttons_changed(s, composite_view); }));
    ASSERT_TRUE(shows_mask(mask_view, extent)) << "F2 shows no mask; " << save_last("mask_view");

    // No background image is loaded: nothing of the photo shows.
    press(*run, window, "F3");
    QImage const background_view = reached(wait_for(window, [&](QImage const& s) {
        return box_of(s, view_area(s), is_photo_colour).isNull() && buttons_changed(s, mask_view);
    }));
    ASSERT_TRUE(box_of(background_view, view_area(background_view), is_photo_colour).isNull())
        << "F3 still shows the photo; " << save_last("background_view");

    // The lit button is the one of the picture shown, and only that one.
    struct state {
        QImage const* shot;
        int lit;
    };
    std::array<state, 5> const states{{{&started, 3}, {&photo_view, 0}, {&composite_view, 3}, {&mask_view, 1},
                                       {&background_view, 2}}};
    for (int button = 0; button < 5; ++button) {
        QImage unlit;
        QImage lit;
        for (state const& s : states) {
            QImage const face = s.shot->copy(faces[button]);
            QImage& kind = s.lit == button ? lit : unlit;
            if (kind.isNull()) {
                kind = face;
            } else {
                EXPECT_TRUE(same_pixels(face, kind)) << "button " << button << " looks different in two states alike";
            }
        }
        if (!lit.isNull()) {
            EXPECT_FALSE(same_pixels(lit, unlit)) << "button " << button << " does not light up with its picture";
        }
    }

    // The result of a transparent background, saved as JPEG (Ctrl+S).
    press(*run, window, "F4");
    press(*run, window, "ctrl+s");
    QString const jpeg = results() + "/a_photo_hv.jpg";
    ASSERT_TRUE(test_support::wait_until([&] { return !QImage(jpeg).isNull(); }, picture_timeout_ms))
        << qPrintable(jpeg) << " not written";
    QImage const result(jpeg);
    ASSERT_EQ(result.size(), shot_size);
    QRect const whole = result.rect();
    for (point const p : around) {
        QRgb const c = result.pixel(whole.left() + int(p.fx * whole.width()), whole.top() + int(p.fy * whole.height()));
        EXPECT_GE(qRed(c), 245) << p.fx << ", " << p.fy;
        EXPECT_GE(qGreen(c), 245) << p.fx << ", " << p.fy;
        EXPECT_GE(qBlue(c), 245) << p.fx << ", " << p.fy;
    }
    for (point const p : inside)
        EXPECT_EQ(shade_at(result, whole, p.fx, p.fy), quarter_at(p.fx, p.fy)) << p.fx << ", " << p.fy;

    quit(*run, window);
}

// A photo without its mask shot is shown in the photo view, fitted; the
// views that need the mask wait for one.
TEST_F(FirstSession, APhotoAloneShowsInThePhotoView)
{
    QString window;
    auto run = start({photo}, window);
    ASSERT_FALSE(window.isEmpty());
    QImage const started = wait_for(window, [](QImage const& s) { return whole_photo(s).isValid(); });
    ASSERT_FALSE(started.isNull()) << "the photo does not show; " << save_last("photo_alone");

    // The photo button is lit: it looks as it does after F1, not as after F4.
    // The composite has no mask to cut with: nothing of the photo shows.
    // Each screen is the one that shows what is expected, waited for (a
    // busy machine paints the picture and the buttons apart); else the last
    // one grabbed is read.
    QRect const face = view_buttons()[0];
    press(*run, window, "F4");
    QImage const composite_view = reached(wait_for(window, [&](QImage const& s) {
        return box_of(s, view_area(s), is_photo_colour).isNull() && !same_pixels(started.copy(face), s.copy(face));
    }));
    ASSERT_TRUE(box_of(composite_view, view_area(composite_view), is_photo_colour).isNull())
        << "the composite shows the photo without a mask; " << save_last("photo_alone_composite");
    press(*run, window, "F1");
    QImage const photo_view = reached(wait_for(window, [&](QImage const& s) {
        return whole_photo(s) == whole_photo(started) && same_pixels(started.copy(face), s.copy(face));
    }));
    ASSERT_TRUE(whole_photo(photo_view).isValid()) << save_last("photo_alone_again");
    EXPECT_TRUE(same_pixels(started.copy(face), photo_view.copy(face)));
    EXPECT_FALSE(same_pixels(started.copy(face), composite_view.copy(face)));
    EXPECT_EQ(whole_photo(photo_view), whole_photo(started));
    quit(*run, window);
}

// The last session's files come back fitted when nothing else was stored;
// a zoom of 50 % and a centre chosen in the navigator come back as they
// were left.
TEST_F(FirstSession, TheNextSessionsReopenTheFilesWithTheViewAsItWasLeft)
{
    // What a last session leaves when it stored its files and nothing of
    // the view yet.
    {
        QFile conf(config_home() + "/Velgrain/Halvern.conf");
        ASSERT_TRUE(conf.open(QIODevice::Append));
        conf.write(QString("settings_file_last_photo=%1\nsettings_file_last_mask=%2\n").arg(photo, mask).toUtf8());
    }

    // A quarter of the photo, the red one, as the view shows it.
    auto red_quarter = [](QImage const& s) { return box_of(s, view_area(s), [](shade c) { return c == shade::red; }); };
    QRect left_at;
    QImage left;
    QRect left_zoom_row_at;
    QImage left_zoom_row;
    {
        QString window;
        auto run = start({}, window);
        ASSERT_FALSE(window.isEmpty());
        QImage const reopened = wait_for(window, [](QImage const& s) {
            return whole_cut_out(s).isValid() && navigator_picture(s).isValid();
        });
        ASSERT_FALSE(reopened.isNull()) << "the reopened files are not shown cut out; " << save_last("reopened");
        expect_fit_changes_nothing(*run, window, reopened, "reopened_fit");
        QRect const navigator = navigator_picture(reopened);

        // Plus steps the fitted zoom (below 50 %) to 50 %: the red quarter
        // of the subject spans 300 x 200 pixels.
        press(*run, window, "plus");
        QImage const half = wait_for(window, [&](QImage const& s) {
            QRect const red = red_quarter(s);
            return std::abs(red.width() - 300) <= 2 && std::abs(red.height() - 200) <= 2;
        });
        ASSERT_FALSE(half.isNull()) << "plus did not give 50 %; " << save_last("half");
        // A click a third across and three eighths down the navigator's
        // picture centres the view on that point of the photo.
        QRect const centred = red_quarter(half);
        click(window, QPoint(navigator.left() + navigator.width() / 3, navigator.top() + navigator.height() * 3 / 8));
        QImage const moved = wait_for(window, [&](QImage const& s) {
            QRect const red = red_quarter(s);
            return red.size() == centred.size() && red.left() > centred.left() + 100;
        });
        ASSERT_FALSE(moved.isNull()) << "the navigator click did not move the view; " << save_last("moved");
        left_at = red_quarter(moved);
        left = moved;
        left_zoom_row_at = zoom_row(navigator);
        left_zoom_row = moved.copy(left_zoom_row_at);
        EXPECT_FALSE(same_pixels(left_zoom_row, reopened.copy(zoom_row(navigator))))
            << "the zoom row does not follow the zoom";
        quit(*run, window);
    }

    QString window;
    auto run = start({}, window);
    ASSERT_FALSE(window.isEmpty());
    QImage const back = wait_for(window, [&](QImage const& s) { return bool(near(red_quarter(s), left_at, 2)); });
    ASSERT_FALSE(back.isNull()) << "the zoom and centre of the last session did not come back; "
                                << save_last("restarted") << "; left as " << keep(left, "left");
    // The navigator frames the same part of the picture; the window is laid
    // out as before, so its zoom row is where it was.
    EXPECT_TRUE(same_pixels(back.copy(left_zoom_row_at), left_zoom_row)) << "the zoom row reads another value";
    EXPECT_TRUE(same_pixels(back.copy(navigator_area(back)), left.copy(navigator_area(left))))
        << "the navigator shows another part framed";
    quit(*run, window);
}

// An empty start under remote control, then "LoadFiles": the cut-out shows
// whole and fitted.
TEST_F(FirstSession, RemoteLoadFilesIntoAnEmptyWindowShowsTheFittedCutOut)
{
    QString window;
    auto run = start({"--enable-remote"}, window, title + " [Remote Mode]");
    ASSERT_FALSE(window.isEmpty());

    vg::ipc_v2_client controller;
    ASSERT_TRUE(test_support::wait_until([&] { return controller.is_connected() || controller.start("vg.halvern.ipc"); },
                                         start_timeout_ms))
        << run->output().constData();
    QPointer<vg::ipc_v2_response> response =
        controller.call_async("LoadFiles", {{"Photo", photo}, {"Mask", mask}});
    ASSERT_TRUE(response);
    ASSERT_TRUE(response->await(picture_timeout_ms));

    QImage const loaded = wait_for(window, [](QImage const& s) {
        return whole_cut_out(s).isValid() && navigator_picture(s).isValid();
    });
    ASSERT_FALSE(loaded.isNull()) << "no fitted cut-out after LoadFiles; " << save_last("remote");

    expect_fit_changes_nothing(*run, window, loaded, "remote_fit");
    quit(*run, window);
}

}  // namespace
