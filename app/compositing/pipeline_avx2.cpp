// The compositing run's AVX2 build: the baseline source with gathered table
// reads and the eight-pixel photo blend. Plain pointers only (see
// view_kernels.h). The entry only forwards to the run, which is compiled
// for the baseline (see pipeline.h).

#include "compositing/pipeline.h"
#include "compositing/view_kernels.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace compositing_avx2 {

#include "compositing/view_kernels.inc"

}  // namespace compositing_avx2

compositing::view_kernel_set const& compositing::view_kernels_avx2()
{
    static view_kernel_set const set{compositing_avx2::update_images_photo_kernel,
                                     compositing_avx2::update_images_mask_kernel,
                                     compositing_avx2::update_images_composite_kernel,
                                     compositing_avx2::update_images_highlight_kernel};
    return set;
}

void update_images_avx2(update_images_record<MainWindow>& params, bool fast)
{
    compositing::update_images_window(params, fast, compositing::build_avx2());
}
