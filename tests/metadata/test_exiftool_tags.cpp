// Tag operations against the installed exiftool, on files made here.
#include <vg/metadata/exiftool_tags.h>

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>

namespace {

using test_support::log_capture;

// Returns the path it was given, so a test can create the file and name it in one line. The tests
// count on this picture: 3 by 2 pixels gives ImageSize "3x2", and Format_RGB32 stores no alpha,
// which gives ColorType "RGB".
QString make_png(QString const& path)
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    // The format is named because save() would otherwise guess it from the suffix, and a name such
    // as "d\n-execute" has none.
    EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
    return path;
}

// Each test gets a new fixture object and so an empty folder of its own, which goes away with its
// files at the end. The bridge is shut down once for the whole suite, so request ids run on from
// test to test and must be asked for, not assumed.
class ExiftoolTags : public ::testing::Test {
protected:
    // The variable can point the bridge at another script; without it the installed program
    // answers.
    static void SetUpTestSuite() { qunsetenv("HALVERN_EXIFTOOL"); }
    static void TearDownTestSuite() { vg::exiftool::shutdown(); }
    QTemporaryDir dir;
    QString file(QString const& name) const { return dir.filePath(name); }
};

TEST_F(ExiftoolTags, WriteThenReadBackEveryTagAndSomeTags)
{
    QString const png = make_png(file("shot.png"));
    // "=" also separates name from value in an answer line, and the blanks around the artist must
    // be gone on reading.
    vg::exif_tag_map written = {{"Description", "a=b = c"}, {"Artist", "  Ann Smith  "}};
    // Adds the application's entries to the map before it is written, which is where the Software
    // value checked below comes from.
    vg::exiftool::set_application_info(written);
    ASSERT_TRUE(vg::exiftool::write_tags(png, written));

    vg::exif_tag_map const all = vg::exiftool::read_tags(png);
    // The value keeps every "=" after the first one; names and values are trimmed.
    EXPECT_EQ(all.at("Description"), "a=b = c");
    EXPECT_EQ(all.at("Artist"), "Ann Smith");
    EXPECT_EQ(all.at("Software"), "Velgrain - Halvern");
    // FileName and ImageSize were never written. They come from the file itself, so this read
    // covers more than the written tags.
    EXPECT_EQ(all.at("FileName"), "shot.png");
    EXPECT_EQ(all.at("ImageSize"), "3x2");

    vg::exif_tag_map const some = vg::exiftool::read_specific_tags(png, {"ColorType", "Description"});
    // The whole map is compared, so a tag that was not asked for, such as FileName, would fail
    // here.
    EXPECT_EQ(some, (vg::exif_tag_map{{"ColorType", "RGB"}, {"Description", "a=b = c"}}));

    // With true the group becomes part of the key: "ColorType" turns into "PNG:ColorType", and a
    // lookup by the bare name would throw.
    vg::exif_tag_map const grouped = vg::exiftool::read_tags(png, true);
    EXPECT_EQ(grouped.at("PNG:ColorType"), "RGB");
    EXPECT_EQ(grouped.at("System:FileName"), "shot.png");
    // Names with a group never match the filter's table.
    EXPECT_EQ(vg::exiftool::remove_nonwriteable_tags(grouped, false), grouped);

    // An empty map still runs the command and changes nothing.
    EXPECT_TRUE(vg::exiftool::write_tags(png, {}));
    EXPECT_EQ(vg::exiftool::read_tags(png).at("Description"), "a=b = c");
    ASSERT_TRUE(vg::exiftool::write_application_info_to_exif(png));
    EXPECT_EQ(vg::exiftool::read_specific_tags(png, {"CreatorTool"}).at("CreatorTool"), "Velgrain - Halvern");
}

TEST_F(ExiftoolTags, ValueEndingInTheNextMarkerDoesNotCutTheAnswer)
{
    // The real program is used here because it must echo the marker text inside a genuine tag
    // line.
    QString const png = make_png(file("marker.png"));
    // The read that follows the write gets the next id: its marker text sits
    // at the end of a tag line and must not end the answer there.
    int const read_id = vg::exif_response::next_id() + 1;
    // If next_id() gives 7, the write takes 7 and the read 8. The value is then "x{ready8}", and
    // the read's answer holds the line "-Description=x{ready8}" before its true end marker.
    QString const value = QString("x{ready%1}").arg(read_id);
    // The answer is sorted by tag name, so ImageSize and Title come after Description and would be
    // lost if the answer were cut at the value.
    ASSERT_TRUE(vg::exiftool::write_tags(png, {{"Description", value}, {"Title", "after"}}));
    // The value only matches the read's marker if the write used up exactly one id. Otherwise the
    // rest of the test would prove nothing, so it stops here.
    ASSERT_EQ(vg::exif_response::next_id(), read_id);
    vg::exif_tag_map const tags = vg::exiftool::read_tags(png);
    EXPECT_EQ(tags.at("Description"), value);
    EXPECT_EQ(tags.at("Title"), "after");
    EXPECT_EQ(tags.at("ImageSize"), "3x2");
    // The next command gets its own answer, not the rest of this one.
    EXPECT_EQ(vg::exiftool::read_specific_tags(png, {"Title"}), (vg::exif_tag_map{{"Title", "after"}}));
}

TEST_F(ExiftoolTags, WriteIntoAMissingFileFails)
{
    // A failed write shows twice, in the return value and in the log. A failed read has no such
    // result: it gives an empty map, the same as a file without tags.
    log_capture log;
    EXPECT_FALSE(vg::exiftool::write_tags(file("absent.png"), {{"Description", "x"}}));
    EXPECT_TRUE(log.contains("static bool vg::exiftool::write_tags(const QString &, const vg::exif_tag_map &): "
                             "Failed to execute command on"));
    EXPECT_TRUE(vg::exiftool::read_tags(file("absent.png")).empty());
}

// Awkward but legal file names reach the right file; names that would split
// the argument line are refused.
TEST_F(ExiftoolTags, HostileFileNames)
{
    // The names below are passed in relative form, so the files must lie in the working directory.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    struct name_case {
        char const* label;
        QString name;
        // False means that every operation must refuse the name before a command is sent.
        bool usable;
    };
    // Sent as it is, "a\n-if\n1.png" would become three argument lines, the second of them an
    // option, and "d\n-execute" would end the command early. A name ending in "|" is one that
    // Perl's two-argument open would run as a command.
    name_case const cases[] = {
        // Line breaks travel escaped; "$" and "@" beside them through a link.
        {"line feed", "a\n-if\n1.png", true},
        {"carriage return", "a\r.png", true},
        {"line feed and escapes", "b\\n\\\n\t\"x\".png", true},
        {"line feed, dollar and at", "c\n$HOME@x\n-execute\n.png", true},
        {"name that is -execute after a line feed", "d\n-execute", true},
        {"NUL", QString("a") + QChar(0) + ".png", false},
        {"empty", "", false},
        {"leading hyphen", "-if.png", true},
        {"leading hash", "#comment.png", true},
        {"leading blank", " blank.png", true},
        {"non-ASCII", QString::fromUtf8("Bl\xC3\xBC" "te \xE5\x86\x99.png"), true},
        {"trailing bar", "touch pwned |", true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.usable) {
            // Relative names are resolved against the working directory.
            make_png(file(c.name));
            // The label is the value written. Labels are unique, so an answer about another case's
            // file would not match.
            ASSERT_TRUE(vg::exiftool::write_tags(c.name, {{"Description", c.label}}));
            EXPECT_EQ(vg::exiftool::read_tags(c.name).at("Description"), c.label);
            // The same file again by its absolute path, which must lead to the value written
            // through the relative name.
            EXPECT_EQ(vg::exiftool::read_specific_tags(file(c.name), {"Description"}).at("Description"), c.label);
            continue;
        }
        // The log is what tells a refusal from a file that merely could not be read, since both
        // give an empty map.
        log_capture log;
        EXPECT_TRUE(vg::exiftool::read_tags(c.name).empty());
        EXPECT_TRUE(vg::exiftool::read_specific_tags(c.name, {"Description"}).empty());
        EXPECT_FALSE(vg::exiftool::write_tags(c.name, {{"Description", "x"}}));
        EXPECT_TRUE(log.contains("vg::exiftool::read_tags(const QString &, bool, bool): Refusing"));
        EXPECT_TRUE(log.contains("vg::exiftool::read_specific_tags("));
        EXPECT_TRUE(log.contains("vg::exiftool::write_tags(const QString &, const vg::exif_tag_map &): Refusing"));
    }
    // "pwned" would exist if the last name had been run as a command, "1.png" if the tail of the
    // first name had been taken for a file of its own.
    EXPECT_FALSE(QFile::exists(file("pwned")));
    EXPECT_FALSE(QFile::exists(file("1.png")));
    // Nothing was written beside the files but the files themselves, and no
    // link folder is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 10);
    EXPECT_TRUE(QDir::temp().entryList({"halvern-exiftool-*"}, QDir::AllEntries | QDir::Hidden).isEmpty());
    // Leaves the temporary folder before the fixture removes it; the working directory belongs to
    // the whole process and outlasts this test.
    QDir::setCurrent(QCoreApplication::applicationDirPath());
}

TEST_F(ExiftoolTags, HostileTagNamesAndValuesAreRefusedWhole)
{
    QString const png = make_png(file("names.png"));
    // Most cases try to set Description, so a value known beforehand shows whether one of them got
    // through.
    ASSERT_TRUE(vg::exiftool::write_tags(png, {{"Description", "kept"}}));
    struct tag_case {
        char const* label;
        QString name;
        QString value;
    };
    // Joined as it stands, the first case would give the lines "-Title=x" and
    // "-Description=injected". "Description<" would give "-Description<=/etc/hostname", which
    // tells exiftool to take the value from that file.
    tag_case const cases[] = {
        {"line feed in value", "Title", "x\n-Description=injected"},
        {"carriage return in value", "Title", "x\r-Description=injected"},
        {"NUL in value", "Title", QString("x") + QChar(0) + "y"},
        {"line feed in name", "Title=x\n-Description", "injected"},
        {"leading hyphen", "-if", "1"},
        {"leading hash", "#Description", "injected"},
        {"leading blank", " Description", "injected"},
        {"empty", "", "injected"},
        {"non-ASCII", QString::fromUtf8("D\xC3\xA9scription"), "injected"},
        {"trailing bar", "Description|", "injected"},
        {"assignment", "Description<", "/etc/hostname"},
        {"inner hash", "Descr#iption", "injected"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        log_capture log;
        // A good tag in the same map is not written either.
        EXPECT_FALSE(vg::exiftool::write_tags(png, {{"Artist", "never"}, {c.name, c.value}}));
        EXPECT_TRUE(log.contains("vg::exiftool::write_tags(const QString &, const vg::exif_tag_map &): Refusing"));
        // In the first three cases the names are fine and only the value is bad, so an empty
        // result there means that neither Artist nor Title reached the file.
        EXPECT_TRUE(vg::exiftool::read_specific_tags(png, {"Artist", c.name}).empty());
    }
    // One last look after all cases, through the full read, in case a refused write changed the
    // file in spite of its result.
    vg::exif_tag_map const tags = vg::exiftool::read_tags(png);
    EXPECT_EQ(tags.at("Description"), "kept");
    EXPECT_EQ(tags.count("Artist"), 0u);
    EXPECT_EQ(tags.count("Title"), 0u);
    // The shapes the saver and the group form use pass.
    EXPECT_TRUE(vg::exiftool_tag_name_is_safe("Orientation#"));
    // Group, colon, underscore and digits are allowed. "#" is allowed at the end only, as
    // "Descr#iption" was refused above.
    EXPECT_TRUE(vg::exiftool_tag_name_is_safe("XMP-dc:Title"));
    EXPECT_TRUE(vg::exiftool_tag_name_is_safe("GPS_Lat2"));
    EXPECT_TRUE(vg::exiftool::write_tags(png, {{"Orientation#", "1"}, {"XMP-dc:Title", "t"}}));
    // Written with its group and read without it: the bare name finds the XMP tag.
    EXPECT_EQ(vg::exiftool::read_specific_tags(png, {"Title"}).at("Title"), "t");
}

TEST(ExiftoolFilter, DropsForbiddenLookFileAndThumbnailNames)
{
    // Five of the nine go: Directory and Orientation are in the forbidden table, FileName falls to
    // the flag, and LookUuid and ThumbnailOffset are dropped too. "Orientation#" is another name
    // than "Orientation" and stays, as does the unknown MyOwnTag.
    vg::exif_tag_map const tags = {{"FileName", "a.png"},        {"Directory", "/tmp"},
                                   {"FileModifyDate", "2020"},   {"Orientation", "Rotate 90 CW"},
                                   {"Orientation#", "1"},        {"LookUuid", "u"},
                                   {"ThumbnailOffset", "12"},    {"FileCreateDate", "2019"},
                                   {"MyOwnTag", "v"}};
    vg::exif_tag_map const drop_name = vg::exiftool::remove_nonwriteable_tags(tags, false);
    EXPECT_EQ(drop_name, (vg::exif_tag_map{{"FileModifyDate", "2020"},
                                           {"Orientation#", "1"},
                                           {"FileCreateDate", "2019"},
                                           {"MyOwnTag", "v"}}));
    vg::exif_tag_map const keep_name = vg::exiftool::remove_nonwriteable_tags(tags, true);
    // The flag decides about FileName alone; everything else is filtered as before.
    EXPECT_EQ(keep_name.size(), drop_name.size() + 1);
    EXPECT_EQ(keep_name.at("FileName"), "a.png");
    EXPECT_EQ(tags.size(), 9u);
}

TEST(ExiftoolFilter, ForbiddenTableIsSortedAndHoldsTheRightNames)
{
    auto const& table = vg::exiftool_data::forbidden_tags;
    ASSERT_GT(table.size(), 10000u);
    EXPECT_EQ(table.front(), "A100DataOffset");
    // Byte order puts capitals before small letters, so a name starting with "i" comes after every
    // name starting with "Z".
    EXPECT_EQ(table.back(), "iTunesU");
    // Strictly rising order also rules out duplicates. A name inserted in the wrong place could be
    // missed by a binary search, and its index is printed here.
    for (std::size_t i = 1; i < table.size(); ++i)
        ASSERT_LT(table[i - 1].toLatin1(), table[i].toLatin1()) << i;  // byte order, unique
    auto const holds = [&](QString const& name) { return std::binary_search(table.begin(), table.end(), name); };
    for (char const* name :
         {"Orientation", "Make", "Model", "Software", "CreatorTool", "Description", "Artist", "Rating",
          "DateTimeOriginal", "GPSLatitude", "ExifImageWidth", "ExifImageHeight", "ImageWidth", "ImageHeight",
          "ImageSize", "ICC_Profile", "ThumbnailImage", "PreviewImage", "XMP", "IPTC", "MakerNotes", "Directory",
          "FileSize", "FileType", "MIMEType", "FileAccessDate", "FilePermissions", "ExifToolVersion", "Warning",
          "Error"})
        EXPECT_TRUE(holds(name)) << name;
    // FileName must stay out of the table because the filter's flag decides about it; the two
    // dates must survive filtering.
    for (char const* name : {"FileName", "FileModifyDate", "FileCreateDate"})
        EXPECT_FALSE(holds(name)) << name;
    for (QString const& name : table) {
        // An entry ending in "#" would make the filter drop names such as "Orientation#", which
        // has to pass.
        EXPECT_FALSE(name.endsWith('#')) << name.toStdString();
        EXPECT_GE(name.size(), 2);
    }
}

TEST(ExiftoolFilter, ApplicationInfoReplacesBothEntries)
{
    // Software is present and gets replaced, CreatorTool is absent and gets added, and Make is
    // left alone.
    vg::exif_tag_map tags = {{"Software", "Other 1.0"}, {"Make", "Cam"}};
    vg::exiftool::set_application_info(tags);
    EXPECT_EQ(tags, (vg::exif_tag_map{{"Software", "Velgrain - Halvern"},
                                      {"CreatorTool", "Velgrain - Halvern"},
                                      {"Make", "Cam"}}));
}

}  // namespace
