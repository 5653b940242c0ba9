#pragma once
// A private home for a test process or for a program a test starts.
//
// HOME is a fresh folder; the XDG folders and TMPDIR lie inside it:
//   XDG_CONFIG_HOME  HOME/.config        XDG_CACHE_HOME  HOME/.cache
//   XDG_DATA_HOME    HOME/.local/share   XDG_RUNTIME_DIR HOME/.runtime (mode 0700)
//   TMPDIR           HOME/tmp
// so that everything a run may write through them stays under HOME. The
// folder is removed with the object.

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace test_support {

class isolated_home {
public:
    // Makes the folder inside `parent`, or inside the current temporary
    // folder when `parent` is empty.
    explicit isolated_home(QString const& parent = QString());
    isolated_home(isolated_home const&) = delete;
    isolated_home& operator=(isolated_home const&) = delete;

    // False when a folder could not be made; error() says which.
    bool valid() const { return error_text.isEmpty(); }
    QString const& error() const { return error_text; }

    QString const& path() const { return home; }

    // Sets HOME, the XDG folders and TMPDIR in `environment`.
    void apply_to(QProcessEnvironment& environment) const;
    // Sets them in this process; call it before the application object exists.
    void apply_to_this_process() const;

    // True when `file` (absolute or relative to the current folder) lies
    // under HOME.
    bool contains(QString const& file) const;

private:
    QTemporaryDir dir;
    QString home;
    QString error_text;
};

}  // namespace test_support
