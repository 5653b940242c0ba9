// The header commands: Reset with its offer to delete the folder's side
// files, the question before a folder export, the log window's
// multithreading switch.

#include "app/support/main_window_builder.h"
#include "app/support/shot_files.h"

#include "output/hv_dialog_saving.h"
#include "support/test_support.h"
#include "viewport/scene_image.h"
#include "viewport/vg_dial.h"
#include "viewport/vg_graphics_view.h"

#include <vg/core/global_storage.h>
#include <vg/frame/application_log.h>
#include <vg/widgets/button_dark.h>
#include <vg/widgets/checkbox.h>
#include <vg/widgets/label.h>
#include <vg/widgets/lineedit.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <string>

namespace {

using test_support::build_main_window;
using test_support::files_in;

// What one message box displayed. The fields keep their defaults until a box has come, so `shown`
// must be checked before the texts mean anything, and `default_button` also stays empty for a box
// without a default.
struct box_seen {
    bool shown = false;
    QString title;
    QString text;
    QString default_button;
};

// Answers the next box with `answer` and records what it showed.
std::shared_ptr<box_seen> answer_next_box(QMessageBox::StandardButton answer)
{
    // Held by both the caller and the callback, because the callback runs only once a box opens,
    // after this function has returned.
    auto seen = std::make_shared<box_seen>();
    test_support::on_next_modal([answer, seen](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        seen->shown = true;
        seen->title = box->windowTitle();
        seen->text = box->text();
        // The ampersand marking the keyboard shortcut is removed, so a label such as "&Yes"
        // compares equal to "Yes".
        if (box->defaultButton() != nullptr)
            seen->default_button = box->defaultButton()->text().remove('&');
        // The click ends the box and lets the command waiting on it go on, so everything is
        // recorded before it. `answer` has to be one of the box's own buttons.
        box->button(answer)->click();
    });
    return seen;
}

// Where no box may appear: one that does is counted and closed, for as long
// as the guard lives.
class no_box_expected {
public:
    // A modal box runs its own event loop, in which this timer still fires. The box is therefore
    // rejected within about 10 ms, and the test can fail on the count instead of hanging in the
    // click.
    no_box_expected()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                ++boxes;
                box->reject();
            }
        });
        timer.start();
    }
    int boxes = 0;

private:
    QTimer timer;
};

// Starts each test with empty settings and a fresh folder holding two side files, one of them
// hidden by its leading dot, and a picture that no reset may delete.
class Commands : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings().clear();
        ASSERT_TRUE(folder.isValid());
        for (char const* name : {"a.brush", ".h.brush", "a.png"}) {
            QFile file(folder.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("x");
        }
    }
    void TearDown() override
    {
        QSettings().clear();
        // The global storage outlives the window, so a core count set by one test would otherwise
        // carry over into the next.
        vg::global_storage<std::string, int>::erase("custom_core_count");
    }

    // The slash at the end matters: the tests put this string into the window's folder fields and
    // expect to find it unchanged in the question's text.
    QString folder_path() const { return folder.path() + "/"; }

    QTemporaryDir folder;
};

TEST_F(Commands, ResetOffersToDeleteTheFoldersSideFiles)
{
    auto window = build_main_window();
    MainWindow& w = *window;
    w.mask_folder = folder_path();

    // The answer is prepared before the click, since the click does not return until the box is
    // closed.
    auto const no = answer_next_box(QMessageBox::No);
    w.b_reset->click();
    ASSERT_TRUE(no->shown);
    EXPECT_EQ(no->title, "Delete all brush files?");
    EXPECT_EQ(no->text, "Halvern saves drawn brushes and some other information in files ending with .brush.\nDo you "
                       "want to remove all .brush files in \"" + folder_path() + "\"?");
    EXPECT_EQ(no->default_button, "Yes");
    EXPECT_EQ(files_in(folder.path()), (QStringList{".h.brush", "a.brush", "a.png"}));

    auto const yes = answer_next_box(QMessageBox::Yes);
    w.b_reset->click();
    ASSERT_TRUE(yes->shown);
    // The hidden ".h.brush" goes as well, and the picture stays.
    EXPECT_EQ(files_in(folder.path()), QStringList{"a.png"});

    // No folder known: nothing to ask.
    w.mask_folder.clear();
    // Has to exist before the click, as a box would block there.
    no_box_expected guard;
    w.b_reset->click();
    EXPECT_EQ(guard.boxes, 0);
}

TEST_F(Commands, ResetInVariantsWithoutMaskShotsLooksNextToThePhotos)
{
    auto window = build_main_window(product_variant::ai);
    MainWindow& w = *window;
    w.photo_folder = folder_path();
    // A folder without the side files: the reset can only find them if it goes by the photo folder
    // in this variant.
    w.mask_folder = "/nowhere/";
    auto const seen = answer_next_box(QMessageBox::Yes);
    w.on_reset_clicked();
    ASSERT_TRUE(seen->shown);
    EXPECT_TRUE(seen->text.startsWith("Tintwell saves drawn brushes"));
    EXPECT_TRUE(seen->text.contains(folder_path()));
    EXPECT_EQ(files_in(folder.path()), QStringList{"a.png"});
}

TEST_F(Commands, ResetEmptiesTheSubjectAndShowsThePhotoOverTheCheckerboard)
{
    auto window = build_main_window();
    MainWindow& w = *window;
    // Everything checked below first gets a value that differs from its state after a reset, so
    // that no check passes merely because the field was never filled.
    w.photo = vg::image_unified_freeimage(300, 200, true);
    w.photo_original = vg::image_unified_freeimage(300, 200, true);
    w.mask_photo = vg::image_unified_freeimage(300, 200, true);
    w.brush_layer = vg::image_unified_w8(300, 200, true);
    w.image_mask_rotated = vg::image_unified_w8(300, 200, true);
    w.brush_layer_clipboard = vg::image_unified_w8(30, 20, true);
    w.image_view = vg::image_unified_crossbreed(300, 200, true);
    w.image_view_output = vg::image_unified_crossbreed(30, 20, true);
    w.background = vg::image_unified_freeimage(600, 400, true);
    w.background_display = vg::image_unified_freeimage(600, 400, true);
    w.polygons.push_back({{{0.1f, 0.2f}, {0.3f, 0.4f}}, true});
    w.view->background_type = 3;
    w.view_mode = 3;
    w.show_view_mode(3);
    w.mask_shift = QPoint(4, -2);
    w.ai_mask_ready = true;
    w.scene_photo->offset_x = w.scene_photo_external->offset_x = 40;
    w.le_file_photo->setText("/shots/a.jpg");
    w.cb_detect_newcomer->setChecked(true);
    w.rect_output = QRectF(1, 2, 3, 4);
    // Lowered so that the check below shows the reset itself raising it.
    w.settings_changed = false;

    // The test sets no folder, so no question is expected and no answer is prepared.
    w.on_reset_clicked();

    EXPECT_TRUE(w.settings_changed);
    EXPECT_EQ(w.view->background_type, 0);
    EXPECT_EQ(w.view_mode, 0);
    EXPECT_TRUE(w.b_view_photo->isChecked());
    EXPECT_FALSE(w.photo);
    EXPECT_FALSE(w.photo_original);
    EXPECT_FALSE(w.mask_photo);
    EXPECT_FALSE(w.background);
    EXPECT_FALSE(w.background_display);
    EXPECT_EQ(w.brush_layer.width(), 0);
    EXPECT_EQ(w.image_mask_rotated.width(), 0);
    EXPECT_TRUE(w.image_view.impl.isNull());
    // The clipboard, the output view and the polygons stay.
    EXPECT_EQ(w.brush_layer_clipboard.width(), 30);
    EXPECT_FALSE(w.image_view_output.impl.isNull());
    EXPECT_EQ(w.polygons.size(), 1u);
    EXPECT_EQ(w.mask_shift, QPoint(0, 0));
    EXPECT_FALSE(w.ai_mask_ready);
    // Looks at the offset the scene has applied, not just the requested `offset_x` that was set to
    // 40 above.
    EXPECT_EQ(w.scene_photo->applied_offset_x, 0);
    EXPECT_EQ(w.label_offset_x->text(), "0");
    EXPECT_EQ(w.le_file_photo->text(), "");
    EXPECT_FALSE(w.cb_detect_newcomer->isChecked());
    EXPECT_TRUE(w.dial_scale->isHidden());
    EXPECT_TRUE(w.b_shift_photo_up->isHidden());
    EXPECT_EQ(w.dial_scale->value, 100.0f);
    EXPECT_EQ(w.rect_output, QRectF(0, 0, 0, 0));
    EXPECT_EQ(w.rect_subject, QRect(0, 0, 0, 0));
    EXPECT_EQ(w.rect_output_previous, QRectF(0, 0, 0, 0));
}

TEST_F(Commands, FolderExportNeedsAnOutput)
{
    struct row {
        product_variant variant;
        char const* text;
    };
    for (row const& each :
         {row{product_variant::photo_and_mask, "There's no output image which could be saved.\nYou need to load a "
                                               "photo and a mask in the same size first."},
          row{product_variant::chroma_key,
              "There's no output image which could be saved.\nYou need to load a photo first."}}) {
        auto window = build_main_window(each.variant);
        MainWindow& w = *window;
        // Opened first, so that the last check shows the refused export hiding it.
        w.dialog_saving->show(true);
        if (each.variant == product_variant::photo_and_mask)
            w.photo = vg::image_unified_freeimage(30, 20, true);  // a photo without its mask
        auto const seen = answer_next_box(QMessageBox::Ok);
        w.b_save_folder->click();
        ASSERT_TRUE(seen->shown);
        EXPECT_EQ(seen->title, "Error");
        EXPECT_EQ(seen->text, each.text);
        EXPECT_FALSE(w.dialog_saving->isVisible());
    }
}

TEST_F(Commands, FolderExportAsksOnlyWhenSideFilesExist)
{
    auto window = build_main_window();
    MainWindow& w = *window;
    // Photo and mask have the same size, 30 by 20, which gives the export an output and gets it
    // past the error box.
    w.photo = vg::image_unified_freeimage(30, 20, true);
    w.image_mask_rotated = vg::image_unified_w8(30, 20, true);

    QTemporaryDir empty;
    w.mask_folder = empty.path() + "/";
    // Starts as false, so the true expected below must come from the command: without side files
    // it chooses the current settings unasked.
    w.folder_use_current_settings = false;
    // Each click asks for a run, which the window holds until it has ended
    // (here at once: the subject has no files).
    auto click_and_let_the_run_end = [&w] {
        w.on_save_folder_clicked();
        // Waits up to ten seconds for the run to end, so that the next click does not meet a
        // subject that is still changing.
        EXPECT_TRUE(QTest::qWaitFor([&w] { return !w.subject_changing(); }, 10000));
    };
    click_and_let_the_run_end();
    EXPECT_TRUE(w.folder_use_current_settings);

    w.mask_folder = folder_path();
    struct row {
        QMessageBox::StandardButton answer;
        bool current;
    };
    for (row const& each : {row{QMessageBox::Yes, true}, row{QMessageBox::No, false}}) {
        // Set to the opposite of the expected result: the Yes row starts at false and must end at
        // true, the No row the other way round.
        w.folder_use_current_settings = !each.current;
        auto const seen = answer_next_box(each.answer);
        click_and_let_the_run_end();
        ASSERT_TRUE(seen->shown);
        EXPECT_EQ(seen->title, "Use current settings or settings from brush files?");
        // The default is the choice that No stands for, which leaves `folder_use_current_settings`
        // false.
        EXPECT_EQ(seen->default_button, "Settings from brush files");
        EXPECT_EQ(w.folder_use_current_settings, each.current);
    }
}

TEST_F(Commands, MultithreadingCommandComesBackToTheConfiguredCount)
{
    QSettings store;
    // Stored before the window is built, because the count is already expected to be 3 right after
    // construction.
    store.setValue("settings_custom_core_count_enabled", true);
    store.setValue("settings_custom_core_count", 3);
    auto window = build_main_window();
    vg::application_log* log = vg::application_log::instance();
    ASSERT_NE(log, nullptr);
    ASSERT_EQ(log->commands.count("multithreading"), 1u);
    auto const& command = log->commands.at("multithreading");
    EXPECT_FALSE(command.hidden);
    // The fallback of -1 tells a missing entry apart from a real count.
    auto count = [] { return vg::global_storage<std::string, int>::get("custom_core_count", -1); };
    ASSERT_EQ(count(), 3);

    testing::internal::CaptureStdout();
    // Each call toggles, whatever its argument: the first takes the count from 3 to 1, the second
    // brings back the configured 3.
    command.handler(QString());
    EXPECT_FALSE(window->multithreading);
    EXPECT_EQ(count(), 1);
    command.handler(QStringLiteral("whatever follows"));
    EXPECT_TRUE(window->multithreading);
    EXPECT_EQ(count(), 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Multithreading mode has been disabled.\nMultithreading mode has been enabled.\n");
}

}  // namespace
