/*
 * Shows console output and other named sources in a window with one tab per source. Writes to
 * std::cout and std::cerr, from whichever thread, pass through a stream buffer that adds them to a
 * shared text under a mutex. A timer moves that text into the application's tab, so writers never
 * touch a widget. The input line has two uses: its text filters the current tab as it is typed,
 * and Return runs it as a command. init() has to come first, as instance() is null until then.
 */
#include <vg/frame/application_log.h>

#include <vg/data/qstring_stream.h>
#include <vg/widgets/message_box.h>

#include <QCoreApplication>
#include <QGridLayout>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QWidget>

#include <iostream>
#include <streambuf>

namespace vg {

// Sits on a console stream in place of its buffer: every write is copied
// into the log's text and handed to the stream's previous buffer at once,
// both under the log's lock. It keeps no put area, so no characters wait in
// it and no thread ever swaps the stream's buffer while another writes.
template <class Char>
class copy_streambuf : public std::basic_streambuf<Char> {
public:
    using traits = typename std::basic_streambuf<Char>::traits_type;
    using int_type = typename traits::int_type;

    // Only records the console's present buffer; install() puts this object on the stream
    // afterwards.
    copy_streambuf(std::basic_ostream<Char>& console, std::basic_ostream<Char>& log_stream, std::mutex& lock)
        : previous(console.rdbuf()), console(&console), log_stream(&log_stream), lock(&lock)
    {
    }

    ~copy_streambuf() override
    {
        console->rdbuf(previous);
        console->clear();
    }

    std::basic_streambuf<Char>* const previous;

protected:
    // The log gets the full text whatever the console accepts; the caller is told the console's
    // count. One lock over both writes keeps their order the same.
    std::streamsize xsputn(Char const* text, std::streamsize count) override
    {
        std::lock_guard<std::mutex> guard(*lock);
        log_stream->write(text, count);
        return previous->sputn(text, count);
    }

    // With no put area, single characters arrive here. The lock is left to xsputn, since
    // std::mutex cannot be taken twice by one thread. An eof carries no character and counts as
    // success.
    int_type overflow(int_type c) override
    {
        if (traits::eq_int_type(c, traits::eof()))
            return 0;
        Char const one = traits::to_char_type(c);
        return xsputn(&one, 1) == 1 ? c : traits::eof();
    }

    int sync() override
    {
        std::lock_guard<std::mutex> guard(*lock);
        return previous->pubsync();
    }

private:
    std::basic_ostream<Char>* const console;
    std::basic_ostream<Char>* const log_stream;
    std::mutex* const lock;
};

namespace {

application_log* singleton = nullptr;
// Stays set once the streams have been taken over, so a log created later does not install itself
// again.
bool any_installed = false;

void scroll_to_bottom(QTextEdit* view)
{
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
}

// Log lines are plain text, also when they look like markup.
void append_paragraph(QTextEdit* view, QString text)
{
    // insertBlock already starts a new line; keeping the final newline would show a blank one.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    QTextCursor cursor(view->document());
    cursor.movePosition(QTextCursor::End);
    if (!view->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(text);
}

}  // namespace

void application_log::init(QObject* parent)
{
    if (singleton != nullptr)
        return;
    singleton = new application_log(parent);
    singleton->install();
}

application_log* application_log::instance()
{
    return singleton;
}

application_log::application_log(QObject* parent) : QObject(parent)
{
    flush_timer.setParent(this);
    flush_timer.setInterval(100);
    // Polling every 100 ms keeps the widget work on this object's thread.
    connect(&flush_timer, &QTimer::timeout, this, &application_log::flush_console);
    flush_timer.start();

    window = new QWidget;
    window->resize(800, 300);
    window->setWindowTitle(tr("Application Log"));
    // An open log window does not keep the application running.
    window->setAttribute(Qt::WA_QuitOnClose, false);
    auto* grid = new QGridLayout(window);

    command_line = new QLineEdit(window);
    command_line->setPlaceholderText(QStringLiteral("Filter..."));
    command_line->setClearButtonEnabled(true);
    button_save = new QPushButton(QIcon::fromTheme(QStringLiteral("document-save")), tr("Save to disk"), window);
    button_clear = new QPushButton(QIcon::fromTheme(QStringLiteral("edit-delete")), tr("Clear log"), window);
    button_network_report = new QPushButton(tr("Network report"), window);
    tabs = new QTabWidget(window);
    tabs->setTabBarAutoHide(true);
    grid->addWidget(command_line, 0, 0);
    grid->addWidget(button_save, 0, 2);
    grid->addWidget(button_clear, 0, 3);
    grid->addWidget(button_network_report, 0, 4);
    grid->addWidget(tabs, 1, 0, 1, 5);

    connect(command_line, &QLineEdit::textChanged, this, &application_log::on_filter_changed);
    connect(command_line, &QLineEdit::returnPressed, this, &application_log::on_command_entered);
    connect(button_save, &QPushButton::clicked, this, &application_log::on_save_clicked);
    connect(button_clear, &QPushButton::clicked, this, &application_log::on_clear_clicked);
    connect(button_network_report, &QPushButton::clicked, this, &application_log::on_network_report_clicked);
    connect(tabs, &QTabWidget::currentChanged, this, &application_log::on_tab_changed);

    // Comes after the tabs are connected and before other sources, so the application's own tab is
    // the first.
    source_for(QCoreApplication::applicationName());
}

application_log::~application_log()
{
    if (installed) {
        // The streams get their old buffers back before console_text and console_mutex, which the
        // tees point to, are destroyed.
        cout_tee.reset();
        cerr_tee.reset();
        window->close();
        flush_timer.stop();
    }
    window->deleteLater();
    if (singleton == this)
        singleton = nullptr;
}

void application_log::install()
{
    if (installed || any_installed)
        return;
    installed = true;
    any_installed = true;
    // Start-up does this before any other thread exists.
    cout_tee = std::make_unique<copy_streambuf<char>>(std::cout, console_text, console_mutex);
    std::cout.rdbuf(cout_tee.get());
    std::cout.clear();
    // Both streams share one text and one mutex, so their output stays in the order it was
    // written.
    cerr_tee = std::make_unique<copy_streambuf<char>>(std::cerr, console_text, console_mutex);
    std::cerr.rdbuf(cerr_tee.get());
    std::cerr.clear();
    add_command(QStringLiteral("help"), [this](QString const&) { list_commands(); }, false);
}

void application_log::add_command(QString name, std::function<void(QString const&)> const& handler, bool hidden)
{
    // Typed text is lowered before it is matched, so a name with capitals would never be found.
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

application_log::source& application_log::source_for(QString const& name)
{
    auto found = sources.find(name);
    if (found != sources.end())
        return found.value();
    auto* view = new QTextEdit(window);
    view->setReadOnly(true);
    // The tab's title is also the key by which the filter and tab handlers find the source, so it
    // must stay equal to name.
    int const index = tabs->addTab(view, name);
    return sources.insert(name, source{name, view, QString(), index}).value();
}

void application_log::add_data(QString name, QString data)
{
    source& target = source_for(name);
    // The full text is kept apart from the view, so that clearing the filter can bring hidden
    // lines back.
    target.text += data;
    // A filter means rebuilding the view from the whole text; without one just the new data is
    // appended.
    if (!command_line->text().isEmpty())
        target.view->setPlainText(filtered_text(target.text));
    else
        append_paragraph(target.view, data);
    // A view with the focus is being read, so its scroll position is left alone.
    if (!target.view->hasFocus())
        scroll_to_bottom(target.view);
}

QString application_log::filtered_text(QString const& text) const
{
    QString const filter = command_line->text();
    if (filter.isEmpty())
        return text;
    QString kept;
    // Blank lines are dropped while a filter is set. The filter "net" keeps "Network up", as case
    // is ignored.
    for (QString const& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (line.contains(filter, Qt::CaseInsensitive))
            kept += line + QLatin1Char('\n');
    return kept;
}

void application_log::show_filtered(source& target)
{
    target.view->setPlainText(filtered_text(target.text));
    scroll_to_bottom(target.view);
}

void application_log::flush_console()
{
    // Until the window is shown the output collects in console_text, and the first flush after
    // that takes it all.
    if (!window->isVisible())
        return;
    std::string taken;
    {
        // The lock ends before add_data runs: console output from there would wait for the same
        // mutex.
        std::lock_guard<std::mutex> guard(console_mutex);
        taken = console_text.str();
        console_text.str(std::string());
    }
    if (!taken.empty())
        add_data(QCoreApplication::applicationName(), QString::fromUtf8(taken.data(), int(taken.size())));
}

void application_log::on_filter_changed()
{
    // Refreshes just the current tab; the others take up the filter in on_tab_changed when they
    // are chosen.
    int const index = tabs->currentIndex();
    if (index < 0)
        return;
    auto found = sources.find(tabs->tabText(index));
    if (found != sources.end())
        show_filtered(found.value());
}

void application_log::on_tab_changed(int index)
{
    if (index < 0)
        return;
    auto found = sources.find(tabs->tabText(index));
    // Adding the very first tab emits currentChanged before source_for has stored its source, so a
    // miss is normal here.
    if (found != sources.end())
        show_filtered(found.value());
}

void application_log::on_command_entered()
{
    if (tabs->currentIndex() < 0)
        return;
    QString const typed = command_line->text();
    QString const lowered = typed.toLower();
    command const* chosen = nullptr;
    int chosen_length = 0;
    // No word boundary: the longest registered name the text starts with.
    for (auto const& [name, entry] : commands) {
        // With "log" and "logall" registered, "logall x" runs "logall" and hands it " x", blank
        // included. The argument is cut from the text as typed and keeps its capitals.
        if (lowered.startsWith(name) && (chosen == nullptr || name.size() > chosen_length)) {
            chosen = &entry;
            chosen_length = name.size();
        }
    }
    if (chosen == nullptr)
        return;
    chosen->handler(typed.mid(chosen_length));
    // Clearing emits textChanged, which removes the filter that the command's own text had been.
    command_line->clear();
}

void application_log::list_commands()
{
    // Goes through the tee like other output, so the list reaches the window with the next flush.
    std::cout << "List of commands:" << std::endl;
    for (auto const& [name, entry] : commands) {
        // Hidden commands are left out of the list but still run when typed.
        if (entry.hidden)
            continue;
        std::cout << ("    " + name + "\n") << std::flush;
    }
}

void application_log::on_clear_clicked()
{
    if (message_box::question(window, tr("Clear application logs"),
                              tr("Do you really want to clear the application logs?"),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    for (source& each : sources) {
        // Text and view are cleared together; otherwise the next filter change would bring the old
        // lines back.
        each.text.clear();
        each.view->clear();
    }
}

}  // namespace vg
