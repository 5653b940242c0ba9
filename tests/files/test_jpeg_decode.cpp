// JPEG files decoded straight into 32 bits must give exactly what the image
// library's decode, flipped and widened, gave: pixels, layout, profile,
// resolution and metadata, for every kind of file the direct decode takes;
// the others must keep the library's way. Decoded into grey for a mask shot
// they must give the grey the mask form made of that 32-bit bitmap.
#include "file_fixtures.h"
#include "jpeg_reference.h"
#include "support/child_process.h"

#include <vg/files/jpeg_decode.h>
#include <vg/image/image_freeimage.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <lcms2.h>

#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <random>
#include <string>
#include <vector>

namespace {

// Not the sRGB profile the loader assumes for files without one, so that a
// profile lost on the way shows.
std::vector<unsigned char> gamma_18_profile()
{
    cmsCIExyYTRIPLE const primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.8);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(cmsD50_xyY(), &primaries, curves);
    std::vector<unsigned char> bytes = file_fixtures::profile_bytes(profile);
    cmsCloseProfile(profile);
    cmsFreeToneCurve(curve);
    return bytes;
}

// The same with a D65 header illuminant: the loader converts its colours.
std::vector<unsigned char> d65_profile()
{
    return file_fixtures::with_d65_illuminant(gamma_18_profile());
}

// A grey profile, which does not describe colour pixels.
std::vector<unsigned char> grey_profile()
{
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    std::vector<unsigned char> bytes = file_fixtures::profile_bytes(profile);
    cmsCloseProfile(profile);
    cmsFreeToneCurve(curve);
    return bytes;
}

struct jpeg_recipe {
    char const* name;
    int width = 40;
    int height = 24;
    J_COLOR_SPACE input = JCS_RGB;  // JCS_GRAYSCALE and JCS_CMYK make the other kinds
    J_COLOR_SPACE stored = JCS_YCbCr;
    int luma_h = 2, luma_v = 2;  // sampling factors of the first component
    bool progressive = false;
    int restart_rows = 0;
    int density_unit = 0, x_density = 1, y_density = 1;
    int profile_chunks = 0;  // the profile split over this many APP2 markers
    std::vector<unsigned char> (*profile)() = gamma_18_profile;
    bool grey_content = false;  // R = G = B, as a camera's mask shot
    int keep_percent = 100;  // less: a truncated file
    bool direct = true;      // whether the direct decode takes it
};

void write_profile(jpeg_compress_struct* info, std::vector<unsigned char> const& profile, int chunks)
{
    std::size_t const step = (profile.size() + chunks - 1) / chunks;
    for (int i = 0; i < chunks; ++i) {
        std::size_t const from = i * step;
        std::size_t const to = std::min(profile.size(), from + step);
        std::vector<JOCTET> marker = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
        marker.push_back(static_cast<JOCTET>(i + 1));
        marker.push_back(static_cast<JOCTET>(chunks));
        marker.insert(marker.end(), profile.begin() + from, profile.begin() + to);
        jpeg_write_marker(info, JPEG_APP0 + 2, marker.data(), static_cast<unsigned>(marker.size()));
    }
}

// A picture with fine detail in every channel, so that subsampling, the DCT
// and upsampling all show.
QByteArray make_jpeg(jpeg_recipe const& r)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    int const components = r.input == JCS_GRAYSCALE ? 1 : r.input == JCS_CMYK ? 4 : 3;
    info.image_width = static_cast<JDIMENSION>(r.width);
    info.image_height = static_cast<JDIMENSION>(r.height);
    info.input_components = components;
    info.in_color_space = r.input;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 85, TRUE);
    if (components == 3) {
        jpeg_set_colorspace(&info, r.stored);
        info.comp_info[0].h_samp_factor = r.luma_h;
        info.comp_info[0].v_samp_factor = r.luma_v;
    }
    if (r.progressive)
        jpeg_simple_progression(&info);
    info.restart_in_rows = r.restart_rows;
    info.density_unit = static_cast<UINT8>(r.density_unit);
    info.X_density = static_cast<UINT16>(r.x_density);
    info.Y_density = static_cast<UINT16>(r.y_density);
    jpeg_start_compress(&info, TRUE);
    static char const comment[] = "studio 3";
    jpeg_write_marker(&info, JPEG_COM, reinterpret_cast<JOCTET const*>(comment), sizeof comment - 1);
    if (r.profile_chunks > 0)
        write_profile(&info, r.profile(), r.profile_chunks);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(r.width * components));
    while (info.next_scanline < info.image_height) {
        int const y = static_cast<int>(info.next_scanline);
        for (int x = 0; x < r.width; ++x)
            for (int c = 0; c < components; ++c) {
                int const k = r.grey_content ? 0 : c;
                row[x * components + c] = static_cast<JSAMPLE>((x * (37 + 20 * k) + y * (11 + 7 * k) + (x ^ y) * 5) & 0xff);
            }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    QByteArray bytes(reinterpret_cast<char const*>(out), static_cast<int>(size));
    std::free(out);
    jpeg_destroy_compress(&info);
    if (r.keep_percent < 100)
        bytes.truncate(bytes.size() * r.keep_percent / 100);
    return bytes;
}

std::vector<jpeg_recipe> recipes()
{
    std::vector<jpeg_recipe> list;
    auto add = [&list](char const* name) -> jpeg_recipe& {
        list.push_back(jpeg_recipe{name});
        return list.back();
    };
    add("4:2:0");
    add("4:2:2").luma_v = 1;
    {
        auto& r = add("4:4:4");
        r.luma_h = 1;
        r.luma_v = 1;
    }
    add("4:4:0").luma_h = 1;
    add("progressive").progressive = true;
    {
        auto& r = add("progressive 4:4:4 odd size");
        r.progressive = true;
        r.luma_h = r.luma_v = 1;
        r.width = 23;
        r.height = 13;
    }
    add("restart markers").restart_rows = 1;
    {
        auto& r = add("1 x 1");
        r.width = r.height = 1;
    }
    {
        auto& r = add("17 x 9");
        r.width = 17;
        r.height = 9;
    }
    add("width not a multiple of 16").width = 50;
    add("stored as RGB").stored = JCS_RGB;
    add("profile in two APP2 chunks").profile_chunks = 2;
    add("profile in one chunk").profile_chunks = 1;
    {
        auto& r = add("dots per inch");
        r.density_unit = 1;
        r.x_density = 300;
        r.y_density = 299;
    }
    {
        auto& r = add("dots per cm");
        r.density_unit = 2;
        r.x_density = 118;
        r.y_density = 40;
    }
    {
        auto& r = add("truncated");
        r.width = 64;
        r.height = 64;
        r.keep_percent = 55;
    }
    {
        auto& r = add("truncated progressive");
        r.width = 64;
        r.height = 64;
        r.progressive = true;
        r.keep_percent = 60;
    }
    {
        auto& r = add("grey");
        r.input = JCS_GRAYSCALE;
        r.direct = false;
    }
    {
        auto& r = add("CMYK");
        r.input = JCS_CMYK;
        r.direct = false;
    }
    {
        auto& r = add("profile with a D65 illuminant");
        r.profile_chunks = 1;
        r.profile = d65_profile;
    }
    {
        auto& r = add("grey profile on colour");
        r.profile_chunks = 1;
        r.profile = grey_profile;
    }
    {
        auto& r = add("grey with a profile");
        r.input = JCS_GRAYSCALE;
        r.profile_chunks = 1;
        r.direct = false;
    }
    {
        auto& r = add("grey truncated");
        r.input = JCS_GRAYSCALE;
        r.width = 64;
        r.height = 64;
        r.keep_percent = 55;
        r.direct = false;
    }
    {
        auto& r = add("grey progressive");
        r.input = JCS_GRAYSCALE;
        r.progressive = true;
        r.direct = false;
    }
    // Larger pictures last: the fuzz target's seeds are the small ones.
    {
        auto& r = add("camera mask 4:2:0");
        r.width = 1000;
        r.height = 667;
        r.grey_content = true;
    }
    {
        auto& r = add("camera mask 4:2:2 progressive");
        r.width = 999;
        r.height = 666;
        r.luma_v = 1;
        r.progressive = true;
        r.grey_content = true;
    }
    {
        auto& r = add("4:4:4 odd size");
        r.width = 601;
        r.height = 403;
        r.luma_h = r.luma_v = 1;
    }
    return list;
}

class DirectSwitch : public testing::Test {
protected:
    void SetUp() override { vg::image_freeimage::init(); }  // the program's message handler
    void TearDown() override
    {
        vg::jpeg_direct_decode = true;
        vg::jpeg_grey_decode = true;
        vg::image_freeimage::ignore_non_d50_profile = false;
    }
};

vg::image_freeimage load_bytes(QByteArray const& bytes, bool direct)
{
    vg::jpeg_direct_decode = direct;
    vg::image_freeimage image;
    image.loadFromData(bytes, {});
    vg::jpeg_direct_decode = true;
    return image;
}

}  // namespace

TEST_F(DirectSwitch, SameBitmapAsTheLibraryDecodeForEveryKindOfFile)
{
    // HALVERN_JPEG_FUZZ_SEEDS=FOLDER writes the small files as the fuzz
    // target's seeds.
    QString const seeds = qEnvironmentVariable("HALVERN_JPEG_FUZZ_SEEDS");
    int seed = 0;
    for (jpeg_recipe const& r : recipes()) {
        SCOPED_TRACE(r.name);
        QByteArray const bytes = make_jpeg(r);
        if (!seeds.isEmpty() && bytes.size() <= 16 * 1024) {
            QFile file(QString("%1/seed_%2.jpg").arg(seeds).arg(seed++, 2, 10, QChar('0')));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        }
        auto const* data = reinterpret_cast<unsigned char const*>(bytes.constData());

        std::vector<unsigned char> library_profile;
        FIBITMAP* library = jpeg_reference::library_decode_32(data, bytes.size(), &library_profile);
        ASSERT_NE(library, nullptr);
        FIBITMAP* header = vg::read_jpeg_header(data, bytes.size());
        ASSERT_NE(header, nullptr);
        FIBITMAP* direct = vg::decode_jpeg_32(data, bytes.size(), header);
        FreeImage_Unload(header);
        EXPECT_EQ(direct != nullptr, r.direct);
        if (direct) {
            EXPECT_EQ(jpeg_reference::first_difference(direct, jpeg_reference::profile_of(direct), library, library_profile),
                      "");
            EXPECT_EQ(library_profile.empty(), r.profile_chunks == 0);
            FreeImage_Unload(direct);
        }
        FreeImage_Unload(library);

        // The whole load: the direct bitmap is neither flipped nor widened
        // again, and the decoder's warnings read as before.
        testing::internal::CaptureStderr();
        vg::image_freeimage const fast = load_bytes(bytes, true);
        std::string const fast_messages = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        vg::image_freeimage const slow = load_bytes(bytes, false);
        std::string const slow_messages = testing::internal::GetCapturedStderr();
        EXPECT_EQ(fast_messages, slow_messages);
        ASSERT_NE(fast.bitmap, nullptr);
        ASSERT_NE(slow.bitmap, nullptr);
        // Profiles the loader makes carry the second they were made in.
        EXPECT_EQ(jpeg_reference::first_difference(fast.bitmap,
                                                   file_fixtures::undated(jpeg_reference::profile_of(fast.bitmap)),
                                                   slow.bitmap,
                                                   file_fixtures::undated(jpeg_reference::profile_of(slow.bitmap))),
                  "");
    }
}

TEST_F(DirectSwitch, FilesLibjpegStopsOnKeepTheLibraryWay)
{
    jpeg_recipe r{"damaged"};
    QByteArray const good = make_jpeg(r);
    QByteArray tables_only = good.left(good.indexOf(QByteArray("\xff\xc0", 2)));  // no frame header
    tables_only.append("\xff\xd9");
    QByteArray bad_frame = good;
    bad_frame[bad_frame.indexOf(QByteArray("\xff\xc0", 2)) + 4] = 12;  // 12-bit samples
    for (QByteArray const& bytes : {tables_only, bad_frame, QByteArray("\xff\xd8\xff", 3)}) {
        auto const* data = reinterpret_cast<unsigned char const*>(bytes.constData());
        FIBITMAP* header = vg::read_jpeg_header(data, bytes.size());
        EXPECT_EQ(vg::decode_jpeg_32(data, bytes.size(), header), nullptr);
        if (header)
            FreeImage_Unload(header);
        std::vector<unsigned char> profile;
        FIBITMAP* library = jpeg_reference::library_decode_32(data, bytes.size(), &profile);
        vg::image_freeimage const image = load_bytes(bytes, true);
        EXPECT_EQ(image.bitmap != nullptr, library != nullptr);
        if (library)
            FreeImage_Unload(library);
    }
    vg::jpeg_direct_decode = false;
    auto const* data = reinterpret_cast<unsigned char const*>(good.constData());
    FIBITMAP* header = vg::read_jpeg_header(data, good.size());
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(vg::decode_jpeg_32(data, good.size(), header), nullptr);
    FreeImage_Unload(header);
}

// A progressive file's header is read from its part before the first scan,
// unless a marker the library keeps comes later: a comment between two
// scans reaches the direct decodes as it reaches the library's.
TEST_F(DirectSwitch, MarkersBetweenScansReachTheHeader)
{
    jpeg_recipe r{"late comment"};
    r.progressive = true;
    QByteArray bytes = make_jpeg(r);
    QByteArray const scan("\xff\xda", 2);
    int const second_scan = bytes.indexOf(scan, bytes.indexOf(scan) + 2);
    ASSERT_GT(second_scan, 0);
    bytes.insert(second_scan, QByteArray("\xff\xfe\x00\x07late!", 9));
    if (QString const seeds = qEnvironmentVariable("HALVERN_JPEG_FUZZ_SEEDS"); !seeds.isEmpty()) {
        QFile file(seeds + "/seed_late_comment.jpg");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    }
    auto const* data = reinterpret_cast<unsigned char const*>(bytes.constData());
    std::vector<unsigned char> library_profile;
    FIBITMAP* library = jpeg_reference::library_decode_32(data, bytes.size(), &library_profile);
    ASSERT_NE(library, nullptr);
    // The library keeps the last comment.
    FITAG* comment = nullptr;
    ASSERT_TRUE(FreeImage_GetMetadata(FIMD_COMMENTS, library, "Comment", &comment));
    auto const* text = static_cast<char const*>(FreeImage_GetTagValue(comment));
    EXPECT_EQ(std::string(text, strnlen(text, FreeImage_GetTagLength(comment))), "late!");
    FIBITMAP* header = vg::read_jpeg_header(data, bytes.size());
    ASSERT_NE(header, nullptr);
    FIBITMAP* direct = vg::decode_jpeg_32(data, bytes.size(), header);
    FreeImage_Unload(header);
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(jpeg_reference::first_difference(direct, jpeg_reference::profile_of(direct), library, library_profile), "");
    FreeImage_Unload(direct);
    FreeImage_Unload(library);
}

// Progressive files included: the library's header-only read would decode
// their scans into a picture of the claimed size first.
TEST_F(DirectSwitch, HugeHeaderIsRefusedBeforeDecoding)
{
    for (bool progressive : {false, true}) {
        jpeg_recipe r{"huge"};
        r.progressive = progressive;
        QByteArray bytes = make_jpeg(r);
        int const frame = bytes.indexOf(QByteArray(progressive ? "\xff\xc2" : "\xff\xc0", 2));
        ASSERT_GT(frame, 0);
        for (int at : {frame + 5, frame + 7})  // height, width: 65500 each
            bytes[at] = char(0xff), bytes[at + 1] = char(0xdc);
        for (bool direct : {true, false}) {
            SCOPED_TRACE(std::string(progressive ? "progressive" : "baseline") + (direct ? ", direct" : ""));
            testing::internal::CaptureStderr();
            vg::image_freeimage const image = load_bytes(bytes, direct);
            std::string const messages = testing::internal::GetCapturedStderr();
            EXPECT_EQ(image.bitmap, nullptr);
            EXPECT_NE(messages.find("its header gives 65500 x 65500 pixels"), std::string::npos) << messages;
        }
    }
}

// The grey of every 24-bit colour: the grey decode's row conversion against
// the mask form's conversion of a 32-bit bitmap holding them all.
TEST(GreyOfRgbRow, EveryColourGivesTheMaskFormsGrey)
{
    constexpr int side = 4096;  // 4096 x 4096 pixels, one per colour
    vg::image_freeimage colours(side, side, false);
    ASSERT_NE(colours.bitmap, nullptr);
    auto colour_of = [](int x, int y) { return static_cast<std::uint32_t>(y) * side + static_cast<std::uint32_t>(x); };
    for (int y = 0; y < side; ++y) {
        unsigned char* row = colours.data_row(y);
        for (int x = 0; x < side; ++x) {
            std::uint32_t const c = colour_of(x, y);
            row[4 * x + FI_RGBA_RED] = static_cast<unsigned char>(c >> 16);
            row[4 * x + FI_RGBA_GREEN] = static_cast<unsigned char>(c >> 8);
            row[4 * x + FI_RGBA_BLUE] = static_cast<unsigned char>(c);
            row[4 * x + FI_RGBA_ALPHA] = 255;
        }
    }
    colours.convert_to_8_bits();
    ASSERT_EQ(colours.bytes_per_pixel(), 1);
    std::vector<unsigned char> rgb(3 * side);
    std::vector<unsigned char> grey(side);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            std::uint32_t const c = colour_of(x, y);
            rgb[3 * x] = static_cast<unsigned char>(c >> 16);
            rgb[3 * x + 1] = static_cast<unsigned char>(c >> 8);
            rgb[3 * x + 2] = static_cast<unsigned char>(c);
        }
        vg::grey_of_rgb_row(rgb.data(), grey.data(), side);
        unsigned char const* expected = colours.data_row(y);
        for (int x = 0; x < side; ++x)
            ASSERT_EQ(grey[x], expected[x]) << "colour " << colour_of(x, y);
    }
}

// Rows of every length up to a few vectors, from any byte: the pixels past
// a vector's end are converted as the others, and nothing beyond the row's
// end is written.
TEST(GreyOfRgbRow, AnyLengthAndStart)
{
    std::mt19937 engine(7);
    std::vector<unsigned char> rgb(3 * 80 + 3);
    for (unsigned char& b : rgb)
        b = static_cast<unsigned char>(engine());
    for (int start = 0; start < 3; ++start)
        for (int count = 0; count <= 77; ++count) {
            std::vector<unsigned char> grey(count + 1, 0xa5);
            vg::grey_of_rgb_row(rgb.data() + start, grey.data(), static_cast<std::size_t>(count));
            for (int x = 0; x < count; ++x) {
                unsigned char const* p = rgb.data() + start + 3 * x;
                ASSERT_EQ(grey[x], (p[0] + p[1] + p[2]) / 3) << start << " " << count << " " << x;
            }
            ASSERT_EQ(grey[count], 0xa5);
        }
}

TEST_F(DirectSwitch, GreyDecodeGivesWhatTheMaskFormMadeOfTheLibraryDecode)
{
    for (jpeg_recipe const& r : recipes()) {
        SCOPED_TRACE(r.name);
        QByteArray const bytes = make_jpeg(r);
        auto const* data = reinterpret_cast<unsigned char const*>(bytes.constData());
        FIBITMAP* header = vg::read_jpeg_header(data, bytes.size());
        ASSERT_NE(header, nullptr);
        bool from_colour = false;
        FIBITMAP* grey = vg::decode_jpeg_grey(data, bytes.size(), header, &from_colour);
        FreeImage_Unload(header);
        ASSERT_EQ(grey != nullptr, r.input != JCS_CMYK);
        if (!grey)
            continue;
        EXPECT_EQ(from_colour, r.input == JCS_RGB);
        std::vector<unsigned char> library_profile;
        FIBITMAP* library = jpeg_reference::library_decode_grey(data, bytes.size(), &library_profile);
        ASSERT_NE(library, nullptr);
        EXPECT_EQ(jpeg_reference::first_difference(grey, jpeg_reference::profile_of(grey), library, library_profile), "");
        FreeImage_Unload(grey);
        FreeImage_Unload(library);
    }

    // Either switch off: the grey decode is not taken.
    QByteArray const bytes = make_jpeg(jpeg_recipe{"switched off"});
    auto const* data = reinterpret_cast<unsigned char const*>(bytes.constData());
    FIBITMAP* header = vg::read_jpeg_header(data, bytes.size());
    ASSERT_NE(header, nullptr);
    for (bool* flag : {&vg::jpeg_direct_decode, &vg::jpeg_grey_decode}) {
        *flag = false;
        EXPECT_EQ(vg::decode_jpeg_grey(data, bytes.size(), header, nullptr), nullptr);
        *flag = true;
    }
    FreeImage_Unload(header);
}

namespace {

struct mask_load {
    vg::image_freeimage image;
    std::string out;
    std::string err;
};

// A mask shot's decode (the grey scope raised), with what it says.
mask_load load_mask_bytes(QByteArray const& bytes, vg::exif_tag_map const& tags, bool grey_decode)
{
    vg::jpeg_grey_decode = grey_decode;
    mask_load m;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
        vg::image_freeimage::grey_stays_grey const grey;
        m.image.loadFromData(bytes, tags);
    }
    m.err = testing::internal::GetCapturedStderr();
    m.out = testing::internal::GetCapturedStdout();
    vg::jpeg_grey_decode = true;
    return m;
}

std::vector<unsigned char> handle_bytes(cmsHPROFILE profile)
{
    return profile ? file_fixtures::undated(file_fixtures::profile_bytes(profile)) : std::vector<unsigned char>();
}

}  // namespace

// The whole decode of a mask shot, grey against the 32-bit way followed by
// the mask form: the same messages, profile choice and transforms, the
// 32-bit bitmap's profile, resolution and metadata, and the same grey,
// also where the profile converts the colours first (a D65 illuminant; the
// file is then decoded in 32 bits after all) or is refused.
TEST_F(DirectSwitch, MaskLoadGivesTheGreyOfTheColourLoad)
{
    vg::exif_tag_map const adobe = {{"ColorSpace", "Uncalibrated"}, {"InteropIndex", "R03 - DCF option file"}};
    for (jpeg_recipe const& r : recipes()) {
        for (vg::exif_tag_map const& tags : {vg::exif_tag_map(), adobe}) {
            for (bool ignore_d50 : {false, true}) {
                SCOPED_TRACE(std::string(r.name) + (tags.empty() ? "" : ", Adobe RGB by EXIF") +
                             (ignore_d50 ? ", illuminant not checked" : ""));
                vg::image_freeimage::ignore_non_d50_profile = ignore_d50;
                QByteArray const bytes = make_jpeg(r);
                mask_load grey = load_mask_bytes(bytes, tags, true);
                mask_load colour = load_mask_bytes(bytes, tags, false);
                EXPECT_EQ(grey.out, colour.out);
                EXPECT_EQ(grey.err, colour.err);
                ASSERT_NE(grey.image.bitmap, nullptr);
                ASSERT_NE(colour.image.bitmap, nullptr);
                EXPECT_EQ(jpeg_reference::details_difference(
                              grey.image.bitmap, file_fixtures::undated(jpeg_reference::profile_of(grey.image.bitmap)),
                              colour.image.bitmap, file_fixtures::undated(jpeg_reference::profile_of(colour.image.bitmap))),
                          "");
                EXPECT_EQ(handle_bytes(grey.image.icc_profile), handle_bytes(colour.image.icc_profile));
                EXPECT_EQ(grey.image.icc_profile_transform != nullptr, colour.image.icc_profile_transform != nullptr);
                EXPECT_EQ(grey.image.icc_profile_transform_reverse != nullptr,
                          colour.image.icc_profile_transform_reverse != nullptr);
                // Grey straight away where nothing converts its colours.
                bool const converts = r.profile == d65_profile && r.profile_chunks > 0 && !ignore_d50;
                if (r.input != JCS_CMYK) {
                    EXPECT_EQ(grey.image.bytes_per_pixel(), converts && r.input == JCS_RGB ? 4 : 1);
                }
                // The mask form.
                grey.image.convert_to_8_bits();
                colour.image.convert_to_8_bits();
                EXPECT_EQ(jpeg_reference::pixel_difference(grey.image.bitmap, colour.image.bitmap), "");
            }
        }
    }
}

// A camera's portrait mask shot is turned by its orientation tag after the
// grey decode as its 32-bit decode was.
TEST_F(DirectSwitch, TurnedMaskShotGivesTheGreyOfTheTurnedColourShot)
{
    QTemporaryDir dir;
    QString const file = dir.filePath("mask.jpg");
    jpeg_recipe r{"portrait"};
    r.width = 70;
    r.height = 45;
    QByteArray const bytes = make_jpeg(r);
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
    }
    file_fixtures::write_tags(file, {{"Orientation#", "6"}});
    vg::image_unified_freeimage loads[2];
    for (bool grey_decode : {true, false}) {
        vg::jpeg_grey_decode = grey_decode;
        testing::internal::CaptureStdout();
        {
            vg::image_freeimage::grey_stays_grey const grey;
            ASSERT_TRUE(loads[grey_decode].load(file, false, false, true));
        }
        testing::internal::GetCapturedStdout();
        vg::jpeg_grey_decode = true;
        loads[grey_decode].convert_to_8_bits();
    }
    EXPECT_EQ(loads[1].bytes_per_pixel(), 1);
    EXPECT_EQ(loads[1].width(), 45);
    EXPECT_EQ(loads[1].height(), 70);
    EXPECT_EQ(jpeg_reference::pixel_difference(loads[1].impl.bitmap, loads[0].impl.bitmap), "");
}

// The grey decode needs a quarter of the 32-bit bitmap's memory: where only
// the grey one finds room, a mask shot loads (the 32-bit way does not); one
// whose profile converts its colours needs the 32-bit decode after all and
// is refused for want of memory, as it was before. 24 MP: no block of
// 32 bits (96 MB) fits the 64 MB heap a finished thread leaves behind.
TEST_F(DirectSwitch, MaskShotLoadsWhereOnlyItsGreyFits)
{
    if (!test_support::address_space_limits_apply())
        GTEST_SKIP() << "the address sanitizer reserves terabytes of address space";
    jpeg_recipe r{"large"};
    r.width = 6000;
    r.height = 4000;
    r.grey_content = true;
    r.profile_chunks = 1;
    QByteArray const d50 = make_jpeg(r);
    r.profile = d65_profile;
    QByteArray const d65 = make_jpeg(r);

    int const result = test_support::in_forked_child([&] {
        // Every block from the heap, freed ones kept: 1 MiB holes, each
        // kept apart by a block still in use, that the size rule counts as
        // room but no bitmap fits.
        mallopt(M_MMAP_MAX, 0);
        malloc_trim(0);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        std::vector<void*> blocks;
        blocks.reserve(2600);
        for (int i = 0; i < 2600; ++i)
            blocks.push_back(std::malloc(1u << 20));
        for (std::size_t i = 0; i < blocks.size(); i += 2)
            std::free(blocks[i]);
        // 24 MB of grey and a copy of the file's bytes; not the 96 MB of
        // 32 bits.
        std::uint64_t const room = (std::uint64_t{24} << 20) + std::uint64_t(std::max(d50.size(), d65.size())) +
                                   (std::uint64_t{8} << 20);
        if (room >= (std::uint64_t{88} << 20)) {
            std::fprintf(stderr, "files of %d and %d bytes\n", d50.size(), d65.size());
            return 1;
        }
        if (!test_support::limit_address_space(room))
            return 2;
        mask_load fits = load_mask_bytes(d50, {}, true);
        if (!fits.image.bitmap || fits.image.bytes_per_pixel() != 1 || fits.image.width() != 6000)
            return 3;
        fits.image = vg::image_freeimage();
        // The 32-bit way finds no room for it.
        if (load_mask_bytes(d50, {}, false).image.bitmap)
            return 4;
        // Its grey decoded, its profile looked at, then refused.
        mask_load refused = load_mask_bytes(d65, {}, true);
        if (refused.image.bitmap || refused.out.find("has embedded ICC profile") == std::string::npos)
            return 5;
        if (refused.err.find("Can't load image: out of memory for its 6000 x 4000 pixels") == std::string::npos)
            return 6;
        return 0;
    });
    EXPECT_EQ(result, 0);
}
