// The .vglut format: the exact text of a small table, the complete table
// through its PNG, round trips, and refusals that leave the target as it
// was.
#include "lut/lut_fixtures.h"

#include <vg/core/exception.h>
#include <vg/files/png_codec.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using lut_fixtures::entry;
using vg::lut_rgba_variable;

// Matches the uuid line with its braces, lower-case hex digits and closing comma.
QRegularExpression const uuid_line(R"re("uuid": "\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\}",)re");

// The uuid is not a fixed text, so it is replaced by a dash before files are compared. The count
// also checks that a file has exactly one uuid line in the expected form.
QByteArray without_uuid(QByteArray text)
{
    QString s = QString::fromUtf8(text);
    EXPECT_EQ(s.count(uuid_line), 1) << text.left(300).constData();
    return s.replace(uuid_line, "\"uuid\": \"-\",").toUtf8();
}

TEST(lut_vglut, identity_of_two_is_written_exactly)
{
    QTemporaryDir dir;
    QString const path = dir.filePath("id.vglut");
    // A table built from an edge length alone starts as the identity, which the expected values
    // below spell out with blue fastest.
    lut_rgba_variable lut(2);
    lut.set_title("Ident");
    ASSERT_TRUE(lut.save_as_vglut(path, "id", "Halvern", "Ann"));
    // This fixes the order of the keys, the indentation, six decimals for each number, and the
    // absence of a line feed after the closing brace.
    QByteArray const expected = "{\n"
                                "    \"name\": \"id\",\n"
                                "    \"uuid\": \"-\",\n"
                                "    \"title\": \"Ident\",\n"
                                "    \"program_name\": \"Halvern\",\n"
                                "    \"author_name\": \"Ann\",\n"
                                "    \"edge_length\": 2,\n"
                                "    \"values\": [[0.000000, 0.000000, 0.000000, 1.000000], "
                                "[0.000000, 0.000000, 1.000000, 1.000000], "
                                "[0.000000, 1.000000, 0.000000, 1.000000], "
                                "[0.000000, 1.000000, 1.000000, 1.000000], "
                                "[1.000000, 0.000000, 0.000000, 1.000000], "
                                "[1.000000, 0.000000, 1.000000, 1.000000], "
                                "[1.000000, 1.000000, 0.000000, 1.000000], "
                                "[1.000000, 1.000000, 1.000000, 1.000000]]\n"
                                "}";
    EXPECT_EQ(without_uuid(lut_fixtures::read_file(path)), expected);
}

// Builds a file by hand in which only the first value and the edge line vary. The edge text must
// bring its own comma and line feed, and an empty one leaves the key out.
QByteArray two_point_file(QByteArray const& first_value, QByteArray const& edge = "\"edge_length\": 2,\n")
{
    QByteArray text = "{\n    \"title\": \"hand\",\n    " + edge + "    \"values\": [" + first_value;
    // Seven fixed values follow the given one, to make the 2^3 = 8 that two points a side need.
    for (int i = 1; i < 8; ++i)
        text += ", [0.5, 0.5, 0.5, 1.0]";
    return text + "]\n}";
}

TEST(lut_vglut, values_read_as_the_format_always_did)
{
    lut_rgba_variable lut;
    lut.load_vglut_bytes(two_point_file("[1, 0.5, 0.25, 1.0]"));
    ASSERT_EQ(lut.edge_length(), 2u);
    EXPECT_EQ(lut.title(), "hand");
    entry const& e = lut.entries()[0];
    EXPECT_EQ(e.red, 0.0f);  // an integer item counts as 0
    EXPECT_EQ(e.green, 0.5f);
    EXPECT_EQ(e.blue, 0.25f);
    EXPECT_EQ(e.alpha, 1.0f);

    // The same table is loaded a second time, so these values must replace those of the first
    // load.
    lut.load_vglut_bytes(two_point_file("[1.5, -0.5, 0.100000, 1.0]"));
    EXPECT_EQ(lut.entries()[0].red, 1.0f);  // clamped to [0, 1]
    EXPECT_EQ(lut.entries()[0].green, 0.0f);
    EXPECT_EQ(lut.entries()[0].blue, 0.1f);

    // Without "edge_length" the table's own N holds.
    lut_rgba_variable two(2);
    // The table was built with two points a side, which is what the eight values of this file fit.
    two.load_vglut_bytes(two_point_file("[0.2, 0.2, 0.2, 1.0]", ""));
    EXPECT_EQ(two.entries()[0].red, 0.2f);
}

TEST(lut_vglut, small_table_round_trips_stably)
{
    QTemporaryDir dir;
    // The quotes in the title must be escaped on writing and restored on reading, or the file
    // would not be valid JSON.
    lut_rgba_variable const lut = lut_fixtures::random_lut(17, 31, "Cold \"night\"");
    QString const first = dir.filePath("a.vglut");
    QString const second = dir.filePath("b.vglut");
    ASSERT_TRUE(lut.save_as_vglut(first, "a", "Halvern", ""));
    // Starts with another edge length, so the load has to resize the table from 3 to 17 points.
    lut_rgba_variable back(3);
    back.load_vglut(first);
    ASSERT_EQ(back.edge_length(), 17u);
    EXPECT_EQ(back.title(), lut.title());
    for (std::size_t i = 0; i < lut.entries().size(); ++i) {
        // Six decimals put a written value off by at most 5e-7. The limit leaves a little room for
        // float rounding on top.
        EXPECT_NEAR(back.entries()[i].red, lut.entries()[i].red, 6e-7);
        EXPECT_NEAR(back.entries()[i].alpha, lut.entries()[i].alpha, 6e-7);
    }
    // Once read, a table is written again to the same text, uuid aside.
    ASSERT_TRUE(back.save_as_vglut(second, "a", "Halvern", ""));
    // Both files were saved with the same name, program and author, so only the uuid may differ.
    // The values must therefore survive a second trip through six decimals without drifting.
    EXPECT_EQ(without_uuid(lut_fixtures::read_file(second)), without_uuid(lut_fixtures::read_file(first)));
}

TEST(lut_vglut, complete_table_round_trips_exactly_through_its_image)
{
    // One packed 32-bit colour for each of the 2^24 colours, 64 MiB in all.
    std::vector<std::uint32_t> packed(std::size_t(lut_rgba_variable::complete_count));
    // A keyed colour cube: colours kept, alpha in steps, some noise.
    std::mt19937 random(256);
    // The index itself supplies the colour bits, and it stays below 2^24, so it never touches the
    // alpha byte. Alpha changes every 16384 entries: at index 65536 it is 4 * 7 = 28, and it wraps
    // at 256.
    for (std::size_t i = 0; i < packed.size(); ++i)
        packed[i] = std::uint32_t(i) | std::uint32_t((i >> 14) * 7 & 255) << 24;
    // Every 4099th entry is overwritten with random bits, so colours that differ from their own
    // index are tested too.
    for (std::size_t i = 0; i < packed.size(); i += 4099)
        packed[i] = random();
    lut_rgba_variable lut;
    lut.assign_complete_table(packed.data());
    lut.set_title("LUT created with Velgrain - Tintwell");
    QTemporaryDir dir;
    QString const path = dir.filePath("studio.key.vglut");
    ASSERT_TRUE(lut.save_as_vglut(path, "studio.key", "Halvern", ""));

    QByteArray const text = lut_fixtures::read_file(path);
    // A complete table is written as an image under its own key, in place of the list of values.
    EXPECT_FALSE(text.contains("\"values\""));
    // 16 is the length of the search text, so start is the first character of the image data.
    // Base64 has no quote character, so the next quote ends it.
    int const start = text.indexOf("\"values_full\": \"") + 16;
    QImage const image = QImage::fromData(QByteArray::fromBase64(text.mid(start, text.indexOf('"', start) - start)));
    ASSERT_EQ(image.size(), QSize(4096, 4096));
    // The image holds the table row by row, at index y * 4096 + x. Entry 0x010000 is 65536 = 16 *
    // 4096, and so lies at x 0, y 16.
    EXPECT_EQ(image.pixel(4095, 4095), packed[0xFFFFFF]);  // (255, 255, 255)
    EXPECT_EQ(image.pixel(0, 16), packed[0x010000]);        // (1, 0, 0)

    lut_rgba_variable back;
    back.load_vglut(path);
    ASSERT_EQ(back.edge_length(), 256u);
    EXPECT_EQ(back.title(), lut.title());
    // PNG is lossless, so every byte must match, with no tolerance as in the six-decimal form.
    EXPECT_EQ(std::memcmp(back.complete_table(), packed.data(), packed.size() * 4), 0);
}

// Encodes an image with every byte set to 200. With four channels that includes alpha, and with
// three the image has none, which one of the refusals needs.
QByteArray png_base64(unsigned width, unsigned height, unsigned channels)
{
    std::vector<unsigned char> pixels(std::size_t(width) * height * channels, 200);
    std::vector<unsigned char> png;
    EXPECT_TRUE(vg::png_codec::encode_image_to_memory(pixels.data(), width, height, channels, png));
    return QByteArray(reinterpret_cast<char const*>(png.data()), int(png.size())).toBase64();
}

TEST(lut_vglut, refusals_leave_target_unchanged)
{
    std::string const prefix = "ERROR while loading VGLUT: ";
    std::string const not_four = prefix + "Each value must be a list of four numbers.";
    std::string const bad_edge = prefix + "edge_length must be a whole number from 2 to 256.";
    std::string const bad_image = prefix + "values_full must be a 4096 x 4096 image.";
    // A 1 with 400 zeros is far above the largest double, about 1.8e308. It is still well-formed
    // JSON, so the refusal has to come from the check of the number.
    QByteArray const huge = "1" + QByteArray(400, '0') + ".0";
    QByteArray seventeen_short = "{\"edge_length\": 17, \"values\": [";
    // Ten valid values where 17^3 = 4913 are needed, so only their count is wrong.
    for (int i = 0; i < 10; ++i)
        seventeen_short += QByteArray(i ? ", " : "") + "[0.1, 0.1, 0.1, 1.0]";
    seventeen_short += "]}";
    struct row {
        char const* what;
        QByteArray text;
        std::string message;
    };
    // The edge length must be written as an integer: 2.0 is refused although it is whole. The row
    // for edge 1 holds the one value such a table would need, so only the edge is at fault. The
    // last row has the right image size and lacks nothing but alpha.
    std::vector<row> const rows = {
        {"array", "[1, 2]", prefix + "The file holds no JSON object."},
        {"bare number", "17", prefix + "The file holds no JSON object."},
        {"empty", "", prefix + "The file holds no JSON object."},
        {"edge as double", two_point_file("[0.1, 0.1, 0.1, 1.0]", "\"edge_length\": 2.0,\n"), bad_edge},
        {"edge 17.0", "{\"edge_length\": 17.0, \"values\": []}", bad_edge},
        {"edge 1", "{\"edge_length\": 1, \"values\": [[0.1, 0.1, 0.1, 1.0]]}", bad_edge},
        {"edge 257", "{\"edge_length\": 257}", bad_edge},
        {"edge -3", "{\"edge_length\": -3}", bad_edge},
        {"17 points, 10 values", seventeen_short, prefix + "Expected 4913 values for edge length 17, found 10."},
        {"three items", two_point_file("[0.1, 0.1, 0.1]"), not_four},
        {"string item", two_point_file("[0.1, \"x\", 0.1, 1.0]"), not_four},
        {"not a list", two_point_file("0.5"), not_four},
        {"infinite value", two_point_file("[0.1, " + huge + ", 0.1, 1.0]"), prefix + "A value is not a finite number."},
        {"256 without image", "{\"edge_length\": 256, \"values\": []}", prefix + "A table of edge length 256 needs values_full."},
        {"256, image not a string", "{\"edge_length\": 256, \"values_full\": 5}", bad_image},
        {"256, garbage", "{\"edge_length\": 256, \"values_full\": \"AAAA\"}", bad_image},
        {"256, small image", "{\"edge_length\": 256, \"values_full\": \"" + png_base64(16, 16, 4) + "\"}",
         bad_image},
        {"256, data cut short",
         "{\"edge_length\": 256, \"values_full\": \"iVBORw0KGgoAAAANSUhEUgAAEAAAABAACAYAAADyoyQXAAAADElEQVR4nGNgoAwAAABAAAG3NHzvAAAAAElFTkSuQmCC\"}",
         prefix + "values_full must be a 4096 x 4096 image with alpha."},
        {"256, no alpha", "{\"edge_length\": 256, \"values_full\": \"" + png_base64(4096, 4096, 3) + "\"}",
         prefix + "values_full must be a 4096 x 4096 image with alpha."},
    };
    for (row const& r : rows) {
        // Three points a side match none of the edge lengths in the rows, so a resize made before
        // the checks are done would show.
        lut_rgba_variable lut = lut_fixtures::random_lut(3, 5, "before");
        lut_rgba_variable const before = lut;
        try {
            lut.load_vglut_bytes(r.text);
            ADD_FAILURE() << r.what << ": accepted";
        } catch (vg::exception const& e) {
            EXPECT_EQ(std::string(e.what()), r.message) << r.what;
        }
        // Runs after a refusal and after a wrongly accepted file alike. Only vg::exception is
        // caught above, so another type would end the test as a failure.
        EXPECT_TRUE(lut_fixtures::same_entries(lut, before)) << r.what << ": target changed";
    }
}

TEST(lut_vglut, files_unopenable_or_unwritable)
{
    QTemporaryDir dir;
    lut_rgba_variable lut = lut_fixtures::random_lut(3, 6, "before");
    lut_rgba_variable const before = lut;
    // A missing file and a directory are passed over without an exception, and the table keeps its
    // entries. Only content that was read and found malformed throws.
    EXPECT_NO_THROW(lut.load_vglut(dir.filePath("missing.vglut")));
    EXPECT_NO_THROW(lut.load_vglut(dir.path()));
    EXPECT_TRUE(lut_fixtures::same_entries(lut, before));

    QString const path = dir.filePath("old.vglut");
    lut_fixtures::write_file(path, "old table");
    {
        // 4913 values at about 42 characters each need some 200 KB, far above this limit, so the
        // save fails partway. The braces end the limit before the checks that follow.
        lut_fixtures::file_size_limit const limit(4096);
        EXPECT_FALSE(lut_fixtures::random_lut(17, 2).save_as_vglut(path, "n", "p", "a"));
    }
    // A failed save must leave the earlier file whole, so the path may not be truncated before the
    // new text is complete.
    EXPECT_EQ(lut_fixtures::read_file(path), "old table");
    // Exactly one file remains, so no partly written file may be left beside the old one.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
    // The folder does not exist, and saving does not create it. The failure comes back as false,
    // not as an exception.
    EXPECT_FALSE(lut.save_as_vglut(dir.filePath("none/x.vglut"), "n", "p", "a"));
}

}  // namespace
