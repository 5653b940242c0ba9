#pragma once
// Thin dark scroll bars (11 pixels, grey rounded handle, no arrow buttons)
// for any scroll area: the main view, the panel column, the thumbnail strip,
// text panes. Both bars get a "fusion" style owned by the area, so the
// look does not depend on the platform's style.

#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>

namespace vg {

extern char const* const scrollbar_style_vertical;
extern char const* const scrollbar_style_horizontal;

template <typename T>
void style_scrollbars(T* area)
{
    QStyle* const style = QStyleFactory::create("fusion");
    if (style)
        style->setParent(area);
    area->verticalScrollBar()->setStyle(style);
    area->verticalScrollBar()->setStyleSheet(scrollbar_style_vertical);
    area->horizontalScrollBar()->setStyle(style);
    area->horizontalScrollBar()->setStyleSheet(scrollbar_style_horizontal);
}

}  // namespace vg
