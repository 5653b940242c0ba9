#pragma once
// Radio button in the toolkit's dark style, indicators from ":/gui/radio/".

#include <QRadioButton>
#include <QString>

namespace vg {

class radio : public QRadioButton {
    Q_OBJECT

public:
    explicit radio(QString const& text = QString(), QWidget* parent = nullptr);

    // Rebuilds the style sheet; call it again after changing spacing.
    void init();

    // Pixels between indicator and text.
    int spacing = 4;
};

}  // namespace vg
