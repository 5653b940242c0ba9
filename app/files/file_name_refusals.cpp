/*
 * Tells a person, or the log, about files whose names do not survive the trip through Qt's text
 * and back. The public functions get raw paths from file_names and write a qCritical line for each
 * file they report; the two that answer a request or a step then hand the lot to box, which shows
 * one message or none. The two for a watched folder share the set behind met() instead:
 * take_as_met fills it silently and has to run before the first say_newcomers, or files already
 * lying there are logged as new shots.
 */
#include "files/file_name_refusals.h"

#include "files/file_names.h"

#include <vg/files/freeimage_file_types.h>
#include <vg/widgets/message_box.h>

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <set>
#include <vector>

namespace file_name_refusals {

namespace {

char const* const why = "its name is not UTF-8 text, so the file cannot be reached by its name; rename it to open it";

// At most this many names in one box; a card full of such files would make
// it taller than the screen.
int const names_in_a_box = 12;

void box(std::vector<QByteArray> const& raw_paths)
{
    // Callers pass their list without looking at it, so an empty one ends here. Unattended, the
    // names are still in the log, as the callers write those lines first.
    if (raw_paths.empty() || vg::message_box::unattended())
        return;
    if (raw_paths.size() == 1) {
        QString const shown = file_names::shown(raw_paths.front());
        vg::message_box::critical(
            nullptr,
            QCoreApplication::translate("MainWindow", "Error: Couldn't open %1").arg(QFileInfo(shown).baseName()),
            QCoreApplication::translate(
                "MainWindow",
                "Couldn't open: %1\nIts name is not UTF-8 text, the encoding this program reads file names in (an old "
                "card reader or network share may have written it); the bytes it cannot read are shown as \\xHH. "
                "Rename the file to open it.")
                .arg(shown),
            QMessageBox::Ok, QMessageBox::Ok);
        return;
    }
    QStringList lines;
    for (QByteArray const& raw : raw_paths) {
        // Checked before a name is added: twelve files give twelve lines and no remainder, fifteen
        // give twelve lines and "... and 3 more".
        if (lines.size() == names_in_a_box) {
            lines << QCoreApplication::translate("MainWindow", "... and %1 more")
                         .arg(static_cast<int>(raw_paths.size()) - names_in_a_box);
            break;
        }
        lines << file_names::shown(raw);
    }
    vg::message_box::critical(
        nullptr, QCoreApplication::translate("MainWindow", "Error: Unreadable file names"),
        QCoreApplication::translate(
            "MainWindow",
            "Couldn't open these files:\n%1\nTheir names are not UTF-8 text, the encoding this program reads file "
            "names in (an old card reader or network share may have written them); the bytes it cannot read are "
            "shown as \\xHH. Rename the files to open them.")
            .arg(lines.join(QLatin1Char('\n'))),
        QMessageBox::Ok, QMessageBox::Ok);
}

// Hidden ones left out, as the listings leave them out.
std::vector<QByteArray> image_files_out_of_reach(QString const& folder)
{
    std::vector<QByteArray> files =
        file_names::unreachable_files(folder, vg::freeimage_file_extensions::filter_normal());
    // The paths are full ones, so the dot is looked for after the last slash: a hidden folder on
    // the way does not hide the file.
    files.erase(std::remove_if(files.begin(), files.end(),
                               [](QByteArray const& raw) { return raw.mid(raw.lastIndexOf('/') + 1).startsWith('.'); }),
                files.end());
    return files;
}

// Whether `entry` lies strictly between `from` and `to` on the way a step
// takes through a listing ordered by text, wrapping at the ends.
bool on_the_way(QString const& from, QString const& to, QString const& entry, bool backwards)
{
    // Forwards from "x" to "c" wraps, so "z" and "a" are on the way and "m" is not. With both ends
    // equal the step is a full round, and everything but that entry counts.
    if (backwards)
        return to < from ? to < entry && entry < from : entry < from || to < entry;
    return from < to ? from < entry && entry < to : from < entry || entry < to;
}

// The watched folders' files already met, by raw path.
std::set<QByteArray>& met()
{
    // Keyed by full path, so one name in two folders counts as two files. Entries stay until the
    // program ends, also when the file is gone.
    static std::set<QByteArray> files;
    return files;
}

}  // namespace

bool say_unreachable(QStringList const& paths)
{
    std::vector<QByteArray> found;
    for (QString const& path : paths) {
        // None both for a path that exists as written and for one that matches nothing, so an
        // ordinary missing file is not reported here.
        std::optional<QByteArray> const raw = file_names::unreachable_original(path);
        if (!raw)
            continue;
        qCritical("Couldn't open: %s (%s).", qUtf8Printable(file_names::shown(*raw)), why);
        found.push_back(*raw);
    }
    box(found);
    return !found.empty();
}

void say_passed_over(QString const& folder, QString const& current, QString const& next, bool backwards)
{
    std::vector<QByteArray> passed;
    for (QByteArray const& raw : image_files_out_of_reach(folder)) {
        // This is the text of an absolute, clean full path, so `current` and `next` have to be
        // written the same way to compare.
        QString const text = file_names::listing_text(raw);
        if (on_the_way(current, next, text, backwards)) {
            qCritical("Stepping through %s passes over %s: %s.", qUtf8Printable(folder),
                      qUtf8Printable(file_names::shown(raw)), why);
            passed.push_back(raw);
        }
    }
    box(passed);
}

void take_as_met(QString const& folder)
{
    for (QByteArray const& raw : image_files_out_of_reach(folder))
        met().insert(raw);
}

void say_newcomers(QString const& folder)
{
    for (QByteArray const& raw : image_files_out_of_reach(folder))
        if (met().insert(raw).second)
            qCritical("The new shot %s in the watched folder is not taken: %s.", qUtf8Printable(file_names::shown(raw)),
                      why);
}

}  // namespace file_name_refusals
