#pragma once
// One button of the thumbnail strip: the base name of a photo (in the
// photo-and-mask variant of a photo and mask pair) over the thumbnail its
// side file holds. A click loads the pair (MainWindow::on_thumbnail_clicked).

#include <QPushButton>
#include <QSize>
#include <QString>

class QLayout;
class QPaintEvent;

namespace vg {
class label;
}

class widget_thumbnail : public QPushButton {
    Q_OBJECT

public:
    widget_thumbnail(QString photo_path, QString mask_path, QWidget* parent);

    // Shows the photo's base name, bold when the pair is in the image buffer.
    vg::label* label = nullptr;
    QString photo_path;
    // The mask shot of the pair; the photo path again outside the
    // photo-and-mask variant.
    QString mask_path;
    // AI variant: the photo's side file holds an RGB picture.
    bool rgb_brush = false;
    // While a click of this button is handled: the strip may be rebuilt
    // meanwhile, and the button must then outlive the handler.
    bool click_running = false;

    // Longest base name, in pixels, that is still centred in the label.
    static constexpr int centred_name_width = 76;

    // Shows the pair as a button made now would: its name bold or not by
    // the image buffer as it is now, and (AI variant) the mark of what its
    // side file holds, asked of exiftool again only when that file changed.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The name in the label's font: bold for a pair in the image buffer;
    // a long name is right-aligned.
    void show_name(bool in_buffer);
    // rgb_brush from the side file, unless it is as it was when last read.
    void read_side_file_mark();
    // The mask path's key in the window's thumbnail cache.
    QString cache_key;
    bool name_shown = false;
    bool name_bold = false;
    // Size and time of the side file when rgb_brush was asked for (-1: not
    // there).
    bool side_file_read = false;
    qint64 side_file_size = -1;
    qint64 side_file_time = -1;
};

// The size a width x height picture takes in a thumbnail: 75 pixels wide
// when it is wider than 3:2, 50 high otherwise (truncated).
QSize thumbnail_fit(int width, int height);

// Whether the side file of a photo holds an AI mask: it exists and its
// picture is a colour one. Asks exiftool, so not for a paint path.
bool side_file_holds_ai_mask(QString const& photo_path);

// Repaints every button of the thumbnail strip; a null layout does nothing.
void repaint_thumbnails(QLayout* layout);
