/*
 * Gives the LUT tests reproducible tables, small file helpers and an isolated environment.
 * Including the header is enough to register the private home, which googletest sets up before the
 * tests run. warning_capture and file_size_limit change process-wide state in their constructors
 * and restore it in their destructors, so nested ones must end in reverse order.
 */
#pragma once
// Helpers shared by the LUT tests: random tables, file writing, a private
// home for each test binary, and a capture of Qt warnings.

#include <vg/lut/lut_rgba_variable.h>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace lut_fixtures {

using entry = vg::lut_rgba_variable::entry;

inline vg::lut_rgba_variable random_lut(unsigned edge, unsigned seed, std::string title = "random")
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<entry> entries(std::size_t(edge) * edge * edge);
    for (auto& e : entries)
        e = {unit(random), unit(random), unit(random), unit(random)};
    return vg::lut_rgba_variable(edge, std::move(entries), std::move(title));
}

inline bool same_entries(vg::lut_rgba_variable const& a, vg::lut_rgba_variable const& b)
{
    // The sizes are checked before the loop indexes both tables. Components are compared exactly,
    // and a different title counts as a difference.
    if (a.edge_length() != b.edge_length() || a.entries().size() != b.entries().size() || a.title() != b.title())
        return false;
    for (std::size_t i = 0; i < a.entries().size(); ++i) {
        entry const& x = a.entries()[i];
        entry const& y = b.entries()[i];
        if (x.blue != y.blue || x.green != y.green || x.red != y.red || x.alpha != y.alpha)
            return false;
    }
    return true;
}

inline void write_file(QString const& path, QByteArray const& bytes)
{
    QFile file(path);
    // A failed ASSERT leaves this helper but not the calling test, which goes on unless it checks
    // for a fatal failure.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

inline QByteArray read_file(QString const& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// HOME, the XDG folders and TMPDIR of the test binary point into a folder
// of its own, removed at exit.
class private_home : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The folder is created while TMPDIR still has its old value. setenv copies the string, so
        // root may go out of scope afterwards.
        folder = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(folder->isValid());
        QByteArray const root = folder->path().toUtf8();
        for (char const* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"})
            setenv(name, root.constData(), 1);
    }
    void TearDown() override { folder.reset(); }

private:
    std::unique_ptr<QTemporaryDir> folder;
};

// inline gives the binary one variable, and so one registration, even if several sources include
// the header. googletest owns the object and deletes it.
inline ::testing::Environment* const home_environment = ::testing::AddGlobalTestEnvironment(new private_home);

// Collects the Qt warnings printed while it lives.
class warning_capture {
public:
    warning_capture() { previous = qInstallMessageHandler(&warning_capture::handle); messages().clear(); }
    ~warning_capture() { qInstallMessageHandler(previous); }
    static std::vector<std::string>& messages()
    {
        // Static because the handler is a plain function without an object; a nested capture
        // clears the same list.
        static std::vector<std::string> list;
        return list;
    }

private:
    static void handle(QtMsgType type, QMessageLogContext const&, QString const& text)
    {
        // Messages of other types are dropped, not handed to the previous handler.
        if (type == QtWarningMsg)
            messages().push_back(text.toStdString());
    }
    QtMessageHandler previous;
};

// Writes beyond `bytes` fail while it lives, also for root.
class file_size_limit {
public:
    explicit file_size_limit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &previous);
        // By default SIGXFSZ ends the process; once it is ignored, the write fails with an error
        // instead. The hard limit stays as it was, so the destructor can raise the soft limit
        // again without privileges.
        old_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit const limit{bytes, previous.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~file_size_limit()
    {
        // The limit goes back first, so the old handler does not return while the low limit is
        // still in force.
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, old_handler);
    }

private:
    rlimit previous{};
    void (*old_handler)(int);
};

}  // namespace lut_fixtures
