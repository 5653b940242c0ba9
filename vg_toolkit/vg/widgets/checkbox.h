#pragma once
// Check boxes in the toolkit's dark style.
//   checkbox       styled QCheckBox: indicator from the ":/gui/checkbox/"
//                  images, from the owner's images, or a plain coloured square
//   checkbox_flat  paints one of three owner pictures over the indicator

#include <QCheckBox>
#include <QColor>
#include <QImage>
#include <QString>

namespace vg {

class checkbox : public QCheckBox {
    Q_OBJECT

public:
    explicit checkbox(QString const& text = QString(), QWidget* parent = nullptr, bool checked = false);

    // Rebuilds the style sheet. An indicator colour of rgba(0,0,0,0) with no
    // images selects the resource images; an unchecked image is only used
    // together with a checked one.
    void init(int spacing, QColor const& indicator_color, QString const& checked_image,
              QString const& unchecked_image, QColor const& text_color);
};

class checkbox_flat : public checkbox {
    Q_OBJECT

public:
    // The pictures are drawn 14 pixels high (wider ones capped at 9999 wide)
    // with the proportions of the checked picture, at the left edge in place
    // of the indicator; the text follows them.
    checkbox_flat(QString const& text, QImage checked, QImage unchecked, QImage disabled,
                  QWidget* parent = nullptr);

    // The size the pictures are drawn at; empty without a checked picture.
    QSize picture_size() const;

    QImage image_checked;
    QImage image_unchecked;
    QImage image_disabled;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace vg
