// The typed settings reads over a store edited by hand: what does not fit
// gives the key's default and one warning naming the key, the stored value
// and that default.

#include "app/support/main_window_builder.h"
#include "frame/hv_dialog_settings.h"
#include "frame/settings_value.h"
#include "main_window/main_window.h"
#include "viewport/vg_dial.h"
#include "viewport/vg_graphics_view.h"

#include "support/log_capture.h"

#include <vg/core/global_storage.h>
#include <vg/widgets/bw_optimizer.h>
#include <vg/widgets/fader.h>
#include <vg/widgets/fader_normal.h>
#include <vg/widgets/lineedit.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <thread>

namespace {

// Replaces the store's file with `lines` under [General].
void write_store(QByteArray const& lines)
{
    QString const name = QSettings().fileName();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(name).absolutePath()));
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[General]\n" + lines);
}

class SettingsValue : public test_support::settings_cleared<> {};

}  // namespace

TEST_F(SettingsValue, ValuesThatDoNotFitGiveTheDefaultWithOneWarning)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString const file_in_the_way = dir.filePath("a file");
    {
        QFile f(file_in_the_way);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    using settings_value::read_bool;
    using settings_value::read_folder;
    using settings_value::read_int;
    using settings_value::read_uint;
    struct row {
        QByteArray stored;  // the line after "key="
        std::function<QString(QSettings const&)> read;
        QString expected;
        QString warning;  // empty: none
    };
    auto const quality = [](QSettings const& s) {
        return QString::number(read_int(s, "settings_format_jpeg_quality", 100));
    };
    auto const colour = [](QSettings const& s) {
        return QString::number(read_uint(s, "settings_grid_color_1", 0xff808080u), 16);
    };
    auto const png = [](QSettings const& s) { return QString::number(read_bool(s, "settings_format_png", true)); };
    auto const folder = [](QSettings const& s) { return read_folder(s, "path_save", "/pictures"); };
    row const rows[] = {
        {"55", quality, "55", ""},
        {"0", quality, "0", ""},  // the dialog's range is not the reader's
        {"abc", quality, "100",
         "The stored value of \"settings_format_jpeg_quality\", \"abc\", is not usable (a whole number); its "
         "default 100 is used."},
        {"3000000000", quality, "100", "\"settings_format_jpeg_quality\", \"3000000000\""},
        {"-1", colour, "ff808080",
         "\"settings_grid_color_1\", \"-1\", is not usable (a whole number from 0 to 4294967295)"},
        {"false", png, "0", ""},
        {"no", png, "1", "\"settings_format_png\", \"no\", is not usable (true or false); its default true is used."},
        {"/studio/out", folder, "/studio/out", ""},  // a folder still to be made is fine
        {"out/relative", folder, "/pictures",
         "\"path_save\", \"out/relative\", is not usable (an absolute folder path); its default \"/pictures\""},
        {"\"" + file_in_the_way.toUtf8() + "\"", folder, "/pictures", "\"path_save\", \"" + file_in_the_way + "\""},
        {"", folder, "/pictures", "\"path_save\", \"\""},
        {"a, b", folder, "/pictures", "\"path_save\", a list of 2 texts"},
    };
    QStringList const keys{"settings_format_jpeg_quality", "settings_grid_color_1", "settings_format_png",
                           "path_save"};
    for (row const& r : rows) {
        SCOPED_TRACE(r.stored.toStdString());
        QByteArray lines;
        for (QString const& key : keys)
            lines += key.toUtf8() + "=" + r.stored + "\n";
        write_store(lines);
        QSettings const store;
        test_support::log_capture log;
        EXPECT_EQ(r.read(store), r.expected);
        if (r.warning.isEmpty())
            EXPECT_FALSE(log.contains("is not usable"));
        else
            EXPECT_TRUE(log.contains(r.warning));
    }

    // The same bad value is named once per process; another value again.
    write_store("settings_mouse_wheel_speed=slow\n");
    QSettings const store;
    {
        test_support::log_capture log;
        EXPECT_EQ(read_int(store, "settings_mouse_wheel_speed", 100), 100);
        EXPECT_TRUE(log.contains("\"slow\""));
    }
    test_support::log_capture log;
    EXPECT_EQ(read_int(store, "settings_mouse_wheel_speed", 100), 100);
    EXPECT_FALSE(log.contains("is not usable"));
}

// A number the settings dialog would not offer is read as it stands, and the
// place that uses it decides (the wheel bounds its factor, a fader or slider
// its position, the zoom its percentage); a value that is no number at all
// still gives the default with a warning. One store holds every row's value,
// restored by a real window and shown by a real dialog.
TEST_F(SettingsValue, NumbersBeyondTheDialogsRangesAreReadAsTheyStand)
{
    struct shown {
        MainWindow& w;
        hv_dialog_settings& d;
        bool as_is;  // else the unreadable value's default
    };
    int const hardware = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    struct row {
        char const* key;
        QByteArray as_is;
        QByteArray unreadable;
        std::function<void(shown const&)> check;
    };
    // A linear fader keeps a value beyond its end at that end.
    auto const fader_row = [](char const* key, auto fader, int start) -> row {
        return {key, "1e6", "nan", [fader, start](shown const& s) {
                    vg::fader const& f = *(s.w.*fader);
                    EXPECT_EQ(f.value(), s.as_is ? f.maximum() : start);
                }};
    };
    row const rows[] = {
        // Three notches at once: speed 1736 gives a factor above 10, which
        // is 1.2; speed 100 gives 1.6.
        {"settings_mouse_wheel_speed", "1736", "fast",
         [](shown const& s) {
             vg_graphics_view& view = *s.w.view;
             view.setTransform(QTransform());
             QPoint const p = view.viewport()->rect().center();
             QWheelEvent event(QPointF(p), QPointF(view.viewport()->mapToGlobal(p)), QPoint(), QPoint(0, 360),
                               Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
             QApplication::sendEvent(view.viewport(), &event);
             EXPECT_DOUBLE_EQ(view.transform().m11(), s.as_is ? double(1.2f) : double(1.6f));
             EXPECT_EQ(s.d.le_mouse_wheel_speed->text(), s.as_is ? "1736" : "100");
             EXPECT_EQ(s.d.fader_mouse_wheel_speed->value(), s.as_is ? 400 : 100);
         }},
        {"settings_format_png_compression", "12", "strong",
         [](shown const& s) {
             EXPECT_EQ(s.d.le_png_compression->text(), s.as_is ? "12" : "1");
             EXPECT_EQ(s.d.fader_png_compression->value(), s.as_is ? 9 : 1);
         }},
        {"settings_format_jpeg_quality", "1736", "best",
         [](shown const& s) {
             EXPECT_EQ(s.d.le_jpeg_quality->text(), s.as_is ? "1736" : "100");
             EXPECT_EQ(s.d.fader_jpeg_quality->value(), 100);
         }},
        // At most 100 workers: more would start that many threads per pool.
        {"settings_custom_core_count", "2147483647", "many",
         [hardware](shown const& s) {
             int const workers = vg::global_storage<std::string, int>::get("custom_core_count", 0);
             EXPECT_EQ(workers, s.as_is ? 100 : hardware);
             EXPECT_EQ(s.d.le_custom_core_count->text(), s.as_is ? "2147483647" : QString::number(hardware));
         }},
        {"settings_grid_size", "150", "nan",
         [](shown const& s) {
             EXPECT_EQ(s.w.view->checker_tile.size(), s.as_is ? QSize(300, 300) : QSize(40, 40));
             EXPECT_EQ(s.d.le_grid_size->text(), s.as_is ? "100" : "20");
         }},
        // Bytes beyond 64 bits: no limit below the machine's memory.
        {"settings_images_buffer", "1125899906842624", "lots",
         [](shown const& s) {
             EXPECT_EQ(s.w.image_buffer_limit, s.as_is ? std::numeric_limits<std::int64_t>::max() : 0);
             EXPECT_EQ(s.d.le_images_buffer->text(), s.as_is ? "1125899906842624" : "0");
         }},
        // 0.05 % is a zoom the view takes; "nan" restores by fitting.
        {"view_zoom", "0.0005", "nan",
         [](shown const& s) {
             if (!s.as_is) {
                 EXPECT_EQ(s.w.stored_view().zoom, 1.0f);
                 return;
             }
             s.w.restore_view(s.w.stored_view());
             EXPECT_NEAR(s.w.view->transform().m11(), 0.0005, 1e-9);
         }},
        {"settings_file_last_scale", "500000000", "large",
         [](shown const& s) {
             EXPECT_EQ(s.w.pending_photo_scale, s.as_is ? std::optional<float>(500.0f) : std::nullopt);
         }},
        {"brush_smoothness", "5000", "soft",
         [](shown const& s) {
             EXPECT_EQ(s.w.fader_brush_smoothness->value(), s.as_is ? 2010 : 750);
             EXPECT_EQ(s.w.le_brush_smoothness->text(), s.as_is ? "100" : "4.3");
         }},
        fader_row("stain_remover", &MainWindow::fader_stain_remover, 0),
        fader_row("hole_remover", &MainWindow::fader_hole_remover, 0),
        fader_row("mask_blur", &MainWindow::fader_mask_blur, 0),
        fader_row("mask_enlarge", &MainWindow::fader_mask_enlarge, 0),
        fader_row("shadow_blur", &MainWindow::fader_shadow_blur, 150),
        fader_row("shadow_strength", &MainWindow::fader_shadow_strength, 100),
        fader_row("shadow_vertical_offset", &MainWindow::fader_shadow_vertical_offset, 50),
        // Outside a dial's window: the dial refuses it and stays at its start.
        {"dial_rotation", "1736", "left",
         [](shown const& s) { EXPECT_EQ(s.w.dial_rotation->QAbstractSlider::value(), 0); }},
        {"dial_lut", "1736", "full",
         [](shown const& s) { EXPECT_EQ(s.w.dial_lut->QAbstractSlider::value(), 100000); }},
        // The knob stands at its end and the view's grey follows it.
        {"background_color", "1736000", "grey",
         [](shown const& s) {
             EXPECT_EQ(s.w.dial_background_color->QAbstractSlider::value(), s.as_is ? 255000 : 0);
             EXPECT_TRUE(s.w.view->styleSheet().contains(s.as_is ? "rgb(255,255,255)" : "rgb(0,0,0)"));
         }},
        // An unknown kind paints no background, and with no background image
        // loaded the image button it clicks changes nothing.
        {"background_type", "7", "image",
         [](shown const& s) { EXPECT_EQ(s.w.view->background_type, s.as_is ? 7 : 0); }},
        // The knobs keep the points on their track and placing the handle
        // the midrange within 0..1; the manual points are kept as stored.
        {"value_white", "7", "white",
         [](shown const& s) { EXPECT_FLOAT_EQ(s.w.black_white_point->value_white, 1); }},
        {"value_black", "-2", "black",
         [](shown const& s) { EXPECT_FLOAT_EQ(s.w.black_white_point->value_black, 0); }},
        {"value_white_manual", "1736", "nan",
         [](shown const& s) { EXPECT_FLOAT_EQ(s.w.black_white_point->value_white_manual, s.as_is ? 1736 : 1); }},
        {"value_black_manual", "-2", "nan",
         [](shown const& s) { EXPECT_FLOAT_EQ(s.w.black_white_point->value_black_manual, s.as_is ? -2 : 0); }},
        {"value_midrange", "1736", "mid",
         [](shown const& s) { EXPECT_FLOAT_EQ(s.w.black_white_point->value_midrange, s.as_is ? 1 : 0.5f); }},
    };

    for (bool const as_is : {true, false}) {
        SCOPED_TRACE(as_is ? "as they stand" : "unreadable");
        QByteArray lines = "settings_custom_core_count_enabled=true\n";
        for (row const& r : rows)
            lines += QByteArray(r.key) + "=" + (as_is ? r.as_is : r.unreadable) + "\n";
        write_store(lines);
        test_support::log_capture log;
        auto window = test_support::build_main_window();
        QApplication::processEvents();  // the background button's click
        hv_dialog_settings dialog(window.get());
        for (row const& r : rows) {
            SCOPED_TRACE(r.key);
            r.check({*window, dialog, as_is});
            QString const warning = QStringLiteral("\"%1\", \"%2\", is not usable")
                                        .arg(QLatin1String(r.key), QLatin1String(r.unreadable));
            EXPECT_EQ(log.contains(warning), !as_is);
        }
        EXPECT_EQ(log.contains("is not usable"), !as_is);
    }
    vg::global_storage<std::string, int>::erase("custom_core_count");
}

// A relative save folder would put results wherever the program was
// started from; a file in its place would make every save fail.
TEST_F(SettingsValue, AStoredSaveFolderThatIsNoFolderIsNotUsed)
{
    write_store("path_save=results\nphoto_path=/shots/day 2/\n");
    test_support::log_capture log;
    auto window = test_support::build_main_window();
    EXPECT_EQ(window->path_save, "/shots/day 2/");
    EXPECT_TRUE(log.contains("\"path_save\", \"results\", is not usable"));
}
