#pragma once
// Shots written by tests: pictures of noise (they compress badly, so their
// PNG is large enough to be written in many pieces), small pictures of one
// colour, and whole files; and the files a folder then holds.

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRgb>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace test_support {

inline QImage noisy_picture(int width, int height, unsigned seed)
{
    QImage picture(width, height, QImage::Format_ARGB32);
    unsigned state = seed;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            picture.setPixel(x, y, 0xff000000u | (state >> 8));
        }
    return picture;
}

inline QByteArray png_bytes(QImage const& picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

inline void write_file(QString const& path, QByteArray const& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// An 8 x 6 picture of one colour, in the format the path's ending names.
inline void write_picture(QString const& path, QRgb colour)
{
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(colour);
    ASSERT_TRUE(picture.save(path)) << path.toStdString();
}

// The files in `folder`, hidden ones too, by name.
inline QStringList files_in(QString const& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

}  // namespace test_support
