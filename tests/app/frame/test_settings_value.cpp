// The typed settings reads over a store edited by hand: what does not fit
// gives the key's default and one warning naming the key, the stored value
// and that default.

#include "app/support/main_window_builder.h"
#include "frame/settings_value.h"
#include "main_window/main_window.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>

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
    struct row {
        QByteArray stored;  // the line after "key="
        std::function<QString(QSettings const&)> read;
        QString expected;
        QString warning;  // empty: none
    };
    auto const quality = [](QSettings const& s) {
        return QString::number(read_int(s, "settings_format_jpeg_quality", 100, 1, 100));
    };
    auto const wheel = [](QSettings const& s) {
        return QString::number(read_int(s, "settings_mouse_wheel_speed", 100, 1, 1000));
    };
    auto const png = [](QSettings const& s) { return QString::number(read_bool(s, "settings_format_png", true)); };
    auto const folder = [](QSettings const& s) { return read_folder(s, "path_save", "/pictures"); };
    row const rows[] = {
        {"55", quality, "55", ""},
        {"abc", quality, "100",
         "The stored value of \"settings_format_jpeg_quality\", \"abc\", is not usable (a whole number from 1 to "
         "100); its default 100 is used."},
        {"0", quality, "100", "\"settings_format_jpeg_quality\", \"0\""},
        {"-100", wheel, "100", "\"settings_mouse_wheel_speed\", \"-100\", is not usable (a whole number from 1 to 1000)"},
        {"false", png, "0", ""},
        {"no", png, "1", "\"settings_format_png\", \"no\", is not usable (true or false); its default true is used."},
        {"/studio/out", folder, "/studio/out", ""},  // a folder still to be made is fine
        {"out/relative", folder, "/pictures",
         "\"path_save\", \"out/relative\", is not usable (an absolute folder path); its default \"/pictures\""},
        {"\"" + file_in_the_way.toUtf8() + "\"", folder, "/pictures", "\"path_save\", \"" + file_in_the_way + "\""},
        {"", folder, "/pictures", "\"path_save\", \"\""},
        {"a, b", folder, "/pictures", "\"path_save\", a list of 2 texts"},
    };
    QStringList const keys{"settings_format_jpeg_quality", "settings_mouse_wheel_speed", "settings_format_png",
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
    write_store("settings_mouse_wheel_speed=-7\n");
    QSettings const store;
    {
        test_support::log_capture log;
        EXPECT_EQ(read_int(store, "settings_mouse_wheel_speed", 100, 1, 1000), 100);
        EXPECT_TRUE(log.contains("\"-7\""));
    }
    test_support::log_capture log;
    EXPECT_EQ(read_int(store, "settings_mouse_wheel_speed", 100, 1, 1000), 100);
    EXPECT_FALSE(log.contains("is not usable"));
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
