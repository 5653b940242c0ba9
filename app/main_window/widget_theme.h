#pragma once
// One entry of the Theme panel: a background image and a LUT, shown as a
// thumbnail of the background that applies the theme on a click, with a
// "Save" button that replaces the pair by the current one and a trash
// button. The window connects the three buttons.

#include <QImage>
#include <QString>
#include <QWidget>

namespace vg {
class button_custom;
class button_dark;
}  // namespace vg

class widget_theme : public QWidget {
    Q_OBJECT

public:
    static constexpr int thumbnail_width = 75;
    static constexpr int thumbnail_height = 50;

    widget_theme(QString const& background, QString const& lut);
    // Reads the background for the thumbnail and builds the buttons.
    void init();

    // `picture` scaled into 75 x 50 keeping its aspect, or a black 75 x 50
    // image for a null picture.
    static QImage make_thumbnail(QImage const& picture);

    QImage thumbnail;
    QString background_path;  // "background" in the stored list
    QString lut_path;         // "lut" in the stored list
    vg::button_dark* button_delete = nullptr;
    vg::button_dark* button_update = nullptr;
    vg::button_custom* button_apply = nullptr;
};
