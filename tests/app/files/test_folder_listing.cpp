// The folder listing shared by stepping and the thumbnail strip: which files
// count, their order, and the neighbour of a current file.

#include "files/folder_listing.h"
#include "main_window/main_window.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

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
        bool places_differ;
    };
    listing const four_photos{"/p/s1.png", "/p/s2.png", "/p/s3.png", "/p/s4.png"};
    listing const four_masks{"/m/s1.png", "/m/s2.png", "/m/s3.png", "/m/s4.png"};
    for (row const& r : {
             row{"whole, one name", four_photos, four_masks, "/p/s1.png", "/m/s1.png", false, "/p/s2.png", "/m/s2.png",
                 {}, false},
             row{"whole, wrapping backwards", four_photos, four_masks, "/p/s1.png", "/m/s1.png", true, "/p/s4.png",
                 "/m/s4.png", {}, false},
             // A camera numbering its photos and mask shots apart: by place.
             row{"whole, other names", {"/p/a1.jpg", "/p/a3.jpg"}, {"/m/a2.jpg", "/m/a4.jpg"}, "/p/a1.jpg",
                 "/m/a2.jpg", false, "/p/a3.jpg", "/m/a4.jpg", {}, false},
             // A pair held apart by hand moves by one place on each side.
             row{"whole, held apart", four_photos, four_masks, "/p/s1.png", "/m/s3.png", false, "/p/s2.png",
                 "/m/s4.png", {}, false},
             row{"a mask shot gone", four_photos, {"/m/s1.png", "/m/s3.png", "/m/s4.png"}, "/p/s1.png", "/m/s1.png",
                 false, "/p/s3.png", "/m/s3.png", {"/p/s2.png"}, false},
             row{"a mask shot gone, backwards", four_photos, {"/m/s1.png", "/m/s3.png", "/m/s4.png"}, "/p/s3.png",
                 "/m/s3.png", true, "/p/s1.png", "/m/s1.png", {"/p/s2.png"}, false},
             row{"a photo gone", {"/p/s1.png", "/p/s3.png", "/p/s4.png"}, four_masks, "/p/s1.png", "/m/s1.png", false,
                 "/p/s3.png", "/m/s3.png", {"/m/s2.png"}, false},
             // Counts equal: by place, whatever names meet at other places
             // (two cameras' counters a shot apart).
             row{"two counters a shot apart", {"/p/d100.jpg", "/p/d101.jpg", "/p/d102.jpg"},
                 {"/m/d101.jpg", "/m/d102.jpg", "/m/d103.jpg"}, "/p/d100.jpg", "/m/d101.jpg", false, "/p/d101.jpg",
                 "/m/d102.jpg", {}, false},
             // Counts differ and the shorter side is not whole by name: no step.
             row{"one lost on each side and a stray", {"/p/s1.png", "/p/s2.png", "/p/s4.png", "/p/x.png"},
                 {"/m/s1.png", "/m/s3.png", "/m/s4.png"}, "/p/s1.png", "/m/s1.png", false, "", "", {}, true},
             row{"other names, a shot gone", {"/p/a1.jpg", "/p/a3.jpg", "/p/a5.jpg"}, {"/m/a2.jpg", "/m/a6.jpg"},
                 "/p/a1.jpg", "/m/a2.jpg", false, "", "", {}, true},
             row{"no other photo has a partner", {"/p/s1.png", "/p/s2.png"}, {"/m/s1.png"}, "/p/s1.png",
                 "/m/s1.png", false, "", "", {"/p/s2.png"}, false},
         }) {
        SCOPED_TRACE(r.what);
        paired_step const step = step_in_pairs(r.photos, r.masks, r.photo, r.mask, r.backwards);
        EXPECT_EQ(step.photo, QString(r.to_photo));
        EXPECT_EQ(step.mask, QString(r.to_mask));
        EXPECT_EQ(step.unpaired, r.unpaired);
        EXPECT_EQ(step.places_differ, r.places_differ);
    }
}

// One folder holding photo k, mask k, ...: each moves two places.
TEST(FolderListing, StepsInOneFolderMoveEachShotByTwo)
{
    std::set<QString> const shots{"/f/s1a.png", "/f/s1b.png", "/f/s2a.png", "/f/s2b.png"};
    paired_step const next = step_in_shared_folder(shots, "/f/s1a.png", "/f/s1b.png", false);
    EXPECT_EQ(next.photo, QString("/f/s2a.png"));
    EXPECT_EQ(next.mask, QString("/f/s2b.png"));
    paired_step const back = step_in_shared_folder(shots, "/f/s1a.png", "/f/s1b.png", true);
    EXPECT_EQ(back.photo, QString("/f/s2a.png"));
    EXPECT_EQ(back.mask, QString("/f/s2b.png"));
}

}  // namespace
