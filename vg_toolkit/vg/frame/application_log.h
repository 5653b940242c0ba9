#pragma once
// The application log: one per process, a child of the application object.
// It copies everything written to std::cout and std::cerr into its window
// while the text still reaches the console, shows one tab per source,
// filters the shown lines, runs the typed commands that other parts
// register, and saves everything to a file on the desktop.
//
// Threads: the tees run on whichever thread writes to the console. Every
// write goes straight through the tee under `console_mutex`, which also
// guards the flush's read-and-empty of `console_text`; nothing is gathered
// in a buffer shared between threads. Everything else runs on the GUI
// thread.

#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <streambuf>

class QLineEdit;
class QPushButton;
class QTabWidget;
class QTextEdit;
class QWidget;

namespace vg {

class application_log : public QObject {
    Q_OBJECT

public:
    struct source {
        QString name;
        QTextEdit* view = nullptr;
        // Everything this source received since the last clear.
        QString text;
        int tab_index = -1;
    };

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

    // Puts the tees on std::cout and std::cerr and registers "help"; only
    // the first log of a process does so.
    void install();

    // Registers under the lower-cased name; a name already registered keeps
    // its first command.
    void add_command(QString name, std::function<void(QString const&)> const& handler, bool hidden = false);

    // Appends to the source `name`, creating its tab when needed.
    Q_INVOKABLE void add_data(QString name, QString data);

    // The text of the log file: installation header, network report and
    // every source.
    QString log_file_text();
    // Every network interface with its flags and addresses.
    static QString network_report();

    // Top-level, without parent; it never keeps the application running.
    QWidget* window = nullptr;
    QLineEdit* command_line = nullptr;
    QPushButton* button_save = nullptr;
    QPushButton* button_clear = nullptr;
    QPushButton* button_network_report = nullptr;
    QTabWidget* tabs = nullptr;
    // What the tees copied and the flush has not yet moved into a tab.
    std::ostringstream console_text;
    std::mutex console_mutex;
    QTimer flush_timer;
    bool installed = false;
    // The tees (copy_streambuf<char>) on std::cout and std::cerr; deleting
    // one gives its stream the previous buffer back.
    std::unique_ptr<std::streambuf> cout_tee;
    std::unique_ptr<std::streambuf> cerr_tee;
    QMap<QString, source> sources;
    // Keyed by lower-case name, in ascending name order.
    std::map<QString, command> commands;

public slots:
    // Shows the window, or activates it when it is visible already.
    void open_log_window();
    // Writes the log file to the desktop and returns its path; empty when
    // the file could not be opened (the user has been told).
    QString save_log();

private:
    explicit application_log(QObject* parent);
    ~application_log() override;

    source& source_for(QString const& name);
    QString filtered_text(QString const& text) const;
    void show_filtered(source& target);

    void flush_console();
    void on_filter_changed();
    void on_tab_changed(int index);
    void on_command_entered();
    void on_save_clicked();
    void on_clear_clicked();
    void on_network_report_clicked();
    void list_commands();
};

}  // namespace vg
