#include "viewport/vg_graphics_view.h"

vg_graphics_view::vg_graphics_view(QGraphicsScene* scene) : QGraphicsView(scene) {}
