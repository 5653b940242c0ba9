/*
 * Creates the process's log object and its window once, then hands the same object out through
 * instance(), so init() has to run first. Commands go into a map under lower-cased names, and
 * destroying the log lets init() create a new one.
 */
#include "vg/application_log.h"

#include <QWidget>

namespace vg {

namespace {

application_log* singleton = nullptr;

}  // namespace

void application_log::init(QObject* parent)
{
    if (singleton != nullptr)
        return;
    singleton = new application_log(parent);
}

application_log* application_log::instance()
{
    return singleton;
}

application_log::application_log(QObject* parent) : QObject(parent)
{
    window = new QWidget;
    window->resize(800, 300);
    window->setWindowTitle(tr("Application Log"));
    window->setAttribute(Qt::WA_QuitOnClose, false);
}

application_log::~application_log()
{
    // The window has no parent, so Qt's object tree would not delete it.
    window->close();
    window->deleteLater();
    if (singleton == this)
        singleton = nullptr;
}

void application_log::add_command(QString name, std::function<void(QString const&)> const& handler, bool hidden)
{
    name = name.toLower();
    commands.emplace(name, command{handler, hidden});
}

void application_log::open_log_window()
{
    if (window->isVisible())
        window->activateWindow();
    else
        window->show();
}

}  // namespace vg
