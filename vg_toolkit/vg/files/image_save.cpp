// Saving raster files: FreeImage with per-format flags or the PNG codec for
// the FreeImage kind, Qt's writers for the other kinds, each encoding into
// memory; the bytes go to a temporary beside the final name, the filtered
// tags through exiftool into it, then it replaces the final name.
#include <vg/image/image_ops_files.h>

#include <vg/files/file_write.h>
#include <vg/files/png_codec.h>
#include <vg/image/image_unified.h>
#include <vg/metadata/exiftool_tags.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace vg {

namespace {

int jpeg_flags(int quality)
{
    if (quality == -1 || quality >= 100)
        return JPEG_SUBSAMPLING_422 | 100;
    if (quality <= 0)
        return JPEG_SUBSAMPLING_422;  // quality field 0: FreeImage's default 75
    return JPEG_SUBSAMPLING_422 | quality;
}

// A higher quality number means stronger compression: the zlib level is
// quality / 10, below 10 nothing is compressed.
int png_flags(int quality)
{
    int const q = quality == -1 ? 11 : std::clamp(quality, 0, 99);
    return q < 10 ? PNG_Z_NO_COMPRESSION : q / 10;
}

int save_flags(FREE_IMAGE_FORMAT format, int quality)
{
    switch (format) {
    case FIF_JPEG: return jpeg_flags(quality);
    case FIF_TIFF: return TIFF_LZW;
    case FIF_PNG: return png_flags(quality);
    default: return 0;
    }
}

FREE_IMAGE_FORMAT save_format(QString const& path, QString const& format)
{
    FREE_IMAGE_FORMAT chosen = FIF_UNKNOWN;
    if (!format.isEmpty()) {
        if (format.toUpper() == "JPG")
            chosen = FreeImage_GetFIFFromFormat("JPEG");
        else
            chosen = FreeImage_GetFIFFromFormat(format.toUtf8().constData());
    }
    if (chosen < 0)
        chosen = FreeImage_GetFIFFromFilename(path.toUtf8().constData());
    return chosen;
}

// The raster kinds go through Qt: grey as 8-bit indexed with the 256 opaque
// greys, three bytes as R,G,B, four bytes as the stored 32-bit values.
template <int N>
QImage raster_picture(image_simple<N, unsigned char> const& raster)
{
    int const w = raster.width_;
    int const h = raster.height_;
    QImage::Format const format =
        N == 1 ? QImage::Format_Indexed8 : (N == 3 ? QImage::Format_RGB888 : QImage::Format_ARGB32);
    QImage picture(w, h, format);
    if (picture.isNull()) {
        if (w != 0 || h != 0)
            show_out_of_memory_message(w, h);
        return picture;
    }
    if constexpr (N == 1) {
        QVector<QRgb> greys(256);
        for (int i = 0; i < 256; ++i)
            greys[i] = 0xff000000u + static_cast<unsigned>(i) * 0x010101u;
        picture.setColorTable(greys);
    }
    for (int y = 0; y < h; ++y)
        std::memcpy(picture.scanLine(y), raster.data_row(y), static_cast<std::size_t>(w) * N);
    return picture;
}

// The encoded file: pieces written one after the other. FreeImage's memory
// stream, the PNG codec's pieces or Qt's buffer own the bytes.
class encoded_file {
public:
    encoded_file() = default;
    encoded_file(encoded_file const&) = delete;
    encoded_file& operator=(encoded_file const&) = delete;
    ~encoded_file()
    {
        if (memory)
            FreeImage_CloseMemory(memory);
    }

    void add(void const* data, std::size_t size) { pieces.push_back({data, size}); }

    std::vector<byte_span> pieces;
    FIMEMORY* memory = nullptr;
    png_codec::encoded_png png;
    std::vector<unsigned char> header;
    QByteArray qt_bytes;
};

// The format Qt's writers are asked for: the given name, or without one the
// file name's suffix, as for a file.
QString qt_format_name(QString const& path, QString const& format)
{
    return format.isEmpty() ? QFileInfo(path).suffix() : format;
}

QString no_encoder_reason(QString const& path, QString const& format)
{
    QString const name = qt_format_name(path, format);
    return name.isEmpty() ? QStringLiteral("No image format chosen")
                          : QStringLiteral("The image cannot be written as \"%1\"").arg(name);
}

QString const out_of_memory_reason = QStringLiteral("Not enough memory to encode the image");

void put_le32(unsigned char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint32_t get_le32(unsigned char const* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// FreeImage writes a BMP with the 40-byte info header, which has no room for
// a colour profile. The same file with the 124-byte header and the profile
// embedded after the pixels: the header grows in a piece of its own, the
// pixels are written from FreeImage's buffer as they are.
void embed_bmp_profile(encoded_file& file, unsigned char const* bmp, std::size_t size, FIICCPROFILE const* profile)
{
    constexpr std::size_t file_header = 14;
    constexpr std::size_t info_header = 40;
    constexpr std::size_t v5_header = 124;
    bool const plain = size >= file_header + info_header && bmp[0] == 'B' && bmp[1] == 'M' &&
                       get_le32(bmp + file_header) == info_header && get_le32(bmp + file_header + 16) == 0;  // BI_RGB
    std::size_t const grown = size + (v5_header - info_header) + profile->size;
    if (!plain || grown > 0xffffffffu) {
        file.add(bmp, size);
        return;
    }
    file.header.assign(bmp, bmp + file_header + info_header);
    file.header.resize(file_header + v5_header, 0);
    unsigned char* h = file.header.data();
    put_le32(h + 2, static_cast<std::uint32_t>(grown));
    put_le32(h + 10, get_le32(bmp + 10) + static_cast<std::uint32_t>(v5_header - info_header));
    unsigned char* v5 = h + file_header;
    put_le32(v5, v5_header);
    put_le32(v5 + 56, 0x4d424544u);  // 'MBED': the profile is embedded
    put_le32(v5 + 108, 4);           // LCS_GM_IMAGES
    put_le32(v5 + 112, static_cast<std::uint32_t>(size - file_header + (v5_header - info_header)));  // from the header on
    put_le32(v5 + 116, static_cast<std::uint32_t>(profile->size));
    file.add(file.header.data(), file.header.size());
    file.add(bmp + file_header + info_header, size - file_header - info_header);
    file.add(profile->data, profile->size);
}

bool encode_freeimage(image_freeimage const& image, QString const& path, int quality, save_libraries library,
                      QString const& format, encoded_file& file, QString* reason)
{
    FIBITMAP* const bitmap = image.bitmap;
    if (!bitmap) {
        *reason = QStringLiteral("The image is empty");
        return false;
    }
    FIICCPROFILE* const profile = FreeImage_GetICCProfile(bitmap);
    bool const has_profile = profile && profile->data && profile->size > 0;
    unsigned const bits = FreeImage_GetBPP(bitmap);
    if (library == save_libraries::fpng && bits / 8 * 8 == 32) {
        // Always PNG, 8 bits per channel with alpha, whatever the name says.
        png_codec::source_rows rows;
        rows.first_row = FreeImage_GetScanLine(bitmap, 0);
        rows.stride = static_cast<std::ptrdiff_t>(FreeImage_GetPitch(bitmap));
        rows.width = FreeImage_GetWidth(bitmap);
        rows.height = FreeImage_GetHeight(bitmap);
        rows.channels = 4;
        rows.swap_red_blue = true;
        rows.may_overwrite_rows = save_may_overwrite_pixels::active();
        if (has_profile) {
            rows.icc_profile = profile->data;
            rows.icc_profile_size = profile->size;
        }
        if (!png_codec::encode(rows, file.png, quality >= 50 ? 0u : png_codec::encode_slower)) {
            *reason = out_of_memory_reason;
            return false;
        }
        file.pieces = file.png.spans();
        return true;
    }

    FREE_IMAGE_FORMAT const chosen = save_format(path, format);
    if (chosen < 0) {
        *reason = no_encoder_reason(path, format);
        return false;
    }
    FIBITMAP* written = bitmap;
    bool const opaque_jpeg = chosen == FIF_JPEG && bits == 32 && FreeImage_GetColorType(bitmap) != FIC_CMYK;
    if (!FreeImage_FIFSupportsExportBPP(chosen, static_cast<int>(bits)) || opaque_jpeg) {
        written = FreeImage_ConvertTo24Bits(bitmap);
        if (!written) {
            *reason = no_encoder_reason(path, format);
            return false;
        }
        if (has_profile)
            FreeImage_CreateICCProfile(written, profile->data, profile->size);
    }
    file.memory = FreeImage_OpenMemory();
    // FreeImage writes bottom-up rows; the image's own bitmap is flipped
    // back right after the encoding.
    FreeImage_FlipVertical(written);
    bool const encoded =
        file.memory && FreeImage_SaveToMemory(chosen, written, file.memory, save_flags(chosen, quality)) != 0;
    if (written == bitmap)
        FreeImage_FlipVertical(written);
    else
        FreeImage_Unload(written);
    BYTE* data = nullptr;
    DWORD size = 0;
    if (!encoded || !FreeImage_AcquireMemory(file.memory, &data, &size) || size == 0) {
        *reason = no_encoder_reason(path, format);
        return false;
    }
    if (chosen == FIF_BMP && has_profile)
        embed_bmp_profile(file, data, size, profile);
    else
        file.add(data, size);
    return true;
}

// The raster kinds and the QImage kind go through Qt's writers; with no
// format name the file name's suffix decides, as it would for a file.
bool encode_qt(QImage const& picture, QString const& path, QString const& format, int quality, encoded_file& file,
               QString* reason)
{
    if (picture.isNull()) {
        *reason = out_of_memory_reason;
        return false;
    }
    QByteArray const name = qt_format_name(path, format).toUtf8();
    QBuffer buffer(&file.qt_bytes);
    buffer.open(QIODevice::WriteOnly);
    if (name.isEmpty() || !picture.save(&buffer, name.constData(), quality) || file.qt_bytes.isEmpty()) {
        *reason = no_encoder_reason(path, format);
        return false;
    }
    file.add(file.qt_bytes.constData(), static_cast<std::size_t>(file.qt_bytes.size()));
    return true;
}

// A grey raster bound for PNG is handed to Qt's writer as its own rows in
// 8-bit grey, which the writer encodes to the same bytes as the indexed copy
// with its grey table: a 24 MP side file's picture needs no 23 MB copy.
template <int N>
bool encode_raster(image_simple<N, unsigned char> const& raster, QString const& path, QString const& format,
                   int quality, encoded_file& file, QString* reason)
{
    if constexpr (N == 1) {
        bool const png = qt_format_name(path, format).compare(QLatin1String("png"), Qt::CaseInsensitive) == 0;
        if (png && raster.width() > 0 && raster.height() > 0) {
            QImage const rows(raster.data_row(0), raster.width(), raster.height(), raster.bytes_per_line(),
                              QImage::Format_Grayscale8);
            return encode_qt(rows, path, format, quality, file, reason);
        }
    }
    return encode_qt(raster_picture(raster), path, format, quality, file, reason);
}

template <class Impl>
bool encode(image_unified<Impl> const& image, QString const& path, QString const& format, int quality,
            save_libraries library, encoded_file& file, QString* reason)
{
    try {
        if constexpr (is_freeimage_v<Impl>)
            return encode_freeimage(image.impl, path, quality, library, format, file, reason);
        else if constexpr (is_crossbreed_v<Impl>)
            return encode_qt(static_cast<QImage const&>(image.impl), path, format, quality, file, reason);
        else
            return encode_raster(image.impl, path, format, quality, file, reason);
    } catch (std::bad_alloc const&) {
        *reason = out_of_memory_reason;
        return false;
    }
}

std::uint32_t get_be32(unsigned char const* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

enum class png_tags { written, not_written, unexpected };

// Tags that act on the file itself rather than on its contents (its name,
// folder, dates, permissions, links): exiftool applies them to the file it
// is given, so they are written into the whole file.
bool acts_on_the_file(exif_tag_map const& tags)
{
    for (auto const& entry : tags) {
        QString name = entry.first.section(':', -1);
        if (name.endsWith('#'))
            name.chop(1);
        if (name.startsWith("File") || name.startsWith("MDItem") || name.startsWith("XAttr") ||
            name == "Directory" || name == "HardLink" || name == "SymLink" || name == "TestName")
            return true;
    }
    return false;
}

// The tags of a PNG from the codec, written as exiftool writes them, without
// handing it the whole file: exiftool puts its chunks in front of the image
// data and copies the image data as it is. It is given the header chunks
// with a tiny image-data chunk beside the final name, and what it puts in
// front of that chunk becomes `head`: `head` and the encoded image data then
// make the bytes exiftool would have made of the whole file, which is read
// and written once instead of three times. Anything but that shape in
// exiftool's answer is `unexpected`, and the caller lets exiftool rewrite the
// whole file as before.
png_tags tagged_png_head(QString const& path, png_codec::encoded_png const& png, exif_tag_map const& tags,
                         std::vector<unsigned char>& head)
{
    // A complete zlib stream of no data, in an IDAT chunk; then IEND.
    static unsigned char const image_data[] = {0, 0, 0, 8, 'I', 'D', 'A', 'T', 0x78, 0x9c, 0x03, 0x00,
                                               0x00, 0x00, 0x00, 0x01, 0x48, 0x06, 0x89, 0xd2};
    static unsigned char const end[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
    byte_span const& own_head = png.spans().front();
    file_replacement stub(path);
    byte_span const stub_pieces[] = {own_head, {image_data, sizeof image_data}, {end, sizeof end}};
    if (!stub.write(stub_pieces, 3))
        return png_tags::unexpected;
    bool const tagged = exiftool::write_tags(stub.temporary(), tags);
    QFile::remove(stub.temporary() + "_original");
    if (!tagged)
        return png_tags::not_written;
    QFile answer(stub.temporary());
    if (!answer.open(QIODevice::ReadOnly))
        return png_tags::unexpected;
    QByteArray const bytes = answer.readAll();
    auto const* data = reinterpret_cast<unsigned char const*>(bytes.constData());
    std::size_t const size = static_cast<std::size_t>(bytes.size());
    // Its chunks up to the tiny image data, which must follow as it was,
    // then IEND and nothing more.
    std::size_t const tail = sizeof image_data + sizeof end;
    if (size < 8 + tail || std::memcmp(data, own_head.data, 8) != 0 ||
        std::memcmp(data + size - tail, image_data, sizeof image_data) != 0 ||
        std::memcmp(data + size - sizeof end, end, sizeof end) != 0)
        return png_tags::unexpected;
    std::size_t at = 8;
    while (at < size - tail) {
        if (at + 12 > size - tail)
            return png_tags::unexpected;
        std::size_t const length = get_be32(data + at);
        unsigned char const* type = data + at + 4;
        if (length > size || std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0)
            return png_tags::unexpected;
        at += 12 + length;
    }
    if (at != size - tail)
        return png_tags::unexpected;
    head.assign(data, data + at);
    return png_tags::written;
}

}  // namespace

bool save_freeimage(image_freeimage const& image, QString const& path, int quality, save_libraries library,
                    QString const& format, QString* reason)
{
    QString problem;
    encoded_file file;
    bool const ok = encode_freeimage(image, path, quality, library, format, file, &problem) &&
                    write_file_checked(path, file.pieces.data(), file.pieces.size(), true, &problem);
    if (!ok && reason)
        *reason = problem;
    return ok;
}

bool save_freeimage(image_freeimage const& image, QString const& path, QString const& format, int quality,
                    save_libraries library, int, int)
{
    return save_freeimage(image, path, quality, library, format);
}

namespace {

// Everything of a save but the writing: the encoded bytes and the tags.
// Tags left for exiftool (`skip_metadata` still false afterwards) go into
// the written file; a PNG of the codec gets them in memory, in front of its
// image data, where exiftool allows it.
template <class Impl>
bool prepare(image_unified<Impl> const& image, QString const& path, QString const& format, int quality,
             save_libraries library, bool copy_metadata, bool reset_orientation, bool& skip_metadata,
             encoded_file& file, std::vector<unsigned char>& tagged_head, exif_tag_map& tags, QString& problem)
{
    if (image.width() < 1 && image.height() < 1) {
        problem = QStringLiteral("The image is empty");
        return false;
    }
    if (!encode(image, path, format, quality, library, file, &problem))
        return false;

    if (!skip_metadata) {
        if (copy_metadata)
            tags = image.tags;
        if (reset_orientation) {
            tags.erase("Orientation");
            tags["Orientation#"] = "1";
        }
        tags["ExifImageWidth"] = QString::number(image.width());
        tags["ExifImageHeight"] = QString::number(image.height());
        tags = exiftool::remove_nonwriteable_tags(tags, false);
    }

    if (!skip_metadata && !file.png.spans().empty() && !acts_on_the_file(tags)) {
        png_tags const png_tagging = tagged_png_head(path, file.png, tags, tagged_head);
        if (png_tagging != png_tags::unexpected) {
            if (png_tagging == png_tags::written)
                file.pieces.front() = {tagged_head.data(), tagged_head.size()};
            skip_metadata = true;
        }
    }
    return true;
}

bool failed_save(QString const& path, QString const& why, QString* reason)
{
    qWarning("Saving %s failed: %s", qUtf8Printable(path), qUtf8Printable(why));
    if (reason)
        *reason = why;
    return false;
}

}  // namespace

struct prepared_save::contents {
    QString path;
    encoded_file file;
    std::vector<unsigned char> tagged_head;
};

prepared_save::prepared_save(std::unique_ptr<contents> c) : contents_(std::move(c)) {}

prepared_save::~prepared_save() = default;

QString const& prepared_save::path() const
{
    return contents_->path;
}

bool prepared_save::write(QString* reason) const
{
    file_replacement target(contents_->path);
    if (!target.write(contents_->file.pieces.data(), contents_->file.pieces.size()) || !target.commit())
        return failed_save(contents_->path, target.failure(), reason);
    return true;
}

template <class Impl>
bool image_ops_files<Impl>::save(QString const& path, QString const& format, int quality, save_libraries library,
                                 bool copy_metadata, bool reset_orientation, bool skip_metadata,
                                 QString* reason) const
{
    // Encoded in memory first: the bytes are written with checked writes,
    // and written again should exiftool fail halfway through its rewrite.
    QString problem;
    encoded_file file;
    std::vector<unsigned char> tagged_head;
    exif_tag_map tags;
    if (!prepare(self(), path, format, quality, library, copy_metadata, reset_orientation, skip_metadata, file,
                 tagged_head, tags, problem))
        return failed_save(path, problem, reason);

    // Everything happens to a hidden temporary beside the final name; an
    // older file of that name stays whole until the new one is complete.
    file_replacement target(path);
    if (!target.write(file.pieces.data(), file.pieces.size()))
        return failed_save(path, target.failure(), reason);

    if (!skip_metadata) {
        bool const tagged = exiftool::write_tags(target.temporary(), tags);
        QFile::remove(target.temporary() + "_original");
        // A failed metadata write is no failed save, but it may have left
        // the temporary half rewritten: put the pixels back.
        if (!tagged && !target.write(file.pieces.data(), file.pieces.size()))
            return failed_save(path, target.failure(), reason);
    }
    if (!target.commit())
        return failed_save(path, target.failure(), reason);
    return true;
}

template <class Impl>
std::unique_ptr<prepared_save> image_ops_files<Impl>::prepare_save(QString const& path, QString const& format,
                                                                   int quality, save_libraries library,
                                                                   bool copy_metadata, bool reset_orientation,
                                                                   bool skip_metadata) const
{
    auto c = std::make_unique<prepared_save::contents>();
    c->path = path;
    QString problem;
    exif_tag_map tags;
    if (!prepare(self(), path, format, quality, library, copy_metadata, reset_orientation, skip_metadata, c->file,
                 c->tagged_head, tags, problem) ||
        !skip_metadata)
        return nullptr;
    return std::make_unique<prepared_save>(std::move(c));
}

#define VG_SAVE(KIND)                                                                                           \
    template bool image_ops_files<KIND>::save(QString const&, QString const&, int, save_libraries, bool, bool,   \
                                              bool, QString*) const;                                             \
    template std::unique_ptr<prepared_save> image_ops_files<KIND>::prepare_save(                                 \
        QString const&, QString const&, int, save_libraries, bool, bool, bool) const;

namespace {
using simple1 = image_simple<1, unsigned char>;
using simple3 = image_simple<3, unsigned char>;
using simple4 = image_simple<4, unsigned char>;
}  // namespace

VG_SAVE(simple1)
VG_SAVE(simple3)
VG_SAVE(simple4)
VG_SAVE(image_freeimage)
VG_SAVE(image_crossbreed)

#undef VG_SAVE

}  // namespace vg
