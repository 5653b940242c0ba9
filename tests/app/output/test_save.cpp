// Saving the current subject through the window: real photo and mask files
// loaded by the loaders, results written and read back.

#include "app/support/main_window_builder.h"
#include "frame/hv_dialog_settings.h"
#include "files/side_file_writer.h"
#include "output/hv_dialog_saving.h"
#include "output/result_writer.h"

#include "notice_peer.h"
#include "support/log_capture.h"
#include "support/modal_boxes.h"
#include "support/test_support.h"
#include "support/waiting.h"

#include <vg/metadata/exiftool.h>
#include <vg/widgets/button_dark.h>
#include <vg/widgets/checkbox.h>
#include <vg/widgets/combobox.h>
#include <vg/widgets/lineedit.h>
#include <vg/widgets/radio.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>


namespace {

constexpr int width = 40;
constexpr int height = 30;

// The photo: colours that vary over the picture. The mask shot: dark (the
// subject) on the left, bright back-light on the right.
QImage photo_picture()
{
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, qRgb(5 * x, 7 * y, 100));
    return picture;
}

QImage mask_picture()
{
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, x < width / 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    return picture;
}

// Every test starts from an empty settings store: a window stores its
// panels when it goes and the next one restores them, so one test's output
// mode and border would reach the next. Every box is answered and recorded;
// one that a test did not look at fails it instead of waiting for ever.
class Save : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings().clear();
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(dir.filePath("in")));
        photo_file = dir.filePath("in/shot 1.png");
        mask_file = dir.filePath("in/shot 1 mask.png");
        ASSERT_TRUE(photo_picture().save(photo_file));
        ASSERT_TRUE(mask_picture().save(mask_file));
        ASSERT_NO_FATAL_FAILURE(open_window_with_subject());
    }

    // A window of its own, the subject loaded.
    void open_window_with_subject()
    {
        window.reset();
        test_support::forget_last_files();
        window = test_support::build_main_window();
        for (char const* key : {"settings_file_postfix", "settings_format_png", "settings_format_tiff",
                                "settings_format_jpeg", "settings_format_bmp", "settings_append_background_name",
                                "settings_format_png_compression"})
            window->settings.remove(key);
        window->path_save = dir.filePath("out");
        window->load_photo(photo_file, false, false, false, false);
        ASSERT_TRUE(window->load_mask(mask_file, true, false, false, false));
    }

    void TearDown() override
    {
        window.reset();
        QSettings().clear();
        for (auto const& box : boxes.boxes)
            ADD_FAILURE() << "unexpected box: " << box.title.toStdString() << " / " << box.text.toStdString();
    }

    // The boxes shown so far, forgotten once looked at.
    std::vector<test_support::modal_box_answers::seen> take_boxes()
    {
        return std::exchange(boxes.boxes, {});
    }

    void all_formats(bool on)
    {
        for (char const* key : {"settings_format_png", "settings_format_tiff", "settings_format_jpeg",
                                "settings_format_bmp"})
            window->settings.setValue(key, on);
    }

    test_support::modal_box_answers boxes{QMessageBox::Ok};
    QTemporaryDir dir;
    QString photo_file;
    QString mask_file;
    std::unique_ptr<MainWindow> window;
};

}  // namespace

TEST_F(Save, EveryFormatUnderTheExportNameWithTheSubjectsPixels)
{
    all_formats(true);
    ASSERT_TRUE(window->save(QString()));
    QString const base = dir.filePath("out/shot 1_hv");
    QStringList const names{base + "_transparent_background.png", base + "_transparent_background.tif",
                            base + ".jpg", base + ".bmp"};
    QStringList expected;
    for (QString const& name : names)
        expected << QFileInfo(name).fileName();
    QStringList found = QDir(dir.filePath("out")).entryList(QDir::Files | QDir::Hidden);
    found.sort();
    expected.sort();
    EXPECT_EQ(found, expected);

    QImage const photo = photo_picture();
    for (QString const& name : names.mid(0, 1)) {
        QImage const result(name);
        ASSERT_EQ(result.size(), QSize(width, height)) << name.toStdString();
        // Subject: the photo's colours, opaque; back-light: transparent.
        for (int y : {2, height / 2, height - 3}) {
            QRgb const inside = result.pixel(3, y);
            EXPECT_EQ(qAlpha(inside), 255) << name.toStdString();
            EXPECT_EQ(inside & 0xffffffu, photo.pixel(3, y) & 0xffffffu) << name.toStdString();
            EXPECT_EQ(qAlpha(result.pixel(width - 3, y)), 0) << name.toStdString();
        }
    }
    QImage const bmp(base + ".bmp");
    EXPECT_EQ(bmp.size(), QSize(width, height));
    EXPECT_EQ(bmp.pixel(3, 5) & 0xffffffu, photo.pixel(3, 5) & 0xffffffu);
    EXPECT_EQ(QImage(base + ".jpg").size(), QSize(width, height));

    // The second save writes over the kept images and the same files.
    window->settings.setValue("settings_file_postfix", "_b");
    all_formats(false);
    window->settings.setValue("settings_format_png", true);
    ASSERT_TRUE(window->save(QString()));
    EXPECT_TRUE(QFile::exists(dir.filePath("out/shot 1_b_transparent_background.png")));
}

// JPEG and BMP carry no alpha a viewer shows: a transparent background
// comes out white there, not as the uncut photo. The PNG of the same save
// keeps its alpha, byte for byte as a save of the PNG alone writes it.
TEST_F(Save, FormatsWithoutAlphaGetTheResultOnWhite)
{
    auto read = [](QString const& name) {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QString const base = dir.filePath("out/shot 1_hv");
    all_formats(false);
    window->settings.setValue("settings_format_png", true);
    ASSERT_TRUE(window->save(QString()));
    QByteArray const png_alone = read(base + "_transparent_background.png");
    ASSERT_FALSE(png_alone.isEmpty());

    all_formats(true);
    ASSERT_TRUE(window->save(QString()));
    EXPECT_EQ(read(base + "_transparent_background.png"), png_alone);

    QImage const photo = photo_picture();
    QImage const bmp(base + ".bmp");
    QImage const jpeg(base + ".jpg");
    ASSERT_EQ(bmp.size(), QSize(width, height));
    ASSERT_EQ(jpeg.size(), QSize(width, height));
    for (int y : {2, height / 2, height - 3}) {
        // The subject keeps the photo's colours (JPEG within its loss).
        EXPECT_EQ(bmp.pixel(3, y) & 0xffffffu, photo.pixel(3, y) & 0xffffffu) << y;
        QRgb const subject = jpeg.pixel(3, y);
        QRgb const original = photo.pixel(3, y);
        EXPECT_NEAR(qRed(subject), qRed(original), 12) << y;
        EXPECT_NEAR(qGreen(subject), qGreen(original), 12) << y;
        EXPECT_NEAR(qBlue(subject), qBlue(original), 12) << y;
        // The back-lit side is white, not the photo.
        EXPECT_EQ(bmp.pixel(width - 3, y) & 0xffffffu, 0xffffffu) << y;
        QRgb const background = jpeg.pixel(width - 3, y);
        EXPECT_GE(qRed(background), 250) << y;
        EXPECT_GE(qGreen(background), 250) << y;
        EXPECT_GE(qBlue(background), 250) << y;
    }
}

// Format keys edited by hand: a flag that is neither true nor false and a
// quality that is no number give their defaults (PNG on, quality 100) with a
// warning, instead of QVariant's reading ("no" as on, "abc" as 0).
TEST_F(Save, HandEditedFormatKeysGiveTheirDefaults)
{
    all_formats(false);
    window->settings.setValue("settings_format_jpeg", true);
    window->settings.setValue("settings_format_jpeg_quality", 100);
    ASSERT_TRUE(window->save(QString()));
    QString const jpeg = dir.filePath("out/shot 1_hv.jpg");
    QFile reference_file(jpeg);
    ASSERT_TRUE(reference_file.open(QIODevice::ReadOnly));
    QByteArray const at_100 = reference_file.readAll();
    reference_file.close();
    ASSERT_TRUE(QFile::remove(jpeg));

    test_support::log_capture log;
    window->settings.setValue("settings_format_png", "no");
    window->settings.setValue("settings_format_jpeg_quality", "abc");
    ASSERT_TRUE(window->save(QString()));
    EXPECT_TRUE(QFile::exists(dir.filePath("out/shot 1_hv_transparent_background.png")));
    QFile written(jpeg);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll() == at_100) << "the JPEG was not written at quality 100";
    EXPECT_TRUE(log.contains("\"settings_format_png\", \"no\", is not usable"));
    EXPECT_TRUE(log.contains("\"settings_format_jpeg_quality\", \"abc\", is not usable"));
}

// Format numbers the dialog would not offer are taken as they stand, as the
// writer takes them: a compression above 9 is zlib level 9 (and one below 0
// none, whatever its size) and a quality above 100 is 100.
TEST_F(Save, FormatNumbersBeyondTheDialogsRangesAreWrittenAsTheWriterTakesThem)
{
    struct row {
        char const* format;
        char const* key;
        int stored;
        int same_as;
    };
    QString const png = dir.filePath("out/shot 1_hv_transparent_background.png");
    QString const jpeg = dir.filePath("out/shot 1_hv.jpg");
    auto const written = [&](row const& r, int value) {
        all_formats(false);
        window->settings.setValue(r.format, true);
        window->settings.setValue(r.key, value);
        EXPECT_TRUE(window->save(QString()));
        QFile file(QLatin1String(r.format) == "settings_format_png" ? png : jpeg);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray const bytes = file.readAll();
        file.remove();
        return bytes;
    };
    test_support::log_capture log;
    for (row const& r : {row{"settings_format_png", "settings_format_png_compression", 12, 9},
                         row{"settings_format_png", "settings_format_png_compression", 2147483647, 9},
                         row{"settings_format_png", "settings_format_png_compression", -2147483647 - 1, -1},
                         row{"settings_format_jpeg", "settings_format_jpeg_quality", 1736, 100}}) {
        SCOPED_TRACE(std::string(r.key) + " " + std::to_string(r.stored));
        QByteArray const expected = written(r, r.same_as);
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_TRUE(written(r, r.stored) == expected);
    }
    EXPECT_FALSE(log.contains("is not usable"));
}

TEST_F(Save, PhotoFolderAsExportFolderWritesIntoOutputAndNeverOverTheShots)
{
    window->settings.setValue("settings_append_background_name", false);
    window->settings.setValue("settings_file_postfix", "");
    all_formats(false);
    window->settings.setValue("settings_format_png", true);
    // The photo folder named another way.
    window->path_save = dir.filePath("in/./");
    ASSERT_TRUE(window->save(QString()));
    EXPECT_EQ(window->path_save, dir.filePath("in") + "/output/");
    EXPECT_TRUE(QFile::exists(dir.filePath("in/output/shot 1.png")));

    // A chosen target onto the photo itself is refused with the box.
    QByteArray const before = [&] {
        QFile f(photo_file);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    EXPECT_FALSE(window->save(dir.filePath("in/shot 1")));
    auto const shown = take_boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Error: Saving failed at: " + dir.filePath("in") + "/");
    QFile f(photo_file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

TEST_F(Save, ExportFolderBelowAFileShowsTheReasonAndLeavesNothing)
{
    all_formats(true);
    QFile blocker(dir.filePath("plain"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString const out = dir.filePath("plain/out");
    window->path_save = out;
    EXPECT_FALSE(window->save(QString()));
    auto const shown = take_boxes();
    ASSERT_EQ(shown.size(), 1u);
    QString const text = shown[0].text;
    EXPECT_TRUE(text.startsWith("Can't save at:\n\"" + out + "/\"")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("Not a directory")) << text.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"in", "plain"}));
}

TEST_F(Save, BorderLargerThanTheBoxWritesNothing)
{
    window->rb_output_size->setChecked(true);
    window->le_output_size_x->setText("100");
    window->le_output_size_y->setText("100");
    window->le_output_size_border->setText("50");
    EXPECT_FALSE(window->save(QString()));
    auto const shown = take_boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].text.startsWith("The border is too big")) << shown[0].text.toStdString();
    EXPECT_FALSE(QDir(dir.filePath("out")).exists() &&
                 !QDir(dir.filePath("out")).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

namespace {

// The display table's entries, to see that a save leaves them alone.
std::vector<std::uint32_t> table_of(MainWindow const& window)
{
    auto const* first = reinterpret_cast<std::uint32_t const*>(window.lut_icc.data_row(0));
    return {first, first + std::size_t(4096) * 4096};
}

// What the saving dialog looked like at the first turn of the event loop
// inside a save.
struct dialog_seen {
    bool visible = false;
    bool busy_bar = false;
    bool cancel_shown = true;
};

std::shared_ptr<dialog_seen> look_at_dialog_during_save(MainWindow& window)
{
    auto seen = std::make_shared<dialog_seen>();
    QTimer::singleShot(0, &window, [seen, &window] {
        hv_dialog_saving const* d = window.dialog_saving;
        seen->visible = d->isVisible();
        seen->busy_bar = d->progress->minimum() == 0 && d->progress->maximum() == 0;
        seen->cancel_shown = d->cancel->isVisible();
    });
    return seen;
}

QImage read_back(QString const& path)
{
    return QImage(path).convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

TEST_F(Save, AutoSaveWritesBehindABusyDialogReportsAndKeepsThePhotosColours)
{
    notice_peer controller(*window);
    ASSERT_TRUE(controller.connected);
    window->cb_auto_save->setChecked(true);
    window->activateWindow();
    QString const result = dir.filePath("out/shot 1_hv_transparent_background.png");
    // The loaded photo has no transform to the display (there is no display
    // profile here): the identity stands, the table is not filled, and a
    // save leaves it so.
    ASSERT_TRUE(window->lut_icc_identity);
    window->auto_save();
    EXPECT_TRUE(QFile::exists(result));
    EXPECT_TRUE(window->lut_icc_identity);
    EXPECT_EQ(window->lut_icc.width(), 4096);
    ASSERT_EQ(controller.received(1), QStringList{"ImageSaved"});
    QImage const photo_colours = read_back(result);
    ASSERT_TRUE(QFile::remove(result));

    // A display table in use, as a display profile gives one (here one that
    // changes every colour): the view shows it, the saved file does not, and
    // the table is the same afterwards.
    MainWindow::neutral_icc_lut(window->lut_icc);
    auto* entries = reinterpret_cast<std::uint32_t*>(window->lut_icc.data_row(0));
    for (std::size_t i = 0; i < std::size_t(4096) * 4097; ++i)
        entries[i] ^= 0x00FFFFFFu;
    window->lut_icc_identity = false;
    auto const table = table_of(*window);
    auto const seen = look_at_dialog_during_save(*window);

    window->auto_save();

    EXPECT_TRUE(QFile::exists(result));
    EXPECT_TRUE(seen->visible);
    EXPECT_TRUE(seen->busy_bar);
    EXPECT_FALSE(seen->cancel_shown);
    EXPECT_FALSE(window->dialog_saving->isVisible());
    EXPECT_FALSE(window->lut_icc_identity);
    EXPECT_TRUE(table_of(*window) == table);
    EXPECT_TRUE(read_back(result) == photo_colours);
    EXPECT_EQ(controller.received(2), (QStringList{"ImageSaved", "ImageSaved"}));
    window->view_mode = 3;
    window->update_images();
    std::uint32_t const shown = reinterpret_cast<std::uint32_t const*>(window->image_view.data_row(2))[3];
    std::uint32_t const photo = reinterpret_cast<std::uint32_t const*>(window->photo.data_row(2))[3];
    EXPECT_EQ(shown & 0xFFFFFFu, ~photo & 0xFFFFFFu);
}

TEST_F(Save, AutoSaveRefusesWhileOffWhileASaveRunsAndWithoutAMask)
{
    QString const result = dir.filePath("out/shot 1_hv_transparent_background.png");
    window->auto_save();
    EXPECT_FALSE(QFile::exists(result));

    window->cb_auto_save->setChecked(true);
    window->dialog_saving->show(true);
    window->auto_save();
    EXPECT_FALSE(QFile::exists(result));
    window->dialog_saving->hide();

    // A photo without its mask shot: nothing written, nothing said. The
    // load's queued switch to the composite view runs first, as it would
    // from the event loop; it recomposes with the mask still there.
    QCoreApplication::processEvents();
    window->image_mask_rotated = vg::image_unified_w8();
    window->auto_save();
    EXPECT_FALSE(QFile::exists(result));
    EXPECT_FALSE(window->dialog_saving->isVisible());
}

// A failed write is no saved image: the box, a notice that carries the
// box's text, and the next save is not refused.
TEST_F(Save, FailedAutoSaveShowsTheBoxReportsTheFailureAndLeavesSavingPossible)
{
    notice_peer controller(*window);
    ASSERT_TRUE(controller.connected);
    window->cb_auto_save->setChecked(true);
    QFile blocker(dir.filePath("plain"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    window->path_save = dir.filePath("plain/out");
    window->auto_save();
    auto const shown = take_boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Error: Saving failed at: " + dir.filePath("plain/out") + "/");
    EXPECT_EQ(controller.received(1), QStringList{"ImageSaved"});
    // The notice names the photo too: a controller counting notices tells
    // by it which one was not saved.
    EXPECT_EQ(controller.errors,
              QStringList{shown[0].text + "\n" + QDir::toNativeSeparators(window->photo_path) + ": not saved."});
    EXPECT_FALSE(window->dialog_saving->isVisible());

    window->path_save = dir.filePath("out");
    window->auto_save();
    EXPECT_TRUE(QFile::exists(dir.filePath("out/shot 1_hv_transparent_background.png")));
    EXPECT_EQ(controller.received(2), (QStringList{"ImageSaved", "ImageSaved"}));
    EXPECT_EQ(controller.errors.value(1), QString());
}

// Ctrl+S: the results, and the changed markings go into the subject's side
// file with its record, never as a bare layer over it.
TEST_F(Save, SaveSingleWritesTheResultsAndTheWholeSideFile)
{
    window->brush_layer = vg::image_unified_w8(width, height, false);
    for (int y = 0; y < height; ++y)
        std::memset(window->brush_layer.data_row(y), 127, width);
    reinterpret_cast<unsigned char*>(window->brush_layer.data_row(5))[3] = 255;
    window->markings_changed = true;
    auto const table = table_of(*window);
    // The dialog's bar when the save counts itself done: still the busy bar,
    // not a 0 % that stood still for the whole save.
    int maximum_when_done = -1;
    QObject::connect(window->dialog_saving->progress, &QProgressBar::valueChanged, window.get(),
                     [&] { maximum_when_done = window->dialog_saving->progress->maximum(); });

    window->save_single(false);

    EXPECT_EQ(maximum_when_done, 0);
    EXPECT_TRUE(QFile::exists(dir.filePath("out/shot 1_hv_transparent_background.png")));
    EXPECT_FALSE(window->dialog_saving->isVisible());
    EXPECT_FALSE(window->ipc_status.is_busy_saving);
    EXPECT_TRUE(table_of(*window) == table);
    QString const side_file = dir.filePath("in/shot 1 mask.brush");
    brush_file::side_files().wait_for(side_file);
    ASSERT_TRUE(QFile::exists(side_file));
    vg::exif_tag_map const tags = vg::exiftool::read_tags(side_file);
    EXPECT_NE(tags.find(QStringLiteral("Description")), tags.end());
}

// A canvas that cannot be allocated: the failure box, and the table, the
// dialog and the busy flag all come back, so later saves still run.
TEST_F(Save, SaveSingleRecoversFromACanvasThatCannotBeMade)
{
    window->rb_output_size->setChecked(true);
    window->le_output_size_x->setText("2000000000");
    window->le_output_size_y->setText("2000000000");
    window->le_output_size_border->setText("0");
    auto const table = table_of(*window);
    window->save_single(false);
    auto const shown = take_boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].title.startsWith("Error: Saving failed at: ")) << shown[0].title.toStdString();
    EXPECT_FALSE(window->dialog_saving->isVisible());
    EXPECT_FALSE(window->ipc_status.is_busy_saving);
    EXPECT_TRUE(table_of(*window) == table);

    window->rb_output_keep_size->setChecked(true);
    window->cb_auto_save->setChecked(true);
    window->auto_save();
    EXPECT_TRUE(QFile::exists(dir.filePath("out/shot 1_hv_transparent_background.png")));
}

// While another save runs, Ctrl+S shows the composite with the markings and
// puts the user's view back afterwards.
TEST_F(Save, SaveSingleDuringARunShowsTheCompositeAndRestoresTheView)
{
    window->view_mode = 0;
    window->b_highlight_markings->setChecked(false);
    window->b_mask_border->setChecked(true);
    window->dialog_saving->show(true);
    int mode_during = -1;
    bool border_during = true;
    window->show_view_mode = [&](int mode) {
        mode_during = mode;
        border_during = window->b_mask_border->isChecked();
    };
    window->save_single(false);
    EXPECT_EQ(mode_during, 3);
    EXPECT_FALSE(border_during);
    EXPECT_EQ(window->view_mode, 0);
    EXPECT_FALSE(window->b_highlight_markings->isChecked());
    EXPECT_TRUE(window->b_mask_border->isChecked());
    // The run's dialog is not the command's to hide.
    EXPECT_TRUE(window->dialog_saving->isVisible());
    window->dialog_saving->hide();
}

// The callers of auto-save: a loader that recomposes, when saving only
// right after loading, and closing the window with Yes otherwise.
TEST_F(Save, LoadersAndClosingAutoSave)
{
    QString const result = dir.filePath("out/shot 1_hv_transparent_background.png");
    window->cb_auto_save->setChecked(true);
    window->settings.setValue("auto_save_only_when_loading", true);
    ASSERT_TRUE(window->load_mask(mask_file, true, false, false, false));
    EXPECT_FALSE(QFile::exists(result));
    ASSERT_TRUE(window->load_mask(mask_file, true, false, false, true));
    EXPECT_TRUE(QFile::exists(result));
    ASSERT_TRUE(QFile::remove(result));

    // Saving only after loading: closing asks nothing and saves nothing.
    window->show();
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(QFile::exists(result));

    window->settings.setValue("auto_save_only_when_loading", false);
    window->show();
    boxes.answer = QMessageBox::Yes;
    EXPECT_TRUE(window->close());
    auto const shown = take_boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Save current image?");
    EXPECT_TRUE(QFile::exists(result));
}

// "Quit now" after a language change ends the program as Ctrl+Q does,
// through the window's close: with Auto Save on it asks whether to save, Yes
// saves the subject and tells the controller, Abort keeps the window working
// with the settings just made; with Auto Save off it asks nothing and the
// window goes all the same.
TEST_F(Save, QuitNowAfterALanguageChangeClosesAsCtrlQDoes)
{
    struct row {
        char const* name;
        bool auto_save;
        QMessageBox::StandardButton save_answer;
        bool closed;
    };
    QString const result = dir.filePath("out/shot 1_hv_transparent_background.png");
    for (row const& r : {row{"Auto Save on, answered Yes", true, QMessageBox::Yes, true},
                         row{"Auto Save on, answered Abort", true, QMessageBox::Abort, false},
                         row{"Auto Save off", false, QMessageBox::NoButton, true}}) {
        SCOPED_TRACE(r.name);
        QSettings().clear();
        QFile::remove(result);
        ASSERT_NO_FATAL_FAILURE(open_window_with_subject());
        window->cb_auto_save->setChecked(r.auto_save);
        window->settings.setValue("lang", "en");
        window->show();
        notice_peer controller(*window);
        ASSERT_TRUE(controller.connected);

        test_support::on_next_modal([](QWidget* modal) {
            auto* dialog = qobject_cast<hv_dialog_settings*>(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->combo_language->setCurrentIndex(dialog->combo_language->findData("de"));
            dialog->le_images_buffer->setText("512");
            dialog->b_ok->click();
        });
        // "Quit now", then the close's question.
        boxes.in_turn = {QMessageBox::No, r.save_answer};
        window->on_settings_clicked();
        boxes.in_turn.clear();

        QStringList titles;
        for (auto const& box : take_boxes())
            titles << box.title;
        QStringList expected_titles{"Application language changed"};
        if (r.auto_save)
            expected_titles << "Save current image?";
        EXPECT_EQ(titles, expected_titles);
        EXPECT_EQ(window->settings.value("lang").toString(), "de");

        bool const saved = r.save_answer == QMessageBox::Yes;
        EXPECT_EQ(QFile::exists(result), saved);
        if (saved) {
            EXPECT_EQ(controller.received(1, test_support::patient_wait_ms), QStringList{"ImageSaved"});
        }
        EXPECT_EQ(window->isVisible(), !r.closed);
        // The close stores the window's place as it goes.
        EXPECT_EQ(window->settings.contains("window_geometry"), r.closed);
        if (!r.closed) {
            EXPECT_EQ(window->image_buffer_limit, 512ll << 20);
        }
    }
}

namespace {

QByteArray bytes_of(QString const& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList entries_of(QString const& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

}  // namespace

// A result encoded ahead writes nothing by itself; a save takes its bytes
// only while the composed result is the same (pixels, name, setting), and
// writes what a save without it writes.
TEST_F(Save, ResultEncodedAheadServesOnlyTheSameResult)
{
    window->cb_auto_save->setChecked(true);
    QString const result = dir.filePath("out/shot 1_hv_transparent_background.png");
    ASSERT_TRUE(window->save(QString()));
    QByteArray const reference = bytes_of(result);
    ASSERT_FALSE(reference.isEmpty());
    ASSERT_TRUE(QFile::remove(result));

    auto encode_ahead = [this] {
        window->encode_result_ahead();
        window->collect_background_save();
        return window->result_ahead != nullptr;
    };
    auto save_taking_ahead = [this](bool& taken) {
        std::unique_ptr<output::save_job> job = window->compose_result(QString());
        if (!job)
            return false;
        window->take_result_ahead(*job);
        taken = job->prepared != nullptr;
        EXPECT_FALSE(window->result_ahead);
        output::write_formats(*job);
        return window->finish_save(*job);
    };

    ASSERT_TRUE(encode_ahead());
    EXPECT_TRUE(entries_of(dir.filePath("out")).isEmpty());
    bool taken = false;
    ASSERT_TRUE(save_taking_ahead(taken));
    EXPECT_TRUE(taken);
    EXPECT_EQ(bytes_of(result), reference);
    EXPECT_EQ(entries_of(dir.filePath("out")), QStringList{QFileInfo(result).fileName()});
    ASSERT_TRUE(QFile::remove(result));

    struct change {
        char const* what;
        std::function<void()> apply;
        std::function<void()> undo;
        QString written;
    };
    std::uint32_t const kept_pixel = reinterpret_cast<std::uint32_t*>(window->photo.data_row(5))[3];
    change const changes[] = {
        {"a photo pixel", [this] { reinterpret_cast<std::uint32_t*>(window->photo.data_row(5))[3] ^= 0x00ff00ffu; },
         [this, kept_pixel] { reinterpret_cast<std::uint32_t*>(window->photo.data_row(5))[3] = kept_pixel; }, result},
        {"the postfix", [this] { window->settings.setValue("settings_file_postfix", "_b"); },
         [this] { window->settings.remove("settings_file_postfix"); },
         dir.filePath("out/shot 1_b_transparent_background.png")},
        {"the PNG setting", [this] { window->settings.setValue("settings_format_png_compression", 0); },
         [this] { window->settings.remove("settings_format_png_compression"); }, result},
    };
    for (change const& c : changes) {
        ASSERT_TRUE(encode_ahead()) << c.what;
        c.apply();
        ASSERT_TRUE(save_taking_ahead(taken)) << c.what;
        EXPECT_FALSE(taken) << c.what;
        QByteArray const written = bytes_of(c.written);
        // A new name, or other bytes under the old one.
        EXPECT_TRUE(c.written != result || written != reference) << c.what;
        EXPECT_FALSE(written.isEmpty()) << c.what;
        // A save with nothing encoded ahead writes the same.
        ASSERT_TRUE(window->save(QString())) << c.what;
        EXPECT_EQ(bytes_of(c.written), written) << c.what;
        ASSERT_TRUE(QFile::remove(c.written)) << c.what;
        c.undo();
    }
    EXPECT_TRUE(entries_of(dir.filePath("out")).isEmpty());
}

// Nothing is encoded ahead where no save would take it: Auto Save off,
// saving only after loading, more than one format, an output folder that
// is not there yet (and is not made).
TEST_F(Save, NothingIsEncodedAheadWhereNoSaveTakesIt)
{
    ASSERT_TRUE(QDir().mkpath(dir.filePath("out")));
    auto encoded_ahead = [this] {
        window->encode_result_ahead();
        bool const outstanding = window->result_writer && window->result_writer->outstanding();
        window->collect_background_save();
        return outstanding || window->result_ahead != nullptr;
    };
    EXPECT_FALSE(encoded_ahead());
    window->cb_auto_save->setChecked(true);
    window->settings.setValue("auto_save_only_when_loading", true);
    EXPECT_FALSE(encoded_ahead());
    window->settings.remove("auto_save_only_when_loading");
    window->settings.setValue("settings_format_tiff", true);
    EXPECT_FALSE(encoded_ahead());
    window->settings.remove("settings_format_tiff");
    window->path_save = dir.filePath("not yet");
    EXPECT_FALSE(encoded_ahead());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("not yet")));
    window->path_save = dir.filePath("out");
    EXPECT_TRUE(entries_of(dir.filePath("out")).isEmpty());

    // Every render of the view starts the wait for a quiet moment anew;
    // after it the result is encoded. A change after that encoding (left
    // in the writer, nobody has taken it in) is encoded at the next one.
    window->update_images();
    EXPECT_TRUE(window->result_ahead_timer.isActive());
    EXPECT_GE(window->result_ahead_timer.interval(), 200);
    // A look at the hot folder that finds nothing new changes no subject:
    // the wait goes on.
    window->cb_detect_newcomer->setChecked(true);
    window->schedule_newcomer_run();
    QTest::qWait(30);
    EXPECT_TRUE(window->result_ahead_timer.isActive()) << "a look at the hot folder stopped the wait";
    window->cb_detect_newcomer->setChecked(false);
    QTRY_VERIFY_WITH_TIMEOUT(window->result_writer && window->result_writer->encoded_ahead_waiting(), 20000);
    reinterpret_cast<std::uint32_t*>(window->photo.data_row(5))[3] ^= 0x00ff00ffu;
    window->update_images();
    QTRY_VERIFY_WITH_TIMEOUT(!window->result_ahead_timer.isActive(), 20000);
    window->collect_background_save();
    ASSERT_TRUE(window->result_ahead);
    std::unique_ptr<output::save_job> job = window->compose_result(QString());
    ASSERT_TRUE(job);
    window->take_result_ahead(*job);
    EXPECT_TRUE(job->prepared);
    EXPECT_TRUE(entries_of(dir.filePath("out")).isEmpty());
}

// A result encoded ahead, and the shots behind it, were made under the
// orientation rule of their time: "Ignore orientation" switched on after
// the result was encoded ahead, the same pair loaded again and saved with
// Ctrl+S gives the shots as stored, with the image buffer off and on.
TEST_F(Save, OrientationSwitchedAfterTheResultWasEncodedAheadReachesTheSave)
{
    QString const photo = dir.filePath("in/turned.jpg");
    QString const mask = dir.filePath("in/turned mask.jpg");
    // Stored 60 x 40, taken with the camera turned: shown 40 x 60.
    QImage stored(60, 40, QImage::Format_RGB32);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            stored.setPixel(x, y, qRgb(4 * x, 6 * y, 90));
    ASSERT_TRUE(stored.save(photo, "JPEG", 95));
    QImage back_lit(60, 40, QImage::Format_RGB32);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            back_lit.setPixel(x, y, x < 30 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    ASSERT_TRUE(back_lit.save(mask, "JPEG", 95));
    for (QString const& shot : {photo, mask})
        ASSERT_EQ(QProcess::execute("exiftool", {"-q", "-n", "-overwrite_original", "-Orientation=6", shot}), 0);
    ASSERT_TRUE(QDir().mkpath(dir.filePath("out")));
    QString const result = dir.filePath("out/turned_hv_transparent_background.png");
    QVariantMap const pair{{"Photo", photo}, {"Mask", mask}};

    for (int buffer_megabytes : {0, 64}) {
        SCOPED_TRACE(buffer_megabytes);
        window->cb_ignore_orientation->setChecked(false);
        window->image_buffer_limit = std::int64_t(buffer_megabytes) << 20;
        window->cb_auto_save->setChecked(true);
        window->ipc_load_files(pair);
        ASSERT_EQ(window->photo_path, photo);
        ASSERT_EQ(QSize(window->photo.width(), window->photo.height()), QSize(40, 60));
        window->encode_result_ahead();
        QTRY_VERIFY_WITH_TIMEOUT(window->result_writer && window->result_writer->encoded_ahead_waiting(), 20000);

        window->cb_ignore_orientation->setChecked(true);
        window->ipc_load_files(pair);
        ASSERT_EQ(window->photo_path, photo);
        EXPECT_EQ(QSize(window->photo.width(), window->photo.height()), QSize(60, 40));
        QFile::remove(result);
        window->save_single(false);
        EXPECT_EQ(QImage(result).size(), QSize(60, 40));
    }
}
