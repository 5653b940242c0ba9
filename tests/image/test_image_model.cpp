/*
 * Checks the image classes: construction, pixel access, depth conversion, copying, moving, sharing
 * of pixels and the message given when memory runs out. image_unified wraps one of several pixel
 * holders in its impl member and adds things such as tags and colour transforms, so the tests look
 * at both layers. Numbered pixels carry their own coordinates, which shows at once where a copied,
 * moved or clamped pixel came from. The last two tests need the GUI thread and its event loop, as
 * the message is normally a modal box.
 */
#include <vg/image/image_unified.h>

#include "support/log_capture.h"
#include "support/modal_boxes.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMessageBox>

#include <cstring>
#include <thread>

using vg::image_freeimage;
using vg::image_unified;

namespace {

// Returns what f throws, either as a std::string or as the what() of a vg::exception, and an empty
// text if f returns normally. Other exceptions pass through and fail the test.
std::string thrown_text(std::function<void()> const& f)
{
    try {
        f();
    } catch (std::string const& text) {
        return text;
    } catch (vg::exception const& e) {
        return e.what();
    }
    return {};
}

// A 32-bit bitmap whose pixel (x, y) is 0xff000000 | y << 8 | x.
image_unified<image_freeimage> numbered(int w, int h)
{
    image_unified<image_freeimage> image(w, h, false);
    // x must stay below 256, or it would run into the bits of y. Pixel (3, 2) becomes 0xff000203.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.get(x, y) = vg::pixel_argb(0xff000000u | static_cast<unsigned>(y << 8 | x));
    return image;
}

cmsHPROFILE make_gamma_profile(double gamma)
{
    cmsCIExyY const d65 = {0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE const primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE p = cmsCreateRGBProfile(&d65, &primaries, curves);
    // One curve fills all three channels, so it is freed once; the profile stays usable without
    // it.
    cmsFreeToneCurve(curve);
    return p;
}

}  // namespace

TEST(ImageModel, PixelLayoutAndClampedAccess)
{
    auto image = numbered(5, 4);
    // Coordinates outside are clamped to the edge: (-3, 2) reads (0, 2), and (5, 9) reads (4, 3)
    // in this 5 by 4 image.
    EXPECT_EQ(image.get(-3, 2).value(), 0xff000200u);
    EXPECT_EQ(image.get(5, 9).value(), 0xff000304u);
    vg::pixel_argb const p(0x80ff0000u);
    unsigned char bytes[4];
    std::memcpy(bytes, &p, 4);
    EXPECT_EQ(bytes[0], 0x00);
    EXPECT_EQ(bytes[1], 0x00);
    EXPECT_EQ(bytes[2], 0xff);
    EXPECT_EQ(bytes[3], 0x80);
    // Row 0 is scan line 0, whatever FreeImage calls the top.
    EXPECT_EQ(reinterpret_cast<vg::pixel_argb*>(image.data_row(1))[2].value(), 0xff000102u);
}

TEST(ImageModel, FreeImageConstructors)
{
    // The flag chooses the fill: true gives opaque black, false gives zero in all four channels.
    image_unified<image_freeimage> opaque(4, 2, true);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(opaque.get(x, y).value(), 0xff000000u);
    image_unified<image_freeimage> clear(4, 2, false);
    EXPECT_EQ(clear.get(3, 1).value(), 0u);

    image_freeimage grey(5, 3, vg::pixel_w(77));
    EXPECT_EQ(grey.bytes_per_pixel(), 1);
    EXPECT_EQ(grey.bytes_per_line(), 8);  // padded to 4 bytes
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(grey.get_w(x, y), 77);
    EXPECT_TRUE(static_cast<bool>(grey));
    EXPECT_FALSE(static_cast<bool>(image_freeimage()));
    // An empty image hands out a null pointer here, whereas a grey one makes the same call throw,
    // as the next test shows.
    EXPECT_EQ(image_freeimage().to_image_access_argb32().data, nullptr);
}

TEST(ImageModel, AssertionTexts)
{
    image_freeimage grey(3, 3, vg::pixel_w(1));
    // The whole text is compared, path, line number, signature and final newline included, so any
    // change to it breaks the test.
    EXPECT_EQ(thrown_text([&] { grey.get(0, 0); }),
              "assert \"bpp_==4\" failed at ../vg_toolkit/vg/image_simple.h:1022 in vg::pixel_argb "
              "&vg::image_freeimage::get(int, int) const\n");
    EXPECT_EQ(thrown_text([&] { grey.to_image_access_argb32(); }),
              "assert \"bytes_per_pixel()==4\" failed at ../vg_toolkit/vg/image_simple.h:976 in "
              "vg::image_access_argb32 vg::image_freeimage::to_image_access_argb32()\n");
    image_freeimage colour(3, 3, vg::pixel_argb(0xff102030u));
    EXPECT_EQ(thrown_text([&] { colour.to_image_access_w8(); }),
              "assert \"bytes_per_pixel()==1\" failed at ../vg_toolkit/vg/image_simple.h:984 in "
              "vg::image_access_w8 vg::image_freeimage::to_image_access_w8()\n");
    // A copy, because set_bytes_per_pixel changes the image itself; 3 is a depth it accepts but
    // the conversion to 8 bits does not.
    image_freeimage rgb24(colour);
    rgb24.set_bytes_per_pixel(3);
    EXPECT_EQ(thrown_text([&] { rgb24.convert_to_8_bits(); }),
              "assert \"bpp==4||bpp==8\" failed at ../vg_toolkit/vg/image_simple.cpp:806 in void "
              "vg::image_freeimage::convert_to_8_bits()\n");
    EXPECT_EQ(thrown_text([&] { vg::image_simple<3> s(colour); }), "ERROR: unsupported image conversion.");
    // Whatever the call prints to stderr is caught and dropped. The capture has to be ended below,
    // since GoogleTest allows one at a time.
    testing::internal::CaptureStderr();
    EXPECT_EQ(thrown_text([&] { image_unified<image_freeimage>(std::in_place, grey).apply_icc_profile(nullptr); }),
              "assert \"bytes_per_pixel()==4\" failed at ../vg_toolkit/vg/image_simple.h:1994 in void "
              "vg::image_unified<vg::image_freeimage>::apply_icc_profile(cmsHTRANSFORM) [Impl = "
              "vg::image_freeimage]\n");
    testing::internal::GetCapturedStderr();
}

TEST(ImageModel, DepthConversions)
{
    image_freeimage image(1, 1, vg::pixel_argb(0xff1f140au));  // B 10, G 20, R 31
    image_freeimage grey(image);
    grey.convert_to_8_bits();
    EXPECT_EQ(grey.bytes_per_pixel(), 1);
    // Grey is the plain mean of the channels: (10 + 20 + 31) / 3 = 20 in whole numbers.
    EXPECT_EQ(grey.get_w(0, 0), 20);
    grey.convert_to_8_bits();  // unchanged
    EXPECT_EQ(grey.get_w(0, 0), 20);

    image_freeimage wide(image);
    wide.convert_to_64_bits();
    EXPECT_EQ(wide.bytes_per_pixel(), 8);
    wide.convert_to_8_bits();
    // Each 8-bit value v becomes v * 257 in 16 bits, so the sum is 15677; 768 = 3 * 256 averages
    // it and brings it back to 8 bits, and 15677 / 768 = 20.
    EXPECT_EQ(wide.get_w(0, 0), (31 * 257 + 20 * 257 + 10 * 257) / 768);

    image_freeimage same(image);
    // 5 is no depth the image takes, so the call leaves it at 4.
    same.set_bytes_per_pixel(5);
    EXPECT_EQ(same.bytes_per_pixel(), 4);
}

TEST(ImageModel, SimpleKinds)
{
    auto image = numbered(7, 3);
    vg::image_simple<4> four(image.impl);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(four.data_) % 16, 0u);
    // The aligned pixels begin 1 to 16 bytes after block_, never at it, so the two pointers must
    // not be mixed up.
    EXPECT_LE(reinterpret_cast<unsigned char*>(four.data_) - static_cast<unsigned char*>(four.block_), 16);
    EXPECT_GT(reinterpret_cast<unsigned char*>(four.data_) - static_cast<unsigned char*>(four.block_), 0);
    EXPECT_EQ(four.count_, 21);
    EXPECT_EQ(reinterpret_cast<std::uint32_t*>(four.data_row(2))[6], 0xff000206u);

    image_freeimage grey(5, 3, vg::pixel_w(9));
    // The last pixel of the last row shows whether rows are repacked: it sits at byte 2 * 8 + 4 =
    // 20 in the padded source and at 2 * 5 + 4 = 14 in the copy.
    grey.data_row(2)[4] = 200;
    vg::image_simple<1> one(grey);
    EXPECT_EQ(one.bytes_per_line(), 5);  // padding left behind
    EXPECT_EQ(one.data_row(2)[4], 200);
    vg::image_simple<1> from_colour(image.impl);  // converted to grey
    EXPECT_EQ(from_colour.data_row(0)[0], 0);

    image_unified<vg::image_simple<4>> black(3, 2, true);
    EXPECT_EQ(reinterpret_cast<std::uint32_t*>(black.impl.data_)[5], 0xff000000u);
    image_unified<vg::image_simple<1>> zeros(3, 2, true);
    EXPECT_EQ(zeros.impl.data_[5], 0);
    image_unified<vg::image_simple<1>> empty(0, 7, true);
    EXPECT_EQ(empty.impl.block_, nullptr);

    image_unified<vg::image_simple<1>> copy;
    copy = zeros;
    copy.impl.data_[0] = 5;
    EXPECT_EQ(zeros.impl.data_[0], 0);
}

TEST(ImageModel, CrossbreedKind)
{
    image_unified<vg::image_crossbreed> empty(0, 5, true);  // null image, no message
    EXPECT_TRUE(empty.impl.isNull());
    image_unified<vg::image_crossbreed> black(3, 2, true);
    EXPECT_EQ(black.get(2, 1).value(), 0xff000000u);
    EXPECT_EQ(black.get(-1, 7).value(), 0xff000000u);

    auto one = numbered(1, 1).to_crossbreed();
    EXPECT_EQ(one.get(0, 0).value(), 0xff000000u);  // no trace of the white fill

    QImage shared(2, 2, QImage::Format_ARGB32);
    shared.fill(0xff112233u);
    vg::image_crossbreed c;
    // Assigning to the bare holder shares the QImage data, while building an image_unified from it
    // copies. The pointers are compared through constBits(), which does not detach as bits()
    // would.
    c = shared;
    EXPECT_EQ(c.constBits(), shared.constBits());  // shares
    image_unified<vg::image_crossbreed> deep(shared);
    EXPECT_NE(deep.impl.constBits(), shared.constBits());
    image_unified<vg::image_crossbreed> moved(std::move(deep));
    EXPECT_EQ(moved.get(1, 1).value(), 0xff112233u);
}

TEST(ImageModel, CopiesRebuildTransformsToSrgb)
{
    image_unified<image_freeimage> image(2, 2, true);
    cmsHPROFILE profile = make_gamma_profile(1.8);
    image.impl.set_icc_profile(static_cast<void*>(profile));
    cmsCloseProfile(profile);
    ASSERT_NE(image.impl.icc_profile, nullptr);
    ASSERT_NE(image.get_icc_profile_transform(), nullptr);
    cmsHPROFILE display = make_gamma_profile(2.6);
    // Gives the source a transform to this display profile; the copy below gets a handle of its
    // own instead of sharing it.
    image.create_transform(display);
    cmsCloseProfile(display);

    image_unified<image_freeimage> copy(image);
    ASSERT_NE(copy.impl.icc_profile, nullptr);
    ASSERT_NE(copy.get_icc_profile_transform(), nullptr);
    EXPECT_NE(copy.get_icc_profile_transform(), image.get_icc_profile_transform());
    EXPECT_NE(copy.impl.icc_profile, image.impl.icc_profile);

    image_unified<image_freeimage> plain(2, 2, true);
    image_unified<image_freeimage> plain_copy(plain);
    EXPECT_EQ(plain_copy.impl.icc_profile, nullptr);
    EXPECT_EQ(plain_copy.get_icc_profile_transform(), nullptr);
}

TEST(ImageModel, CopyAssignmentReusesOrReplacesTheBitmap)
{
    auto source = numbered(4, 3);
    image_unified<image_freeimage> same(4, 3, false);
    FIBITMAP* const kept = same.impl.bitmap;
    same = source;
    // Equal size and depth let the assignment write into the bitmap already there; with the other
    // width the image takes on the source's size.
    EXPECT_EQ(same.impl.bitmap, kept);
    EXPECT_EQ(same.get(3, 2).value(), 0xff000203u);

    image_unified<image_freeimage> other(5, 3, false);
    other.impl = source.impl;
    EXPECT_EQ(other.width(), 4);
    EXPECT_EQ(other.get(1, 1).value(), 0xff000101u);
}

TEST(ImageModel, MoveAssignmentAndPixelSwap)
{
    auto a = numbered(3, 3);
    a.tags[QStringLiteral("Make")] = QStringLiteral("Test");
    a.is_jpeg = true;
    image_unified<image_freeimage> b;
    b = std::move(a);
    EXPECT_EQ(b.tags.size(), 1u);
    EXPECT_TRUE(b.is_jpeg);
    EXPECT_EQ(a.impl.bitmap, nullptr);

    image_unified<image_freeimage> c(3, 3, true);
    // Swaps the pixels and leaves the rest, so b keeps the tag it got from a.
    b.impl.swap_pixels(c.impl);
    EXPECT_EQ(c.get(2, 2).value(), 0xff000202u);
    EXPECT_EQ(b.tags.size(), 1u);
}

// A working photo that shares its original's pixels: one bitmap, the same
// profile handle a copy gets, and whatever either side does later leaves the
// other's pixels as they were.
TEST(ImageModel, SharedPixelsOutliveTheirOwnerAndAreNeverWrittenOver)
{
    auto original = numbered(4, 3);
    cmsHPROFILE profile = make_gamma_profile(1.8);
    original.impl.set_icc_profile(static_cast<void*>(profile));
    cmsCloseProfile(profile);

    image_unified<image_freeimage> working(4, 3, false);
    working.impl.share_pixels_of(original.impl);
    ASSERT_EQ(working.impl.bitmap, original.impl.bitmap);
    EXPECT_TRUE(working.impl.shares_pixels());
    ASSERT_NE(working.impl.icc_profile, nullptr);
    EXPECT_NE(working.impl.icc_profile, original.impl.icc_profile);
    EXPECT_NE(working.get_icc_profile_transform(), nullptr);

    // Copying into a sharing image gives it a bitmap of its own.
    auto other = numbered(4, 3);
    other.impl.get(0, 0) = vg::pixel_argb(0xff123456u);
    // With equal sizes an assignment would write into the existing bitmap, which here is the
    // original's; it must get a new one first.
    working = other;
    EXPECT_NE(working.impl.bitmap, original.impl.bitmap);
    EXPECT_EQ(original.get(0, 0).value(), 0xff000000u);
    EXPECT_EQ(working.get(0, 0).value(), 0xff123456u);

    // Converting a sharing image, or the owner, leaves the other one alone.
    working.impl.share_pixels_of(original.impl);
    working.impl.convert_to_8_bits();
    EXPECT_EQ(working.bytes_per_pixel(), 1);
    EXPECT_EQ(original.bytes_per_pixel(), 4);
    EXPECT_EQ(original.get(3, 2).value(), 0xff000203u);

    // The pixels live as long as one holder does, moved or swapped.
    working.impl.share_pixels_of(original.impl);
    // The original's hold goes to moved by the move and to swapped by the swap. Once both are
    // emptied, working is the last holder and must still read the pixels.
    image_unified<image_freeimage> moved(std::move(original));
    image_unified<image_freeimage> swapped(4, 3, true);
    swapped.impl.swap_pixels(moved.impl);
    moved = image_unified<image_freeimage>();
    swapped = image_unified<image_freeimage>();
    EXPECT_EQ(working.get(3, 2).value(), 0xff000203u);
    EXPECT_EQ(working.get(1, 1).value(), 0xff000101u);

    // Sharing nothing empties the image.
    working.impl.share_pixels_of(image_freeimage());
    EXPECT_FALSE(working);
}

TEST(ImageModel, OutOfMemoryBoxOnTheGuiThread)
{
    QString title;
    QString text;
    // Must be set before the image is made: the box blocks this thread until the callback presses
    // Ok.
    test_support::on_next_modal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    // Far beyond what a QImage may hold: the picture comes out null.
    image_unified<vg::image_crossbreed> huge(200000, 200000, true);
    EXPECT_TRUE(huge.impl.isNull());
    EXPECT_EQ(title, "Out Of Memory while creating an image.");
    EXPECT_TRUE(text.endsWith(" 200000 200000"));

    // From a worker thread the box is queued to the GUI thread.
    bool shown = false;
    test_support::on_next_modal([&](QWidget* w) {
        shown = true;
        qobject_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click();
    });
    std::thread worker([] { vg::show_out_of_memory_message(1, 2); });
    // The join ends because the worker queues the box and does not wait for an answer; the box can
    // appear only when the loop below handles events.
    worker.join();
    for (int i = 0; i < 200 && !shown; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(shown);
}

// Work that says a shortage in its own words (a load) watches for the
// message: nothing is shown, the watch counts it. Unattended, it is logged.
TEST(ImageModel, OutOfMemoryMessageWatchedOrLogged)
{
    test_support::no_box_expected const no_box;
    {
        vg::out_of_memory_watch const watch;
        EXPECT_FALSE(watch.ran_out());
        image_unified<vg::image_crossbreed> huge(200000, 200000, true);
        EXPECT_TRUE(huge.impl.isNull());
        EXPECT_TRUE(watch.ran_out());
        vg::out_of_memory_watch const inner;
        // A watch counts from its own start, so the shortage before it does not show.
        EXPECT_FALSE(inner.ran_out());
    }
    EXPECT_FALSE(vg::out_of_memory_watch::active());

    test_support::log_capture const log;
    {
        vg::out_of_memory_unattended const nobody;
        image_unified<vg::image_crossbreed> huge(200000, 200000, true);
        EXPECT_TRUE(huge.impl.isNull());
    }
    // A box queued by mistake would come up here, while no_box is still in force.
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.contains("Not shown, nobody is there to answer: \"Out Of Memory while creating an image.\""));
    EXPECT_TRUE(log.contains(" 200000 200000\""));
}
