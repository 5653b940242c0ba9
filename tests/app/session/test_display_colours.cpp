// The photo's colours on a colour-managed screen, judged by what the screen
// shows: the real program on a private X server whose root window carries a
// display profile in "_ICC_PROFILE", as colour-managed desktops publish it.
// Three subjects are shown in turn (an Adobe RGB photo, an sRGB photo of
// the same pixel values, the Adobe RGB photo again), each in the photo view
// (F1), the composite (F4) and the output view (F5): the photo's patch must
// show as Little CMS
// converts it from the photo's profile to the display's. Without a display
// profile the views show the photo's own values.

#include "support/app_driver.h"

#include <vg/image/image_unified.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>

#include <lcms2.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

QString const program = test_support::built_program("app/halvern");
QString const title = "Velgrain - Halvern";
QSize const shot_size(600, 400);
// The patch: the whole photo, of one colour.
QRgb const patch = qRgb(200, 40, 40);

struct profile_closer {
    void operator()(void* p) const { cmsCloseProfile(p); }
};
using profile = std::unique_ptr<void, profile_closer>;

// A display of its own primaries and tone curve: far enough from sRGB and
// Adobe RGB that each photo's conversion shows.
profile display_profile()
{
    cmsCIExyY const white{0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE const primaries{{0.66, 0.33, 1.0}, {0.29, 0.62, 1.0}, {0.155, 0.07, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.4);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    profile made(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(gamma);
    return made;
}

QByteArray bytes_of(void* p)
{
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(p, nullptr, &size);
    QByteArray bytes(static_cast<int>(size), '\0');
    cmsSaveProfileToMem(p, bytes.data(), &size);
    return bytes;
}

// The patch as the display shows it: Little CMS's conversion, or the
// photo's own values without a display profile.
QRgb shown(void* photo_profile, void* display)
{
    if (display == nullptr)
        return patch;
    std::uint32_t in = 0xff000000u | patch;  // B, G, R, A in memory
    std::uint32_t out = 0;
    cmsHTRANSFORM const t = cmsCreateTransform(photo_profile, TYPE_BGRA_8, display, TYPE_BGRA_8, INTENT_PERCEPTUAL, 0);
    cmsDoTransform(t, &in, &out, 1);
    cmsDeleteTransform(t);
    return out | 0xff000000u;
}

// A photo of the patch carrying `photo_profile`, and its back-lit mask
// shot: bright around a dark subject in the middle half.
bool make_subject(QString const& photo_path, QString const& mask_path, void* photo_profile)
{
    vg::image_unified<vg::image_freeimage> photo(shot_size.width(), shot_size.height(), true);
    for (int y = 0; y < shot_size.height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(photo.data_row(y));
        for (int x = 0; x < shot_size.width(); ++x)
            row[x] = 0xff000000u | patch;
    }
    photo.set_icc_profile(photo_profile);
    QImage mask(shot_size, QImage::Format_RGB32);
    mask.fill(Qt::white);
    {
        QPainter p(&mask);
        p.fillRect(shot_size.width() / 4, shot_size.height() / 4, shot_size.width() / 2, shot_size.height() / 2,
                   Qt::black);
    }
    return photo.save(photo_path, "PNG", 10, vg::save_libraries::freeimage, false, false, true) &&
           mask.save(mask_path, "PNG");
}

// The middle of the main view (left of the panel column, between the
// header and the thumbnail strip): inside the photo in the photo view and
// inside the subject in the composite.
QPoint view_middle(QImage const& window)
{
    return QPoint((window.width() - 412) / 2, 90 + (window.height() - 90 - 105) / 2);
}

bool near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Every pixel of the 5 x 5 square in the view's middle within 3 levels.
bool shows(QImage const& window, QRgb expected)
{
    QPoint const m = view_middle(window);
    for (int y = m.y() - 2; y <= m.y() + 2; ++y)
        for (int x = m.x() - 2; x <= m.x() + 2; ++x)
            if (!window.rect().contains(x, y) || !near(window.pixel(x, y), expected, 3))
                return false;
    return true;
}

std::string colour_text(QRgb c)
{
    return "(" + std::to_string(qRed(c)) + ", " + std::to_string(qGreen(c)) + ", " + std::to_string(qBlue(c)) + ")";
}

class DisplayColours : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QString const m = test_support::virtual_display::missing_tools(); !m.isEmpty())
            GTEST_SKIP() << qPrintable(m);
        ASSERT_TRUE(display.running()) << qPrintable(display.error());
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QDir().mkpath(folder.filePath("a_photos")) && QDir().mkpath(folder.filePath("b_masks")));
        // A photo-and-mask pair per subject; the name that sorts first is
        // the photo.
        ASSERT_TRUE(make_subject(photo(1), mask(1), adobe.get()));
        ASSERT_TRUE(make_subject(photo(2), mask(2), srgb.get()));
        ASSERT_TRUE(make_subject(photo(3), mask(3), adobe.get()));
        ASSERT_TRUE(QDir().mkpath(folder.filePath("config/Velgrain")));
    }

    QString photo(int i) const { return folder.filePath(QString("a_photos/%1.png").arg(i)); }
    QString mask(int i) const { return folder.filePath(QString("b_masks/%1.png").arg(i)); }

    // Presses `key`, then grabs until the view's middle shows `expected`;
    // a failure names the colour last seen there.
    void expect_view(test_support::app_run& run, QString const& window, QString const& key, QRgb expected,
                     std::string const& what)
    {
        ASSERT_TRUE(run.send_keys(window, {key}));
        QElapsedTimer clock;
        clock.start();
        QImage shot;
        while (clock.elapsed() < 60000) {
            shot = display.grab(window);
            if (!shot.isNull() && shows(shot, expected))
                return;
            QThread::msleep(50);
        }
        ADD_FAILURE() << what << " " << qPrintable(key) << ": expected " << colour_text(expected) << ", the view shows "
                      << (shot.isNull() ? std::string("nothing") : colour_text(shot.pixel(view_middle(shot))));
    }

    // One run of the program through the three subjects, with or without
    // a display profile on the screen.
    void run_through_subjects(void* display_icc)
    {
        ASSERT_TRUE(display.set_root_property("_ICC_PROFILE", display_icc ? bytes_of(display_icc) : QByteArray()));
        test_support::app_run::options how;
        how.environment << "XDG_CONFIG_HOME=" + folder.filePath("config");
        test_support::app_run run(display, program, {photo(1), mask(1)}, how);
        ASSERT_TRUE(run.start()) << qPrintable(run.error());
        QString const window = run.wait_for_window(title, 60000);
        ASSERT_FALSE(window.isEmpty()) << run.output().constData();
        void* const profiles[3] = {adobe.get(), srgb.get(), adobe.get()};
        char const* const names[3] = {"Adobe RGB photo", "sRGB photo", "Adobe RGB photo again"};
        for (int i = 0; i < 3; ++i) {
            QRgb const expected = shown(profiles[i], display_icc);
            for (char const* key : {"F1", "F4", "F5"})
                expect_view(run, window, key, expected, names[i]);
            if (i < 2) {
                ASSERT_TRUE(run.send_keys(window, {"ctrl+Right"}));
            }
        }
        ASSERT_TRUE(run.send_keys(window, {"ctrl+q"}));
        EXPECT_TRUE(run.wait_for_exit(60000)) << run.output().constData();
    }

    test_support::virtual_display display;
    QTemporaryDir folder;
    profile adobe{vg::load_adobe_rgb_profile()};
    profile srgb{cmsCreate_sRGBProfile()};
};

}  // namespace

TEST_F(DisplayColours, EveryPhotoShowsForTheScreensProfile)
{
    profile const screen = display_profile();
    // The three conversions differ, or the test could not tell them apart.
    ASSERT_FALSE(near(shown(adobe.get(), screen.get()), shown(srgb.get(), screen.get()), 8));
    ASSERT_FALSE(near(shown(adobe.get(), screen.get()), patch, 8));
    ASSERT_FALSE(near(shown(srgb.get(), screen.get()), patch, 8));
    run_through_subjects(screen.get());
}

TEST_F(DisplayColours, WithoutAScreenProfileEveryPhotoShowsItsOwnValues)
{
    run_through_subjects(nullptr);
}
