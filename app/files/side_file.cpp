#include "files/side_file.h"

#include <vg/files/file_write.h>
#include <vg/files/image_file_headers.h>
#include <vg/metadata/exiftool_tags.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace brush_file {

namespace {

constexpr char description_tag[] = "Description";

// A hidden file of its own next to the side file, created empty. Its name
// is short when the side file's name leaves no room for a longer one (with
// exiftool's own temporary of it) or holds a line break.
QString create_temporary(QString const& path, QString* error)
{
    QFileInfo const info(path);
    QString const folder = info.absolutePath();
    // Its name has the pattern vg::remove_stale_temporaries knows, so one
    // left by a killed run goes the next time this folder is written.
    vg::remove_stale_temporaries(folder);
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString const tag = QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        QString const candidate =
            folder + '/' + vg::temporary_name(folder, info.fileName(), tag, QStringLiteral(".brush"));
        int const fd = ::open(QFile::encodeName(candidate).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        if (errno != EEXIST) {
            *error = vg::system_reason(errno);
            return QString();
        }
    }
    *error = vg::system_reason(EEXIST);
    return QString();
}

// A folder held open by what it is, not by its name, for as long as one
// side file is written.
class folder_handle {
public:
    explicit folder_handle(QString const& folder)
    {
        if (!folder.isEmpty())
            fd_ = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    ~folder_handle()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    folder_handle(folder_handle const&) = delete;
    folder_handle& operator=(folder_handle const&) = delete;

    // Removes the temporary `name` and what was made from its name in
    // this folder: exiftool rewrites the file through "<name>_exiftool_tmp"
    // and the picture writer through ".<name without extension>.<hex>.<ext>",
    // and both remove them by the path the folder had, which is gone when
    // the folder moved meanwhile. The random part of the name makes every
    // one of them this write's own. False when the folder is not held.
    bool remove_made_from(QString const& name) const
    {
        if (fd_ < 0)
            return false;
        QByteArray const own = QFile::encodeName(name);
        ::unlinkat(fd_, own.constData(), 0);
        QByteArray const exiftool_copy = own + "_exiftool_tmp";
        int const dot = own.lastIndexOf('.');
        QByteArray const writer_prefix = "." + (dot > 0 ? own.left(dot) : own) + ".";
        int const listing = ::dup(fd_);
        DIR* const dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
        if (dir == nullptr) {
            if (listing >= 0)
                ::close(listing);
            ::unlinkat(fd_, exiftool_copy.constData(), 0);
            return true;
        }
        ::rewinddir(dir);
        while (dirent const* entry = ::readdir(dir)) {
            QByteArray const file(entry->d_name);
            if (file == exiftool_copy || file.startsWith(writer_prefix))
                ::unlinkat(fd_, entry->d_name, 0);
        }
        ::closedir(dir);
        return true;
    }

private:
    int fd_ = -1;
};

bool copy_file(QString const& from, QString const& to, QString* error)
{
    QFile source(from);
    QFile target(to);
    auto const failed = [&] {
        *error = QStringLiteral("cannot copy the existing side file (%1; %2)")
                     .arg(source.errorString(), target.errorString());
        return false;
    };
    if (!source.open(QIODevice::ReadOnly) || !target.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return failed();
    char buffer[1 << 16];
    for (;;) {
        qint64 const n = source.read(buffer, sizeof buffer);
        if (n < 0 || (n > 0 && target.write(buffer, n) != n))
            return failed();
        if (n == 0)
            break;
    }
    return target.flush() || failed();
}

bool sync_path(QString const& path, int flags, QString* error)
{
    int const fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    bool const ok = fd >= 0 && ::fsync(fd) == 0;
    if (!ok)
        *error = QStringLiteral("cannot sync %1 (%2)").arg(path, strerror(errno));
    if (fd >= 0)
        ::close(fd);
    return ok;
}

bool write_picture(QString const& temporary, grey_plane const& brush_layer, grey_plane const* mask_plane,
                   QString* error)
{
    bool written;
    QString reason;
    try {
        if (mask_plane && needs_packed_form(*mask_plane)) {
            vg::image_unified<vg::image_freeimage> packed;
            packed.pack(brush_layer, *mask_plane);
            written = packed.save(temporary, "PNG", 83, vg::save_libraries::freeimage, true, true, false, &reason);
        } else {
            written =
                brush_layer.save(temporary, "PNG", 83, vg::save_libraries::freeimage, true, true, false, &reason);
        }
    } catch (std::bad_alloc const&) {
        *error = QStringLiteral("the picture could not be written (out of memory)");
        return false;
    }
    if (!written)
        *error = reason.isEmpty() ? QStringLiteral("the picture could not be written")
                                  : QStringLiteral("the picture could not be written (%1)").arg(reason);
    return written;
}

// Why exiftool, which says nothing about it on its answer, may have failed
// to put the record into `temporary`: it rewrites the file through a copy
// beside it, which a full drive cannot take. The room is tried for with a
// reservation the size of that copy, given back at once.
QString tag_write_failure(QString const& temporary)
{
    QString const generic = QStringLiteral("the settings could not be written");
    QFileInfo const info(temporary);
    QString const probe = info.absolutePath() + '/' +
                          vg::temporary_name(info.absolutePath(), QString(),
                                             QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16,
                                                                      QLatin1Char('0')),
                                             QString());
    QByteArray const name = QFile::encodeName(probe);
    int const fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == ENOSPC || errno == EDQUOT ? QStringLiteral("%1 (%2)").arg(generic, vg::system_reason(errno))
                                                  : generic;
    int const reserved = ::posix_fallocate(fd, 0, std::max<off_t>(info.size(), 1) + (off_t(1) << 16));
    ::close(fd);
    ::unlink(name.constData());
    if (reserved == ENOSPC || reserved == EDQUOT)
        return QStringLiteral("%1 (%2)").arg(generic, vg::system_reason(reserved));
    return generic;
}

bool write_record(QString const& temporary, std::string const& description, QString* error)
{
    QString const text = QString::fromStdString(description);
    if (!vg::exiftool::write_tags(temporary, {{description_tag, text}})) {
        *error = tag_write_failure(temporary);
        return false;
    }
    // exiftool can also decline without saying so: the tag must read back.
    vg::exif_tag_map const back = vg::exiftool::read_specific_tags(temporary, {description_tag});
    auto const found = back.find(description_tag);
    if (found == back.end() || found->second != text) {
        *error = QStringLiteral("the settings did not read back");
        return false;
    }
    return true;
}

}  // namespace

bool needs_packed_form(grey_plane const& mask_plane)
{
    if (mask_plane.width() < 1 || mask_plane.height() < 1)
        return false;
    unsigned char const* const p = mask_plane.data();
    std::size_t const count =
        static_cast<std::size_t>(mask_plane.width()) * static_cast<std::size_t>(mask_plane.height());
    for (std::size_t i = 1; i < count; ++i)
        if (p[i] != p[0])
            return true;
    return false;
}

bool write_side_file(QString const& path, grey_plane const* brush_layer, grey_plane const* mask_plane,
                     std::string const& description, QString* reason, shot_place const* beside)
{
    QString error;
    QByteArray const native = QFile::encodeName(path);
    struct stat old_state {};
    bool const existed = ::stat(native.constData(), &old_state) == 0;

    QString temporary;
    // A name the folder's filesystem cannot hold is told as such, before
    // anything is written.
    if (QFile::encodeName(QFileInfo(path).fileName()).size() > vg::longest_name(QFileInfo(path).absolutePath()))
        error = vg::system_reason(ENAMETOOLONG);
    else
        temporary = create_temporary(path, &error);
    bool ok = !temporary.isEmpty();
    // The temporary's folder itself, held for this write only: what was
    // made in it is removed there, wherever the folder has moved.
    folder_handle const folder(ok ? QFileInfo(temporary).absolutePath() : QString());
    if (ok) {
        if (brush_layer)
            ok = write_picture(temporary, *brush_layer, mask_plane, &error);
        else if (existed)
            ok = copy_file(path, temporary, &error);
        else
            ok = false;
        if (!ok && error.isEmpty())
            error = QStringLiteral("there is no picture to keep");
    }
    ok = ok && write_record(temporary, description, &error);
    if (ok && existed && ::chmod(QFile::encodeName(temporary).constData(), old_state.st_mode & 07777) != 0) {
        ok = false;
        error = QStringLiteral("cannot keep the permissions (%1)").arg(strerror(errno));
    }
    ok = ok && sync_path(temporary, O_RDONLY, &error);
    // Checked last, just before the file takes its place: the folder the
    // name gives may have turned into another one while exiftool wrote.
    // The temporary went with the shot's folder; it takes its place there.
    QString target = path;
    // Where the temporary is now, when the shot's folder has moved since it
    // was made (empty when it has not, or is nowhere).
    auto const temporary_moved = [&]() -> QString {
        if (beside == nullptr || temporary.isEmpty() || beside->is_its_folder(QFileInfo(path).absolutePath()))
            return QString();
        QString const shot_now = beside->path_now(nullptr);
        if (shot_now.isEmpty())
            return QString();
        QString const moved = QFileInfo(shot_now).absolutePath() + QLatin1Char('/') + QFileInfo(temporary).fileName();
        return QFileInfo(moved).isFile() ? moved : QString();
    };
    if (ok && beside != nullptr && !beside->is_its_folder(QFileInfo(path).absolutePath())) {
        QString const temporary_now = temporary_moved();
        if (!temporary_now.isEmpty()) {
            temporary = temporary_now;
            target = QFileInfo(temporary_now).absolutePath() + QLatin1Char('/') + QFileInfo(path).fileName();
        } else if (!QFileInfo(temporary).isFile()) {
            // The temporary went with a folder that is nowhere now.
            ok = false;
            error = QStringLiteral("the folder of its picture was moved or replaced while the file was written, "
                                   "and was not found; nothing was written beside another picture");
        } else if (beside->lost_from_its_folder(QFileInfo(path).absolutePath())) {
            ok = false;
            error = QStringLiteral("its picture was replaced, changed or deleted while the file was written; "
                                   "nothing was written beside another picture");
        }
    }
    if (ok && ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0) {
        ok = false;
        error = QStringLiteral("cannot replace the side file (%1)").arg(strerror(errno));
    }
    if (ok) {
        // The rename itself is on the drive only once its folder is synced.
        sync_path(QFileInfo(target).absolutePath(), O_RDONLY | O_DIRECTORY, &error);
        return true;
    }
    if (!temporary.isEmpty()) {
        if (!folder.remove_made_from(QFileInfo(temporary).fileName())) {
            QString const temporary_now = temporary_moved();
            QFile::remove(temporary_now.isEmpty() ? temporary : temporary_now);
        }
    }
    qWarning("Side file %s not written: %s; the file on the drive is unchanged.", qUtf8Printable(path),
             qUtf8Printable(error));
    if (reason)
        *reason = error;
    return false;
}

bool read_side_file_picture(QString const& path, grey_plane& brush_layer, grey_plane& mask_plane, QString* problem)
{
    try {
        QImageReader reader(path);
        reader.setDecideFormatFromContent(true);
        // A header claiming more pixels than the machine holds is not decoded.
        if (std::optional<vg::image_size> const size = vg::oversized_for_qt(reader)) {
            if (problem)
                *problem = QStringLiteral("picture (its header gives %1 x %2 pixels, more than this computer can "
                                          "hold)")
                               .arg(size->width)
                               .arg(size->height);
            return false;
        }
        QImage picture;
        // An 8-bit grey picture (the usual side file) is read straight into
        // the rows of the new brush layer: 23 MB at 24 MP that a picture of
        // its own would take on top.
        QSize const size = reader.size();
        if (reader.imageFormat() == QImage::Format_Grayscale8 && size.width() > 0 && size.height() > 0) {
            grey_plane brush(size.width(), size.height(), false);
            QImage rows(reinterpret_cast<uchar*>(brush.data()), size.width(), size.height(), size.width(),
                        QImage::Format_Grayscale8);
            if (reader.read(&rows)) {
                if (rows.constBits() == reinterpret_cast<uchar const*>(brush.data()) && rows.size() == size &&
                    rows.format() == QImage::Format_Grayscale8) {
                    // As from any 8-bit picture: no mask plane, all 0.
                    if (mask_plane.width() != size.width() || mask_plane.height() != size.height())
                        mask_plane = grey_plane(size.width(), size.height(), false);
                    mask_plane.fill(vg::pixel<1, unsigned char>(0));
                    brush_layer = std::move(brush);
                    return true;
                }
                // The reader made a picture of its own: taken below.
                picture = rows.copy();
            }
        } else {
            picture = reader.read();
        }
        if (!picture.isNull()) {
            if (picture.depth() / 8 * 8 != 8)
                picture = picture.convertToFormat(QImage::Format_ARGB32);
            vg::image_unified<vg::image_crossbreed> image;
            image.impl = picture;
            grey_plane brush;
            grey_plane mask;
            image.unpack_rg(brush, mask);
            brush_layer = std::move(brush);
            mask_plane = std::move(mask);
            return true;
        }
        grey_plane one_channel;
        one_channel.load(path, true, false, true);
        if (one_channel.width() > 0 && one_channel.height() > 0) {
            brush_layer = std::move(one_channel);
            return true;
        }
        if (problem)
            *problem = QStringLiteral("picture (%1)").arg(reader.errorString());
    } catch (std::bad_alloc const&) {
        if (problem)
            *problem = QStringLiteral("picture (out of memory)");
    }
    return false;
}

}  // namespace brush_file
