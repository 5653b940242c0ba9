// Saving raster files: FreeImage with per-format flags or the PNG codec for
// the FreeImage kind, Qt's writers for the other kinds, then the filtered
// tags through exiftool.
#include "vg/image_ops_files.h"

#include "vg/exiftool_tags.h"
#include "vg/image_unified.h"
#include "vg/png_codec.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <algorithm>
#include <cstring>

namespace vg {

namespace {

// FreeImage takes quality and options in one int, so the number is or'ed below the 4:2:2
// subsampling bit: 85 becomes JPEG_SUBSAMPLING_422 | 85. Values past 100 must not get through,
// because from 128 on they would set other option bits.
int jpeg_flags(int quality)
{
    // Here -1 means the best quality, whereas Qt's writers, which get the same number for the
    // other kinds, take -1 as their own default.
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
    // The default 11 ends up as zlib level 1, the fastest. The cap at 99 keeps the level at 9, the
    // highest zlib knows; 55 gives level 5.
    int const q = quality == -1 ? 11 : std::clamp(quality, 0, 99);
    // No compression needs its own flag, since a level of 0 would be read by FreeImage as its
    // default setting.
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

// An explicit format wins over the file extension. The extension decides when no format is given
// or FreeImage does not know its name. FIF_UNKNOWN is -1, so callers test for a negative result.
FREE_IMAGE_FORMAT save_format(QString const& path, QString const& format)
{
    FREE_IMAGE_FORMAT chosen = FIF_UNKNOWN;
    if (!format.isEmpty()) {
        // FreeImage lists the format as JPEG and does not know the short name.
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
        // Each step adds one to red, green and blue alike: 128 gives 0xff808080.
        for (int i = 0; i < 256; ++i)
            greys[i] = 0xff000000u + static_cast<unsigned>(i) * 0x010101u;
        picture.setColorTable(greys);
    }
    // Copied row by row because QImage pads its lines to four bytes: five RGB pixels are 15 bytes
    // in a line of 16.
    for (int y = 0; y < h; ++y)
        std::memcpy(picture.scanLine(y), raster.data_row(y), static_cast<std::size_t>(w) * N);
    return picture;
}

template <class Impl>
bool write_pixels(image_unified<Impl> const& image, QString const& path, QString const& format, int quality,
                  save_libraries library)
{
    QByteArray const format_name = format.toUtf8();
    // A null name lets Qt choose the writer from the path's suffix. The pointer refers into
    // format_name, which therefore has to live until the save is done.
    char const* const name = format.isEmpty() ? nullptr : format_name.constData();
    if constexpr (is_freeimage_v<Impl>) {
        return save_freeimage(image.impl, path, quality, library, format);
    } else if constexpr (is_crossbreed_v<Impl>) {
        return static_cast<QImage const&>(image.impl).save(path, name, quality);
    } else {
        QImage const picture = raster_picture(image.impl);
        return !picture.isNull() && picture.save(path, name, quality);
    }
}

}  // namespace

// Writes through the PNG codec when fpng is asked for and the bitmap has 32 bits; other depths go
// on to FreeImage even then. The FreeImage way may turn the image's own rows upside down during
// the write, although the image is const, so nothing else may read the bitmap meanwhile.
bool save_freeimage(image_freeimage const& image, QString const& path, int quality, save_libraries library,
                    QString const& format)
{
    FIBITMAP* const bitmap = image.bitmap;
    if (!bitmap)
        return false;
    unsigned const bits = FreeImage_GetBPP(bitmap);
    if (library == save_libraries::fpng && bits / 8 * 8 == 32) {
        // Always PNG, 8 bits per channel with alpha, without a profile.
        png_codec::source_rows rows;
        rows.first_row = FreeImage_GetScanLine(bitmap, 0);
        rows.stride = static_cast<std::ptrdiff_t>(FreeImage_GetPitch(bitmap));
        rows.width = FreeImage_GetWidth(bitmap);
        rows.height = FreeImage_GetHeight(bitmap);
        rows.channels = 4;
        // FreeImage keeps the bytes as B, G, R, A on little-endian machines; PNG wants red first.
        rows.swap_red_blue = true;
        // Any quality below 50, including -1, selects encode_slower.
        return png_codec::encode_to_file(path.toUtf8().constData(), rows,
                                         quality >= 50 ? 0u : png_codec::encode_slower);
    }

    FREE_IMAGE_FORMAT const chosen = save_format(path, format);
    if (chosen < 0)
        return false;
    FIBITMAP* written = bitmap;
    // JPEG has no alpha, so 32-bit colour is reduced to 24 bits. CMYK also has 32 bits, but its
    // fourth byte is ink, so it does not count here.
    bool const opaque_jpeg = chosen == FIF_JPEG && bits == 32 && FreeImage_GetColorType(bitmap) != FIC_CMYK;
    if (!FreeImage_FIFSupportsExportBPP(chosen, static_cast<int>(bits)) || opaque_jpeg) {
        // From here `written` may be a second bitmap that this function owns and must unload; the
        // caller's bitmap stays as it was.
        written = FreeImage_ConvertTo24Bits(bitmap);
        if (!written)
            return false;
        // The profile is attached to the converted bitmap as a copy, so that the file still
        // carries it.
        FIICCPROFILE* profile = FreeImage_GetICCProfile(bitmap);
        if (profile && profile->data && profile->size)
            FreeImage_CreateICCProfile(written, profile->data, profile->size);
    }
    // FreeImage writes bottom-up rows; the image's own bitmap is flipped
    // back right after the write.
    FreeImage_FlipVertical(written);
    bool const saved = FreeImage_Save(chosen, written, path.toUtf8().constData(), save_flags(chosen, quality)) != 0;
    // The same pointer means the image's own bitmap was flipped and has to be restored; otherwise
    // it was the temporary one.
    if (written == bitmap)
        FreeImage_FlipVertical(written);
    else
        FreeImage_Unload(written);
    return saved;
}

bool save_freeimage(image_freeimage const& image, QString const& path, QString const& format, int quality,
                    save_libraries library, int, int)
{
    return save_freeimage(image, path, quality, library, format);
}

// Writes the pixels first, because exiftool needs an existing file to put the tags into. The
// result tells whether the pixels were written; the tag step does not change it.
template <class Impl>
bool image_ops_files<Impl>::save(QString const& path, QString const& format, int quality, save_libraries library,
                                 bool copy_metadata, bool reset_orientation, bool skip_metadata) const
{
    image_unified<Impl> const& image = self();
    if (image.width() < 1 && image.height() < 1)
        return false;
    // exiftool rewrites in place and leaves no backup; a file of that name
    // that was there before belongs to someone else.
    QString const backup = path + "_original";
    bool const backup_existed = QFileInfo::exists(backup);

    if (!write_pixels(image, path, format, quality, library))
        return false;

    if (!skip_metadata) {
        exif_tag_map tags;
        if (copy_metadata)
            tags = image.tags;
        if (reset_orientation) {
            // The trailing # makes exiftool take the value as a raw number, and 1 means upright.
            // The plain tag goes first, so that two orientations are not written at once.
            tags.erase("Orientation");
            tags["Orientation#"] = "1";
        }
        // Set even when no metadata is copied, and replacing copied values, as the image may have
        // another size than the file its tags came from.
        tags["ExifImageWidth"] = QString::number(image.width());
        tags["ExifImageHeight"] = QString::number(image.height());
        tags = exiftool::remove_nonwriteable_tags(tags, false);
        exiftool::write_tags(path, tags);
    }
    if (!backup_existed)
        QFile::remove(backup);
    return true;
}

#define VG_SAVE(KIND)                                                                              \
    template bool image_ops_files<KIND>::save(QString const&, QString const&, int, save_libraries, bool, bool, \
                                              bool) const;

namespace {
using simple1 = image_simple<1, unsigned char>;
using simple3 = image_simple<3, unsigned char>;
using simple4 = image_simple<4, unsigned char>;
}  // namespace

// The body of save is visible only in this unit, so each storage kind must be instantiated here or
// its callers will not link.
VG_SAVE(simple1)
VG_SAVE(simple3)
VG_SAVE(simple4)
VG_SAVE(image_freeimage)
VG_SAVE(image_crossbreed)

#undef VG_SAVE

}  // namespace vg
