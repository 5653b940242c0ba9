// The folder export over real photo and mask folders, run through the event
// loop as the start button queues it.

#include "app/support/main_window_builder.h"
#include "app/support/shot_files.h"
#include "notice_peer.h"
#include "files/side_file_writer.h"
#include "output/hv_dialog_saving.h"

#include "support/log_capture.h"
#include "support/test_support.h"
#include "support/modal_boxes.h"
#include "support/private_tmpfs.h"
#include "support/waiting.h"

#include <vg/image/image_unified.h>
#include <vg/widgets/button_dark.h>
#include <vg/widgets/lineedit.h>
#include <vg/widgets/radio.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QMessageBox>
#include <QProgressBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVector>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>

namespace {

using test_support::files_in;
using test_support::write_picture;

// Photos p1..p3 and mask shots m1..m3 in folders of their own; p2 and m2
// loaded; the results go to "out".
class FolderExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A window stores its panels when it goes; each test starts afresh.
        QSettings().clear();
        ASSERT_TRUE(dir.isValid());
        for (char const* folder : {"photos", "masks", "out"})
            ASSERT_TRUE(QDir().mkpath(dir.filePath(folder)));
        for (int i = 1; i <= 3; ++i) {
            write_picture(dir.filePath(QString("photos/p%1.png").arg(i)), qRgb(60 * i, 100, 50));
            write_picture(dir.filePath(QString("masks/m%1.png").arg(i)), qRgb(0, 0, 0));
        }
        window = test_support::build_main_window();
        window->settings.setValue("settings_format_tiff", true);
        window->path_save = dir.filePath("out") + "/";
        window->load_photo(dir.filePath("photos/p2.png"), false, false, false, false);
        ASSERT_TRUE(window->load_mask(dir.filePath("masks/m2.png"), true, false, false, false));
        // Each save counts in the progress bar once its files are written
        // (the run may have loaded the next subject by then): the PNG that
        // has come since names the photo saved.
        QObject::connect(window->dialog_saving->progress, &QProgressBar::valueChanged, [this](int value) {
            if (value > 0) {
                for (QString const& file : files_in(dir.filePath("out")))
                    if (file.endsWith(".png") && !seen.contains(file)) {
                        seen << file;
                        saved << file.section('_', 0, 0) + ".png";
                    }
                if (after_save)
                    after_save();
            }
        });
    }

    // Starts the export as the header button does and waits for its end.
    bool run()
    {
        window->on_save_folder_clicked();
        return run_ended() && !saved.isEmpty();
    }

    // Until the run has ended: it holds the window from the click (or the
    // controller's call) to its end.
    bool run_ended()
    {
        return test_support::poll_until([this] { return !window->folder_run_piece; },
                                        test_support::patient_wait_ms);
    }

    // Empties the results folder for another run. The run's side files would
    // make the next one ask which settings to use; it runs on the same
    // current settings without them.
    void forget_the_run()
    {
        QDir(dir.filePath("out")).removeRecursively();
        EXPECT_TRUE(QDir().mkpath(dir.filePath("out")));
        for (char const* folder : {"photos", "masks"})
            for (QString const& file : QDir(dir.filePath(folder)).entryList({"*.brush"}, QDir::Files))
                EXPECT_TRUE(QFile::remove(dir.filePath(QString(folder) + "/" + file)));
        saved.clear();
        seen.clear();
    }

    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
    QStringList saved;
    QStringList seen;
    std::function<void()> after_save;
};

}  // namespace

TEST_F(FolderExport, SavesEverySubjectOnceFromTheLoadedOneOn)
{
    ASSERT_TRUE(run());
    EXPECT_EQ(saved, (QStringList{"p2.png", "p3.png", "p1.png"}));
    EXPECT_EQ(window->dialog_saving->progress->value(), 3);
    EXPECT_EQ(window->dialog_saving->progress->maximum(), 3);
    EXPECT_EQ(files_in(dir.filePath("out")),
              (QStringList{"p1_hv_transparent_background.png", "p1_hv_transparent_background.tif",
                           "p2_hv_transparent_background.png", "p2_hv_transparent_background.tif",
                           "p3_hv_transparent_background.png", "p3_hv_transparent_background.tif"}));
    EXPECT_FALSE(window->dialog_saving->isVisible());
    EXPECT_FALSE(window->ipc_status.is_busy_saving);
    // The side files of the subjects left are on the drive when it ends.
    for (char const* side : {"masks/m1.brush", "masks/m2.brush", "masks/m3.brush"}) {
        EXPECT_FALSE(brush_file::side_files().pending(dir.filePath(side))) << side;
        EXPECT_TRUE(QFileInfo::exists(dir.filePath(side))) << side;
    }
    // Back at the start.
    EXPECT_EQ(window->le_file_photo->text(), dir.filePath("photos/p2.png"));
}

// The results are the colours of the files, not converted for the display:
// a run started with a display table that turns every colour round writes
// the same pixels as one started with the neutral table (each step's load
// makes the table anew, so the turned one is in place for the first subject).
TEST_F(FolderExport, ResultsDoNotDependOnTheDisplayTable)
{
    // Masks half black, half white, so that the results hold both
    // transparent and opaque pixels.
    QImage half(8, 6, QImage::Format_RGB32);
    half.fill(qRgb(0, 0, 0));
    for (int y = 0; y < 6; ++y)
        for (int x = 4; x < 8; ++x)
            half.setPixel(x, y, qRgb(255, 255, 255));
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(half.save(dir.filePath(QString("masks/m%1.png").arg(i))));
    ASSERT_TRUE(window->load_mask(dir.filePath("masks/m2.png"), true, false, false, false));

    auto results = [this] {
        std::map<QString, QImage> pictures;
        for (QString const& file : files_in(dir.filePath("out")))
            if (file.endsWith(".png"))
                pictures[file] = QImage(dir.filePath("out/" + file)).convertToFormat(QImage::Format_ARGB32);
        return pictures;
    };
    MainWindow::neutral_icc_lut(window->lut_icc);
    ASSERT_TRUE(run());
    auto const neutral = results();
    ASSERT_EQ(neutral.size(), 3u);
    int opaque = 0;
    for (auto const& [file, picture] : neutral)
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                opaque += qAlpha(picture.pixel(x, y)) == 255;
    ASSERT_GT(opaque, 0) << "the masks leave no subject to compare";

    forget_the_run();
    auto* table = reinterpret_cast<std::uint32_t*>(window->lut_icc.data());
    std::int64_t const entries = std::int64_t(window->lut_icc.width()) * window->lut_icc.height();
    for (std::int64_t i = 0; i < entries; ++i)
        table[i] = 0xFF000000u | (~static_cast<std::uint32_t>(i) & 0xFFFFFFu);
    ASSERT_TRUE(run());
    auto const turned = results();
    ASSERT_EQ(turned.size(), neutral.size());
    for (auto const& [file, picture] : neutral) {
        ASSERT_EQ(turned.count(file), 1u) << file.toStdString();
        EXPECT_EQ(turned.at(file), picture) << file.toStdString();
    }
}

// The last format of a save may use the result's pixels as the PNG
// encoder's working memory, and the next subject renders over them again:
// PNGs written last (large enough for the encoder to split its work) hold
// the same pixels as PNGs followed by a TIFF, and those are the TIFF's.
TEST_F(FolderExport, PngWrittenLastHoldsTheSamePixelsAsWithAFormatAfterIt)
{
    test_support::scoped_core_count cores(4);
    for (int i = 1; i <= 3; ++i) {
        QImage photo(1200, 900, QImage::Format_RGB32);
        QImage mask(1200, 900, QImage::Format_RGB32);
        std::uint32_t noise = 77u * i;
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x) {
                noise = noise * 1664525u + 1013904223u;
                photo.setPixel(x, y, qRgb((x * i + (noise >> 28)) & 255, (y + 40 * i) & 255, (x + y) & 255));
                mask.setPixel(x, y, x < 200 * (i + 1) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
            }
        ASSERT_TRUE(photo.save(dir.filePath(QString("photos/p%1.png").arg(i))));
        ASSERT_TRUE(mask.save(dir.filePath(QString("masks/m%1.png").arg(i))));
    }
    window->load_photo(dir.filePath("photos/p2.png"), false, false, false, false);
    ASSERT_TRUE(window->load_mask(dir.filePath("masks/m2.png"), true, false, false, false));

    // The results as pixels (B,G,R,A bytes), by file name.
    auto export_all = [this](bool tiff) {
        forget_the_run();
        window->settings.setValue("settings_format_tiff", tiff);
        EXPECT_TRUE(run());
        std::map<QString, QByteArray> pixels;
        for (QString const& file : files_in(dir.filePath("out"))) {
            vg::image_unified<vg::image_freeimage> result;
            EXPECT_TRUE(result.load(dir.filePath("out/" + file), true, false, false)) << file.toStdString();
            EXPECT_EQ(result.bytes_per_pixel(), 4) << file.toStdString();
            QByteArray& bytes = pixels[file];
            for (int y = 0; y < result.height(); ++y)
                bytes.append(reinterpret_cast<char const*>(result.data_row(y)), result.width() * 4);
        }
        return pixels;
    };
    auto const alone = export_all(false);
    auto const followed = export_all(true);
    ASSERT_EQ(alone.size(), 3u);
    ASSERT_EQ(followed.size(), 6u);
    for (auto const& [name, pixels] : alone) {
        EXPECT_EQ(pixels.size(), 1200 * 900 * 4) << name.toStdString();
        ASSERT_EQ(followed.count(name), 1u) << name.toStdString();
        EXPECT_TRUE(followed.at(name) == pixels) << name.toStdString();
        QString const tif = QString(name).replace(".png", ".tif");
        ASSERT_EQ(followed.count(tif), 1u) << tif.toStdString();
        EXPECT_TRUE(followed.at(tif) == pixels) << tif.toStdString();
    }
}

TEST_F(FolderExport, CancelAfterTheFirstSubjectKeepsItsFilesAndEndsTheRun)
{
    after_save = [this] { window->dialog_saving->cancel->click(); };
    ASSERT_TRUE(run());
    EXPECT_EQ(saved, QStringList{"p2.png"});
    EXPECT_EQ(files_in(dir.filePath("out")),
              (QStringList{"p2_hv_transparent_background.png", "p2_hv_transparent_background.tif"}));
    EXPECT_FALSE(window->ipc_status.is_busy_saving);
}

// A check that fails in the middle of a run ends it, with a log line and
// no box on the way (nobody watches a folder run), and clears the busy flag
// a controller waits on; the box at its end names the photos it did not
// export and why. The next start is a run of its own.
TEST_F(FolderExport, FailedCheckMidRunClearsTheBusyFlagAndNamesWhatWasNotExported)
{
    after_save = [this] {
        after_save = nullptr;
        window->rb_output_size->setChecked(true);
        window->le_output_size_x->setText("10");
        window->le_output_size_y->setText("10");
        window->le_output_size_border->setText("50");
    };
    test_support::modal_box_answers boxes(QMessageBox::Ok);
    test_support::log_capture log;
    window->on_save_folder_clicked();
    ASSERT_TRUE(run_ended());
    EXPECT_TRUE(log.contains("The border is too big"));
    ASSERT_TRUE(test_support::poll_until([&] { return !boxes.boxes.empty(); }, test_support::patient_wait_ms));
    QTest::qWait(50);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    QString const& text = boxes.boxes[0].text;
    EXPECT_TRUE(text.startsWith("The folder export saved 1 subject(s); 0 could not be saved. 2 shot(s) were not "
                                "exported."))
        << qPrintable(text);
    for (char const* photo : {"photos/p3.png", "photos/p1.png"})
        EXPECT_TRUE(text.contains(QDir::toNativeSeparators(dir.filePath(photo)) + ": the export stopped (The border "
                                                                                   "is too big"))
            << photo << "\n" << qPrintable(text);
    EXPECT_FALSE(window->ipc_status.is_busy_saving);
    EXPECT_FALSE(window->dialog_saving->isVisible());
    EXPECT_EQ(saved, QStringList{"p2.png"});
    // Nothing of the run is left waiting: not its state, nor the hold on
    // the controller's calls.
    EXPECT_TRUE(window->folder_run_first_photo.isEmpty());
    EXPECT_FALSE(window->subject_changing());

    window->rb_output_keep_size->setChecked(true);
    forget_the_run();
    ASSERT_TRUE(run());
    EXPECT_EQ(saved, (QStringList{"p3.png", "p1.png", "p2.png"}));
}

// Every file listed at the start has gone and an unlisted one came: the run
// ends, the box at its end names the photo it did not reach, and the new
// file is not exported. The files go when the first subject is reported,
// by which time the run has loaded the second: that one is still saved.
TEST_F(FolderExport, PhotosGoneBeforeTheirTurnAreNamed)
{
    after_save = [this] {
        after_save = nullptr;
        for (int i = 1; i <= 3; ++i)
            QFile::remove(dir.filePath(QString("photos/p%1.png").arg(i)));
        write_picture(dir.filePath("photos/p9.png"), qRgb(1, 2, 3));
    };
    test_support::modal_box_answers boxes(QMessageBox::Ok);
    ASSERT_TRUE(run());
    EXPECT_EQ(saved, (QStringList{"p2.png", "p3.png"}));
    EXPECT_FALSE(window->dialog_saving->isVisible());
    EXPECT_FALSE(window->ipc_status.is_busy_saving);
    ASSERT_TRUE(test_support::poll_until([&] { return !boxes.boxes.empty(); }, test_support::patient_wait_ms));
    QString const& text = boxes.boxes[0].text;
    EXPECT_TRUE(text.startsWith("The folder export saved 2 subject(s); 0 could not be saved. 1 shot(s) were not "
                                "exported."))
        << qPrintable(text);
    EXPECT_TRUE(
        text.contains(QDir::toNativeSeparators(dir.filePath("photos/p1.png")) + ": gone before the export reached it"))
        << qPrintable(text);
    EXPECT_FALSE(text.contains("p9")) << qPrintable(text);
}

namespace {

QByteArray read_bytes(QString const& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A run started from the window into a folder that takes no file, or stops
// taking them after the first subject: the run goes to its end without a
// box on the way, then one box says how many subjects were saved, how many
// were not and why. What was saved is whole; nothing is left half-written.
class FolderExportFailures : public FolderExport {
protected:
    // Runs the export and waits for the box at its end, which comes once
    // the run's last step has returned.
    std::vector<test_support::modal_box_answers::seen> run_and_collect_boxes()
    {
        window->on_save_folder_clicked();
        EXPECT_TRUE(run_ended());
        EXPECT_TRUE(test_support::poll_until([&] { return !boxes.boxes.empty(); }, test_support::patient_wait_ms));
        QTest::qWait(50);
        EXPECT_FALSE(window->dialog_saving->isVisible());
        EXPECT_FALSE(window->ipc_status.is_busy_saving);
        return boxes.boxes;
    }

    // Answers every box until the test's end, also one that comes late.
    test_support::modal_box_answers boxes{QMessageBox::Ok};

    static void expect_summary(std::vector<test_support::modal_box_answers::seen> const& boxes, int saved,
                               int not_saved, QString const& reason)
    {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, "Folder export");
        QString const& text = boxes[0].text;
        EXPECT_TRUE(text.startsWith(QString("The folder export saved %1 subject(s); %2 could not be saved.")
                                        .arg(saved)
                                        .arg(not_saved)))
            << qPrintable(text);
        EXPECT_EQ(text.count(reason), not_saved) << qPrintable(text);
    }
};

}  // namespace

// A path under a regular file cannot be written even by root.
TEST_F(FolderExportFailures, AFolderThatTakesNoFileEndsWithOneBoxNamingEverySubject)
{
    QString const blocked = dir.filePath("a_file");
    test_support::write_file(blocked, "not a folder");
    window->path_save = blocked + "/out/";
    test_support::log_capture log;
    expect_summary(run_and_collect_boxes(), 0, 3, "Not a directory");
    for (char const* result : {"p1_hv_transparent_background.png", "p2_hv_transparent_background.png",
                               "p3_hv_transparent_background.png"})
        EXPECT_GE(log.count(result), 1) << result;
}

TEST_F(FolderExportFailures, AReadOnlyDriveEndsWithOneBox)
{
    test_support::private_tmpfs drive(dir.filePath("out"), 1 << 20);
    if (!drive.ok())
        GTEST_SKIP() << drive.error();
    ASSERT_TRUE(drive.make_read_only());
    expect_summary(run_and_collect_boxes(), 0, 3, "Read-only file system");
    EXPECT_TRUE(files_in(dir.filePath("out")).isEmpty());
}

// The drive fills up once the first subject is saved (another program
// takes the rest).
TEST_F(FolderExportFailures, ADriveThatFillsUpMidwayKeepsWhatWasSavedWhole)
{
    test_support::private_tmpfs drive(dir.filePath("out"), 4 << 20);
    if (!drive.ok())
        GTEST_SKIP() << drive.error();
    QMap<QString, QByteArray> first;
    bool filled = false;
    after_save = [&] {
        if (filled)
            return;
        for (QString const& file : files_in(dir.filePath("out")))
            first[file] = read_bytes(dir.filePath("out/" + file));
        filled = drive.fill(0);
        EXPECT_TRUE(filled);
        filled = true;
    };
    expect_summary(run_and_collect_boxes(), 1, 2, "No space left on device");
    EXPECT_EQ(first.keys(), (QStringList{"p2_hv_transparent_background.png", "p2_hv_transparent_background.tif"}));
    QStringList left = files_in(dir.filePath("out"));
    left.removeAll(".filler");
    EXPECT_EQ(left, first.keys()) << "a result or a temporary file was left";
    for (auto i = first.constBegin(); i != first.constEnd(); ++i)
        EXPECT_EQ(read_bytes(dir.filePath("out/" + i.key())), i.value()) << qPrintable(i.key());
}

// A run a controller started reports each subject in its notice and shows
// no box; nor does a run from the window in which everything was saved.
TEST_F(FolderExportFailures, NoBoxForARemoteRunNorForARunThatSavedEverything)
{
    test_support::write_file(dir.filePath("a_file"), "not a folder");
    window->path_save = dir.filePath("a_file/out/");
    test_support::log_capture log;
    notice_peer controller(*window);
    ASSERT_TRUE(controller.connected);
    window->slot_save_folder();  // as the controller's "ExportAllInFolder" queues it
    ASSERT_TRUE(run_ended());
    QTest::qWait(100);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_FALSE(log.contains("The folder export saved"));
    // Each notice of a subject not saved names its photo, in the order of
    // the run.
    ASSERT_EQ(controller.received(3).size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(controller.errors[i].endsWith(
            QDir::toNativeSeparators(dir.filePath(QString("photos/p%1.png").arg((i + 1) % 3 + 1))) + ": not saved."))
            << qPrintable(controller.errors[i]);

    forget_the_run();
    window->path_save = dir.filePath("out") + "/";
    ASSERT_TRUE(run());
    QTest::qWait(100);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(files_in(dir.filePath("out")).size(), 6);
}

namespace {

// Subject k: a photo of a colour of its own and a back-lit mask shot whose
// first k bands of 8 columns are white (the background): a result's colour
// tells whose photo it was cut from, its transparent bands whose mask shot.
constexpr int band_width = 8;
constexpr int bands = 16;

QRgb subject_colour(int k)
{
    return qRgb(20 + 15 * k, 200 - 10 * k, 90 + 7 * k);
}

void write_subject(QString const& photo, QString const& mask, int k)
{
    QImage picture(band_width * bands, 32, QImage::Format_RGB32);
    picture.fill(subject_colour(k));
    ASSERT_TRUE(picture.save(photo)) << qPrintable(photo);
    QImage backlit(band_width * bands, 32, QImage::Format_RGB32);
    backlit.fill(qRgb(0, 0, 0));
    for (int y = 0; y < backlit.height(); ++y)
        for (int x = 0; x < band_width * k; ++x)
            backlit.setPixel(x, y, qRgb(255, 255, 255));
    ASSERT_TRUE(backlit.save(mask)) << qPrintable(mask);
}

// Whose photo and whose mask shot a result was cut from (0: nobody's).
std::pair<int, int> whose(QString const& result)
{
    QImage const image = QImage(result).convertToFormat(QImage::Format_ARGB32);
    if (image.isNull())
        return {0, 0};
    int mask = 0;
    while (mask < bands && qAlpha(image.pixel(mask * band_width + band_width / 2, 16)) < 128)
        ++mask;
    QRgb const c = image.pixel(image.width() - band_width / 2, 16);
    int photo = 0;
    for (int k = 1; k < bands; ++k) {
        QRgb const s = subject_colour(k);
        if (std::abs(qRed(c) - qRed(s)) <= 4 && std::abs(qGreen(c) - qGreen(s)) <= 4 &&
            std::abs(qBlue(c) - qBlue(s)) <= 4)
            photo = k;
    }
    return {photo, mask};
}

// A shot as a camera leaves it: taken `seconds` after a morning's start.
void taken_at(QString const& path, int seconds)
{
    timespec const when{1767250800 + seconds, 0};
    timespec const times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0) << qPrintable(path);
}

// The export in folders a camera, a tethering program or another program
// has filled: which pairs it makes, what it names, and what it does when the
// folders are away for a moment or for good.
class FolderExportPairs : public FolderExportFailures {
protected:
    // Empties the photo and mask folders the fixture filled.
    void empty_folders()
    {
        for (char const* folder : {"photos", "masks"}) {
            ASSERT_TRUE(QDir(dir.filePath(folder)).removeRecursively());
            ASSERT_TRUE(QDir().mkpath(dir.filePath(folder)));
        }
    }

    // Subjects 1 to n as photos/pNN.png and masks/mNN.png, subject 1 loaded.
    void numbered_subjects(int n)
    {
        ASSERT_NO_FATAL_FAILURE(empty_folders());
        for (int k = 1; k <= n; ++k)
            ASSERT_NO_FATAL_FAILURE(write_subject(photo_of(k), mask_of(k), k));
        load(photo_of(1), mask_of(1));
    }

    QString photo_of(int k) const { return dir.filePath(QString("photos/p%1.png").arg(k, 2, 10, QChar('0'))); }
    QString mask_of(int k) const { return dir.filePath(QString("masks/m%1.png").arg(k, 2, 10, QChar('0'))); }

    void load(QString const& photo, QString const& mask)
    {
        window->load_photo(photo, false, false, false, false);
        ASSERT_TRUE(window->load_mask(mask, true, false, false, false));
    }

    // What each result in the output folder was cut from, by the result's
    // photo name.
    std::map<std::string, std::pair<int, int>> results() const
    {
        std::map<std::string, std::pair<int, int>> found;
        for (QString const& file : files_in(dir.filePath("out")))
            if (file.endsWith("_hv_transparent_background.png"))
                found[file.section("_hv_", 0, 0).toStdString()] = whose(dir.filePath("out/" + file));
        return found;
    }

    QString native(char const* path) const { return QDir::toNativeSeparators(dir.filePath(path)); }

    void rename_folders(char const* from, char const* to)
    {
        for (QString const folder : {"photos", "masks"})
            ASSERT_TRUE(QDir(dir.path()).rename(folder + from, folder + to)) << qPrintable(folder + from);
    }
};

}  // namespace

// Folders where places tell nothing, a shot deleted from one side: two
// cameras' counters (each mask shot taken seconds after its photo, the
// subjects a minute apart; a photo deleted), and names that differ only in
// case (a mask shot deleted). The export makes each result of its own photo
// and mask shot and names the shot left without its partner.
TEST_F(FolderExportPairs, FoldersWhosePlacesTellNothingExportEachSubjectWhole)
{
    struct row {
        char const* name;
        char const* photo;  // with %1 for the subject
        char const* mask;
        char const* deleted;
        char const* named;  // the line naming the shot without a partner, after its path
        int named_subject;
        bool named_photo;
    };
    for (row const& r : {row{"two cameras", "IMG_010%1.jpg", "DSC_500%1.png", "photos/IMG_0103.jpg",
                             ": no photo could be told for this mask shot", 3, false},
                         row{"names differing in case", "S%1.JPG", "s%1.jpg", "masks/s3.jpg",
                             ": no mask shot could be told for this photo", 3, true}}) {
        SCOPED_TRACE(r.name);
        forget_the_run();
        boxes.boxes.clear();
        ASSERT_NO_FATAL_FAILURE(empty_folders());
        for (int k = 1; k <= 5; ++k) {
            QString const photo = dir.filePath("photos/" + QString(r.photo).arg(k));
            QString const mask = dir.filePath("masks/" + QString(r.mask).arg(k));
            ASSERT_NO_FATAL_FAILURE(write_subject(photo, mask, k));
            ASSERT_NO_FATAL_FAILURE(taken_at(photo, 60 * k));
            ASSERT_NO_FATAL_FAILURE(taken_at(mask, 60 * k + 3));
        }
        ASSERT_TRUE(QFile::remove(dir.filePath(r.deleted)));
        ASSERT_NO_FATAL_FAILURE(
            load(dir.filePath("photos/" + QString(r.photo).arg(1)), dir.filePath("masks/" + QString(r.mask).arg(1))));

        auto const boxes_seen = run_and_collect_boxes();
        std::map<std::string, std::pair<int, int>> expected;
        for (int k : {1, 2, 4, 5})
            expected[QFileInfo(QString(r.photo).arg(k)).completeBaseName().toStdString()] = {k, k};
        EXPECT_EQ(results(), expected);
        ASSERT_EQ(boxes_seen.size(), 1u);
        QString const& text = boxes_seen[0].text;
        EXPECT_TRUE(text.startsWith(
            "The folder export saved 4 subject(s); 0 could not be saved. 1 shot(s) were not exported."))
            << qPrintable(text);
        QString const named = dir.filePath((r.named_photo ? "photos/" + QString(r.photo) : "masks/" + QString(r.mask))
                                               .arg(r.named_subject));
        EXPECT_TRUE(text.contains(QDir::toNativeSeparators(named) + r.named)) << qPrintable(text);
    }
}

// One folder holds each subject's photo and mask shot under one name, and
// subject 3's mask shot was deleted: no photo is taken for a mask shot or
// the other way round; subject 3's photo is named. The person has stepped
// round the folder before (the shots the steps decoded ahead are still at
// hand when the run starts): every photo keeps its colour.
TEST_F(FolderExportPairs, ASharedFolderWithAMaskShotMissingTakesNoPhotoForAMaskShot)
{
    ASSERT_NO_FATAL_FAILURE(empty_folders());
    for (int k = 1; k <= 5; ++k)
        ASSERT_NO_FATAL_FAILURE(write_subject(dir.filePath(QString("photos/s%1_a.png").arg(k)),
                                              dir.filePath(QString("photos/s%1_b.png").arg(k)), k));
    ASSERT_TRUE(QFile::remove(dir.filePath("photos/s3_b.png")));
    ASSERT_NO_FATAL_FAILURE(load(dir.filePath("photos/s1_a.png"), dir.filePath("photos/s1_b.png")));
    for (int step = 0; step < 4; ++step)
        window->on_next_photo_clicked();
    ASSERT_EQ(window->photo_path, dir.filePath("photos/s1_a.png"));

    auto const boxes_seen = run_and_collect_boxes();
    EXPECT_EQ(results(), (std::map<std::string, std::pair<int, int>>{
                             {"s1_a", {1, 1}}, {"s2_a", {2, 2}}, {"s4_a", {4, 4}}, {"s5_a", {5, 5}}}));
    // The steps left side files: the start asked which settings to use.
    ASSERT_EQ(boxes_seen.size(), 2u);
    EXPECT_EQ(boxes_seen[1].title, "Folder export");
    QString const& text = boxes_seen[1].text;
    EXPECT_TRUE(
        text.startsWith("The folder export saved 4 subject(s); 0 could not be saved. 1 shot(s) were not exported."))
        << qPrintable(text);
    EXPECT_TRUE(text.contains(native("photos/s3_a.png") + ": no partner could be told")) << qPrintable(text);
}

// Both folders are renamed away once the third result is reported and come
// back while the export waits for them: every subject is exported, each
// from its own shots, with one notice each to the controller, and no box.
TEST_F(FolderExportPairs, FoldersAwayForAMomentAreWaitedFor)
{
    int const n = 14;
    ASSERT_NO_FATAL_FAILURE(numbered_subjects(n));
    notice_peer controller(*window);
    ASSERT_TRUE(controller.connected);
    test_support::log_capture log;
    int reported = 0;
    bool away = false;
    after_save = [&] {
        if (++reported == 3) {
            rename_folders("", "_away");
            away = true;
        }
    };
    // Back once the export has found them away.
    QTimer back;
    back.setInterval(10);
    QObject::connect(&back, &QTimer::timeout, [&] {
        if (away && log.contains("cannot be reached")) {
            away = false;
            rename_folders("_away", "");
        }
    });
    back.start();

    window->on_save_folder_clicked();
    ASSERT_TRUE(run_ended());
    QTest::qWait(100);
    EXPECT_TRUE(boxes.boxes.empty()) << qPrintable(boxes.boxes.empty() ? QString() : boxes.boxes[0].text);
    EXPECT_TRUE(log.contains("cannot be reached")) << "the folders were not found away";
    std::map<std::string, std::pair<int, int>> expected;
    for (int k = 1; k <= n; ++k)
        expected[QFileInfo(photo_of(k)).completeBaseName().toStdString()] = {k, k};
    EXPECT_EQ(results(), expected);
    EXPECT_EQ(controller.received(n), QStringList(QVector<QString>(n, "ImageSaved").toList()));
    EXPECT_EQ(controller.errors, QStringList(QVector<QString>(n, QString()).toList()));
}

// The folders do not come back: the export stops, says so in its box and
// names every photo it did not export, and the controller has a notice for
// each of those with the reason.
TEST_F(FolderExportPairs, FoldersGoneForGoodStopTheExportWithAWord)
{
    int const n = 14;
    ASSERT_NO_FATAL_FAILURE(numbered_subjects(n));
    window->loading_size_wait_limit = std::chrono::milliseconds(300);
    notice_peer controller(*window);
    ASSERT_TRUE(controller.connected);
    int reported = 0;
    after_save = [&] {
        if (++reported == 3)
            rename_folders("", "_away");
    };
    auto const boxes_seen = run_and_collect_boxes();
    // Subject 4 was loaded before the folders went.
    std::map<std::string, std::pair<int, int>> expected;
    for (int k = 1; k <= 4; ++k)
        expected[QFileInfo(photo_of(k)).completeBaseName().toStdString()] = {k, k};
    EXPECT_EQ(results(), expected);
    ASSERT_EQ(boxes_seen.size(), 1u);
    QString const& text = boxes_seen[0].text;
    EXPECT_TRUE(
        text.startsWith("The folder export saved 4 subject(s); 0 could not be saved. 10 shot(s) were not exported."))
        << qPrintable(text);
    for (int k = 5; k <= n; ++k)
        EXPECT_TRUE(text.contains(QDir::toNativeSeparators(photo_of(k)) + ": the folder")) << k << qPrintable(text);
    EXPECT_TRUE(text.contains("could not be reached; the export stopped before it")) << qPrintable(text);
    ASSERT_EQ(controller.received(n), QStringList(QVector<QString>(n, "ImageSaved").toList()));
    for (int k = 1; k <= n; ++k)
        EXPECT_EQ(controller.errors[k - 1].contains(QDir::toNativeSeparators(photo_of(k))), k > 4)
            << k << qPrintable(controller.errors[k - 1]);
}

// The default export folder lies in the photos' folder. While that folder is
// away no save makes a folder anew in its place (it could not come back
// under its name): the export waits with the subject it holds until the
// folders are back and saves every subject there; a save of the shown
// subject while they are away fails and makes nothing.
TEST_F(FolderExportPairs, AnExportFolderInsideAFolderAwayIsNotMadeAnew)
{
    int const n = 6;
    ASSERT_NO_FATAL_FAILURE(numbered_subjects(n));
    window->path_save = dir.filePath("photos") + "/";
    notice_peer controller(*window);
    ASSERT_TRUE(controller.connected);
    test_support::log_capture log;
    int reported = 0;
    bool away = false;
    after_save = [&] {
        if (++reported == 2) {
            rename_folders("", "_away");
            away = true;
        }
    };
    QTimer back;
    back.setInterval(10);
    QObject::connect(&back, &QTimer::timeout, [&] {
        if (away && log.contains("cannot be reached")) {
            away = false;
            rename_folders("_away", "");
        }
    });
    back.start();

    window->on_save_folder_clicked();
    ASSERT_TRUE(run_ended());
    back.stop();
    EXPECT_FALSE(away) << "the export did not wait for the folders";
    EXPECT_TRUE(boxes.boxes.empty()) << qPrintable(boxes.boxes.empty() ? QString() : boxes.boxes[0].text);
    std::map<std::string, std::pair<int, int>> made;
    for (QString const& file : files_in(dir.filePath("photos/output")))
        if (file.endsWith("_hv_transparent_background.png"))
            made[file.section("_hv_", 0, 0).toStdString()] = whose(dir.filePath("photos/output/" + file));
    std::map<std::string, std::pair<int, int>> expected;
    for (int k = 1; k <= n; ++k)
        expected[QFileInfo(photo_of(k)).completeBaseName().toStdString()] = {k, k};
    EXPECT_EQ(made, expected);
    EXPECT_EQ(controller.received(n), QStringList(QVector<QString>(n, "ImageSaved").toList()));
    EXPECT_EQ(controller.errors, QStringList(QVector<QString>(n, QString()).toList()));

    ASSERT_NO_FATAL_FAILURE(rename_folders("", "_away"));
    window->save(QString());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("photos"))) << "a save made the photos' folder anew";
    ASSERT_NO_FATAL_FAILURE(rename_folders("_away", ""));
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

namespace {

ino_t inode_of(QString const& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// The export folder "out" goes in the middle of a run and comes back: every
// result lands in that one folder, or is named not saved; no folder is made
// in its place meanwhile.
class ExportFolderGone : public FolderExportPairs {
protected:
    // What each result in `folder` was cut from, by the result's photo name.
    std::map<std::string, std::pair<int, int>> results_in(QString const& folder) const
    {
        std::map<std::string, std::pair<int, int>> found;
        for (QString const& file : files_in(folder))
            if (file.endsWith("_hv_transparent_background.png"))
                found[file.section("_hv_", 0, 0).toStdString()] = whose(folder + "/" + file);
        return found;
    }

    std::map<std::string, std::pair<int, int>> all_subjects(int n) const
    {
        std::map<std::string, std::pair<int, int>> all;
        for (int k = 1; k <= n; ++k)
            all[QFileInfo(photo_of(k)).completeBaseName().toStdString()] = {k, k};
        return all;
    }

    // Runs the export from the window; `away` takes the export folder
    // `export_folder` away once the third result is reported, `back` brings
    // it back once the run has said it waits for it.
    void run_with_folder_away(test_support::log_capture const& log, QString const& export_folder,
                              std::function<bool()> const& away, std::function<bool()> const& back)
    {
        int reported = 0;
        bool gone = false;
        bool returned = false;
        after_save = [&] {
            if (++reported == 3) {
                gone = away();
                EXPECT_TRUE(gone) << "the export folder was not taken away";
            }
        };
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (gone && !returned && log.contains(QDir::toNativeSeparators(export_folder) + " cannot be reached")) {
                returned = true;
                EXPECT_TRUE(back()) << "the export folder could not be brought back";
            }
        });
        watch.start();
        window->on_save_folder_clicked();
        EXPECT_TRUE(run_ended());
        watch.stop();
        after_save = nullptr;
        EXPECT_TRUE(returned) << "the export did not wait for its folder";
    }
};

bool bind(QString const& from, QString const& onto)
{
    if (::mount(QFile::encodeName(from).constData(), QFile::encodeName(onto).constData(), nullptr, MS_BIND,
                nullptr) == 0)
        return true;
    ADD_FAILURE() << "mount --bind " << qPrintable(from) << " " << qPrintable(onto) << ": " << std::strerror(errno);
    return false;
}

bool unmount(QString const& at)
{
    if (::umount2(QFile::encodeName(at).constData(), MNT_DETACH) == 0)
        return true;
    ADD_FAILURE() << "umount " << qPrintable(at) << ": " << std::strerror(errno);
    return false;
}

}  // namespace

// Renamed away for a while: the run waits with the dialog naming the
// folder, and goes on into it once it is back under its name. Nothing was
// made under the name meanwhile, so it could be renamed back.
TEST_F(ExportFolderGone, RenamedAwayIsWaitedForAndNotMadeAnew)
{
    int const n = 8;
    ASSERT_NO_FATAL_FAILURE(numbered_subjects(n));
    notice_peer controller(*window);
    ASSERT_TRUE(controller.connected);
    test_support::log_capture log;
    QString const out = dir.filePath("out");
    ino_t const folder = inode_of(out);
    QString named_in_dialog;
    run_with_folder_away(
        log, out, [&] { return QDir(dir.path()).rename("out", "out_away"); },
        [&] {
            named_in_dialog = window->dialog_saving->toolTip();
            return QDir(dir.path()).rename("out_away", "out");
        });
    EXPECT_TRUE(named_in_dialog.contains(QDir::toNativeSeparators(out))) << qPrintable(named_in_dialog);
    EXPECT_EQ(inode_of(out), folder);
    EXPECT_EQ(results_in(out), all_subjects(n));
    EXPECT_TRUE(boxes.boxes.empty()) << qPrintable(boxes.boxes.empty() ? QString() : boxes.boxes[0].text);
    EXPECT_EQ(controller.received(n), QStringList(QVector<QString>(n, "ImageSaved").toList()));
    EXPECT_EQ(controller.errors, QStringList(QVector<QString>(n, QString()).toList()));
}

// Renamed away for good: the run waits as long as a load would and stops;
// its box and the notices name every photo it did not save or export, and
// no folder was made under the name.
TEST_F(ExportFolderGone, NotComingBackStopsTheRunAndNamesEveryPhoto)
{
    int const n = 8;
    ASSERT_NO_FATAL_FAILURE(numbered_subjects(n));
    window->loading_size_wait_limit = std::chrono::milliseconds(300);
    notice_peer controller(*window);
    ASSERT_TRUE(controller.connected);
    QString const out = dir.filePath("out");
    int reported = 0;
    after_save = [&] {
        if (++reported == 3)
            EXPECT_TRUE(QDir(dir.path()).rename("out", "out_away"));
    };
    auto const boxes_seen = run_and_collect_boxes();
    EXPECT_FALSE(QFileInfo::exists(out)) << "a folder was made under the export folder's name";
    std::map<std::string, std::pair<int, int>> const saved = results_in(out + "_away");
    ASSERT_EQ(boxes_seen.size(), 1u);
    QString const& text = boxes_seen[0].text;
    EXPECT_TRUE(text.startsWith(QString("The folder export saved %1 subject(s);").arg(saved.size())))
        << qPrintable(text);
    ASSERT_EQ(controller.received(n).size(), n);
    for (int k = 1; k <= n; ++k) {
        std::string const name = QFileInfo(photo_of(k)).completeBaseName().toStdString();
        if (saved.count(name) != 0)
            continue;
        QString const photo = QDir::toNativeSeparators(photo_of(k));
        EXPECT_TRUE(text.contains(QFileInfo(photo_of(k)).completeBaseName()) || text.contains(photo))
            << name << " is not named in the box\n" << qPrintable(text);
        EXPECT_TRUE(std::any_of(controller.errors.begin(), controller.errors.end(),
                                [&](QString const& e) { return e.contains(photo); }))
            << name << " is not named in a notice";
    }
    EXPECT_GE(saved.size(), 3u);
    EXPECT_LT(saved.size(), std::size_t(n));
}

// The export folder is on a drive of its own (a tmpfs bound onto "out", or
// a folder in it), unmounted for a while: nothing is written on the bare
// mount point nor made in it, the run goes on into the drive once it is
// mounted again. A save of its own while the drive is out fails, says why
// and names its photo, and leaves the mount point as it is.
TEST_F(ExportFolderGone, UnmountedDriveIsWaitedForAndItsMountPointLeftAlone)
{
    int const n = 8;
    test_support::private_tmpfs drive(dir.filePath("drive"), 16 << 20);
    if (!drive.ok())
        GTEST_SKIP() << drive.error();
    QString const out = dir.filePath("out");
    notice_peer controller(*window);
    ASSERT_TRUE(controller.connected);
    for (char const* inside : {"", "/session"}) {
        SCOPED_TRACE(std::string("the export folder: out") + inside);
        for (QString const& left : QDir(drive.folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            ASSERT_TRUE(QFileInfo(drive.folder() + "/" + left).isDir() ? QDir(drive.folder() + "/" + left).removeRecursively()
                                                                       : QFile::remove(drive.folder() + "/" + left));
        ASSERT_TRUE(bind(drive.folder(), out));
        ASSERT_NO_FATAL_FAILURE(numbered_subjects(n));
        window->path_save = out + inside + "/";
        controller.notices.clear();
        controller.errors.clear();
        test_support::log_capture log;
        boxes.boxes.clear();
        run_with_folder_away(
            log, out + inside, [&] { return unmount(out); }, [&] { return bind(drive.folder(), out); });
        EXPECT_EQ(results_in(drive.folder() + inside), all_subjects(n));
        EXPECT_TRUE(boxes.boxes.empty()) << qPrintable(boxes.boxes.empty() ? QString() : boxes.boxes[0].text);
        EXPECT_EQ(controller.received(n), QStringList(QVector<QString>(n, "ImageSaved").toList()));
        EXPECT_EQ(controller.errors, QStringList(QVector<QString>(n, QString()).toList()));

        ASSERT_TRUE(unmount(out));
        EXPECT_FALSE(window->save(QString())) << "a save wrote on the bare mount point";
        ASSERT_EQ(controller.received(n + 1).size(), n + 1);
        EXPECT_TRUE(controller.errors[n].startsWith("Can't save at:\n\"" + out + inside + "/\""))
            << qPrintable(controller.errors[n]);
        EXPECT_TRUE(controller.errors[n].contains("is not mounted")) << qPrintable(controller.errors[n]);
        EXPECT_TRUE(controller.errors[n].endsWith(QDir::toNativeSeparators(window->photo_path) + ": not saved."))
            << qPrintable(controller.errors[n]);
        EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(", ").toStdString(),
                  "")
            << "the bare mount point was written on";
        // The run's side files would make the next run ask which settings
        // to use.
        for (char const* folder : {"photos", "masks"})
            for (QString const& file : QDir(dir.filePath(folder)).entryList({"*.brush"}, QDir::Files))
                ASSERT_TRUE(QFile::remove(dir.filePath(QString(folder) + "/" + file)));
    }
}

// The export folder renamed away and back every few milliseconds from the
// first result on: each result is in the one export folder, whole, or named
// not saved in the notice of its subject; no folder was made under the name
// (every rename back went through, and the folder is the one it was).
TEST_F(ExportFolderGone, FlappingFolderGetsEveryResultOrANamedFailure)
{
    int const n = 12;
    ASSERT_NO_FATAL_FAILURE(numbered_subjects(n));
    notice_peer controller(*window);
    ASSERT_TRUE(controller.connected);
    QString const out = dir.filePath("out");
    ino_t const folder = inode_of(out);
    std::atomic<bool> stop{false};
    std::atomic<int> flips{0};
    std::atomic<int> failed_renames{0};
    std::atomic<bool> started{false};
    after_save = [&] { started = true; };
    std::thread flapping([&] {
        QByteArray const here = QFile::encodeName(out);
        QByteArray const away = QFile::encodeName(out + "_away");
        while (!started && !stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        while (!stop) {
            if (::rename(here.constData(), away.constData()) != 0)
                ++failed_renames;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (::rename(away.constData(), here.constData()) != 0)
                ++failed_renames;
            ++flips;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    window->on_save_folder_clicked();
    bool const ended = run_ended();
    stop = true;
    flapping.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(failed_renames.load(), 0) << "a folder was made under the export folder's name";
    EXPECT_GT(flips.load(), 0);
    EXPECT_EQ(inode_of(out), folder);
    EXPECT_FALSE(QFileInfo::exists(out + "_away"));

    ASSERT_EQ(controller.received(n).size(), n);
    std::map<std::string, std::pair<int, int>> const saved = results_in(out);
    std::map<std::string, std::pair<int, int>> const all = all_subjects(n);
    for (int k = 1; k <= n; ++k) {
        std::string const name = QFileInfo(photo_of(k)).completeBaseName().toStdString();
        QString const photo = QDir::toNativeSeparators(photo_of(k));
        bool const named = std::any_of(controller.errors.begin(), controller.errors.end(),
                                       [&](QString const& e) { return e.contains(photo); });
        if (saved.count(name) != 0)
            EXPECT_EQ(saved.at(name), all.at(name)) << name;
        else
            EXPECT_TRUE(named) << name << " neither saved nor named not saved";
    }
}
