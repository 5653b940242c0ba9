#pragma once
// The application log: one per process, a child of the application object.
// It owns the log window and the typed commands that other parts register.

#include <QObject>
#include <QString>

#include <functional>
#include <map>

class QWidget;

namespace vg {

class application_log : public QObject {
    Q_OBJECT

public:
    struct command {
        // Gets the rest of the typed line after the command's name.
        std::function<void(QString const&)> handler;
        // Not listed by "help".
        bool hidden = false;
    };

    // Creates the log with `parent` as its parent; later calls do nothing.
    static void init(QObject* parent);
    // Null before init().
    static application_log* instance();

    // Registers under the lower-cased name; a name already registered keeps
    // its first command.
    void add_command(QString name, std::function<void(QString const&)> const& handler, bool hidden = false);

    // Top-level, without parent; it never keeps the application running.
    QWidget* window = nullptr;
    // Keyed by lower-case name, in ascending name order.
    std::map<QString, command> commands;

public slots:
    // Shows the window, or activates it when it is visible already.
    void open_log_window();

private:
    explicit application_log(QObject* parent);
    ~application_log() override;
};

}  // namespace vg
