// The caption of "Keep original size": the size and aspect ratio it keeps.

#include "main_window/main_window.h"

#include "viewport/vg_graphics_view.h"

#include <vg/widgets/radio.h>

#include <numeric>

// The background's size is quoted when one is loaded and background_type is 3, otherwise the
// photo's.
void MainWindow::set_output_text() const
{
    if (rb_output_keep_size == nullptr)
        return;
    if (!photo) {
        rb_output_keep_size->setText(tr("Keep original size"));
        return;
    }
    bool const background_shown = background && view != nullptr && view->background_type == 3;
    int const w = background_shown ? background.width() : photo.width();
    int const h = background_shown ? background.height() : photo.height();
    // 1920x1080 has the divisor 120 and reads 16:9. If both sizes are 0, g is 0 too, and the tests
    // below print 0:0 instead of dividing by it.
    int const g = w == 0 ? h : h == 0 ? w : std::gcd(w, h);
    rb_output_keep_size->setText(tr("Keep original size (%1x%2 - aspect ratio: %3:%4)")
                                     .arg(w)
                                     .arg(h)
                                     .arg(g != 0 ? w / g : 0)
                                     .arg(g != 0 ? h / g : 0));
}
