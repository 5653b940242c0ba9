#include <vg/files/png_codec.h>

#include <vg/files/deflate_parallel.h>
#include <vg/files/file_write.h>
#include <vg/files/kept_blocks.h>
#include <vg/files/png_filter.h>
#include <vg/image/image_threaded_process.h>

#include <libdeflate.h>
#include <png.h>

#include <QString>

#include <algorithm>
#include <memory>
#include <atomic>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace vg::png_codec {

namespace {

constexpr unsigned max_side = 0x1000000;
constexpr std::size_t idat_chunk_bytes = 1u << 20;

constexpr unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Fast: the Average filter on every row and libdeflate's level 1; slower:
// the filter with the smallest residuals per row and level 6 (levels above
// gain little on photos for much more time).
constexpr int fast_level = 1;
constexpr int slower_level = 6;

void put_be32(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

bool acceptable(source_rows const& rows)
{
    if (!rows.first_row || (rows.channels != 3 && rows.channels != 4))
        return false;
    if (rows.width < 1 || rows.height < 1 || rows.width > max_side || rows.height > max_side)
        return false;
    return static_cast<std::uint64_t>(rows.width) * rows.height <= 0xffffffffull;
}

// One row of the stream: its filter byte, then the row filtered with it.
void filter_row(bool adaptive, unsigned char const* row, unsigned char const* previous, std::size_t row_bytes,
                unsigned channels, unsigned char* out)
{
    if (adaptive) {
        out[0] = png_filter::apply_best(row, previous, row_bytes, channels, out + 1);
    } else {
        out[0] = png_filter::average;
        png_filter::apply(png_filter::average, row, previous, row_bytes, channels, out + 1);
    }
}

// Filters rows first..last (inclusive) into their places in `filtered`.
void filter_band(source_rows const& rows, bool adaptive, unsigned first, unsigned last, unsigned char* filtered)
{
    std::size_t const row_bytes = static_cast<std::size_t>(rows.width) * rows.channels;
    std::vector<unsigned char> lines(2 * row_bytes, 0);
    unsigned char* previous = lines.data();
    unsigned char* current = lines.data() + row_bytes;
    auto const source_row = [&rows](unsigned y) {
        return rows.first_row + rows.stride * static_cast<std::ptrdiff_t>(y);
    };
    if (first > 0)
        png_filter::read_row(source_row(first - 1), row_bytes, rows.channels, rows.swap_red_blue, previous);
    for (unsigned y = first; y <= last; ++y) {
        png_filter::read_row(source_row(y), row_bytes, rows.channels, rows.swap_red_blue, current);
        filter_row(adaptive, current, previous, row_bytes, rows.channels, filtered + (row_bytes + 1) * y);
        std::swap(previous, current);
    }
}

// The zlib stream's input: one filter byte and the filtered bytes per row,
// filtered in row bands on the workers, into the block kept for them.
bool filtered_rows(source_rows const& rows, unsigned flags, kept_blocks::block& filtered, std::size_t& size)
{
    std::size_t const row_bytes = static_cast<std::size_t>(rows.width) * rows.channels;
    size = (row_bytes + 1) * rows.height;
    filtered = kept_blocks::block(kept_blocks::filtered_rows_slot, size);
    if (!filtered)
        return false;
    bool const adaptive = (flags & encode_slower) != 0;
    unsigned char* out = filtered.data();
    std::atomic<bool> failed{false};
    image_threaded_process<0>(
        QRect(0, 0, 1, static_cast<int>(rows.height)),
        [&rows, adaptive, out, &failed](QRect band) {
            try {
                filter_band(rows, adaptive, static_cast<unsigned>(band.top()), static_cast<unsigned>(band.bottom()),
                            out);
            } catch (std::bad_alloc const&) {
                failed = true;  // an exception must not leave a band job
            }
        },
        false);
    if (failed) {
        filtered = kept_blocks::block();
        return false;
    }
    return true;
}

// The filtered stream of rows over the rows themselves. Its byte f belongs
// to row f / (row_bytes + 1) and is written at f - height bytes from the
// first row: never past the row it is filtered from, so a row is read (into
// a line of its own) before its bytes are written over, and it overwrites
// no row below. The stream is split into the compressor's pieces, each
// filtered and compressed on one worker; the first piece would start before
// the rows and is filtered into a block of its own. Writing piece i reaches
// at most one row above its first row, which belongs to piece i - 1: the two
// rows at each piece's start are copied before any piece starts, and every
// piece reads them from the copies.
class rows_in_place {
public:
    rows_in_place(source_rows const& rows, bool adaptive)
        : rows_(rows),
          first_row_(const_cast<unsigned char*>(rows.first_row)),  // may_overwrite_rows
          row_bytes_(static_cast<std::size_t>(rows.width) * rows.channels),
          adaptive_(adaptive)
    {
    }

    static bool possible(source_rows const& rows, deflate_parallel::piece_layout const& shape)
    {
        std::size_t const row_bytes = static_cast<std::size_t>(rows.width) * rows.channels;
        return rows.may_overwrite_rows && rows.stride == static_cast<std::ptrdiff_t>(row_bytes) &&
               shape.count >= 2 && rows.height <= row_bytes && shape.piece_bytes >= 3 * (row_bytes + 1);
    }

    // Copies the rows every piece but the first starts with, and the row
    // above each; false when memory runs out.
    bool keep_piece_starts(deflate_parallel::piece_layout const& shape)
    {
        try {
            kept_.resize(2 * (shape.count - 1));
            copies_.resize(kept_.size() * row_bytes_);
        } catch (std::bad_alloc const&) {
            return false;
        }
        for (std::size_t i = 1; i < shape.count; ++i) {
            auto const y = static_cast<unsigned>(i * shape.piece_bytes / (row_bytes_ + 1));
            for (unsigned k = 0; k < 2; ++k) {
                std::size_t const slot = 2 * (i - 1) + k;
                kept_[slot] = y - 1 + k;
                std::memcpy(copies_.data() + slot * row_bytes_, source_row(y - 1 + k), row_bytes_);
            }
        }
        return true;
    }

    // Filters stream bytes first .. first + bytes of piece `index`; null
    // when memory runs out.
    unsigned char const* piece(std::size_t index, std::size_t first, std::size_t bytes)
    {
        unsigned char* out = nullptr;
        if (index == 0) {
            first_piece_ = kept_blocks::block(kept_blocks::filtered_rows_slot, bytes);
            out = first_piece_.data();
        } else {
            out = first_row_ + (first - rows_.height);
        }
        if (!out)
            return nullptr;
        std::size_t const line = row_bytes_ + 1;
        std::vector<unsigned char> lines;
        try {
            lines.assign(3 * line, 0);
        } catch (std::bad_alloc const&) {
            return nullptr;
        }
        unsigned char* previous = lines.data();
        unsigned char* current = previous + line;
        unsigned char* partial = current + line;
        auto const first_y = static_cast<unsigned>(first / line);
        auto const last_y = static_cast<unsigned>((first + bytes - 1) / line);
        if (first_y > 0)
            read(first_y - 1, previous);
        for (unsigned y = first_y; y <= last_y; ++y) {
            read(y, current);
            std::size_t const start = static_cast<std::size_t>(y) * line;
            std::size_t const from = std::max(first, start);
            std::size_t const to = std::min(first + bytes, start + line);
            bool const whole = from == start && to == start + line;
            filter_row(adaptive_, current, previous, row_bytes_, rows_.channels,
                       whole ? out + (start - first) : partial);
            if (!whole)
                std::memcpy(out + (from - first), partial + (from - start), to - from);
            std::swap(previous, current);
        }
        return out;
    }

private:
    unsigned char const* source_row(unsigned y) const
    {
        return rows_.first_row + static_cast<std::ptrdiff_t>(y) * rows_.stride;
    }

    void read(unsigned y, unsigned char* line) const
    {
        unsigned char const* row = source_row(y);
        for (std::size_t slot = 0; slot < kept_.size(); ++slot)
            if (kept_[slot] == y) {
                row = copies_.data() + slot * row_bytes_;
                break;
            }
        png_filter::read_row(row, row_bytes_, rows_.channels, rows_.swap_red_blue, line);
    }

    source_rows const& rows_;
    unsigned char* first_row_;
    std::size_t row_bytes_;
    bool adaptive_;
    std::vector<unsigned> kept_;
    std::vector<unsigned char> copies_;
    kept_blocks::block first_piece_;
};

// The zlib stream of the rows: filtered over the rows where the caller
// allows it, else filtered into a block of their own first.
bool compress_rows(source_rows const& rows, unsigned flags, deflate_parallel::zlib_stream& stream)
{
    bool const adaptive = (flags & encode_slower) != 0;
    int const level = adaptive ? slower_level : fast_level;
    int const workers = band_worker_count(0);
    std::size_t const row_bytes = static_cast<std::size_t>(rows.width) * rows.channels;
    std::size_t const size = (row_bytes + 1) * rows.height;
    deflate_parallel::piece_layout const shape = deflate_parallel::layout(size, workers);
    if (rows_in_place::possible(rows, shape)) {
        rows_in_place filter(rows, adaptive);
        if (!filter.keep_piece_starts(shape))
            return false;
        return deflate_parallel::zlib_compress_pieces(
            size, level, workers,
            [&filter](std::size_t index, std::size_t first, std::size_t bytes) {
                return filter.piece(index, first, bytes);
            },
            stream);
    }
    kept_blocks::block filtered;
    std::size_t filtered_size = 0;
    if (!filtered_rows(rows, flags, filtered, filtered_size))
        return false;
    return deflate_parallel::zlib_compress(filtered.data(), filtered_size, level, workers, stream);
}

void append_chunk(std::vector<unsigned char>& out, char const* type, unsigned char const* data, std::size_t size)
{
    unsigned char header[8];
    put_be32(header, static_cast<std::uint32_t>(size));
    std::memcpy(header + 4, type, 4);
    out.insert(out.end(), header, header + 8);
    if (size)
        out.insert(out.end(), data, data + size);
    std::uint32_t crc = libdeflate_crc32(0, header + 4, 4);
    if (size)  // a null buffer would restart the checksum
        crc = libdeflate_crc32(crc, data, size);
    unsigned char tail[4];
    put_be32(tail, crc);
    out.insert(out.end(), tail, tail + 4);
}

// iCCP: a Latin-1 name, a zero byte, compression method 0 and the profile
// as a zlib stream.
bool append_icc_profile(std::vector<unsigned char>& out, source_rows const& rows)
{
    static constexpr char name[] = "ICC profile";
    libdeflate_compressor* const compressor = libdeflate_alloc_compressor(9);
    if (!compressor)
        return false;
    std::vector<unsigned char> data(sizeof name + 1 + libdeflate_zlib_compress_bound(compressor, rows.icc_profile_size));
    std::memcpy(data.data(), name, sizeof name);  // the name with its zero byte
    data[sizeof name] = 0;                         // deflate
    std::size_t const compressed = libdeflate_zlib_compress(compressor, rows.icc_profile, rows.icc_profile_size,
                                                            data.data() + sizeof name + 1, data.size() - sizeof name - 1);
    libdeflate_free_compressor(compressor);
    if (compressed == 0)
        return false;
    append_chunk(out, "iCCP", data.data(), sizeof name + 1 + compressed);
    return true;
}

}  // namespace

std::size_t encoded_png::size() const
{
    std::size_t total = 0;
    for (byte_span const& span : spans_)
        total += span.size;
    return total;
}

void encoded_png::append_to(std::vector<unsigned char>& out) const
{
    out.reserve(out.size() + size());
    for (byte_span const& span : spans_) {
        auto const* bytes = static_cast<unsigned char const*>(span.data);
        out.insert(out.end(), bytes, bytes + span.size);
    }
}

void encoded_png::clear()
{
    spans_.clear();
    framing_.clear();
    stream_.parts.clear();
    head_.clear();
}

bool encode(source_rows const& rows, encoded_png& out, unsigned flags)
{
    out.clear();
    if (!acceptable(rows))
        return false;

    bool const compressed = compress_rows(rows, flags, out.stream_);
    std::size_t const stream_size = out.stream_.size();
    if (!compressed || stream_size == 0) {
        out.clear();
        return false;
    }

    try {
        std::size_t const profile_room = rows.icc_profile_size + rows.icc_profile_size / 1000 + 1024;
        out.head_.reserve(sizeof signature + 25 + profile_room);
        out.head_.insert(out.head_.end(), signature, signature + sizeof signature);
        unsigned char header[13];
        put_be32(header, rows.width);
        put_be32(header + 4, rows.height);
        header[8] = 8;                           // bits per channel
        header[9] = rows.channels == 4 ? 6 : 2;  // colour with or without alpha
        header[10] = header[11] = header[12] = 0;
        append_chunk(out.head_, "IHDR", header, sizeof header);
        if (rows.icc_profile && rows.icc_profile_size > 0 && !append_icc_profile(out.head_, rows)) {
            out.clear();
            return false;
        }

        // IDAT chunks of idat_chunk_bytes of the stream each, whatever the
        // pieces' bounds; the framing buffer never grows after this, so the
        // spans into it stay valid. The chunks' checksums are independent of
        // one another and are computed on the workers once the spans are laid.
        std::size_t const chunks = (stream_size + idat_chunk_bytes - 1) / idat_chunk_bytes;
        out.framing_.resize(12 * chunks + 12);
        out.spans_.reserve(2 * chunks + out.stream_.parts.size() + 4);
        out.spans_.push_back({out.head_.data(), out.head_.size()});
        unsigned char* framing = out.framing_.data();
        // Per chunk: the index of its header's span and of its checksum's.
        std::vector<std::pair<std::size_t, std::size_t>> chunk_spans(chunks);
        auto const& parts = out.stream_.parts;
        std::size_t part = 0;
        std::size_t offset = 0;  // within parts[part]
        std::size_t chunk_index = 0;
        for (std::size_t remaining = stream_size; remaining > 0; ++chunk_index) {
            std::size_t const chunk = std::min(idat_chunk_bytes, remaining);
            remaining -= chunk;
            put_be32(framing, static_cast<std::uint32_t>(chunk));
            std::memcpy(framing + 4, "IDAT", 4);
            chunk_spans[chunk_index].first = out.spans_.size();
            out.spans_.push_back({framing, 8});
            for (std::size_t left = chunk; left > 0;) {
                if (offset == parts[part].size) {
                    ++part;
                    offset = 0;
                    continue;
                }
                std::size_t const take = std::min(left, parts[part].size - offset);
                out.spans_.push_back({parts[part].data() + offset, take});
                offset += take;
                left -= take;
            }
            chunk_spans[chunk_index].second = out.spans_.size();
            out.spans_.push_back({framing + 8, 4});
            framing += 12;
        }
        std::vector<byte_span> const& spans = out.spans_;
        unsigned char* const framing_start = out.framing_.data();
        image_threaded_process<0>(
            QRect(0, 0, 1, static_cast<int>(chunks)),
            [&spans, &chunk_spans, framing_start](QRect band) {
                for (int c = band.top(); c <= band.bottom(); ++c) {
                    auto const [header, checksum] = chunk_spans[static_cast<std::size_t>(c)];
                    unsigned char* const chunk_framing = framing_start + 12 * static_cast<std::size_t>(c);
                    std::uint32_t crc = libdeflate_crc32(0, chunk_framing + 4, 4);
                    for (std::size_t i = header + 1; i < checksum; ++i)
                        crc = libdeflate_crc32(crc, spans[i].data, spans[i].size);
                    put_be32(chunk_framing + 8, crc);
                }
            },
            false);
        put_be32(framing, 0);
        std::memcpy(framing + 4, "IEND", 4);
        put_be32(framing + 8, libdeflate_crc32(0, framing + 4, 4));
        out.spans_.push_back({framing, 12});
    } catch (std::bad_alloc const&) {
        out.clear();
        return false;
    }
    return true;
}

bool encode(source_rows const& rows, std::vector<unsigned char>& out, unsigned flags)
{
    out.clear();
    encoded_png png;
    if (!encode(rows, png, flags))
        return false;
    try {
        png.append_to(out);
    } catch (std::bad_alloc const&) {
        out.clear();
        return false;
    }
    return true;
}

bool encode_to_file(char const* path, source_rows const& rows, unsigned flags)
{
    encoded_png png;
    if (!path || !encode(rows, png, flags))
        return false;
    return write_file_checked(QString::fromUtf8(path), png.spans().data(), png.spans().size(), true);
}

bool encode_image_to_memory(void const* pixels, unsigned width, unsigned height, unsigned channels,
                            std::vector<unsigned char>& out, unsigned flags)
{
    source_rows rows;
    rows.first_row = static_cast<unsigned char const*>(pixels);
    rows.stride = static_cast<std::ptrdiff_t>(width) * channels;
    rows.width = width;
    rows.height = height;
    rows.channels = channels;
    return encode(rows, out, flags);
}

bool encode_image_to_file(char const* path, void const* pixels, unsigned width, unsigned height,
                          unsigned channels, unsigned flags)
{
    source_rows rows;
    rows.first_row = static_cast<unsigned char const*>(pixels);
    rows.stride = static_cast<std::ptrdiff_t>(width) * channels;
    rows.width = width;
    rows.height = height;
    rows.channels = channels;
    return encode_to_file(path, rows, flags);
}

// ---------------------------------------------------------------------------
// Decoding through libpng.

namespace {

struct memory_reader {
    unsigned char const* data = nullptr;
    std::size_t size = 0;
    std::size_t offset = 0;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t count)
{
    auto* reader = static_cast<memory_reader*>(png_get_io_ptr(png));
    if (count > reader->size - reader->offset)
        png_error(png, "read beyond the end of the data");
    std::memcpy(out, reader->data + reader->offset, count);
    reader->offset += count;
}

void ignore_warning(png_structp, png_const_charp) {}

void raise_error(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

struct decode_state {
    memory_reader reader;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<png_bytep> row_pointers;
};

// The libpng part; kept free of objects with destructors between setjmp and
// longjmp. Returns a decode_result.
int run_libpng(decode_state& state, std::vector<unsigned char>& out, unsigned& width, unsigned& height,
               unsigned& channels_in_file, unsigned desired_channels)
{
    png_structp png = state.png;
    png_infop info = state.info;
    volatile int stage = decode_bad_header;
    if (setjmp(png_jmpbuf(png)))
        return stage;

    png_set_read_fn(png, &state.reader, read_from_memory);
    png_read_info(png, info);
    png_uint_32 w = 0;
    png_uint_32 h = 0;
    int depth = 0;
    int colour = 0;
    int interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
    width = w;
    height = h;
    bool const transparent = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    switch (colour) {
    case PNG_COLOR_TYPE_GRAY: channels_in_file = transparent ? 2 : 1; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: channels_in_file = 2; break;
    case PNG_COLOR_TYPE_PALETTE: channels_in_file = transparent ? 4 : 3; break;
    case PNG_COLOR_TYPE_RGB: channels_in_file = transparent ? 4 : 3; break;
    default: channels_in_file = 4; break;
    }

    if (colour == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (transparent)
        png_set_tRNS_to_alpha(png);
    if (depth == 16)
        png_set_scale_16(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    bool const has_alpha = (colour & PNG_COLOR_MASK_ALPHA) != 0 || transparent;
    if (desired_channels == 4 && !has_alpha)
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    if (desired_channels == 3 && has_alpha)
        png_set_strip_alpha(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    std::size_t const row_bytes = static_cast<std::size_t>(w) * desired_channels;
    if (png_get_rowbytes(png, info) != row_bytes)
        return decode_bad_header;

    stage = decode_out_of_memory;
    // Allocation failures are reported through the stage, not by throwing
    // across libpng's frames.
    try {
        out.resize(row_bytes * h);
        state.row_pointers.resize(h);
    } catch (std::bad_alloc const&) {
        return decode_out_of_memory;
    }
    for (png_uint_32 y = 0; y < h; ++y)
        state.row_pointers[y] = out.data() + row_bytes * y;
    stage = decode_bad_data;
    png_read_image(png, state.row_pointers.data());
    png_read_end(png, nullptr);
    return decode_ok;
}

}  // namespace

int decode_memory(void const* data, std::size_t size, std::vector<unsigned char>& out, unsigned& width,
                  unsigned& height, unsigned& channels_in_file, unsigned desired_channels)
{
    out.clear();
    width = height = channels_in_file = 0;
    if (!data || (desired_channels != 3 && desired_channels != 4))
        return decode_invalid_arguments;
    if (size < sizeof signature || png_sig_cmp(static_cast<png_const_bytep>(data), 0, sizeof signature) != 0)
        return decode_not_png;

    decode_state state;
    state.reader.data = static_cast<unsigned char const*>(data);
    state.reader.size = size;
    state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, raise_error, ignore_warning);
    if (!state.png)
        return decode_out_of_memory;
    state.info = png_create_info_struct(state.png);
    if (!state.info) {
        png_destroy_read_struct(&state.png, nullptr, nullptr);
        return decode_out_of_memory;
    }
    int const result = run_libpng(state, out, width, height, channels_in_file, desired_channels);
    png_destroy_read_struct(&state.png, &state.info, nullptr);
    if (result != decode_ok)
        out.clear();
    return result;
}

}  // namespace vg::png_codec
