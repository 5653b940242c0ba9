// The header's information buttons: the About dialog with its changelog
// link, and the help page in the browser. The dialog and the changelog
// window are made once per process and shown again on later clicks; neither
// keeps the application running.

#include "main_window/main_window.h"

#include <vg/frame/dialog_about.h>
#include <vg/frame/languages.h>
#include <vg/widgets/label.h>
#include <vg/widgets/style_scrollbars.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// All three stay null until the first click that needs them and are not reset afterwards, so every
// MainWindow of the process shares them.
vg::dialog_about* about_dialog = nullptr;
vg::clickable_label* changelog_link = nullptr;
QTextEdit* changelog_window = nullptr;

}  // namespace

// The name is swapped in the text after translation, so a translation must keep the literal word
// "Halvern" for the swap to find it.
QString MainWindow::changelog_text() const
{
    QString text = tr("<div style=\"margin:2em;\"><h1>Halvern Changelog</h1>"
                      "<h3>2.6.7</h3><ul>"
                      "<li>Runs on Linux with Qt 5.15.</li>"
                      "<li>The interface speaks English, German and French; the help pages are in English and "
                      "German.</li>"
                      "<li>Themes keep a background image together with a lookup table.</li>"
                      "<li>The application log (Ctrl+Shift+L) shows every message of the program, filters them "
                      "and saves them to a file on the desktop for support.</li>"
                      "<li>The help page opens in the browser from a folder of your own.</li>"
                      "<li>The library information names the Qt version the program runs with.</li>"
                      "</ul></div>");
    // The chroma key variant wins when both flags are set. With it the heading reads "Tintwell
    // Changelog", and with neither flag the text stays as translated.
    if (chroma_key_variant)
        text.replace(QStringLiteral("Halvern"), QStringLiteral("Tintwell"));
    else if (ai_integration_enabled)
        text.replace(QStringLiteral("Halvern"), QStringLiteral("Halvern AI"));
    return text;
}

// The first click builds the dialog; every click then reconnects the link, centres the dialog over
// this window and brings it to the front.
void MainWindow::on_about_clicked()
{
    if (about_dialog == nullptr) {
        about_dialog = new vg::dialog_about(nullptr, true, QStringLiteral("#logobg{ background-image:url(:/images/Head.png);}"),
                                            97, 10);
        about_dialog->default_3rdparty_libs(true, true);
        changelog_link = new vg::clickable_label(
            QStringLiteral("<span style=\"color:#728a84; text-decoration:underline;\">") + tr("Changelog") +
            QStringLiteral("</span><br>"));
        changelog_link->setTextFormat(Qt::RichText);
        changelog_link->setCursor(Qt::PointingHandCursor);
        changelog_link->setAlignment(Qt::AlignHCenter);
        // The layout hands the label to the dialog as a child, so the two live equally long and
        // the label needs no delete of its own.
        about_dialog->layout->addWidget(changelog_link);
        // Measured after the link is added, so that the hint leaves room for it. The width gets a
        // fifth more: a hint of 500 gives 600.
        about_dialog->setFixedHeight(about_dialog->sizeHint().height());
        about_dialog->setFixedWidth(int(about_dialog->sizeHint().width() * 1.2));
    }
    // The dialog outlives a window; the link follows the window that shows it.
    disconnect(changelog_link, &vg::clickable_label::clicked, nullptr, nullptr);
    // Without the disconnect above, each About click would add a connection, and one click on the
    // link would then run the slot several times. Qt drops this one by itself when the window is
    // destroyed.
    connect(changelog_link, &vg::clickable_label::clicked, this, &MainWindow::on_changelog_clicked);

    QRect const window = geometry();
    QRect moved = about_dialog->geometry();
    // Puts the dialog's centre on the window's. A window from x 100 to 899 has its middle at 499;
    // a dialog 400 wide has right - left = 399, half of which is 199, so it starts at 300.
    moved.moveTo((window.left() + window.right()) / 2 - (moved.right() - moved.left()) / 2,
                 (window.top() + window.bottom()) / 2 - (moved.bottom() - moved.top()) / 2);
    // Moved only if the whole dialog fits on the primary screen. Over a window at the screen's
    // edge or on another screen it keeps the position it had.
    if (QScreen* screen = QGuiApplication::primaryScreen(); screen != nullptr && screen->geometry().contains(moved))
        about_dialog->setGeometry(moved);
    about_dialog->setAttribute(Qt::WA_QuitOnClose, false);
    about_dialog->show();
    about_dialog->raise();
}

void MainWindow::on_changelog_clicked()
{
    if (changelog_window == nullptr) {
        changelog_window = new QTextEdit;
        // The text is set once, when the window is made, so later clicks show it in the language
        // and with the product name of the first.
        changelog_window->setHtml(changelog_text());
        changelog_window->setWindowTitle(tr("Changelog"));
        changelog_window->resize(700, 700);
        changelog_window->setMinimumSize(200, 100);
        changelog_window->setReadOnly(true);
        vg::style_scrollbars(changelog_window);
    }
    changelog_window->setStyleSheet(QStringLiteral(
        "color:rgb(184,196,191);border-color:rgb(99,99,99);font-size:12px;background-color:rgb(47,47,47);"));
    changelog_window->setAttribute(Qt::WA_QuitOnClose, false);
    changelog_window->show();
    changelog_window->raise();
}

void MainWindow::on_help_clicked()
{
    // The pattern goes out with its %1 unfilled; choosing the page is left to open_help.
    vg::open_help(QStringLiteral(":/help/index_%1.html"));
}
