// The folder listing shared by stepping and the thumbnail strip: which files
// count, their order, and the neighbour of a current file.

#include "files/folder_listing.h"
#include "files/folder_pairing.h"
#include "main_window/main_window.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void touch(QString const& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

std::vector<QString> names(std::set<QString> const& paths)
{
    std::vector<QString> result;
    for (QString const& path : paths)
        result.push_back(QFileInfo(path).fileName());
    return result;
}

TEST(FolderListing, CountsOrdinaryImagesInCodeUnitOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (char const* name : {"p1.png", "P0.JPG", "q.hdr", ".h.png", "p1.brush", "x.cr2", "notes.txt"})
        touch(dir.filePath(name));
    ASSERT_TRUE(QFile::link(dir.filePath("p1.png"), dir.filePath("link.png")));
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub.png"));

    QString const folder = dir.path() + "/";
    std::set<QString> const listing = list_folder_images(folder, folder + "p1.png");
    EXPECT_EQ(names(listing), (std::vector<QString>{"P0.JPG", "p1.png", "q.hdr"}));
    for (QString const& path : listing)
        EXPECT_EQ(path, QFileInfo(path).absoluteFilePath()) << "full paths";

    // The same three through the filters any listing sets up.
    QSettings settings;
    QDir plain(dir.path());
    setup_qdir_filters(settings, plain);
    QList<QFileInfo> entries = plain.entryInfoList();
    MainWindow::filter_out_brush(entries);
    QStringList listed;
    for (QFileInfo const& entry : entries)
        listed << entry.fileName();
    EXPECT_EQ(listed, (QStringList{"P0.JPG", "p1.png", "q.hdr"}));
}

// A step's listing reads the folder itself; it takes just what the folder
// filters every other listing sets up take, whatever the folder holds and
// however its path is written.
TEST(FolderListing, AStepsListingTakesWhatTheFolderFiltersTake)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (char const* name : {"a.jpg", "B.PNG", "c.TiF", ".h.png", ".h2.jpg", "s.brush", "x.cr2", "notes.txt",
                             "no_suffix", "two.dots.jpeg", "with space.png", "end.", ".png"})
        touch(dir.filePath(name));
    // A name that is no UTF-8, as a camera of another locale may write it.
    ::close(::open((QFile::encodeName(dir.path()) + "/\xff\xfe.png").constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    ASSERT_TRUE(QFile::link(dir.filePath("a.jpg"), dir.filePath("link.jpg")));
    ASSERT_TRUE(QFile::link(dir.filePath("gone.jpg"), dir.filePath("dangling.png")));
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub.png"));
    ASSERT_TRUE(QFile::link(dir.filePath("sub.png"), dir.filePath("folderlink.jpg")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("pipe.png")).constData(), 0600), 0);

    for (QString const& folder : {dir.path() + "/", dir.path() + "//", dir.path() + "/./", dir.path() + "/sub.png/../"})
        for (QString const& current : {dir.path() + "/a.jpg", dir.path() + "/.h.png"}) {
            SCOPED_TRACE((folder + " " + current).toStdString());
            std::set<QString> expected;
            for (QFileInfo const& entry : folder_image_entries(folder))
                if (listing_admits_entry(current, entry.absoluteFilePath()))
                    expected.insert(entry.absoluteFilePath());
            EXPECT_EQ(list_folder_images(folder, current), expected);
        }
    QString const folder = dir.path() + "/";
    std::set<QString> const listing = list_folder_images(folder, folder + "a.jpg");
    // A name that is no UTF-8 is not listed.
    EXPECT_EQ(names(listing), (std::vector<QString>{"B.PNG", "a.jpg", "c.TiF", "two.dots.jpeg", "with space.png"}));
    EXPECT_TRUE(list_folder_images(dir.filePath("missing/"), folder + "a.jpg").empty());
}

TEST(FolderListing, OrderIsByCodeUnitsNotNatural)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (char const* name : {"a.png", "B.png", "img2.png", "img10.png"})
        touch(dir.filePath(name));
    QString const folder = dir.path() + "/";
    EXPECT_EQ(names(list_folder_images(folder, folder + "a.png")),
              (std::vector<QString>{"B.png", "a.png", "img10.png", "img2.png"}));
}

TEST(FolderListing, FolderWithOnlySideAndRawFilesIsEmpty)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (char const* name : {"a.brush", "b.BRUSH", "c.nef", "d.cr2"})
        touch(dir.filePath(name));
    QString const folder = dir.path() + "/";
    EXPECT_TRUE(list_folder_images(folder, folder + "a.png").empty());
    EXPECT_TRUE(list_folder_images(folder + "gone/", folder + "gone/a.png").empty());
}

TEST(FolderListing, BrushFilesAreDroppedInAnyCase)
{
    QList<QFileInfo> list{QFileInfo("/f/a.png"), QFileInfo("/f/a.brush"), QFileInfo("/f/b.Brush"),
                          QFileInfo("/f/brush.png"), QFileInfo("/f/c.BRUSH")};
    MainWindow::filter_out_brush(list);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].fileName(), "a.png");
    EXPECT_EQ(list[1].fileName(), "brush.png");
}

TEST(FolderListing, HiddenNamesCountOnlyBesideAHiddenCurrentFile)
{
    struct row {
        char const* current;
        char const* entry;
        bool admitted;
    };
    for (row const& r : {row{"/f/a.png", "/f/b.png", true}, row{"/f/a.png", "/f/.b.png", false},
                         row{"/f/.a.png", "/f/.b.png", true}, row{"/f/.a.png", "/f/b.png", true},
                         // Only the part from the current file's last "/" on counts.
                         row{"/.f/a.png", "/.f/b.png", true}})
        EXPECT_EQ(listing_admits_entry(r.current, r.entry), r.admitted) << r.current << " " << r.entry;
}

TEST(FolderListing, NeighbourWrapsAndSurvivesAMissingCurrentFile)
{
    std::set<QString> const listing{"/f/p1.png", "/f/p3.png", "/f/p4.png"};
    struct row {
        char const* current;
        bool backwards;
        char const* expected;
    };
    for (row const& r : {row{"/f/p1.png", false, "/f/p3.png"}, row{"/f/p4.png", false, "/f/p1.png"},
                         row{"/f/p1.png", true, "/f/p4.png"}, row{"/f/p4.png", true, "/f/p3.png"},
                         // p2 was deleted: forwards takes the next one, backwards the last.
                         row{"/f/p2.png", false, "/f/p3.png"}, row{"/f/p2.png", true, "/f/p4.png"},
                         row{"/f/p9.png", false, "/f/p1.png"},
                         // The path field holds the folder.
                         row{"/f/", false, "/f/p1.png"}, row{"/f/", true, "/f/p4.png"}}) {
        std::optional<QString> const neighbour = listing_neighbour(listing, r.current, r.backwards);
        ASSERT_TRUE(neighbour.has_value()) << r.current;
        EXPECT_EQ(*neighbour, r.expected) << r.current << (r.backwards ? " backwards" : " forwards");
    }
    EXPECT_FALSE(listing_neighbour({}, "/f/p1.png", false).has_value());
    EXPECT_FALSE(listing_neighbour({}, "/f/p1.png", true).has_value());
    EXPECT_EQ(listing_neighbour({"/f/a.png"}, "/f/a.png", false), QString("/f/a.png"));
}

// Where a step goes in two folders: by place while they pair (whatever the
// names), by name where a shot has lost its partner and names tell, and
// nowhere where they do not; the shots passed over for want of a partner
// are named.
TEST(FolderListing, StepsInTwoFoldersPairAPhotoWithItsOwnMaskShot)
{
    using listing = std::set<QString>;
    struct row {
        char const* what;
        listing photos, masks;
        char const *photo, *mask;
        bool backwards;
        char const *to_photo, *to_mask;
        std::vector<QString> unpaired;
    };
    listing const four_photos{"/p/s1.png", "/p/s2.png", "/p/s3.png", "/p/s4.png"};
    listing const four_masks{"/m/s1.png", "/m/s2.png", "/m/s3.png", "/m/s4.png"};
    for (row const& r : {
             row{"whole, one name", four_photos, four_masks, "/p/s1.png", "/m/s1.png", false, "/p/s2.png", "/m/s2.png",
                 {}},
             row{"whole, wrapping backwards", four_photos, four_masks, "/p/s1.png", "/m/s1.png", true, "/p/s4.png",
                 "/m/s4.png", {}},
             // A camera numbering its photos and mask shots apart: by place.
             row{"whole, other names", {"/p/a1.jpg", "/p/a3.jpg"}, {"/m/a2.jpg", "/m/a4.jpg"}, "/p/a1.jpg",
                 "/m/a2.jpg", false, "/p/a3.jpg", "/m/a4.jpg", {}},
             // A pair held apart by hand moves by one place on each side.
             row{"whole, held apart", four_photos, four_masks, "/p/s1.png", "/m/s3.png", false, "/p/s2.png",
                 "/m/s4.png", {}},
             row{"a mask shot gone", four_photos, {"/m/s1.png", "/m/s3.png", "/m/s4.png"}, "/p/s1.png", "/m/s1.png",
                 false, "/p/s3.png", "/m/s3.png", {"/p/s2.png"}},
             row{"a mask shot gone, backwards", four_photos, {"/m/s1.png", "/m/s3.png", "/m/s4.png"}, "/p/s3.png",
                 "/m/s3.png", true, "/p/s1.png", "/m/s1.png", {"/p/s2.png"}},
             row{"a photo gone", {"/p/s1.png", "/p/s3.png", "/p/s4.png"}, four_masks, "/p/s1.png", "/m/s1.png", false,
                 "/p/s3.png", "/m/s3.png", {"/m/s2.png"}},
             // Counts equal: by place, whatever names meet at other places
             // (two cameras' counters a shot apart).
             row{"two counters a shot apart", {"/p/d100.jpg", "/p/d101.jpg", "/p/d102.jpg"},
                 {"/m/d101.jpg", "/m/d102.jpg", "/m/d103.jpg"}, "/p/d100.jpg", "/m/d101.jpg", false, "/p/d101.jpg",
                 "/m/d102.jpg", {}},
             // Counts differ and most shots have a partner of their own
             // name: those pair, the rest are passed over in either folder.
             row{"one lost on each side and a stray", {"/p/s1.png", "/p/s2.png", "/p/s4.png", "/p/x.png"},
                 {"/m/s1.png", "/m/s3.png", "/m/s4.png"}, "/p/s1.png", "/m/s1.png", false, "/p/s4.png", "/m/s4.png",
                 {"/p/s2.png", "/m/s3.png"}},
             // One camera's counter split over the folders: a4 never came,
             // so a3 is the photo without a partner.
             row{"other names, a shot gone", {"/p/a1.jpg", "/p/a3.jpg", "/p/a5.jpg"}, {"/m/a2.jpg", "/m/a6.jpg"},
                 "/p/a1.jpg", "/m/a2.jpg", false, "/p/a5.jpg", "/m/a6.jpg", {"/p/a3.jpg"}},
             row{"names telling nothing, a shot gone", {"/p/anna.jpg", "/p/bert.jpg", "/p/carl.jpg"},
                 {"/m/dora.jpg", "/m/emil.jpg"}, "/p/anna.jpg", "/m/dora.jpg", false, "", "", {}},
             row{"no other photo has a partner", {"/p/s1.png", "/p/s2.png"}, {"/m/s1.png"}, "/p/s1.png",
                 "/m/s1.png", false, "", "", {"/p/s2.png"}},
         }) {
        SCOPED_TRACE(r.what);
        paired_step const step =
            step_among_pairs(pair_separate_folders(r.photos, r.masks), r.photo, r.mask, r.backwards);
        EXPECT_EQ(step.photo, QString(r.to_photo));
        EXPECT_EQ(step.mask, QString(r.to_mask));
        EXPECT_EQ(step.unpaired, r.unpaired);
    }
}

// One folder holding photo k, mask k, ...: each moves two places.
TEST(FolderListing, StepsInOneFolderMoveEachShotByTwo)
{
    std::set<QString> const shots{"/f/s1a.png", "/f/s1b.png", "/f/s2a.png", "/f/s2b.png"};
    folder_pairs const pairs = pair_shared_folder(shots);
    EXPECT_TRUE(pairs.by_place);
    paired_step const next = step_among_pairs(pairs, "/f/s1a.png", "/f/s1b.png", false);
    EXPECT_EQ(next.photo, QString("/f/s2a.png"));
    EXPECT_EQ(next.mask, QString("/f/s2b.png"));
    paired_step const back = step_among_pairs(pairs, "/f/s1a.png", "/f/s1b.png", true);
    EXPECT_EQ(back.photo, QString("/f/s2a.png"));
    EXPECT_EQ(back.mask, QString("/f/s2b.png"));
}

// Shots written into a folder of their own with the times a camera or a
// tethering program gives them: seconds as the offsets say.
class ShotsInTime : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::int64_t const start = 1700000000;

    // `name` in `folder`, taken `seconds` after the start.
    QString shot(QString const& folder, QString const& name, double seconds)
    {
        QDir().mkpath(dir.filePath(folder));
        QString const path = dir.filePath(folder + "/" + name);
        touch(path);
        std::int64_t const ns = std::int64_t(seconds * 1e9);
        struct timespec times[2];
        times[0].tv_sec = times[1].tv_sec = start + ns / 1000000000;
        times[0].tv_nsec = times[1].tv_nsec = ns % 1000000000;
        EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        return path;
    }
    std::set<QString> shots(QString const& folder, std::vector<std::pair<QString, double>> const& named)
    {
        std::set<QString> paths;
        for (auto const& [name, seconds] : named)
            paths.insert(shot(folder, name, seconds));
        return paths;
    }
    QString p(QString const& name) const { return dir.filePath("p/" + name); }
    QString m(QString const& name) const { return dir.filePath("m/" + name); }
    QString f(QString const& name) const { return dir.filePath("f/" + name); }
};

using pair_list = std::vector<std::pair<QString, QString>>;

// Two folders whose counts differ: by name where names tell (also in other
// case), else by time; copied folders pair nothing; the newest photo
// waiting for its mask shot has no partner while the older subjects pair.
TEST_F(ShotsInTime, TwoFoldersPairByNameElseByTime)
{
    forget_told_pairs();
    {
        SCOPED_TRACE("names in other case");
        auto const photos =
            shots("p", {{"S1.JPG", 0}, {"S2.JPG", 30}, {"S3.JPG", 60}, {"S4.JPG", 90}, {"S5.JPG", 120}});
        auto const masks = shots("m", {{"s1.jpg", 1}, {"s2.jpg", 31}, {"s4.jpg", 91}, {"s5.jpg", 121}});
        folder_pairs const pairs = pair_separate_folders(photos, masks);
        EXPECT_EQ(pairs.pairs, (pair_list{{p("S1.JPG"), m("s1.jpg")},
                                          {p("S2.JPG"), m("s2.jpg")},
                                          {p("S4.JPG"), m("s4.jpg")},
                                          {p("S5.JPG"), m("s5.jpg")}}));
        EXPECT_EQ(pairs.unpaired, std::vector<QString>{p("S3.JPG")});
        paired_step const step = step_among_pairs(pairs, p("S2.JPG"), m("s2.jpg"), false);
        EXPECT_EQ(step.photo, p("S4.JPG"));
        EXPECT_EQ(step.unpaired, std::vector<QString>{p("S3.JPG")});
        QDir(dir.filePath("p")).removeRecursively();
        QDir(dir.filePath("m")).removeRecursively();
    }
    {
        SCOPED_TRACE("a photo deleted, names telling nothing, times telling");
        auto const photos =
            shots("p", {{"IMG_0101.jpg", 0}, {"IMG_0102.jpg", 35}, {"IMG_0104.jpg", 101}, {"IMG_0105.jpg", 130}});
        auto const masks = shots("m", {{"DSC_5001.png", 1.5},
                                       {"DSC_5002.png", 37},
                                       {"DSC_5003.png", 71.2},
                                       {"DSC_5004.png", 102.1},
                                       {"DSC_5005.png", 131.9}});
        folder_pairs const pairs = pair_separate_folders(photos, masks);
        EXPECT_EQ(pairs.pairs, (pair_list{{p("IMG_0101.jpg"), m("DSC_5001.png")},
                                          {p("IMG_0102.jpg"), m("DSC_5002.png")},
                                          {p("IMG_0104.jpg"), m("DSC_5004.png")},
                                          {p("IMG_0105.jpg"), m("DSC_5005.png")}}));
        EXPECT_EQ(pairs.unpaired, std::vector<QString>{m("DSC_5003.png")});
        EXPECT_EQ(pairs.unpaired_photos, 0u);
        paired_step const back = step_among_pairs(pairs, p("IMG_0104.jpg"), m("DSC_5004.png"), true);
        EXPECT_EQ(back.photo, p("IMG_0102.jpg"));
        EXPECT_EQ(back.mask, m("DSC_5002.png"));
        EXPECT_EQ(back.unpaired, std::vector<QString>{m("DSC_5003.png")});
        // From a window left without a subject: the first pair, or the last.
        EXPECT_EQ(step_among_pairs(pairs, dir.filePath("p/"), dir.filePath("m/"), false).mask, m("DSC_5001.png"));
        EXPECT_EQ(step_among_pairs(pairs, dir.filePath("p/"), dir.filePath("m/"), true).mask, m("DSC_5005.png"));
        // From a photo whose mask shot went: the next pair after its place.
        EXPECT_EQ(step_among_pairs(pairs, p("IMG_0103.jpg"), m("DSC_5003.png"), false).mask, m("DSC_5004.png"));
        QDir(dir.filePath("p")).removeRecursively();
        QDir(dir.filePath("m")).removeRecursively();
    }
    {
        SCOPED_TRACE("the newest photo waiting for its mask shot, the folders seen whole before");
        forget_told_pairs();
        auto photos = shots("p", {{"A_7001.jpg", 0}, {"A_7002.jpg", 20}, {"A_7003.jpg", 41}});
        auto const masks = shots("m", {{"B_0091.png", 1.5}, {"B_0092.png", 21.4}, {"B_0093.png", 42.6}});
        EXPECT_TRUE(pair_separate_folders(photos, masks).by_place);
        photos.insert(shot("p", "A_7004.jpg", 62));
        folder_pairs const pairs = pair_separate_folders(photos, masks);
        EXPECT_EQ(pairs.pairs, (pair_list{{p("A_7001.jpg"), m("B_0091.png")},
                                          {p("A_7002.jpg"), m("B_0092.png")},
                                          {p("A_7003.jpg"), m("B_0093.png")}}));
        EXPECT_EQ(pairs.unpaired, std::vector<QString>{p("A_7004.jpg")});
        paired_step const step = step_among_pairs(pairs, p("A_7001.jpg"), m("B_0091.png"), false);
        EXPECT_EQ(step.photo, p("A_7002.jpg"));
        EXPECT_TRUE(step.unpaired.empty());
        paired_step const wrap = step_among_pairs(pairs, p("A_7003.jpg"), m("B_0093.png"), false);
        EXPECT_EQ(wrap.photo, p("A_7001.jpg"));
        EXPECT_EQ(wrap.unpaired, std::vector<QString>{p("A_7004.jpg")});
        QDir(dir.filePath("p")).removeRecursively();
        QDir(dir.filePath("m")).removeRecursively();
    }
    {
        SCOPED_TRACE("nearness alone tells nothing: no offset is shared by every pair");
        forget_told_pairs();
        auto const photos = shots("p", {{"P_1.jpg", 0}, {"P_2.jpg", 30}, {"P_3.jpg", 60}});
        auto const masks = shots("m", {{"M_1.png", 15}, {"M_2.png", 31}});
        folder_pairs const pairs = pair_separate_folders(photos, masks);
        EXPECT_TRUE(pairs.pairs.empty());
        EXPECT_EQ(pairs.unpaired, (std::vector<QString>{p("P_1.jpg"), p("P_2.jpg"), p("P_3.jpg"), m("M_1.png"),
                                                         m("M_2.png")}));
        QDir(dir.filePath("p")).removeRecursively();
        QDir(dir.filePath("m")).removeRecursively();
    }
    {
        SCOPED_TRACE("folders copied file by file, milliseconds apart: the counters show the hole");
        auto const photos = shots("p", {{"IMG_0101.jpg", 0.001}, {"IMG_0102.jpg", 0.0021}, {"IMG_0104.jpg", 0.0029},
                                        {"IMG_0105.jpg", 0.0041}});
        auto const masks = shots("m", {{"DSC_5001.png", 0.0052}, {"DSC_5002.png", 0.0061}, {"DSC_5003.png", 0.0073},
                                       {"DSC_5004.png", 0.0082}, {"DSC_5005.png", 0.0094}});
        folder_pairs const pairs = pair_separate_folders(photos, masks);
        EXPECT_EQ(pairs.pairs, (pair_list{{p("IMG_0101.jpg"), m("DSC_5001.png")},
                                          {p("IMG_0102.jpg"), m("DSC_5002.png")},
                                          {p("IMG_0104.jpg"), m("DSC_5004.png")},
                                          {p("IMG_0105.jpg"), m("DSC_5005.png")}}));
        EXPECT_EQ(pairs.unpaired, std::vector<QString>{m("DSC_5003.png")});
        QDir(dir.filePath("p")).removeRecursively();
        QDir(dir.filePath("m")).removeRecursively();
    }
    {
        SCOPED_TRACE("folders copied file by file, names telling nothing");
        auto const photos = shots("p", {{"anna.jpg", 0.001}, {"bert.jpg", 0.0021}, {"carl.jpg", 0.0029},
                                        {"dora.jpg", 0.0041}});
        auto const masks = shots("m", {{"a.png", 0.0052}, {"b.png", 0.0061}, {"c.png", 0.0073}, {"d.png", 0.0082},
                                       {"e.png", 0.0094}});
        folder_pairs const pairs = pair_separate_folders(photos, masks);
        EXPECT_TRUE(pairs.pairs.empty());
        EXPECT_EQ(pairs.unpaired.size(), 9u);
        EXPECT_TRUE(step_among_pairs(pairs, p("anna.jpg"), m("a.png"), false).photo.isEmpty());
    }
}

// One folder holding both shots of each subject: whole folders by place;
// a shot missing by name where names tell, else by time; a shot left alone
// is never taken for the other kind.
TEST_F(ShotsInTime, OneFolderPairsByNameElseByTime)
{
    forget_told_pairs();
    {
        SCOPED_TRACE("one mask shot missing, names tell");
        auto const listing = shots("f", {{"s1_a.jpg", 0}, {"s1_b.jpg", 1}, {"s2_a.jpg", 30}, {"s2_b.jpg", 31},
                                         {"s3_a.jpg", 60}, {"s4_a.jpg", 90}, {"s4_b.jpg", 91}});
        folder_pairs const pairs = pair_shared_folder(listing);
        EXPECT_EQ(pairs.pairs,
                  (pair_list{{f("s1_a.jpg"), f("s1_b.jpg")},
                             {f("s2_a.jpg"), f("s2_b.jpg")},
                             {f("s4_a.jpg"), f("s4_b.jpg")}}));
        EXPECT_EQ(pairs.unpaired, std::vector<QString>{f("s3_a.jpg")});
        paired_step const step = step_among_pairs(pairs, f("s2_a.jpg"), f("s2_b.jpg"), false);
        EXPECT_EQ(step.photo, f("s4_a.jpg"));
        EXPECT_EQ(step.mask, f("s4_b.jpg"));
        EXPECT_EQ(step.unpaired, std::vector<QString>{f("s3_a.jpg")});
        paired_step const back = step_among_pairs(pairs, f("s4_a.jpg"), f("s4_b.jpg"), true);
        EXPECT_EQ(back.photo, f("s2_a.jpg"));
        EXPECT_EQ(back.unpaired, std::vector<QString>{f("s3_a.jpg")});
        QDir(dir.filePath("f")).removeRecursively();
    }
    {
        SCOPED_TRACE("two missing, names tell");
        auto const listing = shots("f", {{"s1_a.jpg", 0}, {"s1_b.jpg", 1}, {"s2_a.jpg", 30}, {"s3_b.jpg", 61},
                                         {"s4_a.jpg", 90}, {"s4_b.jpg", 91}});
        folder_pairs const pairs = pair_shared_folder(listing);
        EXPECT_EQ(pairs.pairs, (pair_list{{f("s1_a.jpg"), f("s1_b.jpg")}, {f("s4_a.jpg"), f("s4_b.jpg")}}));
        EXPECT_EQ(pairs.unpaired, (std::vector<QString>{f("s2_a.jpg"), f("s3_b.jpg")}));
        QDir(dir.filePath("f")).removeRecursively();
    }
    {
        SCOPED_TRACE("one shot missing, names telling nothing, times telling");
        auto const listing = shots("f", {{"IMG_001.jpg", 0}, {"IMG_002.jpg", 1.5}, {"IMG_003.jpg", 30},
                                         {"IMG_004.jpg", 31.2}, {"IMG_005.jpg", 60}, {"IMG_006.jpg", 92},
                                         {"IMG_007.jpg", 93.6}});
        folder_pairs const pairs = pair_shared_folder(listing);
        EXPECT_EQ(pairs.pairs, (pair_list{{f("IMG_001.jpg"), f("IMG_002.jpg")},
                                          {f("IMG_003.jpg"), f("IMG_004.jpg")},
                                          {f("IMG_006.jpg"), f("IMG_007.jpg")}}));
        EXPECT_EQ(pairs.unpaired, std::vector<QString>{f("IMG_005.jpg")});
        QDir(dir.filePath("f")).removeRecursively();
    }
    {
        SCOPED_TRACE("an odd folder copied file by file");
        auto const listing = shots("f", {{"IMG_001.jpg", 0.001}, {"IMG_002.jpg", 0.002}, {"IMG_003.jpg", 0.0027},
                                         {"IMG_004.jpg", 0.0039}, {"IMG_005.jpg", 0.0048}});
        folder_pairs const pairs = pair_shared_folder(listing);
        EXPECT_TRUE(pairs.pairs.empty());
        EXPECT_EQ(pairs.unpaired.size(), 5u);
        QDir(dir.filePath("f")).removeRecursively();
    }
    {
        SCOPED_TRACE("whole, names telling nothing: by place");
        auto const listing = shots("f", {{"a.jpg", 0.001}, {"b.jpg", 0.002}, {"c.jpg", 0.003}, {"d.jpg", 0.004}});
        folder_pairs const pairs = pair_shared_folder(listing);
        EXPECT_TRUE(pairs.by_place);
        EXPECT_EQ(pairs.pairs, (pair_list{{f("a.jpg"), f("b.jpg")}, {f("c.jpg"), f("d.jpg")}}));
    }
}

// The arrangements studios and tethering programs really make, each judged
// by whose shots a pair holds: no pair may join two subjects' shots, and
// the subjects that can be told (one offset of the clocks shared by every
// pair, names, folders seen whole) must pair.
TEST_F(ShotsInTime, PairsComeOnlyFromEvidenceTheArrangementCannotFool)
{
    struct shot_row {
        std::string name;
        double seconds;
        int subject;          // 0: a stray of no subject
        bool lands = false;   // lands after the folders were seen whole
    };
    struct row {
        char const* what;
        bool shared;
        std::vector<shot_row> photos;  // shared: every shot of the folder
        std::vector<shot_row> masks;
        std::set<int> told;  // subjects that must pair
    };
    // Photo k of a camera, its mask shot `after` seconds later by a mask
    // camera whose clock runs `ahead` seconds ahead, subjects `apart`
    // seconds apart; the mask shots of `missing` are not there.
    auto cameras = [](double apart, double after, double ahead, std::set<int> missing, int count = 6) {
        std::pair<std::vector<shot_row>, std::vector<shot_row>> two;
        for (int k = 1; k <= count; ++k) {
            std::string const number = (k < 10 ? "0" : "") + std::to_string(k);
            two.first.push_back({"IMG_01" + number + ".jpg", apart * (k - 1), k});
            if (missing.count(k) == 0)
                two.second.push_back({"DSC_50" + number + ".png", apart * (k - 1) + after + ahead, k});
        }
        return two;
    };
    auto const clocks_37 = cameras(20, 1.5, 37, {4});
    auto const clocks_37_60 = cameras(60, 1.5, 37, {4});
    auto const clocks_hour = cameras(20, 1.5, 3600, {4});
    auto const quick = cameras(1.2, 0.8, 0, {3});
    auto const end_missing = cameras(20, 1.5, 37, {6});
    auto const one_clock = cameras(30, 1.5, 0, {});

    std::vector<row> const rows{
        {"two clocks 37 s apart, a mask shot missing", false, clocks_37.first, clocks_37.second, {1, 2, 3, 5, 6}},
        {"two clocks 37 s apart, subjects 60 s apart", false, clocks_37_60.first, clocks_37_60.second,
         {1, 2, 3, 5, 6}},
        {"two clocks an hour apart", false, clocks_hour.first, clocks_hour.second, {1, 2, 3, 5, 6}},
        {"a photo missing, two clocks 37 s apart", false,
         {{"IMG_0101.jpg", 0, 1}, {"IMG_0102.jpg", 20, 2}, {"IMG_0104.jpg", 60, 4}, {"IMG_0105.jpg", 80, 5}},
         {{"DSC_5001.png", 38.5, 1}, {"DSC_5002.png", 58.5, 2}, {"DSC_5003.png", 78.5, 3}, {"DSC_5004.png", 98.5, 4},
          {"DSC_5005.png", 118.5, 5}},
         {1, 2, 4, 5}},
        {"written at an even pace: photo, mask shot 11 ms later, next photo 9 ms after", false,
         {{"IMG_0101.jpg", 0.000, 1}, {"IMG_0102.jpg", 0.020, 2}, {"IMG_0103.jpg", 0.040, 3},
          {"IMG_0104.jpg", 0.060, 4}, {"IMG_0105.jpg", 0.069, 5}, {"IMG_0106.jpg", 0.089, 6}},
         {{"DSC_5001.png", 0.011, 1}, {"DSC_5002.png", 0.031, 2}, {"DSC_5003.png", 0.051, 3},
          {"DSC_5005.png", 0.080, 5}, {"DSC_5006.png", 0.100, 6}},
         {1, 2, 3, 5, 6}},
        {"a quick sequence: mask shot 0.8 s after, subjects 1.2 s apart", false, quick.first, quick.second,
         {1, 2, 4, 5, 6}},
        {"names with strays, written in a quick sequence", false,
         {{"s1.jpg", 0, 1}, {"s2.jpg", 1.2, 2}, {"s3.jpg", 2.4, 3}, {"s4.jpg", 3.6, 4}, {"s5.jpg", 4.8, 5}},
         {{"grey_card.png", 0.3, 0}, {"s1.png", 0.8, 1}, {"s2.png", 2.0, 2}, {"s4.png", 4.4, 4}, {"s5.png", 5.6, 5},
          {"test.png", 6.1, 0}},
         {1, 2, 4, 5}},
        // Refused: two readings, so no pair at all.
        {"a mask shot missing at the end of evenly spaced subjects", false, end_missing.first, end_missing.second, {}},
        {"copied with cp, photos first, then mask shots, a mask shot missing", false,
         {{"anna.jpg", 0.001, 1}, {"bert.jpg", 0.002, 2}, {"carl.jpg", 0.003, 3}, {"dora.jpg", 0.004, 4},
          {"emil.jpg", 0.005, 5}},
         {{"a.png", 0.006, 1}, {"b.png", 0.007, 2}, {"d.png", 0.008, 4}, {"e.png", 0.009, 5}},
         {}},
        {"copied by a writer that knows no pairs: no hole in the times", false,
         {{"anna.jpg", 0.00, 1}, {"bert.jpg", 0.02, 2}, {"carl.jpg", 0.04, 3}, {"dora.jpg", 0.06, 4}},
         {{"a.png", 0.01, 1}, {"b.png", 0.03, 2}, {"d.png", 0.05, 4}},
         {}},
        {"copied in name order by a writer whose pace jitters a little", false,
         {{"anna.jpg", 0.0000, 1}, {"bert.jpg", 0.0010, 2}, {"carl.jpg", 0.0021, 3}},
         {{"a.png", 0.00305, 1}, {"c.png", 0.0040, 3}},
         {}},
        {"shots of one kind at one time", false,
         {{"anna.jpg", 5, 1}, {"bert.jpg", 5, 2}, {"carl.jpg", 5, 3}},
         {{"a.png", 6, 1}, {"c.png", 6, 3}},
         {}},
        // Where the times tell nothing, the counters in the names show where
        // a shot was lost: the camera counted it, no file came.
        {"copied with cp, a mask shot missing, the counters showing it", false,
         {{"IMG_0101.jpg", 0.001, 1}, {"IMG_0102.jpg", 0.002, 2}, {"IMG_0103.jpg", 0.003, 3},
          {"IMG_0104.jpg", 0.004, 4}, {"IMG_0105.jpg", 0.005, 5}},
         {{"DSC_5001.png", 0.006, 1}, {"DSC_5002.png", 0.007, 2}, {"DSC_5004.png", 0.008, 4},
          {"DSC_5005.png", 0.009, 5}},
         {1, 2, 4, 5}},
        {"copied by a writer that knows no pairs, the counters showing it", false,
         {{"IMG_0101.jpg", 0.00, 1}, {"IMG_0102.jpg", 0.02, 2}, {"IMG_0103.jpg", 0.04, 3}, {"IMG_0104.jpg", 0.06, 4}},
         {{"DSC_5001.png", 0.01, 1}, {"DSC_5002.png", 0.03, 2}, {"DSC_5004.png", 0.05, 4}},
         {1, 2, 4}},
        {"shots of one kind at one time, the counters showing it", false,
         {{"IMG_0101.jpg", 5, 1}, {"IMG_0102.jpg", 5, 2}, {"IMG_0103.jpg", 5, 3}},
         {{"DSC_5001.png", 6, 1}, {"DSC_5003.png", 6, 3}},
         {1, 3}},
        // Folders seen whole, then the newest photo lands and waits.
        {"seen whole, a photo landing, camera times", false,
         [&] {
             auto photos = one_clock.first;
             photos.back().lands = true;
             return photos;
         }(),
         std::vector<shot_row>(one_clock.second.begin(), one_clock.second.end() - 1), {1, 2, 3, 4, 5}},
        {"seen whole, a photo landing, written at an even pace", false,
         {{"IMG_0101.jpg", 0.000, 1}, {"IMG_0102.jpg", 0.020, 2}, {"IMG_0103.jpg", 0.040, 3},
          {"IMG_0104.jpg", 0.060, 4, true}},
         {{"DSC_5001.png", 0.011, 1}, {"DSC_5002.png", 0.031, 2}, {"DSC_5003.png", 0.051, 3}},
         {1, 2, 3}},
        {"seen whole, a photo landing, two clocks 37 s apart", false,
         [&] {
             auto photos = end_missing.first;
             photos.back().lands = true;
             return photos;
         }(),
         end_missing.second, {1, 2, 3, 4, 5}},
        {"one folder seen whole, a photo landing, written at an even pace", true,
         {{"IMG_0001.jpg", 0.000, 1}, {"IMG_0002.jpg", 0.010, 1}, {"IMG_0003.jpg", 0.020, 2},
          {"IMG_0004.jpg", 0.030, 2}, {"IMG_0005.jpg", 0.040, 3}, {"IMG_0006.jpg", 0.050, 3},
          {"IMG_0007.jpg", 0.060, 4, true}},
         {},
         {1, 2, 3}},
        {"one folder, a mask shot missing at the end, written at an even pace", true,
         {{"IMG_0001.jpg", 0.000, 1}, {"IMG_0002.jpg", 0.010, 1}, {"IMG_0003.jpg", 0.020, 2},
          {"IMG_0004.jpg", 0.030, 2}, {"IMG_0005.jpg", 0.040, 3}},
         {},
         {}},
    };
    for (row const& r : rows) {
        SCOPED_TRACE(r.what);
        forget_told_pairs();
        QDir(dir.filePath("p")).removeRecursively();
        QDir(dir.filePath("m")).removeRecursively();
        std::map<QString, int> subject_of;
        auto place = [&](QString const& folder, std::vector<shot_row> const& list, bool landing) {
            std::set<QString> paths;
            for (shot_row const& one : list) {
                if (one.lands && !landing)
                    continue;
                QString const path = shot(folder, QString::fromStdString(one.name), one.seconds);
                subject_of[path] = one.subject;
                paths.insert(path);
            }
            return paths;
        };
        bool const lands = std::any_of(r.photos.begin(), r.photos.end(), [](shot_row const& x) { return x.lands; });
        auto pair_now = [&](bool landing) {
            std::set<QString> const photos = place("p", r.photos, landing);
            if (r.shared)
                return pair_shared_folder(photos);
            return pair_separate_folders(photos, place("m", r.masks, landing));
        };
        if (lands) {
            folder_pairs const whole = pair_now(false);
            ASSERT_TRUE(whole.by_place);
        }
        folder_pairs const pairs = pair_now(true);
        std::set<int> paired;
        for (auto const& [photo, mask] : pairs.pairs) {
            EXPECT_EQ(subject_of[photo], subject_of[mask])
                << "a mix: " << QFileInfo(photo).fileName().toStdString() << " with "
                << QFileInfo(mask).fileName().toStdString();
            EXPECT_NE(subject_of[photo], 0) << QFileInfo(photo).fileName().toStdString();
            paired.insert(subject_of[photo]);
        }
        EXPECT_EQ(paired, r.told);
        // Every shot is either in a pair or named.
        std::size_t const listed = subject_of.size();
        EXPECT_EQ(pairs.pairs.size() * 2 + pairs.unpaired.size(), listed);
    }
}

// The pairing of unchanged folders is not worked out again, side files
// written beside the shots notwithstanding; a shot landing, or a shot
// rewritten with another time where the times tell, has it worked out anew.
TEST_F(ShotsInTime, UnchangedFoldersAreNotPairedAgain)
{
    forget_told_pairs();
    auto photos = shots("p", {{"IMG_0101.jpg", 0}, {"IMG_0102.jpg", 20}, {"IMG_0104.jpg", 60}});
    auto const masks = shots("m", {{"DSC_5001.png", 38.5}, {"DSC_5002.png", 58.5}, {"DSC_5003.png", 78.5},
                                   {"DSC_5004.png", 98.5}});
    std::size_t const before = folder_pairings_worked_out();
    folder_pairs const first = pair_separate_folders(photos, masks);
    EXPECT_EQ(first.pairs.size(), 3u);
    touch(m("DSC_5001.brush"));
    EXPECT_EQ(pair_separate_folders(photos, masks).pairs, first.pairs);
    EXPECT_EQ(folder_pairings_worked_out(), before + 1) << "paired again, nothing changed";

    shot("m", "DSC_5004.png", 90);  // rewritten with another time
    folder_pairs const again = pair_separate_folders(photos, masks);
    EXPECT_EQ(folder_pairings_worked_out(), before + 2);
    // No offset is shared by every pair now: the pairs told before whose
    // shots are the very same stand, the rewritten shot's does not.
    EXPECT_EQ(again.pairs, (pair_list{{p("IMG_0101.jpg"), m("DSC_5001.png")}, {p("IMG_0102.jpg"), m("DSC_5002.png")}}));

    photos.insert(shot("p", "IMG_0105.jpg", 80));
    pair_separate_folders(photos, masks);
    EXPECT_EQ(folder_pairings_worked_out(), before + 3);
}

// Every change to a shot has the pairing worked out anew, also those of
// which the folder itself hears nothing or which give the name to another
// folder: a shot's time set anew with nothing written, a shot written through
// a second name in another folder, another folder put under the name.
TEST_F(ShotsInTime, EveryChangeToAShotHasThePairingWorkedOutAnew)
{
    auto set_time = [&](QString const& path, double seconds) {
        struct timespec times[2];
        times[0].tv_sec = times[1].tv_sec = start + std::int64_t(seconds);
        times[0].tv_nsec = times[1].tv_nsec = 0;
        EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    };
    struct row {
        char const* what;
        std::function<void(QString const& masks)> before;  // before the pairing
        std::function<void(QString const& masks)> change;  // DSC_5004 taken at 90 s, in one way
        std::size_t pairs_after;
    };
    QString const elsewhere = dir.filePath("elsewhere");
    QDir().mkpath(elsewhere);
    int n = 0;
    for (row const& each : {
             row{"its time set anew, nothing written", {}, [&](QString const& masks) { set_time(masks + "/DSC_5004.png", 90); }, 2},
             row{"written through a second name in another folder",
                 [&](QString const& masks) {
                     ASSERT_EQ(::link(QFile::encodeName(masks + "/DSC_5004.png").constData(),
                                      QFile::encodeName(elsewhere + "/second_name.png").constData()),
                               0);
                 },
                 [&](QString const& masks) {
                     (void)masks;
                     set_time(elsewhere + "/second_name.png", 90);
                 },
                 2},
             row{"another folder with the same shots put under the name",
                 {},
                 [&](QString const& masks) {
                     ASSERT_TRUE(QDir().rename(masks, masks + "_before"));
                     shots(QFileInfo(masks).fileName(), {{"DSC_5001.png", 38.5}, {"DSC_5002.png", 58.5},
                                                         {"DSC_5003.png", 78.5}, {"DSC_5004.png", 90}});
                 },
                 2},
         }) {
        SCOPED_TRACE(each.what);
        forget_told_pairs();
        QString const p_folder = QString("p%1").arg(n);
        QString const m_folder = QString("m%1").arg(n++);
        auto const photos = shots(p_folder, {{"IMG_0101.jpg", 0}, {"IMG_0102.jpg", 20}, {"IMG_0104.jpg", 60}});
        auto const masks = shots(m_folder, {{"DSC_5001.png", 38.5}, {"DSC_5002.png", 58.5}, {"DSC_5003.png", 78.5},
                                            {"DSC_5004.png", 98.5}});
        QString const mask_folder = dir.filePath(m_folder);
        if (each.before)
            each.before(mask_folder);
        std::size_t const before = folder_pairings_worked_out();
        EXPECT_EQ(pair_separate_folders(photos, masks).pairs.size(), 3u);
        EXPECT_EQ(pair_separate_folders(photos, masks).pairs.size(), 3u);
        EXPECT_EQ(folder_pairings_worked_out(), before + 1) << "paired again, nothing changed";
        each.change(mask_folder);
        // DSC_5004 was taken 8.5 s off the offset every other pair shows:
        // IMG_0104 and DSC_5004 are no pair; the pairs told before stand
        // wherever their shots are the same shots (a folder put in its place
        // holding shots of the same names, sizes and times holds the same
        // shots).
        EXPECT_EQ(pair_separate_folders(photos, masks).pairs.size(), each.pairs_after);
        EXPECT_EQ(folder_pairings_worked_out(), before + 2) << "the pairing kept was taken";
    }
}

}  // namespace
