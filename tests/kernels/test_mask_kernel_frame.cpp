/*
 * Covers what the mask filters do around their pixel loops: which calls return early, which throw
 * and with what text, and how the scratch image is obtained, shared and kept. The early-exit and
 * error tests compare an image before and after the calls. The allocation test lowers the
 * process's address-space limit for the length of one call and expects std::bad_alloc with the
 * pixels untouched. The last two tests look at scratch blocks held between calls, first by running
 * two threads at once against results computed alone, then by measuring heap use around a call.
 */
#include "kernels/mask_test_images.h"
#include "support/test_support.h"

#include <vg/core/exception.h>
#include <vg/core/system_memory.h>
#include <vg/image/image_unified.h>

#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <new>
#include <thread>

using mask_test::grid;

namespace {

using freeimage = vg::image_unified<vg::image_freeimage>;

freeimage freeimage_of_depth(int bytes, unsigned seed)
{
    freeimage image = mask_test::make_image<vg::image_freeimage>(mask_test::random_grid(13, 9, 4, seed));
    if (bytes == 3)
        image.set_bytes_per_pixel(3);
    else if (bytes == 8)
        image.convert_to_64_bits();
    return image;
}

// Rows are read at their bytes_per_line() length, not at a width times a pixel size, so one
// comparison serves all the depths used here.
std::vector<std::uint8_t> all_bytes(freeimage const& image)
{
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < image.height(); ++y)
        bytes.insert(bytes.end(), image.data_row(y), image.data_row(y) + image.bytes_per_line());
    return bytes;
}

// Errors are caught both as vg::exception and as a bare std::string. Another type passes through
// and fails the test, and a call that returns normally yields a text that no expectation matches.
std::string thrown_text(std::function<void()> const& call)
{
    try {
        call();
    } catch (vg::exception const& e) {
        return e.what();
    } catch (std::string const& text) {
        return text;
    }
    return "no exception";
}

}  // namespace

TEST(MaskKernelFrame, RadiusBelowOneChangesNothingOnAnyImage)
{
    // Sizes 3 and 8 make both blurs throw at a positive radius, so silence here also shows that
    // the radius is tested before the pixel size.
    for (int bytes : {3, 4, 8}) {
        freeimage image = freeimage_of_depth(bytes, 1);
        ASSERT_EQ(image.bytes_per_pixel(), bytes);
        auto const before = all_bytes(image);
        for (int r : {0, -3}) {
            image.blur_box(r, true, true);
            image.blur_transparent_adjacent(r);
            image.shrink_from_transparent(r);
        }
        EXPECT_EQ(all_bytes(image), before) << bytes;
    }
    auto raster = mask_test::make_image<vg::image_simple<4, unsigned char>>(mask_test::random_grid(5, 5, 4, 2));
    EXPECT_NO_THROW(raster.shrink_from_transparent(0));
}

TEST(MaskKernelFrame, UnsupportedSizesThrowAndLeaveTheImage)
{
    std::string const box = "ERROR: box blur currently only available for a bpp of 1 or 4.";
    std::string const adjacent = "ERROR: blur_transparent_adjacent currently only available for a bpp of 4.";
    std::string const shrink = "ERROR: shrink_from_transparent currently only available for a bpp of 1.";
    struct row {
        int bytes;
        std::function<void(freeimage&)> call;
        std::string text;
    };
    for (row const& r : {row{3, [](freeimage& i) { i.blur_box(3, true, true); }, box},
                         row{8, [](freeimage& i) { i.blur_box(3, true, false); }, box},
                         row{3, [](freeimage& i) { i.blur_transparent_adjacent(1); }, adjacent},
                         row{8, [](freeimage& i) { i.blur_transparent_adjacent(2); }, adjacent},
                         row{4, [](freeimage& i) { i.shrink_from_transparent(1); }, shrink},
                         row{3, [](freeimage& i) { i.shrink_from_transparent(1); }, shrink}}) {
        freeimage image = freeimage_of_depth(r.bytes, 3);
        auto const before = all_bytes(image);
        EXPECT_EQ(thrown_text([&] { r.call(image); }), r.text) << r.bytes;
        EXPECT_EQ(all_bytes(image), before);
    }
    auto raster = mask_test::make_image<vg::image_simple<4, unsigned char>>(mask_test::random_grid(5, 5, 4, 4));
    EXPECT_EQ(thrown_text([&] { raster.shrink_from_transparent(1); }), shrink);
    auto picture = mask_test::make_image<vg::image_crossbreed>(mask_test::random_grid(5, 5, 4, 4));
    EXPECT_EQ(thrown_text([&] { picture.shrink_from_transparent(2); }), shrink);
}

TEST(MaskKernelFrame, TemplatesAssertTheSize)
{
    // The free templates are called directly, so their own assert answers and not the member
    // functions' message. The first text is compared whole, including the number 2219, so moving
    // that assert within its header fails the test; the second is searched in two pieces around
    // the number.
    freeimage grey(std::in_place, 6, 6, vg::pixel_w(9));
    EXPECT_EQ(thrown_text([&] { vg::blur_box_bpp4(grey, 2, true, true); }),
              "assert \"img.bytes_per_pixel()==4\" failed at ../vg_toolkit/vg/image_simple.h:2219 in void "
              "vg::blur_box_bpp4(vg::image_unified<vg::image_freeimage> &, int, bool, bool)\n");
    freeimage colour = freeimage_of_depth(4, 5);
    std::string const text = thrown_text([&] { vg::shrink_from_transparent_bpp1(colour, 2); });
    EXPECT_NE(text.find("assert \"img.bytes_per_pixel()==1\" failed at ../vg_toolkit/vg/image_simple.h:"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(" in void vg::shrink_from_transparent_bpp1(vg::image_unified<vg::image_freeimage> &, int)\n"),
              std::string::npos)
        << text;
}

TEST(MaskKernelFrame, NothingToDo)
{
    // One-byte QImage and FreeImage images without a body stay unchanged.
    QImage grey(7, 5, QImage::Format_Grayscale8);
    grey.fill(0);
    grey.setPixel(3, 2, 200);
    vg::image_unified<vg::image_crossbreed> picture;
    // QImage shares pixel data until one side is written, and a write then detaches the writer's
    // copy, so grey remains a fair original for the comparison below.
    picture.impl = grey;
    picture.blur_box(2, true, true);
    picture.blur_transparent_adjacent(2);
    picture.shrink_from_transparent(2);
    EXPECT_EQ(static_cast<QImage const&>(picture.impl), grey);
    freeimage plane(std::in_place, 7, 5, vg::pixel_w(0));
    plane.data_row(2)[3] = 200;
    plane.blur_box(2, true, true);
    EXPECT_EQ(plane.data_row(2)[3], 200);

    // Both passes off, empty rasters: untouched, and the timers stay silent.
    testing::internal::CaptureStdout();
    grid const input = mask_test::random_grid(9, 4, 1, 6);
    auto raster = mask_test::make_image<vg::image_simple<1, unsigned char>>(input);
    raster.blur_box(3, false, false);
    EXPECT_EQ(mask_test::read_image(raster, 1), input);
    // These two calls do have work on a one-byte raster, and they run under the same capture, so a
    // filter that runs must print nothing either.
    raster.blur_box(3, true, true);
    raster.shrink_from_transparent(3);
    for (auto [w, h] : {std::pair{0, 5}, {5, 0}, {0, 0}}) {
        vg::image_unified<vg::image_simple<1, unsigned char>> empty(w, h, false);
        empty.blur_box(2, true, true);
        empty.blur_transparent_adjacent(2);
        empty.shrink_from_transparent(2);
        // Shrink is left out for the four-byte raster because it throws there at a radius of 1 or
        // more.
        vg::image_unified<vg::image_simple<4, unsigned char>> empty4(w, h, false);
        empty4.blur_box(2, true, true);
        empty4.blur_transparent_adjacent(2);
        EXPECT_EQ(empty.width(), w);
        EXPECT_EQ(empty4.height(), h);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

namespace {

// Address-space limit for the life of the object: `headroom` bytes above
// what the process maps now.
class address_space_limit {
public:
    // The first field of statm is the mapped size in pages: 50000 pages of 4096 bytes are 204.8
    // MB, and 48 MiB of headroom puts the limit near 255 MB. Only the soft limit is lowered; the
    // hard one keeps its value, which lets the destructor raise the soft limit again without
    // privileges.
    explicit address_space_limit(std::size_t headroom)
    {
        getrlimit(RLIMIT_AS, &saved_);
        std::ifstream statm("/proc/self/statm");
        std::size_t pages = 0;
        statm >> pages;
        rlimit limited = saved_;
        limited.rlim_cur = pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) + headroom;
        setrlimit(RLIMIT_AS, &limited);
    }
    ~address_space_limit() { setrlimit(RLIMIT_AS, &saved_); }

private:
    rlimit saved_{};
};

template <class Impl>
void expect_bad_alloc_before_any_pass()
{
    int const w = 6000;
    int const h = 4000;
    grid const small = mask_test::random_grid(40, 9, 4, 8);
    auto warm = mask_test::make_image<Impl>(small);  // band pools and libraries set up
    warm.blur_box(2, true, true);
    warm.blur_transparent_adjacent(2);

    grid input(w, h, 4);
    // The step of 4099 is 3 modulo 4, so marks fall on the byte offsets 0, 3, 2, 1 in turn, and
    // colour and alpha both carry data without 96 million writes.
    for (std::size_t i = 0; i < input.px.size(); i += 4099)
        input.px[i] = static_cast<std::uint8_t>(i);
    auto image = mask_test::make_image<Impl>(input);
    ASSERT_EQ(image.width(), w);
    // The QImage kind shows its out-of-memory box first.
    auto close_box = [] {
        if constexpr (vg::is_crossbreed_v<Impl>)
            test_support::on_next_modal([](QWidget* box) { box->close(); });
    };
    // The handler must be set before the call, since a modal box would otherwise wait for a click
    // and hang the test. It serves one box, so it is set again for the second filter.
    close_box();
    bool thrown = false;
    {
        address_space_limit limit(48u << 20);  // less than the 96 MB scratch image
        try {
            image.blur_box(3, true, true);
        } catch (std::bad_alloc const&) {
            thrown = true;
        }
    }
    EXPECT_TRUE(thrown);
    // The limit's scope has closed by now, so reading the image back has memory again; equal
    // pixels show that neither pass wrote to the image.
    EXPECT_EQ(mask_test::read_image(image, 4), input);

    thrown = false;
    close_box();
    {
        address_space_limit limit(48u << 20);
        try {
            image.blur_transparent_adjacent(3);
        } catch (std::bad_alloc const&) {
            thrown = true;
        }
    }
    EXPECT_TRUE(thrown);
    EXPECT_EQ(mask_test::read_image(image, 4), input);
}

}  // namespace

// The FreeImage and QImage kinds used to get an empty scratch image and
// return unfiltered without an error; every kind reports std::bad_alloc.
TEST(MaskKernelFrame, ScratchThatCannotBeAllocatedThrowsBadAlloc)
{
    test_support::scoped_core_count cores(2);
    expect_bad_alloc_before_any_pass<vg::image_freeimage>();
    expect_bad_alloc_before_any_pass<vg::image_crossbreed>();
    expect_bad_alloc_before_any_pass<vg::image_simple<4, unsigned char>>();
}

namespace {

// Scratch blocks are kept between calls: two threads filtering images of
// the same size at once must each get a block of their own. Every round
// checks both results against the same call made alone.
template <class Impl>
void expect_concurrent_calls_match_single_calls(int bpp)
{
    test_support::scoped_core_count cores(3);
    struct call {
        bool rows;
        bool columns;
    };
    // Both passes, and the two handovers of a switched-off pass.
    std::vector<call> const calls{{true, true}, {true, false}, {false, true}};
    // The two inputs have one size, so a shared block would fit both calls, but different pixels,
    // so one thread's data in the other's result counts as a mismatch.
    grid const inputs[2] = {mask_test::random_grid(157, 96, bpp, 21), mask_test::random_grid(157, 96, bpp, 22)};
    std::vector<grid> expected[2];
    for (int t = 0; t < 2; ++t)
        for (call const& c : calls) {
            auto image = mask_test::make_image<Impl>(inputs[t]);
            image.blur_box(4, c.rows, c.columns);
            expected[t].push_back(mask_test::read_image(image, bpp));
        }
    // Each thread counts in its own element, and the counts are read after both joins, so no lock
    // is needed. Both threads go through the pass combinations in the same order, as k depends on
    // the round alone.
    int mismatches[2] = {0, 0};
    auto worker = [&](int t) {
        for (int round = 0; round < 40; ++round) {
            std::size_t const k = static_cast<std::size_t>(round) % calls.size();
            auto image = mask_test::make_image<Impl>(inputs[t]);
            image.blur_box(4, calls[k].rows, calls[k].columns);
            if (!(mask_test::read_image(image, bpp) == expected[t][k]))
                ++mismatches[t];
        }
    };
    std::thread first(worker, 0);
    std::thread second(worker, 1);
    first.join();
    second.join();
    EXPECT_EQ(mismatches[0], 0);
    EXPECT_EQ(mismatches[1], 0);
}

}  // namespace

TEST(MaskKernelFrame, ConcurrentCallsNeverShareAScratchBlock)
{
    // blur_box leaves one-byte images of the other two kinds as they are, so those kinds run at
    // four bytes only.
    expect_concurrent_calls_match_single_calls<vg::image_simple<1, unsigned char>>(1);
    expect_concurrent_calls_match_single_calls<vg::image_simple<4, unsigned char>>(4);
    expect_concurrent_calls_match_single_calls<vg::image_freeimage>(4);
    expect_concurrent_calls_match_single_calls<vg::image_crossbreed>(4);
}

// A raster's scratch block outlives the call unless the program's heap
// keeps freed pages itself; the FreeImage and QImage kinds keep theirs
// either way (their constructors clear a new block). Results are the same.
TEST(MaskKernelFrame, RasterScratchIsKeptOnlyWhereTheHeapDoesNotKeepPages)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator reports no heap figures";
#endif
    test_support::scoped_core_count cores(2);
    constexpr int w = 1500;
    constexpr int h = 1000;  // a 1.5 MB scratch block
    grid const input = mask_test::random_grid(w, h, 1, 5);
    auto in_use = [] { return static_cast<std::int64_t>(mallinfo2().uordblks); };
    // Bytes still taken after a call, beyond the image it filtered.
    auto held_after_a_call = [&](grid& result) {
        auto image = mask_test::make_image<vg::image_simple<1, unsigned char>>(input);
        // The image is counted before the call and is still alive afterwards, so the difference is
        // what the call left behind. The result is read only after the second figure, since the
        // grid it fills takes heap memory too.
        std::int64_t const before = in_use();
        image.blur_box(5, true, true);
        std::int64_t const held = in_use() - before;
        result = mask_test::read_image(image, 1);
        return held;
    };
    grid kept_result, freed_result;
    vg::set_heap_keeps_freed_pages(true);
    std::int64_t const freed = held_after_a_call(freed_result);
    vg::set_heap_keeps_freed_pages(false);
    std::int64_t const kept = held_after_a_call(kept_result);
    // A few small blocks of the band loop come and go around the call.
    EXPECT_GT(kept, std::int64_t{w} * h * 3 / 4) << "the block kept for the next call";
    // The block is 1,500,000 bytes: growth above 1,125,000 counts as kept and below 375,000 as
    // freed, and the gap absorbs the small blocks.
    EXPECT_LT(freed, std::int64_t{w} * h / 4) << "no block kept";
    EXPECT_EQ(freed_result, kept_result);
}
