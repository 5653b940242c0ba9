/*
 * Registers the object's open slot for file addresses and unregisters it on destruction.
 */
#include "support/url_catcher.h"

#include <QDesktopServices>

namespace test_support {

url_catcher::url_catcher()
{
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open");
}

url_catcher::~url_catcher()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

}  // namespace test_support
