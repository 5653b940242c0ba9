#include <support/test_support.h>

#include <vg/files/deflate_parallel.h>

#include <libdeflate.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace dp = vg::deflate_parallel;

namespace {

// Inputs that make libdeflate choose each block kind: random bytes (stored
// blocks), short runs (fixed codes), photo-like residuals (dynamic codes).
std::vector<unsigned char> sample(std::string const& kind, std::size_t size)
{
    std::vector<unsigned char> data(size);
    std::uint32_t state = 7;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        if (kind == "random")
            data[i] = static_cast<unsigned char>(state >> 24);
        else if (kind == "zeros")
            data[i] = 0;
        else if (kind == "text")
            data[i] = static_cast<unsigned char>("the quick brown fox jumps "[(i * 7 + (state >> 30)) % 26]);
        else
            data[i] = static_cast<unsigned char>((i % 4000) / 40 + (state >> 29));
    }
    return data;
}

std::vector<unsigned char> inflate(std::vector<unsigned char> const& stream, std::size_t size)
{
    std::vector<unsigned char> out(size + 1);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    std::size_t actual = 0;
    libdeflate_result const r = libdeflate_zlib_decompress(d, stream.data(), stream.size(), out.data(), out.size(), &actual);
    libdeflate_free_decompressor(d);
    EXPECT_EQ(r, LIBDEFLATE_SUCCESS);
    out.resize(actual);
    return out;
}

}  // namespace

TEST(DeflateParallel, JoinedPiecesFormOneValidZlibStream)
{
    for (std::string kind : {"random", "zeros", "text", "photo"})
        for (std::size_t size : {std::size_t{0}, std::size_t{1000}, (std::size_t{3} << 20) + 7})
            for (int level : {1, 6})
                for (int pieces : {1, 2, 3, 8}) {
                    test_support::scoped_core_count cores(pieces);
                    auto const data = sample(kind, size);
                    std::vector<unsigned char> stream;
                    ASSERT_TRUE(dp::zlib_compress(data.data(), data.size(), level, pieces, stream));
                    ASSERT_EQ(inflate(stream, data.size()), data)
                        << kind << " " << size << " level " << level << " pieces " << pieces;
                }
}

TEST(DeflateParallel, FindsTheFinalBlockOfEveryBlockKind)
{
    for (std::string kind : {"random", "zeros", "text", "photo"})
        for (int level : {0, 1, 6, 12}) {
            auto const data = sample(kind, 300000);
            libdeflate_compressor* c = libdeflate_alloc_compressor(level);
            std::vector<unsigned char> raw(libdeflate_deflate_compress_bound(c, data.size()));
            raw.resize(libdeflate_deflate_compress(c, data.data(), data.size(), raw.data(), raw.size()));
            libdeflate_free_compressor(c);

            std::size_t header = 0, end = 0;
            ASSERT_TRUE(dp::find_final_block(raw.data(), raw.size(), header, end)) << kind << " " << level;
            EXPECT_EQ((raw[header / 8] >> (header % 8)) & 1, 1);  // the final bit
            EXPECT_EQ((end + 7) / 8, raw.size());

            std::vector<unsigned char> cut(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(raw.size() / 2));
            EXPECT_FALSE(dp::find_final_block(cut.data(), cut.size(), header, end));
        }
    unsigned char const reserved_type[1] = {0x07};  // final block of type 3
    std::size_t header = 0, end = 0;
    EXPECT_FALSE(dp::find_final_block(reserved_type, 1, header, end));
}
