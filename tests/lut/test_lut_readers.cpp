// The .cube and .3dl readers: the number reader's table, the formats'
// examples, files that read alike in every accepted spelling, and every
// refusal, after which the target table is exactly as before.
#include "lut/lut_fixtures.h"

#include <vg/core/exception.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using lut_fixtures::entry;
using vg::lut_rgba_variable;

// The expected result for tokens whose exponent overflows the double range, such as 1e999.
double const inf = std::numeric_limits<double>::infinity();

// Each token is read with 7 as the fallback value, which no valid token here yields, so a result
// of 7 means that nothing could be read, as for "abc" and the empty token. An overflowing token is
// not replaced by the fallback: it comes back as infinity, and the callers have to refuse it.
TEST(lut_readers, number_reader_table)
{
    struct row {
        char const* token;
        double expected;
    };
    // A lone comma is a decimal point, a separator that repeats is a grouping mark, and when both
    // kinds appear the last one is the decimal point, so "1,234.5" and "1.234,5" both give 1234.5.
    // Quotes around a number are dropped, and an exponent mark with no digits after it is ignored,
    // so "5e" is 5.
    row const rows[] = {
        {"0.5", 0.5},      {"0,5", 0.5},      {"1.000.000", 1000000}, {"1,234.5", 1234.5}, {"1.234,5", 1234.5},
        {"-0.25", -0.25},  {"1e5", 100000},   {"2.5E-1", 0.25},       {"+1", 1},           {"abc", 7},
        {"", 7},           {"1023", 1023},    {"0.0627", 0.0627},     {"\"12\"", 12},      {"1e999", inf},
        {"1e99999999999", inf}, {"1e-99999999999", 0}, {"5e", 5},
    };
    for (row const& r : rows)
        EXPECT_DOUBLE_EQ(vg::parse_lut_number(r.token, 7), r.expected) << r.token;
    // A mantissa of zeros beyond the double range stays zero.
    EXPECT_EQ(vg::parse_lut_number("0." + std::string(400, '0') + "1", 7), 0.0);
    // A zero mantissa with an overflowing exponent gives NaN, not zero. NaN is unequal to itself,
    // so this needs isnan and cannot be a row of the table. The .cube refusals use the same token
    // to get a NaN into a file.
    EXPECT_TRUE(std::isnan(vg::parse_lut_number("0e999", 7)));
}

// The last line has three different values, so a swap of channels shows up in the entry it lands
// in. Several tests share this text, and they edit copies of it.
QByteArray const warm_cube = "TITLE \"Warm\"\n"
                             "LUT_3D_SIZE 2\n"
                             "0 0 0\n"
                             "1 0 0\n"
                             "0 1 0\n"
                             "1 1 0\n"
                             "0 0 1\n"
                             "1 0 1\n"
                             "0 1 1\n"
                             "0.5 0.25 1\n";

// The file counts red fastest, but the table stores blue fastest, at index r * N * N + g * N + b.
// With N = 2 that is 4r + 2g + b, so the second line, with red index 1, lands in entry 4 and not
// in entry 1.
TEST(lut_readers, cube_example_places_lines_red_fastest)
{
    lut_rgba_variable lut;
    vg::load_cube_lut_bytes(lut, warm_cube, "warm.cube");
    EXPECT_EQ(lut.title(), "Warm");
    // A fatal check, like the size check below, because the indexing that follows would run past
    // the end of a smaller table.
    ASSERT_EQ(lut.edge_length(), 2u);
    auto const& e = lut.entries();
    ASSERT_EQ(e.size(), 8u);
    // Line 0 -> entry 0, line 1 (red index 1) -> entry 4, line 2 (green 1) -> entry 2.
    EXPECT_EQ(e[0].red, 0.0f);
    EXPECT_EQ(e[4].red, 1.0f);
    EXPECT_EQ(e[4].green, 0.0f);
    EXPECT_EQ(e[2].green, 1.0f);
    EXPECT_EQ(e[2].red, 0.0f);
    EXPECT_EQ(e[7].red, 0.5f);  // last line: blue, green, red all 1
    EXPECT_EQ(e[7].green, 0.25f);
    EXPECT_EQ(e[7].blue, 1.0f);
    // The .cube lines have no alpha column, so the reader fills in 1.
    EXPECT_EQ(e[7].alpha, 1.0f);
    // A title with spaces is kept whole.
    lut_rgba_variable titled;
    // QByteArray::replace changes the object it is called on, so it works on a temporary copy and
    // leaves the shared text as it was.
    vg::load_cube_lut_bytes(titled, QByteArray(warm_cube).replace("\"Warm\"", "\"Warm Day Look\""), "t.cube");
    EXPECT_EQ(titled.title(), "Warm Day Look");
}

// A 2-point cube with one data line to vary and seven fixed ones.
QByteArray one_value_cube(QByteArray const& header, QByteArray const& first_line)
{
    // The header is joined on directly, so it must be empty or end with its own line feed. The
    // varied line comes first and so lands in entry 0, where the test looks. With the seven zero
    // lines it makes the 2 * 2 * 2 = 8 lines that the size asks for.
    return header + "LUT_3D_SIZE 2\n" + first_line + "\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n";
}

// A value becomes (value - minimum) / span and is then clamped to 0 to 1. A span above 1 first
// grows by 1, so that a maximum of 1023 divides by 1024, while the unit domain keeps its span of
// 1.
TEST(lut_readers, cube_domain_scales_and_values_clamp_to_unit)
{
    struct row {
        char const* header;
        char const* line;
        float red;
    };
    // In the second row 1536 / 1024 = 1.5 is clamped to 1. In the last row the span is 1 - (-1) =
    // 2, which grows to 3, so 0 becomes (0 + 1) / 3. An empty header reads like the domain 0 to 1.
    row const rows[] = {
        {"DOMAIN_MAX 1023 1023 1023\n", "1023 0 0", 1023.0f / 1024},
        {"DOMAIN_MAX 1023 1023 1023\n", "1536 0 0", 1.0f},  // was 1.5, packed as 127
        {"DOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\n", "0.25 0 0", 0.25f},
        {"", "1.2 0 0", 1.0f},
        {"", "-0.2 0 0", 0.0f},
        {"DOMAIN_MIN -1 -1 -1\nDOMAIN_MAX 1 1 1\n", "0 0 0", 1.0f / 3},  // a span above 1 is increased by 1
    };
    for (row const& r : rows) {
        lut_rgba_variable lut;
        vg::load_cube_lut_bytes(lut, one_value_cube(r.header, r.line), "d.cube");
        EXPECT_FLOAT_EQ(lut.entries()[0].red, r.red) << r.header << r.line;
    }
}

TEST(lut_readers, cube_spellings_read_alike)
{
    // The plain text is read first, and every variant below must give the same entries.
    lut_rgba_variable reference;
    vg::load_cube_lut_bytes(reference, warm_cube, "warm.cube");
    using edit = std::function<QByteArray(QByteArray)>;
    // Each edit takes its text by value, so changing it in place leaves warm_cube alone and the
    // edits do not build on each other. In the last one a ninth data line follows the eight that
    // are needed, and the reader must ignore it.
    std::vector<std::pair<char const*, edit>> const spellings = {
        {"lower-case keywords", [](QByteArray t) { return t.replace("TITLE", "title").replace("LUT_3D_SIZE", "lut_3d_size"); }},
        {"CRLF", [](QByteArray t) { return t.replace("\n", "\r\n"); }},
        {"aligned with two spaces", [](QByteArray t) { return t.replace(" ", "  ").replace("TITLE  ", "TITLE "); }},
        {"tab separated", [](QByteArray t) { return t.replace("0 ", "0\t").replace("1 ", "1\t").replace("5 ", "5\t").replace("SIZE ", "SIZE\t"); }},
        {"indented", [](QByteArray t) { return t.replace("\n", "\n  "); }},
        {"comments, blank lines", [](QByteArray t) { return "# made by hand\n\n" + t.replace("0 1 0\n", "# middle\n\n0 1 0\n"); }},
        {"input range and unit domain", [](QByteArray t) { return "LUT_3D_INPUT_RANGE 0 1\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\n" + t; }},
        {"UTF-8 byte order mark", [](QByteArray t) { return "\xEF\xBB\xBF" + t; }},
        {"UTF-16 with byte order mark", [](QByteArray t) {
             QString const text = QString::fromUtf8(t);
             // The bytes FF FE mark little-endian UTF-16, and utf16() gives units in the byte
             // order of the host, so the two agree on a little-endian machine. The length must be
             // passed, at two bytes a unit, because ASCII text in UTF-16 has zero bytes that would
             // otherwise end the string early.
             return QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<char const*>(text.utf16()), text.size() * 2);
         }},
        {"no final line feed, trailing lines", [](QByteArray t) { t.chop(1); return t + "\n0.9 0.9 0.9\n"; }},
    };
    for (auto const& [what, change] : spellings) {
        lut_rgba_variable lut;
        QByteArray const text = change(warm_cube);
        // A throw here ends the whole test, so later spellings are not tried. The changed text is
        // printed to show what was refused.
        ASSERT_NO_THROW(vg::load_cube_lut_bytes(lut, text, "s.cube")) << what << "\n" << text.constData();
        EXPECT_TRUE(lut_fixtures::same_entries(lut, reference)) << what << "\n" << text.constData();
    }
}

// The refusal tests compare these messages in full, so a change of wording in a reader has to be
// made here too.
char const* const one_dimensional = "ERROR while loading CUBE LUT: One dimensional LUTs are not supported.";
char const* const cube_less = "ERROR while loading CUBE LUT: Less values than dimension^3 are not supported.";
char const* const cube_size = "ERROR while loading CUBE LUT: LUT_3D_SIZE must be a number from 2 to 255.";
char const* const cube_domain = "ERROR while loading CUBE LUT: DOMAIN_MIN must be below DOMAIN_MAX, both finite.";
char const* const dl3_short_range = "ERROR while loading 3DL LUT: Edge length is less than 2.";
char const* const dl3_long_range = "ERROR while loading 3DL LUT: Edge length is more than 255.";
char const* const dl3_less = "ERROR while loading 3DL LUT: Less values than needed.";
char const* const dl3_span = "ERROR while loading 3DL LUT: The input range is not a positive, finite span.";

// Eight valid data lines, enough for two points a side in either format. A row that uses them
// whole is refused for what stands before them, not for the data.
QByteArray eight_lines = "0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";

// One malformed file: a label for failure output, the bytes to load, and the complete message
// expected from the exception.
struct refusal {
    char const* what;
    QByteArray text;
    std::string message;
};

// Both formats share this loop, and the caller passes the reader to run. For each row it checks
// the exception type, the message and that the target is unchanged.
void expect_refusals(std::vector<refusal> const& rows,
                     std::function<void(lut_rgba_variable&, QByteArray const&)> const& load)
{
    for (refusal const& r : rows) {
        // The target starts with three points a side and a title, so a reader that clears or
        // resizes it before it has checked the whole file is caught by the comparison with the
        // copy.
        lut_rgba_variable lut = lut_fixtures::random_lut(3, 5, "before");
        lut_rgba_variable const before = lut;
        try {
            load(lut, r.text);
            // Reached only when the load returns normally. ADD_FAILURE does not leave the
            // function, so the target is still compared and the remaining rows still run.
            ADD_FAILURE() << r.what << ": accepted";
        } catch (vg::exception const& e) {
            EXPECT_EQ(std::string(e.what()), r.message) << r.what;
        } catch (...) {
            // Without this branch an exception of another type would leave the loop and hide the
            // results of the later rows.
            ADD_FAILURE() << r.what << ": not a vg::exception";
        }
        EXPECT_TRUE(lut_fixtures::same_entries(lut, before)) << r.what << ": target changed";
    }
}

TEST(lut_readers, cube_refusals_leave_target_unchanged)
{
    QByteArray const size2 = "LUT_3D_SIZE 2\n";
    std::vector<refusal> const rows = {
        {"no size line", eight_lines, one_dimensional},
        {"1D table", "LUT_1D_SIZE 8\n" + eight_lines, one_dimensional},
        {"1D shaper before the cube", "LUT_1D_SIZE 2\nLUT_3D_SIZE 2\n0 0 0\n1 1 1\n" + eight_lines, one_dimensional},
        {"size -", "LUT_3D_SIZE -\n" + eight_lines, cube_size},
        {"size beyond int", "LUT_3D_SIZE 99999999999\n" + eight_lines, cube_size},
        {"size 2000", "LUT_3D_SIZE 2000\n" + eight_lines, cube_size},
        {"size 1", "LUT_3D_SIZE 1\n0 0 0\n", cube_size},
        {"size 256 (complete-table mark)", "LUT_3D_SIZE 256\n" + eight_lines, cube_size},
        {"seven lines", size2 + eight_lines.left(eight_lines.lastIndexOf("1 1 1")), cube_less},
        {"no data", size2, cube_less},
        {"255 points, short file", "LUT_3D_SIZE 255\n" + eight_lines, cube_less},
        {"empty domain", "DOMAIN_MIN 1 1 1\nDOMAIN_MAX 1 1 1\n" + size2 + eight_lines, cube_domain},
        {"reversed domain", "DOMAIN_MIN 0 1 0\nDOMAIN_MAX 1 0 1\n" + size2 + eight_lines, cube_domain},
        {"infinite domain", "DOMAIN_MAX 1 1e999 1\n" + size2 + eight_lines, cube_domain},
        {"infinite value", size2 + "0 0 0\n1 0 0\n0 1 0\n1 1e999 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n",
         "ERROR while loading CUBE LUT: Value in line 5 is not a finite number."},
        {"NaN value", size2 + "0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n0e999 1 1\n",
         "ERROR while loading CUBE LUT: Value in line 9 is not a finite number."},
    };
    expect_refusals(rows, [](lut_rgba_variable& lut, QByteArray const& text) { vg::load_cube_lut_bytes(lut, text, "x.cube"); });
}

// A 10-bit .3dl identity of 2 points, blue fastest.
QByteArray const small_3dl = "3DMESH\n"
                             "Mesh 4 12\n"
                             "0 1023\n"
                             "0 0 0\n"
                             "0 0 1023\n"
                             "0 1023 0\n"
                             "0 1023 1023\n"
                             "1023 0 0\n"
                             "1023 0 1023\n"
                             "1023 1023 0\n"
                             "1023 1023 1023\n"
                             "LUT8\n"
                             "gamma 1.0\n";

// The lines of a .3dl file are already in table order, so the second data line is entry 1 and the
// fifth is entry 4. The line of input points gives N by its count, here two, and its maximum of
// 1023 gives the divisor 1024. The mesh, LUT8 and gamma lines add no entries.
TEST(lut_readers, dl3_reads_blue_fastest_and_normalises_by_bit_depth)
{
    lut_rgba_variable lut;
    vg::load_3dl_lut_bytes(lut, small_3dl, "small.3dl");
    ASSERT_EQ(lut.edge_length(), 2u);
    auto const& e = lut.entries();
    EXPECT_EQ(lut.title(), "");
    EXPECT_FLOAT_EQ(e[1].blue, 1023.0f / 1024);  // entry 1: blue node 1
    EXPECT_EQ(e[1].red, 0.0f);
    EXPECT_FLOAT_EQ(e[4].red, 1023.0f / 1024);  // entry 4: red node 1
    EXPECT_EQ(e[4].blue, 0.0f);
    EXPECT_EQ(e[7].alpha, 1.0f);

    // Comments between data lines, CRLF, tabs and double spaces read alike.
    QByteArray spelled = small_3dl;
    // The order of the two replacements matters: once the line feeds are CRLF, the pattern ending
    // in a bare line feed no longer matches. The second call also converts the inserted comment
    // line.
    spelled.replace("0 1023 0\n", "# a comment\n0\t1023  0\n").replace("\n", "\r\n");
    lut_rgba_variable same;
    vg::load_3dl_lut_bytes(same, spelled, "spelled.3dl");
    EXPECT_TRUE(lut_fixtures::same_entries(same, lut));

    // 17 input points from 0 to 1023 give N = 17.
    QByteArray range = "0";
    // The points are 0, 64, 128 and so on up to 960. The last would be 16 * 64 = 1024 and is
    // capped at 1023.
    for (int i = 1; i < 17; ++i)
        range += " " + QByteArray::number(std::min(64 * i, 1023));
    QByteArray big = range + "\n";
    // 17^3 = 4913 lines are needed. Blue runs fastest, so i % 17 is the blue index, and the red
    // value rises with it: entry 16 gets red 16 * 64 = 1024, which must read as 1.
    for (int i = 0; i < 17 * 17 * 17; ++i)
        big += QByteArray::number(i % 17 * 64) + " 0 0\n";
    lut_rgba_variable seventeen;
    vg::load_3dl_lut_bytes(seventeen, big, "big.3dl");
    EXPECT_EQ(seventeen.edge_length(), 17u);
    EXPECT_FLOAT_EQ(seventeen.entries()[16].red, 1024.0f / 1024);
}

TEST(lut_readers, dl3_data_above_stated_maximum_warns_and_uses_its_own)
{
    QByteArray text = small_3dl;
    // Only the last data line matches, so a single value rises above the stated 1023.
    text.replace("1023 1023 1023\n", "4095 1023 1023\n");
    // The capture must exist before the load to collect its warning.
    lut_fixtures::warning_capture warnings;
    lut_rgba_variable lut;
    vg::load_3dl_lut_bytes(lut, text, "deep.3dl");
    ASSERT_EQ(warnings.messages().size(), 1u);
    EXPECT_EQ(warnings.messages()[0],
              "deep.3dl: Actual maximum data value is 4095 which differs from value indicated in file 1023");
    // The larger maximum sets the divisor for the whole table, not only for the value that
    // exceeded it: 4095 gives 4096, so the green value of 1023 now reads as about 0.25.
    EXPECT_FLOAT_EQ(lut.entries()[7].red, 4095.0f / 4096);
    EXPECT_FLOAT_EQ(lut.entries()[7].green, 1023.0f / 4096);
}

TEST(lut_readers, dl3_refusals_leave_target_unchanged)
{
    // The numbers 0 to 255 make 256 input points, one more than the longest edge accepted.
    QByteArray too_wide = "0";
    for (int i = 1; i < 256; ++i)
        too_wide += " " + QByteArray::number(i);
    std::vector<refusal> const rows = {
        {"one input point", "0\n" + eight_lines, dl3_short_range},
        {"256 input points", too_wide + "\n" + eight_lines, dl3_long_range},
        {"seven lines", "0 1023\n" + eight_lines.left(eight_lines.lastIndexOf("1 1 1")), dl3_less},
        {"no range line", "3DMESH\n# nothing\n", dl3_less},
        {"infinite value", "0 1023\n0 0 0\n0 0 1\n0 1 0\n0 1 1\n1 0 0\n1 0 1e999\n1 1 0\n1 1 1\n",
         "ERROR while loading 3DL LUT: Value in line 7 is not a finite number."},
        {"start above maximum", "2000 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n", dl3_span},
    };
    expect_refusals(rows, [](lut_rgba_variable& lut, QByteArray const& text) { vg::load_3dl_lut_bytes(lut, text, "x.3dl"); });
}

// A path that cannot be read as a regular file is no error to the caller: the load returns without
// throwing and the table stays as it was. This differs from malformed content, which throws.
TEST(lut_readers, files_missing_or_not_regular_change_nothing)
{
    QTemporaryDir dir;
    lut_rgba_variable lut = lut_fixtures::random_lut(3, 9, "before");
    lut_rgba_variable const before = lut;
    // /dev/zero can be opened but never reaches its end, so a reader that tried to take in the
    // whole file would not return.
    for (QString const& path : {dir.filePath("missing.cube"), dir.path(), QString("/dev/zero")}) {
        EXPECT_NO_THROW(vg::load_cube_lut(lut, path)) << path.toStdString();
        EXPECT_NO_THROW(vg::load_3dl_lut(lut, path)) << path.toStdString();
        EXPECT_TRUE(lut_fixtures::same_entries(lut, before)) << path.toStdString();
    }
    // A real file goes through the same reader as the bytes.
    lut_fixtures::write_file(dir.filePath("warm.cube"), warm_cube);
    vg::load_cube_lut(lut, dir.filePath("warm.cube"));
    EXPECT_EQ(lut.title(), "Warm");
    lut_fixtures::write_file(dir.filePath("small.3dl"), small_3dl);
    vg::load_3dl_lut(lut, dir.filePath("small.3dl"));
    EXPECT_EQ(lut.edge_length(), 2u);
    // A .3dl load replaces the title as well, so "Warm" from the load before it must be gone.
    EXPECT_EQ(lut.title(), "");
}

}  // namespace
