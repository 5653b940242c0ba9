#include <vg/image/image_unified.h>
#include <vg/ops/color_histogram.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

namespace {

using counts_type = std::array<std::uint64_t, 256>;

vg::image_access<vg::pixel_w> grey_view(std::vector<unsigned char>& plane)
{
    vg::image_access<vg::pixel_w> view;
    view.data = reinterpret_cast<vg::pixel_w*>(plane.data());
    view.width = static_cast<int>(plane.size());
    view.height = plane.empty() ? 0 : 1;
    return view;
}

// Back-lit mask shot: bright background 215..245 (3000 samples per value),
// dark subject 20..40 (1000 per value).
std::vector<unsigned char> mask_shot_plane()
{
    std::vector<unsigned char> plane;
    for (int v = 215; v <= 245; ++v)
        plane.insert(plane.end(), 3000, static_cast<unsigned char>(v));
    for (int v = 20; v <= 40; ++v)
        plane.insert(plane.end(), 1000, static_cast<unsigned char>(v));
    return plane;
}

// Grey values whose display bins are not empty.
std::set<int> counted_values(vg::color_histogram const& h)
{
    std::set<int> values;
    for (int q = 0; q < 256; ++q)
        if (h.bins[static_cast<std::size_t>(q)] > 0)
            values.insert(255 - q);
    return values;
}

TEST(color_histogram, mask_shot_gives_points_around_the_gap_and_scales_the_tallest_bin_to_one)
{
    auto plane = mask_shot_plane();
    vg::color_histogram h;
    h.calculate_w8(grey_view(plane));

    EXPECT_EQ(h.value_white, static_cast<float>(210.0 / 255.0));
    EXPECT_EQ(h.value_black, static_cast<float>(45.0 / 255.0));
    float tallest = 0;
    for (float b : h.bins)
        tallest = std::max(tallest, b);
    EXPECT_EQ(tallest, 1.0f);
    // Reversed order: the background sits at the left, the subject at the right.
    EXPECT_EQ(h.bins[255 - 230], 1.0f);
    EXPECT_NEAR(h.bins[255 - 30], 1.0f / 3.0f, 1e-6);
    EXPECT_EQ(h.bins[255 - 100], 0.0f);
}

TEST(color_histogram, argb32_counts_one_grey_sample_per_pixel_over_all_pixels)
{
    auto plane = mask_shot_plane();
    vg::color_histogram grey;
    grey.calculate_w8(grey_view(plane));

    // The same shot as a grey mask converted to 32 bits: every pixel has equal
    // channels and an opaque alpha.
    std::vector<vg::pixel_argb> pixels;
    for (unsigned char v : plane)
        pixels.emplace_back(v, v, v, 255);
    vg::image_access<vg::pixel_argb> view{pixels.data(), 300, static_cast<int>(pixels.size() / 300), 0};
    ASSERT_EQ(static_cast<std::size_t>(view.width) * static_cast<std::size_t>(view.height), pixels.size());
    vg::color_histogram colour;
    colour.calculate_argb32(view);

    EXPECT_EQ(colour.value_white, grey.value_white);
    EXPECT_EQ(colour.value_black, grey.value_black);
    for (int q = 0; q < 256; ++q) {
        // The 32-bit display floor is higher, but no bin here is that sparse.
        EXPECT_EQ(colour.bins[static_cast<std::size_t>(q)], grey.bins[static_cast<std::size_t>(q)]) << q;
    }

    // A view without pixels reads nothing.
    vg::color_histogram none;
    none.calculate_argb32(vg::image_access<vg::pixel_argb>{});
    EXPECT_TRUE(std::isnan(none.bins[0]));
}

TEST(color_histogram, counts_exactly_past_two_to_the_24_samples_per_bin)
{
    // 24 MP shot: 20,000,000 clipped background samples and 4,000,000 subject
    // samples over 20..39. A float counter stops at 16,777,216.
    std::vector<unsigned char> plane(24000000, 255);
    for (std::size_t i = 0; i < 4000000; ++i)
        plane[i] = static_cast<unsigned char>(20 + i % 20);
    vg::color_histogram big;
    big.calculate_w8(grey_view(plane));

    // The same proportions at 1/100 of the size give the same points.
    std::vector<unsigned char> small(240000, 255);
    for (std::size_t i = 0; i < 40000; ++i)
        small[i] = static_cast<unsigned char>(20 + i % 20);
    vg::color_histogram reference;
    reference.calculate_w8(grey_view(small));

    EXPECT_EQ(big.value_white, reference.value_white);
    EXPECT_EQ(big.value_black, reference.value_black);
    EXPECT_EQ(big.bins[0], 1.0f);
    // Each subject bin holds 200,000 / 20,000,000 of the tallest.
    EXPECT_NEAR(big.bins[255 - 30], 0.01f, 1e-6);
}

TEST(color_histogram, display_floor_lifts_only_sparse_visible_bins)
{
    // Tallest bin 20000; others scale to 0.0005, 0.002 and 0.5.
    counts_type counts{};
    counts[200] = 20000;
    counts[150] = 10;
    counts[100] = 40;
    counts[50] = 10000;
    vg::color_histogram h;
    h.evaluate(counts, 0.005);
    EXPECT_FLOAT_EQ(h.bins[255 - 150], 0.0005f);
    EXPECT_EQ(h.bins[255 - 100], 0.005f);
    EXPECT_FLOAT_EQ(h.bins[255 - 50], 0.5f);
    EXPECT_EQ(h.bins[255 - 200], 1.0f);
    EXPECT_EQ(h.bins[0], 0.0f);
}

TEST(color_histogram, rounds_end_by_their_limit_when_points_never_separate)
{
    // Every sample 0: the scans meet at bin 255 for every threshold; the
    // search gives up after the threshold passes 100, unscaled and unswapped.
    std::vector<unsigned char> zeros(1000, 0);
    vg::color_histogram all_zero;
    all_zero.calculate_w8(grey_view(zeros));
    EXPECT_EQ(all_zero.value_white, static_cast<float>(250.0 / 255.0));
    EXPECT_EQ(all_zero.value_black, static_cast<float>(260.0 / 255.0));
    EXPECT_EQ(all_zero.bins[255], 1.0f);

    // No samples, points already apart: the finishing step runs at once and
    // leaves the points; every bin is not a number.
    vg::color_histogram empty;
    empty.value_white = 0.2f;
    empty.value_black = 0.9f;
    std::vector<unsigned char> nothing;
    empty.calculate_w8(grey_view(nothing));
    EXPECT_EQ(empty.value_white, 0.9f);
    EXPECT_EQ(empty.value_black, 0.2f);
    for (float b : empty.bins)
        EXPECT_TRUE(std::isnan(b));

    // No samples, points close together: the rounds run to their limit and
    // end without touching the points.
    vg::color_histogram close;
    close.value_white = 0.52f;
    close.value_black = 0.5f;
    close.calculate_w8(grey_view(nothing));
    EXPECT_EQ(close.value_white, 0.52f);
    EXPECT_EQ(close.value_black, 0.5f);
}

TEST(color_histogram, chroma_counts_the_key_channel_excess)
{
    struct key_case {
        int key;
        std::set<int> values;
    };
    // Pixels (B, G, R): (10, 200, 30), (200, 10, 50), (20, 40, 250), (0, 0, 0).
    // Green: (400 - 40) / 2 = 180 from the first, 0 for the rest (negative or
    // zero); red: (500 - 60) / 2 = 220 from the third; blue, also for any other
    // key: (400 - 60) / 2 = 170 from the second.
    key_case const cases[] = {{2, {180, 0}}, {1, {220, 0}}, {3, {170, 0}}, {0, {170, 0}}};
    std::uint32_t const colours[] = {0xff1ec80a, 0xff320ac8, 0xfffa2814, 0xff000000};

    vg::image_unified<vg::image_freeimage> image(2, 2, false);
    for (int i = 0; i < 4; ++i) {
        vg::pixel_argb const p(colours[i]);
        std::memcpy(image.data_row(i / 2) + (i % 2) * 4, &p, 4);
    }
    for (auto const& c : cases) {
        vg::color_histogram h;
        h.calculate_chroma(image, c.key);
        EXPECT_EQ(counted_values(h), c.values) << "key " << c.key;
    }

    // (B 255, G 255, R 0) keyed on blue: (510 - 255 - 0) / 2 = 127.5, truncated.
    vg::image_unified<vg::image_freeimage> yellowish(1, 1, false);
    vg::pixel_argb const p(0xff00ffff);
    std::memcpy(yellowish.data_row(0), &p, 4);
    vg::color_histogram h;
    h.calculate_chroma(yellowish, 3);
    EXPECT_EQ(counted_values(h), std::set<int>{127});
}

TEST(color_histogram, chroma_refuses_images_without_four_bytes_per_pixel)
{
    vg::image_unified<vg::image_freeimage> grey(std::in_place, 8, 8, vg::pixel_w(100));
    ASSERT_EQ(grey.bytes_per_pixel(), 1);
    vg::color_histogram h;
    EXPECT_THROW(h.calculate_chroma(grey, 2), vg::exception);
}

}  // namespace
