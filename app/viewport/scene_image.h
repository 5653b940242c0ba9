#pragma once
// The one item of a viewport scene. It has no picture of its own: it shows
// the main window's current view image.

#include <QGraphicsItem>

class scene_image : public QGraphicsItem {
public:
    scene_image() = default;
    ~scene_image() override = default;

    // The extent of the current view mode's picture.
    QRectF boundingRect() const override;
    void paint(QPainter* painter, QStyleOptionGraphicsItem const* option, QWidget* widget) override;

    // Display scale of the photo over the background image (1: photo width
    // equals background width).
    float scale = 1.0f;
    // Pending offset over the background in background pixels, and the one
    // painting uses (copied from the pending one by the window).
    int offset_x = 0;
    int offset_y = 0;
    int applied_offset_x = 0;
    int applied_offset_y = 0;
};
