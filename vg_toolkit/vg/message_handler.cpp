#include "vg/message_handler.h"

#include <QtGlobal>

#include <atomic>

namespace vg {

namespace {

// Read from every thread that logs.
std::atomic<bool> with_location_flag{false};

}  // namespace

void install_qt_message_handler(bool install, bool with_location)
{
    with_location_flag = with_location;
    if (!install)
        qInstallMessageHandler(nullptr);
}

bool qt_message_handler_with_location()
{
    return with_location_flag;
}

}  // namespace vg
