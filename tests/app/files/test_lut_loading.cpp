// Loading the user LUT into the window: the reader by the file's ending, the
// skip of an unchanged file, unloading, the missing-file question, refused
// files; and the built-in desaturation grids.

#include "files/lut_loading.h"
#include "main_window/main_window.h"
#include "app/support/shot_files.h"
#include "support/modal_boxes.h"
#include "support/test_support.h"

#include <vg/core/exception.h>
#include <vg/lut/lut_rgba_variable.h>
#include <vg/widgets/lineedit.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace {

using test_support::no_box_expected;
using test_support::write_file;

using entry = vg::lut_rgba_variable::entry;

// Windows are large (three 64 MiB tables): each test builds one.
std::unique_ptr<MainWindow> build_window()
{
    QSettings().clear();
    MainWindow::test_seams.variant = product_variant::photo_and_mask;
    MainWindow::test_seams.arguments = QStringList{"halvern"};
    auto window = std::make_unique<MainWindow>(nullptr);
    MainWindow::test_seams = {};
    // The photo panel's path field.
    window->le_file_lut = new vg::lineedit(window.get());
    return window;
}

void set_modification_time(QString const& path, QDateTime const& time)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
}

QDateTime modification_time(QString const& path)
{
    return QFileInfo(path).lastModified();
}

// The 2-point LUTs used here: every colour to its inverse, and the identity.
// .cube lists red fastest.
QByteArray const inverse_cube = "TITLE \"Inverse\"\nLUT_3D_SIZE 2\n"
                                "1 1 1\n0 1 1\n1 0 1\n0 0 1\n1 1 0\n0 1 0\n1 0 0\n0 0 0\n";
QByteArray const identity_cube = "LUT_3D_SIZE 2\n"
                                 "0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
// .3dl lists blue fastest, 10-bit values.
QByteArray const inverse_3dl = "3DMESH\nMesh 4 12\n0 1023\n"
                               "1023 1023 1023\n1023 1023 0\n1023 0 1023\n1023 0 0\n"
                               "0 1023 1023\n0 1023 0\n0 0 1023\n0 0 0\n";

vg::lut_rgba_variable inverse_lut()
{
    std::vector<entry> entries(8);
    for (int r = 0; r < 2; ++r)
        for (int g = 0; g < 2; ++g)
            for (int b = 0; b < 2; ++b)
                entries[std::size_t(b + 2 * (g + 2 * r))] = {float(1 - b), float(1 - g), float(1 - r), 1};
    return vg::lut_rgba_variable(2, std::move(entries));
}

// Number of table elements that differ from `expected(i)`.
template <class F>
std::int64_t mismatches(MainWindow const& w, F expected)
{
    std::int64_t count = 0;
    for (std::uint32_t i = 0; i < 16777216u; ++i)
        count += w.lut_full.data()[i] != expected(i);
    return count;
}

std::int64_t inverse_mismatches(MainWindow const& w)
{
    return mismatches(w, [](std::uint32_t i) { return 0xFF000000u | (0xFFFFFFu - i); });
}

// Without a LUT file shown the table is not kept (the compositing leaves the
// colours as they are); a file shown keeps its full table.
std::int64_t identity_mismatches(MainWindow const& w)
{
    if (w.lut_full.count() == 0)
        return w.le_file_lut != nullptr && w.le_file_lut->text().isEmpty() ? 0 : 1;
    return mismatches(w, [](std::uint32_t i) { return 0xFF000000u | i; });
}

QString stored_lut_path(MainWindow& w)
{
    return w.settings.value("path_lut", "(none)").toString();
}

// Loads with no box expected.
void load(MainWindow& w, QString const& path)
{
    no_box_expected guard;
    w.load_lut(path);
}

// Answers the next message box: checks its title and text, then clicks.
// The result turns true once the box was shown.
std::shared_ptr<bool> answer_box(QString title, QString text_start, QMessageBox::StandardButton click,
                                 std::function<void()> before_click = {})
{
    auto shown = std::make_shared<bool>(false);
    test_support::on_next_modal([=](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        *shown = true;
        EXPECT_EQ(box->windowTitle(), title);
        EXPECT_TRUE(box->text().startsWith(text_start)) << box->text().toStdString();
        if (before_click)
            before_click();
        box->button(click)->click();
    });
    return shown;
}

class LutLoading : public ::testing::Test {
protected:
    void TearDown() override { QSettings().clear(); }
    QTemporaryDir dir;
};

TEST_F(LutLoading, ReaderFollowsTheCaseSensitiveEnding)
{
    auto w = build_window();
    ASSERT_EQ(identity_mismatches(*w), 0);

    ASSERT_TRUE(inverse_lut().save_as_vglut(dir.filePath("inverse.vglut"), "inverse", "test", ""));
    write_file(dir.filePath("inverse.cube"), inverse_cube);
    write_file(dir.filePath("inverse.CUBE"), inverse_3dl);  // not ".cube": the .3dl reader
    write_file(dir.filePath("inverse"), inverse_3dl);
    for (char const* name : {"inverse.cube", "inverse.CUBE", "inverse.vglut", "inverse"}) {
        load(*w, "");
        ASSERT_EQ(identity_mismatches(*w), 0);
        QString const path = dir.filePath(name);
        load(*w, path);
        EXPECT_EQ(w->lut.edge_length(), 2u) << name;
        EXPECT_EQ(inverse_mismatches(*w), 0) << name;
        EXPECT_EQ(w->le_file_lut->text(), path);
        EXPECT_EQ(stored_lut_path(*w), path);
    }

    // A .cube text under the upper-case ending is refused by the .3dl reader.
    write_file(dir.filePath("cube-text.CUBE"), inverse_cube);
    auto const shown = answer_box("Error", "ERROR while loading 3DL LUT: ", QMessageBox::Ok);
    w->load_lut(dir.filePath("cube-text.CUBE"));
    EXPECT_TRUE(*shown);
    EXPECT_EQ(inverse_mismatches(*w), 0);
}

TEST_F(LutLoading, UnchangedFileIsReadOnceTouchedFileAgain)
{
    auto w = build_window();
    QString const path = dir.filePath("look.cube");
    write_file(path, inverse_cube);
    QDateTime const written = modification_time(path);
    load(*w, path);
    ASSERT_EQ(inverse_mismatches(*w), 0);

    // New content under the old time: not read.
    write_file(path, identity_cube);
    set_modification_time(path, written);
    load(*w, path);
    EXPECT_EQ(inverse_mismatches(*w), 0);

    // A later time: read again.
    set_modification_time(path, written.addSecs(10));
    load(*w, path);
    EXPECT_EQ(identity_mismatches(*w), 0);
}

TEST_F(LutLoading, EmptyPathUnloadsToTheIdentityOfTheEdgeLength)
{
    auto w = build_window();
    QString const path = dir.filePath("look.cube");
    write_file(path, inverse_cube);
    load(*w, path);
    ASSERT_EQ(inverse_mismatches(*w), 0);

    load(*w, "");
    EXPECT_EQ(w->le_file_lut->text(), "");
    EXPECT_EQ(stored_lut_path(*w), "");
    EXPECT_EQ(w->lut.edge_length(), 2u);
    EXPECT_EQ(w->lut.entries()[7].red, 1.0f);
    EXPECT_EQ(identity_mismatches(*w), 0);
    EXPECT_EQ(w->lut_full.count(), 0) << "the identity's table is not kept";

    // Loading the same file again after unloading reads it.
    load(*w, path);
    EXPECT_EQ(inverse_mismatches(*w), 0);
}

TEST_F(LutLoading, MissingFileAsksRetryOrCancel)
{
    auto w = build_window();
    QString const path = dir.filePath("on-the-drive.cube");
    QString const title = "Error: Couldn't open " + path;
    QString const text = "Couldn't open: " + path + "\nDoes it still exist? Is the drive plugged in / reachable?";

    // Retry once the drive is back: the file loads.
    bool asked_first = false;
    test_support::on_next_modal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        asked_first = true;
        EXPECT_EQ(box->windowTitle(), title);
        EXPECT_EQ(box->text(), text);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Retry | QMessageBox::Cancel);
        EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), box->button(QMessageBox::Retry));
        write_file(path, inverse_cube);
        box->button(QMessageBox::Retry)->click();
    });
    w->load_lut(path);
    EXPECT_TRUE(asked_first);
    EXPECT_EQ(inverse_mismatches(*w), 0);
    EXPECT_EQ(w->le_file_lut->text(), path);

    // Still missing after Retry: asked again; Cancel unloads.
    QFile::remove(path);
    std::shared_ptr<bool> asked_again;
    auto const asked = answer_box(title, "Couldn't open: ", QMessageBox::Retry,
                                  [&] { asked_again = answer_box(title, "Couldn't open: ", QMessageBox::Cancel); });
    w->load_lut(path);
    EXPECT_TRUE(*asked);
    ASSERT_TRUE(asked_again);
    EXPECT_TRUE(*asked_again);
    EXPECT_EQ(w->le_file_lut->text(), "");
    EXPECT_EQ(stored_lut_path(*w), "");
    EXPECT_EQ(identity_mismatches(*w), 0);
}

TEST_F(LutLoading, RefusedFilesShowErrorAndKeepLutAndTable)
{
    auto w = build_window();
    write_file(dir.filePath("good.cube"), inverse_cube);
    load(*w, dir.filePath("good.cube"));
    ASSERT_EQ(inverse_mismatches(*w), 0);
    vg::lut_rgba_variable const before = w->lut;

    QByteArray eight_lines = "0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
    struct row {
        char const* name;
        QByteArray content;
        char const* text;
    };
    row const rows[] = {
        {"dash.cube", "LUT_3D_SIZE -\n" + eight_lines,
         "ERROR while loading CUBE LUT: LUT_3D_SIZE must be a number from 2 to 255."},
        {"huge.cube", "LUT_3D_SIZE 99999999999\n" + eight_lines,
         "ERROR while loading CUBE LUT: LUT_3D_SIZE must be a number from 2 to 255."},
        {"overflow.cube", "LUT_3D_SIZE 2000\n" + eight_lines,
         "ERROR while loading CUBE LUT: LUT_3D_SIZE must be a number from 2 to 255."},
        {"short.cube", "LUT_3D_SIZE 17\n" + eight_lines,
         "ERROR while loading CUBE LUT: Less values than dimension^3 are not supported."},
        {"one.cube", "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n",
         "ERROR while loading CUBE LUT: One dimensional LUTs are not supported."},
        {"real.vglut", R"({"edge_length": 17.0, "values": []})",
         "ERROR while loading VGLUT: edge_length must be a whole number from 2 to 256."},
        {"ten.vglut",
         R"({"edge_length": 17, "values": [[0.0,0.0,0.0,1.0],[0.0,0.0,0.0,1.0],[0.0,0.0,0.0,1.0],)"
         R"([0.0,0.0,0.0,1.0],[0.0,0.0,0.0,1.0],[0.0,0.0,0.0,1.0],[0.0,0.0,0.0,1.0],[0.0,0.0,0.0,1.0],)"
         R"([0.0,0.0,0.0,1.0],[0.0,0.0,0.0,1.0]]})",
         "ERROR while loading VGLUT: Expected 4913 values for edge length 17, found 10."},
    };
    for (row const& each : rows) {
        SCOPED_TRACE(each.name);
        QString const path = dir.filePath(each.name);
        write_file(path, each.content);
        auto const shown = answer_box("Error", each.text, QMessageBox::Ok);
        w->load_lut(path);
        EXPECT_TRUE(*shown);
        EXPECT_EQ(w->lut.edge_length(), 2u);
        EXPECT_EQ(w->lut.title(), before.title());
        EXPECT_EQ(inverse_mismatches(*w), 0);
        // The path shows and is stored as the file asked for.
        EXPECT_EQ(w->le_file_lut->text(), path);
        EXPECT_EQ(stored_lut_path(*w), path);
    }
}

TEST_F(LutLoading, WithoutPathFieldEveryCallReads)
{
    auto w = build_window();
    delete w->le_file_lut;
    w->le_file_lut = nullptr;
    QString const path = dir.filePath("look.cube");
    write_file(path, inverse_cube);
    load(*w, path);
    EXPECT_EQ(inverse_mismatches(*w), 0);
    EXPECT_EQ(stored_lut_path(*w), path);
    load(*w, "");
    EXPECT_EQ(identity_mismatches(*w), 0);
    EXPECT_EQ(stored_lut_path(*w), "");
}

TEST(DesaturationLut, GridsFromFilesAndMissingResources)
{
    QTemporaryDir dir;
    desaturation_grid grid;

    // A missing file leaves a zero grid.
    grid.fill(1);
    load_desaturation_lut(grid, dir.filePath("missing.3dl"));
    EXPECT_EQ(std::count(grid.begin(), grid.end(), 0u), 17 * 17 * 17);

    // The shipped green table keeps the grid's greys and pulls green down to
    // the stronger of red and blue: (64, 240, 128) becomes (64, 128, 128).
    load_desaturation_lut(grid, ":/images/LUT_desaturate_green.3dl");
    for (int n = 0; n < 17; ++n) {
        std::uint32_t const level = std::uint32_t(std::min(255, 16 * n));
        EXPECT_EQ(grid[std::size_t(n * (289 + 17 + 1))], 0xFF000000u | level * 0x010101u) << n;
    }
    EXPECT_EQ(grid[std::size_t(8 + 17 * (15 + 17 * 4))], 0xFF408080u);

    // A 2-point file is resampled at the 17 grid points of each axis.
    write_file(dir.filePath("inverse.3dl"), inverse_3dl);
    load_desaturation_lut(grid, dir.filePath("inverse.3dl"));
    for (int r = 0; r < 17; ++r)
        for (int g = 0; g < 17; ++g)
            for (int b = 0; b < 17; ++b) {
                // 10-bit values read as v / 1024; packing rounds c * 255.
                auto const value = [](int node) {
                    return std::uint32_t((16 - node) / 16.0 * 1023 / 1024 * 255 + 0.5);
                };
                std::uint32_t const expected =
                    0xFF000000u | value(r) << 16 | value(g) << 8 | value(b);
                ASSERT_EQ(grid[std::size_t(b + 17 * (g + 17 * r))], expected) << r << ' ' << g << ' ' << b;
            }

    // A refused file throws and leaves the grid.
    desaturation_grid const kept = grid;
    write_file(dir.filePath("bad.3dl"), "0 1023\n0 0 0\n");
    EXPECT_THROW(load_desaturation_lut(grid, dir.filePath("bad.3dl")), vg::exception);
    EXPECT_EQ(grid, kept);
}

}  // namespace
