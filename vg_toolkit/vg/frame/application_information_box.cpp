/*
 * Builds a plain-text report of system, compiler, application and component versions, and ties it
 * to a keyboard shortcut. The compiler and build time are fixed when this unit is compiled; the
 * rest is gathered at each activation.
 */
#include <vg/frame/application_information_box.h>

#include <vg/frame/git_version.h>
#include <vg/widgets/message_box.h>

#include <QCoreApplication>
#include <QPointer>
#include <QShortcut>
#include <QSysInfo>
#include <QWidget>

namespace vg {

namespace {

#if defined(__clang__)
// Clang defines __GNUC__ too, so it has to be tested first.
char const compiler_line[] = "Compiler: Clang \"" __clang_version__ "\"\n";
#elif defined(__GNUC__)
char const compiler_line[] = "Compiler: GCC \"" __VERSION__ "\"\n";
#else
char const compiler_line[] = "Compiler: unknown \"\"\n";
#endif

// "Mmm dd yyyy hh:mm:ss", the day padded with a blank.
char const build_time[] = __DATE__ " " __TIME__;

}  // namespace

QString application_information_box::text(QMap<QString, QString> const& extra)
{
    QString text = QStringLiteral("OS: %1\n").arg(QSysInfo::prettyProductName());
    text += QStringLiteral("ABI: %1\n").arg(QSysInfo::buildAbi());
    text += QString::fromLatin1(compiler_line);
    // The two-argument arg() fills both places in one pass, so a "%2" inside the application name
    // stays as it is.
    text += QStringLiteral("\nApplication: %1\nVersion: %2\n")
                .arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion());
    text += QStringLiteral("Build: ") + QString::fromLatin1(build_time) + QLatin1Char('\n');
    text += QLatin1Char('\n') + QString::fromStdString(git_version::versions_formatted());
    if (!extra.isEmpty()) {
        text += QLatin1Char('\n');
        // QMap iterates in key order, so the added lines come out sorted.
        for (auto each = extra.cbegin(); each != extra.cend(); ++each)
            text += QStringLiteral("%1:\t\t%2\n").arg(each.key(), each.value());
    }
    return text;
}

void application_information_box::install(QWidget* parent, QMap<QString, QString> extra)
{
    auto* shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+G")), parent);
    shortcut->setContext(Qt::ApplicationShortcut);
    QPointer<QWidget> const owner(parent);
    // The lambda holds its own copy of extra, and the connection ends with the shortcut, which
    // parent owns.
    QObject::connect(shortcut, &QShortcut::activated, shortcut, [owner, extra] {
        message_box::information(owner, QObject::tr("Application Information"), text(extra), QMessageBox::Ok);
    });
}

}  // namespace vg
