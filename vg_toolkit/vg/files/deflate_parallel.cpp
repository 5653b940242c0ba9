#include <vg/files/deflate_parallel.h>

#include <vg/image/image_threaded_process.h>

#include <libdeflate.h>

#include <QRect>

#include <algorithm>
#include <initializer_list>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace vg::deflate_parallel {

namespace {

// Pieces smaller than this are not worth a thread.
constexpr std::size_t min_piece_bytes = 1u << 20;

// Bits are read least significant first through a 64-bit buffer; bits past
// the end read as 0 and the callers check the position against the limit.
class bit_reader {
public:
    bit_reader(unsigned char const* data, std::size_t size) : data_(data), size_(size), limit_(size * 8) {}

    // At least n (at most 56) bits in the buffer for bits() and drop().
    void ensure(int n)
    {
        if (count_ < n)
            refill();
    }
    std::uint32_t bits(int n) const { return static_cast<std::uint32_t>(buffer_ & ((std::uint64_t{1} << n) - 1)); }

    std::uint32_t peek(int n)
    {
        if (count_ < n)
            refill();
        return static_cast<std::uint32_t>(buffer_ & ((std::uint64_t{1} << n) - 1));
    }
    void drop(int n)
    {
        buffer_ >>= n;
        count_ -= n;
        position += static_cast<std::size_t>(n);
    }
    std::uint32_t take(int n)
    {
        std::uint32_t const v = peek(n);
        drop(n);
        return v;
    }
    // Moves to any bit position (byte alignment, stored data).
    void seek(std::size_t bit)
    {
        position = bit;
        next_ = bit >> 3;
        buffer_ = 0;
        count_ = 0;
        int const within = static_cast<int>(bit & 7);
        if (within != 0) {
            refill();
            buffer_ >>= within;
            count_ -= within;
        }
    }
    bool overrun() const { return position > limit_; }

    std::size_t position = 0;

private:
    void refill()
    {
        if (next_ + 8 <= size_) {
            std::uint64_t v;
            std::memcpy(&v, data_ + next_, 8);
            buffer_ |= v << count_;
            next_ += static_cast<std::size_t>(63 - count_) >> 3;
            count_ |= 56;
            return;
        }
        while (count_ <= 56) {
            buffer_ |= static_cast<std::uint64_t>(next_ < size_ ? data_[next_] : 0) << count_;
            ++next_;
            count_ += 8;
        }
    }

    unsigned char const* data_;
    std::size_t size_;
    std::size_t limit_;
    std::size_t next_ = 0;
    std::uint64_t buffer_ = 0;
    int count_ = 0;
};

constexpr int max_bits = 15;
constexpr int fast_bits = 11;

constexpr unsigned char length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                            2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr unsigned char distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                              6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// What a code's table entry lets a skip do without decoding: the bits to
// drop (the code, its extra bits, or two literals' codes) in the low six
// bits, the kind above them. 0: the code is longer than the table (or not
// valid); decode it the slow way.
enum class alphabet { code_lengths, literals, distances };
constexpr std::uint16_t step_literals = 1;
constexpr std::uint16_t step_length = 2;  // a distance code follows
constexpr std::uint16_t step_end = 3;
constexpr std::uint16_t step_distance = 4;

// A canonical Huffman code: a lookup table for codes up to fast_bits long,
// and the per-length counts for the rest.
class huffman {
public:
    bool build(unsigned char const* lengths, int n, alphabet kind = alphabet::code_lengths)
    {
        std::memset(count_, 0, sizeof count_);
        std::memset(fast_, 0, sizeof fast_);
        for (int s = 0; s < n; ++s)
            ++count_[lengths[s]];
        int left = 1;
        for (int len = 1; len <= max_bits; ++len) {
            left = (left << 1) - count_[len];
            if (left < 0)
                return false;  // over-subscribed
        }
        int offsets[max_bits + 2] = {};
        for (int len = 1; len < max_bits; ++len)
            offsets[len + 1] = offsets[len] + count_[len];
        // First code of each length; symbols without a code (length 0) take
        // no room.
        int next_code[max_bits + 1] = {};
        int code = 0;
        for (int len = 1; len <= max_bits; ++len) {
            code = (code + (len > 1 ? count_[len - 1] : 0)) << 1;
            next_code[len] = code;
        }
        for (int s = 0; s < n; ++s) {
            int const len = lengths[s];
            if (len == 0)
                continue;
            symbol_[offsets[len]++] = static_cast<short>(s);
            int const c = next_code[len]++;
            if (len <= fast_bits) {
                int reversed = 0;
                for (int i = 0; i < len; ++i)
                    reversed |= ((c >> i) & 1) << (len - 1 - i);
                for (int i = reversed; i < (1 << fast_bits); i += 1 << len)
                    fast_[i] = static_cast<std::uint16_t>((s << 4) | len);
            }
        }
        if (kind != alphabet::code_lengths)
            build_steps(kind);
        return true;
    }

    std::uint16_t step(std::uint32_t bits) const { return step_[bits]; }

    // The next symbol, or -1 for a code that is not in the table.
    int decode(bit_reader& in) const
    {
        std::uint16_t const entry = fast_[in.peek(fast_bits)];
        if (entry != 0) {
            in.drop(static_cast<int>(entry & 15u));
            return entry >> 4;
        }
        int code = 0;
        int first = 0;
        int index = 0;
        for (int len = 1; len <= max_bits; ++len) {
            code |= static_cast<int>(in.take(1));
            int const count = count_[len];
            if (code - count < first)
                return symbol_[index + (code - first)];
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return -1;
    }

private:
    void build_steps(alphabet kind)
    {
        for (int i = 0; i < (1 << fast_bits); ++i)
            step_[i] = step_for(i, kind);
    }

    // The step of table index i; 0 (decoded the slow way) without a code
    // this short or for a symbol that is not valid.
    std::uint16_t step_for(int i, alphabet kind) const
    {
        std::uint16_t const entry = fast_[i];
        int const s = entry >> 4;
        int const len = entry & 15;
        if (entry == 0)
            return 0;
        if (kind == alphabet::distances)
            return s < 30 ? static_cast<std::uint16_t>((len + distance_extra[s]) | (step_distance << 6)) : 0;
        if (s < 256) {
            // The bits after a literal's code may hold a whole second
            // literal's code.
            int drop = len;
            std::uint16_t const next = fast_[i >> len];
            if (next != 0 && (next & 15) <= fast_bits - len && (next >> 4) < 256)
                drop += next & 15;
            return static_cast<std::uint16_t>(drop | (step_literals << 6));
        }
        if (s == 256)
            return static_cast<std::uint16_t>(len | (step_end << 6));
        if (s - 257 < 29)
            return static_cast<std::uint16_t>((len + length_extra[s - 257]) | (step_length << 6));
        return 0;
    }

    short count_[max_bits + 1] = {};
    short symbol_[320] = {};
    std::uint16_t fast_[1 << fast_bits] = {};
    std::uint16_t step_[1 << fast_bits] = {};
};

// Skips the symbols of one compressed block up to its end code.
bool skip_symbols(bit_reader& in, huffman const& literals, huffman const& distances)
{
    for (;;) {
        if (in.overrun())
            return false;
        // Room for the longest step of each table: 11 code bits and up to
        // 13 extra bits, twice.
        in.ensure(48);
        std::uint16_t const step = literals.step(in.bits(fast_bits));
        std::uint16_t const kind = step >> 6;
        if (kind == step_literals) {
            in.drop(step & 63);
            continue;
        }
        if (kind == step_end) {
            in.drop(step & 63);
            return true;
        }
        if (kind == step_length) {
            in.drop(step & 63);
            std::uint16_t const distance = distances.step(in.bits(fast_bits));
            if ((distance >> 6) == step_distance) {
                in.drop(distance & 63);
                continue;
            }
            int const distance_code = distances.decode(in);
            if (distance_code < 0 || distance_code >= 30)
                return false;
            in.take(distance_extra[distance_code]);
            continue;
        }
        int const symbol = literals.decode(in);
        if (symbol < 0)
            return false;
        if (symbol < 256)
            continue;
        if (symbol == 256)
            return true;
        int const length_code = symbol - 257;
        if (length_code >= 29)
            return false;
        in.take(length_extra[length_code]);
        int const distance_code = distances.decode(in);
        if (distance_code < 0 || distance_code >= 30)
            return false;
        in.take(distance_extra[distance_code]);
    }
}

struct fixed_codes {
    huffman literals;
    huffman distances;
    fixed_codes()
    {
        unsigned char lengths[288];
        std::memset(lengths, 8, 144);
        std::memset(lengths + 144, 9, 112);
        std::memset(lengths + 256, 7, 24);
        std::memset(lengths + 280, 8, 8);
        literals.build(lengths, 288, alphabet::literals);
        std::memset(lengths, 5, 30);
        distances.build(lengths, 30, alphabet::distances);
    }
};

bool skip_dynamic_block(bit_reader& in)
{
    static constexpr unsigned char order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    int const literal_count = static_cast<int>(in.take(5)) + 257;
    int const distance_count = static_cast<int>(in.take(5)) + 1;
    int const length_code_count = static_cast<int>(in.take(4)) + 4;
    if (literal_count > 286 || distance_count > 30)
        return false;
    unsigned char lengths[320] = {};
    for (int i = 0; i < length_code_count; ++i)
        lengths[order[i]] = static_cast<unsigned char>(in.take(3));
    auto length_code = std::make_unique<huffman>();
    if (!length_code->build(lengths, 19))
        return false;
    int const total = literal_count + distance_count;
    int index = 0;
    while (index < total) {
        if (in.overrun())
            return false;
        int symbol = length_code->decode(in);
        if (symbol < 0)
            return false;
        if (symbol < 16) {
            lengths[index++] = static_cast<unsigned char>(symbol);
            continue;
        }
        unsigned char repeated = 0;
        int times = 0;
        if (symbol == 16) {
            if (index == 0)
                return false;
            repeated = lengths[index - 1];
            times = 3 + static_cast<int>(in.take(2));
        } else if (symbol == 17) {
            times = 3 + static_cast<int>(in.take(3));
        } else {
            times = 11 + static_cast<int>(in.take(7));
        }
        if (index + times > total)
            return false;
        while (times-- > 0)
            lengths[index++] = repeated;
    }
    if (lengths[256] == 0)
        return false;
    auto literals = std::make_unique<huffman>();
    auto distances = std::make_unique<huffman>();
    if (!literals->build(lengths, literal_count, alphabet::literals) ||
        !distances->build(lengths + literal_count, distance_count, alphabet::distances))
        return false;
    return skip_symbols(in, *literals, *distances);
}

// A piece that another piece follows: final bit cleared, the stream brought
// to a byte boundary by an empty stored block. `piece` has room for 5 bytes
// more than `size`; the new size, 0 for a damaged piece.
std::size_t open_piece_end(unsigned char* piece, std::size_t size)
{
    std::size_t header_bit = 0;
    std::size_t end_bit = 0;
    if (!find_final_block(piece, size, header_bit, end_bit))
        return 0;
    piece[header_bit >> 3] &= static_cast<unsigned char>(~(1u << (header_bit & 7)));
    std::size_t used = (end_bit + 7) >> 3;
    std::size_t const padding = used * 8 - end_bit;
    if (padding != 0)
        piece[used - 1] &= static_cast<unsigned char>((1u << (8 - padding)) - 1);
    // The stored block's three header bits are zero: they fit in the padding
    // when it has room, else they start one more zero byte.
    if (padding < 3)
        piece[used++] = 0;
    unsigned char const empty_stored[4] = {0x00, 0x00, 0xff, 0xff};
    std::memcpy(piece + used, empty_stored, 4);
    return used + 4;
}

byte_block block_of(std::initializer_list<unsigned char> bytes)
{
    byte_block block;
    std::copy(bytes.begin(), bytes.end(), block.small);
    block.size = bytes.size();
    return block;
}

bool compress_whole(unsigned char const* data, std::size_t size, int level, zlib_stream& out)
{
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    if (!compressor)
        return false;
    std::size_t const bound = libdeflate_zlib_compress_bound(compressor, size);
    byte_block whole;
    whole.storage = kept_blocks::block(kept_blocks::first_piece_slot, bound);
    if (whole.storage)
        whole.size = libdeflate_zlib_compress(compressor, data, size, whole.storage.data(), bound);
    libdeflate_free_compressor(compressor);
    if (whole.size == 0)
        return false;
    try {
        out.parts.push_back(std::move(whole));
    } catch (std::bad_alloc const&) {
        return false;
    }
    return true;
}

void put_be32(unsigned char* out, std::uint32_t v)
{
    out[0] = static_cast<unsigned char>(v >> 24);
    out[1] = static_cast<unsigned char>(v >> 16);
    out[2] = static_cast<unsigned char>(v >> 8);
    out[3] = static_cast<unsigned char>(v);
}

}  // namespace

bool find_final_block(unsigned char const* stream, std::size_t size, std::size_t& header_bit, std::size_t& end_bit)
{
    static fixed_codes const fixed;
    bit_reader in(stream, size);
    std::size_t const limit = size * 8;
    for (;;) {
        std::size_t const start = in.position;
        if (start + 3 > limit)
            return false;
        bool const last = in.take(1) != 0;
        std::uint32_t const type = in.take(2);
        if (type == 0) {
            in.seek((in.position + 7) & ~std::size_t{7});
            if (in.position + 32 > limit)
                return false;
            std::uint32_t const length = in.take(16);
            std::uint32_t const inverse = in.take(16);
            if (length != (~inverse & 0xffffu))
                return false;
            in.seek(in.position + static_cast<std::size_t>(length) * 8);
        } else if (type == 1) {
            if (!skip_symbols(in, fixed.literals, fixed.distances))
                return false;
        } else if (type == 2) {
            if (!skip_dynamic_block(in))
                return false;
        } else {
            return false;
        }
        if (in.position > limit)
            return false;
        if (last) {
            header_bit = start;
            end_bit = in.position;
            return true;
        }
    }
}

std::size_t zlib_stream::size() const
{
    std::size_t total = 0;
    for (byte_block const& part : parts)
        total += part.size;
    return total;
}

void zlib_stream::append_to(std::vector<unsigned char>& out) const
{
    out.reserve(out.size() + size());
    for (byte_block const& part : parts)
        out.insert(out.end(), part.data(), part.data() + part.size);
}

unsigned adler32_combine(unsigned first, unsigned second, std::size_t second_length)
{
    constexpr std::uint64_t base = 65521;
    std::uint64_t const rem = second_length % base;
    std::uint64_t sum1 = first & 0xffffu;
    std::uint64_t sum2 = rem * sum1 % base;
    sum1 += (second & 0xffffu) + base - 1;
    sum2 += ((first >> 16) & 0xffffu) + ((second >> 16) & 0xffffu) + base - rem;
    if (sum1 >= base)
        sum1 -= base;
    if (sum1 >= base)
        sum1 -= base;
    if (sum2 >= 2 * base)
        sum2 -= 2 * base;
    if (sum2 >= base)
        sum2 -= base;
    return static_cast<unsigned>(sum1 | (sum2 << 16));
}

bool zlib_compress(unsigned char const* data, std::size_t size, int level, int pieces, zlib_stream& out)
{
    out.parts.clear();
    std::size_t const most_pieces = std::max<std::size_t>(1, size / min_piece_bytes);
    std::size_t const count = std::min<std::size_t>(static_cast<std::size_t>(std::max(pieces, 1)), most_pieces);
    if (count <= 1)
        return compress_whole(data, size, level, out);

    std::size_t const piece_bytes = (size + count - 1) / count;
    std::vector<byte_block> parts;
    std::vector<unsigned> checksums;
    try {
        parts.resize(count);
        checksums.resize(count);
    } catch (std::bad_alloc const&) {
        return false;
    }
    std::atomic<bool> failed{false};
    image_threaded_process<0>(
        QRect(0, 0, 1, static_cast<int>(count)),
        [&](QRect band) {
            for (int i = band.top(); i <= band.bottom(); ++i) {
                std::size_t const first = static_cast<std::size_t>(i) * piece_bytes;
                std::size_t const bytes = std::min(piece_bytes, size - first);
                bool const last = static_cast<std::size_t>(i) + 1 == count;
                checksums[static_cast<std::size_t>(i)] = libdeflate_adler32(1, data + first, bytes);
                libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
                if (!compressor) {
                    failed = true;
                    return;
                }
                // Room for the worst case and the empty stored block that
                // opens a piece's end; only what is written is touched.
                std::size_t const room = libdeflate_deflate_compress_bound(compressor, bytes) + 8;
                byte_block& part = parts[static_cast<std::size_t>(i)];
                part.storage = kept_blocks::block(kept_blocks::first_piece_slot + static_cast<std::size_t>(i), room);
                if (part.storage)
                    part.size = libdeflate_deflate_compress(compressor, data + first, bytes, part.storage.data(), room - 8);
                libdeflate_free_compressor(compressor);
                if (part.size != 0 && !last)
                    part.size = open_piece_end(part.storage.data(), part.size);
                if (part.size == 0) {
                    failed = true;
                    return;
                }
            }
        },
        false);
    if (failed) {
        parts.clear();
        return compress_whole(data, size, level, out);
    }

    unsigned adler = checksums[0];
    for (std::size_t i = 1; i < count; ++i)
        adler = adler32_combine(adler, checksums[i], std::min(piece_bytes, size - i * piece_bytes));
    unsigned char trailer[4];
    put_be32(trailer, adler);
    try {
        out.parts.reserve(count + 2);
        out.parts.push_back(block_of({0x78, 0x9c}));  // deflate, 32 KiB window
        for (byte_block& part : parts)
            out.parts.push_back(std::move(part));
        out.parts.push_back(block_of({trailer[0], trailer[1], trailer[2], trailer[3]}));
    } catch (std::bad_alloc const&) {
        out.parts.clear();
        return false;
    }
    return true;
}

bool zlib_compress(unsigned char const* data, std::size_t size, int level, int pieces,
                   std::vector<unsigned char>& out)
{
    out.clear();
    zlib_stream stream;
    if (!zlib_compress(data, size, level, pieces, stream))
        return false;
    try {
        stream.append_to(out);
    } catch (std::bad_alloc const&) {
        out.clear();
        return false;
    }
    return true;
}

}  // namespace vg::deflate_parallel
