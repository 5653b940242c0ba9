#pragma once
// Shots written by tests: pictures of noise (they compress badly, so their
// PNG is large enough to be written in many pieces), small pictures of one
// colour, and whole files; the files a folder then holds; and a file
// replaced by another of the same size and modification time.

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRgb>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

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

// BMP files of one size are all the same length.
inline QByteArray bmp_bytes(QRgb colour, int width = 24, int height = 16)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "BMP");
    return bytes;
}

// A file of the same size written over `path`: in place and with the old
// modification time put back (as a copy that preserves times, `touch -r`,
// `rsync -t`), or renamed over it after its times were set.
enum class replacement { in_place, renamed_over };

inline void replace_keeping_size_and_time(QString const& path, QByteArray const& bytes, replacement how)
{
    struct stat old_status {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &old_status), 0);
    ASSERT_EQ(old_status.st_size, bytes.size());
    // File times come from a clock that moves in ticks of a few ms: the
    // replacement must not fall into the tick of the file it replaces.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    QString const written = how == replacement::in_place ? path : path + QStringLiteral(".new");
    {
        QFile f(written);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    timespec const times[2] = {old_status.st_atim, old_status.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(written).constData(), times, 0), 0);
    if (how == replacement::renamed_over) {
        ASSERT_EQ(::rename(QFile::encodeName(written).constData(), QFile::encodeName(path).constData()), 0);
    }
    struct stat new_status {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &new_status), 0);
    ASSERT_EQ(new_status.st_size, old_status.st_size);
    ASSERT_EQ(new_status.st_mtim.tv_sec, old_status.st_mtim.tv_sec);
    ASSERT_EQ(new_status.st_mtim.tv_nsec, old_status.st_mtim.tv_nsec);
}

}  // namespace test_support
