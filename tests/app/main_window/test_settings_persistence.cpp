// The working state kept in the settings store: writing it, reading it back
// into the controls, and a store edited by hand.

#include "app/support/main_window_builder.h"
#include "frame/settings_file.h"
#include "frame/settings_value.h"
#include "main_window/main_window.h"
#include "viewport/vg_dial.h"
#include "viewport/vg_graphics_view.h"

#include <vg/core/global_storage.h>
#include <vg/widgets/button_dark.h>
#include <vg/widgets/bw_optimizer.h>
#include <vg/widgets/checkbox.h>
#include <vg/widgets/fader.h>
#include <vg/widgets/fader_normal.h>
#include <vg/widgets/fold_out_panel.h>
#include <vg/widgets/label.h>
#include <vg/widgets/lineedit.h>
#include <vg/widgets/radio.h>

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QSettings>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>
#include <thread>

namespace {

// Runs the window's save and restore against the default QSettings store. The window tests call
// build_window, then install_controls, and only then set values, call restore_settings or
// save_settings, or let the window's destruction write its state, since the checks look at the
// controls that install_controls puts into the members. They share that one store and the global
// hv_dont_save_settings flag, which the fixture resets. The SettingsKill pair works on a file of
// its own: one test starts this same executable as a child that keeps syncing and kills it in the
// middle.
std::unique_ptr<MainWindow> build_window()
{
    // One entry, in the place where the program name stands on a command line, so the window gets
    // no file or option to act on. The seams are emptied right after construction and do not reach
    // the next window.
    MainWindow::test_seams.arguments = QStringList{"halvern"};
    auto window = std::make_unique<MainWindow>(nullptr);
    MainWindow::test_seams = {};
    return window;
}

// The persisted controls, as the panels will build them, set into the
// window's members. Ranges follow the panels' controls.
void install_controls(MainWindow& w)
{
    // As children of the window the controls are deleted by the QObject base destructor, which
    // runs after MainWindow's own destructor. They are therefore still alive when the window
    // writes its state while being destroyed.
    auto* parent = &w;
    auto radio = [&](vg::radio*& member) { member = new vg::radio(QString(), parent); };
    radio(w.rb_output_keep_motive);
    radio(w.rb_output_keep_motive_percent);
    radio(w.rb_output_keep_motive_px);
    radio(w.rb_output_keep_size);
    radio(w.rb_output_only_center);
    radio(w.rb_output_size);
    radio(w.rb_output_size_percent);
    radio(w.rb_output_size_px);
    // The output modes exclude each other, and each unit pair.
    for (std::vector<vg::radio*> const& group :
         {std::vector<vg::radio*>{w.rb_output_keep_size, w.rb_output_size, w.rb_output_keep_motive,
                                  w.rb_output_only_center},
          std::vector<vg::radio*>{w.rb_output_size_px, w.rb_output_size_percent},
          std::vector<vg::radio*>{w.rb_output_keep_motive_px, w.rb_output_keep_motive_percent}}) {
        // A QButtonGroup is exclusive by default, so checking a button clears the others of its
        // own group and leaves the other groups alone. That is what lets rb_output_only_center and
        // rb_output_keep_motive_percent be checked together.
        auto* buttons = new QButtonGroup(parent);
        for (vg::radio* button : group)
            buttons->addButton(button);
    }
    for (vg::lineedit** field : {&w.le_output_keep_motive_border, &w.le_output_size_border, &w.le_output_size_x,
                                 &w.le_output_size_y, &w.le_brush_smoothness, &w.le_file_photo, &w.le_file_mask,
                                 &w.le_file_background})
        *field = new vg::lineedit(parent);
    // The last three numbers of a fader_normal are its lowest, highest and starting value. The
    // starting values 750, 150, 100 and 50 are also what an empty store must restore, so a test of
    // the defaults has to move a fader away first to prove anything.
    w.fader_brush_smoothness = new vg::fader_normal(false, false, 0, 3000, 750);
    w.fader_stain_remover = new vg::fader_normal(false, false, 0, 100, 0);
    w.fader_hole_remover = new vg::fader_normal(false, false, 0, 100, 0);
    w.fader_mask_blur = new vg::fader_medium(0, 100, 0, false);
    w.fader_mask_enlarge = new vg::fader_normal(false, true, -50, 50, 0);
    w.fader_shadow_blur = new vg::fader_normal(false, false, 0, 500, 150);
    w.fader_shadow_strength = new vg::fader_normal(false, false, 0, 200, 100);
    w.fader_shadow_vertical_offset = new vg::fader_normal(false, false, 0, 100, 50);
    // The faders are built without a parent and get one here, which also gives them an owner. The
    // casts to the common base are needed because the list mixes fader_normal and fader_medium and
    // an initializer list holds a single type.
    for (vg::fader* fader : {static_cast<vg::fader*>(w.fader_brush_smoothness), static_cast<vg::fader*>(w.fader_stain_remover),
                             static_cast<vg::fader*>(w.fader_hole_remover), static_cast<vg::fader*>(w.fader_mask_blur),
                             static_cast<vg::fader*>(w.fader_mask_enlarge), static_cast<vg::fader*>(w.fader_shadow_blur),
                             static_cast<vg::fader*>(w.fader_shadow_strength),
                             static_cast<vg::fader*>(w.fader_shadow_vertical_offset)})
        fader->setParent(parent);
    for (vg::checkbox** box : {&w.cb_mask_blur_alt, &w.cb_output_shrink_rect_as_subject_size,
                               &w.cb_rotation_bilinear, &w.cb_rotation_correction, &w.cb_artificial_shadow})
        *box = new vg::checkbox(QString(), parent);
    // Qt ignores setChecked on a button that is not checkable, so without that call the stored
    // toggle states could neither be set nor restored.
    for (vg::button_dark** button : {&w.b_show_stain_remover, &w.b_mask_border, &w.b_border_padding}) {
        *button = new vg::button_dark(parent);
        (*button)->setCheckable(true);
    }
    for (vg::widget_fold** fold : {&w.fold_navigator, &w.fold_photo, &w.fold_mask, &w.fold_background,
                                   &w.fold_shadow, &w.fold_save}) {
        *fold = new vg::widget_fold(QStringLiteral("panel"));
        (*fold)->setParent(parent);
    }
    // Lowest, highest and starting value again. The dial_lut start of 100 is what an absent key
    // must bring back.
    w.dial_rotation = new vg_dial(-45, 45, 0);
    w.dial_lut = new vg_dial(0, 100, 100);
    w.dial_background_color = new vg_dial(0, 255, 0);
    w.dial_scale = new vg_dial(1, 400, 100);
    for (vg_dial* dial : {w.dial_rotation, w.dial_lut, w.dial_background_color, w.dial_scale})
        dial->setParent(parent);
    w.label_offset_x = new vg::label(QStringLiteral("0"), parent);
    w.label_offset_y = new vg::label(QStringLiteral("0"), parent);
    w.black_white_point = new vg::black_white_point_optimizer(true);
    w.black_white_point->setParent(parent);
}

// The path behind a default-constructed QSettings, for the tests that read or write the file
// itself instead of going through the settings API.
QString settings_file()
{
    return QSettings().fileName();
}

// Gives each test an empty store and leaves none of its keys behind. The windows are local to the
// test bodies, so they have already written their state on destruction when TearDown clears it.
class SettingsPersistence : public ::testing::Test {
protected:
    void SetUp() override { QSettings().clear(); }
    void TearDown() override
    {
        QSettings().clear();
        // Erased here as well, so that a test which ends early cannot leave saving switched off
        // for the tests after it.
        vg::global_storage<std::string, bool>::erase("hv_dont_save_settings");
    }
};

TEST_F(SettingsPersistence, EveryControlSurvivesANewWindow)
{
    {
        auto window = build_window();
        MainWindow& w = *window;
        install_controls(w);
        // Belongs to the unit pair, while the next line picks the output mode. The two sit in
        // different groups, and both must come back checked.
        w.rb_output_keep_motive_percent->setChecked(true);
        w.rb_output_only_center->setChecked(true);
        w.le_output_keep_motive_border->setText("12");
        w.le_output_size_border->setText("3");
        w.le_output_size_x->setText("800");
        w.le_output_size_y->setText("600");
        // From here on the values differ from the starting values given in install_controls, so a
        // control that is not restored shows up as a failure.
        w.fader_brush_smoothness->set_value(1200, false);
        w.fader_stain_remover->set_value(7, false);
        w.fader_hole_remover->set_value(9, false);
        w.fader_mask_blur->set_value(11, false);
        w.fader_mask_enlarge->set_value(4, false);
        w.fader_shadow_blur->set_value(220, false);
        w.fader_shadow_strength->set_value(60, false);
        w.fader_shadow_vertical_offset->set_value(30, false);
        w.cb_mask_blur_alt->setChecked(true);
        w.cb_output_shrink_rect_as_subject_size->setChecked(true);
        // The default of this box is checked, so here the unchecked state is the one that proves
        // the stored value was used.
        w.cb_rotation_bilinear->setChecked(false);
        w.cb_rotation_correction->setChecked(true);
        w.cb_artificial_shadow->setChecked(true);
        w.b_show_stain_remover->setChecked(true);
        w.b_mask_border->setChecked(true);
        w.b_border_padding->setChecked(true);
        w.fold_mask->set_folded(true);
        w.fold_save->set_folded(true);
        w.dial_rotation->setValue_float(12.5f, false);
        w.dial_background_color->setValue_float(128, false);
        w.view->background_type = 2;
        w.black_white_point->set_value_black(0.25f);
        w.black_white_point->set_value_white(0.75f);
        w.black_white_point->set_value_midrange(0.4f);
        // The photo path and the two offsets are given only as texts of the field and the labels;
        // the save has to take them from there.
        w.le_file_photo->setText("/photos/a.jpg");
        w.label_offset_x->setText("15");
        w.label_offset_y->setText("-8");
        // Destroying the window writes its state.
    }
    // Written after the first window is gone, so that its closing save cannot overwrite them.
    QSettings().setValue("dial_lut", 40.0f);
    QSettings().setValue("settings_images_buffer", 512);
    // The controls' round trip; the stored photo is made up, and reopening
    // files has tests of its own.
    QSettings().setValue("settings_reopen", false);

    auto window = build_window();
    MainWindow& w = *window;
    install_controls(w);
    w.restore_settings();

    // Carries the name along with the button, so that a failure in the loop tells which control
    // was wrong.
    struct expect_checked {
        char const* name;
        QAbstractButton* button;
        bool checked;
    };
    for (auto const& [name, button, checked] :
         {expect_checked{"rb_output_keep_motive_percent", w.rb_output_keep_motive_percent, true},
          expect_checked{"rb_output_keep_motive_px", w.rb_output_keep_motive_px, false},
          expect_checked{"rb_output_only_center", w.rb_output_only_center, true},
          expect_checked{"cb_mask_blur_alt", w.cb_mask_blur_alt, true},
          expect_checked{"cb_output_shrink", w.cb_output_shrink_rect_as_subject_size, true},
          expect_checked{"cb_rotation_bilinear", w.cb_rotation_bilinear, false},
          expect_checked{"cb_rotation_correction", w.cb_rotation_correction, true},
          expect_checked{"cb_artificial_shadow", w.cb_artificial_shadow, true},
          expect_checked{"b_show_stain_remover", w.b_show_stain_remover, true},
          expect_checked{"b_mask_border", w.b_mask_border, true},
          expect_checked{"b_border_padding", w.b_border_padding, true}})
        EXPECT_EQ(button->isChecked(), checked) << name;
    EXPECT_EQ(w.le_output_keep_motive_border->text(), "12");
    EXPECT_EQ(w.le_output_size_border->text(), "3");
    EXPECT_EQ(w.le_output_size_x->text(), "800");
    EXPECT_EQ(w.le_output_size_y->text(), "600");
    EXPECT_EQ(w.fader_brush_smoothness->current_value(), 1200);
    // The text field is not set by the test in either window; it has to follow from the restored
    // fader position.
    EXPECT_EQ(w.le_brush_smoothness->text(), MainWindow::brush_smoothness_text(1200));
    EXPECT_EQ(w.fader_stain_remover->current_value(), 7);
    EXPECT_EQ(w.fader_hole_remover->current_value(), 9);
    EXPECT_EQ(w.fader_mask_blur->current_value(), 11);
    EXPECT_EQ(w.fader_mask_enlarge->current_value(), 4);
    EXPECT_EQ(w.fader_shadow_blur->current_value(), 220);
    EXPECT_EQ(w.fader_shadow_strength->current_value(), 60);
    EXPECT_EQ(w.fader_shadow_vertical_offset->current_value(), 30);
    EXPECT_TRUE(w.fold_mask->is_folded());
    EXPECT_TRUE(w.fold_save->is_folded());
    EXPECT_FALSE(w.fold_photo->is_folded());
    EXPECT_FLOAT_EQ(w.dial_rotation->value, 12.5f);
    EXPECT_FLOAT_EQ(w.dial_lut->value, 40.0f);
    // The dial's integer slider position is the shown value times 1000, so 128 is 128000. The
    // qualified call reads the base class value and not the dial's own float member.
    EXPECT_EQ(w.dial_background_color->QAbstractSlider::value(), 128000);
    EXPECT_EQ(w.view->styleSheet(), "background:rgb(128,128,128);border-style:none;");
    EXPECT_EQ(w.view->background_type, 2);
    EXPECT_FLOAT_EQ(w.black_white_point->value_black, 0.25f);
    EXPECT_FLOAT_EQ(w.black_white_point->value_white, 0.75f);
    EXPECT_FLOAT_EQ(w.black_white_point->value_midrange, 0.4f);
    // The store holds the buffer size in megabytes and the window keeps bytes: 512 * 1024 * 1024 =
    // 536870912.
    EXPECT_EQ(w.image_buffer_limit, 536870912);

    QSettings const store;
    // The offsets were the label texts "15" and "-8" and are stored as integers. The scale is
    // stored times 1000000, so the untouched scale of 1 gives 1000000.
    EXPECT_EQ(store.value("settings_file_last_photo").toString(), "/photos/a.jpg");
    EXPECT_EQ(store.value("settings_file_last_offset_x").toInt(), 15);
    EXPECT_EQ(store.value("settings_file_last_offset_y").toInt(), -8);
    EXPECT_EQ(store.value("settings_file_last_scale").toInt(), 1000000);
    EXPECT_FALSE(store.contains("settings_file_last_mask")) << "an empty mask field writes nothing";
}

TEST_F(SettingsPersistence, AnEmptyStoreGivesTheDefaults)
{
    auto window = build_window();
    MainWindow& w = *window;
    install_controls(w);
    // Controls away from their defaults, so the restore must move them.
    w.fader_shadow_blur->set_value(1, false);
    // As with the blur above, 1 is neither the default nor a stored value, so only a working
    // restore can bring back 100 and 50.
    w.fader_shadow_strength->set_value(1, false);
    w.fader_shadow_vertical_offset->set_value(1, false);
    w.dial_lut->setValue_float(5, false);
    // Checked by hand to show that a missing radio key leaves the present choice alone, unlike the
    // faders, which go back to their defaults.
    w.rb_output_keep_size->setChecked(true);
    w.restore_settings();

    EXPECT_EQ(w.fader_brush_smoothness->current_value(), 750);
    EXPECT_EQ(w.le_brush_smoothness->text(), "4.3");
    EXPECT_EQ(w.fader_shadow_blur->current_value(), 150);
    EXPECT_EQ(w.fader_shadow_strength->current_value(), 100);
    EXPECT_EQ(w.fader_shadow_vertical_offset->current_value(), 50);
    EXPECT_FLOAT_EQ(w.black_white_point->value_white, 1);
    EXPECT_FLOAT_EQ(w.black_white_point->value_midrange, 0.5f);
    EXPECT_FLOAT_EQ(w.dial_lut->value, 100) << "an absent dial_lut is the knob's start value";
    EXPECT_TRUE(w.rb_output_keep_size->isChecked()) << "absent radio keys are not applied";
    EXPECT_FALSE(w.rb_output_keep_motive->isChecked());
    EXPECT_TRUE(w.cb_rotation_bilinear->isChecked());
    // Without a stored size the limit is 0.
    EXPECT_EQ(w.image_buffer_limit, 0);
}

TEST_F(SettingsPersistence, WithoutReopeningThePanelsAreStillRestored)
{
    // Turns off only the reopening of the last files; the fold state and the blur stored next must
    // still reach their controls.
    QSettings().setValue("settings_reopen", false);
    QSettings().setValue("fold_photo", true);
    QSettings().setValue("shadow_blur", 90.0f);
    auto window = build_window();
    MainWindow& w = *window;
    install_controls(w);
    // Plain widgets stand in for the panel rows that the window shows or hides. Both start in the
    // opposite of the expected state, so the test passes only if each of them was switched.
    auto* size_control = new QWidget(&w);
    auto* blur_control = new QWidget(&w);
    w.output_size_widgets = {size_control};
    w.background_blur_widgets = {blur_control};
    size_control->hide();
    blur_control->show();
    w.restore_settings();
    EXPECT_TRUE(w.fold_photo->is_folded());
    EXPECT_EQ(w.fader_shadow_blur->current_value(), 90);
    // Runs the event loop for 50 ms, so that work the restore may have posted is done before the
    // visibility is read.
    QTest::qWait(50);
    // isHidden reads the widget's own flag. isVisible would be of no use, because it stays false
    // as long as the window itself is not shown.
    EXPECT_FALSE(size_control->isHidden());
    EXPECT_TRUE(blur_control->isHidden());
}

TEST_F(SettingsPersistence, SmoothnessText)
{
    struct row {
        int value;
        char const* text;
    };
    // Positions 0 and 100 both read "0.0", small values carry one decimal, and 30 and 100 are
    // shown without one.
    for (auto [value, text] : {row{750, "4.3"}, row{0, "0.0"}, row{100, "0.0"}, row{1000, "8.7"}, row{1500, "30"},
                               row{3000, "100"}})
        EXPECT_EQ(MainWindow::brush_smoothness_text(value), QString::fromLatin1(text)) << value;
}

// Whatever the field can show, typed in, gives a fader position that shows
// it again: the position is what the store keeps.
TEST_F(SettingsPersistence, EverySmoothnessTheFieldShowsSurvivesItsPosition)
{
    QString last;
    // Neighbouring positions can show the same text, so each run of equal texts is tried once, at
    // its first position. The position found for a text may differ from the one it came from; it
    // only has to show the same text again. For example, 750 shows "4.3", and typing 4.3 must lead
    // to a position that also shows "4.3".
    for (int value = 100; value <= 2010; ++value) {
        QString const shown = MainWindow::brush_smoothness_text(value);
        if (shown == last)
            continue;
        last = shown;
        int const position = MainWindow::brush_smoothness_position(shown.toFloat());
        EXPECT_EQ(MainWindow::brush_smoothness_text(position), shown) << qPrintable(shown) << " at " << position;
    }
    // Pins one exact position, since the loop accepts whichever position shows the right text.
    EXPECT_EQ(MainWindow::brush_smoothness_position(50), 1710);
}

TEST_F(SettingsPersistence, NothingIsWrittenBeforeConstructionEndsNorWhileHeldBack)
{
    auto window = build_window();
    install_controls(*window);
    // Puts the window back into the state it has during construction. SetUp emptied the store, so
    // a single key found afterwards would come from this save.
    window->constructed = false;
    window->save_settings();
    window->settings.sync();
    EXPECT_TRUE(window->settings.allKeys().isEmpty());

    window->constructed = true;
    // The second barrier on its own: the window now counts as constructed and only the global flag
    // holds the save back.
    vg::global_storage<std::string, bool>::insert("hv_dont_save_settings", true);
    window->save_settings();
    EXPECT_TRUE(window->settings.allKeys().isEmpty());

    vg::global_storage<std::string, bool>::erase("hv_dont_save_settings");
    // The same call with both barriers gone. It shows that the store stayed empty because of them
    // and not because there was nothing to save.
    window->save_settings();
    EXPECT_TRUE(window->settings.contains("shadow_blur"));
    // The values must enter the store with their own types, a float and a QPointF, not as a double
    // or a text.
    EXPECT_EQ(window->settings.value("shadow_blur").userType(), QMetaType::Float);
    EXPECT_EQ(window->settings.value("view_center").userType(), QMetaType::QPointF);
}

TEST_F(SettingsPersistence, UnchangedStateDoesNotRewriteTheFile)
{
    auto window = build_window();
    install_controls(*window);
    // The view's geometry settles in the first event-loop pass after
    // construction and the start-up view restore follows; the state is
    // unchanged from there on.
    test_support::let_view_restore_run();
    // Sets the baseline: this save may write, and the sync brings it to disk before bytes and file
    // time are taken.
    window->save_settings();
    window->settings.sync();
    QFile file(settings_file());
    ASSERT_TRUE(file.exists());
    // The file is closed again inside the lambda, so no open handle is in the way when the second
    // save is synced.
    QByteArray const before = [&] {
        file.open(QIODevice::ReadOnly);
        QByteArray bytes = file.readAll();
        file.close();
        return bytes;
    }();
    // QSettings replaces the file on every sync that has changes.
    auto const written = QFileInfo(settings_file()).fileTime(QFileDevice::FileModificationTime);
    // Leaves a gap, so that a rewrite would get a different modification time than the first one.
    QTest::qWait(20);
    window->save_settings();
    window->settings.sync();
    EXPECT_EQ(QFileInfo(settings_file()).fileTime(QFileDevice::FileModificationTime), written);
    // Compares the content too, so the test does not rest on the file time alone.
    file.open(QIODevice::ReadOnly);
    EXPECT_EQ(file.readAll(), before);
}

TEST_F(SettingsPersistence, AHandEditedStoreLoadsDefaultsAndKeepsWhatItDoesNotKnow)
{
    {
        // QSettings creates its folder only when it writes, so the folder may not exist yet when
        // the file is written by hand.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(settings_file()).absolutePath()));
        QFile file(settings_file());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Mixes numbers that are not finite, words where a number or a truth value belongs,
        // negative counts, a white point of 7, a line that is no key at all, and a key and a group
        // unknown to the window. The first kinds must end in defaults; the unknown key and group
        // must survive a save.
        file.write("[General]\n"
                   "shadow_strength=nan\n"
                   "shadow_blur=inf\n"
                   "fold_mask=maybe\n"
                   "brush_smoothness=abc\n"
                   "settings_custom_core_count_enabled=true\n"
                   "settings_custom_core_count=-4\n"
                   "settings_images_buffer=-3\n"
                   "value_white=7\n"
                   "someone_elses_key=kept as it is\n"
                   "a line without its equals sign\n"
                   "\n"
                   "[Foreign]\n"
                   "inner=1\n");
    }
    // QSettings caches a file's content within the process, so a sync is needed for it to notice
    // the text written behind its back.
    QSettings().sync();

    {
        auto window = build_window();
        MainWindow& w = *window;
        // The store keeps the lines it can read; the format tells of the
        // others.
        EXPECT_EQ(settings_file::status(w.settings), QSettings::FormatError);
        install_controls(w);
        // Folded by hand first, so that the unreadable "maybe" has to unfold it actively.
        w.fold_mask->set_folded(true);
        w.restore_settings();
        EXPECT_EQ(w.fader_shadow_strength->current_value(), 100);
        EXPECT_EQ(w.fader_shadow_blur->current_value(), 150);
        EXPECT_FALSE(w.fold_mask->is_folded());
        EXPECT_EQ(w.fader_brush_smoothness->current_value(), 750);
        EXPECT_EQ(w.le_brush_smoothness->text(), "4.3");
        EXPECT_FLOAT_EQ(w.black_white_point->value_white, 1);
        EXPECT_EQ(w.image_buffer_limit, 0);
        // A custom count of -4 is no usable number, so the hardware's count applies although the
        // custom count is enabled. hardware_concurrency may return 0 when it cannot tell, hence
        // the lower bound of 1.
        EXPECT_EQ(MainWindow::configured_core_count(w.settings),
                  std::max(1, static_cast<int>(std::thread::hardware_concurrency())));

        // Gives the save a real change, so the file is rewritten and the foreign lines have to
        // pass through that rewrite.
        w.fader_hole_remover->set_value(5, false);
        w.save_settings();
    }
    QSettings const store;
    EXPECT_EQ(store.value("someone_elses_key").toString(), "kept as it is");
    EXPECT_EQ(store.value("Foreign/inner").toString(), "1");
    EXPECT_EQ(store.value("hole_remover").toFloat(), 5.0f);
    // The save has replaced the unreadable entries with the values now in use: nan became 100,
    // maybe became false and abc became 750.
    EXPECT_EQ(store.value("shadow_strength").toFloat(), 100.0f);
    EXPECT_EQ(store.value("fold_mask").toBool(), false);
    EXPECT_EQ(store.value("brush_smoothness").toInt(), 750);
}

// A store of many keys written again and again, one generation at a time.
int const kill_keys = 2000;
// Names the environment variable that carries the store's path from the parent test to its child.
// Its absence is what tells the child test that it runs in an ordinary test run.
char const* const kill_store_variable = "HALVERN_TEST_KILL_STORE";

// Run as a child by KilledWhileSyncingLeavesOneWholeGeneration; skipped
// otherwise.
TEST(SettingsKill, ChildSyncsForever)
{
    QString const path = qEnvironmentVariable(kill_store_variable);
    if (path.isEmpty())
        GTEST_SKIP() << "only as a child";
    // The path and format are given explicitly, so the child never touches the default store that
    // the other tests use.
    QSettings store(path, QSettings::IniFormat);
    // There is no end condition; the loop ends only when the parent kills the process. Each pass
    // gives all keys the same number, so a file holding two different numbers would be a mixture
    // of two syncs.
    for (int generation = 1;; ++generation) {
        for (int key = 0; key < kill_keys; ++key)
            store.setValue(QStringLiteral("key_%1").arg(key), generation);
        store.sync();
        // Tells the parent once that a complete file exists. The flush is needed because output to
        // a pipe is buffered, and without it the parent would go on waiting for the word.
        if (generation == 1) {
            std::fputs("synced\n", stdout);
            std::fflush(stdout);
        }
    }
}

TEST(SettingsKill, KilledWhileSyncingLeavesOneWholeGeneration)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QString const path = folder.filePath("store.conf");
    // All rounds use the same path, so from the second round on the child writes over the file
    // that the killed one left behind.
    for (int round = 0; round < 8; ++round) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Set only in the child's environment; the parent's own run of the child test still sees
        // nothing and skips itself.
        environment.insert(kill_store_variable, path);
        child.setProcessEnvironment(environment);
        // Starts this same test program again, with the filter cutting it down to the endless
        // child test.
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=SettingsKill.ChildSyncsForever"});
        ASSERT_TRUE(child.waitForStarted());
        // Waits until the first generation is on disk, since before that there might be no file to
        // check. The state test ends the loop if the child stops by itself, and the short waits
        // let QProcess take in output without an event loop.
        while (!child.readAllStandardOutput().contains("synced") && child.state() == QProcess::Running)
            child.waitForReadyRead(100);
        // Waits 5 to 119 ms, as the upper bound is exclusive, so that the kill lands at a
        // different point of the writing each time.
        QTest::qSleep(int(QRandomGenerator::global()->bounded(5, 120)));
        // Ends the child without giving it a chance to finish a write. The wait after it makes
        // sure the process is gone before its file is opened.
        child.kill();
        child.waitForFinished();

        QSettings const store(path, QSettings::IniFormat);
        ASSERT_EQ(store.status(), QSettings::NoError) << round;
        // A cut-off file could still parse without an error, so the number of keys is checked as
        // well.
        ASSERT_EQ(store.allKeys().size(), kill_keys) << round;
        int const generation = store.value("key_0").toInt();
        EXPECT_GE(generation, 1);
        // Counts the keys whose number differs from that of key_0, each comparison adding 0 or 1.
        // Which generation survived does not matter, only that all keys come from the same one.
        int mixed = 0;
        for (int key = 1; key < kill_keys; ++key)
            mixed += store.value(QStringLiteral("key_%1").arg(key)).toInt() != generation;
        EXPECT_EQ(mixed, 0) << round;
    }
}

}  // namespace
