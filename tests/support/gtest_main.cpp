#include "support/box_guard.h"
#include "support/isolated_home.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>

#include <cstdio>

// Every test binary runs inside a QApplication named as the product, on the
// offscreen platform unless the environment chooses another one, with HOME,
// the XDG folders and TMPDIR in a fresh folder of its own: no test reads or
// writes the user's settings or files. The folder goes when the tests end.
// No test waits for ever on a box (support/box_guard.h).
int main(int argc, char** argv)
{
    test_support::isolated_home const home;
    if (!home.valid()) {
        std::fprintf(stderr, "%s\n", qPrintable(home.error()));
        return 1;
    }
    home.apply_to_this_process();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    int status = 0;
    {
        QApplication app(argc, argv);
        QCoreApplication::setOrganizationName("Velgrain");
        QCoreApplication::setApplicationName("Halvern");
        QString const settings = QSettings().fileName();
        if (!home.contains(settings)) {
            std::fprintf(stderr, "the settings store %s lies outside the test's home %s\n", qPrintable(settings),
                         qPrintable(home.path()));
            return 1;
        }
        ::testing::InitGoogleTest(&argc, argv);
        test_support::install_box_guard();
        status = RUN_ALL_TESTS();
    }
    return status;
}
