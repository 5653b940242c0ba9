/*
 * Checks how a brush record travels between its fields, a packet of typed lists, the hexadecimal
 * text kept in an image description, and back. Most tests start from one default record, change
 * some fields, write it with description_text and read it with read_description, then compare
 * fields or the text written a second time. Others call single steps directly: finding the record
 * in surrounding text, mapping lists to fields, polygon JSON, UTF-16 paths, file names and
 * thumbnails. The last test covers the step after reading, where fit_to_photo limits the stored
 * values to a given picture size and drops unusable ones. Input that cannot be used is expected to
 * leave a field unset or a message behind, while the rest of the record stays.
 */
#include "files/brush_record.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>

using namespace brush_file;

namespace {

// The record of a 64 x 48 subject as the window writes it with its defaults:
// background type 0, green key, LUT off, full-frame output rectangle, LUT
// intensity 100 %, shadow 150 / 100 / 50, no thumbnail, no polygons.
record default_record()
{
    // The fields are optional, so each one is set here even where its value is zero or empty. A
    // field left unset means that the record did not contain it, which the tests on short records
    // rely on.
    record r;
    r.shrink_mask = false;
    r.auto_optimize = false;
    r.background_type = 0;
    r.chromakey_color = 2;
    r.mask_blur_alt = false;
    r.artificial_shadow = false;
    r.lut_disabled = true;
    r.mask_shift = shift{0, 0};
    // Order is left, right, top, bottom, and the edges are the last valid pixel positions: 64
    // columns give 63 and 48 rows give 47.
    r.output_rect = rect_edges{0, 63, 0, 47};
    r.placement = photo_placement{0, 0, 5};
    r.chroma_factor = 0;
    r.desaturate_key = 0;
    // Stored in thousandths of a percent, so 100 % is 100000.
    r.lut_intensity = 100000;
    r.rotation = 0;
    r.optimizer = optimizer_points{0.0f, 1.0f, 0.5f};
    r.photo_scale = 1.0f;
    r.stain_remover = 0.0f;
    r.hole_remover = 0.0f;
    r.mask_blur = 0.0f;
    r.mask_enlarge = 0.0f;
    r.shadow_blur = 150.0f;
    r.shadow_strength = 100.0f;
    r.shadow_vertical_offset = 50.0f;
    // Paths, thumbnail and polygons are present but empty. They still take their places in the
    // string list, and the empty polygon list is written as the two characters "[]".
    r.paths = file_paths{};
    r.thumbnail_png = std::string();
    r.polygons = std::vector<mask_polygon>{};
    return r;
}

// Each numeric list is a type byte, a one-byte count and little-endian values: 12 07 opens the
// seven uint8 values, 15 0D the thirteen int32 values, 19 0B the eleven floats. For example,
// A0860100 is the LUT intensity 100000 and 00001643 is the shadow blur 150. A string is 0C with a
// four-byte length: two paths, the thumbnail, the polygons as 5B5D ("[]"), and last the word
// "end", whose digits 656E64 close the record.
std::string const default_hex =
    "0142120700000002000001150D0000000000000000000000003F000000000000002F0000000000000000000000050000000000000000"
    "000000A086010000000000190B000000000000803F0000003F0000803F00000000000000000000000000000000000016430000C84200"
    "0048420C000000000C000000000C000000000C020000005B5D0C03000000656E64";

// Builds binary data from numbers. Zero bytes are kept because the string grows by push_back and
// does not stop at a terminator, and values above 127 such as 0x89 keep their bit pattern in the
// cast.
std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

// Gives neighbouring pixels different colours, so a shifted, mirrored or cropped picture does not
// compare equal. At the largest size used, 76 x 51, red reaches 225 and green 250, so neither
// wraps. Alpha is fully opaque.
QImage test_canvas(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgba(x * 3, y * 5, (x + y) & 255, 255));
    return image;
}

}  // namespace

TEST(BrushRecord, KnownRecordIsByteExactBothWays)
{
    std::string const hex = description_text(default_record());
    EXPECT_EQ(hex, default_hex);

    std::optional<description_contents> const back = read_description(default_hex);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->skipped.isEmpty());
    // Writing the fields again and comparing the whole text also covers the fields that are not
    // checked one by one below.
    EXPECT_EQ(description_text(back->fields), default_hex);
    record const& f = back->fields;
    EXPECT_EQ(f.chromakey_color, 2);
    EXPECT_EQ(f.lut_disabled, true);
    EXPECT_EQ(f.output_rect->right, 63);
    EXPECT_EQ(f.output_rect->bottom, 47);
    EXPECT_EQ(f.placement->background_blur, 5);
    EXPECT_EQ(f.lut_intensity, 100000);
    EXPECT_EQ(f.shadow_vertical_offset, 50.0f);
    EXPECT_TRUE(f.polygons->empty());
    EXPECT_TRUE(back->thumbnail.isNull());
}

// A record cut inside its int32 list (13 values announced, 4 bytes left):
// the fields before the cut are read, and the cut is named.
TEST(BrushRecord, CutShortRecordKeepsWhatCameBeforeAndSaysWhere)
{
    std::size_t const int32_list = default_hex.find("150D");
    ASSERT_EQ(int32_list, 22u);  // int8 [66] and the uint8 list before it
    // Keeps 26 digits, up to and including the count 0D, then adds one zero byte and the end
    // marker. The marker lets the record be found in the text at all, but its three bytes then
    // count as list data, which gives the 1 + 3 = 4 bytes in the message. Digit 22 is byte 11, the
    // place the message names.
    std::optional<description_contents> const back =
        read_description(default_hex.substr(0, int32_list + 4) + "00" + "656E64");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->fields.chromakey_color, 2);
    EXPECT_EQ(back->fields.lut_disabled, true);
    // The shift would be the first two int32 values, yet it is unset too: a list that is cut gives
    // no values at all. The lists behind it are lost with it.
    EXPECT_FALSE(back->fields.mask_shift);
    EXPECT_FALSE(back->fields.optimizer);
    EXPECT_FALSE(back->fields.polygons);
    EXPECT_EQ(back->skipped,
              QStringList{"settings from byte 11 on (the record is cut short: its int32 list announces 13 values "
                          "with only 4 bytes left)"});
}

TEST(BrushRecord, EveryFieldSurvivesTheDescription)
{
    record r = default_record();
    r.shrink_mask = true;
    r.auto_optimize = true;
    // The background path set below is written only with this type. With type 1 it would be stored
    // as an empty string and the path comparison would fail.
    r.background_type = 3;
    r.chromakey_color = 1;
    r.mask_blur_alt = true;
    r.artificial_shadow = true;
    r.lut_disabled = false;
    r.mask_shift = shift{-3, 12};
    r.output_rect = rect_edges{10, 5000, 20, 3000};
    r.placement = photo_placement{-40, 17, 99};
    r.chroma_factor = 2500;
    r.desaturate_key = 77000;
    r.lut_intensity = 50000;
    r.rotation = -179500;
    r.optimizer = optimizer_points{0.05f, 0.95f, 0.4f};
    r.photo_scale = 0.731f;
    r.stain_remover = 12.5f;
    r.hole_remover = 3.0f;
    r.mask_blur = 1.0f;
    r.mask_enlarge = 7.25f;
    r.shadow_blur = 1.5f;
    r.shadow_strength = 2.5f;
    r.shadow_vertical_offset = -8.0f;
    // The emoji lies outside the 16-bit range and needs two UTF-16 units, so the path also covers
    // surrogate pairs.
    r.paths = file_paths{QStringLiteral("/Bilder/Hintergrund \u00e4\U0001F600.jpg"), QStringLiteral("/luts/warm.cube")};
    r.thumbnail_png = thumbnail_png(test_canvas(75, 25));
    // Coordinates may lie outside 0 to 1. They are written with six decimals, so these short
    // values come back as the same floats, while a value such as 0.1234567f would not compare
    // equal below.
    r.polygons = std::vector<mask_polygon>{{{{0.1f, 0.2f}, {-0.5f, 1.5f}, {0.25f, 0.75f}}, true},
                                           {{{0.5f, 0.5f}}, false}};

    std::optional<description_contents> const back = read_description(description_text(r));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->skipped.isEmpty()) << back->skipped.join("; ").toStdString();
    EXPECT_EQ(description_text(back->fields), description_text(r));
    EXPECT_EQ(back->fields.paths->background, r.paths->background);
    EXPECT_EQ(back->fields.rotation, -179500);
    ASSERT_EQ(back->fields.polygons->size(), 2u);
    EXPECT_EQ((*back->fields.polygons)[0].nodes, (*r.polygons)[0].nodes);
    EXPECT_TRUE((*back->fields.polygons)[0].white);
    EXPECT_FALSE((*back->fields.polygons)[1].white);
    EXPECT_EQ(back->thumbnail.size(), QSize(75, 25));
    // QImage comparison looks at the pixel format as well as the pixels, and the decoder may
    // choose another format, hence the conversion first.
    EXPECT_EQ(back->thumbnail.convertToFormat(QImage::Format_ARGB32), test_canvas(75, 25));
}

TEST(BrushRecord, Utf16PathsAndTheBackgroundRule)
{
    record r = default_record();
    r.paths = file_paths{QStringLiteral("/a.png"), QString()};
    r.background_type = 3;
    // The string as it stands in the packet: type 0C, length 12 as four little-endian bytes, then
    // the six characters of "/a.png" at two bytes each, low byte first. The five leading bytes are
    // cut off below to get the bare value.
    std::string const item = bytes({0x0C, 0x0C, 0, 0, 0, 0x2F, 0, 0x61, 0, 0x2E, 0, 0x70, 0, 0x6E, 0, 0x67, 0});
    EXPECT_NE(to_packet(r).serialize(false).find(item), std::string::npos);
    EXPECT_EQ(to_packet(r).string_values[0], item.substr(5));

    r.background_type = 1;  // the background path is stored only with the image background
    // The slot stays in the list as an empty string, so the strings behind it keep their
    // positions.
    EXPECT_EQ(to_packet(r).string_values[0], "");

    EXPECT_EQ(from_utf16_bytes(utf16_bytes(QStringLiteral("\u00e9\U0001F600"))), QStringLiteral("\u00e9\U0001F600"));
    // The explicit length 3 is needed because the constructor would otherwise stop at the zero
    // byte. The first two bytes form "a", and the third has no partner.
    EXPECT_EQ(from_utf16_bytes(std::string("a\0b", 3)), QStringLiteral("a"));  // odd last byte dropped
}

TEST(BrushRecord, PolygonText)
{
    std::vector<mask_polygon> const one{{{{0.1f, 0.2f}}, true}};
    EXPECT_EQ(polygons_to_json(one), "[{\n    \"white\": true,\n    \"points\": [[0.100000, 0.200000]]\n}]");
    EXPECT_EQ(polygons_to_json({}), "[]");

    struct reading_case {
        char const* text;
        std::vector<mask_polygon> expected;
        // Number of messages, not of dropped points: the case with several overflowing points
        // still expects one.
        int skipped;
    };
    // The first three cases lose parts without a message. The whole-number pair [1, 2] and the
    // single number [0.3] are left out, a third coordinate is ignored, "white": 1 counts as false,
    // and an entry without usable points or one that is not an object disappears. Text that is not
    // a list, including empty text, gives one message, but "[]" is a valid empty list and gives
    // none.
    reading_case const cases[] = {
        {"[{\"white\": true, \"points\": [[0.1, 0.2], [1, 2], [0.3]]}]", {{{{0.1f, 0.2f}}, true}}, 0},
        {"[{\"points\": [[0.5, 0.5, 9.0]], \"white\": 1}]", {{{{0.5f, 0.5f}}, false}}, 0},
        {"[{\"white\": true, \"points\": []}, 7, {\"points\": [[0.25, 0.5]], \"white\": false}]",
         {{{{0.25f, 0.5f}}, false}},
         0},
        // An exponent ends the number token ("1.0e39, 0.5" reads as 1.0e39, 39,
        // 0.5); a double beyond float becomes infinite and its point is dropped.
        {"[{\"white\": true, \"points\": [[1.0e39, 0.5], [0.5, -1.0e300], [1e39, 0.5], [0.5, 0.5]]}]",
         {{{{0.5f, 0.5f}}, true}},
         1},
        {"[{\"white\": true, \"points\": [[0.5, 1.0e39]]}]", {}, 1},
        {"{\"white\": true}", {}, 1},
        {"", {}, 1},
        {"[]", {}, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        QStringList skipped;
        std::vector<mask_polygon> const read = polygons_from_json(c.text, &skipped);
        // Stops this test on a wrong count, because the loop below indexes both vectors with the
        // same i.
        ASSERT_EQ(read.size(), c.expected.size());
        for (std::size_t i = 0; i < read.size(); ++i) {
            EXPECT_EQ(read[i].nodes, c.expected[i].nodes);
            EXPECT_EQ(read[i].white, c.expected[i].white);
        }
        EXPECT_EQ(skipped.size(), c.skipped) << skipped.join("; ").toStdString();
    }
}

TEST(BrushRecord, TakingTheRecordOutOfTheTagText)
{
    struct extraction_case {
        char const* name;
        std::string text;
        bool found;
    };
    // The only end marker stands before the start, and the closing "end" is replaced by one zero
    // byte. Its string still announces three bytes with one left, so it is dropped and four of the
    // five strings remain.
    std::string const end_first = "656E64 " + default_hex.substr(0, default_hex.size() - 6) + "00";
    extraction_case const cases[] = {
        {"bare", default_hex, true},
        {"text around it", "Brush: " + default_hex + " (Halvern)", true},
        {"hex digits behind it", default_hex + "00656E64", true},
        {"end marker only before the start: to the end of the text", end_first, true},
        {"lower case is not found", "0142120700000002000001150d656e64", false},
        {"no start", default_hex.substr(4), false},
        {"no end", default_hex.substr(0, default_hex.size() - 6), false},
        {"empty", "", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<vg::packet> const p = packet_from_description(c.text);
        ASSERT_EQ(p.has_value(), c.found);
        if (c.found) {
            EXPECT_EQ(p->int8_values, std::vector<std::int8_t>{66});
            EXPECT_EQ(p->int32_values.size(), 13u);
            EXPECT_EQ(p->float_values.size(), 11u);
        }
    }
    // The end-first case reads to the end: the last string is cut, the rest stays.
    EXPECT_EQ(packet_from_description(end_first)->string_values.size(), 4u);

    // Lower-case digits inside a found piece decode as upper case.
    std::string mixed = default_hex;
    // Leaves the first four and the last six digits as they are, since the end marker is matched
    // in upper case only. Everything between them is lowered.
    for (std::size_t i = 4; i + 6 < mixed.size(); ++i)
        mixed[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(mixed[i])));
    EXPECT_EQ(packet_from_description(mixed)->serialize(false), packet_from_description(default_hex)->serialize(false));
}

TEST(BrushRecord, EndMarkerBytesInsideTheThumbnailDoNotCutTheRecord)
{
    record r = default_record();
    // "end" on a byte boundary, and its digits across byte boundaries.
    r.thumbnail_png = bytes({0x89, 0x65, 0x6E, 0x64, 0x00, 0x06, 0x56, 0xE6, 0x40, 0x65, 0x6E, 0x64});
    r.polygons = std::vector<mask_polygon>{{{{0.3f, 0.4f}}, true}};
    std::string const hex = description_text(r);
    ASSERT_LT(hex.find("656E64"), hex.size() - 6);

    std::optional<description_contents> const back = read_description("Description: " + hex + "\n");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->fields.thumbnail_png, r.thumbnail_png);
    // Polygons follow the thumbnail in the string list, so finding them shows that reading went on
    // past the marker digits.
    ASSERT_EQ(back->fields.polygons->size(), 1u);
    EXPECT_EQ(back->fields.polygons->front().nodes.front(), (vg::point_2d_f{0.3f, 0.4f}));
    EXPECT_EQ(description_text(back->fields), hex);
}

// Calls from_packet directly with short lists. Fields are filled by position, and a field whose
// values are not all there stays unset instead of getting a default.
TEST(BrushRecord, FieldsFollowTheListLengths)
{
    vg::packet p;
    p.int8_values = {66};
    p.uint8_values = {1, 1, 3};
    p.int32_values = {4, 5, 1, 2, 3, 4};  // six: rectangle, no placement
    p.float_values = {0.1f, 0.9f};        // two: midrange 0.5
    // The third string is not taken as the thumbnail while it is the last one. It is read only
    // once a fourth follows, just as in a complete record the string "end" stands behind the
    // polygons.
    p.string_values = {"", "", "thumb"};  // three: paths only

    record const r = from_packet(p);
    EXPECT_EQ(r.shrink_mask, true);
    EXPECT_EQ(r.auto_optimize, true);
    EXPECT_EQ(r.background_type, 3);
    EXPECT_FALSE(r.chromakey_color);
    EXPECT_FALSE(r.lut_disabled);
    EXPECT_EQ(r.mask_shift->x, 4);
    EXPECT_EQ(r.mask_shift->y, 5);
    ASSERT_TRUE(r.output_rect);
    // The values 1, 2, 3, 4 are left, right, top, bottom, so x is 1, y is 3, and width and height
    // are the differences 2 - 1 and 4 - 3.
    EXPECT_EQ(rect_of(*r.output_rect), QRectF(1, 3, 1, 1));
    EXPECT_FALSE(r.placement);
    EXPECT_FALSE(r.chroma_factor);
    ASSERT_TRUE(r.optimizer);
    EXPECT_EQ(r.optimizer->midrange, 0.5f);
    EXPECT_FALSE(r.photo_scale);
    EXPECT_FALSE(r.stain_remover);
    EXPECT_TRUE(r.paths);
    EXPECT_FALSE(r.thumbnail_png);
    EXPECT_FALSE(r.polygons);

    // Appends four zeros: values seven to nine make up the placement and the tenth the chroma
    // factor, while the desaturate key would need an eleventh. Likewise, the six floats are three
    // optimizer points, the scale, the stain remover and the hole remover.
    p.int32_values.resize(10);
    p.float_values = {0.1f, 0.9f, 0.3f, 2.0f, 5.0f, 6.0f};
    p.string_values.push_back("x");
    record const longer = from_packet(p);
    EXPECT_TRUE(longer.placement);
    EXPECT_TRUE(longer.chroma_factor);
    EXPECT_FALSE(longer.desaturate_key);
    EXPECT_EQ(longer.optimizer->midrange, 0.3f);
    EXPECT_EQ(longer.photo_scale, 2.0f);
    EXPECT_EQ(longer.hole_remover, 6.0f);
    EXPECT_FALSE(longer.mask_blur);
    EXPECT_EQ(longer.thumbnail_png, "thumb");
    EXPECT_FALSE(longer.polygons);

    // An empty packet is accepted and gives unset fields.
    EXPECT_FALSE(from_packet(vg::packet()).shrink_mask);
}

// The ending is cut at the last dot of the file name, so "a.b.tif" keeps "a.b". An empty path
// stays empty and does not become a bare ".brush".
TEST(BrushRecord, SideFileNamesAndThumbnailKeys)
{
    struct name_case {
        char const* image;
        char const* side_file;
        char const* key;
    };
    name_case const cases[] = {
        {"a/b/photo.tif", "a/b/photo.brush", "a/b/photo"},
        {"/shots/a.b.tif", "/shots/a.b.brush", "/shots/a.b"},
        {"/shots/photo.", "/shots/photo.brush", "/shots/photo"},
        // No dot in the file name: the whole path, even in a dotted folder.
        {"a/b.c/photo", "a/b.c/photo.brush", "a/b.c/photo"},
        {"photo", "photo.brush", "photo"},
        {"", "", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.image);
        QString const side_file = side_file_path(QString::fromUtf8(c.image));
        EXPECT_EQ(side_file, QString::fromUtf8(c.side_file));
        EXPECT_EQ(thumbnail_key(QString::fromUtf8(c.image)), QString::fromUtf8(c.key));
        // The image and its side file must give the same key, so that a thumbnail can be looked up
        // from either name.
        EXPECT_EQ(thumbnail_key(side_file), QString::fromUtf8(c.key));
    }
    // Cutting at the dot of the folder "b.c" would give both photos the same side file
    // "a/b.brush".
    EXPECT_NE(side_file_path("a/b.c/photo"), side_file_path("a/b.c/other"));
}

TEST(BrushRecord, ThumbnailLayout)
{
    struct layout_case {
        QRect subject;
        QSize photo;
        QSize canvas;
        QSize scaled_photo;
        QRect crop;
    };
    // The subject has to fit 75 x 50 and the factor is the smaller of both ratios. For 300 x 100
    // these are 0.25 and 0.5, so the canvas is 75 x 25. In the fourth case the same factor scales
    // the 1000 x 500 photo to 250 x 125 and moves the corner (100, 50) to (25, 12), with 12.5 cut
    // to 12. A 20 x 10 subject still gets a canvas in its proportions, 75 x 37, but the photo
    // keeps its size. For 800 x 10 the height would be 0.9375 and is raised to 1.
    layout_case const cases[] = {
        {QRect(0, 0, 300, 100), QSize(300, 100), QSize(75, 25), QSize(75, 25), QRect(0, 0, 75, 25)},
        {QRect(0, 0, 100, 100), QSize(100, 100), QSize(50, 50), QSize(50, 50), QRect(0, 0, 50, 50)},
        {QRect(0, 0, 150, 100), QSize(150, 100), QSize(75, 50), QSize(75, 50), QRect(0, 0, 75, 50)},
        {QRect(100, 50, 300, 100), QSize(1000, 500), QSize(75, 25), QSize(250, 125), QRect(25, 12, 75, 25)},
        {QRect(5, 5, 20, 10), QSize(40, 30), QSize(75, 37), QSize(40, 30), QRect(5, 5, 20, 10)},  // never enlarged
        // Very wide or tall subjects keep at least one pixel everywhere.
        {QRect(0, 0, 800, 10), QSize(800, 10), QSize(75, 1), QSize(75, 1), QRect(0, 0, 75, 1)},
        {QRect(0, 0, 10, 800), QSize(10, 800), QSize(1, 50), QSize(1, 50), QRect(0, 0, 1, 50)},
        {QRect(0, 0, 100000, 1), QSize(100000, 1), QSize(75, 1), QSize(75, 1), QRect(0, 0, 75, 1)},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.subject.width() << " x " << c.subject.height());
        thumbnail_layout const t = layout_thumbnail(c.subject, c.photo);
        EXPECT_EQ(t.canvas, c.canvas);
        EXPECT_EQ(t.scaled_photo, c.scaled_photo);
        EXPECT_EQ(t.crop, c.crop);
    }
}

TEST(BrushRecord, StoredThumbnails)
{
    QImage const canvas = test_canvas(75, 50);
    std::string const png = thumbnail_png(canvas);
    QString problem;
    EXPECT_EQ(thumbnail_from_png(png, &problem).convertToFormat(QImage::Format_ARGB32), canvas);
    EXPECT_TRUE(problem.isEmpty());

    // An empty string means that no thumbnail was stored, which is not a problem and gives no
    // message.
    EXPECT_TRUE(thumbnail_from_png("", &problem).isNull());
    EXPECT_TRUE(problem.isEmpty());

    struct refused_case {
        char const* name;
        std::string data;
    };
    std::string huge_claim = png;  // a header claiming 100000 x 100000, the data unchanged
    // In a PNG, width and height are two big-endian 32-bit numbers at bytes 16 and 20. The bytes
    // 00 01 86 A0 are 100000.
    huge_claim.replace(16, 8, bytes({0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0}));
    std::string corrupt = png;
    // The signature and header chunk end at byte 32, so the size stays readable and only the data
    // behind it is spoiled. The "header only" case below keeps 24 bytes, which end right after the
    // height.
    corrupt.replace(40, 20, std::string(20, '\x55'));
    refused_case const refused[] = {
        {"one column too wide", thumbnail_png(test_canvas(76, 50))},
        {"one row too high", thumbnail_png(test_canvas(75, 51))},
        {"header claims more", huge_claim},
        {"not a PNG", "GIF89a........................"},
        {"header only", png.substr(0, 24)},
        {"corrupt data", corrupt},
    };
    for (auto const& c : refused) {
        SCOPED_TRACE(c.name);
        // Without this, a message left by the previous case would satisfy the check below.
        problem.clear();
        EXPECT_TRUE(thumbnail_from_png(c.data, &problem).isNull());
        EXPECT_FALSE(problem.isEmpty());
    }

    record r = default_record();
    r.thumbnail_png = thumbnail_png(test_canvas(76, 50));
    std::optional<description_contents> const back = read_description(description_text(r));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->thumbnail.isNull());  // filed as a null image
    EXPECT_EQ(back->skipped.size(), 1);
    EXPECT_TRUE(back->fields.polygons);  // the rest of the record stays
}

TEST(BrushRecord, FittingARecordToThePhoto)
{
    record r = default_record();
    // Edges are limited to 0 to 63 and 0 to 47, one less than the picture size. This happens
    // without a message, unlike the dropped values further down.
    r.output_rect = rect_edges{-50, 100000, -7, 100000};
    EXPECT_TRUE(fit_to_photo(r, 64, 48).isEmpty());
    EXPECT_EQ(rect_of(*r.output_rect), QRectF(0, 0, 63, 47));

    struct rect_case {
        rect_edges stored;
        int width, height;
        QRectF expected;
    };
    // The edges have to be limited before they are subtracted, since INT_MAX - INT_MIN overflows
    // an int. In the third case left becomes 63 and right becomes 0; a right edge before the left
    // one gives width 0 at the left edge, not a negative width, and the same holds for 40 and 10
    // vertically. One zero dimension is enough to keep the rectangle as stored, here 100000 + 50
    // wide and 100000 + 7 high.
    rect_case const rects[] = {
        {{10, 20, 5, 30}, 64, 48, QRectF(10, 5, 10, 25)},
        {{INT_MIN, INT_MAX, INT_MIN, INT_MAX}, 64, 48, QRectF(0, 0, 63, 47)},
        {{INT_MAX, INT_MIN, 40, 10}, 64, 48, QRectF(63, 40, 0, 0)},
        // No picture yet (the aligned mask is made later): kept as stored.
        {{5, 9, 5, 9}, 0, 0, QRectF(5, 5, 4, 4)},
        {{-50, 100000, -7, 100000}, 64, 0, QRectF(-50, -7, 100050, 100007)},
    };
    for (auto const& c : rects) {
        // Only the rectangle is set, so this also runs fit_to_photo on a record whose other fields
        // are unset.
        record fitted;
        fitted.output_rect = c.stored;
        fit_to_photo(fitted, c.width, c.height);
        EXPECT_EQ(rect_of(*fitted.output_rect), c.expected);
    }

    float const nan = std::numeric_limits<float>::quiet_NaN();
    float const inf = std::numeric_limits<float>::infinity();
    struct ignore_case {
        char const* name;
        void (*spoil)(record&);
        bool (*ignored)(record const&);
    };
    // The table holds plain function pointers, and only lambdas without captures convert to them.
    // A static variable can be used without capture, so the loop passes the bad value through it.
    static float spoil_value;
    ignore_case const ignores[] = {
        {"background type 4", [](record& x) { x.background_type = 4; },
         [](record const& x) { return !x.background_type; }},
        {"scale", [](record& x) { x.photo_scale = spoil_value; }, [](record const& x) { return !x.photo_scale; }},
        {"optimizer black", [](record& x) { x.optimizer->black = spoil_value; },
         [](record const& x) { return !x.optimizer; }},
        {"optimizer midrange", [](record& x) { x.optimizer->midrange = spoil_value; },
         [](record const& x) { return !x.optimizer; }},
    };
    // NaN compares false with every number, so a test such as "scale <= 0" alone would let it
    // through. One bad optimizer point drops all three points with a single message. The
    // background type case does not use the value and simply repeats.
    for (float const bad : {nan, inf, -inf}) {
        spoil_value = bad;
        for (auto const& c : ignores) {
            SCOPED_TRACE(testing::Message() << c.name << " " << bad);
            record x = default_record();
            c.spoil(x);
            EXPECT_EQ(fit_to_photo(x, 64, 48).size(), 1);
            EXPECT_TRUE(c.ignored(x));
            EXPECT_EQ(x.chromakey_color, 2);  // the rest stays
            EXPECT_TRUE(x.placement);
        }
    }
    // A finite scale must also be greater than zero; both values here are dropped with one
    // message.
    for (float const scale : {0.0f, -1.0f}) {
        record x = default_record();
        x.photo_scale = scale;
        EXPECT_EQ(fit_to_photo(x, 64, 48).size(), 1);
        EXPECT_FALSE(x.photo_scale);
    }
    // The accepted side of the same limits: background type 3 is kept where 4 is dropped, and a
    // very small positive scale stays unchanged.
    record kept = default_record();
    kept.background_type = 3;
    kept.photo_scale = 0.001f;
    EXPECT_TRUE(fit_to_photo(kept, 64, 48).isEmpty());
    EXPECT_EQ(kept.background_type, 3);
    EXPECT_EQ(kept.photo_scale, 0.001f);
}
