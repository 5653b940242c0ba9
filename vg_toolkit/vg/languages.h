#pragma once
// The interface languages. The language is chosen once, at start-up, from
// the settings key "lang" or the system locale; translators are installed
// then and a new choice applies at the next start.

#include <QList>
#include <QLocale>
#include <QString>

namespace vg {

// Languages the interface offers: German and English before main() runs;
// start-up appends French.
extern QList<QLocale> supported_languages;

// The two-letter suffix of catalogue and help-page names for the locale's
// language ("de", "en", "fr", "kr"), or "" when it has none. It does not
// consult supported_languages.
QString get_lang_value_for_locale(QLocale const& locale);

// The suffix to use: the settings value under `key` when it is not empty
// (taken as it stands), else the system language when it has a suffix and is
// supported, else "en".
QString get_language_suffix(QString const& key);

}  // namespace vg
