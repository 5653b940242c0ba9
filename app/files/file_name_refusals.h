#pragma once
// Saying which files the program cannot take because their names are not
// UTF-8 (files/file_names.h), wherever it meets one: in a box when a person
// asked for the file, in the log (and so to a controller reading it) while
// nobody watches (vg::message_box::unattended()). Each file is named with
// the bytes that are not UTF-8 shown as "\xHH".

#include <QString>
#include <QStringList>

namespace file_name_refusals {

// For the paths a person or a controller asked for (the command line, a
// remote "LoadFiles", a loader that found nothing): each one that stands for
// a file whose name is not UTF-8 is named in a log line, and all of them in
// one box unless unattended. True when one was.
bool say_unreachable(QStringList const& paths);

// A step from `current` to `next` through `folder` (backwards or forwards,
// wrapping) names the image files in between that the listing cannot hold
// (hidden ones, which no listing holds, left out): a log line each, and one
// box unless unattended.
void say_passed_over(QString const& folder, QString const& current, QString const& next, bool backwards);

// The watched folder's image files whose names are not UTF-8 and that were
// not met there before: those there now count as met, without a word (the
// files in a folder when it comes under watch are not new shots).
void take_as_met(QString const& folder);
// Logs each such file not met before, once; the hot folder calls it on
// every look at the folder.
void say_newcomers(QString const& folder);

}  // namespace file_name_refusals
