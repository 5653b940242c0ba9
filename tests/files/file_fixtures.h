#pragma once
// Fixture files of the loading and saving tests, written with Qt, FreeImage
// and exiftool into a temporary folder.

#include <vg/image/image_unified.h>
#include <vg/metadata/exiftool_tags.h>

#include <QFile>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace file_fixtures {

// A w x h ARGB32 picture with a distinct opaque colour per pixel.
inline QImage distinct_picture(int w, int h)
{
    QImage picture(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture.setPixel(x, y, qRgb(20 * x + 5, 40 * y + 7, (x * 31 + y * 17) & 0xff));
    return picture;
}

inline void write_tags(QString const& path, vg::exif_tag_map const& tags)
{
    ASSERT_TRUE(vg::exiftool::write_tags(path, tags)) << path.toStdString();
}

// Little CMS stamps a profile with the second it was made (header bytes
// 24..35); two profiles made a second apart are the same profile. Comparisons
// go through this, so a test never depends on the clock.
inline std::vector<unsigned char> without_creation_date(std::vector<unsigned char> bytes)
{
    for (std::size_t i = 24; i < 36 && i < bytes.size(); ++i)
        bytes[i] = 0;
    return bytes;
}

inline std::vector<unsigned char> profile_bytes(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<unsigned char> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    return without_creation_date(std::move(bytes));
}

// A profile without the parts Little CMS stamps at each serialisation (the
// creation time, bytes 24..35, and the profile ID over it, bytes 84..99), so
// that two serialisations of one profile compare equal across a clock tick.
inline std::vector<unsigned char> undated(std::vector<unsigned char> bytes)
{
    for (std::size_t i : {std::size_t{24}, std::size_t{84}})
        for (std::size_t k = i; k < i + (i == 24 ? 12 : 16) && k < bytes.size(); ++k)
            bytes[k] = 0;
    return bytes;
}

inline std::vector<unsigned char> adobe_rgb_bytes()
{
    QFile file(":/data/icc/AdobeRGB1998.icc");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray const bytes = file.readAll();
    return without_creation_date(std::vector<unsigned char>(bytes.begin(), bytes.end()));
}

// The profile with its header illuminant (bytes 68..79) set to D65.
inline std::vector<unsigned char> with_d65_illuminant(std::vector<unsigned char> bytes)
{
    std::int32_t const d65[3] = {62289, 65536, 71372};  // 0.9505, 1.0, 1.0890 in s15Fixed16
    for (int i = 0; i < 3; ++i)
        for (int b = 0; b < 4; ++b)
            bytes[68 + 4 * i + b] = static_cast<unsigned char>(static_cast<std::uint32_t>(d65[i]) >> (24 - 8 * b));
    return bytes;
}

inline std::vector<unsigned char> embedded_profile(vg::image_unified_freeimage const& image)
{
    FIICCPROFILE* p = image.impl.bitmap ? FreeImage_GetICCProfile(image.impl.bitmap) : nullptr;
    if (!p || !p->data)
        return {};
    auto const* data = static_cast<unsigned char const*>(p->data);
    return without_creation_date(std::vector<unsigned char>(data, data + p->size));
}

// Saves `bitmap` (rows bottom-up, as FreeImage keeps them) and unloads it.
inline void save_bitmap(FIBITMAP* bitmap, FREE_IMAGE_FORMAT format, QString const& path, int flags = 0)
{
    ASSERT_NE(bitmap, nullptr);
    bool const saved = FreeImage_Save(format, bitmap, path.toUtf8().constData(), flags) != 0;
    FreeImage_Unload(bitmap);
    ASSERT_TRUE(saved) << path.toStdString();
}

// Standard output and error lines other than timer reports and libtiff's
// unknown-tag complaints.
inline std::string without_noise(std::string const& text)
{
    std::string result;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string const line = text.substr(start, end - start);
        bool const noise = line.find("\t<- ") != std::string::npos || line.find(" to end") != std::string::npos ||
                           line.find("TIFFFieldWithTag") != std::string::npos ||
                           line.find("TIFFReadDirectory") != std::string::npos;
        if (!noise)
            result += line + "\n";
        start = end + 1;
    }
    return result;
}

}  // namespace file_fixtures
