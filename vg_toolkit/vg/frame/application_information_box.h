#pragma once
// The hidden support box: Ctrl+Shift+G anywhere in the application shows
// the operating system, the build and the component versions.

#include <QMap>
#include <QString>

class QWidget;

namespace vg {

class application_information_box {
public:
    application_information_box() = delete;

    // An application-wide Ctrl+Shift+G shortcut owned by `parent`; each
    // activation builds the box afresh with `extra` as added lines.
    static void install(QWidget* parent, QMap<QString, QString> extra);

    // The box's text.
    static QString text(QMap<QString, QString> const& extra);
};

}  // namespace vg
