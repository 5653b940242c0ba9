#pragma once
// The process-wide Qt message handler. Every diagnostic of the program and of
// Qt passes through it: it formats the line with the message pattern, puts
// the level in front and writes it to standard output (debug, info, warning)
// or standard error (critical, fatal) under one lock, through std::cout and
// std::cerr so that the application log's tees see every line. A fatal
// message on the GUI thread also shows a box before the process ends.

#include <QString>

#include <functional>

namespace vg {

// Called with the level prefix, the raw message and a line feed, before the
// console is locked. Nothing in the program sets it.
extern std::function<void(QString const&)> log_message_hook;

// Stores `with_location` (every line then carries its source location, not
// only fatal lines); without `install` Qt's default handler is put back.
void install_qt_message_handler(bool install, bool with_location);

// The stored location flag.
bool qt_message_handler_with_location();

}  // namespace vg
