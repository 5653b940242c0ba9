/*
 * Finds a picture's size from raw file bytes, decides whether that size fits the memory available,
 * and rewrites long BMP headers into a form the decoder takes. image_size_from_header picks a
 * field reader by format or falls back to the library's header-only read. The field readers that
 * take header_bytes report a truncated field as an empty optional. The resulting size goes to
 * image_size_fits, whose limit is measured afresh at each call, so the same picture may pass at
 * one moment and fail at the next. Refusals are kept in a short list per thread, so they must be
 * asked about on the thread that noted them.
 */
#include <vg/files/image_file_headers.h>

#include <vg/core/system_memory.h>

#include <QFile>
#include <QImageReader>
#include <QRegularExpression>

#include <algorithm>
#include <vector>
#include <cstdint>
#include <cstring>

namespace vg {

namespace {

// Reads four bytes with no bounds check, so the caller must have made sure they exist. Each byte
// is widened before its shift: a plain int shifted by 24 could overflow into the sign bit.
std::uint32_t le32(unsigned char const* b)
{
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

// Writes four bytes from p, lowest first: 66 becomes 42 00 00 00 in hex.
void put_le32(char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>(v >> (8 * i));
}

// Checked reads of numbers at any offset: nothing outside the bytes.
class header_bytes {
public:
    // Keeps a pointer into the array and copies nothing, so the array must outlive this object and
    // stay unmodified while it is in use.
    explicit header_bytes(QByteArray const& bytes)
        : data_(reinterpret_cast<unsigned char const*>(bytes.constData())), size_(static_cast<std::size_t>(bytes.size()))
    {
    }

    std::size_t size() const { return size_; }
    // Subtracts from the size instead of adding to the offset: at + count could wrap round for a
    // huge offset taken from a file and appear to fit.
    bool has(std::size_t at, std::size_t count) const { return at <= size_ && count <= size_ - at; }
    // Unchecked, unlike the numeric reads: callers test has() for the bytes they will look at
    // first.
    unsigned char const* at(std::size_t offset) const { return data_ + offset; }
    bool starts_with(std::size_t at, char const* text, std::size_t count) const
    {
        return has(at, count) && std::memcmp(data_ + at, text, count) == 0;
    }

    std::optional<std::uint32_t> u8(std::size_t at) const
    {
        return has(at, 1) ? std::optional<std::uint32_t>(data_[at]) : std::nullopt;
    }
    std::optional<std::uint32_t> be16(std::size_t at) const
    {
        if (!has(at, 2))
            return std::nullopt;
        return std::uint32_t(data_[at]) << 8 | data_[at + 1];
    }
    std::optional<std::uint32_t> le16(std::size_t at) const
    {
        if (!has(at, 2))
            return std::nullopt;
        return std::uint32_t(data_[at + 1]) << 8 | data_[at];
    }
    std::optional<std::uint32_t> be32(std::size_t at) const
    {
        if (!has(at, 4))
            return std::nullopt;
        return std::uint32_t(data_[at]) << 24 | std::uint32_t(data_[at + 1]) << 16 | std::uint32_t(data_[at + 2]) << 8 |
               data_[at + 3];
    }
    std::optional<std::uint32_t> le32(std::size_t at) const
    {
        if (!has(at, 4))
            return std::nullopt;
        // The qualification is needed because the member of the same name hides the free function
        // here.
        return vg::le32(data_ + at);
    }

private:
    unsigned char const* data_;
    std::size_t size_;
};

// Gives a size only when both fields could be read. Their values are not judged, so a zero or
// 4294967295 goes through, widened to 64 bits for the later comparisons.
std::optional<image_size> both(std::optional<std::uint32_t> width, std::optional<std::uint32_t> height)
{
    if (!width || !height)
        return std::nullopt;
    return image_size{std::int64_t(*width), std::int64_t(*height)};
}

// The larger extent of two sizes on each axis: a decoder may allocate for
// either.
std::optional<image_size> larger(std::optional<image_size> a, std::optional<image_size> b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    return image_size{std::max(a->width, b->width), std::max(a->height, b->height)};
}

std::optional<image_size> header_only_read(QByteArray const& bytes, FREE_IMAGE_FORMAT format)
{
    auto* data = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.constData()));  // only read
    FIMEMORY* stream = FreeImage_OpenMemory(data, static_cast<DWORD>(bytes.size()));
    if (!stream)
        return std::nullopt;
    // The format must be one whose reader supports this flag; image_size_from_header tests that
    // before calling.
    FIBITMAP* header = FreeImage_LoadFromMemory(format, stream, FIF_LOAD_NOPIXELS);
    // Closed before the null test so that the stream is released on the failure path too.
    FreeImage_CloseMemory(stream);
    if (!header)
        return std::nullopt;
    image_size const size{std::int64_t(FreeImage_GetWidth(header)), std::int64_t(FreeImage_GetHeight(header))};
    FreeImage_Unload(header);
    return size;
}

// Any BMP info header: the 12-byte core header has 16-bit sizes, the others
// signed 32-bit ones (a negative height means rows from the top).
std::optional<image_size> bmp_size(header_bytes const& b)
{
    if (!b.starts_with(0, "BM", 2))
        return std::nullopt;
    // The info header follows the 14-byte file header and starts with its own length, which
    // decides the width of the size fields behind it.
    std::optional<std::uint32_t> const header = b.le32(14);
    if (header && *header == 12)
        return both(b.le16(18), b.le16(20));
    std::optional<std::uint32_t> const w = b.le32(18);
    std::optional<std::uint32_t> const h = b.le32(22);
    if (!w || !h)
        return std::nullopt;
    // Widened to 64 bits before the sign is dropped, because the lowest 32-bit value has no
    // positive counterpart in 32 bits. 0xFFFFFF9C is -100 and gives 100; 0x80000000 gives
    // 2147483648.
    auto const magnitude = [](std::uint32_t v) { return std::int64_t(std::abs(std::int64_t(std::int32_t(v)))); };
    return image_size{magnitude(*w), magnitude(*h)};
}

// The logical screen and the first image descriptor, whichever is larger.
std::optional<image_size> gif_size(header_bytes const& b)
{
    if (!b.starts_with(0, "GIF87a", 6) && !b.starts_with(0, "GIF89a", 6))
        return std::nullopt;
    std::optional<image_size> screen = both(b.le16(6), b.le16(8));
    std::optional<std::uint32_t> const flags = b.u8(10);
    if (!screen || !flags)
        return std::nullopt;
    std::size_t at = 13;
    // A set high bit announces a global colour table behind the 13 fixed bytes, with 2 << n
    // entries of three bytes. With n = 7 that is 256 entries or 768 bytes, so the blocks start at
    // 781.
    if (*flags & 0x80)
        at += 3u * (2u << (*flags & 7));
    while (std::optional<std::uint32_t> const introducer = b.u8(at)) {
        if (*introducer == 0x2C)  // image descriptor
            return larger(screen, both(b.le16(at + 5), b.le16(at + 7)));
        if (*introducer != 0x21)  // anything but an extension ends the search
            break;
        // Steps over the introducer and the label, then over the length-prefixed sub-blocks up to
        // the empty one that closes the extension. If the bytes end first, both loops stop and the
        // screen size is the answer.
        at += 2;
        while (std::optional<std::uint32_t> const block = b.u8(at)) {
            at += 1 + *block;
            if (*block == 0)
                break;
        }
    }
    return screen;
}

// The BMHD chunk of an IFF ILBM or PBM file.
std::optional<image_size> iff_size(header_bytes const& b)
{
    if (!b.starts_with(0, "FORM", 4))
        return std::nullopt;
    // The chunks start after FORM, its length and the four-byte form type.
    std::size_t at = 12;
    while (b.has(at, 8)) {
        std::uint32_t const length = *b.be32(at + 4);
        if (b.starts_with(at, "BMHD", 4))
            return both(b.be16(at + 8), b.be16(at + 10));
        // Chunks are padded to an even length and the stored length leaves the pad byte out: a
        // length of 5 advances by 14. Without the pad, each chunk after an odd one would be
        // misread.
        at += 8 + std::size_t(length) + (length & 1);
    }
    return std::nullopt;
}

// The frame of MHDR and the first embedded PNG or JNG picture.
std::optional<image_size> mng_size(header_bytes const& b)
{
    if (!b.starts_with(0, "\x8AMNG\r\n\x1A\n", 8))
        return std::nullopt;
    std::optional<image_size> size;
    std::size_t at = 8;
    while (b.has(at, 8)) {
        std::uint32_t const length = *b.be32(at);
        unsigned char const* type = b.at(at + 4);
        if (std::memcmp(type, "MHDR", 4) == 0) {
            size = larger(size, both(b.be32(at + 8), b.be32(at + 12)));
        } else if (std::memcmp(type, "IHDR", 4) == 0 || std::memcmp(type, "JHDR", 4) == 0) {
            // The search ends at the first embedded picture, so the sizes of later ones do not
            // count.
            return larger(size, both(b.be32(at + 8), b.be32(at + 12)));
        } else if (std::memcmp(type, "MEND", 4) == 0) {
            break;
        }
        // Length, type and checksum take 12 bytes around the data. A 28-byte MHDR at offset 8
        // therefore puts the next chunk at 48.
        at += 12 + std::size_t(length);
    }
    return size;
}

std::optional<image_size> sgi_size(header_bytes const& b)
{
    if (b.be16(0) != std::optional<std::uint32_t>(474))
        return std::nullopt;
    return both(b.be16(6), b.be16(8));
}

// The SIZ marker segment that follows the start of a JPEG 2000 codestream:
// the reference grid less its offset.
std::optional<image_size> codestream_size(header_bytes const& b, std::size_t at)
{
    if (!b.starts_with(at, "\xFF\x4F\xFF\x51", 4))
        return std::nullopt;
    std::optional<std::uint32_t> const x = b.be32(at + 8);
    std::optional<std::uint32_t> const y = b.be32(at + 12);
    std::optional<std::uint32_t> const x0 = b.be32(at + 16);
    std::optional<std::uint32_t> const y0 = b.be32(at + 20);
    if (!x || !y || !x0 || !y0)
        return std::nullopt;
    // The offset is capped at the grid's extent so that the result cannot go negative: 1000 less
    // 200 gives 800, and 1000 less 1200 gives 0.
    return image_size{std::int64_t(*x) - std::min<std::int64_t>(*x0, *x), std::int64_t(*y) - std::min<std::int64_t>(*y0, *y)};
}

// JP2 boxes: the image header box inside jp2h and the codestream's SIZ.
std::optional<image_size> jp2_size(header_bytes const& b)
{
    if (!b.starts_with(4, "jP  ", 4))
        return std::nullopt;
    std::optional<image_size> size;
    // Walks the boxes between two offsets and enlarges `size` with each one that tells a size. A
    // lambda cannot name itself, so it is handed in as `self` to descend into jp2h.
    auto walk = [&](std::size_t at, std::size_t end, auto& self) -> void {
        while (at + 8 <= end && b.has(at, 8)) {
            std::uint64_t length = *b.be32(at);
            std::size_t header = 8;
            if (length == 1) {
                std::optional<std::uint32_t> const high = b.be32(at + 8);
                std::optional<std::uint32_t> const low = b.be32(at + 12);
                if (!high || !low)
                    return;
                // A length of 1 means that the real one follows as 64 bits, which makes the box
                // header 16 bytes long.
                length = std::uint64_t(*high) << 32 | *low;
                header = 16;
            } else if (length == 0) {
                // A length of 0 means that the box runs to the end of what encloses it.
                length = end - at;
            }
            // A box must cover its own header and stay inside its parent. The first condition also
            // guarantees that the loop advances. What was found before a bad box is kept.
            if (length < header || length > end - at)
                return;
            unsigned char const* type = b.at(at + 4);
            if (std::memcmp(type, "jp2h", 4) == 0)
                self(at + header, at + std::size_t(length), self);
            else if (std::memcmp(type, "ihdr", 4) == 0)
                size = larger(size, both(b.be32(at + header + 4), b.be32(at + header)));
            else if (std::memcmp(type, "jp2c", 4) == 0)
                size = larger(size, codestream_size(b, at + header));
            at += std::size_t(length);
        }
    };
    walk(0, b.size(), walk);
    return size;
}

std::optional<image_size> dds_size(header_bytes const& b)
{
    if (!b.starts_with(0, "DDS ", 4))
        return std::nullopt;
    // Height is stored before width in this header, hence the descending offsets.
    return both(b.le32(16), b.le32(12));
}

// The picture frame (top, left, bottom, right) after the size field, behind
// the optional 512-byte header.
std::optional<image_size> pict_size(header_bytes const& b)
{
    auto frame = [&](std::size_t at) -> std::optional<image_size> {
        std::optional<std::uint32_t> const top = b.be16(at + 2);
        std::optional<std::uint32_t> const left = b.be16(at + 4);
        std::optional<std::uint32_t> const bottom = b.be16(at + 6);
        std::optional<std::uint32_t> const right = b.be16(at + 8);
        if (!top || !left || !bottom || !right)
            return std::nullopt;
        // The coordinates are signed 16-bit values and are sign-extended before the subtraction.
        // Left 20 and right 220 give 200; left -10 and right 90 give 100.
        std::int64_t const w = std::int64_t(std::int16_t(*right)) - std::int16_t(*left);
        std::int64_t const h = std::int64_t(std::int16_t(*bottom)) - std::int16_t(*top);
        if (w <= 0 || h <= 0)
            return std::nullopt;
        return image_size{w, h};
    };
    // The place behind the 512-byte header is tried first. Offset 0 counts only when no frame with
    // a positive width and height can be read there.
    std::optional<image_size> const behind_header = frame(512);
    return behind_header ? behind_header : frame(0);
}

// WBMP type 0: type and fixed-header fields, then width and height as
// multi-byte integers (7 bits a byte, high bit: more follow).
std::optional<image_size> wbmp_size(header_bytes const& b)
{
    std::size_t at = 0;
    // Reads one multi-byte integer and leaves `at` behind it: 81 00 in hex is 1 << 7 | 0, or 128.
    // Five bytes carry 35 bits, so the sum is kept in 64 bits and refused above 32; a fifth byte
    // that still announces more is refused as well.
    auto number = [&]() -> std::optional<std::uint32_t> {
        std::uint64_t value = 0;
        for (int i = 0; i < 5; ++i) {
            std::optional<std::uint32_t> const byte = b.u8(at++);
            if (!byte)
                return std::nullopt;
            value = value << 7 | (*byte & 0x7F);
            if (!(*byte & 0x80))
                return value > 0xFFFFFFFFu ? std::nullopt : std::optional<std::uint32_t>(std::uint32_t(value));
        }
        return std::nullopt;
    };
    std::optional<std::uint32_t> const type = number();
    if (type != std::optional<std::uint32_t>(0))
        return std::nullopt;
    std::optional<std::uint32_t> const fixed = b.u8(at++);
    if (!fixed || (*fixed & 0x80))
        return std::nullopt;  // extension headers: the decoder refuses them
    // Read in separate statements because each call moves `at`. As two arguments of one call their
    // order would be unspecified, and width and height could change places.
    std::optional<std::uint32_t> const width = number();
    std::optional<std::uint32_t> const height = number();
    return both(width, height);
}

// "#define name_width 16" and "#define name_height 16" near the start.
std::optional<image_size> xbm_size(QByteArray const& bytes)
{
    QString const text = QString::fromLatin1(bytes.left(4096));
    static QRegularExpression const width(QStringLiteral("#define\\s+\\S*width\\s+(\\d{1,10})"));
    static QRegularExpression const height(QStringLiteral("#define\\s+\\S*height\\s+(\\d{1,10})"));
    QRegularExpressionMatch const w = width.match(text);
    QRegularExpressionMatch const h = height.match(text);
    if (!w.hasMatch() || !h.hasMatch())
        return std::nullopt;
    // The patterns capture at most ten digits, which fit 64 bits, so the conversion cannot
    // overflow.
    return image_size{w.captured(1).toLongLong(), h.captured(1).toLongLong()};
}

}  // namespace

std::optional<image_size> jpeg_frame_size(QByteArray const& bytes)
{
    header_bytes const b(bytes);
    if (!b.starts_with(0, "\xFF\xD8", 2))
        return std::nullopt;
    std::size_t at = 2;
    for (;;) {
        // A marker: 0xFF, any number of fill bytes 0xFF, then its code.
        if (b.u8(at) != 0xFFu)
            return std::nullopt;
        // The comparison is false for an empty optional, so the skip over fill bytes also ends
        // where the data ends.
        while (b.u8(at + 1) == 0xFFu)
            ++at;
        std::optional<std::uint32_t> const code = b.u8(at + 1);
        if (!code)
            return std::nullopt;
        at += 2;
        if (*code == 0x01 || (*code >= 0xD0 && *code <= 0xD7))
            continue;  // no segment
        if (*code == 0xD9 || *code == 0xDA)
            return std::nullopt;  // the scans begin (or the file ends) before a frame
        std::optional<std::uint32_t> const length = b.be16(at);
        if (!length || *length < 2)
            return std::nullopt;
        // The codes C0 to CF are frame headers except for C4 (Huffman tables), C8 (reserved) and
        // CC (arithmetic coding conditioning), whose segments hold no size.
        bool const frame = *code >= 0xC0 && *code <= 0xCF && *code != 0xC4 && *code != 0xC8 && *code != 0xCC;
        if (frame) {
            // `at` stands on the segment's length here: two bytes of length and one of sample
            // precision come before the height, and the width follows it.
            std::optional<std::uint32_t> const height = b.be16(at + 3);
            std::optional<std::uint32_t> const width = b.be16(at + 5);
            // A height of 0 is given later (DNL): the header does not tell.
            if (!height || !width || *height == 0)
                return std::nullopt;
            return image_size{std::int64_t(*width), std::int64_t(*height)};
        }
        // The length counts its own two bytes but not the marker. A segment with marker at 2 and
        // length 16 has `at` at 4, and the next marker is at 20. The check for at least 2 above
        // keeps the walk moving.
        at += *length;
    }
}

std::optional<image_size> image_size_from_header(QByteArray const& bytes, FREE_IMAGE_FORMAT format)
{
    header_bytes const b(bytes);
    // Formats that return from here do not fall back to the library when their fields tell
    // nothing. JPEG does, when no frame size was found.
    switch (format) {
    case FIF_BMP: return bmp_size(b);  // whatever its info header, which FreeImage may not read
    case FIF_GIF: return gif_size(b);
    case FIF_LBM: return iff_size(b);
    case FIF_MNG: return mng_size(b);
    case FIF_SGI: return sgi_size(b);
    case FIF_J2K: return codestream_size(b, 0);
    case FIF_JP2: return jp2_size(b);
    case FIF_DDS: return dds_size(b);
    case FIF_PICT: return pict_size(b);
    case FIF_WBMP: return wbmp_size(b);
    case FIF_XBM: return xbm_size(bytes);
    case FIF_KOALA: return image_size{320, 200};
    case FIF_JPEG:
        // The frame header, read here: the library's header-only read of a
        // progressive file decodes every scan first.
        if (std::optional<image_size> const frame = jpeg_frame_size(bytes))
            return frame;
        break;
    default: break;
    }
    // The range test comes first, so that an unknown format, which is negative, or one beyond the
    // registered readers is not asked for its abilities.
    if (format < 0 || format >= FreeImage_GetFIFCount() || !FreeImage_FIFSupportsNoPixels(format))
        return std::nullopt;
    return header_only_read(bytes, format);
}

std::int64_t image_pixel_limit_for(std::uint64_t room)
{
    // The smaller of the fixed ceiling and what the room pays for at 48 bytes a pixel: 4.8 GB
    // allow 100 million pixels, and from 24 GB on the ceiling of 500 million holds. The minimum is
    // taken unsigned, so even the largest room converts back without overflow.
    return std::int64_t(std::min<std::uint64_t>(max_image_pixels, room / pipeline_bytes_per_pixel));
}

std::int64_t image_pixel_limit()
{
    return image_pixel_limit_for(memory_room());
}

bool image_size_fits(image_size const& size)
{
    // The sides are tested before the product: with both at most 2^24 it is at most 2^48 and
    // cannot overflow. The order also spares the memory measurement for sizes that fail on a side.
    // A zero side passes.
    return size.width >= 0 && size.height >= 0 && size.width <= max_image_side && size.height <= max_image_side &&
           size.width * size.height <= image_pixel_limit();
}

std::optional<image_size> oversized_for_qt(QImageReader& reader)
{
    QSize const size = reader.size();
    // An empty result thus stands for two cases, a size that fits and a header the reader got no
    // size from; callers cannot tell them apart.
    if (!size.isValid())
        return std::nullopt;
    image_size const found{size.width(), size.height()};
    if (image_size_fits(found))
        return std::nullopt;
    return found;
}

std::optional<image_size> header_size(QString const& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray const bytes = file.readAll();
    if (bytes.isEmpty())
        return std::nullopt;
    FIMEMORY* stream =
        FreeImage_OpenMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.constData())), DWORD(bytes.size()));
    FREE_IMAGE_FORMAT format = FreeImage_GetFileTypeFromMemory(stream, 0);
    FreeImage_CloseMemory(stream);
    // The name decides only when the content is not recognised. If neither helps, the format stays
    // unknown and image_size_from_header gives nothing.
    if (format == FIF_UNKNOWN)
        format = FreeImage_GetFIFFromFilename(path.toUtf8().constData());
    return image_size_from_header(bytes, format);
}

std::optional<image_size> oversized_image(QString const& path)
{
    std::optional<image_size> const size = header_size(path);
    if (!size || image_size_fits(*size))
        return std::nullopt;
    return size;
}

namespace {

// The last few: a load that did not come through may decode the picture it
// replaced again before its own refusal is asked about.
std::vector<memory_refusal>& refusals_of_this_thread()
{
    static thread_local std::vector<memory_refusal> refusals;
    return refusals;
}

}  // namespace

void note_memory_refusal(memory_refusal const& refusal)
{
    // Dropping an older entry for the same path first keeps one entry per path and moves it to the
    // end. With A, B, C and D held, noting B again gives A, C, D, B and pushes none out.
    forget_memory_refusal(refusal.path);
    std::vector<memory_refusal>& refusals = refusals_of_this_thread();
    // The oldest entry is at the front, since new ones are appended; removing it keeps the list at
    // four.
    if (refusals.size() >= 4)
        refusals.erase(refusals.begin());
    refusals.push_back(refusal);
}

void forget_memory_refusal(QString const& path)
{
    std::vector<memory_refusal>& refusals = refusals_of_this_thread();
    refusals.erase(std::remove_if(refusals.begin(), refusals.end(),
                                  [&path](memory_refusal const& r) { return r.path == path; }),
                   refusals.end());
}

std::optional<memory_refusal> memory_refusal_of(QString const& path)
{
    for (memory_refusal const& refusal : refusals_of_this_thread())
        if (refusal.path == path)
            return refusal;
    // No entry means no refusal is remembered here: it may have been forgotten, displaced by newer
    // ones or noted on another thread.
    return std::nullopt;
}

QByteArray bmp_with_short_header(QByteArray const& bytes, std::vector<unsigned char>* profile)
{
    constexpr std::uint32_t file_header = 14;
    constexpr std::uint32_t info_header = 40;
    // These 54 bytes cover the three reads below. An empty array tells the caller to go on with
    // the bytes it has.
    if (bytes.size() < int(file_header + info_header) || bytes[0] != 'B' || bytes[1] != 'M')
        return QByteArray();
    auto const* p = reinterpret_cast<unsigned char const*>(bytes.constData());
    std::uint32_t const size = static_cast<std::uint32_t>(bytes.size());
    std::uint32_t const header = le32(p + file_header);
    std::uint32_t const compression = le32(p + file_header + 16);
    std::uint32_t const pixels = le32(p + 10);
    bool const longer = header == 52 || header == 56 || header == 108 || header == 124;
    // The pixel offset must lie behind the long header and within the file, otherwise the
    // subtractions further down could wrap or point into the headers.
    if (!longer || (compression != 0 && compression != 3) || size < file_header + header ||
        pixels < file_header + header || pixels > size)
        return QByteArray();
    if (profile && header == 124 && le32(p + file_header + 56) == 0x4d424544u) {  // 'MBED'
        // The offset counts from the info header's start.
        std::uint64_t const at = std::uint64_t(file_header) + le32(p + file_header + 112);
        // Offset and length come from the file, so their sum is formed in 64 bits, where it cannot
        // wrap past the size test. `profile` is left untouched when the range does not fit.
        std::uint64_t const length = le32(p + file_header + 116);
        if (length > 0 && at + length <= size)
            profile->assign(p + at, p + at + length);
    }
    // In the longer headers the red, green and blue masks lie directly behind the first 40 bytes,
    // just where the short form expects them, so copying 12 bytes more carries them over.
    std::uint32_t const masks = compression == 3 ? 12 : 0;
    // Cannot go below zero, as the shortest accepted header is 52 = 40 + 12. A 124-byte header
    // with masks loses 72 bytes, so pixels at 138 move to 66; a 52-byte one with masks loses none.
    std::uint32_t const dropped = header - info_header - masks;
    QByteArray shorter;
    shorter.reserve(int(size - dropped));
    shorter.append(bytes.constData(), int(file_header + info_header + masks));
    // Everything behind the long header follows unchanged, including a palette or gap before the
    // pixels, so one shift by `dropped` corrects the pixel offset.
    shorter.append(bytes.constData() + file_header + header, int(size - file_header - header));
    // The copied headers still describe the long form: file size, pixel offset and info header
    // length must all be rewritten to match the shortened bytes.
    put_le32(shorter.data() + 2, size - dropped);
    put_le32(shorter.data() + 10, pixels - dropped);
    put_le32(shorter.data() + file_header, info_header);
    return shorter;
}

}  // namespace vg
