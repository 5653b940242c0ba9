// JPEG files decoded straight into 32 bits must give exactly what the image
// library's decode, flipped and widened, gave: pixels, layout, profile,
// resolution and metadata, for every kind of file the direct decode takes;
// the others must keep the library's way.
#include "file_fixtures.h"
#include "jpeg_reference.h"

#include <vg/files/jpeg_decode.h>
#include <vg/image/image_freeimage.h>

#include <QByteArray>
#include <QFile>

#include <gtest/gtest.h>

#include <lcms2.h>

#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <string>
#include <vector>

namespace {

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
    int keep_percent = 100;  // less: a truncated file
    bool direct = true;      // whether the direct decode takes it
};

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
        write_profile(&info, gamma_18_profile(), r.profile_chunks);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(r.width * components));
    while (info.next_scanline < info.image_height) {
        int const y = static_cast<int>(info.next_scanline);
        for (int x = 0; x < r.width; ++x)
            for (int c = 0; c < components; ++c)
                row[x * components + c] = static_cast<JSAMPLE>((x * (37 + 20 * c) + y * (11 + 7 * c) + (x ^ y) * 5) & 0xff);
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
    return list;
}

class DirectSwitch : public testing::Test {
protected:
    void SetUp() override { vg::image_freeimage::init(); }  // the program's message handler
    void TearDown() override { vg::jpeg_direct_decode = true; }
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
    // HALVERN_JPEG_FUZZ_SEEDS=FOLDER writes the files as the fuzz target's seeds.
    QString const seeds = qEnvironmentVariable("HALVERN_JPEG_FUZZ_SEEDS");
    int seed = 0;
    for (jpeg_recipe const& r : recipes()) {
        SCOPED_TRACE(r.name);
        QByteArray const bytes = make_jpeg(r);
        if (!seeds.isEmpty()) {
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
