#pragma once
// Small files whose headers claim huge pictures ("decompression bombs"), built
// byte by byte: a 68-byte PNG and a TIFF of a few hundred bytes, each
// claiming 65535 x 65535 pixels.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <zlib.h>

#include <cstdint>

namespace oversized_fixtures {

inline void put_be32(QByteArray& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char(v >> shift));
}

inline void put_le16(QByteArray& out, std::uint32_t v)
{
    out.append(char(v));
    out.append(char(v >> 8));
}

inline void put_le32(QByteArray& out, std::uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.append(char(v >> shift));
}

inline void put_png_chunk(QByteArray& out, char const* type, QByteArray const& data)
{
    put_be32(out, std::uint32_t(data.size()));
    QByteArray const typed = QByteArray(type, 4) + data;
    out += typed;
    put_be32(out, std::uint32_t(crc32(0, reinterpret_cast<Bytef const*>(typed.constData()), uInt(typed.size()))));
}

// Signature, IHDR of the given size in 8-bit RGBA, an IDAT of three
// compressed zero bytes, IEND: 68 bytes, valid up to the missing rows.
inline QByteArray png_claiming(std::uint32_t width, std::uint32_t height)
{
    QByteArray png("\x89PNG\r\n\x1A\n", 8);
    QByteArray header;
    put_be32(header, width);
    put_be32(header, height);
    header += QByteArray("\x08\x06\x00\x00\x00", 5);
    put_png_chunk(png, "IHDR", header);
    put_png_chunk(png, "IDAT", QByteArray("\x78\x9C\x63\x60\x60\x00\x00\x00\x03\x00\x01", 11));
    put_png_chunk(png, "IEND", QByteArray());
    return png;
}

// One uncompressed strip of 8-bit grey that is mostly missing.
inline QByteArray tiff_claiming(std::uint32_t width, std::uint32_t height)
{
    QByteArray tiff("II*\0", 4);
    put_le32(tiff, 8);
    struct entry {
        std::uint16_t tag, type;
        std::uint32_t value;
    };
    entry const entries[] = {{256, 4, width}, {257, 4, height}, {258, 3, 8},        {259, 3, 1},
                             {262, 3, 1},     {273, 4, 0},      {277, 3, 1},        {278, 4, height},
                             {279, 4, width}};  // strip offset filled in below
    std::uint32_t const count = sizeof entries / sizeof entries[0];
    std::uint32_t const data_at = 8 + 2 + 12 * count + 4;
    put_le16(tiff, count);
    for (entry const& e : entries) {
        put_le16(tiff, e.tag);
        put_le16(tiff, e.type);
        put_le32(tiff, 1);
        std::uint32_t const value = e.tag == 273 ? data_at : e.value;
        if (e.type == 3) {
            put_le16(tiff, value);
            put_le16(tiff, 0);
        } else {
            put_le32(tiff, value);
        }
    }
    put_le32(tiff, 0);
    tiff += QByteArray(256, '\x40');
    return tiff;
}

inline bool write_file(QString const& path, QByteArray const& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

}  // namespace oversized_fixtures
