/*
 * Checks that what tests write lands in throwaway folders. The first test looks at the home
 * already set up for this process, through the environment, QSettings and QStandardPaths; the
 * second makes isolated_home objects itself and checks their paths, their contains() and their
 * removal.
 */
#include "support/isolated_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// The test main gave this process a home of its own before the application
// existed: every place Qt would write to lies inside it.
TEST(Isolation, EveryWritableLocationIsInsideTheTestsHome)
{
    QString const home = QDir::cleanPath(qEnvironmentVariable("HOME"));
    ASSERT_FALSE(home.isEmpty());
    EXPECT_TRUE(QFileInfo(home).fileName().startsWith("halvern-home-")) << qPrintable(home);
    EXPECT_EQ(QDir::homePath(), home);

    // The added slash keeps out siblings: with home /t/h, /t/h/x is inside but /t/h2 is not. An
    // unset variable gives an empty path, which fails as well.
    auto inside = [&home](QString const& path) {
        QString const clean = QDir::cleanPath(path);
        return clean == home || clean.startsWith(home + "/");
    };
    for (char const* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
        QString const folder = qEnvironmentVariable(name);
        EXPECT_TRUE(inside(folder) && folder != home) << name << "=" << qPrintable(folder);
        EXPECT_TRUE(QFileInfo(folder).isDir()) << name;
    }
    EXPECT_EQ(QFileInfo(qEnvironmentVariable("XDG_RUNTIME_DIR")).permissions() & 0x0077, 0);

    EXPECT_TRUE(inside(QSettings().fileName())) << qPrintable(QSettings().fileName());
    EXPECT_TRUE(inside(QDir::tempPath()));
    for (auto const location : {QStandardPaths::AppConfigLocation, QStandardPaths::AppDataLocation,
                                QStandardPaths::CacheLocation, QStandardPaths::GenericDataLocation,
                                QStandardPaths::RuntimeLocation, QStandardPaths::TempLocation,
                                QStandardPaths::HomeLocation})
        EXPECT_TRUE(inside(QStandardPaths::writableLocation(location)))
            << qPrintable(QStandardPaths::writableLocation(location));
}

TEST(Isolation, AHomeIsFreshAndGoesWithItsObject)
{
    QString folder;
    {
        // Both exist at the same time, so their folders must differ.
        test_support::isolated_home const a;
        test_support::isolated_home const b;
        ASSERT_TRUE(a.valid()) << qPrintable(a.error());
        ASSERT_TRUE(b.valid()) << qPrintable(b.error());
        EXPECT_NE(a.path(), b.path());
        folder = a.path();
        // The file makes the folder non-empty, so its removal has to be recursive.
        QFile file(folder + "/tmp/left.txt");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        EXPECT_TRUE(a.contains(file.fileName()));
        EXPECT_FALSE(a.contains(folder + "-other/file"));  // a sibling with the same prefix
        // The .. must be resolved first; as plain text this path begins with the folder.
        EXPECT_FALSE(a.contains(folder + "/../x"));
        EXPECT_FALSE(b.contains(file.fileName()));
    }
    // Both objects ended with the block above; the path was copied out beforehand.
    EXPECT_FALSE(QFileInfo::exists(folder));
}

}  // namespace
