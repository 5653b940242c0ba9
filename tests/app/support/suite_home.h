#pragma once
// A fixture for tests on files: the suite gets a HOME, XDG folders and
// TMPDIR of its own, so that no test reads or writes the user's folders,
// and each test a fresh temporary folder `dir`. exiftool, which reading and
// writing the files starts, stops with the suite.

#include <vg/metadata/exiftool.h>

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace test_support {

class suite_home_test : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        home = new QTemporaryDir;
        for (char const* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "TMPDIR"}) {
            QString const folder = home->filePath(name);
            QDir().mkpath(folder);
            qputenv(name, folder.toUtf8());
        }
    }
    static void TearDownTestSuite()
    {
        vg::exiftool::shutdown();
        delete home;
        home = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QTemporaryDir dir;

private:
    static inline QTemporaryDir* home = nullptr;
};

}  // namespace test_support
