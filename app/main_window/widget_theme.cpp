/*
 * Builds one theme entry in two stages: the constructor just stores and logs the two paths, and
 * init() reads the background, turns it into the thumbnail and lays out the buttons. The button
 * pointers are null until init() has run, so anything that connects them has to come after it. The
 * thumbnail is kept as a member because the apply button's paint callback draws from it at each
 * repaint.
 */
#include "main_window/widget_theme.h"

#include "files/image_file_loading.h"

#include <vg/data/qstring_stream.h>
#include <vg/widgets/button.h>
#include <vg/widgets/button_dark.h>

#include <QGridLayout>
#include <QPainter>

#include <iostream>

widget_theme::widget_theme(QString const& background, QString const& lut)
    : background_path(background), lut_path(lut)
{
    std::cout << "background_path" << ": " << background_path << " " << "lut_path" << ": " << lut_path << " "
              << std::endl;
}

QImage widget_theme::make_thumbnail(QImage const& picture)
{
    if (picture.isNull()) {
        QImage black(thumbnail_width, thumbnail_height, QImage::Format_ARGB32);
        black.fill(QColor(0, 0, 0));
        return black;
    }
    // The result may be smaller than the box on one side: 3000 x 2000 gives 75 x 50, but 2000 x
    // 2000 gives 50 x 50.
    return picture.scaled(thumbnail_width, thumbnail_height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void widget_theme::init()
{
    QImage picture;
    if (!background_path.isEmpty()) {
        image_file_loading::photo_image image =
            image_file_loading::load_image_with_file_kind(background_path, false, false, true);
        // When this fails, picture stays null and the thumbnail turns out black, as it does for an
        // empty path.
        if (image_file_loading::to_photo_form(image))
            picture = static_cast<QImage const&>(image.to_crossbreed().impl);
    }
    thumbnail = make_thumbnail(picture);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(4);

    button_apply = new vg::button_custom(QString(), this);
    button_apply->setFixedHeight(50);
    button_apply->setToolTip(QWidget::tr("Apply theme (loads lookup table and background image)"));
    button_apply->custom_paint = [this](QPainter& painter) {
        int const width = button_apply->width();
        int const height = button_apply->height();
        painter.setPen(QColor(0, 0, 0));
        painter.setBrush(QColor(0, 0, 0));
        painter.drawRect(0, 0, width - 1, height - 1);
        // Centred over the black fill: a thumbnail 50 wide on a button 120 wide starts at x = 35.
        painter.drawImage((width - thumbnail.width()) / 2, (height - thumbnail.height()) / 2, thumbnail);
    };
    grid->addWidget(button_apply, 0, 0, 1, 2, Qt::AlignTop);

    button_update = new vg::button_dark(QWidget::tr("Save"), this);
    button_update->setToolTip(
        QWidget::tr("Update theme with current lookup table (Photo section) and background image"));
    button_update->setFixedHeight(22);
    // setStyleSheet replaces the whole sheet, so the padding is appended to the button's own.
    button_update->setStyleSheet(button_update->styleSheet() +
                                 QStringLiteral("QPushButton{padding-left:0.25em; padding-right:0.25em;}"));
    grid->addWidget(button_update, 1, 0);

    button_delete = new vg::button_dark(this);
    button_delete->setFixedSize(23, 22);
    button_delete->setToolTip(QWidget::tr("Delete theme"));
    button_delete->set_icon(QStringLiteral(":/images/trash.png"), -1, -1, 0xFFF0F0F0, 0xFF818885);
    grid->addWidget(button_delete, 1, 1);
}
