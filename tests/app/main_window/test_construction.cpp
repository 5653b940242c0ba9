// Building the main window: state after construction, the header bar and
// view area, the panel column, the variants and the window geometry.

#include "app/support/main_window_builder.h"
#include "main_window/main_window.h"
#include "output/hv_dialog_saving.h"
#include "viewport/scene_image.h"
#include "viewport/vg_graphics_view.h"
#include "viewport/vg_graphics_view_external.h"

#include <vg/core/global_storage.h>
#include <vg/frame/application_log.h>
#include <vg/widgets/button_dark.h>
#include <vg/widgets/bw_optimizer.h>
#include <vg/widgets/fold_out_panel.h>
#include <vg/widgets/panel.h>
#include <vg/widgets/style_scrollbars.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QGraphicsScene>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QStandardPaths>
#include <QTest>

#include <chrono>
#include <memory>
#include <string>

namespace {

// Windows are large (three 64 MiB tables): each test builds few and frees
// them at once.
std::unique_ptr<MainWindow> build_window(product_variant variant = product_variant::photo_and_mask,
                                         QStringList arguments = {"halvern"})
{
    // The seams are static, so they must hold the variant and the arguments before the constructor
    // runs; setting them on a finished window would come too late.
    MainWindow::test_seams.variant = variant;
    MainWindow::test_seams.arguments = arguments;
    auto window = std::make_unique<MainWindow>(nullptr);
    // Back to the defaults at once: what is left here would carry over into the next window built
    // in this process.
    MainWindow::test_seams = {};
    return window;
}

// Fixture for the tests that build a window. They depend on a store that is empty at the start:
// StateAfterConstruction, for one, expects no keys at all once the window stands.
class Construction : public test_support::settings_cleared<> {};

TEST(InitialGeometry, FollowsTheAvailableScreenArea)
{
    // One screen area with the window size expected on it and whether the window is to be moved to
    // the corner.
    struct row {
        QRect available;
        QSize size;
        bool moved;
    };
    // The rows follow two caps: the width is the available width less 20, at most 1280, and the
    // height is the available height less 60, at most 880. So 800 x 600 gives 780 x 540, while
    // 1600 x 1000 would give 1580 x 940 and is capped. The second and third rows pin the switch
    // for the move: 1109 moves, 1110 does not. The last row starts at y 24, which leaves the size
    // unchanged.
    for (row const& each : {row{{0, 0, 800, 600}, {780, 540}, true},
                            row{{0, 0, 1129, 900}, {1109, 840}, true},
                            row{{0, 0, 1130, 900}, {1110, 840}, false},
                            row{{0, 0, 1600, 1000}, {1280, 880}, false},
                            row{{0, 24, 2560, 1416}, {1280, 880}, false}}) {
        MainWindow::initial_placement const placement = MainWindow::initial_geometry(each.available);
        EXPECT_EQ(placement.size, each.size) << each.available.width();
        EXPECT_EQ(placement.move_to_corner, each.moved) << each.available.width();
    }
}

TEST(StoredGeometry, OnlyWholeRecordsAreRestored)
{
    QWidget widget;
    widget.setGeometry(20, 30, 400, 300);
    QByteArray const whole = widget.saveGeometry();
    EXPECT_TRUE(MainWindow::stored_geometry_is_whole(whole));
    // Each proper prefix is refused, from the empty array at cut 0 to the record that lacks just
    // its last byte. The ASSERT stops at the first wrong length and prints it.
    for (int cut = 0; cut < whole.size(); ++cut)
        ASSERT_FALSE(MainWindow::stored_geometry_is_whole(whole.left(cut))) << cut;

    // The record starts with a magic number. The length and the rest of the bytes stay right, so a
    // refusal can come from the changed first byte alone.
    QByteArray other_magic = whole;
    other_magic[0] = '\x7f';
    EXPECT_FALSE(MainWindow::stored_geometry_is_whole(other_magic));
    QByteArray newer = whole;
    // saveGeometry() writes through QDataStream, which is big-endian: bytes 0 to 3 are the magic
    // number, 4 and 5 the major version. Index 5 is therefore the low byte, and setting it is
    // enough for a small version number.
    newer[5] = 4;  // major version 4
    EXPECT_FALSE(MainWindow::stored_geometry_is_whole(newer));
    // Older records carry fewer fields.
    QByteArray version_1 = whole.left(46);
    // The 46 bytes are the magic number and two version fields (8), the frame and normal
    // rectangles (16 each), the screen number (4) and two one-byte flags. The same 46 bytes were
    // refused in the loop above under their own version; lowering the version is what makes them a
    // whole record.
    version_1[5] = 1;
    EXPECT_TRUE(MainWindow::stored_geometry_is_whole(version_1));
}

TEST_F(Construction, StateAfterConstruction)
{
    // Taken before the build, so the age below is 100 seconds less the time the constructor needed
    // to reach that field. The lower bound of 99 leaves a slow machine one second for it.
    auto const before = std::chrono::steady_clock::now();
    auto window = build_window();
    MainWindow& w = *window;

    EXPECT_EQ(MainWindow::instance, &w);
    EXPECT_TRUE(w.constructed);
    EXPECT_FALSE(w.updates_suspended);
    EXPECT_FALSE(w.markings_changed);
    EXPECT_FALSE(w.settings_changed);
    EXPECT_FALSE(w.remote_start_failed);

    // The first open-file event after start counts as more than a second
    // after the previous one.
    auto const age = before - w.last_file_open_time;
    EXPECT_GE(age, std::chrono::seconds(99));
    EXPECT_LE(age, std::chrono::seconds(101));

    // The default variant sets the mask file flag alone of the three, and the ML integration stays
    // uninitialised with the AI flag off. VariantsSetTheFlagsAndTheActivityReason covers the other
    // two variants.
    EXPECT_FALSE(w.chroma_key_variant);
    EXPECT_FALSE(w.ai_integration_enabled);
    EXPECT_TRUE(w.mask_file_variant);
    EXPECT_FALSE(w.ml_integration.initialised);
    EXPECT_TRUE(w.app_nap.user_activity_held());
    EXPECT_EQ(w.app_nap.user_activity_reason(), "Halvern");
    EXPECT_FALSE(w.app_nap.background_activity_held());

    // Tables: the display tables allocated, the LUT the identity.
    EXPECT_EQ(w.lut_icc.width(), 4096);
    EXPECT_EQ(w.lut_icc.height(), 4097);
    EXPECT_EQ(w.lut_external.width(), 4096);
    EXPECT_EQ(w.lut_external.height(), 4097);
    EXPECT_EQ(w.lut.edge_length(), 17u);
    // Without a LUT file its 64 MB table is not filled at all: the
    // compositing does not read it (it was once filled before the LUT field
    // existed and kept until the next LUT change).
    ASSERT_NE(w.le_file_lut, nullptr);
    // The empty path is the premise of the next check: with no LUT file named, a count of 0 is the
    // expected state of the table.
    EXPECT_TRUE(w.le_file_lut->text().isEmpty());
    EXPECT_EQ(w.lut_full.count(), 0);
    // The built-in desaturation tables: black and white stay, each key
    // colour's pure spill goes to black in its own table only.
    struct grid_case {
        std::array<std::uint32_t, 17 * 17 * 17> const* grid;
        std::size_t key_node;  // grid index of the pure key colour
    };
    // A grid node is red x 289 + green x 17 + blue, each from 0 to 16, because the edge is 17 and
    // 17 x 17 is 289. Pure red is thus 4624, pure green 272 and pure blue 16; their sum, 4912, is
    // the last node and stands for white.
    std::size_t const red_node = 16 * 289, green_node = 16 * 17, blue_node = 16;
    for (grid_case const& each : {grid_case{&w.desaturate_lut_red, red_node},
                                  grid_case{&w.desaturate_lut_green, green_node},
                                  grid_case{&w.desaturate_lut_blue, blue_node}}) {
        EXPECT_EQ((*each.grid)[0], 0xFF000000u);
        EXPECT_EQ((*each.grid)[4912], 0xFFFFFFFFu);
        EXPECT_EQ((*each.grid)[each.key_node], 0xFF000000u);
        // The other two key colours must not turn black in this table. Without this check three
        // identical tables that blacken all the keys would pass.
        for (std::size_t other : {red_node, green_node, blue_node}) {
            if (other != each.key_node) {
                EXPECT_NE((*each.grid)[other], 0xFF000000u);
            }
        }
    }
    EXPECT_TRUE(w.desaturate_lut_full.empty());
    // A container may reserve more than it was asked for, so this is a lower bound and not an
    // equality.
    EXPECT_GE(w.image_buffer.capacity(), 1000u);
    EXPECT_EQ(w.chromakey_color, 2);
    EXPECT_TRUE(w.rect_subject.isNull());
    // isNull() says just that width and height are zero. right() is left + width - 1, so -1 also
    // pins the left edge at 0.
    EXPECT_EQ(w.rect_subject.right(), -1);
    // -1 stands for no selection, since 0 is already a valid polygon index.
    EXPECT_EQ(w.selected_polygon, -1);
    EXPECT_TRUE(w.background_dirty);
    EXPECT_TRUE(w.multithreading);

    // With neither path_save nor photo_path stored, the export folder falls back to the user's
    // pictures folder. The slash belongs to the value: ExportFolderFromTheSettings expects one at
    // the end as well.
    EXPECT_EQ(w.path_save,
              QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) + QStringLiteral("/"));

    // Application font and the automation tick.
    EXPECT_EQ(QApplication::font().family(), "FreeSans");
    EXPECT_EQ(QApplication::font().pointSize(), 12);
    ASSERT_NE(w.half_second_timer, nullptr);
    EXPECT_TRUE(w.half_second_timer->isActive());
    EXPECT_EQ(w.half_second_timer->interval(), 500);
    // Being a child of the window, the timer is deleted with it, so no tick can reach a window
    // that is gone.
    EXPECT_EQ(w.half_second_timer->parent(), &w);

    // Saving dialog, remote server, settings.
    ASSERT_NE(w.dialog_saving, nullptr);
    EXPECT_FALSE(w.dialog_saving->isVisible());
    EXPECT_EQ(w.dialog_saving->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(w.dialog_saving->parent(), &w);
    EXPECT_FALSE(w.ipc_server.is_listening());
    // The inner parentheses are needed: without them the preprocessor would split the macro
    // argument at the comma between the template arguments. The default is false, so a key that
    // was never set passes too.
    EXPECT_FALSE((vg::global_storage<std::string, bool>::get("in_remote_mode", false)));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Velgrain - Halvern");
    // Nothing was written while the window was built.
    EXPECT_TRUE(QSettings().allKeys().isEmpty());
}

TEST_F(Construction, HeaderBarViewsAndPanels)
{
    auto window = build_window();
    MainWindow& w = *window;

    struct header_button {
        vg::button_dark* button;
        char const* tooltip;
        QSize size;
    };
    for (header_button const& each : {
             header_button{w.b_reset, "Reset all values to their defaults", {23, 22}},
             header_button{w.b_settings, "Open the settings dialog", {23, 22}},
             header_button{w.b_about, "Show information about the application", {23, 22}},
             header_button{w.b_help, "Show documentation, shortcuts and usage information", {23, 22}},
             header_button{w.b_view_photo, "Switch to the photo view", {68, 46}},
             header_button{w.b_view_mask, "Switch to the mask view", {68, 46}},
             header_button{w.b_view_background, "Switch to the background view", {68, 46}},
             header_button{w.b_view_composite, "Switch to the composite view", {68, 46}},
             header_button{w.b_view_output, "Switch to the output view", {68, 46}},
             header_button{w.b_remove_single, "Delete the current photo and saved image.", {46, 46}},
             header_button{w.b_save_single, "Save this photo", {90, 46}},
             header_button{w.b_save_folder, "Process all photos from this folder", {90, 46}},
         }) {
        // An ASSERT, because the lines below dereference the button. The tooltip names the row in
        // the message.
        ASSERT_NE(each.button, nullptr) << each.tooltip;
        EXPECT_EQ(each.button->toolTip(), each.tooltip);
        // Equal minimum and maximum sizes mean a fixed size, which the header layout can neither
        // stretch nor squeeze.
        EXPECT_EQ(each.button->minimumSize(), each.size) << each.tooltip;
        EXPECT_EQ(each.button->maximumSize(), each.size) << each.tooltip;
        // A button that was created but never placed in the window's widget tree would pass the
        // checks above and fail here.
        EXPECT_TRUE(w.isAncestorOf(each.button)) << each.tooltip;
    }

    ASSERT_NE(w.view_mode_buttons, nullptr);
    EXPECT_TRUE(w.view_mode_buttons->exclusive());
    // The position in this array is the button's id in the group, and the same number is what
    // show_view_mode() takes: 3 is the composite view.
    vg::button_dark* const modes[] = {w.b_view_photo, w.b_view_mask, w.b_view_background, w.b_view_composite,
                                      w.b_view_output};
    for (int id = 0; id < 5; ++id) {
        EXPECT_EQ(w.view_mode_buttons->button(id), modes[id]);
        EXPECT_TRUE(modes[id]->isCheckable());
        EXPECT_EQ(modes[id]->isChecked(), id == 0);
    }
    // Called directly, without a click. The group is exclusive, so checking the composite button
    // also has to release the photo button that was checked at the start.
    w.show_view_mode(3);
    EXPECT_TRUE(w.b_view_composite->isChecked());
    EXPECT_FALSE(w.b_view_photo->isChecked());

    // Views: the main scene holds the photo item; the external preview is a
    // hidden top-level window on a scene of its own.
    ASSERT_NE(w.view, nullptr);
    ASSERT_NE(w.scene_photo, nullptr);
    EXPECT_EQ(w.scene_photo->scene(), w.view->scene());
    EXPECT_EQ(w.view->background_type, 0);
    ASSERT_NE(w.external_view, nullptr);
    EXPECT_TRUE(w.external_view->isWindow());
    EXPECT_FALSE(w.external_view->isVisible());
    EXPECT_EQ(w.external_view->main_view, w.view);
    ASSERT_NE(w.scene_photo_external, nullptr);
    EXPECT_EQ(w.scene_photo_external->scene(), w.external_view->scene());
    EXPECT_NE(w.external_view->scene(), w.view->scene());
    for (scene_image* item : {w.scene_photo, w.scene_photo_external}) {
        EXPECT_EQ(item->scale, 1.0f);
        EXPECT_EQ(item->offset_x, 0);
        EXPECT_EQ(item->applied_offset_y, 0);
    }
    // Nothing loaded: the photo view shows a 1 x 1 placeholder.
    EXPECT_EQ(w.scene_photo->boundingRect(), QRectF(0, 0, 1, 1));

    ASSERT_NE(w.thumbnail_area, nullptr);
    EXPECT_EQ(w.thumbnail_area->height(), 100);
    EXPECT_EQ(w.thumbnail_area->parentWidget()->objectName(), "vg--panel");
    // Thin dark scroll bars on the view, the strip and the panel column.
    auto const* column = qobject_cast<QScrollArea*>(w.fold_navigator->parentWidget()->parentWidget()
                                                         ->parentWidget()->parentWidget()->parentWidget());
    // The column has no member of its own and is found five parents up from the Navigator fold. If
    // the nesting changes, the cast gives null and the test ends here instead of dereferencing it
    // below.
    ASSERT_NE(column, nullptr);
    // The three widgets have different classes; the casts give the list one element type, the base
    // class that owns the scroll bars.
    for (QAbstractScrollArea const* area : {static_cast<QAbstractScrollArea const*>(w.view),
                                            static_cast<QAbstractScrollArea const*>(w.thumbnail_area),
                                            static_cast<QAbstractScrollArea const*>(column)}) {
        EXPECT_EQ(area->verticalScrollBar()->styleSheet(), vg::scrollbar_style_vertical);
        EXPECT_EQ(area->horizontalScrollBar()->styleSheet(), vg::scrollbar_style_horizontal);
    }
    EXPECT_EQ(column->width(), 412);
    ASSERT_NE(w.thumbnail_layout, nullptr);
    EXPECT_EQ(w.thumbnail_layout->spacing(), 15);

    // The seven panels in their order, 400 pixels wide.
    struct panel {
        vg::widget_fold* fold;
        char const* title;
    };
    // Listed from top to bottom: the loop below expects each fold to lie lower in the window than
    // the one before it.
    panel const panels[] = {{w.fold_navigator, "Navigator"},
                            {w.fold_photo, "Photo"},
                            {w.fold_mask, "Mask"},
                            {w.fold_background, "Background"},
                            {w.fold_shadow, "Image Manipulations"},
                            {w.fold_theme, "Theme"},
                            {w.fold_save, "Save"}};
    // Starts below zero so that a first fold at y 0 would still count as lower than its
    // predecessor.
    int previous_y = -1;
    // Sizes and positions are settled by the layouts when the window is shown and its events are
    // handled; measured earlier, the widths and y values would mean nothing.
    w.show();
    QApplication::processEvents();
    for (panel const& each : panels) {
        ASSERT_NE(each.fold, nullptr) << each.title;
        EXPECT_EQ(each.fold->header_button->text(), each.title);
        // The panel frame, where there is one, is 400 wide; else the fold.
        QWidget* outer = each.fold;
        // The walk does not stop at the first frame but goes up to the window, so the outermost
        // vg::panel wins. With no such parent, outer stays the fold itself.
        for (QWidget* up = each.fold->parentWidget(); up != nullptr; up = up->parentWidget())
            if (dynamic_cast<vg::panel*>(up) != nullptr)
                outer = up;
        EXPECT_EQ(outer->width(), 400) << each.title;
        // Only the Navigator's frame has no top edge: the name sits on the
        // frame's inner widget, which holds the fold.
        ASSERT_NE(each.fold->parentWidget(), nullptr) << each.title;
        EXPECT_EQ(each.fold->parentWidget()->objectName(),
                  each.fold == w.fold_navigator ? "vg--panel_topless" : "vg--panel")
            << each.title;
        EXPECT_FALSE(each.fold->is_folded()) << each.title;
        // The folds sit in different parents, so their own y values cannot be compared; mapped to
        // the window they can.
        int const y = each.fold->mapTo(&w, QPoint(0, 0)).y();
        EXPECT_GT(y, previous_y) << each.title;
        previous_y = y;
    }
    w.hide();
}

TEST_F(Construction, GeometryOnTheOffscreenScreenAndIcon)
{
    // The offscreen screen is 800 x 600: narrower than the minimum width.
    auto window = build_window();
    // initial_geometry() gives 780 x 540 for this screen, as in the first row of InitialGeometry.
    // The minimum width then raises 780 to 1130, while 540 is above the minimum height of 400 and
    // stays. The same row asks for the move, which puts the window at (10, 10).
    EXPECT_EQ(window->size(), QSize(1130, 540));
    EXPECT_EQ(window->pos(), QPoint(10, 10));
    EXPECT_EQ(window->minimumSize(), QSize(1130, 400));
    // The skip leaves the test at this point, after the geometry checks have already counted.
    if (!QFile::exists(":/icons.icns"))
        GTEST_SKIP() << "the application icon resource is not in this build";
    EXPECT_FALSE(QApplication::windowIcon().isNull());
}

TEST_F(Construction, GarbledStoredGeometryKeepsTheComputedOne)
{
    QByteArray valid;
    {
        auto window = build_window();
        // A size unlike the computed 1130 x 540, so that restoring any of this record would show
        // in the checks below.
        window->resize(1200, 700);
        valid = window->saveGeometry();
    }
    // Plain text, bytes that are all 0xFF, and the start of a real record. The last has the right
    // magic number and version, so its length is what must give it away.
    for (QByteArray const& stored : {QByteArray("not a geometry"), QByteArray(200, '\xff'), valid.left(12)}) {
        QSettings().setValue("window_geometry", stored);
        auto window = build_window();
        EXPECT_EQ(window->size(), QSize(1130, 540));
        EXPECT_EQ(window->pos(), QPoint(10, 10));
    }
}

TEST_F(Construction, ExportFolderFromTheSettings)
{
    // A null path means that its key is not stored.
    struct row {
        char const* path_save;
        char const* photo_path;
        char const* expected;
    };
    // A stored export folder wins over the photo's folder, which is the fallback. A missing slash
    // is added, and the third row shows that an existing one is not doubled.
    for (row const& each : {row{"/shoots/out", "/shoots/in/", "/shoots/out/"},
                            row{nullptr, "/shoots/in/", "/shoots/in/"},
                            row{"/shoots/out/", nullptr, "/shoots/out/"}}) {
        QSettings settings;
        // Without this the second row, which stores no path_save, would still find the one from
        // the first row.
        settings.clear();
        if (each.path_save != nullptr)
            settings.setValue("path_save", each.path_save);
        if (each.photo_path != nullptr)
            settings.setValue("photo_path", each.photo_path);
        auto window = build_window();
        EXPECT_EQ(window->path_save, each.expected);
    }
}

TEST_F(Construction, VariantsSetTheFlagsAndTheActivityReason)
{
    struct row {
        product_variant variant;
        bool chroma_key;
        bool ai;
        bool mask_file;
        char const* reason;
    };
    for (row const& each : {row{product_variant::ai, false, true, false, "Halvern AI"},
                            row{product_variant::chroma_key, true, false, false, "Tintwell"}}) {
        auto window = build_window(each.variant);
        EXPECT_EQ(window->chroma_key_variant, each.chroma_key) << each.reason;
        EXPECT_EQ(window->ai_integration_enabled, each.ai) << each.reason;
        EXPECT_EQ(window->mask_file_variant, each.mask_file) << each.reason;
        EXPECT_EQ(window->ml_integration.initialised, each.ai) << each.reason;
        EXPECT_EQ(window->app_nap.user_activity_reason(), each.reason);
        // Every panel is built in every variant.
        EXPECT_NE(window->fold_mask, nullptr);
        EXPECT_NE(window->fold_save, nullptr);
    }
}

TEST_F(Construction, CommandLineFilesAreChosenFromTheArguments)
{
    // Declared before the window and so destroyed after it: the pictures exist for as long as the
    // window does.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Real pictures: the constructor loads what it chose.
    for (char const* name : {"b.jpg", "a.jpg"}) {
        QImage picture(8, 6, QImage::Format_RGB32);
        picture.fill(Qt::gray);
        ASSERT_TRUE(picture.save(folder.filePath(name), "JPEG"));
    }
    auto window = build_window(product_variant::photo_and_mask,
                               {"halvern", folder.filePath("b.jpg"), folder.filePath("a.jpg")});
    // a.jpg comes second on the command line and still becomes the photo, so the files are not
    // simply taken as photo first, mask second.
    EXPECT_EQ(window->command_line_files.photo, folder.filePath("a.jpg"));
    EXPECT_EQ(window->command_line_files.mask, folder.filePath("b.jpg"));
    EXPECT_EQ(window->photo_path, folder.filePath("a.jpg"));
    EXPECT_EQ(window->mask_path, folder.filePath("b.jpg"));
}

// The knots come back where the last session left them, and the midrange
// handle between them by the stored midrange: nudging it then keeps the
// value instead of jumping to where the handle stood on an empty store.
TEST_F(Construction, MidrangeHandleStandsByTheRestoredValues)
{
    QSettings store;
    // The manual values equal the plain ones, so the expected knots are the same whichever pair is
    // applied last.
    store.setValue("value_black", 0.2f);
    store.setValue("value_white", 0.8f);
    store.setValue("value_black_manual", 0.2f);
    store.setValue("value_white_manual", 0.8f);
    store.setValue("value_midrange", 0.3f);
    auto window = build_window();
    vg::black_white_point_optimizer& optimizer = *window->black_white_point;
    // The tolerance is just over one pixel of the 359-pixel track, as 1 / 359 is about 0.0028.
    ASSERT_NEAR(optimizer.value_black, 0.2f, 0.003f);
    ASSERT_NEAR(optimizer.value_white, 0.8f, 0.003f);
    // Checked before the handle is used, so a midrange that was restored wrongly is not mistaken
    // for a misplaced handle. The factor 0.6 below is the distance between the knots, 0.8 - 0.2;
    // one pixel is then about 0.0046, and the tolerance of 0.006 allows one pixel of rounding but
    // not two.
    ASSERT_FLOAT_EQ(optimizer.value_midrange, 0.3f);
    // What a nudge of the handle does: the value from the handle's place.
    optimizer.update_value_midrange_by_pos();
    // One pixel of the 359-pixel track is 1 / (359 x 0.6) of the midrange.
    EXPECT_NEAR(optimizer.value_midrange, 0.3f, 0.006f);
}

TEST_F(Construction, LogWindowShortcutsOpenTheLog)
{
    auto window = build_window();
    vg::application_log* log = vg::application_log::instance();
    ASSERT_NE(log, nullptr);
    QStringList keys;
    for (QShortcut* shortcut : window->findChildren<QShortcut*>())
        keys << shortcut->key().toString();
    EXPECT_TRUE(keys.contains("Ctrl+Shift+L"));
    EXPECT_TRUE(keys.contains("Ctrl+Shift+R"));
    // Some platforms define no standard key for quitting, which leaves the sequence empty; Ctrl+Q
    // is expected there.
    QKeySequence const quit =
        QKeySequence(QKeySequence::Quit).isEmpty() ? QKeySequence("Ctrl+Q") : QKeySequence(QKeySequence::Quit);
    EXPECT_TRUE(keys.contains(quit.toString()));

    window->show();
    // A shortcut with the default context fires only while its window is active, so the key press
    // has to wait for the activation.
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(log->window->isVisible());
    // The log is reached through a static instance and is not owned by this window, so it is
    // hidden again here for the tests that follow.
    log->window->hide();
    window->hide();
}

}  // namespace
