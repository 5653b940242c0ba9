/*
 * Builds a single QPalette from a few shared colours and installs it for widgets and tool tips
 * alike. Roles are first set for all colour groups, then some are overridden for the disabled
 * group, and that order has to stay.
 */
#include <vg/widgets/dark_palette.h>

#include <QApplication>
#include <QToolTip>

namespace vg {

QPalette dark_palette()
{
    QColor const window(47, 47, 47);
    QColor const text(198, 213, 210);
    QColor const field(38, 38, 38);
    QColor const frame(99, 99, 99);
    QColor const grey(129, 136, 133);
    // The same grey as above at alpha 127, about half opacity.
    QColor const disabled_text(129, 136, 133, 127);

    QPalette p;
    // All groups first, then what differs when disabled.
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, field);
    p.setColor(QPalette::AlternateBase, QColor(36, 36, 36));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::PlaceholderText, grey);
    p.setColor(QPalette::Button, QColor(36, 36, 36));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(240, 240, 240));
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    // The selection swaps the scheme: the pale text colour becomes the background, with black on
    // top.
    p.setColor(QPalette::Highlight, text);
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::Link, QColor(222, 222, 222));
    p.setColor(QPalette::LinkVisited, grey);
    // Bevels of widgets the style sheets leave to the platform style.
    p.setColor(QPalette::Light, frame);
    p.setColor(QPalette::Midlight, QColor(75, 75, 75));
    p.setColor(QPalette::Mid, QColor(60, 60, 60));
    p.setColor(QPalette::Dark, QColor(25, 25, 25));
    p.setColor(QPalette::Shadow, Qt::black);

    // setColor() without a group writes the disabled group too, so these overrides would be lost
    // if they came before the general settings.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::PlaceholderText})
        p.setColor(QPalette::Disabled, role, disabled_text);
    // A disabled field takes the window's colour and so blends into it.
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    p.setColor(QPalette::Disabled, QPalette::Highlight, frame);
    return p;
}

void install_dark_palette()
{
    QPalette const p = dark_palette();
    QApplication::setPalette(p);
    QToolTip::setPalette(p);
}

}  // namespace vg
