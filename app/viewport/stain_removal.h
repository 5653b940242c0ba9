#pragma once
// Stain and hole removal: small 4-connected groups of pixels in the computed
// mask, opaque dust in the background and transparent holes in the subject,
// are found and judged, and the verdict goes into the stain layer (127 no
// change, 255 make opaque, 0 make transparent, 128 both at once).
//
// A pixel's combined value is c = m + d(b) with m the mask, b the brush layer
// and d(127) = 0, d(b) = 2b - 254 otherwise. The hole search follows the
// pixels that are not opaque (c <= 254), the dust search those that are not
// transparent (c >= 1); a group smaller than its limit is removed (255 for a
// hole, 0 for dust). The searches run at the same time on two threads, each
// writing its own plane (the hole search the stain layer itself), then one
// band job combines the two planes.
//
// Groups that touch the seed rectangle are followed over the whole plane;
// pixels that no group of the rectangle reached come out 127.

#include <vg/image/image_unified.h>

#include <QRect>
#include <QString>

#include <functional>
#include <vector>

namespace mask_tools {

// The buffers remove_stains keeps between runs, so that a run at an
// unchanged size allocates nothing. Only one call may use an instance at a
// time.
struct stain_workspace {
    struct seed {
        int x;
        int y;
    };

    // The dust search's plane; the hole search writes into the stain layer.
    vg::image_unified_w8 dust_plane;
    // First-in first-out seed lists, one per search.
    std::vector<seed> seeds[2];
    // Runs on each search's own thread before it starts (0 holes, 1 dust):
    // lets tests make a search fail.
    std::function<void(int)> on_search_start;

    // The window's instance, kept for the life of the process.
    static stain_workspace& process();
};

struct stain_removal_settings {
    // Seed positions, inclusive corners; zero width or height (the null
    // rectangle too) means the whole plane.
    QRect rect;
    // The "Dust remover:" and "Hole remover:" texts. An unreadable dust text
    // counts as 0; an unreadable hole text switches both searches off.
    QString dust_text;
    QString hole_text;
    // Photo-and-mask variant without a rotated mask source: nothing to judge.
    bool mask_source_missing = false;
    // The layer is kept as it is only when both hold: a mouse button is held
    // over the main view, and the render goes into the window's own view
    // image. Any other render (a save's full-size one) runs the searches, so
    // it never merges a stale layer.
    bool mouse_held_over_view = false;
    bool render_into_view_image = false;
};

// Writes the verdict for the mask `mask` (0 transparent .. 255 opaque) and
// the brush layer `brush` (127 no change, 255 add, 0 remove) into `stains`,
// which is made photo_width x photo_height first when its size differs.
// Mask or brush layer empty or of another size leave a neutral layer.
// Throws std::bad_alloc when a plane or a seed list cannot be had; the layer
// is then neutral (all 127), never half written.
void remove_stains(vg::image_unified_w8& stains, vg::image_unified_w8 const& mask,
                   vg::image_unified_w8 const& brush, int photo_width, int photo_height,
                   stain_removal_settings const& settings, stain_workspace& workspace = stain_workspace::process());

}  // namespace mask_tools
