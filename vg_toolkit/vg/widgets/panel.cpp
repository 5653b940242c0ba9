/*
 * Nests the content in a styled inner widget, and that in an outer layout without margins or
 * spacing.
 */
#include <vg/widgets/panel.h>

#include <QVBoxLayout>

namespace vg {

panel::panel(QWidget* content, bool topless) : QWidget(nullptr), inner(new QWidget)
{
    auto* outer_layout = new QVBoxLayout(this);
    outer_layout->setSpacing(0);
    outer_layout->setContentsMargins(0, 0, 0, 0);

    QString const suffix = topless ? "_topless" : "";
    // A plain QWidget: the style sheet draws its border image.
    inner->setObjectName("vg--panel" + suffix);
    // The suffix goes into both the selector and the picture name. Selecting by object name keeps
    // the border off the content's own widgets.
    setStyleSheet(QString("#vg--panel%1 {border-style:solid; border-width:3px; "
                          "border-image:url(:/gui/panel/border%1.png) 3 stretch;}")
                      .arg(suffix));

    auto* inner_layout = new QVBoxLayout(inner);
    inner_layout->setSpacing(0);
    inner_layout->setContentsMargins(3, topless ? 0 : 3, 3, 3);
    // The layout makes inner the content's parent, so the content is deleted with the panel.
    inner_layout->addWidget(content, 1);
    outer_layout->addWidget(inner, 1);
}

}  // namespace vg
