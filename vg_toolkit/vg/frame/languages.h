#pragma once
// The interface languages. The language is chosen once, at start-up, from
// the settings key "lang" or the system locale; translators are installed
// then and a new choice applies at the next start.

#include <QList>
#include <QLocale>
#include <QString>
#include <QVariant>

#include <functional>

class QWidget;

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

// Reads a settings value for get_language_suffix(). The program points it
// at its own settings, read without waiting on anything at the file; unset,
// a store of QSettings' default format is made for each look-up.
extern std::function<QVariant(QString const& key)> language_setting_reader;

// After the user chose another language: asks whether to quit now, since
// the language applies at the next start. Quitting closes the windows
// through their own close, `parent`'s first. True when the user chose to
// quit and every window closed (the application has been asked to quit);
// false when a window stayed open, and, without a question, when
// `new_language` is the one in use. It does not store the choice.
bool ask_for_application_restart_if_language_changed(QWidget* parent, QString const& new_language);

// Opens the help page of the interface language in the browser; English
// when the language has no page. `file_template` holds "%1" for the
// language suffix (":/help/index_%1.html"). The page is copied, with the
// platform's key names, into the user's cache folder, because the browser
// cannot read the resource itself; a copy that cannot be written opens
// nothing.
void open_help(QString const& file_template);

// The key names of a help page for this platform: "CtXrl" and "StXrg" mean
// the physical Control key. On macOS "Ctrl" and "Strg" become "Cmd".
QString help_page_key_names(QString text);

}  // namespace vg
