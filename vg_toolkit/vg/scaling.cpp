// Nearest-neighbour resize, nearest-neighbour window, and the bilinear
// enlargement / exact area-average reduction, for the one- and four-byte
// kinds. Every rounding step below is observable and deliberate.
#include "vg/image_ops_geometry.h"

#include "vg/assert_check.h"
#include "vg/exception.h"
#include "vg/image_threaded_process.h"
#include "vg/image_unified.h"
#include "vg/scoped_timer.h"

#include <QRect>

#include <xmmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vg {

namespace {

// Function text that scaled_fast hands to assert_check when it tests the pixel size. It names the
// pixel accessor, not scaled_fast itself.
constexpr char const* get_function_text = "vg::pixel_argb &vg::image_freeimage::get(int, int) const";

// The primary template has no definition, so instantiating scaled_bilinear for a kind without a
// specialization below fails at compile time.
template <class Impl>
struct scaling_texts;
template <>
struct scaling_texts<image_freeimage> {
    static constexpr char const* bilinear =
        "image_unified<Impl> vg::image_unified<vg::image_freeimage>::scaled_bilinear(int, int) const [Impl = "
        "vg::image_freeimage]";
};
template <>
struct scaling_texts<image_simple<1, unsigned char>> {
    static constexpr char const* bilinear =
        "image_unified<Impl> vg::image_unified<vg::image_simple<1>>::scaled_bilinear(int, int) const [Impl = "
        "vg::image_simple<1>]";
};
template <>
struct scaling_texts<image_simple<4, unsigned char>> {
    static constexpr char const* bilinear =
        "image_unified<Impl> vg::image_unified<vg::image_simple<4>>::scaled_bilinear(int, int) const [Impl = "
        "vg::image_simple<4>]";
};
template <>
struct scaling_texts<image_crossbreed> {
    static constexpr char const* bilinear =
        "image_unified<Impl> vg::image_unified<vg::image_crossbreed>::scaled_bilinear(int, int) const [Impl = "
        "vg::image_crossbreed]";
};

// Truncation toward zero; positions beyond the int range (or NaN) come out
// as INT_MIN, which every caller treats as outside the source.
inline int truncated(float v) { return _mm_cvttss_si32(_mm_set_ss(v)); }

// Expects last >= 0, that is, a source with at least one pixel on the axis; the callers return
// early for smaller sources.
inline int clamped(int v, int last) { return v < 0 ? 0 : (v > last ? last : v); }

// Pixel size of the kind's samples (the QImage kind is sampled as ARGB32).
template <class Impl>
int sample_bytes(image_unified<Impl> const& image)
{
    // Only the FreeImage kind carries its pixel size at run time. The fixed 4 for the QImage kind
    // holds once argb_source has been applied, so callers pass its result here and not the
    // original.
    if constexpr (is_freeimage_v<Impl>)
        return image.bytes_per_pixel();
    else if constexpr (is_crossbreed_v<Impl>)
        return 4;
    else
        return simple_bytes_v<Impl>;
}

// A QImage-kind source shared in another format is sampled as ARGB32, the
// format of every result of these operations.
template <class Impl>
image_unified<Impl> const& argb_source(image_unified<Impl> const& source, image_unified<Impl>& holder)
{
    // The returned reference points either to source or to holder, so the caller has to keep both
    // alive for as long as the workers read from it. A null image and one of 32-bit depth are
    // passed through unconverted.
    if constexpr (is_crossbreed_v<Impl>) {
        if (!source.impl.isNull() && source.impl.depth() != 32) {
            holder.impl = source.impl.convertToFormat(QImage::Format_ARGB32);
            return holder;
        }
    }
    return source;
}

inline void copy_pixel(unsigned char* to, unsigned char const* from, int bytes)
{
    // Any size other than 4 copies a single byte, so callers must pass 1 or 4.
    if (bytes == 4)
        std::memcpy(to, from, 4);
    else
        *to = *from;
}

// First and end row of a pixel range (rows may be padded: divide by the
// image's row pitch, not its width).
template <class Impl>
void rows_of_range(image_unified<Impl> const& image, unified_pixel_iterator<Impl> from,
                   unified_pixel_iterator<Impl> to, int& first, int& end)
{
    // The range is half open. A boundary inside row y makes y the end of one range and the first
    // row of the next, so adjacent ranges still cover each row once. A pitch of 0 gives the empty
    // range 0..0 instead of a division by zero.
    std::ptrdiff_t const pitch = image.bytes_per_line();
    first = pitch > 0 ? static_cast<int>((from.pixel - from.buffer_start) / pitch) : 0;
    end = pitch > 0 ? static_cast<int>((to.pixel - to.buffer_start) / pitch) : 0;
}

// ---------------------------------------------------------------------------
// Area average of one line of S samples into D outputs (D <= S), over
// `lanes` interleaved byte lanes. One source sample is D units, one output
// S units; a sample split between two outputs is carried over, not re-read.
// Lanes fixes the lane count at compile time for the row pass (1 or 4);
// 0 takes `lanes`, for the column pass.
template <int Lanes, class Sample, class Out>
void reduce_line(int S, int D, int lanes_at_run_time, float* acc, Sample sample, Out out)
{
    // Example with S = 5, D = 2: output 0 takes s0, s1 and half of s2; output 1 takes the other
    // half of s2, then s3 and s4. Each sum weighs 2.5 samples and is multiplied by 2 / 5. With S =
    // D each output is exactly its sample. acc must have room for `lanes` floats.
    int const lanes = Lanes != 0 ? Lanes : lanes_at_run_time;
    std::fill(acc, acc + lanes, 0.0f);
    float const out_scale = static_cast<float>(D) / static_cast<float>(S);
    int k = 0;
    // r counts the units the current output still needs. It is an integer, so no error builds up
    // along the line: D outputs of S units use up exactly S samples of D units, and r ends at 0.
    int r = S;
    for (int j = 0; j < D; ++j) {
        while (r >= D) {
            unsigned char const* s = sample(std::min(k, S - 1));
            for (int l = 0; l < lanes; ++l)
                acc[l] += static_cast<float>(s[l]);
            ++k;
            r -= D;
        }
        // Here 0 < r < D, so the output takes only part of sample k. k is not advanced, because
        // the rest of the same sample opens the next output; r turns negative and -r is the number
        // of units left over.
        if (r > 0) {
            float const part = static_cast<float>(r) / static_cast<float>(D);
            unsigned char const* s = sample(std::min(k, S - 1));
            for (int l = 0; l < lanes; ++l)
                acc[l] += static_cast<float>(s[l]) * part;
            r -= D;
        }
        unsigned char* o = out(j);
        for (int l = 0; l < lanes; ++l) {
            // roundf of a non-negative value: halves away from zero.
            float const v = acc[l] * out_scale;
            // The fraction is compared separately because adding 0.5 before truncating can round
            // in the addition itself: the float just below 0.5 would come out as 1.
            float const whole = static_cast<float>(static_cast<int>(v));
            int const rounded = static_cast<int>(whole) + (v - whole >= 0.5f ? 1 : 0);
            // A value of 256 would wrap to 0 in the byte cast, turning white into black; the cap
            // prevents that.
            o[l] = static_cast<unsigned char>(rounded > 255 ? 255 : rounded);
        }
        // The sum restarts with the left-over share of sample k, which is now used up, so k
        // advances. In the example above r is -1 after output 0 and the carried weight is 1 / 2.
        if (r != 0) {
            float const rest = static_cast<float>(-r) / static_cast<float>(D);
            unsigned char const* s = sample(std::min(k, S - 1));
            for (int l = 0; l < lanes; ++l)
                acc[l] = static_cast<float>(s[l]) * rest;
            ++k;
        } else {
            std::fill(acc, acc + lanes, 0.0f);
        }
        // r is zero or negative here, so the next output needs S units less those already carried
        // over.
        r += S;
    }
}

// Shrinks in two passes through a buffer of w columns by the source's height. The buffer holds
// bytes, so values are rounded once after the rows and again after the columns; swapping the
// passes or keeping floats would change results. Needs 0 < w <= source width and 0 < h <= source
// height, as reduce_line does.
template <class Impl>
void reduce_area(image_unified<Impl> const& source, image_unified<Impl>& result, int bytes, int w, int h)
{
    int const sw = source.width();
    int const sh = source.height();
    // The buffer's rows are packed without padding, so its pitch differs from that of the images.
    // The size is computed in size_t to keep large products out of int.
    std::size_t const between_pitch = static_cast<std::size_t>(w) * static_cast<std::size_t>(bytes);
    std::vector<unsigned char> between(between_pitch * static_cast<std::size_t>(sh));
    unsigned char* const between_data = between.data();

    // Rows: source row i into intermediate row i.
    image_threaded_process<0>(QRect(0, 0, w, sh),
                              [&source, between_data, between_pitch, sw, w, bytes](QRect band) {
                                  // One accumulator per band, on the worker's own stack; four
                                  // floats suffice for the one or four lanes of the row pass.
                                  float acc[4];
                                  // QRect::bottom() is the last row itself, not one past it, hence
                                  // the <= here and in the other band loops.
                                  for (int y = band.top(); y <= band.bottom(); ++y) {
                                      unsigned char const* row = source.data_row(y);
                                      unsigned char* out = between_data + between_pitch * static_cast<std::size_t>(y);
                                      if (bytes == 1)
                                          reduce_line<1>(
                                              sw, w, 1, acc, [row](int k) { return row + k; },
                                              [out](int j) { return out + j; });
                                      else
                                          reduce_line<4>(
                                              sw, w, 4, acc,
                                              [row](int k) { return row + static_cast<std::ptrdiff_t>(k) * 4; },
                                              [out](int j) { return out + static_cast<std::ptrdiff_t>(j) * 4; });
                                  }
                              },
                              false);

    // Columns, after every row is done: a band of columns runs as one set of
    // lanes down the intermediate rows.
    image_threaded_process<Impl>(
        result, QRect(0, 0, w, h),
        [between_data, between_pitch, sh, h, bytes](image_unified<Impl>& target, QRect band) {
            // Only the band's left edge and width are used, and all h rows are written. Bands must
            // therefore split the width only: bands split by height would each write the same full
            // columns. Each byte of the band is a lane, so the pixel size matters only for the
            // width and the offset.
            int const lanes = band.width() * bytes;
            std::ptrdiff_t const offset = static_cast<std::ptrdiff_t>(band.left()) * bytes;
            std::vector<float> acc(static_cast<std::size_t>(lanes));
            reduce_line<0>(
                sh, h, lanes, acc.data(),
                [between_data, between_pitch, offset](int k) {
                    // Here a "sample" is a whole stretch of an intermediate row. Moving one sample
                    // on moves one row down, which walks memory row by row instead of jumping down
                    // each column.
                    return between_data + between_pitch * static_cast<std::size_t>(k) + offset;
                },
                [&target, offset](int j) { return target.data_row(j) + offset; });
        },
        true);
}

// Source column or row, its neighbour and the 8-bit weight of the
// neighbour, for every destination column or row of an enlargement.
struct axis {
    // The three vectors run in parallel, one entry per destination position. Weights are in 1/256
    // and lie in 0..255; the pixel at index gets 256 - weight.
    std::vector<int> index;
    std::vector<int> next;
    std::vector<int> weight;

    explicit axis(int target_size)
        : index(static_cast<std::size_t>(target_size)),
          next(static_cast<std::size_t>(target_size)),
          weight(static_cast<std::size_t>(target_size))
    {
    }
    void set(int i, int c, int last, int w)
    {
        index[static_cast<std::size_t>(i)] = c;
        // At the last source pixel the neighbour is the pixel itself. Blending a value with itself
        // returns it unchanged whatever the weight, so the edge needs no special case in
        // enlarge_row.
        next[static_cast<std::size_t>(i)] = c < last ? c + 1 : c;
        weight[static_cast<std::size_t>(i)] = w;
    }
};

// One-byte pixels: positions in 1/1024 source pixels with a bias of
// (dst / src - 480) / 1024, weights the upper 8 of the 10 fraction bits.
// Integer parts are held in 32 bits and kept inside the source, also for
// sources of more than 32,767 pixels and enlargements of more than 480 times.
axis fixed_positions(int source_size, int target_size)
{
    axis a(target_size);
    // Example, 100 to 200 pixels: step is 512 and bias 2 - 480 = -478. Target 1 gives p = 34,
    // index 0, weight 8; target 2 gives p = 546, index 0, weight 136; target 3 gives p = 1058,
    // index 1, weight 8. The multiplication by 1024.0 is done in double, so it cannot overflow an
    // int.
    float const step = static_cast<float>(source_size * 1024.0 / target_size);
    // An integer division: the quotient is truncated, and it is 0 on an axis that shrinks while
    // the other one grows, which leaves a bias of -480.
    int const bias = target_size / source_size - 480;
    for (int i = 0; i < target_size; ++i) {
        int p = truncated(static_cast<float>(i) * step) + bias;
        // The negative bias pushes the first targets below zero. They are held at source pixel 0
        // with weight 0; otherwise the shift would yield a negative index.
        if (p <= 0)
            p = 0;
        // p & 1023 is the fraction in 1/1024, and dropping two bits brings it to 0..255. If the
        // index is capped at the last pixel, the weight no longer matters, because next equals
        // index.
        a.set(i, std::min(p >> 10, source_size - 1), source_size - 1, (p & 1023) >> 2);
    }
    return a;
}

// Four-byte pixels: float positions without a half-pixel offset, weights
// trunc(fraction * 256).
axis float_positions(int source_size, int target_size)
{
    axis a(target_size);
    // Example, 2 to 4 pixels: the ratio is 0.5, target 1 lies at 0.5 with index 0 and weight 128,
    // and targets 2 and 3 both show source pixel 1. Without a half-pixel offset the first target
    // falls exactly on source pixel 0.
    float const ratio = static_cast<float>(source_size) / static_cast<float>(target_size);
    for (int i = 0; i < target_size; ++i) {
        float const f = static_cast<float>(i) * ratio;
        int const whole = truncated(f);
        // The cap covers a product that float rounding has lifted to source_size. The fraction is
        // below 1, so the weight stays at 255 or less.
        a.set(i, std::min(whole, source_size - 1), source_size - 1,
              truncated((f - static_cast<float>(whole)) * 256.0f));
    }
    return a;
}

// One destination row: every source column is first interpolated between
// the two source rows (the "col" values), then pairs of columns per pixel.
// The same integer steps as per pixel, with each column done once per row.
template <int Bytes>
void enlarge_row(unsigned char const* row0, unsigned char const* row1, int wy, int sw, axis const& columns, int dw,
                 int* between, unsigned char* out)
{
    // between must hold sw * Bytes ints. The two weights add up to 256, so the result stays within
    // 0..255 without a cap. The shift truncates: 100 and 200 with wy = 128 give 150, with wy = 255
    // they give 199.
    for (int c = 0; c < sw * Bytes; ++c)
        between[c] = (row0[c] * (256 - wy) + row1[c] * wy) >> 8;
    for (int x = 0; x < dw; ++x) {
        std::size_t const xi = static_cast<std::size_t>(x);
        // The table entries count source pixels, so they are multiplied by Bytes to reach the
        // pixel's first channel. Truncated column values go in and the result is truncated again;
        // merging both steps into one would change the output.
        int const* col0 = between + columns.index[xi] * Bytes;
        int const* col1 = between + columns.next[xi] * Bytes;
        int const wx = columns.weight[xi];
        for (int b = 0; b < Bytes; ++b)
            out[x * Bytes + b] = static_cast<unsigned char>((col0[b] * (256 - wx) + col1[b] * wx) >> 8);
    }
}

// Builds both position tables once and lets the workers read them. The workers hold pointers to
// these locals, so this relies on image_threaded_process returning only after they have finished.
template <class Impl>
void enlarge_w8(image_unified<Impl> const& source, image_unified<Impl>& result)
{
    int const sw = source.width();
    int const dw = result.width();
    int const dh = result.height();
    // The timer is a local that lives to the end of the function, so it spans the tables as well
    // as the threaded work. It is given dw * dh, the number of destination bytes at one byte per
    // pixel.
    scoped_timer timer("upscaling", true, static_cast<std::uint64_t>(dw) * static_cast<std::uint64_t>(dh));
    axis const columns = fixed_positions(sw, dw);
    axis const rows = fixed_positions(source.height(), dh);
    axis const* cols = &columns;
    axis const* rws = &rows;
    image_unified<Impl> const* src = &source;
    image_threaded_process<Impl>(
        result, [src, cols, rws, sw, dw](image_unified<Impl>& target, unified_pixel_iterator<Impl> from,
                                         unified_pixel_iterator<Impl> to, unsigned) {
            int first = 0;
            int end = 0;
            rows_of_range(target, from, to, first, end);
            // Scratch row private to this call of the worker; enlarge_row overwrites it for each
            // destination row, so sharing it between threads would mix rows.
            std::vector<int> between(static_cast<std::size_t>(sw));
            for (int y = first; y < end; ++y) {
                std::size_t const yi = static_cast<std::size_t>(y);
                enlarge_row<1>(src->data_row(rws->index[yi]), src->data_row(rws->next[yi]), rws->weight[yi], sw, *cols,
                               dw, between.data(), target.data_row(y));
            }
        });
}

// Same scheme as enlarge_w8, with two differences: positions come from float_positions, so the
// same sizes give other sample positions than for grey images, and the work is split into
// rectangles of rows instead of pixel ranges.
template <class Impl>
void enlarge_argb32(image_unified<Impl> const& source, image_unified<Impl>& result)
{
    int const sw = source.width();
    int const dw = result.width();
    int const dh = result.height();
    scoped_timer timer("upscaling", true, static_cast<std::uint64_t>(dw) * static_cast<std::uint64_t>(dh) * 4u);
    axis const columns = float_positions(sw, dw);
    axis const rows = float_positions(source.height(), dh);
    axis const* cols = &columns;
    axis const* rws = &rows;
    image_unified<Impl> const* src = &source;
    image_threaded_process<Impl>(
        result, QRect(0, 0, dw, dh),
        [src, cols, rws, sw, dw](image_unified<Impl>& target, QRect band) {
            // Four ints per source column, one for each channel.
            std::vector<int> between(static_cast<std::size_t>(sw) * 4);
            for (int y = band.top(); y <= band.bottom(); ++y) {
                std::size_t const yi = static_cast<std::size_t>(y);
                enlarge_row<4>(src->data_row(rws->index[yi]), src->data_row(rws->next[yi]), rws->weight[yi], sw, *cols,
                               dw, between.data(), target.data_row(y));
            }
        },
        false);
}

}  // namespace

// ---------------------------------------------------------------------------

template <class Impl>
image_unified<Impl> image_ops_geometry<Impl>::scaled_fast(int w, int h) const
{
    image_unified<Impl> const& original = self();
    int const sw = original.width();
    int const sh = original.height();

    if constexpr (is_freeimage_v<Impl>) {
        // Such small sources come back at their own size, so a caller cannot count on getting w by
        // h.
        if (sw <= 2 || sh <= 2)
            return original;
        int const dw = w < 1 ? 10 : w;
        int const dh = h < 1 ? 10 : h;
        int const bpp = original.bytes_per_pixel();
        // Anything but grey is read as 32-bit pixels; refuse other depths
        // here rather than inside a worker.
        if (bpp != 1)
            assert_check(bpp == 4, image_simple_header_path, 1022, get_function_text, "bpp_==4");
        image_unified<Impl> result(dw, dh, false);
        // The constructor is not told the pixel size, so a grey result is switched over here,
        // before the workers write one byte per pixel into it.
        if (bpp != 4)
            result.set_bytes_per_pixel(bpp);

        // The source column of each target column and the source row of each target row are worked
        // out once; the workers only look them up.
        std::vector<int> columns(static_cast<std::size_t>(dw));
        std::vector<int> rows(static_cast<std::size_t>(dh));
        if (bpp == 1) {
            // Rounds to the nearest source pixel. For 4 to 8 pixels rx is 0.5: target 1 gives 0.5
            // + 0.5 and shows column 1, target 7 gives 3.5 + 0.5 = 4 and has to be clamped to 3.
            float const rx = static_cast<float>(sw) / static_cast<float>(dw);
            float const ry = static_cast<float>(sh) / static_cast<float>(dh);
            // The float product is widened to double before 0.5 is added.
            for (int x = 0; x < dw; ++x)
                columns[static_cast<std::size_t>(x)] =
                    clamped(static_cast<int>(static_cast<double>(static_cast<float>(x) * rx) + 0.5), sw - 1);
            for (int y = 0; y < dh; ++y)
                rows[static_cast<std::size_t>(y)] =
                    clamped(static_cast<int>(static_cast<double>(static_cast<float>(y) * ry) + 0.5), sh - 1);
        } else {
            // 1536 is 1.5 source pixels: at equal sizes column x shows x + 1.
            std::int64_t const xr = static_cast<std::int64_t>(sw) * 1024 / dw;
            std::int64_t const yr = static_cast<std::int64_t>(sh) * 1024 / dh;
            // For 100 to 50 pixels xr is 2048, so targets 0 and 1 show columns 1 and 3. At equal
            // sizes column 0 is not shown and the last column appears twice through the clamp. The
            // 64-bit products keep very wide images from overflowing.
            for (int x = 0; x < dw; ++x)
                columns[static_cast<std::size_t>(x)] = clamped(static_cast<int>((x * xr + 1536) / 1024), sw - 1);
            for (int y = 0; y < dh; ++y)
                rows[static_cast<std::size_t>(y)] = clamped(static_cast<int>((y * yr + 1536) / 1024), sh - 1);
        }
        // Pointers are captured so that the lambda does not copy the tables; tables and source
        // must outlive the threaded call.
        std::vector<int> const* cols = &columns;
        std::vector<int> const* rws = &rows;
        image_unified<Impl> const* src = &original;
        image_threaded_process<Impl>(
            result, [src, cols, rws, bpp, dw](image_unified<Impl>& target, unified_pixel_iterator<Impl> from,
                                              unified_pixel_iterator<Impl> to, unsigned) {
                int first = 0;
                int end = 0;
                rows_of_range(target, from, to, first, end);
                for (int y = first; y < end; ++y) {
                    unsigned char const* row = src->data_row((*rws)[static_cast<std::size_t>(y)]);
                    unsigned char* out = target.data_row(y);
                    // Tested once per row, outside the pixel loop.
                    if (bpp == 1) {
                        for (int x = 0; x < dw; ++x)
                            out[x] = row[(*cols)[static_cast<std::size_t>(x)]];
                    } else {
                        for (int x = 0; x < dw; ++x)
                            std::memcpy(out + 4 * x, row + 4 * (*cols)[static_cast<std::size_t>(x)], 4);
                    }
                }
            });
        return result;
    } else {
        if (sw <= 0 || sh <= 0)
            return original;
        // The other kinds replace a size below 1 with 1, while the FreeImage branch uses 10.
        int const dw = w < 1 ? 1 : w;
        int const dh = h < 1 ? 1 : h;
        // Declared in this scope because source may refer to it until the workers are done.
        image_unified<Impl> holder;
        image_unified<Impl> const& source = argb_source(original, holder);
        int const bytes = sample_bytes(source);
        image_unified<Impl> result(dw, dh, false);

        // These kinds truncate the position without adding a half: for 4 to 8 pixels target 1
        // shows column 0 and target 7 shows column 3. The FreeImage branch shows column 1 for
        // target 1, so the kinds differ at the same sizes.
        float const rx = static_cast<float>(sw) / static_cast<float>(dw);
        float const ry = static_cast<float>(sh) / static_cast<float>(dh);
        std::vector<int> columns(static_cast<std::size_t>(dw));
        // The clamp catches products that float rounding lifts to sw, and turns the INT_MIN of an
        // out-of-range position into column 0.
        for (int x = 0; x < dw; ++x)
            columns[static_cast<std::size_t>(x)] = clamped(truncated(static_cast<float>(x) * rx), sw - 1);
        std::vector<int> const* cols = &columns;
        image_unified<Impl> const* src = &source;
        image_threaded_process<Impl>(
            result, QRect(0, 0, dw, dh),
            [src, cols, ry, sh, dw, bytes](image_unified<Impl>& target, QRect band) {
                for (int y = band.top(); y <= band.bottom(); ++y) {
                    int const sy = clamped(truncated(static_cast<float>(y) * ry), sh - 1);
                    unsigned char const* row = src->data_row(sy);
                    unsigned char* out = target.data_row(y);
                    for (int x = 0; x < dw; ++x)
                        copy_pixel(out + x * bytes, row + (*cols)[static_cast<std::size_t>(x)] * bytes, bytes);
                }
            },
            false);
        return result;
    }
}

template <class Impl>
image_unified<Impl> image_ops_geometry<Impl>::scaled_and_translated_fast(int x, int y, int w, int h, float factor,
                                                                         bool centre) const
{
    image_unified<Impl> const& original = self();
    int const sw = original.width();
    int const sh = original.height();

    // Copies the part of the source that falls into the result and leaves the other destination
    // pixels as they were. The offsets are parameters, not captures, because centring may replace
    // x and y after the lambda has been created.
    auto sample_window = [factor](image_unified<Impl> const& source, image_unified<Impl>& result, int bytes, int x0,
                                  int y0) {
        int const width = source.width();
        int const height = source.height();
        int const dw = result.width();
        image_unified<Impl> const* src = &source;
        image_threaded_process<Impl>(
            result, QRect(0, 0, dw, result.height()),
            [src, factor, x0, y0, width, height, dw, bytes](image_unified<Impl>& target, QRect band) {
                for (int dy = band.top(); dy <= band.bottom(); ++dy) {
                    // factor is the number of source pixels per destination pixel, and the offset
                    // is in source pixels: with factor 0.5 and y0 = 10, row 3 lies at 11.5 and
                    // shows source row 11. Truncation goes toward zero, so positions between -1
                    // and 0 still show row 0.
                    int const sy = truncated(static_cast<float>(dy) * factor + static_cast<float>(y0));
                    if (sy < 0 || sy >= height)
                        continue;
                    unsigned char const* row = src->data_row(sy);
                    unsigned char* out = target.data_row(dy);
                    for (int dx = 0; dx < dw; ++dx) {
                        // The columns follow the same rule. A position beyond the int range comes
                        // out negative and fails the test below, so it is skipped like any other
                        // pixel outside.
                        int const sx = truncated(static_cast<float>(dx) * factor + static_cast<float>(x0));
                        if (sx >= 0 && sx < width)
                            copy_pixel(out + dx * bytes, row + sx * bytes, bytes);
                    }
                }
            },
            false);
    };

    if constexpr (is_freeimage_v<Impl>) {
        int const bpp = original.bytes_per_pixel();
        // Uses w and h as passed, before the defaults replace them. Taking the larger of each and
        // the source size also keeps a negative request from becoming a huge unsigned number.
        std::uint64_t const bytes = static_cast<std::uint64_t>(std::max(w, sw)) *
                                    static_cast<std::uint64_t>(std::max(h, sh)) * static_cast<std::uint64_t>(bpp);
        scoped_timer timer(std::string("vg::image_unified<vg::image_freeimage> "
                                       "vg::image_unified<vg::image_freeimage>::scaled_and_translated_fast(int, int, "
                                       "int, int, float, bool) const [Impl = vg::image_freeimage] ") +
                               std::to_string(w) + "x" + std::to_string(h),
                           true, bytes);
        int const dw = w <= 0 ? 10 : w;
        int const dh = h <= 0 ? 10 : h;
        // Unlike scaled_fast, a source this small yields an image of the requested size, not the
        // source itself, and nothing is sampled.
        if (sw < 3 || sh < 3)
            return image_unified<Impl>(dw, dh, true);
        // Centring discards the x and y that were passed in.
        if (centre) {
            // The source's half-size is scaled, the destination's is not.
            x = truncated(static_cast<float>(-(sw / 2)) * factor + static_cast<float>(dw / 2));
            y = truncated(static_cast<float>(-(sh / 2)) * factor + static_cast<float>(dh / 2));
        }
        image_unified<Impl> result(dw, dh, false);
        if (bpp != 4)
            result.set_bytes_per_pixel(bpp);
        // Tested after the return for small sources, so a tiny image of another depth yields a
        // plain result and no exception. sample_window must not run with other sizes, since
        // copy_pixel handles only 1 and 4 bytes.
        if (bpp != 1 && bpp != 4)
            throw exception("ERROR: only 1 and 4 BPP supported");
        sample_window(original, result, bpp, x, y);
        return result;
    } else {
        int const dw = w <= 0 ? 2 : w;
        int const dh = h <= 0 ? 2 : h;
        image_unified<Impl> holder;
        image_unified<Impl> const& source = argb_source(original, holder);
        image_unified<Impl> result(dw, dh, false);
        // Must come before sampling: sample_window skips positions outside the source, and those
        // pixels keep this default paint. For an empty source it is the whole result.
        result.fill(typename image_ops_geometry<Impl>::paint_type());
        if (sw > 0 && sh > 0)
            sample_window(source, result, sample_bytes(source), x, y);
        return result;
    }
}

// Checks the pixel size, prepares a destination and then picks one of two methods: interpolation
// as soon as one axis grows, area average if neither does. Sizes of zero or less are replaced with
// 10 for the destination only; the choice of method still uses w and h as passed.
template <class Impl>
image_unified<Impl> image_ops_geometry<Impl>::scaled_bilinear(int w, int h) const
{
    image_unified<Impl> const& original = self();
    int const sw = original.width();
    int const sh = original.height();
    bool const empty = sw <= 0 || sh <= 0;

    // The pixel size says nothing about an empty image: it is not checked,
    // so that the untouched destination comes back.
    int bpp = 4;
    if constexpr (is_freeimage_v<Impl>) {
        bpp = original.bytes_per_pixel();
        if (!empty)
            assert_check(bpp == 1 || bpp == 4, image_simple_header_path, 4682, scaling_texts<Impl>::bilinear,
                         "bpp==1||bpp==4");
    } else if constexpr (is_crossbreed_v<Impl>) {
        // Integer depth / 8 has to be 1 or 4, hence the two ranges; a depth of 24 is refused. bpp
        // stays 4 even for a depth of 8, because argb_source converts such an image before it is
        // sampled.
        int const depth = original.impl.depth();
        if (!empty)
            assert_check((depth >= 8 && depth <= 15) || (depth >= 32 && depth <= 39), image_simple_header_path, 4682,
                         scaling_texts<Impl>::bilinear, "bpp==1||bpp==4");
    } else {
        // The size is part of the type, so this check also runs for empty images, unlike the two
        // above.
        bpp = simple_bytes_v<Impl>;
        assert_check(bpp == 1 || bpp == 4, image_simple_header_path, 4682, scaling_texts<Impl>::bilinear,
                     "bpp==1||bpp==4");
    }

    int const dw = w <= 0 ? 10 : w;
    int const dh = h <= 0 ? 10 : h;
    // A lambda called on the spot lets each kind use its own constructor while result is still
    // initialised exactly once. Grey FreeImage images start at 0 and QImage ones as opaque white,
    // which is what the caller sees if nothing is drawn.
    image_unified<Impl> result = [&] {
        if constexpr (is_freeimage_v<Impl>) {
            if (bpp == 1)
                return image_unified<Impl>(std::in_place, dw, dh, pixel_w(0));
            return image_unified<Impl>(dw, dh, false);
        } else if constexpr (is_crossbreed_v<Impl>) {
            return image_unified<Impl>(std::in_place, dw, dh, pixel_argb(0xffffffff));
        } else {
            return image_unified<Impl>(dw, dh, false);
        }
    }();
    // Comes before argb_source and the axis tables; fixed_positions would divide by a source size
    // of zero.
    if (empty)
        return result;

    image_unified<Impl> holder;
    image_unified<Impl> const& source = argb_source(original, holder);

    // One growing axis is enough: 100 x 100 to 200 x 50 interpolates on both axes, so each of the
    // 50 rows blends just two source rows and the others are not averaged in.
    if (sw < w || sh < h) {
        if (bpp == 1)
            enlarge_w8(source, result);
        else
            enlarge_argb32(source, result);
    } else if (w > 0 && h > 0) {
        // Reached only with 0 < w <= sw and 0 < h <= sh, the condition reduce_line needs, and
        // there dw and dh equal w and h. Equal sizes also land here and reproduce the source
        // pixels. A size of zero or less with no growing axis returns the prepared result
        // untouched.
        reduce_area(source, result, bpp, w, h);
    }
    return result;
}

// The member templates are defined in this source file, so other translation units can link only
// against the kinds instantiated here. A further kind needs a line below and its own scaling_texts
// specialization.
#define VG_SCALING_INSTANCES(KIND)                                                                            \
    template image_unified<KIND> image_ops_geometry<KIND>::scaled_fast(int, int) const;                      \
    template image_unified<KIND> image_ops_geometry<KIND>::scaled_and_translated_fast(int, int, int, int, float, \
                                                                                      bool) const;           \
    template image_unified<KIND> image_ops_geometry<KIND>::scaled_bilinear(int, int) const;

VG_SCALING_INSTANCES(image_freeimage)
VG_SCALING_INSTANCES(image_simple<1>)
VG_SCALING_INSTANCES(image_simple<4>)
VG_SCALING_INSTANCES(image_crossbreed)

#undef VG_SCALING_INSTANCES

}  // namespace vg
