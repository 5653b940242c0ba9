// A memory card of the exFAT kind, as a card reader's FUSE driver mounts
// it, in a mount namespace of the test's own: an image on a loop device,
// mounted by exfat-fuse. A listing of it gives every entry the inode
// 4294967295, stat another number; it keeps neither a generation nor a
// birth time. The card can be taken out (unmounted) and put in again, in
// the same reader or in another one (another loop device: the drive comes
// back on another device number); FUSE numbers its files anew at each
// mount, in the order they are looked up.
//
//   std::string why;
//   std::unique_ptr<fuse_exfat_card> card = fuse_card_in(folder, why);
//   if (!card) GTEST_SKIP() << why;

#pragma once

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

namespace {

// A mount namespace of the test's own, its mounts private: the program,
// started afterwards, shares it; nothing reaches the rest of the machine.
bool own_mounts(std::string& why)
{
    static bool unshared = false;
    if (!unshared) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            why = std::string("no mount namespace of its own: ") + std::strerror(errno);
            return false;
        }
        unshared = true;
    }
    return true;
}

// Needs own_mounts() first.
class fuse_exfat_card {
public:
    fuse_exfat_card(QString const& image_, QString const& at_) : image(image_), at(at_)
    {
        for (char const* tool : {"mkfs.exfat", "mount.exfat-fuse", "losetup"}) {
            QString found = QStandardPaths::findExecutable(tool);
            if (found.isEmpty())
                found = QStandardPaths::findExecutable(tool, {"/sbin", "/usr/sbin"});
            if (found.isEmpty()) {
                failure = std::string(tool) + " is not installed (scripts/install_deps.sh)";
                return;
            }
            tools[tool] = found;
        }
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(16 << 20)) {
            failure = "no image file";
            return;
        }
        file.close();
        QByteArray out;
        if (!run_tool("mkfs.exfat", {image}, out)) {
            failure = "mkfs.exfat: " + out.toStdString();
            return;
        }
        QDir().mkpath(at);
        put_in(false);
    }
    ~fuse_exfat_card()
    {
        if (mounted)
            ::umount2(QFile::encodeName(at).constData(), MNT_DETACH);
        // Detached once the driver lets go of them.
        for (QString const& device : devices) {
            QByteArray out;
            run_tool("losetup", {"--detach", device}, out);
        }
    }
    fuse_exfat_card(fuse_exfat_card const&) = delete;
    fuse_exfat_card& operator=(fuse_exfat_card const&) = delete;

    bool ok() const { return mounted; }
    std::string const& error() const { return failure; }
    QString const& mount_point() const { return at; }

    // Out of the reader: unmounted once nothing holds a file of it open (a
    // write under way ends first), at most `limit_ms` later.
    bool take_out(int limit_ms = 20000)
    {
        auto const until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
        while (::umount2(QFile::encodeName(at).constData(), 0) != 0) {
            if (errno != EBUSY || std::chrono::steady_clock::now() >= until) {
                failure = std::string("umount: ") + std::strerror(errno);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        mounted = false;
        return true;
    }

    // In again: in the reader it was in, or in another one, where the drive
    // has another device number. FUSE numbers the files in the order they
    // are looked up (a listing looks up all it lists): `first` (paths on
    // the card) are looked up before anything else, then every file in the
    // reverse order of their names.
    bool put_in(bool another_reader, QStringList const& first = {})
    {
        QByteArray out;
        if (devices.isEmpty() || another_reader) {
            if (!run_tool("losetup", {"--find", "--show", image}, out)) {
                failure = "no loop device: " + out.toStdString();
                return false;
            }
            devices << QString::fromUtf8(out).trimmed();
        }
        if (!run_tool("mount.exfat-fuse", {devices.last(), at}, out)) {
            failure = "mount.exfat-fuse: " + out.toStdString();
            return false;
        }
        mounted = true;
        for (QString const& file : first) {
            struct stat info;
            ::stat(QFile::encodeName(at + "/" + file).constData(), &info);
        }
        QStringList files;
        QDirIterator walk(at, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (walk.hasNext())
            files << walk.next();
        std::sort(files.begin(), files.end(), [](QString const& a, QString const& b) { return a > b; });
        for (QString const& file : files) {
            struct stat info;
            ::stat(QFile::encodeName(file).constData(), &info);
        }
        return true;
    }

private:
    bool run_tool(QString const& tool, QStringList const& arguments, QByteArray& out) const
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(tools.value(tool, tool), arguments);
        bool const done = process.waitForFinished(30000);
        out = process.readAll();
        if (!done)
            process.kill();
        return done && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    QString image;
    QString at;
    QStringList devices;
    QMap<QString, QString> tools;
    std::string failure;
    bool mounted = false;
};

// A card in the test's folder `folder` (the image "card.img", mounted at
// "card"); none, with why, where this machine cannot mount such a card.
std::unique_ptr<fuse_exfat_card> fuse_card_in(QTemporaryDir const& folder, std::string& why)
{
    if (!own_mounts(why))
        return nullptr;
    auto card = std::make_unique<fuse_exfat_card>(folder.filePath("card.img"), folder.filePath("card"));
    if (!card->ok()) {
        why = card->error();
        return nullptr;
    }
    return card;
}

}  // namespace
