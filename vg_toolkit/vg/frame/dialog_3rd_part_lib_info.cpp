/*
 * Builds a dialog as one vertical column that grows by a box per library. The constructor puts in
 * the heading and the Qt entry through the same add_library() that callers use afterwards, so Qt
 * stays on top. exec() then freezes the size and runs the dialog, which is why libraries have to
 * be added before it.
 */
#include <vg/frame/dialog_3rd_part_lib_info.h>
#include <vg/widgets/modal_loop.h>

#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QTextEdit>
#include <QVBoxLayout>

namespace vg {

dialog_3rd_part_lib_info::dialog_3rd_part_lib_info(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("About 3rd party libraries"));
    setStyleSheet("QDialog{background-color:rgb(47,47,47); color:rgb(198,213,210);}");
    layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 10, 20, 10);
    layout->setSpacing(10);

    auto* heading = new QLabel(tr("%1 uses the following open source and/or 3rd party libraries:")
                                   .arg(QGuiApplication::applicationDisplayName()),
                               this);
    heading->setStyleSheet(QStringLiteral("font-size:16px;"));
    layout->addWidget(heading);

    // The Qt this process runs, not the one it was built against.
    add_library({QStringLiteral("Qt ") + QString::fromLatin1(qVersion()),
                 tr("This software dynamically links to Qt which is licensed under the LGPL license.") +
                     QLatin1Char('\n') + tr("The source code of Qt is available at https://download.qt.io/."),
                 QString()});
}

void dialog_3rd_part_lib_info::add_library(library const& entry)
{
    // Created without a parent; addLayout() at the end hands it to the dialog's layout, which then
    // owns it.
    auto* box = new QVBoxLayout;
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(5);

    auto* name = new QLabel(entry.name, this);
    name->setStyleSheet(QStringLiteral("font-size:14px; font-weight:bold;"));
    box->addWidget(name);
    auto* text = new QLabel(entry.text, this);
    text->setStyleSheet(QStringLiteral("font-size:12px;"));
    box->addWidget(text);

    if (!entry.license_resource.isEmpty()) {
        QString license;
        QFile file(entry.license_resource);
        // A licence that cannot be opened still gets its view, showing the path that failed in
        // place of the text.
        if (file.open(QIODevice::ReadOnly))
            license = QString::fromUtf8(file.readAll().constData());
        else
            license = QStringLiteral("Could not open license text resource at ") + entry.license_resource;
        auto* view = new QTextEdit(this);
        view->setReadOnly(true);
        view->setPlainText(license);
        box->addWidget(view);
    }
    layout->addLayout(box);
}

int dialog_3rd_part_lib_info::exec()
{
    // Taken here rather than in the constructor, so that the hint covers the libraries added
    // since.
    setFixedSize(sizeHint());
    // The qualified call reaches the base class; a plain exec() would come back to this override
    // and recurse without end.
    return in_modal_loop([this] { return QDialog::exec(); });
}

}  // namespace vg
