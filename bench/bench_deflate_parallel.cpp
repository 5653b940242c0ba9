// The parallel zlib compressor of the PNG encoder: the walk that finds a
// piece's final block, alone, and the whole compression in 8 pieces, on the
// filtered rows of the 24 MP benchmark photo (RGBA, as the encoder makes
// them: Average on every row at level 1, the adaptive filter at level 6).
#include "photo_fixture.h"
#include "workers.h"

#include <vg/files/deflate_parallel.h>
#include <vg/files/png_filter.h>

#include <libdeflate.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The level also picks the filter: both benchmarks pass level != fast_level as the adaptive flag,
// so level 1 runs on Average rows and level 6 on adaptively filtered ones.
constexpr int fast_level = 1;
constexpr int slower_level = 6;
// Used three ways that must agree: the cut of the rows for the lone walk, the piece count given to
// zlib_compress, and the number of workers.
constexpr int pieces = 8;

// One filter byte and the filtered row per row, rows first..last-1 of the photo.
std::vector<unsigned char> filtered_rows(int first, int last, bool adaptive)
{
    std::size_t const row_bytes = std::size_t{4} * bench_fixture::photo_width;
    std::vector<unsigned char> out((row_bytes + 1) * static_cast<std::size_t>(last - first));
    // PNG treats the row above the first one as zeros, so this start value is right as it stands
    // when first is 0.
    std::vector<unsigned char> previous(row_bytes, 0);
    std::vector<unsigned char> current(row_bytes);
    std::uint32_t noise = 1;
    auto const make_row = [&](int y, unsigned char* row) {
        for (int x = 0; x < bench_fixture::photo_width; ++x) {
            for (int c = 0; c < 3; ++c)
                row[4 * x + c] = bench_fixture::channel(x, y, c, noise);
            row[4 * x + 3] = 255;
        }
    };
    // The filters predict from the row above. A range that starts inside the photo therefore makes
    // row first - 1 too, though that row is not put out.
    if (first > 0)
        make_row(first - 1, previous.data());
    unsigned char* o = out.data();
    for (int y = first; y < last; ++y, o += row_bytes + 1) {
        make_row(y, current.data());
        if (adaptive) {
            // The filter's number goes into the row's leading byte and the filtered bytes follow
            // from o + 1, hence the step of row_bytes + 1.
            o[0] = vg::png_filter::apply_best(current.data(), previous.data(), row_bytes, 4, o + 1);
        } else {
            o[0] = vg::png_filter::average;
            vg::png_filter::apply(vg::png_filter::average, current.data(), previous.data(), row_bytes, 4, o + 1);
        }
        // The unfiltered row becomes the next row's predecessor without a copy. The stale row now
        // in current is overwritten in full by make_row.
        previous.swap(current);
    }
    return out;
}

// Each variant is made on its first request and kept until exit, so a run limited to one level
// pays for one set of rows, and the returned reference stays valid.
std::vector<unsigned char> const& whole_rows(bool adaptive)
{
    if (adaptive) {
        static std::vector<unsigned char> const rows = filtered_rows(0, bench_fixture::photo_height, true);
        return rows;
    }
    static std::vector<unsigned char> const rows = filtered_rows(0, bench_fixture::photo_height, false);
    return rows;
}

// Counts the blocks and the literal/length alphabet's symbols (end codes
// included) of a raw deflate stream, one bit at a time: slow and plain, run
// once.
class symbol_counter {
public:
    // Keeps the pointer, not a copy, so the data must outlive the counter. The limit is in bits,
    // like position_.
    symbol_counter(unsigned char const* data, std::size_t size) : data_(data), limit_(size * 8) {}

    // Decodes block after block without rebuilding any output, and returns -1 if a compressed
    // block ran past the end. It starts at position_ and adds to blocks, neither of which it
    // resets, so it is good for one call per object.
    long long count()
    {
        long long symbols = 0;
        for (bool last = false; !last;) {
            last = take(1) != 0;
            ++blocks;
            unsigned const type = take(2);
            if (type == 0) {
                // A stored block's length field starts on a byte boundary: bit position 11 moves
                // to 16, while 16 stays.
                position_ = (position_ + 7) & ~std::size_t{7};
                unsigned const length = take(16);
                // The length is followed by its one's complement, which is skipped.
                take(16);
                position_ += std::size_t{length} * 8;
                continue;
            }
            // Literal/length code lengths belong in entries 0 to 287 and distance code lengths
            // from 288 on, whichever block type fills them.
            unsigned char lengths[320] = {};
            int literal_count = 288, distance_count = 30;
            if (type == 1) {
                // The fixed code of deflate: 8 bits for symbols 0-143, 9 for 144-255, 7 for
                // 256-279, 8 for 280-287, and 5 for each distance.
                std::memset(lengths, 8, 144);
                std::memset(lengths + 144, 9, 112);
                std::memset(lengths + 256, 7, 24);
                std::memset(lengths + 280, 8, 8);
                std::memset(lengths + 288, 5, 30);
            } else {
                // Deflate sends the lengths of the code length code in this order and may leave
                // off the tail. Entries not sent keep the zero they were initialised with.
                static constexpr unsigned char order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                            11, 4,  12, 3, 13, 2, 14, 1, 15};
                // The largest header values give 31 + 257 = 288 literal lengths and 31 + 1 = 32
                // distance lengths, together the 320 entries of the array.
                literal_count = static_cast<int>(take(5)) + 257;
                distance_count = static_cast<int>(take(5)) + 1;
                int const code_count = static_cast<int>(take(4)) + 4;
                unsigned char code_lengths[19] = {};
                for (int i = 0; i < code_count; ++i)
                    code_lengths[order[i]] = static_cast<unsigned char>(take(3));
                code const length_code(code_lengths, 19);
                // Both sets of lengths come as one sequence, and a repeat may run from the
                // literals into the distances, so one loop reads them and they are parted
                // afterwards.
                for (int i = 0; i < literal_count + distance_count;) {
                    int const s = decode(length_code);
                    int times = 1;
                    unsigned char value = static_cast<unsigned char>(s);
                    // Symbol 16 repeats the previous length 3 to 6 times, 17 writes 3 to 10 zeros,
                    // and 18 writes 11 to 138 zeros.
                    if (s == 16)
                        value = lengths[i - 1], times = 3 + static_cast<int>(take(2));
                    else if (s == 17)
                        value = 0, times = 3 + static_cast<int>(take(3));
                    else if (s == 18)
                        value = 0, times = 11 + static_cast<int>(take(7));
                    while (times-- > 0)
                        lengths[i++] = value;
                }
                // The ranges can overlap, which memcpy does not allow: with 286 literals and 30
                // distances, entries 286-315 move to 288-317.
                std::memmove(lengths + 288, lengths + literal_count, static_cast<std::size_t>(distance_count));
            }
            static constexpr unsigned char length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
            code const literals(lengths, literal_count);
            code const distances(lengths + 288, distance_count);
            for (;;) {
                int const s = decode(literals);
                // Counted before the kind is known, so literals, match lengths and the end code
                // each add one. Distance symbols do not.
                ++symbols;
                if (s < 256)
                    continue;
                if (s == 256)
                    break;
                // The extra bits only refine the match length, so they are read to advance the
                // position and dropped. Symbol 265, for example, has one.
                take(length_extra[s - 257]);
                int const d = decode(distances);
                // Gives the distance's extra bits: none for 0 to 3, 1 for 4 and 5, and 13 for 28
                // and 29.
                take(d < 4 ? 0 : d / 2 - 1);
            }
            // Reading past the end gives zeros but still moves position_, so an overrun within the
            // block shows here.
            if (position_ > limit_)
                return -1;
        }
        return symbols;
    }

    long long blocks = 0;

private:
    // Reads n bits, the first one into the lowest bit of the result, as deflate packs its numbers.
    unsigned take(int n)
    {
        unsigned v = 0;
        for (int i = 0; i < n; ++i, ++position_)
            if (position_ < limit_)
                v |= ((data_[position_ >> 3] >> (position_ & 7)) & 1u) << i;
        return v;
    }
    // A canonical code as counts per length and symbols in code order.
    struct code {
        int counts[16] = {};
        short symbols[320] = {};
        code(unsigned char const* lengths, int n)
        {
            int offsets[17] = {};
            for (int s = 0; s < n; ++s)
                ++counts[lengths[s]];
            counts[0] = 0;
            // Finds where the symbols of each length start. Lengths {2, 1, 2} give starts 0 for
            // length 1 and 1 for length 2, so symbols becomes {1, 0, 2}.
            for (int len = 1; len < 16; ++len)
                offsets[len + 1] = offsets[len] + counts[len];
            for (int s = 0; s < n; ++s)
                if (lengths[s] != 0)
                    symbols[offsets[lengths[s]]++] = static_cast<short>(s);
        }
    };
    // Huffman codes come highest bit first, so value grows bit by bit. At each length, first is
    // the lowest code and index its place in symbols. With the lengths {2, 1, 2}, bits 1, 1 fail
    // at length 1, then give value 3, first 2, index 1, and so symbols[2] = 2.
    int decode(code const& c)
    {
        int value = 0, first = 0, index = 0;
        for (int len = 1; len <= 15; ++len) {
            value |= static_cast<int>(take(1));
            if (value - first < c.counts[len])
                return c.symbols[index + value - first];
            index += c.counts[len];
            first = (first + c.counts[len]) << 1;
            value <<= 1;
        }
        return 256;  // not reached on a sound stream
    }

    unsigned char const* data_;
    std::size_t limit_;
    std::size_t position_ = 0;
};

// The walk alone, over one piece of the 8 the encoder cuts the photo's
// filtered rows into (the fifth, through the subject), compressed as the
// encoder compresses it.
void BM_find_final_block(benchmark::State& state)
{
    int const level = static_cast<int>(state.range(0));
    std::vector<unsigned char> const& rows = whole_rows(level != fast_level);
    // Rounded up, so that 8 pieces cover all the rows and the last one may be shorter.
    std::size_t const piece_bytes = (rows.size() + pieces - 1) / pieces;
    unsigned char const* piece = rows.data() + 4 * piece_bytes;
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    std::vector<unsigned char> raw(libdeflate_deflate_compress_bound(compressor, piece_bytes));
    // The bound sizes the buffer for the worst case. The second resize cuts it to the bytes
    // written, because the walk needs the stream's true end.
    raw.resize(libdeflate_deflate_compress(compressor, piece, piece_bytes, raw.data(), raw.size()));
    libdeflate_free_compressor(compressor);
    symbol_counter counter(raw.data(), raw.size());
    // Counted outside the timed loop, since the numbers serve only the counters below.
    long long const symbols = counter.count();

    std::size_t header_bit = 0, end_bit = 0;
    for (auto _ : state) {
        if (!vg::deflate_parallel::find_final_block(raw.data(), raw.size(), header_bit, end_bit))
            state.SkipWithError("walk failed");
        benchmark::DoNotOptimize(end_bit);
    }
    state.SetLabel("level " + std::to_string(level));
    state.counters["input_MB"] = static_cast<double>(raw.size()) / 1e6;
    state.counters["symbols_M"] = static_cast<double>(symbols) / 1e6;
    state.counters["blocks"] = static_cast<double>(counter.blocks);
    // Shown as seconds per giga-symbol, that is nanoseconds per symbol.
    state.counters["ns_per_symbol"] = benchmark::Counter(static_cast<double>(symbols) * 1e-9,
                                                         benchmark::Counter::kIsIterationInvariantRate |
                                                             benchmark::Counter::kInvert);
    // Throughput here is over the compressed bytes the walk reads, whereas BM_zlib_compress
    // reports it over the uncompressed rows.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(raw.size()));
}
BENCHMARK(BM_find_final_block)->Arg(fast_level)->Arg(slower_level)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole stream in 8 pieces on 8 workers: compression, checksums and the
// walks.
void BM_zlib_compress(benchmark::State& state)
{
    int const level = static_cast<int>(state.range(0));
    std::vector<unsigned char> const& rows = whole_rows(level != fast_level);
    bench_workers::set_workers(pieces);
    // Declared outside the loop and handed to every iteration. The MB counter reports the size the
    // last one left.
    vg::deflate_parallel::zlib_stream stream;
    for (auto _ : state) {
        if (!vg::deflate_parallel::zlib_compress(rows.data(), rows.size(), level, pieces, stream))
            state.SkipWithError("compression failed");
    }
    state.SetLabel("level " + std::to_string(level) + ", 8 pieces");
    state.counters["MB"] = static_cast<double>(stream.size()) / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(rows.size()));
}
// Real time is what counts here, because CPU time of the main thread would leave out the work done
// on other threads.
BENCHMARK(BM_zlib_compress)->Arg(fast_level)->Arg(slower_level)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
