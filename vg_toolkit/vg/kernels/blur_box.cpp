// Box blur: the member, the templates per bytes per pixel and the bodies.
// The band jobs are in blur_box_sse2.cpp and blur_box_avx2.cpp.

#include <vg/core/cpu_features.h>
#include <vg/kernels/mask_kernel_frame.h>

namespace vg {

namespace {

char const* const box_blur_size_error = "ERROR: box blur currently only available for a bpp of 1 or 4.";

}  // namespace

// Runs the AVX2 body if the processor has it, otherwise the SSE2 one. A radius of 0 or less leaves
// the image untouched, but only after the pixel-size check has run.
template <class Impl>
void blur_box_bpp1(image_unified<Impl>& img, int radius, bool rows, bool columns)
{
    // Stops the build for other rasters; the bodies called below take only image_simple<1,
    // unsigned char>.
    static_assert(simple_bytes_v<Impl> == 1, "the one-byte box blur exists for the one-byte raster only");
    assert_check(img.bytes_per_pixel() == 1 || img.bytes_per_pixel() == 4, image_simple_header_path, 2112,
                 "void vg::blur_box_bpp1(vg::image_unified<vg::image_simple<1, unsigned char>> &, int, bool, bool)",
                 "img.bytes_per_pixel()==1||img.bytes_per_pixel()==4");
    if (radius <= 0)
        return;
    if (simd_availability::instance().avx2)
        blur_box_bpp1_avx2(img, radius, rows, columns);
    else
        blur_box_bpp1_sse2(img, radius, rows, columns);
}

// The instruction set is chosen separately for each raster type, because each body takes one
// concrete image_unified. The tests are `if constexpr` so that calls meant for the other types are
// discarded; under a plain `if` they would have to compile for this Impl too, and would not.
template <class Impl>
void blur_box_bpp4(image_unified<Impl>& img, int radius, bool rows, bool columns)
{
    // Only text for assert_check, picked at compile time so that a failure names the instantiated
    // type. A new raster type needs its own branch here and below, since the last else stands for
    // FreeImage.
    char const* signature = nullptr;
    if constexpr (simple_bytes_v<Impl> == 4)
        signature = "void vg::blur_box_bpp4(vg::image_unified<vg::image_simple<4, unsigned char>> &, int, bool, bool)";
    else if constexpr (is_crossbreed_v<Impl>)
        signature = "void vg::blur_box_bpp4(vg::image_unified<vg::image_crossbreed> &, int, bool, bool)";
    else
        signature = "void vg::blur_box_bpp4(vg::image_unified<vg::image_freeimage> &, int, bool, bool)";
    assert_check(img.bytes_per_pixel() == 4, image_simple_header_path, 2219, signature, "img.bytes_per_pixel()==4");
    if (radius <= 0)
        return;
    // Asked at run time, so one binary serves processors with and without AVX2.
    bool const avx2 = simd_availability::instance().avx2;
    if constexpr (simple_bytes_v<Impl> == 4) {
        if (avx2)
            blur_box_bpp4_avx2_simple4(img, radius, rows, columns);
        else
            blur_box_bpp4_sse2_simple4(img, radius, rows, columns);
    } else if constexpr (is_crossbreed_v<Impl>) {
        if (avx2)
            blur_box_bpp4_avx2_crossbreed(img, radius, rows, columns);
        else
            blur_box_bpp4_sse2_crossbreed(img, radius, rows, columns);
    } else {
        if (avx2)
            blur_box_bpp4_avx2_freeimage(img, radius, rows, columns);
        else
            blur_box_bpp4_sse2_freeimage(img, radius, rows, columns);
    }
}

// Picks the blur by pixel size. For the one-byte and four-byte image_simple the size is part of
// the type and the choice is made at compile time; other images are asked for bytes_per_pixel(),
// where 1 does nothing, 4 is blurred and the rest throw.
template <class Impl>
void image_ops_mask<Impl>::blur_box(int radius, bool rows, bool columns)
{
    // Comes before the pixel-size test: with radius 0 a 3-byte image returns quietly, with radius
    // 1 it throws.
    if (radius < 1)
        return;
    auto& image = this->self();
    if constexpr (simple_bytes_v<Impl> == 1) {
        blur_box_bpp1(image, radius, rows, columns);
    } else if constexpr (simple_bytes_v<Impl> == 4) {
        blur_box_bpp4(image, radius, rows, columns);
    } else {
        // One-byte QImage and FreeImage images have no body: unchanged.
        int const bpp = image.bytes_per_pixel();
        if (bpp == 1)
            return;
        // Thrown before blur_box_bpp4 is reached, so no pixel has changed yet and the assertion
        // there on 4 bytes holds.
        if (bpp != 4)
            throw exception(box_blur_size_error);
        blur_box_bpp4(image, radius, rows, columns);
    }
}

// Bodies: the frame with the jobs of their instruction set.

void blur_box_bpp1_sse2(image_unified<image_simple<1, unsigned char>>& image, int radius, bool rows, bool columns)
{
    // The SSE2 and AVX2 bodies differ only in the row job and column job handed to run_box_blur.
    // Keep both jobs of a call at the same pixel size and instruction set as the function's name.
    mask_frame::run_box_blur(image, radius, rows, columns, "blur_box_bpp1 total blur", blur_box_bpp1_rows_sse2,
                             blur_box_bpp1_columns_sse2);
}

void blur_box_bpp1_avx2(image_unified<image_simple<1, unsigned char>>& image, int radius, bool rows, bool columns)
{
    mask_frame::run_box_blur(image, radius, rows, columns, "blur_box_bpp1 total blur", blur_box_bpp1_rows_avx2,
                             blur_box_bpp1_columns_avx2);
}

void blur_box_bpp4_sse2_simple4(image_unified<image_simple<4, unsigned char>>& image, int radius, bool rows,
                                bool columns)
{
    // The three four-byte rasters share this pair of SSE2 jobs, and likewise the AVX2 pair, so a
    // change to one job reaches all three.
    mask_frame::run_box_blur(image, radius, rows, columns, "blur_box_bpp4 total blur", blur_box_bpp4_rows_sse2,
                             blur_box_bpp4_columns_sse2);
}

void blur_box_bpp4_avx2_simple4(image_unified<image_simple<4, unsigned char>>& image, int radius, bool rows,
                                bool columns)
{
    mask_frame::run_box_blur(image, radius, rows, columns, "blur_box_bpp4 total blur", blur_box_bpp4_rows_avx2,
                             blur_box_bpp4_columns_avx2);
}

void blur_box_bpp4_sse2_crossbreed(image_unified<image_crossbreed>& image, int radius, bool rows, bool columns)
{
    mask_frame::run_box_blur(image, radius, rows, columns, "blur_box_bpp4 total blur", blur_box_bpp4_rows_sse2,
                             blur_box_bpp4_columns_sse2);
}

void blur_box_bpp4_avx2_crossbreed(image_unified<image_crossbreed>& image, int radius, bool rows, bool columns)
{
    mask_frame::run_box_blur(image, radius, rows, columns, "blur_box_bpp4 total blur", blur_box_bpp4_rows_avx2,
                             blur_box_bpp4_columns_avx2);
}

void blur_box_bpp4_sse2_freeimage(image_unified<image_freeimage>& image, int radius, bool rows, bool columns)
{
    mask_frame::run_box_blur(image, radius, rows, columns, "blur_box_bpp4 total blur", blur_box_bpp4_rows_sse2,
                             blur_box_bpp4_columns_sse2);
}

void blur_box_bpp4_avx2_freeimage(image_unified<image_freeimage>& image, int radius, bool rows, bool columns)
{
    mask_frame::run_box_blur(image, radius, rows, columns, "blur_box_bpp4 total blur", blur_box_bpp4_rows_avx2,
                             blur_box_bpp4_columns_avx2);
}

// The templates are defined in this .cpp, so other code can link only to the instantiations listed
// here. A further raster type needs its lines in this list and in the one for the member.
template void blur_box_bpp1(image_unified<image_simple<1, unsigned char>>&, int, bool, bool);
template void blur_box_bpp4(image_unified<image_simple<4, unsigned char>>&, int, bool, bool);
template void blur_box_bpp4(image_unified<image_crossbreed>&, int, bool, bool);
template void blur_box_bpp4(image_unified<image_freeimage>&, int, bool, bool);
// Each line compiles only the branch its Impl selects, so the one-byte raster never refers to
// blur_box_bpp4.
template void image_ops_mask<image_simple<1, unsigned char>>::blur_box(int, bool, bool);
template void image_ops_mask<image_simple<4, unsigned char>>::blur_box(int, bool, bool);
template void image_ops_mask<image_crossbreed>::blur_box(int, bool, bool);
template void image_ops_mask<image_freeimage>::blur_box(int, bool, bool);

}  // namespace vg
