// When a new shot is whole, on real files in a watched temporary folder:
// the writer's close (or a rename into the folder) as the kernel reports it,
// size and time held over samples for files it reports nothing about, and
// shots held back after a failed decode.

#include "files/newcomer_arrivals.h"

#include "app/support/suite_home.h"
#include "support/waiting.h"

#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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

    // Written elsewhere and renamed in: whole at once.
    QString const elsewhere = dir.filePath("../moved-in.png");
    write(elsewhere, "whole");
    ASSERT_TRUE(QFile::rename(elsewhere, path("b.png")));
    arrivals.read_reports();
    EXPECT_TRUE(arrivals.whole(path("b.png")));
}

// Nothing reported about a file (it was there before the watch, or a
// network share wrote it): whole once size and time held over the settle
// time, not while they change.
TEST_F(NewcomerArrivals, UnreportedFileIsWholeOnceItHoldsStill)
{
    QString const shot = path("c.png");
    write(shot, "first");
    newcomer_arrivals unwatched{[] {}};
    unwatched.settle = 50ms;
    EXPECT_FALSE(unwatched.whole(shot));
    std::this_thread::sleep_for(60ms);
    write(shot, "grown a bit");
    EXPECT_FALSE(unwatched.whole(shot));
    std::this_thread::sleep_for(60ms);
    EXPECT_TRUE(unwatched.whole(shot));
    EXPECT_FALSE(unwatched.whole(path("missing.png")));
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
