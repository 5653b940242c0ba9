// Colour management of the FreeImage kind against Little CMS's own
// transforms of the same pixels, on profiles made here with Little CMS.
#include "support/profile_fixtures.h"

#include <vg/image/image_unified.h>

#include <gtest/gtest.h>
#include <lcms2_plugin.h>

#include <QByteArray>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using profile_ptr = std::unique_ptr<void, decltype(&cmsCloseProfile)>;

// Takes over the handle, which is closed when the pointer goes out of scope. A null handle is
// accepted and never passed to cmsCloseProfile.
profile_ptr own(cmsHPROFILE p)
{
    return profile_ptr(p, &cmsCloseProfile);
}

// A wide-gamut RGB profile with a D65 white, unlike sRGB in every channel.
profile_ptr make_rgb_profile()
{
    return own(profile_fixtures::rgb_profile(profile_fixtures::wide_primaries, 1.8));
}

// Has a single grey channel, so no transform for four-channel colour pixels can be built from it.
profile_ptr make_grey_profile()
{
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
    // The profile keeps its own copy of the curve, so this one is freed at once.
    cmsFreeToneCurve(gamma);
    return own(p);
}

// Serialises in two passes: the first call has no buffer and only reports the size, the second
// writes the bytes. The handle stays open and still belongs to the caller.
QByteArray bytes_of(cmsHPROFILE p)
{
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(p, nullptr, &size);
    QByteArray bytes(static_cast<int>(size), '\0');
    cmsSaveProfileToMem(p, bytes.data(), &size);
    return bytes;
}

// The profile as an image holds it: serialised, so with s15.16 colorants.
profile_ptr reopened(cmsHPROFILE p)
{
    QByteArray const bytes = bytes_of(p);
    return own(cmsOpenProfileFromMem(bytes.constData(), static_cast<cmsUInt32Number>(bytes.size())));
}

// The layout part of a transform's format (Little CMS adds its own flags).
cmsUInt32Number layout(cmsUInt32Number format)
{
    return format & ~static_cast<cmsUInt32Number>(OPTIMIZED_SH(1));
}

// Embeds `bytes` as another bitmap's record would be handed over.
void embed(vg::image_freeimage& image, QByteArray bytes)
{
    FIICCPROFILE record{};
    record.data = bytes.data();
    record.size = static_cast<DWORD>(bytes.size());
    image.set_icc_profile(&record);
}

// Returns a deep copy, so the result stays valid when the image later replaces its record. No
// record and a record without data both give an empty array.
QByteArray embedded(vg::image_freeimage& image)
{
    FIICCPROFILE* p = image.get_icc_profile();
    return p && p->data ? QByteArray(static_cast<char const*>(p->data), static_cast<int>(p->size)) : QByteArray();
}

// Every byte value in every channel, alpha included, row by row.
void fill_pattern(unsigned char* row, int width, int y)
{
    for (int x = 0; x < width * 4; ++x)
        row[x] = static_cast<unsigned char>(x * 37 + y * 101 + (x >> 2) * 7);
}

// Copies only the pixel bytes of each row, without any padding the bitmap may have behind them, so
// that images can be compared byte by byte.
std::vector<unsigned char> rows_of(vg::image_unified_freeimage const& image)
{
    std::vector<unsigned char> out;
    int const row_bytes = image.width() * image.bytes_per_pixel();
    for (int y = 0; y < image.height(); ++y)
        out.insert(out.end(), image.data_row(y), image.data_row(y) + row_bytes);
    return out;
}

// The pattern depends only on position, so two calls with the same size give equal images; tests
// call it again to get the untouched pixels. Row 1, for instance, starts with the bytes 101, 138,
// 175, 212.
vg::image_unified_freeimage make_image(int w, int h)
{
    vg::image_unified_freeimage image(w, h, false);
    for (int y = 0; y < h; ++y)
        fill_pattern(image.data_row(y), w, y);
    return image;
}

// Compares each transform of the image with one built directly in Little CMS from the same two
// profiles, first profile to sRGB, then sRGB to profile.
TEST(IccProfile, TransformsMatchLittleCmsOnThirtyTwoBitPixels)
{
    profile_ptr const rgb = make_rgb_profile();
    profile_ptr const srgb = own(cmsCreate_sRGBProfile());
    // Odd width: the bitmap's rows are addressed by their pitch.
    vg::image_unified_freeimage image = make_image(67, 5);
    image.set_icc_profile(static_cast<void*>(rgb.get()));
    ASSERT_NE(image.get_icc_profile_transform(), nullptr);
    ASSERT_NE(image.get_icc_profile_transform_reverse(), nullptr);
    // Little CMS may mark the stored format as optimised, so the formats are compared without that
    // flag.
    EXPECT_EQ(layout(cmsGetTransformInputFormat(image.get_icc_profile_transform())), TYPE_BGRA_8);
    EXPECT_EQ(layout(cmsGetTransformOutputFormat(image.get_icc_profile_transform())), TYPE_BGRA_8);

    struct direction {
        char const* label;
        bool forward;
    };
    for (auto const d : {direction{"forward", true}, direction{"reverse", false}}) {
        SCOPED_TRACE(d.label);
        std::vector<unsigned char> expected = rows_of(make_image(67, 5));
        std::vector<unsigned char> const alpha_before = expected;
        // The reference has to start from the serialised profile too. The one in memory has
        // unrounded colorants, which could move single pixel values by one step.
        profile_ptr const held = reopened(rgb.get());
        cmsHTRANSFORM reference = d.forward
                                      ? cmsCreateTransform(held.get(), TYPE_BGRA_8, srgb.get(), TYPE_BGRA_8, 0, 0)
                                      : cmsCreateTransform(srgb.get(), TYPE_BGRA_8, held.get(), TYPE_BGRA_8, 0, 0);
        // Converting in place leaves the fourth byte as it was, because Little CMS does not write
        // extra channels unless told to. The expected bytes therefore keep their original alpha.
        cmsDoTransform(reference, expected.data(), expected.data(), 67 * 5);
        cmsDeleteTransform(reference);

        vg::image_unified_freeimage work = make_image(67, 5);
        work.impl.set_icc_profile(static_cast<void*>(rgb.get()));
        work.apply_icc_profile(d.forward ? work.get_icc_profile_transform() : work.get_icc_profile_transform_reverse());
        std::vector<unsigned char> const got = rows_of(work);
        EXPECT_EQ(got, expected);
        // Guards against a comparison that passes because neither side changed anything.
        EXPECT_NE(got, alpha_before);
        // Alpha is the last of the four BGRA bytes, hence bytes 3, 7, 11 and so on.
        for (std::size_t i = 3; i < got.size(); i += 4)
            ASSERT_EQ(got[i], alpha_before[i]) << "alpha passes through, byte " << i;
    }

    // The four-byte simple kind runs the same transform over its block.
    vg::image_unified<vg::image_simple<4, unsigned char>> simple(67, 5, false);
    for (int y = 0; y < 5; ++y)
        fill_pattern(simple.data_row(y), 67, y);
    // The transform still belongs to the other image, which must stay alive during this call.
    simple.apply_icc_profile(image.get_icc_profile_transform());
    vg::image_unified_freeimage same = make_image(67, 5);
    same.apply_icc_profile(image.get_icc_profile_transform());
    // Reads 67 * 5 * 4 = 1340 bytes from the first row on, which relies on the simple kind keeping
    // its rows in order in one block without gaps.
    EXPECT_EQ(std::vector<unsigned char>(simple.data_row(0), simple.data_row(0) + 67 * 5 * 4), rows_of(same));
}

// FreeImage keeps 8-bit pixels in BGRA order here but 16-bit ones in RGBA order. A transform with
// the wrong order would still run and would just swap red and blue, so both the format and the
// pixels are checked.
TEST(IccProfile, SixtyFourBitImagesGetSixteenBitTransformsInRgbaOrder)
{
    profile_ptr const rgb = make_rgb_profile();
    profile_ptr const srgb = own(cmsCreate_sRGBProfile());
    int const w = 9;
    int const h = 4;
    vg::image_freeimage image;
    image.bitmap = FreeImage_AllocateT(FIT_RGBA16, w, h);
    ASSERT_NE(image.bitmap, nullptr);
    // A packed copy of the same pixels for the reference transform, filled in the same row order
    // as the bitmap is read later.
    std::vector<unsigned short> pixels;
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<FIRGBA16*>(FreeImage_GetScanLine(image.bitmap, y));
        // With x up to 8 and y up to 3 each channel fits into 16 bits: red falls from 60000 to
        // 20000, green reaches 27000, blue 24000 and alpha 8003.
        for (int x = 0; x < w; ++x) {
            // Saturated, unequal channels: a red/blue swap cannot hide.
            row[x] = FIRGBA16{static_cast<WORD>(60000 - x * 5000), static_cast<WORD>(y * 9000),
                              static_cast<WORD>(x * 3000), static_cast<WORD>(1000 * x + y)};
            pixels.insert(pixels.end(), {row[x].red, row[x].green, row[x].blue, row[x].alpha});
        }
    }
    image.set_icc_profile(static_cast<void*>(rgb.get()));
    ASSERT_NE(image.get_icc_profile_transform(), nullptr);
    EXPECT_EQ(layout(cmsGetTransformInputFormat(image.get_icc_profile_transform())), TYPE_RGBA_16);
    EXPECT_EQ(layout(cmsGetTransformOutputFormat(image.get_icc_profile_transform_reverse())), TYPE_RGBA_16);

    profile_ptr const held = reopened(rgb.get());
    cmsHTRANSFORM reference = cmsCreateTransform(held.get(), TYPE_RGBA_16, srgb.get(), TYPE_RGBA_16, 0, 0);
    cmsDoTransform(reference, pixels.data(), pixels.data(), static_cast<cmsUInt32Number>(w * h));
    cmsDeleteTransform(reference);
    cmsHTRANSFORM const t = image.get_icc_profile_transform();
    // Converted row by row, since the bitmap's rows are found through FreeImage and need not
    // follow each other without gaps.
    for (int y = 0; y < h; ++y)
        cmsDoTransform(t, FreeImage_GetScanLine(image.bitmap, y), FreeImage_GetScanLine(image.bitmap, y),
                       static_cast<cmsUInt32Number>(w));
    for (int y = 0; y < h; ++y) {
        auto const* row = reinterpret_cast<FIRGBA16 const*>(FreeImage_GetScanLine(image.bitmap, y));
        for (int x = 0; x < w; ++x) {
            // Four values per pixel in the packed copy: pixel x = 2, y = 1 starts at (1 * 9 + 2) *
            // 4 = 44.
            unsigned short const* e = &pixels[static_cast<std::size_t>((y * w + x) * 4)];
            ASSERT_EQ(row[x].red, e[0]) << x << "," << y;
            ASSERT_EQ(row[x].green, e[1]) << x << "," << y;
            ASSERT_EQ(row[x].blue, e[2]) << x << "," << y;
        }
    }
    // The first pixel is strongly red, and stays red rather than turning blue.
    auto const* first = reinterpret_cast<FIRGBA16 const*>(FreeImage_GetScanLine(image.bitmap, 0));
    // This pixel went in with red 60000 and both green and blue 0.
    EXPECT_GT(first[0].red, first[0].blue);
}

// Goes through the ways a transform can be missing. Each is reported on stderr and leaves the
// image usable; only a wrong pixel size throws.
TEST(IccProfile, FailedAndMissingTransformsAreReportedNotThrown)
{
    profile_ptr const rgb = make_rgb_profile();
    vg::image_unified_freeimage image = make_image(4, 2);
    image.set_icc_profile(static_cast<void*>(rgb.get()));
    // Transforms must exist at this point, or the null checks after the failed call would prove
    // nothing.
    ASSERT_NE(image.get_icc_profile_transform(), nullptr);

    testing::internal::CaptureStderr();
    // A failed call also drops the transforms made earlier, in both directions, so that a stale
    // one is not applied by mistake.
    image.impl.create_transform(nullptr, rgb.get(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "create_transform from_profile is nullptr. Can't create transform!\n");
    EXPECT_EQ(image.get_icc_profile_transform(), nullptr);
    EXPECT_EQ(image.get_icc_profile_transform_reverse(), nullptr);

    testing::internal::CaptureStderr();
    image.impl.create_transform(rgb.get(), nullptr, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "create_transform to_profile is nullptr. Can't create transform!\n");

    std::vector<unsigned char> const before = rows_of(image);
    testing::internal::CaptureStderr();
    // Without a transform the call reports the fact and returns, leaving the pixels as they are.
    image.apply_icc_profile(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "apply_icc_profile No icc_profile_transform\n");
    EXPECT_EQ(rows_of(image), before);

    // A grey profile cannot convert four-channel colour pixels: both
    // transforms fail, Little CMS's complaint goes through the handler.
    profile_ptr const grey = make_grey_profile();
    testing::internal::CaptureStderr();
    image.set_icc_profile(static_cast<void*>(grey.get()));
    std::string const text = testing::internal::GetCapturedStderr();
    // Only the handler's prefix is looked for, because the error code and text behind it come from
    // Little CMS.
    EXPECT_NE(text.find("LCMS2 Error ("), std::string::npos) << text;
    EXPECT_NE(text.find("create_transform failed to create icc_profile_transform!\n"), std::string::npos);
    EXPECT_NE(text.find("create_transform failed to create icc_profile_transform_reverse!\n"), std::string::npos);
    EXPECT_EQ(image.get_icc_profile_transform(), nullptr);
    EXPECT_EQ(image.get_icc_profile_transform_reverse(), nullptr);
    // The profile is embedded even though no transform could be made from it.
    EXPECT_EQ(embedded(image.impl), bytes_of(grey.get()));

    // Only four-byte pixels can be transformed in place.
    vg::image_unified_freeimage grey_pixels(std::in_place, 4, 2, vg::pixel_w{7});
    // A null transform alone is merely reported, as shown above, so the exception here means that
    // the pixel size is checked first. The thrown object is a std::string, not a std::exception.
    EXPECT_THROW(grey_pixels.apply_icc_profile(nullptr), std::string);
}

// A real profile is set first, so the dummy has a working transform to replace. Were that one left
// in place, the pixels would change.
TEST(IccProfile, DummyTransformKeepsEveryPixel)
{
    vg::image_unified_freeimage image = make_image(31, 3);
    profile_ptr const rgb = make_rgb_profile();
    image.set_icc_profile(static_cast<void*>(rgb.get()));
    image.impl.create_dummy_transform();
    std::vector<unsigned char> const before = rows_of(image);
    image.apply_icc_profile(image.get_icc_profile_transform());
    EXPECT_EQ(rows_of(image), before);
}

// A profile can be set as an open handle or as an embedded record. Both forms go through the same
// steps: set, set again from the image's own copy, remove.
TEST(IccProfile, SettingAndRemovingProfiles)
{
    profile_ptr const rgb = make_rgb_profile();
    QByteArray const rgb_bytes = bytes_of(rgb.get());

    for (bool handle_form : {true, false}) {
        SCOPED_TRACE(handle_form ? "handle" : "record");
        vg::image_unified_freeimage image = make_image(4, 2);
        // The casts choose between the overloads for a handle and for a record.
        if (handle_form)
            image.impl.set_icc_profile(static_cast<void*>(rgb.get()));
        else
            embed(image.impl, rgb_bytes);
        EXPECT_EQ(embedded(image.impl), rgb_bytes);
        ASSERT_NE(image.impl.icc_profile, nullptr);
        EXPECT_NE(image.impl.icc_profile, rgb.get());  // a private copy

        // The image's own handle or record may be handed back to it.
        if (handle_form)
            image.impl.set_icc_profile(static_cast<void*>(image.impl.icc_profile));
        else
            image.impl.set_icc_profile(image.get_icc_profile());
        // The argument was the very object being replaced. The setter has to finish reading it
        // before it releases the old copy, or these bytes would come from freed memory.
        EXPECT_EQ(embedded(image.impl), rgb_bytes);
        ASSERT_NE(image.impl.icc_profile, nullptr);
        // The reopened handle is compared in serialised form, since two handles to equal profiles
        // are different pointers.
        EXPECT_EQ(bytes_of(image.impl.icc_profile), bytes_of(rgb.get()));
        ASSERT_NE(image.get_icc_profile_transform(), nullptr);

        // Removing the profile keeps the transforms.
        if (handle_form)
            image.impl.set_icc_profile(static_cast<void*>(nullptr));
        else
            image.impl.set_icc_profile(static_cast<FIICCPROFILE*>(nullptr));
        // The record itself is still there after removal, only with size 0, so callers have to
        // look at the size and not just at the pointer.
        EXPECT_EQ(image.get_icc_profile()->size, 0u);
        EXPECT_EQ(image.impl.icc_profile, nullptr);
        EXPECT_NE(image.get_icc_profile_transform(), nullptr);
        EXPECT_NE(image.get_icc_profile_transform_reverse(), nullptr);
    }
}

// The check looks at the illuminant in the header of the embedded record, not at the white point
// the profile was made with: the wide-gamut profile has a D65 white and still passes.
TEST(IccProfile, HeaderIlluminantDecidesD50)
{
    profile_ptr const rgb = make_rgb_profile();
    QByteArray const d50 = bytes_of(rgb.get());
    // Bytes 68 to 79 hold X, Y and Z as big-endian 16.16 fixed-point numbers. 0xF6D6 is 63190, and
    // 63190 / 65536 is 0.9642; the others are 1.0 and 0.8249.
    ASSERT_EQ(d50.mid(68, 12), QByteArray::fromHex("0000F6D6" "00010000" "0000D32D"));
    struct header_case {
        char const* label;
        int offset;
        char value;
        bool passes;
    };
    // Each case sets one byte: X lies at 68 to 71, Y at 72 to 75, Z at 76 to 79. The first writes
    // the value already there. The second and third differ by a single unit of 1/65536 and must
    // fail, so the comparison is exact.
    header_case const cases[] = {
        {"as written", 79, '\x2D', true},       {"last byte 2E", 79, '\x2E', false},
        {"X low byte", 71, '\xD7', false},       {"Y high byte", 72, '\x01', false},
        {"Z middle byte", 77, '\x01', false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        QByteArray bytes = d50;
        bytes[c.offset] = c.value;
        vg::image_unified_freeimage image = make_image(2, 2);
        embed(image.impl, bytes);
        EXPECT_EQ(image.impl.profile_is_d50(), c.passes);
    }

    // A header written with a D65 illuminant (a profile made elsewhere).
    QByteArray d65 = d50;
    // These are X = 62289 / 65536 = 0.9505, Y = 1.0 and Z = 71372 / 65536 = 1.0891.
    std::memcpy(d65.data() + 68, QByteArray::fromHex("0000F351" "00010000" "000116CC").constData(), 12);
    vg::image_unified_freeimage other = make_image(2, 2);
    embed(other.impl, d65);
    // The profile did open, so the false below comes from its illuminant and not from a missing
    // handle.
    ASSERT_NE(other.impl.icc_profile, nullptr);
    EXPECT_FALSE(other.impl.profile_is_d50());

    vg::image_unified_freeimage none = make_image(2, 2);
    EXPECT_FALSE(none.impl.profile_is_d50());
    // A record too short to hold the header illuminant is not read past its end.
    vg::image_unified_freeimage cut = make_image(2, 2);
    // A handle is put in by hand, so the check cannot stop at a missing profile and has to deal
    // with the record, whose 70 bytes end inside the illuminant.
    cut.impl.icc_profile = cmsCreate_sRGBProfile();
    FreeImage_CreateICCProfile(cut.impl.bitmap, const_cast<char*>(d50.constData()), 70);
    EXPECT_FALSE(cut.impl.profile_is_d50());
}

// Checks the built-in profile by its contents: name, tone curve, and the colours that come out of
// a transform.
TEST(IccProfile, EmbeddedAdobeRgbProfile)
{
    profile_ptr const adobe = own(vg::load_adobe_rgb_profile());
    ASSERT_NE(adobe.get(), nullptr);
    EXPECT_EQ(cmsGetColorSpace(adobe.get()), cmsSigRgbData);
    wchar_t text[64] = {};
    // The buffer size is given in bytes, not in characters.
    cmsGetProfileInfo(adobe.get(), cmsInfoDescription, "en", "US", text, sizeof text);
    EXPECT_EQ(QString::fromWCharArray(text), "Adobe RGB (1998)");
    // The curve belongs to the profile and must not be freed here.
    auto const* red_curve = static_cast<cmsToneCurve const*>(cmsReadTag(adobe.get(), cmsSigRedTRCTag));
    ASSERT_NE(red_curve, nullptr);
    // 563 / 256 is 2.19921875, the gamma that Adobe RGB defines.
    EXPECT_NEAR(cmsEstimateGamma(red_curve, 0.001), 563.0 / 256.0, 0.001);

    // The primaries and the white, adapted to the D50 connection space.
    profile_ptr const xyz = own(cmsCreateXYZProfile());
    cmsHTRANSFORM t =
        cmsCreateTransform(adobe.get(), TYPE_RGB_8, xyz.get(), TYPE_XYZ_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    ASSERT_NE(t, nullptr);
    struct primary {
        unsigned char rgb[3];
        double x, y, z;
    };
    // The rows support each other: the X values of the three primaries add up to 0.9642, the X of
    // white, and their Y values to 1.0.
    primary const expected[] = {
        {{255, 0, 0}, 0.6097559, 0.3111242, 0.0194811},
        {{0, 255, 0}, 0.2052401, 0.6256560, 0.0608902},
        {{0, 0, 255}, 0.1492240, 0.0632197, 0.7448387},
        {{255, 255, 255}, 0.9642, 1.0, 0.8249},
    };
    for (auto const& p : expected) {
        cmsCIEXYZ out{};
        cmsDoTransform(t, p.rgb, &out, 1);
        EXPECT_NEAR(out.X, p.x, 0.002);
        EXPECT_NEAR(out.Y, p.y, 0.002);
        EXPECT_NEAR(out.Z, p.z, 0.002);
    }
    cmsDeleteTransform(t);
}

// The fixed-point helpers must agree with the functions of Little CMS's plug-in interface, which
// serve as the reference here.
TEST(IccProfile, ErrorHandlerAndFixedPointHelpersMatchLittleCms)
{
    testing::internal::CaptureStderr();
    // The code lies above the largest signed 32-bit number, so printing it as signed would give a
    // negative value.
    vg::LCMS2ErrorHandler(nullptr, 4000000000u, "Corrupted tag");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "LCMS2 Error (4000000000): Corrupted tag\n");

    for (unsigned v : {0u, 1u, 0x11223344u, 0xF6D60000u, 0xFFFFFFFFu})
        EXPECT_EQ(vg::cmsAdjustEndianess32(v), _cmsAdjustEndianess32(v)) << v;
    // Covers both signs, a fraction (0x18000 is 1.5), and the two ends of the range, where INT_MIN
    // has no positive counterpart.
    for (int v : {0, 1, -1, 0x18000, -0x18000, 63190, 0x7FFFFFFF, INT_MIN, -65535})
        EXPECT_EQ(vg::cms15Fixed16toDouble(v), _cms15Fixed16toDouble(v)) << v;
    // 1 / 131072 is half of the smallest step, 1 / 65536, so it tests how ties are rounded on
    // either side of zero; 32767.99 is close to the upper limit.
    for (double d : {0.0, 0.9642, 1.0, 0.8249, -1.5, -0.9642, 1.0 / 131072.0, -1.0 / 131072.0, 32767.99})
        EXPECT_EQ(vg::cmsDoubleTo15Fixed16(d), _cmsDoubleTo15Fixed16(d)) << d;
    // Fixed results as well, so that the test does not rest on Little CMS alone. The swapped bytes
    // are what a little-endian host gives.
    EXPECT_EQ(vg::cmsAdjustEndianess32(0x11223344u), 0x44332211u);
    EXPECT_EQ(vg::cms15Fixed16toDouble(-0x18000), -1.5);
    // 0.9642 * 65536 is about 63189.8 and is rounded up; cutting it off would give 63189, and the
    // D50 header value would not match.
    EXPECT_EQ(vg::cmsDoubleTo15Fixed16(0.9642), 63190);
    EXPECT_EQ(vg::cmsDoubleTo15Fixed16(0.8249), 54061);
}

}  // namespace
