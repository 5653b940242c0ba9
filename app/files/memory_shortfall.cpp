/*
 * Runs one step of loading a picture and turns a memory shortage in it into a false return instead
 * of an exception. The outermost call on a thread does the recovery: it empties the window first,
 * then reports the path with the size from the header. Nested calls let exceptions pass up to it.
 */
#include "files/memory_shortfall.h"

#include "files/image_file_loading.h"
#include "files/image_size_refusal.h"
#include "main_window/main_window.h"

#include <vg/image/out_of_memory.h>
#include <vg/widgets/lineedit.h>

#include <new>
#include <system_error>

namespace memory_shortfall {

namespace {

// Above 0 while a step runs on this thread; each thread counts its own nesting.
thread_local int depth = 0;

}  // namespace

bool within(MainWindow& window, QString const& path, std::function<void()> const& step)
{
    if (depth > 0) {
        step();
        return true;
    }
    bool ran_out = false;
    {
        ++depth;
        // Lowers the count on every way out, also when an exception not caught here passes
        // through; it is lowered before the window is emptied below.
        struct leaving {
            ~leaving() { --depth; }
        } const leave;
        vg::out_of_memory_watch const watch;
        try {
            step();
        } catch (std::bad_alloc const&) {
            ran_out = true;
        } catch (std::system_error const& e) {
            // A thread the system would not start (its stack found no room).
            qWarning("%s: %s", qUtf8Printable(path), e.what());
            ran_out = true;
        }
        // Asked while the watch still exists, so that a shortage that threw nothing counts too.
        ran_out = ran_out || watch.ran_out();
    }
    if (!ran_out)
        return true;
    qCritical("Out of memory while %s was taken in; the window lets go of its subject.", qUtf8Printable(path));
    window.let_go_of_subject();
    image_size_refusal::show_out_of_memory(path, vg::header_size(path).value_or(vg::image_size{}));
    return false;
}

}  // namespace memory_shortfall

void MainWindow::let_go_of_subject()
{
    image_file_loading::forget_handed_over();
    photo_original = vg::image_unified<vg::image_freeimage>();
    photo = vg::image_unified<vg::image_freeimage>();
    mask_photo = vg::image_unified<vg::image_freeimage>();
    for (vg::image_unified_w8* plane :
         {&mask_plane, &image_mask_rotated, &image_mask_optimized, &brush_layer, &stains_layer, &image_mask_polygons})
        *plane = vg::image_unified_w8();
    image_view = vg::image_unified<vg::image_crossbreed>();
    image_view_external = vg::image_unified<vg::image_crossbreed>();
    // No path is left that a save could write the half-loaded subject's side
    // file or result to.
    photo_path.clear();
    mask_path.clear();
    brush_path.clear();
    photo_time = image_file_loading::file_state();
    mask_time = image_file_loading::file_state();
    last_brush_file.clear();
    last_brush_record.clear();
    if (le_file_photo != nullptr)
        le_file_photo->clear();
    if (le_file_mask != nullptr)
        le_file_mask->clear();
    markings_changed = false;
    settings_changed = false;
    // Composing the emptied window may run short again; this is swallowed so that the caller still
    // reaches its message.
    try {
        update_images();
    } catch (std::bad_alloc const&) {
    }
}
