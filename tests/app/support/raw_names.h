#pragma once
// Files and folders made by their raw bytes, as a card reader or an old
// share writes names that are not UTF-8; and the removal of a tree that
// holds them, which Qt cannot list and QTemporaryDir leaves behind.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace test_support {

inline void make_raw_file(QByteArray const& raw, QByteArray const& bytes = {})
{
    int const fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << raw.toStdString();
    ASSERT_EQ(::write(fd, bytes.constData(), static_cast<std::size_t>(bytes.size())), bytes.size());
    ::close(fd);
}

inline void make_raw_folder(QByteArray const& raw)
{
    ASSERT_EQ(::mkdir(raw.constData(), 0755), 0) << raw.toStdString();
}

// Copies the file at `from` (a path Qt reaches) to the raw path `to`.
inline void copy_to_raw(QString const& from, QByteArray const& to)
{
    QFile file(from);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << from.toStdString();
    make_raw_file(to, file.readAll());
}

// Removes everything below and including `raw`; links are not followed.
inline void remove_raw_tree(QByteArray const& raw)
{
    ::nftw(
        raw.constData(),
        [](char const* path, struct stat const*, int, struct FTW*) {
            ::remove(path);
            return 0;
        },
        16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace test_support
