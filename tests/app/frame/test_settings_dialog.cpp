// The Settings dialog: what it shows, its checks, what Ok stores, and what
// the main window applies afterwards.

#include "frame/hv_dialog_settings.h"
#include "frame/startup.h"
#include "frame/settings_value.h"
#include "main_window/main_window.h"
#include "viewport/vg_graphics_view.h"

#include "support/modal_boxes.h"
#include "support/private_tmpfs.h"
#include "support/test_support.h"
#include "support/url_catcher.h"

#include <vg/core/global_storage.h>
#include <vg/frame/languages.h>
#include <vg/image/image_freeimage.h>
#include <vg/image/image_threaded_process.h>
#include <vg/widgets/button_dark.h>
#include <vg/widgets/checkbox.h>
#include <vg/widgets/combobox.h>
#include <vg/widgets/fader.h>
#include <vg/widgets/label.h>
#include <vg/widgets/lineedit.h>
#include <vg/widgets/radio.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointF>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <thread>

#include <unistd.h>

namespace {

// The tests run the Settings dialog against a real main window and look at the fields, the stored
// keys and the values the program works with afterwards. Some build the dialog on the window's
// settings and call its Ok handler directly; others go through the window's own click handler,
// with an answer for the modal dialog set up beforehand, because the window applies the settings
// only after the dialog has closed. State outlives a single window in the default store, the
// controller's store, the global worker count and a few static members, so the fixture clears most
// of it around each test. The last test checks the typed reads of stored values without any
// window.
int stored_worker_count()
{
    // The fallback 0 stands for no count recorded, which differs from every expected value in the
    // tests, as those are at least 1.
    return vg::global_storage<std::string, int>::get("custom_core_count", 0);
}

int hardware_threads()
{
    // hardware_concurrency() may return 0 when the number is unknown; the floor of 1 keeps the
    // expected count usable.
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

std::unique_ptr<MainWindow> build_window()
{
    // The constructor takes its arguments from this static member, so it is set before the window
    // is made. The list holds the program name alone, not the test runner's own options.
    MainWindow::test_seams.arguments = QStringList{"halvern"};
    auto window = std::make_unique<MainWindow>(nullptr);
    // The seams are static and would otherwise reach the next window too.
    MainWindow::test_seams = {};
    return window;
}

QByteArray store_text()
{
    // Pending keys live in memory until a sync, so the file is read only after one. A file that
    // cannot be opened gives an empty text, on which the callers' checks for lines fail.
    QSettings().sync();
    QFile file(QSettings().fileName());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void retype(QLineEdit* field, QString const& text)
{
    // The text goes in as key events because setText() does not emit textEdited. Without the
    // selection and Delete, the new digits would join the old ones: "5" typed after "1" would read
    // "15".
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

class SettingsDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both stores are emptied before the window is built, so that its constructor cannot pick
        // up keys of an earlier test.
        QSettings().clear();
        QSettings("Velgrain", "Burstline").clear();
        window = build_window();
    }
    void TearDown() override
    {
        // The window goes first, so that a key written while it is being destroyed is cleared as
        // well.
        window.reset();
        QSettings().clear();
        QSettings("Velgrain", "Burstline").clear();
        hv_dialog_settings::test_seam_memory.reset();
        // The count is held for the whole process and would set the number of workers in later
        // tests.
        vg::global_storage<std::string, int>::erase("custom_core_count");
    }
    std::unique_ptr<MainWindow> window;
};

TEST_F(SettingsDialog, AnEmptyStoreShowsTheDefaults)
{
    hv_dialog_settings dialog(window.get());
    EXPECT_EQ(dialog.windowTitle(), "Settings");
    EXPECT_TRUE(dialog.cb_format_png->isChecked());
    EXPECT_FALSE(dialog.cb_format_jpeg->isChecked());
    EXPECT_FALSE(dialog.cb_format_bmp->isChecked());
    EXPECT_FALSE(dialog.cb_format_tiff->isChecked());
    EXPECT_EQ(dialog.le_png_compression->text(), "1");
    EXPECT_EQ(dialog.fader_png_compression->value(), 1);
    EXPECT_EQ(dialog.le_jpeg_quality->text(), "100");
    EXPECT_EQ(dialog.le_file_postfix->text(), "_hv");
    EXPECT_TRUE(dialog.cb_reopen->isChecked());
    EXPECT_TRUE(dialog.cb_append_background_name->isChecked());
    EXPECT_FALSE(dialog.cb_keep_brush->isChecked());
    EXPECT_EQ(dialog.le_mouse_wheel_speed->text(), "100");
    EXPECT_FALSE(dialog.cb_custom_core_count->isChecked());
    // The field shows the machine's thread count even though the box for a custom count is off.
    EXPECT_EQ(dialog.le_custom_core_count->text(), QString::number(hardware_threads()));
    EXPECT_TRUE(dialog.rb_profile_srgb->isChecked());
    EXPECT_FALSE(dialog.rb_profile_adobe->isChecked());
    EXPECT_EQ(dialog.le_grid_size->text(), "20");
    EXPECT_EQ(dialog.grid_color_1.rgba(), 0xff808080u);
    EXPECT_EQ(dialog.grid_color_2.rgba(), 0xffffffffu);
    EXPECT_EQ(dialog.le_images_buffer->text(), "0");
    EXPECT_EQ(dialog.combo_file_filter->currentData().toString(), "normal");
    // No language is stored, so the expected entry is whatever the lookup picks on this machine,
    // not a fixed code.
    EXPECT_EQ(dialog.combo_language->currentData().toString(), vg::get_language_suffix("lang"));
    EXPECT_EQ(dialog.combo_bl_color_metadata->count(), 0);
    // A combo box without entries has the index -1; with the controller's store cleared there are
    // no variables to list.
    EXPECT_EQ(dialog.combo_bl_color_metadata->currentIndex(), -1);
}

TEST_F(SettingsDialog, FieldsAndFaders)
{
    // 700 lies beyond the fader's end: the field keeps the stored number while the fader stops at
    // 400.
    window->settings.setValue("settings_mouse_wheel_speed", 700);
    hv_dialog_settings dialog(window.get());
    EXPECT_EQ(dialog.le_mouse_wheel_speed->text(), "700");
    EXPECT_EQ(dialog.fader_mouse_wheel_speed->value(), 400);

    retype(dialog.le_png_compression, "5");
    EXPECT_EQ(dialog.fader_png_compression->value(), 5);
    // 300 is within the fader's range, so a fader still at 400 shows that the field does not drive
    // it, rather than that the value was clamped.
    retype(dialog.le_mouse_wheel_speed, "300");
    EXPECT_EQ(dialog.fader_mouse_wheel_speed->value(), 400) << "the wheel field does not move its fader";
    retype(dialog.le_grid_size, "40");
    EXPECT_EQ(dialog.fader_grid_size->value(), 40) << "the grid field drives its fader";
    dialog.fader_jpeg_quality->set_value(85, false);
    // The handler is called directly, in place of a mouse drag, and must carry the value over to
    // the field.
    dialog.fader_jpeg_quality->on_value_changed(85);
    EXPECT_EQ(dialog.le_jpeg_quality->text(), "85");
}

TEST_F(SettingsDialog, OkRefusesBadInputAndWritesNothing)
{
    struct row {
        char const* name;
        std::function<void(hv_dialog_settings&)> edit;
        char const* title;
    };
    // Each row breaks one rule and leaves the others kept, so the box's title tells which check
    // refused. The second row turns TIFF on to get past the format check, and shows that the
    // compression is checked even with PNG off.
    for (auto const& [name, edit, title] : {
             row{"no format",
                 [](hv_dialog_settings& d) {
                     d.cb_format_png->setChecked(false);
                     d.le_file_postfix->setText("_changed");
                 },
                 "Invalid Selection"},
             row{"compression emptied, PNG off",
                 [](hv_dialog_settings& d) {
                     d.cb_format_png->setChecked(false);
                     d.cb_format_tiff->setChecked(true);
                     d.le_png_compression->clear();
                 },
                 "Invalid PNG Compression Setting"},
             row{"quality 0", [](hv_dialog_settings& d) { d.le_jpeg_quality->setText("0"); },
                 "Invalid JPEG Quality Setting"},
         }) {
        hv_dialog_settings dialog(window.get());
        edit(dialog);
        test_support::modal_box_answers answers(QMessageBox::Ok);
        dialog.on_ok_clicked();
        ASSERT_EQ(answers.boxes.size(), 1u) << name;
        EXPECT_EQ(answers.boxes[0].title, title) << name;
        EXPECT_NE(dialog.result(), QDialog::Accepted) << name;
        // The store was empty at the start, so a single key here would mean that a part was
        // written before the refusal.
        EXPECT_TRUE(window->settings.allKeys().isEmpty()) << name;
    }
}

TEST_F(SettingsDialog, OkWritesEveryKeyWithItsType)
{
    QSettings("Velgrain", "Burstline").setValue("metadata", QString());
    hv_dialog_settings dialog(window.get());
    dialog.le_jpeg_quality->setText("100");
    dialog.le_png_compression->setText("0");
    dialog.le_images_buffer->setText("512");
    // An emptied count is no error: it is stored as 0, which the list of lines below expects.
    dialog.le_custom_core_count->clear();
    dialog.combo_language->setCurrentIndex(dialog.combo_language->findData("en"));
    dialog.fader_grid_size->set_value(150, false);
    dialog.on_ok_clicked();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    QSettings const& store = window->settings;
    EXPECT_EQ(store.allKeys().size(), 27);
    // The raw text is checked because it shows how each value was typed, which a converting read
    // would hide.
    QByteArray const text = store_text();
    // The colours are stored as unsigned decimal numbers: 4286611584 is 0xff808080. An empty combo
    // box has an invalid current value, written as @Invalid(). The line end after
    // settings_fallback_brush= proves that its value is empty.
    for (char const* line :
         {"settings_format_png=true", "settings_format_tiff=false", "settings_format_jpeg_quality=100",
          "settings_format_png_compression=0", "settings_file_postfix=_hv", "settings_mouse_wheel_speed=100",
          "settings_custom_core_count=0", "settings_file_filter=normal", "d50_fallback_profile=srgb", "lang=en",
          "settings_grid_color_1=4286611584", "settings_grid_color_2=4294967295",
          // 100.0f: the fader clamps to its range.
          "settings_grid_size=@Variant(\\0\\0\\0\\x87\\x42\\xc8\\0\\0)", "bl_color_metadata=@Invalid()",
          "settings_images_buffer=512", "settings_fallback_brush=\n"})
        EXPECT_TRUE(text.contains(line)) << line << "\n" << text.constData();
}

// Ok with no room left for the settings file: the choices hold for this
// run, a box says they could not be saved and why, and the file keeps what
// it held. After that, every place of the program and of the toolkit that
// opens a store of its own (the dialog opened again, the language the
// toolkit looks up, the help page, start-up's language, a plain QSettings)
// writes through the checked format: the file stays as it was, byte for
// byte, and no key leaves memory. A store in Qt's plain INI format would
// share Qt's state of the file and write the pending keys with Qt's
// unchecked writer, which empties the file on a full drive. Once there is
// room, Ok writes every key.
TEST_F(SettingsDialog, OkOnAFullDriveSaysTheSettingsWereNotSaved)
{
    // The window's store must not stay open while another drive is mounted over the settings
    // folder; a new window is built once the old file is in place and the drive is full.
    window.reset();
    QString const file = QSettings().fileName();
    QTemporaryDir scratch;
    test_support::private_tmpfs drive(QFileInfo(file).absolutePath(), 256 * 1024);
    if (!drive.ok())
        GTEST_SKIP() << drive.error();
    // The old file as Qt wrote it, under a name of its own so that no store
    // of this process knows its state.
    {
        QSettings store(scratch.filePath("fixture.conf"), QSettings::IniFormat);
        // 55 values of 140 characters make at least 7700 bytes, more than the 4096 left free
        // later, so a second copy of the file cannot fit.
        for (int k = 0; k < 55; ++k)
            store.setValue(QString("kept_%1").arg(k), QString(140, 'k'));
        store.setValue("lang", "en");
    }
    QFile fixture(scratch.filePath("fixture.conf"));
    ASSERT_TRUE(fixture.copy(file));
    // The sync inside store_text() also lets the default store take in the copied file before the
    // drive fills up.
    QByteArray const before = store_text();
    ASSERT_GT(before.size(), 7500);
    // The second hard link keeps the old file's blocks in use, so replacing the file under its
    // usual name would free no room.
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(drive.folder() + "/linked").constData()),
              0);
    ASSERT_TRUE(drive.fill(4096));
    window = build_window();
    // The file is read directly here, since store_text() would sync first and so try a write of
    // its own.
    auto unchanged = [&] {
        QFile stored(file);
        return stored.open(QIODevice::ReadOnly) && stored.readAll() == before;
    };

    {
        hv_dialog_settings dialog(window.get());
        dialog.le_file_postfix->setText("_changed");
        test_support::modal_box_answers answers(QMessageBox::Ok);
        dialog.on_ok_clicked();
        ASSERT_EQ(answers.boxes.size(), 1u);
        EXPECT_EQ(answers.boxes[0].title, "Settings not saved");
        EXPECT_TRUE(answers.boxes[0].text.contains(file) && answers.boxes[0].text.contains("No space left on device"))
            << qPrintable(answers.boxes[0].text);
        // The dialog is accepted although the file could not be written, so the window goes on
        // with the new choices.
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(window->settings.value("settings_file_postfix").toString(), "_changed");
    EXPECT_TRUE(unchanged());
    {
        // The new dialog shows the postfix from memory; the file on the drive still lacks it.
        hv_dialog_settings opened(window.get());
        EXPECT_EQ(opened.le_file_postfix->text(), "_changed");
    }
    EXPECT_TRUE(unchanged()) << "opening the dialog";
    {
        // The catcher takes the help page's address, so no browser is started by the test.
        test_support::url_catcher browser;
        window->on_help_clicked();
        EXPECT_EQ(browser.urls.size(), 1u);
    }
    EXPECT_TRUE(unchanged()) << "help";
    EXPECT_EQ(vg::get_language_suffix("lang"), "en");
    EXPECT_EQ(startup::language_suffix(), "en");
    EXPECT_TRUE(unchanged()) << "the language";
    // A separate QSettings object sees the unsaved key because stores of the same file share their
    // state within a process.
    EXPECT_EQ(QSettings().value("settings_file_postfix").toString(), "_changed");
    EXPECT_EQ(QSettings().value("kept_54").toString(), QString(140, 'k'));
    EXPECT_TRUE(unchanged()) << "a plain store";

    // Removing the filler gives the drive its room back, and the next Ok has to write the pending
    // keys along with its own.
    ASSERT_TRUE(QFile::remove(drive.folder() + "/.filler"));
    {
        hv_dialog_settings again(window.get());
        test_support::modal_box_answers answers(QMessageBox::Ok);
        again.on_ok_clicked();
        EXPECT_TRUE(answers.boxes.empty());
    }
    QByteArray const text = store_text();
    EXPECT_TRUE(text.contains("settings_file_postfix=_changed")) << text.constData();
    // The line end after the value makes sure that each of the 55 values came through uncut.
    for (int k = 0; k < 55; ++k)
        EXPECT_TRUE(text.contains(QString("kept_%1=%2\n").arg(k).arg(QString(140, 'k')).toUtf8())) << k;
    // The drive is a local object and goes before TearDown runs, so the window is closed here
    // while its settings folder is still mounted.
    window.reset();
}

TEST_F(SettingsDialog, ControllerColourVariables)
{
    QJsonArray variables;
    // Only the entries of type 5 are expected in the combo box, so the flag of type 1 is left out
    // and "bg" gets index 0, "frame" index 1.
    variables.append(QJsonObject{{"display_name", "Flag"}, {"code", "flag"}, {"type", 1}});
    variables.append(QJsonObject{{"display_name", "Background"}, {"code", "bg"}, {"type", 5}});
    variables.append(QJsonObject{{"display_name", "Frame"}, {"code", "frame"}, {"type", 5}});
    QSettings("Velgrain", "Burstline")
        .setValue("metadata", QString::fromUtf8(QJsonDocument(variables).toJson(QJsonDocument::Compact)));

    struct row {
        char const* stored;
        int index;
    };
    // The stored code is matched with its case: "BG" finds no entry and leaves nothing selected. A
    // new dialog is built for each row, after the key is set.
    for (auto [stored, index] : {row{"bg", 0}, row{"frame", 1}, row{"BG", -1}}) {
        window->settings.setValue("bl_color_metadata", stored);
        hv_dialog_settings dialog(window.get());
        ASSERT_EQ(dialog.combo_bl_color_metadata->count(), 2);
        EXPECT_EQ(dialog.combo_bl_color_metadata->itemText(0), "Background");
        EXPECT_EQ(dialog.combo_bl_color_metadata->itemData(1).toString(), "frame");
        EXPECT_EQ(dialog.combo_bl_color_metadata->currentIndex(), index) << stored;
    }

    // The texts are no JSON at all, valid JSON with an object in place of the array, and an array
    // cut short. Each gives an empty list instead of a failure.
    for (char const* broken : {"not json", "{\"an\":\"object\"}", "[{\"type\":5,\"code\":"}) {
        QSettings("Velgrain", "Burstline").setValue("metadata", broken);
        hv_dialog_settings dialog(window.get());
        EXPECT_EQ(dialog.combo_bl_color_metadata->count(), 0) << broken;
    }
}

TEST_F(SettingsDialog, MemoryStatistics)
{
    // With 1024 MB resident, a buffer of 1024 MB brings the use to 2048 MB. The share is taken of
    // the 8192 MB available, which gives 25%; of the 16384 MB installed it would be 12.5%.
    vg::system_memory memory;
    memory.physical_memory = 16ll << 30;
    memory.available_memory = 8ll << 30;
    memory.resident_size = 1ll << 30;
    std::optional<QString> const text = hv_dialog_settings::memory_stats_text(memory, 0, "1024");
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->contains("8192 MB of 16384 MB")) << text->toStdString();
    EXPECT_TRUE(text->contains("it would use 2048 MB which is 25%")) << text->toStdString();

    // No available-memory figure while another is known: no division by it.
    memory.available_memory = 0;
    std::optional<QString> const unknown = hv_dialog_settings::memory_stats_text(memory, 0, "0");
    ASSERT_TRUE(unknown);
    EXPECT_TRUE(unknown->contains("which is ?%")) << unknown->toStdString();
    // Available memory is already 0 in this copy, so now no figure is known at all and there is no
    // text to show.
    vg::system_memory none = memory;
    none.physical_memory = none.resident_size = 0;
    EXPECT_FALSE(hv_dialog_settings::memory_stats_text(none, 0, "0"));

    // The figures are put in place before the dialog is built. The available memory is still 0 in
    // them, hence the question mark below, while 1024 MB resident and 2048 MB typed add up to 3072
    // MB.
    hv_dialog_settings::test_seam_memory = memory;
    hv_dialog_settings dialog(window.get());
    ASSERT_NE(dialog.label_memory_stats, nullptr);
    QTest::keyClicks(dialog.le_images_buffer, "2048");
    EXPECT_TRUE(dialog.label_memory_stats->text().contains("it would use 3072 MB which is ?%"))
        << dialog.label_memory_stats->text().toStdString();
}

// Closes the dialog the window runs, after `edit`, with Ok or without.
void answer_dialog(std::function<void(hv_dialog_settings&)> edit, bool ok)
{
    // This only registers the answer, so it must be called before the window opens the dialog. The
    // lambda runs after this function has returned, which is why it holds copies of both
    // arguments.
    test_support::on_next_modal([edit, ok](QWidget* modal) {
        auto* dialog = qobject_cast<hv_dialog_settings*>(modal);
        ASSERT_NE(dialog, nullptr);
        edit(*dialog);
        if (ok)
            dialog->b_ok->click();
        else
            dialog->reject();
    });
}

TEST_F(SettingsDialog, ClosingWithoutOkChangesNoKeyYetApplies)
{
    window->settings.setValue("settings_custom_core_count_enabled", true);
    window->settings.setValue("settings_custom_core_count", 3);
    window->settings.setValue("settings_images_buffer", 64);
    window->settings.setValue("d50_fallback_profile", "adobe");
    // Set to 0 first, so that the 1 expected for "adobe" can only come from the settings being
    // applied.
    vg::image_freeimage::non_d50_profile_fallback = 0;
    QStringList const keys = window->settings.allKeys();

    answer_dialog([](hv_dialog_settings& d) { d.le_file_postfix->setText("_edited"); }, false);
    window->on_settings_clicked();
    // No postfix key was stored before, so an unchanged list of keys shows that the edit was
    // dropped. The values stored beforehand are applied all the same: 64 MB becomes 64 * 2^20
    // bytes.
    EXPECT_EQ(window->settings.allKeys(), keys);
    EXPECT_EQ(stored_worker_count(), 3);
    EXPECT_EQ(vg::band_worker_count(0), 3);
    EXPECT_EQ(window->image_buffer_limit, 64ll << 20);
    EXPECT_EQ(vg::image_freeimage::non_d50_profile_fallback, 1);
    // TearDown does not touch this static member, so the test puts it back itself.
    vg::image_freeimage::non_d50_profile_fallback = 0;
}

// The transparency grid and the output path follow at once.
TEST_F(SettingsDialog, OkRedrawsTheGridAndRenamesTheOutput)
{
    window->settings.setValue("settings_grid_color_1", 0xff102030u);
    window->settings.setValue("settings_grid_color_2", 0xffc0d0e0u);
    window->path_save = "/studio/out/";
    window->le_file_photo->setText("/shots/p1.jpg");
    // The output name is the photo's name without its extension, put into the save folder and
    // followed by the postfix, here still the default "_hv".
    window->set_output_filename();
    ASSERT_EQ(window->le_output_file->text(), "/studio/out/p1_hv");

    answer_dialog(
        [](hv_dialog_settings& d) {
            d.le_file_postfix->setText("_new");
            retype(d.le_grid_size, "10");
        },
        true);
    window->on_settings_clicked();
    EXPECT_EQ(window->le_output_file->text(), "/studio/out/p1_new");
    QImage const& tile = window->view->checker_tile;
    // A grid size of 10 gives a tile of two by two cells, 20 pixels wide. The pixel at x = 5 lies
    // in the first cell and the one at x = 15 in the second, so both colours are seen.
    ASSERT_EQ(tile.size(), QSize(20, 20));
    EXPECT_EQ(tile.pixel(5, 5), 0xff102030u);
    EXPECT_EQ(tile.pixel(15, 5), 0xffc0d0e0u);
}

TEST_F(SettingsDialog, AnEmptiedCoreCountUsesTheHardwareThreads)
{
    answer_dialog(
        [](hv_dialog_settings& d) {
            d.cb_custom_core_count->setChecked(true);
            d.le_custom_core_count->clear();
        },
        true);
    window->on_settings_clicked();
    // The store keeps the 0 of the emptied field; only the count in use is replaced by the number
    // of threads.
    EXPECT_EQ(window->settings.value("settings_custom_core_count").toInt(), 0);
    EXPECT_EQ(stored_worker_count(), hardware_threads());
    EXPECT_EQ(vg::band_worker_count(0), hardware_threads());

    // The custom count is still switched on from the first round, so -4 does reach the code that
    // applies it, and has to end in the thread count as 0 did.
    window->settings.setValue("settings_custom_core_count", -4);
    answer_dialog([](hv_dialog_settings&) {}, false);
    window->on_settings_clicked();
    EXPECT_EQ(vg::band_worker_count(0), hardware_threads());
}

TEST_F(SettingsDialog, LanguageChangeAnsweredContinueWorking)
{
    window->settings.setValue("lang", "en");
    answer_dialog(
        [](hv_dialog_settings& d) {
            d.combo_language->setCurrentIndex(d.combo_language->findData("de"));
            d.le_images_buffer->setText("512");
        },
        true);
    // Two modal windows follow each other: the registered answer closes the Settings dialog, and
    // this one replies to the question about the language.
    test_support::modal_box_answers answers(QMessageBox::Yes);
    window->on_settings_clicked();
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].title, "Application language changed");
    EXPECT_EQ(window->settings.value("lang").toString(), "de");
    // 512 MB is 512 * 2^20 = 536870912 bytes. The limit shows that the other settings are still
    // applied when the language has changed.
    EXPECT_EQ(window->image_buffer_limit, 536870912);
}

TEST_F(SettingsDialog, TheSettingsButtonOpensTheDialog)
{
    bool opened = false;
    // The dialog is only recognised by its type and closed again, so that the click below can
    // return.
    test_support::on_next_modal([&opened](QWidget* modal) {
        opened = qobject_cast<hv_dialog_settings*>(modal) != nullptr;
        modal->close();
    });
    window->b_settings->click();
    EXPECT_TRUE(opened);
}

TEST(SettingsValue, TypedReadsRefuseWhatDoesNotFit)
{
    QSettings store;
    // This test has no fixture, so it empties the default store itself, here and at its end.
    store.clear();
    store.setValue("nan", "nan");
    store.setValue("inf", "inf");
    store.setValue("maybe", "maybe");
    store.setValue("yes", "true");
    store.setValue("abc", "abc");
    store.setValue("seven", "7");
    store.setValue("float", 2.5f);
    // 1e39 is above the largest float, about 3.4e38, and 3000000000 is above the largest int,
    // 2147483647. Both give the default, while the 64-bit read below returns the second one in
    // full.
    store.setValue("beyond_float", "1e39");
    store.setValue("beyond_int", "3000000000");
    store.setValue("point", QPointF(1, 2));
    store.setValue("invalid", QVariant());
    using namespace settings_value;
    EXPECT_EQ(read_float(store, "nan", 3), 3);
    EXPECT_EQ(read_float(store, "inf", 3), 3);
    EXPECT_EQ(read_float(store, "float", 3), 2.5f);
    EXPECT_EQ(read_float(store, "beyond_float", 3), 3);
    // The same text is read with both defaults, which shows that the default comes back and not a
    // fixed false.
    EXPECT_EQ(read_bool(store, "maybe", false), false);
    EXPECT_EQ(read_bool(store, "maybe", true), true);
    EXPECT_EQ(read_bool(store, "yes", false), true);
    EXPECT_EQ(read_int(store, "abc", 750), 750);
    EXPECT_EQ(read_int(store, "seven", 1), 7);
    EXPECT_EQ(read_int(store, "beyond_int", 1), 1);
    EXPECT_EQ(read_int64(store, "beyond_int", 1), 3000000000);
    EXPECT_EQ(read_int(store, "absent", 9), 9);
    // The key exists but holds an invalid value, which counts as absent for the read.
    EXPECT_EQ(read_string(store, "invalid", "x"), "x");
    EXPECT_EQ(read_point(store, "point", {}), QPointF(1, 2));
    EXPECT_EQ(read_point(store, "abc", QPointF(3, 4)), QPointF(3, 4));
    store.clear();
}

}  // namespace
