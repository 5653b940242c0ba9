// The main of the application tests. Before the application object exists
// it points HOME, the XDG folders and TMPDIR into a fresh folder, so that no
// test reads or writes the user's settings; then it runs start-up as the
// program does, up to the main window, which each test builds itself. No
// test waits for ever on a box (support/box_guard.h).

#include "frame/startup.h"
#include "main_window/main_window.h"
#include "support/box_guard.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSettings>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/stat.h>

namespace {

bool make_folder(std::string const& path, mode_t mode)
{
    return mkdir(path.c_str(), mode) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    char const* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/halvern-app-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    std::string const root = pattern;
    struct isolated {
        char const* variable;
        char const* folder;
        mode_t mode;
    };
    for (isolated const& each : {isolated{"HOME", "/home", 0755}, isolated{"XDG_CONFIG_HOME", "/config", 0755},
                                 isolated{"XDG_CACHE_HOME", "/cache", 0755}, isolated{"XDG_DATA_HOME", "/data", 0755},
                                 isolated{"XDG_RUNTIME_DIR", "/runtime", 0700}, isolated{"TMPDIR", "/tmp", 0755}}) {
        std::string const path = root + each.folder;
        if (!make_folder(path, each.mode) || setenv(each.variable, path.c_str(), 1) != 0) {
            std::perror(each.variable);
            return 1;
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    startup::keep_large_blocks_for_reuse();
    startup::set_message_pattern();
    startup::install_message_handler();
    startup::set_application_identity();
    startup::enable_high_dpi_scaling();
    startup::set_display_name();

    startup::halvern_application app(argc, argv);

    QString const settings_file = QSettings().fileName();
    if (!settings_file.startsWith(QString::fromStdString(root) + QLatin1Char('/'))) {
        std::fprintf(stderr, "The settings store %s lies outside the test's folder %s\n",
                     settings_file.toUtf8().constData(), root.c_str());
        return 1;
    }

    startup::install_style();
    startup::add_french();
    startup::install_translators(app, startup::language_suffix());
    startup::create_application_log(app);

    ::testing::InitGoogleTest(&argc, argv);
    test_support::install_box_guard();
    int const result = RUN_ALL_TESTS();
    QDir(QString::fromStdString(root)).removeRecursively();
    return result;
}
