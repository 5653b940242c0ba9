// The chroma-key LUT export: the key mask of every colour against a
// reference of the keying rule, the record handed to the full-size render,
// the written .vglut file, the dialog's start folder, and the failures.

#include "main_window/main_window.h"
#include "support/modal_boxes.h"
#include "support/private_tmpfs.h"
#include "support/test_support.h"
#include "viewport/lut_export.h"

#include <vg/lut/lut_rgba_variable.h>
#include <vg/widgets/button_dark.h>
#include <vg/widgets/bw_optimizer.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

namespace {

using test_support::no_box_expected;

using chroma_key_export::key_settings;
using chroma_key_export::side;

// The keying rule of one colour, written out step by step.
int reference_alpha(key_settings const& s, int r, int g, int b)
{
    // Conversions truncate, so black 0.1 gives 25 (from 25.5) and white 0.9 gives 229. The sum for
    // mid is done in float and truncated as well: 204 * 0.5 + 25 = 127.
    int const bp = int(255 * s.black);
    int const wp = int(255 * s.white);
    int const mid = int(float(wp - bp) * s.midrange + float(bp));
    int lo = mid - bp;
    int hi = wp - mid;
    // A midrange of 0 puts mid on bp, and a midrange of 1 puts it on wp. The empty span becomes 1,
    // so neither division below can have a zero divisor.
    if (lo == 0)
        lo = 1;
    if (hi == 0)
        hi = 1;
    // Blue is the key unless key_colour is 2 (green) or 1 (red), so 3 and any other value key on
    // blue.
    int key = b;
    int first = g;
    int second = r;
    if (s.key_colour == 2)
        key = g, first = r, second = b;
    else if (s.key_colour == 1)
        key = r, first = g, second = b;
    // Half the amount by which twice the key channel exceeds the sum of the other two. A colour
    // that does not lean towards the key comes out negative and counts as 0.
    int e = (2 * key - first - second) / 2;
    e = std::max(e, 0);
    // Small d means close to the key colour. With green as key, pure green gives 0 - 255 + 255 =
    // 0, grey gives 255, and pure red gives 127 - 0 + 255 = 382, so d can pass 255.
    int const d = std::abs(first - second) / 2 - e + 255;
    int m;
    // The order of the tests matters when black lies above white: with bp = 204 and wp = 51, d up
    // to 204 is 0 and everything above is 255, and the ramps are not reached. Otherwise two ramps
    // meet at mid. For the thresholds 25, 127 and 229 and the colour (0, 200, 100) keyed on green,
    // d = 50 - 150 + 255 = 155 and m = 28 * 127 / 102 + 128 = 162.
    if (d <= bp)
        m = 0;
    else if (d >= wp)
        m = 255;
    else if (d < mid)
        m = (d - bp) * 128 / lo;
    else
        m = (d - mid) * 127 / hi + 128;
    return std::clamp(m, 0, 255);
}

// Counts the wrong mask values instead of checking each with a macro, so a broken rule gives one
// failure and not millions. The mask must hold side * side values, because the position is the
// colour: p is read as 0xRRGGBB.
std::int64_t mask_mismatches(vg::image_unified_w8 const& mask, key_settings const& s)
{
    auto const* values = reinterpret_cast<std::uint8_t const*>(mask.data());
    std::int64_t count = 0;
    for (int p = 0; p < side * side; ++p)
        count += values[p] != reference_alpha(s, p >> 16, (p >> 8) & 255, p & 255);
    return count;
}

TEST(ChromaKeyMask, EveryColourFollowsTheKeyingRule)
{
    vg::image_unified_argb32 cube(side, side, false);
    chroma_key_export::fill_colour_cube(cube);
    auto const* colours = reinterpret_cast<std::uint32_t const*>(cube.data());
    // In the cube a pixel's index is its colour, with full alpha on top. 4095 and 4096 are the end
    // of the first row and the start of the second, so they also show that rows follow each other
    // without a gap; 0xFFFFFF is the last pixel.
    for (std::uint32_t p : {0u, 1u, 4095u, 4096u, 0x123456u, 0xFFFFFFu})
        EXPECT_EQ(colours[p], 0xFF000000u | p);

    vg::image_unified_w8 mask(side, side, false);
    key_settings const example{0.1f, 0.9f, 0.5f, 2};
    // The result must not depend on the number of workers. The 4096 rows do not divide evenly by
    // 3, which tests the remainder.
    for (int workers : {1, 3, 8}) {
        test_support::scoped_core_count cores(workers);
        // Wipes the previous pass. Without this, a pixel left unwritten with 3 or 8 workers would
        // still hold the right value from the pass before.
        std::fill_n(reinterpret_cast<std::uint8_t*>(mask.data()), side * side, 77);
        chroma_key_export::fill_key_mask(mask, cube, example);
        EXPECT_EQ(mask_mismatches(mask, example), 0) << workers;
    }

    // Each key colour; spans of 0 (black = midrange, midrange = white); the
    // points crossed; values a settings file may hold.
    key_settings const rows[] = {
        {0.1f, 0.9f, 0.5f, 1},  {0.1f, 0.9f, 0.5f, 3}, {0.3f, 0.7f, 0.0f, 2}, {0.3f, 0.7f, 1.0f, 1},
        {0.8f, 0.2f, 0.5f, 3},  {0.5f, 0.5f, 0.5f, 2}, {-0.2f, 1.3f, 0.25f, 2},
    };
    // Black -0.2 and white 1.3 give the thresholds -51 and 331, with mid at 44. Even pure key
    // colour is then not fully transparent: d = 0 gives 51 * 128 / 95 = 68. Black and white both
    // at 0.5 leave a hard step at 127.
    for (key_settings const& row : rows) {
        chroma_key_export::fill_key_mask(mask, cube, row);
        EXPECT_EQ(mask_mismatches(mask, row), 0)
            << row.black << ' ' << row.white << ' ' << row.midrange << ' ' << row.key_colour;
    }
}

TEST(ChromaKeyMask, UnusableSettingsKeepConversionsDefined)
{
    // Converting NaN, or a float beyond the range of int, to int is undefined in C++. The
    // reference above converts directly, so it cannot serve here and the expected values are
    // written out.
    key_settings unusable;
    unusable.black = std::numeric_limits<float>::quiet_NaN();
    unusable.white = 1e30f;
    unusable.midrange = -std::numeric_limits<float>::infinity();
    auto const t = chroma_key_export::thresholds_of(unusable);
    EXPECT_EQ(t.black, 0);
    // 255 * 1000: a white of 1e30 has to end at a finite bound that fits an int.
    EXPECT_EQ(t.white, 255000);
    EXPECT_EQ(chroma_key_export::key_alpha(t, 2, 0, 255, 0), 0);
}

TEST(ChromaKeyLut, CompleteTableCopiesTheRenderWithoutFloatEntries)
{
    vg::image_unified_crossbreed rendered(side, side, false);
    // The factor is odd, so the product modulo 2^32 differs for every p. An entry copied to the
    // wrong place, or with its alpha changed, therefore shows up in the comparison below.
    auto* pixels = reinterpret_cast<std::uint32_t*>(rendered.impl.bits());
    for (std::uint32_t p = 0; p < std::uint32_t(side * side); ++p)
        pixels[p] = p * 2654435761u;
    vg::lut_rgba_variable const lut = chroma_key_export::lut_of_render(rendered);
    EXPECT_TRUE(lut.is_complete());
    // Capacity, not size: the float entries must not even have memory reserved beside the complete
    // table.
    EXPECT_EQ(lut.entries().capacity(), 0u);
    EXPECT_EQ(lut.title(), "LUT created with Velgrain - Tintwell");
    EXPECT_TRUE(std::equal(pixels, pixels + side * side, lut.complete_table()));
}

// A chroma-key window with the mask panel's optimiser.
std::unique_ptr<MainWindow> build_chroma_key_window()
{
    // The settings are cleared and the seams set before construction, because the window takes
    // them up while it is built. The seams are static and are reset afterwards, so that the next
    // window does not inherit them.
    QSettings().clear();
    MainWindow::test_seams.variant = product_variant::chroma_key;
    MainWindow::test_seams.arguments = QStringList{"halvern"};
    auto window = std::make_unique<MainWindow>(nullptr);
    MainWindow::test_seams = {};
    window->black_white_point = new vg::black_white_point_optimizer(true);
    // As a child the optimiser is deleted along with the window.
    window->black_white_point->setParent(window.get());
    return window;
}

// Stands in for the compositing: the photo's colour under the key mask.
void render_colour_under_mask(MainWindow::update_images_parameters& record)
{
    // All three images must hold side * side pixels. The photo's own alpha is masked off and
    // replaced: 0xFF00FF00 under a mask value of 0 becomes 0x0000FF00, so the colour survives
    // where it is transparent.
    auto const* colours = reinterpret_cast<std::uint32_t const*>(record.image_photo.data);
    auto const* alpha = reinterpret_cast<std::uint8_t const*>(record.image_mask_optimized->data());
    auto* out = reinterpret_cast<std::uint32_t*>(record.image_output->impl.bits());
    for (int p = 0; p < side * side; ++p)
        out[p] = (colours[p] & 0xFFFFFFu) | std::uint32_t(alpha[p]) << 24;
}

class ChromaKeyExport : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The seam is static, and the tests give it lambdas that refer to their local variables.
        // Left in place, a later export would call into variables that are gone. The test's window
        // has also gone by now, so whatever it stored is cleared too.
        MainWindow::test_seam_lut_export_render = nullptr;
        QSettings().clear();
    }
    QTemporaryDir dir;
};

TEST_F(ChromaKeyExport, KeyExampleWrittenAsCompleteTable)
{
    auto w = build_chroma_key_window();
    w->black_white_point->set_value_white(0.9f);
    w->black_white_point->set_value_black(0.1f);
    w->black_white_point->set_value_midrange(0.5f);
    w->chromakey_color = 2;
    key_settings const settings = w->chroma_key_settings();
    auto const t = chroma_key_export::thresholds_of(settings);
    EXPECT_EQ(t.black, 25);
    EXPECT_EQ(t.white, 229);
    EXPECT_EQ(t.mid, 127);

    // The user's LUT: the dialog starts there, and it stays the one reopened.
    QDir(dir.path()).mkpath("looks");
    QString const user_lut = dir.filePath("looks/warm.cube");
    QFile(user_lut).open(QIODevice::WriteOnly);
    w->settings.setValue("path_lut", user_lut);

    bool rendered = false;
    // Runs in place of the full-size render, inside the export call. It checks the record and then
    // fills the output, from which the table is made.
    MainWindow::test_seam_lut_export_render = [&](MainWindow::update_images_parameters& record) {
        rendered = true;
        EXPECT_TRUE(record.rect_update.isNull());
        EXPECT_EQ(record.window, w.get());
        EXPECT_EQ(record.image_photo.width, side);
        EXPECT_EQ(record.image_photo.height, side);
        auto const value_at = [](vg::image_unified_w8 const* plane, int x, int y) {
            return int(reinterpret_cast<std::uint8_t const*>(plane->data())[y * side + x]);
        };
        EXPECT_EQ(value_at(record.image_mask_rotated, 17, 4000), 255);
        // The last pixel is read, so this also needs each plane to have the full size.
        for (auto* plane : {record.image_mask_stains, record.image_mask_brush, record.image_mask_polygons})
            EXPECT_EQ(value_at(plane, 4095, 4095), 127);
        EXPECT_EQ(record.image_output->width(), side);
        EXPECT_EQ(record.rect_output, QRectF(0, 0, side, side));
        EXPECT_FALSE(record.draw_highlights);
        EXPECT_EQ(record.view_mode, 3);
        render_colour_under_mask(record);
    };

    QString const target = dir.filePath("studio.key.vglut");
    std::unique_ptr<no_box_expected> after_dialog;
    // Set up before the export starts, since that call does not return until its modal dialog has
    // been answered.
    test_support::on_next_modal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Export LUT");
        EXPECT_EQ(dialog->directory().absolutePath(), dir.filePath("looks"));
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        dialog->selectFile(target);
        // accept() is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
        // Created only once the dialog has been accepted, so the dialog itself does not count as
        // an unexpected box. It is dropped right after the export returns.
        after_dialog = std::make_unique<no_box_expected>();
    });
    w->on_export_lut_clicked();
    after_dialog.reset();
    ASSERT_TRUE(rendered);  // also: the dialog was answered
    EXPECT_EQ(w->settings.value("path_lut").toString(), user_lut);

    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray const text = file.readAll();
    // Only the last ending is cut off the file name: "studio.key.vglut" becomes "studio.key", not
    // "studio".
    EXPECT_TRUE(QString::fromUtf8(text).contains(QRegularExpression(R"re("name":\s*"studio\.key")re")));
    EXPECT_TRUE(QString::fromUtf8(text).contains(
        QRegularExpression(R"re("program_name":\s*")re" + QCoreApplication::applicationName() + '"')));
    EXPECT_TRUE(QString::fromUtf8(text).contains(QRegularExpression(R"re("author_name":\s*"")re")));

    vg::lut_rgba_variable read;
    read.load_vglut(target);
    ASSERT_TRUE(read.is_complete());
    EXPECT_EQ(read.title(), "LUT created with Velgrain - Tintwell");
    std::uint32_t const* table = read.complete_table();
    // The table is indexed by 0xRRGGBB with alpha in the top byte. With thresholds 25 and 229,
    // green has d = 0 and is cut out; red (382) and grey (255) lie above white and stay opaque.
    EXPECT_EQ(table[0x00FF00] >> 24, 0u);    // pure green
    EXPECT_EQ(table[0xFF0000] >> 24, 255u);  // pure red
    EXPECT_EQ(table[0x808080] >> 24, 255u);  // grey
    std::int64_t wrong = 0;
    for (std::uint32_t p = 0; p < std::uint32_t(side * side); ++p)
        wrong += table[p] != ((p | std::uint32_t(reference_alpha(settings, p >> 16, (p >> 8) & 255, p & 255)) << 24));
    EXPECT_EQ(wrong, 0);
}

TEST_F(ChromaKeyExport, DialogStartsFromTheStoredFoldersAndCancelChangesNothing)
{
    auto w = build_chroma_key_window();
    QString const pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // The folder may not exist yet, and the dialog can only open in one that does.
    QDir().mkpath(pictures);
    for (char const* folder : {"saved", "photos"})
        QDir(dir.path()).mkpath(folder);
    struct row {
        QString path_lut, path_save, photo_path, expected;
    };
    // Each row empties one more setting, which shows the order of preference once no LUT is
    // stored: the save folder, then the photo folder, then the system's pictures folder.
    row const rows[] = {
        {"", dir.filePath("saved"), dir.filePath("photos"), dir.filePath("saved")},
        {"", "", dir.filePath("photos"), dir.filePath("photos")},
        {"", "", "", pictures},
    };
    bool rendered = false;
    MainWindow::test_seam_lut_export_render = [&](MainWindow::update_images_parameters&) { rendered = true; };
    for (row const& each : rows) {
        w->settings.setValue("path_lut", each.path_lut);
        w->settings.setValue("path_save", each.path_save);
        w->settings.setValue("photo_path", each.photo_path);
        bool asked = false;
        test_support::on_next_modal([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            asked = true;
            EXPECT_EQ(dialog->directory().absolutePath(), each.expected);
            dialog->reject();
        });
        w->on_export_lut_clicked();
        EXPECT_TRUE(asked);
        EXPECT_EQ(w->settings.value("path_lut").toString(), each.path_lut);
    }
    EXPECT_FALSE(rendered);
    // Only files are listed, so the two folders made above do not count.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList());
}

TEST_F(ChromaKeyExport, ExportButtonOfTheChromaKeyPanelAsksForAFile)
{
    auto w = build_chroma_key_window();
    if (w->b_export_lut == nullptr)
        GTEST_SKIP() << "the mask panel's chroma-key block is not built";
    bool asked = false;
    test_support::on_next_modal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        asked = true;
        EXPECT_EQ(dialog->windowTitle(), "Export LUT");
        dialog->reject();
    });
    w->b_export_lut->click();
    EXPECT_TRUE(asked);
}

TEST_F(ChromaKeyExport, FailuresShowErrorNamingTheFile)
{
    auto w = build_chroma_key_window();
    // Arms an answer for one modal box, so it must be called again before each export. The flag is
    // shared because the handler runs after this function has returned; a local variable would be
    // gone by then.
    auto const expect_error_naming = [](QString path) {
        auto shown = std::make_shared<bool>(false);
        test_support::on_next_modal([path, shown](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            *shown = true;
            EXPECT_EQ(box->windowTitle(), "Error");
            EXPECT_TRUE(box->text().contains(path)) << box->text().toStdString();
            box->button(QMessageBox::Ok)->click();
        });
        return shown;
    };

    // Nothing rendered (no photo to take the settings from): nothing written.
    QString const target = dir.filePath("key.vglut");
    MainWindow::test_seam_lut_export_render = [](MainWindow::update_images_parameters& record) {
        *record.image_output = vg::image_unified_crossbreed();
    };
    auto shown = expect_error_naming(target);
    EXPECT_FALSE(w->export_chroma_key_lut(target));
    EXPECT_TRUE(*shown);
    EXPECT_FALSE(QFile::exists(target));

    // The file cannot be written.
    MainWindow::test_seam_lut_export_render = render_colour_under_mask;
    // A missing parent folder makes the write fail for every user, whereas removed permissions
    // would not stop root.
    QString const unwritable = dir.filePath("no such folder/key.vglut");
    shown = expect_error_naming(unwritable);
    EXPECT_FALSE(w->export_chroma_key_lut(unwritable));
    EXPECT_TRUE(*shown);
    EXPECT_FALSE(QFile::exists(unwritable));
}

// The complete table (some megabytes) onto a drive with one page left:
// the person is told why, and the LUT exported before stays whole.
TEST_F(ChromaKeyExport, AFullDriveKeepsTheOldLutAndSaysWhy)
{
    test_support::private_tmpfs drive(dir.filePath("drive"), 64 << 20);
    if (!drive.ok())
        GTEST_SKIP() << drive.error();
    auto w = build_chroma_key_window();
    MainWindow::test_seam_lut_export_render = render_colour_under_mask;
    QString const target = drive.folder() + "/key.vglut";
    // This export has to succeed: it is the old LUT that the failing one must leave alone.
    ASSERT_TRUE(w->export_chroma_key_lut(target));
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray const before = file.readAll();
    file.close();
    ASSERT_TRUE(drive.fill(4096));

    QString told;
    test_support::on_next_modal([&told](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            told = box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    EXPECT_FALSE(w->export_chroma_key_lut(target));
    // The message must carry both the path and the system's reason for the failed write.
    EXPECT_TRUE(told.contains(target) && told.contains("No space left on device")) << qPrintable(told);
    // Opened anew, so that it reads whatever now lies under the name. A handle kept open would go
    // on showing the old content even if another file had been renamed over it.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    // The two are the old LUT and the file that fills the drive. Hidden files are listed because a
    // temporary file may have a hidden name.
    EXPECT_EQ(QDir(drive.folder()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "a temporary file was left";
}

}  // namespace
