/*
 * Makes a uniquely named temporary folder with its subfolders and hands their paths out as
 * environment variables. One table, variables(), feeds both the creation and the two apply
 * methods, so an entry added there is created and exported alike. Check valid() before applying
 * the paths, as construction stops at the first folder it cannot make.
 */
#include "support/isolated_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utility>
#include <vector>

namespace test_support {

namespace {

std::vector<std::pair<char const*, QString>> variables(QString const& home)
{
    return {
        {"HOME", home},
        {"XDG_CONFIG_HOME", home + "/.config"},
        {"XDG_CACHE_HOME", home + "/.cache"},
        {"XDG_DATA_HOME", home + "/.local/share"},
        {"XDG_RUNTIME_DIR", home + "/.runtime"},
        {"TMPDIR", home + "/tmp"},
    };
}

}  // namespace

isolated_home::isolated_home(QString const& parent)
    : dir((parent.isEmpty() ? QDir::tempPath() : parent) + "/halvern-home-XXXXXX")
{
    if (!dir.isValid()) {
        error_text = "cannot make a home folder: " + dir.errorString();
        return;
    }
    // Absolute and cleaned, the same form contains() gives its argument, so the two can be
    // compared as text.
    home = QDir::cleanPath(QFileInfo(dir.path()).absoluteFilePath());
    for (auto const& [name, folder] : variables(home)) {
        if (!QDir().mkpath(folder)) {
            error_text = "cannot make " + folder;
            return;
        }
    }
    // Qt refuses a runtime folder that others may read.
    if (!QFile::setPermissions(home + "/.runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        error_text = "cannot restrict " + home + "/.runtime";
}

void isolated_home::apply_to(QProcessEnvironment& environment) const
{
    for (auto const& [name, folder] : variables(home))
        environment.insert(QString::fromLatin1(name), folder);
}

void isolated_home::apply_to_this_process() const
{
    for (auto const& [name, folder] : variables(home))
        qputenv(name, QFile::encodeName(folder));
}

bool isolated_home::contains(QString const& file) const
{
    if (home.isEmpty())
        return false;
    QString const path = QDir::cleanPath(QFileInfo(file).absoluteFilePath());
    // The added slash keeps siblings out: with home /tmp/h, /tmp/h/a matches but /tmp/h2/a does
    // not.
    return path == home || path.startsWith(home + "/");
}

}  // namespace test_support
