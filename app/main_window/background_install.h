#pragma once
// Making a freshly read picture the window's background, without the
// window: the picture at 32 bits per pixel with its transform towards the
// display, its copy in display colours and the view image drawn from that
// copy. Stepping through a folder installs pictures of one size again and
// again, so the copy and the view image are written into the blocks they
// already have whenever the size is unchanged.

#include <vg/image/image_unified.h>

#include <lcms2.h>

namespace background_install {

struct pictures {
    vg::image_unified<vg::image_freeimage>& background;
    vg::image_unified<vg::image_freeimage>& display;
    vg::image_unified<vg::image_crossbreed>& view_image;
};

// `picture` replaces the background (pixels, tags, file-kind flags); a null
// display profile leaves the display copy in the picture's own colours.
void install(vg::image_unified<vg::image_freeimage>&& picture, cmsHPROFILE display_profile, pictures const& into);

// The view image of a 32-bit picture, in `view_image`'s own block when the
// size is unchanged and the block is not shared.
void to_view_image(vg::image_unified<vg::image_freeimage> const& picture,
                   vg::image_unified<vg::image_crossbreed>& view_image);

}  // namespace background_install
