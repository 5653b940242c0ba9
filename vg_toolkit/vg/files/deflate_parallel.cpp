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
#include <functional>
#include <iterator>
#include <new>

namespace vg::deflate_parallel {

namespace {

// Pieces smaller than this are not worth a thread.
constexpr std::size_t min_piece_bytes = 1u << 20;

// Bits are read least significant first through a 64-bit buffer. While 8
// bytes are left to load, a refill is one unaligned load; near the end the
// bytes come one by one and bits past the end read as 0 (the callers check
// the position against the limit).
class bit_reader {
public:
    bit_reader(unsigned char const* data, std::size_t size) : data_(data), size_(size) {}

    bool far_from_end() const { return next_ + 8 <= size_; }
    // At least 56 bits in the buffer; only while far_from_end(). The bits
    // above the count are the next byte's first bits, which a later refill
    // ORs in again unchanged.
    void refill_fast()
    {
        std::uint64_t v;
        std::memcpy(&v, data_ + next_, 8);
        buffer_ |= v << count_;
        next_ += (63 - count_) >> 3;
        count_ |= 56;
    }
    // At least 56 bits in the buffer, anywhere in the stream.
    void refill()
    {
        if (far_from_end()) {
            refill_fast();
            return;
        }
        while (count_ < 56) {
            buffer_ |= std::uint64_t{next_ < size_ ? data_[next_] : 0u} << count_;
            ++next_;
            count_ += 8;
        }
    }
    std::uint64_t buffer() const { return buffer_; }
    // No more than the buffer holds.
    void drop(unsigned n)
    {
        buffer_ >>= n;
        count_ -= n;
    }
    std::uint32_t take(unsigned n)
    {
        auto const v = static_cast<std::uint32_t>(buffer_ & ((std::uint64_t{1} << n) - 1));
        drop(n);
        return v;
    }
    std::size_t position() const { return next_ * 8 - count_; }
    // Moves to any bit position (byte alignment, stored data).
    void seek(std::size_t bit)
    {
        next_ = bit >> 3;
        buffer_ = 0;
        count_ = 0;
        refill();
        drop(static_cast<unsigned>(bit & 7));
    }

private:
    unsigned char const* data_;
    std::size_t size_;
    std::size_t next_ = 0;
    std::uint64_t buffer_ = 0;
    unsigned count_ = 0;
};

constexpr int max_bits = 15;

constexpr unsigned char length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                            2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr unsigned char distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                              6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

struct byte_reversal {
    unsigned char of[256] = {};
    constexpr byte_reversal()
    {
        for (int i = 0; i < 256; ++i)
            for (int b = 0; b < 8; ++b)
                of[i] |= static_cast<unsigned char>(((i >> b) & 1) << (7 - b));
    }
};
constexpr byte_reversal reversed_byte;

// The low `len` bits of `code` in reverse order: codes are sent most
// significant bit first, the reader takes bits least significant first.
inline unsigned reverse_code(unsigned code, int len)
{
    unsigned const both = (static_cast<unsigned>(reversed_byte.of[code & 0xff]) << 8) | reversed_byte.of[code >> 8];
    return both >> (16 - len);
}

// A canonical Huffman code as its per-length counts and its symbols in code
// order: enough to decode any code one bit at a time. The tables below are
// built on it.
class canonical_code {
public:
    // Calls visit(symbol, length, reversed code) for every symbol with a
    // code; false for an over-subscribed code (incomplete ones are kept:
    // their missing codes fail to decode).
    template <class Visit>
    bool assign(unsigned char const* lengths, int n, Visit&& visit)
    {
        // Four counts, added up after: runs of equal lengths would otherwise
        // wait on each other's increments.
        short counts[4][max_bits + 1] = {};
        for (int s = 0; s < n; ++s)
            ++counts[s & 3][lengths[s]];
        short count[max_bits + 1];
        for (int len = 0; len <= max_bits; ++len)
            count[len] = static_cast<short>(counts[0][len] + counts[1][len] + counts[2][len] + counts[3][len]);
        int left = 1;
        for (int len = 1; len <= max_bits; ++len) {
            left = (left << 1) - count[len];
            if (left < 0)
                return false;
        }
        int offsets[max_bits + 1] = {};
        int next_code[max_bits + 1] = {};
        int code = 0;
        for (int len = 1; len <= max_bits; ++len) {
            count_[len] = count[len];
            if (len > 1)
                offsets[len] = offsets[len - 1] + count[len - 1];
            code = (code + (len > 1 ? count[len - 1] : 0)) << 1;
            next_code[len] = code;
        }
        for (int s = 0; s < n; ++s) {
            int const len = lengths[s];
            if (len == 0)
                continue;
            symbol_[offsets[len]++] = static_cast<short>(s);
            visit(s, len, reverse_code(static_cast<unsigned>(next_code[len]++), len));
        }
        return true;
    }

    // The next symbol, or -1 for a code that is not there; needs 15 bits in
    // the buffer.
    int decode_slow(bit_reader& in) const
    {
        int code = 0;
        int first = 0;
        int index = 0;
        for (int len = 1; len <= max_bits; ++len) {
            code |= static_cast<int>(in.take(1));
            int const count = count_[len];
            if (code - first < count)
                return symbol_[index + (code - first)];
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return -1;
    }

private:
    short count_[max_bits + 1] = {};
    short symbol_[288] = {};
};

// Table entries say what the walk drops at a position without decoding: the
// bits in the low six bits (codes and their extra bits), flags above.
constexpr unsigned step_bits = 0x3f;
constexpr unsigned step_length = 0x100;   // a length whose distance is not in the entry: look it up next
constexpr unsigned step_end = 0x200;      // the block's end code
constexpr unsigned step_slow = 0x400;     // a code longer than the table, or none: decode bit by bit
constexpr unsigned step_literal = 0x800;  // one or more literals
constexpr unsigned step_rare = step_length | step_end | step_slow;
constexpr int code_length_shift = 12;     // the bits an entry needs inside the table's index

template <int bits>
void fill_code(std::uint16_t* table, int len, unsigned reversed, unsigned value)
{
    for (unsigned i = reversed; i < (1u << bits); i += 1u << len)
        table[i] = static_cast<std::uint16_t>(value);
}

// Distance codes: the bits of a code and its extra bits.
class distance_code {
public:
    static constexpr int table_bits = 9;
    static constexpr unsigned table_mask = (1u << table_bits) - 1;

    bool build(unsigned char const* lengths, int n)
    {
        std::fill(std::begin(table_), std::end(table_), static_cast<std::uint16_t>(step_slow));
        return code_.assign(lengths, n, [this](int s, int len, unsigned reversed) {
            if (len <= table_bits)
                fill_code<table_bits>(table_, len, reversed,
                                      s < 30 ? (len + distance_extra[s]) | (unsigned(len) << code_length_shift)
                                             : step_slow);
        });
    }

    unsigned entry(std::uint64_t bits) const { return table_[bits & table_mask]; }

    // A distance code and its extra bits; needs 28 bits in the buffer.
    bool skip(bit_reader& in) const
    {
        unsigned const e = entry(in.buffer());
        if (!(e & step_slow)) {
            in.drop(e & step_bits);
            return true;
        }
        int const symbol = code_.decode_slow(in);
        if (symbol < 0 || symbol >= 30)
            return false;
        in.drop(distance_extra[symbol]);
        return true;
    }

private:
    canonical_code code_;
    std::uint16_t table_[1u << table_bits];
};

// Literal/length codes. An entry holds as much as its bits decide: a match
// whose distance code is inside the table's bits takes one entry with its
// length and distance (nearly every match at the fast levels), and where
// literals are most of a block's symbols, the literals whose codes fit one
// after the other take one entry together, with the match that follows them
// when its codes fit as well.
class literal_code {
public:
    static constexpr int table_bits = 11;
    static constexpr unsigned table_size = 1u << table_bits;

    // After `distances` is built.
    bool build(unsigned char const* lengths, int n, distance_code const& distances)
    {
        std::fill(std::begin(table_), std::end(table_), static_cast<std::uint16_t>(step_slow));
        // The share of literals among the block's symbols, as the code
        // lengths tell it, in units of 2^-15.
        unsigned literal_share = 0;
        bool const sound = code_.assign(lengths, n, [&](int s, int len, unsigned reversed) {
            if (len > table_bits)
                return;
            if (s < 256) {
                literal_share += 1u << (max_bits - len);
                fill_code<table_bits>(table_, len, reversed, step_literal | unsigned(len));
            } else if (s == 256) {
                fill_code<table_bits>(table_, len, reversed, step_end | unsigned(len));
            } else if (s < 257 + 29) {
                fill_length(len, reversed, unsigned(len) + length_extra[s - 257], distances);
            }
        });
        if (sound && literal_share >= (1u << (max_bits - 1)))
            chain_literals();
        return sound;
    }

    unsigned entry(std::uint64_t bits) const { return table_[bits & (table_size - 1)]; }
    int decode_slow(bit_reader& in) const { return code_.decode_slow(in); }

private:
    // A length's entries: with the distance where its code is inside the
    // index's bits (its extra bits need not be). Without branches: which
    // way they would go is different at every index.
    void fill_length(int len, unsigned reversed, unsigned length_bits, distance_code const& distances)
    {
        // A distance entry plus `add` is the whole match's entry; its code
        // is inside when the bits needed come to at most the table's.
        unsigned const add = length_bits | (length_bits << code_length_shift);
        unsigned const least = (length_bits + 1) << code_length_shift;
        unsigned const span = length_bits < table_bits ? (table_bits - length_bits) << code_length_shift : 0;
        unsigned const pending = length_bits | step_length;
        for (unsigned i = reversed; i < table_size; i += 1u << len) {
            unsigned const whole = distances.entry(i >> length_bits) + add;
            table_[i] = static_cast<std::uint16_t>(whole - least < span ? whole : pending);
        }
    }

    // Joins literals: bit p of ends[i] marks a literal's code ending p bits
    // after index i, of the literals that follow each other from i. The
    // literals after the first are those of index i >> len, as far as they
    // end inside the table's bits. A match whose codes end inside them too
    // joins the last literal.
    void chain_literals()
    {
        std::uint16_t ends[table_size];
        constexpr unsigned inside = (2u << table_bits) - 1;
        unsigned const first = table_[0];
        if (first & step_literal) {  // the same literal again and again
            unsigned const len = first & step_bits;
            unsigned m = 0;
            for (unsigned p = len; p <= table_bits; p += len)
                m |= 1u << p;
            ends[0] = static_cast<std::uint16_t>(m);
        } else {
            ends[0] = 0;
        }
        for (unsigned i = 1; i < table_size; ++i) {
            unsigned const e = table_[i];
            // A literal's code; for other entries anything from 1 up, which
            // reads an entry already made and is then thrown away.
            unsigned const len = (e & 15) | ((e & step_literal) ? 0u : 1u);
            unsigned const m = ((1u << len) | (static_cast<unsigned>(ends[i >> len]) << len)) & inside;
            ends[i] = static_cast<std::uint16_t>(e & step_literal ? m : 0);
        }
        // Downwards, so that the entry after the literals (at a smaller
        // index) is still a single symbol's.
        for (unsigned i = table_size; i-- > 0;) {
            unsigned const e = table_[i];
            if (!(e & step_literal))
                continue;
            auto const literal_bits = static_cast<unsigned>(31 - __builtin_clz(ends[i]));
            unsigned const next = table_[i >> literal_bits];
            unsigned const next_inside = next >> code_length_shift;  // a whole match, else 0
            bool const joins = next_inside != 0 && literal_bits + next_inside <= table_bits;
            unsigned const drop = joins ? literal_bits + (next & step_bits) : literal_bits;
            table_[i] = static_cast<std::uint16_t>((e & ~step_bits & ~(0xfu << code_length_shift)) | drop);
        }
    }

    canonical_code code_;
    std::uint16_t table_[table_size];
};

// The code-length code: codes of at most 7 bits; entries hold the symbol
// and the code's length, 0 for no code.
class code_length_code {
public:
    bool build(unsigned char const* lengths)
    {
        std::fill(std::begin(table_), std::end(table_), static_cast<std::uint8_t>(0));
        canonical_code code;
        return code.assign(lengths, 19, [this](int s, int len, unsigned reversed) {
            for (unsigned i = reversed; i < 128; i += 1u << len)
                table_[i] = static_cast<std::uint8_t>((s << 3) | len);
        });
    }
    unsigned entry(std::uint64_t bits) const { return table_[bits & 127]; }

private:
    std::uint8_t table_[128];
};

struct block_codes {
    literal_code literals;
    distance_code distances;
};

struct fixed_codes : block_codes {
    fixed_codes()
    {
        unsigned char lengths[288];
        std::memset(lengths, 5, 30);
        distances.build(lengths, 30);
        std::memset(lengths, 8, 144);
        std::memset(lengths + 144, 9, 112);
        std::memset(lengths + 256, 7, 24);
        std::memset(lengths + 280, 8, 8);
        literals.build(lengths, 288, distances);
    }
};

enum class skipped { symbol, block_end, damaged };

// What an entry with a rare flag stands for: a length whose distance is
// looked up now, the block's end, or a code decoded bit by bit (with its
// distance after a length); needs 48 bits in the buffer.
skipped skip_rare(bit_reader& in, unsigned step, block_codes const& codes)
{
    if (step & step_length) {
        in.drop(step & step_bits);
        return codes.distances.skip(in) ? skipped::symbol : skipped::damaged;
    }
    if (step & step_end) {
        in.drop(step & step_bits);
        return skipped::block_end;
    }
    int const symbol = codes.literals.decode_slow(in);
    if (symbol < 0 || symbol >= 257 + 29)
        return skipped::damaged;
    if (symbol < 256)
        return skipped::symbol;
    if (symbol == 256)
        return skipped::block_end;
    in.drop(length_extra[symbol - 257]);
    return codes.distances.skip(in) ? skipped::symbol : skipped::damaged;
}

// Skips symbols of a compressed block up to its end code while the stream's
// end is far; false when it comes near first.
bool skip_symbols_far(bit_reader& reader, block_codes const& codes, skipped& result)
{
    // A copy that the compiler keeps in registers; the rare steps work on a
    // copy of their own, whose address may escape.
    bit_reader in = reader;
    if (!in.far_from_end())
        return false;
    in.refill_fast();
    // A common step drops at most 24 bits (a match whose distance is in
    // the entry, 11 bits of codes and 13 extra bits) of the 56 a refill
    // leaves, so the next entry is read from the bits left before the next
    // refill is ORed in: the refill stays off the chain of dependent loads.
    std::uint64_t bits = in.buffer();
    for (;;) {
        unsigned const step = codes.literals.entry(bits);
        if (!(step & step_rare)) {
            in.drop(step & step_bits);
            if (!in.far_from_end())
                break;
            bits = in.buffer();
            in.refill_fast();
            continue;
        }
        bit_reader rare_in = in;
        result = skip_rare(rare_in, step, codes);
        in = rare_in;
        if (result != skipped::symbol) {
            reader = in;
            return true;
        }
        if (!in.far_from_end())
            break;
        in.refill_fast();
        bits = in.buffer();
    }
    reader = in;
    return false;
}

// The same near the stream's end, where bits past it read as 0.
void skip_symbols_near(bit_reader& in, block_codes const& codes, std::size_t limit, skipped& result)
{
    for (;;) {
        if (in.position() > limit) {
            result = skipped::damaged;
            return;
        }
        in.refill();
        unsigned const step = codes.literals.entry(in.buffer());
        if (step & step_rare) {
            result = skip_rare(in, step, codes);
            if (result != skipped::symbol)
                return;
            continue;
        }
        in.drop(step & step_bits);
    }
}

bool skip_symbols(bit_reader& in, block_codes const& codes, std::size_t limit)
{
    skipped result = skipped::damaged;
    if (!skip_symbols_far(in, codes, result))
        skip_symbols_near(in, codes, limit, result);
    return result == skipped::block_end;
}

// Reads a dynamic block's code lengths into `codes`.
bool read_dynamic_codes(bit_reader& in, block_codes& codes, std::size_t limit)
{
    static constexpr unsigned char order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    in.refill();
    int const literal_count = static_cast<int>(in.take(5)) + 257;
    int const distance_count = static_cast<int>(in.take(5)) + 1;
    int const length_code_count = static_cast<int>(in.take(4)) + 4;
    if (literal_count > 286 || distance_count > 30)
        return false;
    unsigned char lengths[286 + 30] = {};
    for (int i = 0; i < length_code_count; ++i) {
        in.refill();
        lengths[order[i]] = static_cast<unsigned char>(in.take(3));
    }
    code_length_code length_code;
    if (!length_code.build(lengths))
        return false;
    int const total = literal_count + distance_count;
    int index = 0;
    while (index < total) {
        if (in.position() > limit)
            return false;
        in.refill();
        unsigned const entry = length_code.entry(in.buffer());
        if (entry == 0)
            return false;
        in.drop(entry & 7);
        unsigned const symbol = entry >> 3;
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
    return codes.distances.build(lengths + literal_count, distance_count) &&
           codes.literals.build(lengths, literal_count, codes.distances);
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
    block_codes dynamic;
    bit_reader in(stream, size);
    std::size_t const limit = size * 8;
    for (;;) {
        std::size_t const start = in.position();
        if (start + 3 > limit)
            return false;
        in.refill();
        bool const last = in.take(1) != 0;
        std::uint32_t const type = in.take(2);
        if (type == 0) {
            in.seek((in.position() + 7) & ~std::size_t{7});
            if (in.position() + 32 > limit)
                return false;
            std::uint32_t const length = in.take(16);
            std::uint32_t const inverse = in.take(16);
            if (length != (~inverse & 0xffffu))
                return false;
            in.seek(in.position() + static_cast<std::size_t>(length) * 8);
        } else if (type == 1) {
            if (!skip_symbols(in, fixed, limit))
                return false;
        } else if (type == 2) {
            if (!read_dynamic_codes(in, dynamic, limit) || !skip_symbols(in, dynamic, limit))
                return false;
        } else {
            return false;
        }
        if (in.position() > limit)
            return false;
        if (last) {
            header_bit = start;
            end_bit = in.position();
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

piece_layout layout(std::size_t size, int pieces)
{
    std::size_t const most_pieces = std::max<std::size_t>(1, size / min_piece_bytes);
    piece_layout result;
    result.count = std::min<std::size_t>(static_cast<std::size_t>(std::max(pieces, 1)), most_pieces);
    result.piece_bytes = (size + result.count - 1) / result.count;
    return result;
}

bool zlib_compress_pieces(std::size_t size, int level, int pieces, piece_source const& piece, zlib_stream& out)
{
    out.parts.clear();
    piece_layout const shape = layout(size, pieces);
    std::size_t const count = shape.count;
    std::size_t const piece_bytes = shape.piece_bytes;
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
                unsigned char const* const data = piece(static_cast<std::size_t>(i), first, bytes);
                if (!data) {
                    failed = true;
                    return;
                }
                checksums[static_cast<std::size_t>(i)] = libdeflate_adler32(1, data, bytes);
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
                    part.size = libdeflate_deflate_compress(compressor, data, bytes, part.storage.data(), room - 8);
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
    if (failed)
        return false;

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

bool zlib_compress(unsigned char const* data, std::size_t size, int level, int pieces, zlib_stream& out)
{
    out.parts.clear();
    if (layout(size, pieces).count <= 1)
        return compress_whole(data, size, level, out);
    auto const in_memory = [data](std::size_t, std::size_t first, std::size_t) { return data + first; };
    if (zlib_compress_pieces(size, level, pieces, in_memory, out))
        return true;
    // Out of memory for a piece: one piece needs the least.
    return compress_whole(data, size, level, out);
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

