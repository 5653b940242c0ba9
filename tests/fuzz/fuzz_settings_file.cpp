// The settings file's text as the program and the toolkit read it (a file
// edited by hand or cut short may hold anything): the toolkit's language
// lookup and a store of the program's read it through the checked format,
// every key is read, and the store writes it back with a key added, which
// Qt writes and reads once more.

#include "frame/settings_file.h"

#include <vg/frame/languages.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSettings>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void quiet(QtMsgType, QMessageLogContext const&, QString const&) {}

}  // namespace

// A font read from the text sets fontconfig up once; what it keeps for the
// process is not a leak of the reader's.
extern "C" char const* __lsan_default_suppressions()
{
    return "leak:libfontconfig\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    char const* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/fuzz-settings-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr)
        std::abort();
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    new QGuiApplication(*argc, *argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Velgrain"));
    QCoreApplication::setApplicationName(QStringLiteral("Fuzz"));
    settings_file::make_default();
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    QString const path = QSettings().fileName();
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<char const*>(data), static_cast<qint64>(size));
    }
    vg::get_language_suffix(QStringLiteral("lang"));
    {
        QSettings store;
        for (QString const& key : store.allKeys())
            store.value(key);
        store.setValue(QStringLiteral("fuzz"), 1);
        settings_file::sync(store);
        // Qt keeps what it read of a file by its name until the file reads
        // as empty; the next input comes under the same name.
        QFile::remove(path);
        store.sync();
    }
    return 0;
}
