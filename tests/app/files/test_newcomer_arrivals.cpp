// When a new shot is whole, on real files in a watched temporary folder:
// the writer's close (or a rename into the folder, or a hard link) as the
// kernel reports it, size and time held over samples for files it reports
// nothing about, and shots held back after a failed decode. And a followed
// folder's name given to another folder.

#include "files/newcomer_arrivals.h"

#include "app/support/suite_home.h"
#include "support/waiting.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

class NewcomerArrivals : public test_support::suite_home_test {
protected:
    void SetUp() override
    {
        suite_home_test::SetUp();
        arrivals.settle = 50ms;
        arrivals.settle_while_open = 1h;
        arrivals.watch(dir.path());
    }

    QString path(char const* name) const { return dir.filePath(QLatin1String(name)); }

    static void write(QString const& file, QByteArray const& bytes)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // Samples until the settle time has passed since the first sample; only
    // the lower bound matters: a late second sample changes nothing.
    bool whole_after_settle(QString const& file)
    {
        arrivals.whole(file);
        std::this_thread::sleep_for(arrivals.settle + 10ms);
        return arrivals.whole(file);
    }

    int looks = 0;
    int cases = 0;
    newcomer_arrivals arrivals{[this] { ++looks; }};
};

}  // namespace

// A shot written in place: not whole while its writer holds it open, however
// long it stands still; whole once closed, and the close asks for a look.
TEST_F(NewcomerArrivals, WholeWhenItsWriterClosedIt)
{
    QString const shot = path("a.png");
    {
        QFile camera(shot);
        ASSERT_TRUE(camera.open(QIODevice::WriteOnly));
        camera.write(QByteArray(1000, 'x'));
        camera.flush();
        arrivals.read_reports();
        EXPECT_FALSE(arrivals.whole(shot));
        EXPECT_FALSE(whole_after_settle(shot));
        EXPECT_EQ(looks, 0);
    }
    ASSERT_TRUE(test_support::wait_until([&] { return looks == 1; }));
    EXPECT_TRUE(arrivals.whole(shot));

    // Opened and written again: waiting again.
    {
        QFile camera(shot);
        ASSERT_TRUE(camera.open(QIODevice::Append));
        camera.write("more");
        camera.flush();
        arrivals.read_reports();
        EXPECT_FALSE(arrivals.whole(shot));
    }
    arrivals.read_reports();
    EXPECT_TRUE(arrivals.whole(shot));

    // Written elsewhere and renamed in, or given a further name here by a
    // hard link: whole at once, and a look is asked for.
    QString const elsewhere = dir.filePath("../moved-in.png");
    write(elsewhere, "whole");
    ASSERT_TRUE(QFile::rename(elsewhere, path("b.png")));
    arrivals.read_reports();
    EXPECT_TRUE(arrivals.whole(path("b.png")));
    write(elsewhere, "whole too");
    test_support::spin(20);
    int const looks_before = looks;
    ASSERT_EQ(::link(QFile::encodeName(elsewhere).constData(), QFile::encodeName(path("c.png")).constData()), 0);
    ASSERT_TRUE(test_support::wait_until([&] { return looks > looks_before; }));
    EXPECT_TRUE(arrivals.whole(path("c.png")));
    QFile::remove(elsewhere);
}

// The folder followed under a name, and the name given to another folder:
// the folder renamed away and a new one made, a link turned, two folders
// swapped. Each is told at once; the reports of the folder renamed away no
// longer count for the name, and a new watch follows the new folder.
TEST_F(NewcomerArrivals, ANameGivenToAnotherFolderIsTold)
{
    struct change {
        char const* what;
        bool through_link;
        std::function<void(QString const& name)> make;
    };
    auto identity = [](QString const& folder, std::uint64_t& device, std::uint64_t& inode) {
        struct stat info;
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
        device = info.st_dev;
        inode = info.st_ino;
    };
    for (change const& each : std::vector<change>{
             {"renamed away, made anew", false,
              [](QString const& name) {
                  ASSERT_TRUE(QDir().rename(name, name + "_old"));
                  ASSERT_TRUE(QDir().mkdir(name));
              }},
             {"a link turned", true,
              [](QString const& name) {
                  ASSERT_TRUE(QDir().mkdir(name + "_two"));
                  ASSERT_TRUE(QFile::link(name + "_two", name + ".new"));
                  ASSERT_EQ(::rename(QFile::encodeName(name + ".new").constData(), QFile::encodeName(name).constData()),
                            0);
              }},
             {"swapped by rename", false,
              [](QString const& name) {
                  ASSERT_TRUE(QDir().mkdir(name + "_other"));
                  ASSERT_TRUE(QDir().rename(name, name + "_swap"));
                  ASSERT_TRUE(QDir().rename(name + "_other", name));
                  ASSERT_TRUE(QDir().rename(name + "_swap", name + "_other"));
              }},
         }) {
        SCOPED_TRACE(each.what);
        QString const name = dir.filePath(QString("case%1/shoot").arg(cases++));
        ASSERT_TRUE(QDir().mkpath(each.through_link ? name + "_one" : name));
        if (each.through_link) {
            ASSERT_TRUE(QFile::link(name + "_one", name));
        }
        int moved = 0;
        newcomer_arrivals followed([] {}, [&moved] { ++moved; });
        followed.watch(name);
        std::uint64_t device = 0, inode = 0;
        identity(name, device, inode);
        ASSERT_TRUE(followed.follows(name, device, inode));
        std::uint64_t const changes = *followed.entry_changes(name);

        each.make(name);
        ASSERT_TRUE(test_support::wait_until([&] {
            followed.read_reports();
            return moved > 0;
        }));
        // What happens in the folder that had the name is not counted for it.
        for (QString const& gone : {name + "_old", name + "_one", name + "_other"})
            if (QDir(gone).exists())
                write(gone + "/late.png", "x");
        followed.read_reports();
        std::optional<std::uint64_t> const after = followed.entry_changes(name);
        EXPECT_TRUE(!after || *after == changes);
        std::uint64_t new_device = 0, new_inode = 0;
        identity(name, new_device, new_inode);
        EXPECT_FALSE(followed.follows(name, new_device, new_inode));

        followed.watch(name);
        EXPECT_TRUE(followed.follows(name, new_device, new_inode));
        std::uint64_t const fresh = *followed.entry_changes(name);
        write(name + "/a.png", "x");
        ASSERT_TRUE(test_support::wait_until([&] {
            followed.read_reports();
            return followed.entry_changes(name) != fresh;
        }));
    }
}

// Nothing reported about a file (it was there before the watch, or reports
// were lost): whole at once when nobody holds it open for writing; while a
// writer holds it, once size and time held over the settle time, not while
// they change (as for a file a network share writes, where nobody can tell).
TEST_F(NewcomerArrivals, UnreportedFileIsWholeWhenNobodyWritesOrOnceItHoldsStill)
{
    newcomer_arrivals unwatched{[] {}};
    unwatched.settle = 50ms;
    write(path("done.png"), "whole");
    EXPECT_TRUE(unwatched.whole(path("done.png")));
    EXPECT_FALSE(unwatched.whole(path("missing.png")));

    QString const shot = path("c.png");
    QFile writer(shot);
    ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
    writer.write("first");
    writer.flush();
    EXPECT_FALSE(unwatched.whole(shot));
    std::this_thread::sleep_for(60ms);
    writer.write(" grown a bit");
    writer.flush();
    EXPECT_FALSE(unwatched.whole(shot));
    std::this_thread::sleep_for(60ms);
    EXPECT_TRUE(unwatched.whole(shot));
}

// A shot that would not decode is held back until its next try or until it
// changes; each further failure doubles the wait.
TEST_F(NewcomerArrivals, HeldBackUntilItChanges)
{
    QString const shot = path("d.png");
    write(shot, "cut sho");
    EXPECT_FALSE(arrivals.held_back(shot));
    EXPECT_EQ(arrivals.hold_back(shot), 1000ms);
    EXPECT_TRUE(arrivals.held_back(shot));
    EXPECT_GT(arrivals.until_next_try(shot), 0ms);

    write(shot, "cut short no more");
    EXPECT_FALSE(arrivals.held_back(shot));
    EXPECT_EQ(arrivals.hold_back(shot), 1000ms);
    EXPECT_EQ(arrivals.hold_back(shot), 2000ms);

    arrivals.forget(shot);
    EXPECT_FALSE(arrivals.held_back(shot));
    EXPECT_EQ(arrivals.until_next_try(shot), 0ms);
}
