#include <vg/frame/languages.h>

#include <vg/files/file_write.h>
#include <vg/widgets/message_box.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>
#include <QtDebug>

#include <cerrno>

#include <sys/stat.h>

namespace vg {

QList<QLocale> supported_languages{QLocale(QLocale::German), QLocale(QLocale::English)};

std::function<QVariant(QString const& key)> language_setting_reader;

namespace {

// Korean has a suffix of its own ("kr", not the ISO code) but is not
// offered, so the system locale never selects it.
QMap<QLocale::Language, QString> const suffixes{
    {QLocale::English, QStringLiteral("en")},
    {QLocale::French, QStringLiteral("fr")},
    {QLocale::German, QStringLiteral("de")},
    {QLocale::Korean, QStringLiteral("kr")},
};

}  // namespace

QString get_lang_value_for_locale(QLocale const& locale)
{
    return suffixes.value(locale.language());
}

QString get_language_suffix(QString const& key)
{
    QString const stored =
        language_setting_reader ? language_setting_reader(key).toString() : QSettings().value(key).toString();
    if (!stored.isEmpty())
        return stored;
    QLocale::Language const language = QLocale::system().language();
    if (suffixes.contains(language) && supported_languages.contains(QLocale(language)))
        return suffixes.value(language);
    return suffixes.value(QLocale::English);
}

bool ask_for_application_restart_if_language_changed(QWidget* parent, QString const& new_language)
{
    if (get_language_suffix(QStringLiteral("lang")) == new_language)
        return false;
    QMessageBox::StandardButton const answer = message_box::question(
        parent, QObject::tr("Application language changed"),
        QObject::tr("The application language has been changed.\nThe application needs to be restarted to use "
                    "the new language."),
        QObject::tr("Continue working"), QObject::tr("Quit now"), QMessageBox::Yes);
    if (answer != QMessageBox::No)
        return false;
    // The program ends as closing its windows ends it: each window's own
    // close runs (its questions, its saves) and one that stays open keeps
    // the program running.
    if (parent != nullptr && parent->window()->isVisible() && !parent->window()->close())
        return false;
    QApplication::closeAllWindows();
    for (QWidget const* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->windowType() != Qt::Desktop)
            return false;
    QCoreApplication::quit();
    return true;
}

QString help_page_key_names(QString text)
{
#ifdef Q_OS_MACOS
    // Qt's Control modifier is the Command key there.
    text.replace(QStringLiteral("Ctrl"), QStringLiteral("Cmd"));
    text.replace(QStringLiteral("Strg"), QStringLiteral("Cmd"));
#endif
    text.replace(QStringLiteral("StXrg"), QStringLiteral("Ctrl"));
    text.replace(QStringLiteral("CtXrl"), QStringLiteral("Ctrl"));
    return text;
}

void open_help(QString const& file_template)
{
    // The suffix comes from the settings and names the copy: only a plain
    // name may, so that no stored value leads the copy out of its folder.
    static QRegularExpression const plain_name(QStringLiteral("^[A-Za-z0-9_-]+$"));
    QString suffix = get_language_suffix(QStringLiteral("lang"));
    QString page_name = QString(file_template).replace(QStringLiteral("%1"), suffix);
    if (!plain_name.match(suffix).hasMatch() || !QFile::exists(page_name)) {
        suffix = QStringLiteral("en");
        page_name = QString(file_template).replace(QStringLiteral("%1"), suffix);
    }

    QFile page(page_name);
    if (!page.open(QIODevice::ReadOnly)) {
        qWarning() << "Could not open help file for language" << suffix << "with template" << file_template
                   << "resulting in" << page_name;
        return;
    }
    QByteArray const text = help_page_key_names(QString::fromUtf8(page.readAll().constData())).toUtf8();

    // Not the shared temporary folder: another user could plant a file or a
    // link under the fixed name there.
    QString const folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/help");
    QString const copy_name = folder + QStringLiteral("/%1_help_%2.html")
                                           .arg(QCoreApplication::applicationName().toLower().remove(QLatin1Char(' ')),
                                                suffix);
    QByteArray const native = QFile::encodeName(folder);
    if (!QDir().mkpath(folder)) {
        int const error = errno;
        qWarning() << "Could not make the help folder" << folder << system_reason(error);
        return;
    }
    // Only the owner may enter it; a folder that already is so is left as it
    // stands (a folder on a read-only drive cannot change, and the write
    // below gives the reason it cannot take the copy).
    struct stat state {};
    if (::stat(native.constData(), &state) != 0 || (state.st_mode & 07777) != 0700) {
        if (::chmod(native.constData(), 0700) != 0) {
            qWarning() << "Could not make the help folder" << folder << "private:" << system_reason(errno);
            return;
        }
    }
    QString reason;
    if (!replace_file(copy_name, {{text.constData(), std::size_t(text.size())}}, &reason)) {
        qWarning() << "Could not write the help page to" << copy_name << reason;
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(copy_name));
}

}  // namespace vg
