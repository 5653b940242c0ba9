// Saving the application log to the desktop and the network report. Both
// are made only when the user asks, and stay on this machine: they name
// interfaces, hardware and IP addresses, the install folder and log lines.
// The report reads the interface list; it opens no socket.

#include <vg/frame/application_log.h>

#include <vg/widgets/message_box.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QNetworkInterface>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextOption>

#include <cmath>

namespace vg {

namespace {

// Frames the network report and precedes the heading of each further source in the log file.
QString const separator = QString(80, QLatin1Char('-'));

// Joins the names of the set flags with "|", or returns an empty string when none of the listed
// flags is set.
QString flag_names(QNetworkInterface::InterfaceFlags flags)
{
    struct named {
        QNetworkInterface::InterfaceFlag flag;
        char const* name;
    };
    // The array fixes the order of the names, whatever the bit values: an interface that is up,
    // running and able to multicast gives "IsUp|IsRunning|CanMulticast". A flag without an entry
    // here would be left out of the report.
    named const order[] = {
        {QNetworkInterface::IsUp, "IsUp"},
        {QNetworkInterface::IsRunning, "IsRunning"},
        {QNetworkInterface::CanBroadcast, "CanBroadcast"},
        {QNetworkInterface::IsLoopBack, "IsLoopBack"},
        {QNetworkInterface::IsPointToPoint, "IsPointToPoint"},
        {QNetworkInterface::CanMulticast, "CanMulticast"},
    };
    QStringList names;
    for (named const& each : order)
        if (flags.testFlag(each.flag))
            names << QString::fromLatin1(each.name);
    return names.join(QLatin1Char('|'));
}

}  // namespace

QString application_log::network_report()
{
    QString report;
    for (QNetworkInterface const& interface : QNetworkInterface::allInterfaces()) {
        report += QStringLiteral("Interface: ") + interface.name() + QStringLiteral(" (") +
                  interface.humanReadableName() + QStringLiteral(") HW: ") + interface.hardwareAddress() +
                  QLatin1Char('\n');
        report += QLatin1Char('\t') + flag_names(interface.flags()) + QLatin1Char('\n');
        for (QNetworkAddressEntry const& entry : interface.addressEntries())
            report += QStringLiteral("\tAddress: ") + entry.ip().toString() + QLatin1Char('/') +
                      QString::number(entry.prefixLength()) + QLatin1Char('\n');
    }
    return report;
}

QString application_log::log_file_text()
{
    QString const application = QCoreApplication::applicationName();
    QString text = QStringLiteral("Application: ") + application + QStringLiteral(" (") +
                   QCoreApplication::applicationVersion() + QStringLiteral(")\n");
    text += QStringLiteral("Installed at: ") + QCoreApplication::applicationDirPath() + QLatin1Char('\n');
    text += QStringLiteral("Date: ") + QDateTime::currentDateTime().toString(Qt::TextDate) + QLatin1Char('\n');
    text += separator + QLatin1Char('\n');
    text += network_report();
    text += separator + QStringLiteral("\n\n");
    // The application's own source comes first and without a heading, since the top of the file
    // names it already; the loop below skips its key so that it is not written twice. The text
    // comes from `source::text`, not from the view, so a filter does not shorten the file.
    text += source_for(application).text;
    for (auto each = sources.cbegin(); each != sources.cend(); ++each) {
        if (each.key() == application)
            continue;
        text += QStringLiteral("\n\n") + separator + QStringLiteral("\nApplication: ") + each.key() +
                QLatin1Char('\n') + each.value().text;
    }
    return text;
}

QString application_log::save_log()
{
    // The seconds since the epoch keep saves of different seconds apart; a second save within the
    // same second opens the same name and replaces the first file.
    QString const path = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + QLatin1Char('/') +
                         QCoreApplication::applicationName() + QStringLiteral(" Log ") +
                         QString::number(QDateTime::currentSecsSinceEpoch()) + QStringLiteral(".log");
    // Converted before the write so that sizes are counted in bytes, as QFile::write counts them;
    // "ä" is one QChar but two bytes in UTF-8.
    QByteArray const bytes = log_file_text().toUtf8();

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        message_box::warning(window, tr("Failed to save application logs"),
                             tr("Can't save the application logs to\n%1\n\nYou might not have write permission or "
                                "the disk might be full.")
                                 .arg(path),
                             QMessageBox::Ok);
        // The empty path tells on_save_clicked() that the warning has been shown and that there is
        // no file to announce.
        return QString();
    }
    qint64 const written = file.write(bytes);
    if (written != bytes.size())
        message_box::warning(window, tr("Failed to save application logs"),
                             tr("Failed to write the complete application logs to\n%1\n\nCould only write %2/%3 "
                                "bytes. The disk might be full.")
                                 .arg(path, QString::number(written), QString::number(bytes.size())),
                             QMessageBox::Ok);
    if (!file.flush())
        qDebug("Failed to flush logfile QFile instance.");
    file.close();
    return path;
}

void application_log::on_save_clicked()
{
    QString const path = save_log();
    if (!path.isEmpty())
        message_box::information(window, tr("Application logs saved"),
                                 tr("The application logs were saved to\n%1").arg(path), QMessageBox::Ok);
}

void application_log::on_network_report_clicked()
{
    auto* report = new QTextEdit;
    report->setReadOnly(true);
    report->setWindowTitle(tr("Network report"));
    report->setWindowModality(Qt::ApplicationModal);
    // The window has no parent that would delete it, so closing it has to. show() below returns at
    // once, and the local pointer is not kept.
    report->setAttribute(Qt::WA_DeleteOnClose);
    // Lines must stay unwrapped for the size computed below: only then is the document's ideal
    // width that of its longest line.
    report->setWordWrapMode(QTextOption::NoWrap);
    report->setLineWrapMode(QTextEdit::NoWrap);
    QFont font = report->font();
    // Set before the text is measured, because the font decides the width and height of the
    // document.
    font.setFamily(QStringLiteral("monospace"));
    report->setFont(font);
    report->setPlainText(network_report());
    report->setMinimumSize(report->sizeHint());
    // Opens at the size of its text (the longest line, every line), as far
    // as the screen allows; the scroll bars take over beyond that.
    QTextDocument const& text = *report->document();
    int const frame = 2 * report->frameWidth();
    // Fractions are rounded up so that the last pixel is not cut off. Room for both scroll bars is
    // added even if neither is needed, so that one bar appearing does not take space from the text
    // and force the other.
    QSize wanted(int(std::ceil(text.idealWidth())) + frame + report->verticalScrollBar()->sizeHint().width(),
                 int(std::ceil(text.size().height())) + frame + report->horizontalScrollBar()->sizeHint().height());
    // Each side is limited separately to nine tenths of the usable screen: an area of 1920x1040
    // allows at most 1728x936. Without a primary screen the wanted size stands.
    if (QScreen const* screen = QGuiApplication::primaryScreen())
        wanted = wanted.boundedTo(screen->availableGeometry().size() * 9 / 10);
    // The minimum is applied last, so it wins over the screen limit, and a very short report still
    // opens at the editor's usual size.
    report->resize(wanted.expandedTo(report->minimumSize()));
    report->show();
}

}  // namespace vg
