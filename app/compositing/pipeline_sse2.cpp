// The compositing run's baseline build (SSE4.1): its kernels and its entry.

#include "compositing/pipeline.h"
#include "compositing/view_kernels.h"

#include <smmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace compositing_sse2 {

#include "compositing/view_kernels.inc"

}  // namespace compositing_sse2

compositing::view_kernel_set const& compositing::view_kernels_sse2()
{
    // The entries are positional: photo, mask, composite, highlight. The set must be static
    // because build_sse2 stores its address for the life of the program.
    static view_kernel_set const set{compositing_sse2::update_images_photo_kernel,
                                     compositing_sse2::update_images_mask_kernel,
                                     compositing_sse2::update_images_composite_kernel,
                                     compositing_sse2::update_images_highlight_kernel};
    return set;
}

void update_images_sse2(update_images_record<MainWindow>& params, bool fast)
{
    // build_sse2 hands over this build's own last blur value and key colour, so a run here leaves
    // those of the AVX2 build unchanged.
    compositing::update_images_window(params, fast, compositing::build_sse2());
}
