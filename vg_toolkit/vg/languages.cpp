#include "vg/languages.h"

#include <QMap>
#include <QSettings>

namespace vg {

QList<QLocale> supported_languages{QLocale(QLocale::German), QLocale(QLocale::English)};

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
    QString const stored = QSettings().value(key).toString();
    if (!stored.isEmpty())
        return stored;
    QLocale::Language const language = QLocale::system().language();
    if (suffixes.contains(language) && supported_languages.contains(QLocale(language)))
        return suffixes.value(language);
    return suffixes.value(QLocale::English);
}

}  // namespace vg
