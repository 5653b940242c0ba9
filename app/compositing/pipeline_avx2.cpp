// The compositing run's AVX2 build: the baseline source with gathered table
// reads and the eight-pixel photo blend. Plain pointers only (see
// view_kernels.h).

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
