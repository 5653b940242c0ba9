/*
 * Checks vg::deflate_parallel from two sides. Joined zlib streams are inflated again with
 * libdeflate and compared with the input, and raw deflate streams go to find_final_block, whose
 * answer must match that of reference_walk, a slow bit-by-bit parser. The sample makers draw their
 * bytes from a generator with a fixed seed, so a failure repeats on the next run. Positions in a
 * deflate stream are counted in bits from the low bit of the first byte: position 19 is bit 3 of
 * byte 2.
 */
#include <support/test_support.h>

#include <vg/files/deflate_parallel.h>

#include <libdeflate.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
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
    // The generator steps once per byte whatever the kind, and only its high bits are used, since
    // the low bits of such a generator repeat after short periods. The last branch climbs from 0
    // to 99 over 4000 bytes and adds 0 to 7, so its values stay at or below 106 and never wrap.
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

// Returns what the zlib stream holds, for comparison with input of `size` bytes. The buffer has
// one byte to spare, so a stream that yields one byte too many comes back longer than the input
// instead of being cut to fit. Because `actual` is passed, libdeflate accepts short output as a
// success, and the caller's comparison has to catch it.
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

// Compresses into a bare deflate stream, without zlib header or checksum. The buffer starts at
// libdeflate's worst-case bound and is then trimmed to the bytes written, so the stream's last
// byte is also the vector's last byte.
std::vector<unsigned char> deflate_raw(std::vector<unsigned char> const& data, int level)
{
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    std::vector<unsigned char> raw(libdeflate_deflate_compress_bound(c, data.size()));
    raw.resize(libdeflate_deflate_compress(c, data.data(), data.size(), raw.data(), raw.size()));
    libdeflate_free_compressor(c);
    return raw;
}

// Inputs for the walk, each pushing the compressor to other codes: noise
// (stored blocks), runs (long matches), gradients, rows as the PNG encoder
// filters them, bytes of a very uneven spread (literal codes up to 15 bits),
// and runs with rare copies from far back (long distance codes).
std::vector<unsigned char> walk_sample(std::string const& kind, std::size_t size)
{
    std::vector<unsigned char> data(size);
    std::uint32_t state = 11;
    // Advances the captured state, so the extra draw made for a far copy also changes the bytes
    // that come after it.
    auto const next = [&state] { return state = state * 1664525u + 1013904223u; };
    for (std::size_t i = 0; i < size; ++i) {
        std::uint32_t const r = next();
        if (kind == "noise") {
            data[i] = static_cast<unsigned char>(r >> 24);
        } else if (kind == "runs") {
            // A new byte comes about once in 16 draws, when the top four bits are zero; otherwise
            // the previous byte repeats. The first byte has no predecessor and must be drawn.
            data[i] = (r >> 28) == 0 || i == 0 ? static_cast<unsigned char>(r >> 20) : data[i - 1];
        } else if (kind == "gradient") {
            data[i] = static_cast<unsigned char>(i / 97 + (r >> 30));
        } else if (kind == "filtered rows") {
            // Four bytes a pixel: small residuals around 0, alpha residual 0.
            data[i] = i % 4 == 3 ? 0 : static_cast<unsigned char>(static_cast<int>(r >> 29) - 4 + ((r >> 20) % 61 == 0 ? 40 : 0));
        } else if (kind == "uneven") {
            // Each value turns up about half as often as the one below it, which is what drives
            // the rare ones to long codes. The set top bit keeps the argument from being zero, for
            // which __builtin_ctz is undefined.
            data[i] = static_cast<unsigned char>(__builtin_ctz(r | 0x80000000u));
        } else {  // "far copies"
            data[i] = i % 3000 == 7 ? static_cast<unsigned char>(r >> 24) : (i == 0 ? 0 : data[i - 1]);
            if (i > 70000 && (r >> 22) == 0 && i + 8 < size) {
                // The distance back is 1000 to 66535 bytes. As i is above 70000 here, `from` is at
                // least 3466 and cannot wrap below zero. Deflate reaches back 32768 bytes at most,
                // so only the nearer copies can become matches.
                std::size_t const from = i - 1000 - (next() >> 16);
                std::copy(data.begin() + static_cast<std::ptrdiff_t>(from),
                          data.begin() + static_cast<std::ptrdiff_t>(from + 8), data.begin() + static_cast<std::ptrdiff_t>(i));
                // Eight bytes were written; the loop's own increment accounts for the eighth.
                i += 7;
            }
        }
    }
    return data;
}

// A plain walk over a raw deflate stream, one bit and one symbol at a time,
// with the same checks: the reference for the fast walk. It also notes the
// block kinds and the longest codes it met.
class reference_walk {
public:
    // Keeps a pointer to the data without owning it, so the stream must outlive run().
    reference_walk(unsigned char const* data, std::size_t size) : data_(data), limit_(size * 8) {}

    // Reads block after block until one with the final bit has ended inside the stream. Then
    // header_bit is where that block's three header bits start and end_bit is the position just
    // after its last bit. On failure neither output is written. An object serves for one run, as
    // the position and the counters are not reset.
    bool run(std::size_t& header_bit, std::size_t& end_bit)
    {
        for (;;) {
            std::size_t const start = position_;
            if (start + 3 > limit_)
                return false;
            bool const last = take(1) != 0;
            unsigned const type = take(2);
            if (type == 3)
                return false;
            ++block_kinds[type];
            if (type == 0) {
                // A stored block goes on at the next byte boundary: position 19 becomes 24, and 24
                // stays 24. Its 16-bit length is followed by the complement of that length, so 5
                // must be followed by 0xfffa.
                position_ = (position_ + 7) & ~std::size_t{7};
                if (position_ + 32 > limit_)
                    return false;
                unsigned const length = take(16);
                if (length != (~take(16) & 0xffffu))
                    return false;
                // The stored bytes are skipped unread; the limit check below catches a length that
                // runs past the end.
                position_ += std::size_t{length} * 8;
            } else if (!(type == 1 ? fixed_block() : dynamic_block())) {
                return false;
            }
            if (position_ > limit_)
                return false;
            if (last) {
                header_bit = start;
                end_bit = position_;
                return true;
            }
        }
    }

    // Counted as soon as the header is read, before the block itself has been checked.
    int block_kinds[3] = {};
    int longest_literal_code = 0;
    int longest_distance_code = 0;

private:
    struct code {
        int count[16] = {};
        std::vector<int> symbols;  // in code order
    };

    // Reads n bits, the first becoming the lowest. Past the end it supplies zeros but still
    // advances, so nothing outside the data is read and an overrun shows afterwards as position_ >
    // limit_. Callers have to make that check.
    unsigned take(int n)
    {
        unsigned v = 0;
        for (int i = 0; i < n; ++i, ++position_)
            if (position_ < limit_)
                v |= ((data_[position_ >> 3] >> (position_ & 7)) & 1u) << i;
        return v;
    }

    // Builds a canonical code from the code length of each symbol, 0 meaning unused. `left` is the
    // number of free codes at each length: three codes of length 1 give 2 * 1 - 3 = -1, too many,
    // and are refused. Codes left over are accepted; decode returns -1 when it meets one.
    static bool make(unsigned char const* lengths, int n, code& c)
    {
        for (int s = 0; s < n; ++s)
            ++c.count[lengths[s]];
        int left = 1;
        for (int len = 1; len <= 15; ++len)
            if ((left = 2 * left - c.count[len]) < 0)
                return false;
        for (int len = 1; len <= 15; ++len)
            for (int s = 0; s < n; ++s)
                if (lengths[s] == len)
                    c.symbols.push_back(s);
        return true;
    }

    // The symbol, or -1; `longest` notes the code's length.
    int decode(code const& c, int& longest)
    {
        // `first` is the first code of the current length and `index` its place in `symbols`. With
        // lengths 1, 2, 2 for A, B, C, the bits 1, 0 go like this: 1 - 0 is not below the count 1,
        // so index becomes 1 and first and value become 2; the next bit leaves value 2, and 2 - 2
        // = 0 picks symbols[1], B.
        int value = 0, first = 0, index = 0;
        for (int len = 1; len <= 15; ++len) {
            value |= static_cast<int>(take(1));
            if (value - first < c.count[len]) {
                longest = std::max(longest, len);
                return c.symbols[static_cast<std::size_t>(index + value - first)];
            }
            index += c.count[len];
            first = (first + c.count[len]) << 1;
            value <<= 1;
        }
        return -1;
    }

    bool symbols(code const& literals, code const& distances)
    {
        static constexpr int length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        for (;;) {
            // Zeros supplied past the end can decode as literals without limit, so this check is
            // also what ends the loop on a cut stream.
            if (position_ > limit_)
                return false;
            int const s = decode(literals, longest_literal_code);
            if (s < 0 || s > 285)
                return false;
            if (s == 256)
                return true;
            if (s < 256)
                continue;
            // Symbols 257 to 285 are match lengths. Only the number of extra bits matters here, as
            // the walk needs positions and not the decoded bytes; this is also why distances are
            // not checked against the output so far.
            take(length_extra[s - 257]);
            int const d = decode(distances, longest_distance_code);
            if (d < 0 || d >= 30)
                return false;
            // Distance symbol 4 has 4 / 2 - 1 = 1 extra bit and symbol 29 has 13.
            take(d < 4 ? 0 : d / 2 - 1);
        }
    }

    bool fixed_block()
    {
        unsigned char lengths[288];
        std::fill(lengths, lengths + 144, 8);
        std::fill(lengths + 144, lengths + 256, 9);
        std::fill(lengths + 256, lengths + 280, 7);
        std::fill(lengths + 280, lengths + 288, 8);
        code literals, distances;
        // The results of make can be ignored: these lengths fill the literal code exactly, and 30
        // of the 32 five-bit distance codes are in use. The two others decode to -1, while literal
        // symbols 286 and 287 have codes but are refused in symbols().
        make(lengths, 288, literals);
        std::fill(lengths, lengths + 30, 5);
        make(lengths, 30, distances);
        return symbols(literals, distances);
    }

    bool dynamic_block()
    {
        static constexpr int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        int const literal_count = static_cast<int>(take(5)) + 257;
        int const distance_count = static_cast<int>(take(5)) + 1;
        int const length_code_count = static_cast<int>(take(4)) + 4;
        if (literal_count > 286 || distance_count > 30)
            return false;
        // Holds the 19 lengths of the length code first, then the literal and distance lengths, at
        // most 286 + 30 = 316. Overwriting is fine because make has copied what it needs into
        // length_code.
        unsigned char lengths[320] = {};
        for (int i = 0; i < length_code_count; ++i)
            lengths[order[i]] = static_cast<unsigned char>(take(3));
        code length_code;
        if (!make(lengths, 19, length_code))
            return false;
        int unused = 0;
        for (int i = 0; i < literal_count + distance_count;) {
            if (position_ > limit_)
                return false;
            int const s = decode(length_code, unused);
            if (s < 0)
                return false;
            int times = 1;
            unsigned char value = static_cast<unsigned char>(s);
            // Symbol 16 repeats the previous length 3 to 6 times, 17 gives 3 to 10 zeros and 18
            // gives 11 to 138. The literal and distance lengths form one sequence, so a repeat may
            // cross from one into the other but not beyond the total.
            if (s == 16) {
                if (i == 0)
                    return false;
                value = lengths[i - 1];
                times = 3 + static_cast<int>(take(2));
            } else if (s > 16) {
                value = 0;
                times = s == 17 ? 3 + static_cast<int>(take(3)) : 11 + static_cast<int>(take(7));
            }
            if (i + times > literal_count + distance_count)
                return false;
            while (times-- > 0)
                lengths[i++] = value;
        }
        // Symbol 256 ends a block; without a code for it the block could never end.
        if (lengths[256] == 0)
            return false;
        code literals, distances;
        return make(lengths, literal_count, literals) && make(lengths + literal_count, distance_count, distances) &&
               symbols(literals, distances);
    }

    unsigned char const* data_;
    std::size_t limit_;
    std::size_t position_ = 0;
};

}  // namespace

TEST(DeflateParallel, JoinedPiecesFormOneValidZlibStream)
{
    // The largest size, 3145735, is divisible by neither 2, 3 nor 8, so the pieces cannot all be
    // equally long. Size 0 covers a stream without any content.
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

// Pieces given one by one (each from a buffer of its own, as a caller that
// makes them on the fly) give the bytes of the whole data; a piece that
// cannot be given fails the stream.
TEST(DeflateParallel, PiecesGivenOneByOneGiveTheSameStream)
{
    auto const data = sample("photo", (std::size_t{5} << 20) + 3);
    for (int pieces : {2, 3, 5}) {
        test_support::scoped_core_count cores(pieces);
        std::vector<unsigned char> whole;
        ASSERT_TRUE(dp::zlib_compress(data.data(), data.size(), 1, pieces, whole));
        dp::piece_layout const shape = dp::layout(data.size(), pieces);
        // Fewer pieces than asked for would weaken the test: the refusal below needs a piece with
        // index 1.
        ASSERT_EQ(shape.count, static_cast<std::size_t>(pieces));
        std::vector<std::vector<unsigned char>> copies(shape.count);
        dp::zlib_stream stream;
        ASSERT_TRUE(dp::zlib_compress_pieces(
            data.size(), 1, pieces,
            [&](std::size_t index, std::size_t first, std::size_t bytes) {
                // Each index fills a slot that exists beforehand, so the pointers handed out stay
                // valid while other pieces are made.
                copies[index].assign(data.begin() + static_cast<std::ptrdiff_t>(first),
                                     data.begin() + static_cast<std::ptrdiff_t>(first + bytes));
                return copies[index].data();
            },
            stream));
        std::vector<unsigned char> joined;
        stream.append_to(joined);
        EXPECT_TRUE(joined == whole) << pieces << " pieces";

        auto const refused = [&](std::size_t index, std::size_t first, std::size_t) {
            return index == 1 ? nullptr : data.data() + first;
        };
        EXPECT_FALSE(dp::zlib_compress_pieces(data.size(), 1, pieces, refused, stream)) << pieces << " pieces";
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
            // Rounds the end up to whole bytes: an end at bit 85 means 11 bytes. The final block
            // must therefore finish in the very last byte of the stream.
            EXPECT_EQ((end + 7) / 8, raw.size());

            // Half of the stream lacks the end of the final block, so there is nothing to find.
            std::vector<unsigned char> cut(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(raw.size() / 2));
            EXPECT_FALSE(dp::find_final_block(cut.data(), cut.size(), header, end));
        }
    unsigned char const reserved_type[1] = {0x07};  // final block of type 3
    std::size_t header = 0, end = 0;
    EXPECT_FALSE(dp::find_final_block(reserved_type, 1, header, end));
}

// The walk against the plain reference on whole streams of every kind and
// level, on cut ones and on ones with bits flipped (where either may fail,
// but both the same way, and nothing is read outside the stream).
TEST(DeflateParallel, FinalBlockWalkAgreesWithAPlainWalk)
{
    int block_kinds[3] = {};
    int longest_literal_code = 0;
    int longest_distance_code = 0;
    std::uint32_t state = 5;
    for (std::string kind : {"noise", "runs", "gradient", "filtered rows", "uneven", "far copies"})
        for (int level : {0, 1, 6, 12}) {
            auto const raw = deflate_raw(walk_sample(kind, 400000), level);
            auto const check = [&](std::vector<unsigned char> const& stream, char const* what) {
                std::size_t header = 0, end = 0, expected_header = 0, expected_end = 0;
                reference_walk reference(stream.data(), stream.size());
                bool const expected = reference.run(expected_header, expected_end);
                bool const found = dp::find_final_block(stream.data(), stream.size(), header, end);
                EXPECT_EQ(found, expected) << kind << " level " << level << " " << what;
                if (found && expected) {
                    EXPECT_EQ(header, expected_header) << kind << " level " << level << " " << what;
                    EXPECT_EQ(end, expected_end) << kind << " level " << level << " " << what;
                }
                // The copy returned still points into `stream`; the caller reads only its
                // counters.
                return reference;
            };
            reference_walk const whole = check(raw, "whole");
            for (int k = 0; k < 3; ++k)
                block_kinds[k] += whole.block_kinds[k];
            longest_literal_code = std::max(longest_literal_code, whole.longest_literal_code);
            longest_distance_code = std::max(longest_distance_code, whole.longest_distance_code);

            // Each owned exactly, so that a read past the end shows under
            // the address sanitizer.
            for (std::size_t cut : {raw.size() / 3, raw.size() - 9, raw.size() - 1}) {
                // The sizes are unsigned, so the cuts rely on a stream of at least nine bytes.
                std::vector<unsigned char> const part(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(cut));
                check(part, "cut");
            }
            for (int flip = 0; flip < 12; ++flip) {
                std::vector<unsigned char> damaged = raw;
                state = state * 1664525u + 1013904223u;
                // The state carries on from stream to stream, which varies the bits hit. Bit 21,
                // for example, is flipped by mask 32 in byte 2. A flip inside stored bytes or
                // extra bits can leave the structure whole, so both walks may still succeed.
                std::size_t const bit = (state >> 8) % (raw.size() * 8);
                damaged[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
                check(damaged, "flipped");
            }
        }
    // The samples reach stored, fixed and dynamic blocks, and codes longer
    // than the walk's tables (11 bits for literals and lengths, 10 for
    // distances).
    EXPECT_GT(block_kinds[0], 0);
    EXPECT_GT(block_kinds[1], 0);
    EXPECT_GT(block_kinds[2], 0);
    EXPECT_GT(longest_literal_code, 11);
    EXPECT_GT(longest_distance_code, 10);
}
