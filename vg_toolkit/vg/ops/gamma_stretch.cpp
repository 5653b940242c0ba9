// Gamma through a lookup table and the black/white-point stretch, for 8-bit
// (1 or 4 bytes per pixel) and 16-bit (8 bytes per pixel, R,G,B,A) images.
#include <vg/image/image_ops_basic.h>

#include <vg/core/scoped_timer.h>
#include <vg/image/image_threaded_process.h>
#include <vg/image/image_unified.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <mutex>
#include <vector>

namespace vg {

namespace {

// Byte count handed to the timers. The factors are widened before multiplying, so a large image
// does not overflow int.
template <class Impl>
std::uint64_t pixel_bytes(image_unified<Impl> const& image)
{
    return static_cast<std::uint64_t>(image.width()) * static_cast<std::uint64_t>(image.height()) *
           static_cast<std::uint64_t>(image.bytes_per_pixel());
}

// Half away from zero: the rounding of both tables.
float round_half_away(float v)
{
    return std::round(v);
}

// The value a channel takes in the stretch: (v - b) * s in single precision,
// truncated and clamped; products beyond any integer range clamp too.
int stretch_value(float v, float black, float scale, int full_scale)
{
    // With black = 10 and scale = 255 / 210, a channel of 100 gives 90 * 1.214 = 109.28 and
    // becomes 109; 5 is clamped to 0 and 230 to 255.
    float const f = (v - black) * scale;
    // If the black and white points coincide the scale is infinite, and a channel equal to black
    // gives 0 times infinity, which is NaN. NaN would fail both comparisons below and reach the
    // integer cast, whose result is then undefined.
    if (std::isnan(f))
        return 0;
    // Both clamps are made on the float, before the cast, because casting a float outside the
    // range of int is undefined.
    if (f >= static_cast<float>(full_scale))
        return full_scale;
    if (f <= 0.0f)
        return 0;
    return static_cast<int>(f);
}

// The stretch as stretch_value takes it: black is on the scale of one channel, not of the
// three-channel sum, and scale is the gain applied after subtracting it.
struct levels {
    float black = 0;
    float scale = 0;
};

// Black and white indices from a histogram whose top bin is `top`, cutting
// `cut` pixels at each end.
levels find_levels(std::vector<std::uint32_t> const& histogram, int top, int cut, int full_scale)
{
    std::int64_t sum = 0;
    int black = top;
    for (int i = 0; i <= top; ++i) {
        sum += histogram[static_cast<std::size_t>(i)];
        // Black is the bin just below the one where the running count first exceeds the cut. With
        // a cut of 5 and bins 3, 2, 4, the sums are 3, 5, 9, so bin 2 stops the loop and black is
        // 1. Bin 0 has no lower neighbour and is used itself.
        if (sum > cut) {
            black = i == 0 ? 0 : i - 1;
            break;
        }
    }
    sum = 0;
    int white = 0;
    for (int k = top; k >= 0; --k) {
        sum += histogram[static_cast<std::size_t>(k)];
        if (sum > cut) {
            // The mirror image of the black search: one bin above the stopping bin, limited to the
            // top. Stepping outward at both ends keeps the points apart for an image of one
            // brightness: with cut 0 and all sums at 300, they are 299 and 301.
            white = k == top ? top : k + 1;
            break;
        }
    }
    levels result;
    // The histogram index is a sum of three channels, so a third of it is the matching channel
    // value: 300 becomes 100.
    result.black = static_cast<float>(black) / 3.0f;
    float const w = static_cast<float>(white) / 3.0f;
    result.scale = static_cast<float>(full_scale) / (w - result.black);
    return result;
}

int cut_count(int width, int height, float percent)
{
    int const pixels = width * height;
    return static_cast<int>(static_cast<float>(pixels) * (percent / 100.0f));
}

}  // namespace

// Applies v = (v / max) ^ g to the colour channels in place. The power is computed once per
// possible channel value and the pixels only do table lookups, so the cost of pow does not grow
// with the image. The fourth channel keeps its value.
template <class Impl>
void image_ops_basic<Impl>::gamma(float g)
{
    image_unified<Impl>& image = self();
    int const size = image.bytes_per_pixel();
    scoped_timer timer("gamma", true, pixel_bytes(image));
    // Unsupported sizes are reported on standard output and the image stays as it was; nothing is
    // thrown, so a caller cannot tell from the call itself.
    if (size != 1 && size != 4 && size != 8) {
        std::cout << "gamma" << " does not support images with " << size
                  << " bytes per pixel. Only 1, 4 or 8 bytes per pixel are supported." << std::endl;
        return;
    }
    if (image.width() <= 0 || image.height() <= 0)
        return;

    if (size == 8) {
        // One entry for each 16-bit value, so the lookup needs no range check. The exponent is
        // applied in double precision here, in float for the 8-bit table.
        std::vector<std::uint32_t> table(65536);
        double const exponent = static_cast<double>(g);
        for (int i = 0; i < 65536; ++i)
            table[static_cast<std::size_t>(i)] =
                static_cast<std::uint32_t>(std::round(std::pow(i / 65535.0, exponent) * 65535.0));
        timer.lap("calc gamma lut 16bit");
        // Capturing the raw pointer keeps the table itself from being copied with the lambda. The
        // vector has to live until the threaded call has finished.
        std::uint32_t const* lut = table.data();
        image_threaded_process<Impl>(image, [lut](image_unified<Impl>&, unified_pixel_iterator<Impl> from,
                                                  unified_pixel_iterator<Impl> to, unsigned) {
            for (unsigned char* p = from.pixel; p < to.pixel; p += 8) {
                std::uint16_t c[3];
                // Six bytes are the three colour channels of an 8-byte pixel; alpha in the last
                // two is neither read nor written. Copying through a local array avoids reading
                // 16-bit values through a byte pointer.
                std::memcpy(c, p, 6);
                for (auto& v : c)
                    v = static_cast<std::uint16_t>(lut[v]);
                std::memcpy(p, c, 6);
            }
        });
    } else {
        unsigned char table[256];
        for (int i = 0; i < 256; ++i) {
            // For g = 0.5 an input of 64 gives sqrt(64 / 255) * 255 = 127.75, stored as 128. For g
            // = 2, 128 gives 64.25, stored as 64.
            float const v = round_half_away(powf(static_cast<float>(i) / 255.0f, g) * 255.0f);
            // A negative g makes values above 255, and infinity for input 0, so the result is
            // clamped before it is narrowed to a byte.
            table[i] = static_cast<unsigned char>(v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v));
        }
        timer.lap("calc gamma lut 8bit");
        image_threaded_process<Impl>(image, [&table, size](image_unified<Impl>&, unified_pixel_iterator<Impl> from,
                                                           unified_pixel_iterator<Impl> to, unsigned) {
            // The size test sits outside the pixel loops, so it is made once per range and not per
            // pixel.
            if (size == 1) {
                for (unsigned char* p = from.pixel; p < to.pixel; ++p)
                    *p = table[*p];
            } else {
                // Byte 3 of each pixel is skipped, which leaves alpha unchanged.
                for (unsigned char* p = from.pixel; p < to.pixel; p += 4) {
                    p[0] = table[p[0]];
                    p[1] = table[p[1]];
                    p[2] = table[p[2]];
                }
            }
        });
    }
    timer.lap("apply lut");
}

// Stretches brightness in three steps that depend on each other: a histogram of the channel sums,
// black and white points from find_levels, then one table applied alike to the three colour
// channels. The histogram must be complete before the points are searched, and the points known
// before the first pixel is changed.
template <class Impl>
void image_ops_basic<Impl>::adjust_black_white(float percent)
{
    image_unified<Impl>& image = self();
    int const size = image.bytes_per_pixel();
    scoped_timer timer("adjust_black_white", true, pixel_bytes(image));
    if (size != 4 && size != 8) {
        std::cout << "adjust_black_white" << " does not support images with " << size
                  << " bytes per pixel. Only 4 or 8 bytes per pixel are supported." << std::endl;
        return;
    }
    int const w = image.width();
    int const h = image.height();
    if (w <= 0 || h <= 0)
        return;
    int const cut = cut_count(w, h, percent);

    if (size == 4) {
        // The highest sum is 3 * 255 = 765, one more than the last bin, so sums of 764 and 765
        // share it.
        constexpr int top = 764;
        // Four interleaved partial histograms keep neighbouring equal pixels
        // from waiting on each other's increments.
        std::vector<std::uint32_t> partial(4 * (top + 1), 0);
        for (int y = 0; y < h; ++y) {
            unsigned char const* p = detail::row_address(image, y);
            for (int x = 0; x < w; ++x, p += 4) {
                int const index = p[0] + p[1] + p[2];
                // The low two bits of x choose the partial histogram. The clamp is needed for pure
                // white: an index of 765 would fall into bin 0 of the next partial, or past the
                // end for the fourth one.
                ++partial[static_cast<std::size_t>((x & 3) * (top + 1) + (index > top ? top : index))];
            }
        }
        std::vector<std::uint32_t> histogram(top + 1, 0);
        for (int i = 0; i <= top; ++i)
            for (int k = 0; k < 4; ++k)
                histogram[static_cast<std::size_t>(i)] += partial[static_cast<std::size_t>(k * (top + 1) + i)];
        timer.lap("count pixel brightness");
        levels const l = find_levels(histogram, top, cut, 255);
        timer.lap("calculate black and white point");
        // The stretch is a function of the channel value alone: tabulate it
        // with the same arithmetic.
        unsigned char table[256];
        for (int v = 0; v < 256; ++v)
            table[v] = static_cast<unsigned char>(stretch_value(static_cast<float>(v), l.black, l.scale, 255));
        image_threaded_process<Impl>(image, [&table](image_unified<Impl>&, unified_pixel_iterator<Impl> from,
                                                     unified_pixel_iterator<Impl> to, unsigned) {
            for (unsigned char* p = from.pixel; p < to.pixel; p += 4) {
                p[0] = table[p[0]];
                p[1] = table[p[1]];
                p[2] = table[p[2]];
            }
        });
    } else {
        // Same layout as the 8-bit case: the highest sum is 3 * 65535 = 196605, and it shares the
        // last bin with 196604.
        constexpr int top = 196604;
        std::vector<std::uint32_t> histogram(top + 1, 0);
        std::mutex merge;
        std::vector<std::uint32_t>* shared = &histogram;
        image_threaded_process<Impl>(image, [shared, &merge](image_unified<Impl>&, unified_pixel_iterator<Impl> from,
                                                             unified_pixel_iterator<Impl> to, unsigned) {
            // Each range counts into its own histogram, so the pixel loop needs no lock. This
            // costs 196605 counters per range.
            std::vector<std::uint32_t> own(top + 1, 0);
            for (unsigned char const* p = from.pixel; p < to.pixel; p += 8) {
                std::uint16_t c[3];
                std::memcpy(c, p, 6);
                // The 16-bit channels are promoted to int before adding, so the sum does not wrap
                // at 65536.
                int const index = c[0] + c[1] + c[2];
                ++own[static_cast<std::size_t>(index > top ? top : index)];
            }
            // The lock is taken once per range, after counting, and covers only the merge into the
            // shared histogram. Addition makes the order in which ranges finish irrelevant.
            std::lock_guard<std::mutex> guard(merge);
            for (std::size_t i = 0; i < own.size(); ++i)
                (*shared)[i] += own[i];
        });
        timer.lap("count pixel brightness");
        levels const l = find_levels(histogram, top, cut, 65535);
        timer.lap("calculate black and white point");
        // The table is filled by the same stretch_value as in the 8-bit case, with 65535 as full
        // scale. Clamping there is what makes the narrowing to 16 bits lossless.
        std::vector<std::uint16_t> table(65536);
        for (int v = 0; v < 65536; ++v)
            table[static_cast<std::size_t>(v)] =
                static_cast<std::uint16_t>(stretch_value(static_cast<float>(v), l.black, l.scale, 65535));
        std::uint16_t const* lut = table.data();
        image_threaded_process<Impl>(image, [lut](image_unified<Impl>&, unified_pixel_iterator<Impl> from,
                                                  unified_pixel_iterator<Impl> to, unsigned) {
            for (unsigned char* p = from.pixel; p < to.pixel; p += 8) {
                std::uint16_t c[3];
                std::memcpy(c, p, 6);
                for (auto& v : c)
                    v = lut[v];
                std::memcpy(p, c, 6);
            }
        });
    }
    timer.lap("adjust image");
}

namespace {
using simple1 = image_simple<1, unsigned char>;
using simple3 = image_simple<3, unsigned char>;
using simple4 = image_simple<4, unsigned char>;
}  // namespace

// Explicit instantiation for one image kind, needed because the bodies are visible only in this
// source. Whether a pixel size is supported is decided at run time inside the methods.
#define VG_GAMMA_STRETCH(KIND)                                                                     \
    template void image_ops_basic<KIND>::gamma(float);                                             \
    template void image_ops_basic<KIND>::adjust_black_white(float);

VG_GAMMA_STRETCH(simple1)
VG_GAMMA_STRETCH(simple3)
VG_GAMMA_STRETCH(simple4)
VG_GAMMA_STRETCH(image_freeimage)
VG_GAMMA_STRETCH(image_crossbreed)

#undef VG_GAMMA_STRETCH

}  // namespace vg
