// The PNG row filters: both vector bodies against the scalar reference, on
// rows whose lengths leave every kind of tail and whose values reach the
// corners of the arithmetic (Paeth ties, residuals of -128 and 127).
#include <vg/core/cpu_features.h>
#include <vg/files/png_filter.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace filter = vg::png_filter;

namespace {

// One implementation of the filters as three function pointers, so the same loops can run each one
// against the scalar reference. The arguments go in the order of the reference calls: row, row
// above where there is one, length in bytes, bytes per pixel, then the output.
struct body {
    char const* name;
    void (*apply)(filter::type, unsigned char const*, unsigned char const*, std::size_t, unsigned, unsigned char*);
    filter::type (*apply_best)(unsigned char const*, unsigned char const*, std::size_t, unsigned, unsigned char*);
    void (*read_row)(unsigned char const*, std::size_t, unsigned, bool, unsigned char*);
};

std::vector<body> bodies()
{
    // The SSE2 entry is listed without a check. The AVX2 entry joins only where the processor has
    // it, since calling it elsewhere would stop the run on an illegal instruction.
    std::vector<body> list{{"baseline", filter::apply_sse2, filter::apply_best_sse2, filter::read_row_sse2}};
    // Whether the processor runs AVX2, whatever HALVERN_SIMD says.
    if (simd_availability(FeatureDetector::cpu_x86::instance(), false).avx2)
        list.push_back({"avx2", filter::apply_avx2, filter::apply_best_avx2, filter::read_row_avx2});
    return list;
}

// Rows of a few kinds: noise, extremes (0 and 255 only), a smooth ramp
// (where the filters tie), and all zeros.
std::vector<unsigned char> row_of(int kind, std::size_t bytes, std::uint32_t seed)
{
    std::vector<unsigned char> row(bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        // A linear congruential step. Unsigned arithmetic wraps, so a seed gives the same row on
        // each run and a failure can be repeated. Kinds 0 and 1 take the top bits because the low
        // bits of such a generator repeat after short periods.
        seed = seed * 1664525u + 1013904223u;
        switch (kind) {
        case 0: row[i] = static_cast<unsigned char>(seed >> 24); break;
        case 1: row[i] = (seed >> 31) ? 255 : 0; break;
        // The value grows by one every three bytes and wraps to 0 at byte 468, where 468 / 3 + 100
        // is 256.
        case 2: row[i] = static_cast<unsigned char>(i / 3 + 100); break;
        default: row[i] = 0; break;
        }
    }
    return row;
}

}  // namespace

TEST(PngFilter, VectorBodiesGiveTheReferenceBytes)
{
    for (body const& b : bodies())
        for (unsigned bpp : {3u, 4u})
            for (std::size_t pixels : {1, 2, 5, 8, 9, 11, 16, 17, 33, 100, 1503})
                for (int kind = 0; kind < 4; ++kind)
                    for (int above = 0; above < 4; ++above) {
                        SCOPED_TRACE(::testing::Message() << b.name << " bpp " << bpp << " pixels " << pixels
                                                          << " kind " << kind << " above " << above);
                        std::size_t const bytes = pixels * bpp;
                        // The two seeds never agree for the lengths listed. With equal seeds,
                        // noise over noise would be the same row twice and the up filter would
                        // give only zeros.
                        auto const row = row_of(kind, bytes, 11u + static_cast<std::uint32_t>(pixels));
                        auto const previous = row_of(above, bytes, 97u);
                        // The fill makes a byte that the first filter leaves unwritten stand out
                        // from the reference.
                        std::vector<unsigned char> expected(bytes), actual(bytes, 0xAB);
                        for (filter::type t : {filter::none, filter::sub, filter::up, filter::average, filter::paeth}) {
                            filter::reference::apply(t, row.data(), previous.data(), bytes, bpp, expected.data());
                            b.apply(t, row.data(), previous.data(), bytes, bpp, actual.data());
                            ASSERT_EQ(actual, expected) << "filter " << int(t);
                        }
                        // The choice must match as well as the bytes: where filters tie, a body
                        // that settles the tie differently returns another type.
                        filter::type const chosen =
                            filter::reference::apply_best(row.data(), previous.data(), bytes, bpp, expected.data());
                        EXPECT_EQ(b.apply_best(row.data(), previous.data(), bytes, bpp, actual.data()), chosen);
                        ASSERT_EQ(actual, expected);
                    }
}

TEST(PngFilter, RowsAreReadWithRedAndBlueExchanged)
{
    for (body const& b : bodies())
        for (unsigned channels : {3u, 4u})
            for (std::size_t pixels : {1, 7, 8, 9, 40, 333})
                for (bool swap : {false, true}) {
                    std::size_t const bytes = pixels * channels;
                    auto const in = row_of(0, bytes, 5);
                    std::vector<unsigned char> expected(bytes), actual(bytes);
                    filter::reference::read_row(in.data(), bytes, channels, swap, expected.data());
                    b.read_row(in.data(), bytes, channels, swap, actual.data());
                    EXPECT_EQ(actual, expected) << b.name << " " << channels << " " << pixels << " " << swap;
                    // Checks the reference itself, without relying on the vector bodies. The
                    // shortest row has three bytes, so in[2] exists.
                    EXPECT_EQ(expected[0], swap ? in[2] : in[0]);
                }
}
