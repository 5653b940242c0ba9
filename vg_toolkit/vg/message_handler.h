#pragma once
// The process-wide Qt message handler.

namespace vg {

// Stores `with_location` (every line then carries its source location, not
// only fatal lines); without `install` Qt's default handler is put back.
void install_qt_message_handler(bool install, bool with_location);

// The stored location flag.
bool qt_message_handler_with_location();

}  // namespace vg
