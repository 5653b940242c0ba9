#include "viewport/vg_graphics_view_navigation.h"

#include "viewport/vg_graphics_view.h"

vg_graphics_view_navigation::vg_graphics_view_navigation(vg_graphics_view* main)
    : QGraphicsView(main->scene()), main_view(main)
{
    setStyleSheet(QStringLiteral("background-color:rgb(0,0,0);"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}
