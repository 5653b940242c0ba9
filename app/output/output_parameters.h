#pragma once
// The window state the output composition reads, copied into a plain record
// on the GUI thread before each composition: the save panel's options (their
// texts as typed, the panel has no validators), the subject's geometry, two
// settings and, for the composition over a background image, the
// background, the photo and its placement. Band jobs see only this record
// and the images.

#include <vg/image/image_unified.h>

#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QString>

namespace output {

// The save panel's output mode (its four exclusive radio buttons).
enum class output_mode {
    keep_size,     // "Keep original size"
    output_size,   // "X:" with the box texts
    keep_subject,  // "Keep size of subject"
    only_center,   // "Keep size, only center subject"
};

// Background type of the main view.
enum background_type : int { transparent = 0, white = 1, black = 2, background_image = 3 };

struct output_parameters {
    int background = transparent;
    output_mode mode = output_mode::keep_size;

    // "X:" box: le_output_size_x, le_output_size_y; "incl. padding:"
    // le_output_size_border in pixels (rb_output_size_px) or percent.
    QString size_x;
    QString size_y;
    QString size_border;
    bool size_border_px = true;
    // "plus margin:" le_output_keep_motive_border in pixels or percent.
    QString keep_subject_border;
    bool keep_subject_border_px = true;
    // combo_output_fit_mode: "Fill" (index 1, the default) or "Fit".
    bool fill = true;
    // cb_output_shrink_rect_as_subject_size.
    bool shrink_rect_as_subject_size = false;

    QRect subject_bounds;  // automatic bounding box, corners included
    QRectF subject_rect;   // the Shrink Mask rectangle (x, y, w, h)
    QPoint mask_shift;

    // Settings "settings_append_background_name" and
    // "fill_transparent_with_white".
    bool append_background_name = true;
    bool fill_transparent_with_white = false;

    // Composition over the background image.
    QString background_file;  // le_file_background
    int background_blur = 0;  // fader_background_blur, 0..100
    float photo_scale = 1.0f;  // the photo item's scale
    QPoint photo_offset;       // and its applied offset
    int photo_original_width = 0;
    vg::image_unified_freeimage const* background_image = nullptr;

    // The rotated photo: its colour profile is the target of the
    // background's conversion and its embedded profile goes to saved
    // results (none when null or without one).
    vg::image_unified_freeimage const* photo = nullptr;
    // Where the background's colours go instead of the photo's profile: the
    // display's, for the output view, whose photo layer shows display
    // colours (null for files).
    void* background_profile = nullptr;

    // A FreeImage result of the source's own size, unchanged in its
    // geometry ("Keep original size"), may share the source's pixels
    // instead of copying them: the result then writes through to the
    // source and must not outlive it.
    bool result_may_share_source = false;
};

}  // namespace output
