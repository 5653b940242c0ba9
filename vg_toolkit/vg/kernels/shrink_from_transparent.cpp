// Shrink from transparent: the member, the templates per bytes per pixel and
// the bodies. The one-byte band jobs are in shrink_from_transparent_sse2.cpp
// and shrink_from_transparent_avx2.cpp; the four-byte bodies run the jobs of
// the four-byte blur of transparent-adjacent pixels (nothing calls them but
// their template).

#include <vg/core/cpu_features.h>
#include <vg/kernels/mask_kernel_frame.h>

namespace vg {

namespace {

// The SSE2 and AVX2 bodies hand the frame the same label, so it does not tell which of them ran.
char const* const bpp1_label = "shrink_from_transparent_bpp1 total shrink";
char const* const bpp4_label = "shrink_from_transparent_bpp4 total shrink";
// Thrown for both refusals in the member: the four-byte simple kind, known at compile time, and a
// picture whose depth turns out at run time not to be one byte.
char const* const size_error = "ERROR: shrink_from_transparent currently only available for a bpp of 1.";

}  // namespace

// Checks depth and radius, then picks one of four bodies. The kind is settled at compile time,
// because each body takes one exact image type and the other branch would not compile; the
// instruction set is settled at run time.
template <class Impl>
void shrink_from_transparent_bpp1(image_unified<Impl>& img, int radius)
{
    // A FreeImage picture passes here whatever its depth, so the run-time check below is still
    // needed for it.
    static_assert(simple_bytes_v<Impl> == 1 || is_freeimage_v<Impl>, "no one-byte body for this kind");
    char const* signature = nullptr;
    if constexpr (is_freeimage_v<Impl>)
        signature = "void vg::shrink_from_transparent_bpp1(vg::image_unified<vg::image_freeimage> &, int)";
    else
        signature =
            "void vg::shrink_from_transparent_bpp1(vg::image_unified<vg::image_simple<1, unsigned char>> &, int)";
    assert_check(img.bytes_per_pixel() == 1, image_simple_header_path, 2501, signature, "img.bytes_per_pixel()==1");
    // Comes after the depth check, so the depth is checked even for radius 0. The member tests the
    // radius first and returns silently in that case.
    if (radius <= 0)
        return;
    bool const avx2 = simd_availability::instance().avx2;
    if constexpr (is_freeimage_v<Impl>) {
        if (avx2)
            shrink_from_transparent_bpp1_avx2_freeimage(img, radius);
        else
            shrink_from_transparent_bpp1_sse2_freeimage(img, radius);
    } else {
        if (avx2)
            shrink_from_transparent_bpp1_avx2_simple1(img, radius);
        else
            shrink_from_transparent_bpp1_sse2_simple1(img, radius);
    }
}

// Follows the one-byte template, for three kinds. Any other kind falls into the last branch and
// fails to compile there, since the FreeImage bodies accept no other image type.
template <class Impl>
void shrink_from_transparent_bpp4(image_unified<Impl>& img, int radius)
{
    char const* signature = nullptr;
    if constexpr (simple_bytes_v<Impl> == 4)
        signature =
            "void vg::shrink_from_transparent_bpp4(vg::image_unified<vg::image_simple<4, unsigned char>> &, int)";
    else if constexpr (is_crossbreed_v<Impl>)
        signature = "void vg::shrink_from_transparent_bpp4(vg::image_unified<vg::image_crossbreed> &, int)";
    else
        signature = "void vg::shrink_from_transparent_bpp4(vg::image_unified<vg::image_freeimage> &, int)";
    assert_check(img.bytes_per_pixel() == 4, image_simple_header_path, 2556, signature, "img.bytes_per_pixel()==4");
    if (radius <= 0)
        return;
    bool const avx2 = simd_availability::instance().avx2;
    if constexpr (simple_bytes_v<Impl> == 4) {
        if (avx2)
            shrink_from_transparent_bpp4_avx2_simple4(img, radius);
        else
            shrink_from_transparent_bpp4_sse2_simple4(img, radius);
    } else if constexpr (is_crossbreed_v<Impl>) {
        if (avx2)
            shrink_from_transparent_bpp4_avx2_crossbreed(img, radius);
        else
            shrink_from_transparent_bpp4_sse2_crossbreed(img, radius);
    } else {
        if (avx2)
            shrink_from_transparent_bpp4_avx2_freeimage(img, radius);
        else
            shrink_from_transparent_bpp4_sse2_freeimage(img, radius);
    }
}

// With a radius of at least 1 this shrinks a one-byte picture, throws, or leaves a one-byte QImage
// as it is. It does not forward to the four-byte template, which has to be called directly.
template <class Impl>
void image_ops_mask<Impl>::shrink_from_transparent(int radius)
{
    if (radius < 1)
        return;
    auto& image = this->self();
    if constexpr (simple_bytes_v<Impl> == 1) {
        shrink_from_transparent_bpp1(image, radius);
    } else if constexpr (simple_bytes_v<Impl> == 4) {
        // Depends on the kind alone, so even an empty picture gets the exception once the radius
        // is 1 or more.
        throw exception(size_error);
    } else {
        // The depth of these kinds is read at run time: a 32-bit picture gives 4 and is refused,
        // an 8-bit one gives 1 and passes.
        if (image.bytes_per_pixel() != 1)
            throw exception(size_error);
        // A one-byte QImage has no body and stays unchanged.
        if constexpr (is_freeimage_v<Impl>)
            shrink_from_transparent_bpp1(image, radius);
    }
}

// The frame takes the row job and the column job as function pointers, so a body is only a choice
// of jobs. Both must belong to the instruction set the caller tested for.
void shrink_from_transparent_bpp1_sse2_simple1(image_unified<image_simple<1, unsigned char>>& image, int radius)
{
    mask_frame::run_two_passes(image, radius, bpp1_label, shrink_from_transparent_bpp1_rows_sse2,
                               shrink_from_transparent_bpp1_columns_sse2);
}

// Call only when the AVX2 flag is set; on a processor without it the jobs would stop at an illegal
// instruction.
void shrink_from_transparent_bpp1_avx2_simple1(image_unified<image_simple<1, unsigned char>>& image, int radius)
{
    mask_frame::run_two_passes(image, radius, bpp1_label, shrink_from_transparent_bpp1_rows_avx2,
                               shrink_from_transparent_bpp1_columns_avx2);
}

// The FreeImage scratch is a 32-bit bitmap; the one-byte jobs use the first
// width bytes of its scan lines.
void shrink_from_transparent_bpp1_sse2_freeimage(image_unified<image_freeimage>& image, int radius)
{
    // These are the jobs of the simple one-byte kind; only the image type given to the frame
    // differs, so a change to a job affects both kinds.
    mask_frame::run_two_passes(image, radius, bpp1_label, shrink_from_transparent_bpp1_rows_sse2,
                               shrink_from_transparent_bpp1_columns_sse2);
}

void shrink_from_transparent_bpp1_avx2_freeimage(image_unified<image_freeimage>& image, int radius)
{
    mask_frame::run_two_passes(image, radius, bpp1_label, shrink_from_transparent_bpp1_rows_avx2,
                               shrink_from_transparent_bpp1_columns_avx2);
}

// The jobs belong to the blur of transparent-adjacent pixels, so a change made for that blur
// changes this shrink as well.
void shrink_from_transparent_bpp4_sse2_simple4(image_unified<image_simple<4, unsigned char>>& image, int radius)
{
    mask_frame::run_two_passes(image, radius, bpp4_label, blur_transparent_adjacent_bpp4_rows_sse2,
                               blur_transparent_adjacent_bpp4_columns_sse2);
}

void shrink_from_transparent_bpp4_avx2_simple4(image_unified<image_simple<4, unsigned char>>& image, int radius)
{
    mask_frame::run_two_passes(image, radius, bpp4_label, blur_transparent_adjacent_bpp4_rows_avx2,
                               blur_transparent_adjacent_bpp4_columns_avx2);
}

void shrink_from_transparent_bpp4_sse2_crossbreed(image_unified<image_crossbreed>& image, int radius)
{
    mask_frame::run_two_passes(image, radius, bpp4_label, blur_transparent_adjacent_bpp4_rows_sse2,
                               blur_transparent_adjacent_bpp4_columns_sse2);
}

void shrink_from_transparent_bpp4_avx2_crossbreed(image_unified<image_crossbreed>& image, int radius)
{
    mask_frame::run_two_passes(image, radius, bpp4_label, blur_transparent_adjacent_bpp4_rows_avx2,
                               blur_transparent_adjacent_bpp4_columns_avx2);
}

void shrink_from_transparent_bpp4_sse2_freeimage(image_unified<image_freeimage>& image, int radius)
{
    mask_frame::run_two_passes(image, radius, bpp4_label, blur_transparent_adjacent_bpp4_rows_sse2,
                               blur_transparent_adjacent_bpp4_columns_sse2);
}

void shrink_from_transparent_bpp4_avx2_freeimage(image_unified<image_freeimage>& image, int radius)
{
    mask_frame::run_two_passes(image, radius, bpp4_label, blur_transparent_adjacent_bpp4_rows_avx2,
                               blur_transparent_adjacent_bpp4_columns_avx2);
}

// There is no line for image_crossbreed, because the static_assert in the template would reject
// it.
template void shrink_from_transparent_bpp1(image_unified<image_simple<1, unsigned char>>&, int);
template void shrink_from_transparent_bpp1(image_unified<image_freeimage>&, int);
template void shrink_from_transparent_bpp4(image_unified<image_simple<4, unsigned char>>&, int);
template void shrink_from_transparent_bpp4(image_unified<image_crossbreed>&, int);
template void shrink_from_transparent_bpp4(image_unified<image_freeimage>&, int);
template void image_ops_mask<image_simple<1, unsigned char>>::shrink_from_transparent(int);
// Needed although this kind throws for every radius of 1 or more: code that calls the member on it
// must still link.
template void image_ops_mask<image_simple<4, unsigned char>>::shrink_from_transparent(int);
template void image_ops_mask<image_crossbreed>::shrink_from_transparent(int);
template void image_ops_mask<image_freeimage>::shrink_from_transparent(int);

}  // namespace vg
