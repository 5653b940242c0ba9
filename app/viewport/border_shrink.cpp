// The geometric side of the mask: the rotated mask source, the re-rotated
// photo and the subject's extent found by scanning the computed mask.

#include "main_window/main_window.h"

#include "files/image_file_loading.h"
#include "viewport/vg_dial.h"
#include "viewport/vg_graphics_view.h"

#include <vg/core/cpu_features.h>
#include <vg/core/scoped_timer.h>
#include <vg/image/image_threaded_process.h>
#include <vg/ops/rotation.h>
#include <vg/widgets/checkbox.h>

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>

#include <emmintrin.h>

namespace {

// Both sides must be positive, since a plane with one zero side has no byte to read.
bool holds_pixels(vg::image_unified_w8 const& plane)
{
    return plane.width() > 0 && plane.height() > 0;
}

// The layer's addition to the mask: 0 for 127, else 2v - 255.
int layer_offset(unsigned char v)
{
    // The exact middle of 0 to 255 would be 127.5, so 127 is singled out as neutral: the formula
    // alone would give -1 and erase a mask value of 1. Otherwise 0 gives -255, 128 gives 1 and 255
    // gives 255.
    return v == 127 ? 0 : 2 * v - 255;
}

// A pixel belongs to the subject when the mask and both layer offsets add up to more than zero.
// Mask 200 under brush 0 gives 200 - 255 = -55 and is out; mask 0 under brush 130 gives 5 and is
// in. The sum is taken in int, so it cannot wrap.
bool counted(unsigned char mask, unsigned char brush, unsigned char stain)
{
    return mask + layer_offset(brush) + layer_offset(stain) > 0;
}

// Whether none of the 16 pixels at i can count: mask 0 with both layers
// neutral (the background around a subject, nearly every pixel a scan
// reads).
bool sixteen_empty(unsigned char const* mask, unsigned char const* brush, unsigned char const* stain, std::size_t i)
{
    // Unaligned loads, because a scan may start at any column. The caller must make sure that i to
    // i + 15 lie inside all three planes.
    __m128i const m = _mm_loadu_si128(reinterpret_cast<__m128i const*>(mask + i));
    __m128i const b = _mm_loadu_si128(reinterpret_cast<__m128i const*>(brush + i));
    __m128i const s = _mm_loadu_si128(reinterpret_cast<__m128i const*>(stain + i));
    __m128i const neutral = _mm_set1_epi8(127);
    __m128i const all = _mm_and_si128(_mm_cmpeq_epi8(m, _mm_setzero_si128()),
                                      _mm_and_si128(_mm_cmpeq_epi8(b, neutral), _mm_cmpeq_epi8(s, neutral)));
    // One bit per byte, so 0xFFFF means that all 16 passed. A false answer does not prove that a
    // pixel counts: mask 0 with brush 100 fails here and is still out, so the callers then test
    // one pixel at a time.
    return _mm_movemask_epi8(all) == 0xFFFF;
}

// The first and the last counted column of [from, to] of one row (index
// `row` of its first byte), or -1 for both when none counts.
std::pair<long long, long long> counted_span(unsigned char const* mask, unsigned char const* brush,
                                             unsigned char const* stain, std::size_t row, long long from, long long to)
{
    long long first = from;
    while (first <= to) {
        std::size_t const i = row + static_cast<std::size_t>(first);
        // The whole block has to end at or before `to`: with first 0 and to 15 the test is 16 <=
        // 16 and the block is taken, with to 14 the pixels go one by one.
        if (first + 16 <= to + 1 && sixteen_empty(mask, brush, stain, i)) {
            first += 16;
            continue;
        }
        if (counted(mask[i], brush[i], stain[i]))
            break;
        ++first;
    }
    // Also the way out for an empty range, where `to` lies before `from` and no byte is read.
    if (first > to)
        return {-1, -1};
    long long last = to;
    while (last > first) {
        // The block must stay right of `first`, which is known to count. The backward search
        // therefore stops at `first` at the latest, and a single counted pixel gives the same
        // column twice.
        if (last - 15 > first && sixteen_empty(mask, brush, stain, row + static_cast<std::size_t>(last - 15))) {
            last -= 16;
            continue;
        }
        std::size_t const i = row + static_cast<std::size_t>(last);
        if (counted(mask[i], brush[i], stain[i]))
            break;
        --last;
    }
    return {first, last};
}

// Round half away from zero of the coordinate taken in single precision,
// clamped to int before it can overflow.
long long round_coordinate(double v)
{
    float const f = static_cast<float>(v);
    // Only NaN differs from itself. It has to be caught before the clamp, which would pass it on
    // to a conversion with no defined result.
    if (!(f == f))
        return 0;
    // The clamp bounds lie just inside the int range. 2.5 becomes 3 and -2.5 becomes -3.
    return static_cast<long long>(std::round(std::clamp(f, -2.0e9f, 2.0e9f)));
}

// A 64-bit fingerprint of the pixels (and the profile record) of an image.
// Rows hash apart, seeded with their index, and add up, so the value does
// not depend on how the rows are split among the workers. Each step is a
// bijection of the state, so a change in any one word always shows.
std::uint64_t mixed(std::uint64_t h)
{
    // Xor with the own upper bits can be undone, and so can multiplying by an odd constant modulo
    // 2^64; a replacement constant must stay odd. Zero stays zero through all the steps.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

// n must be from 1 to 63: with 0 the right shift would be by 64, which is undefined.
std::uint64_t rotated_left(std::uint64_t v, int n)
{
    return (v << n) | (v >> (64 - n));
}

// Hashes a run of bytes in two lanes of eight bytes each, which are joined at the end. A run of 20
// bytes takes one round of 16 and then four single bytes in the first lane.
std::uint64_t bytes_hash(unsigned char const* p, std::size_t n, std::uint64_t seed)
{
    std::uint64_t a = mixed(seed + 1);
    std::uint64_t b = mixed(seed + 2);
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        std::uint64_t u, v;
        // Copied rather than read through a cast pointer, as p need not be aligned for eight-byte
        // words.
        std::memcpy(&u, p + i, 8);
        std::memcpy(&v, p + i + 8, 8);
        a = rotated_left((a ^ u) * 0x9e3779b97f4a7c15ull, 29);
        b = rotated_left((b ^ v) * 0xc2b2ae3d27d4eb4full, 31);
    }
    for (; i < n; ++i)
        a = rotated_left((a ^ p[i]) * 0x9e3779b97f4a7c15ull, 29);
    // The length goes in too, and the second lane is mixed and rotated first so that the two lanes
    // are not interchangeable.
    return mixed(a ^ rotated_left(mixed(b), 17) ^ n);
}

// Calls row_of(y) from the worker threads, so it must only read. row_bytes is the count of
// meaningful bytes per row, not the distance between rows.
template <class RowOf>
std::uint64_t rows_fingerprint(int w, int h, std::size_t row_bytes, std::uint64_t seed, RowOf row_of)
{
    if (w <= 0 || h <= 0)
        return mixed(seed);
    std::atomic<std::uint64_t> sum{0};
    vg::image_threaded_process(
        QRect(0, 0, w, h),
        [&](QRect band) {
            std::uint64_t local = 0;
            // The row index is part of the seed because a sum ignores order: without it, two
            // swapped rows would give the same total. The additions wrap modulo 2^64, which keeps
            // them independent of order.
            for (int y = band.top(); y <= band.bottom(); ++y)
                local += bytes_hash(row_of(y), row_bytes, seed ^ mixed(static_cast<std::uint64_t>(y) + 3));
            // Each band adds once, after its last row, so the workers seldom meet at the shared
            // sum.
            sum.fetch_add(local);
        },
        false);
    return mixed(sum.load() ^ seed);
}

std::uint64_t fingerprint(vg::image_unified<vg::image_freeimage> const& image)
{
    FIBITMAP* const bitmap = image.impl.bitmap;
    if (bitmap == nullptr)
        return 0;
    int const w = image.width();
    int const h = image.height();
    // Size and depth are part of the seed, so the same bytes laid out as 6x4 and as 4x6 start from
    // different values.
    std::uint64_t seed = mixed((static_cast<std::uint64_t>(static_cast<unsigned>(w)) << 32) ^
                               static_cast<unsigned>(h)) ^
                         FreeImage_GetBPP(bitmap);
    // Replacing only the colour profile also has to change the value, or border_shrink would keep
    // a photo with the former profile.
    FIICCPROFILE* const profile = FreeImage_GetICCProfile(bitmap);
    if (profile != nullptr && profile->data != nullptr && profile->size > 0)
        seed ^= bytes_hash(static_cast<unsigned char const*>(profile->data), static_cast<std::size_t>(profile->size),
                           0x70726f66ull);
    // FreeImage_GetLine leaves out the padding at the end of a row, whose bytes are not part of
    // the picture.
    return rows_fingerprint(w, h, FreeImage_GetLine(bitmap), seed,
                            [&](int y) -> unsigned char const* { return image.impl.data_row(y); });
}

std::uint64_t fingerprint(vg::image_unified_w8 const& image)
{
    int const w = image.width();
    int const h = image.height();
    if (w <= 0 || h <= 0)
        return 0;
    std::uint64_t const seed =
        mixed((static_cast<std::uint64_t>(static_cast<unsigned>(w)) << 32) ^ static_cast<unsigned>(h)) ^ 0x77ull;
    auto const* bytes = reinterpret_cast<unsigned char const*>(image.data());
    // The rows of this plane follow each other without padding, so row y starts at y * w. The
    // product is taken in size_t to keep it from overflowing int.
    return rows_fingerprint(w, h, static_cast<std::size_t>(w), seed, [&](int y) {
        return bytes + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    });
}

// The rotation of a four-byte source written into a target of its size,
// row for row what `rotated` makes, without a fresh zero-filled bitmap.
void rotate_into(vg::image_unified<vg::image_freeimage> const& source, vg::image_unified<vg::image_freeimage>& target,
                 float angle, bool bilinear)
{
    int const w = source.width();
    int const h = source.height();
    // Degrees to radians: 90 / 180 = 0.5, times pi gives about 1.571.
    float const rad = static_cast<float>(static_cast<double>(angle / 180.0f) * 3.141592653589793);
    // Chosen at run time, as the AVX2 body must not run on a processor without it.
    auto const body = simd_availability::instance().avx2 ? vg::rotation::rotate_band_argb32_avx2
                                                             : vg::rotation::rotate_band_argb32_sse2;
    unsigned char const* const src = source.data_row(0);
    unsigned char* const dst = target.data_row(0);
    int const dst_stride = target.bytes_per_line();
    vg::image_threaded_process(
        QRect(0, 0, w, h),
        [=](QRect band) {
            // Each job writes only the rows of its band, but gets the whole source, since a turned
            // row draws on many source rows. The source stride is w * 4, hence the need for
            // four-byte pixels; the target brings its own stride.
            vg::rotation::band job{src, w * 4, dst, dst_stride, w, h, band.top(), band.bottom(), rad, bilinear};
            body(job);
        },
        false);
}

// The bands merge their results here. The lock also covers the four points of rect_border_view
// that are written along with these numbers.
struct extremes_accumulator {
    std::mutex lock;
    int left, right, top, bottom;
};

}  // namespace

// The angle in degrees. The dial counts thousandths, so 1500 with a correction of 0.25 gives 1.75;
// without a dial the correction stands alone.
float MainWindow::rotation_angle() const
{
    float const dial = dial_rotation != nullptr ? dial_rotation->QAbstractSlider::value() / 1000.0f : 0.0f;
    return dial + rotation_correction;
}

// The order of the tests decides when several keys are held: Alt beats Control and Control beats
// Shift, so Control with Shift gives 100.
int MainWindow::shift_value_for(Qt::KeyboardModifiers modifiers)
{
    if (modifiers & Qt::AltModifier)
        return 500;
    if (modifiers & Qt::ControlModifier)
        return 100;
    if (modifiers & Qt::ShiftModifier)
        return 10;
    return 1;
}

int MainWindow::shift_value() const
{
    // Asks for the keys held at this moment, not those of the last event handled, so it also works
    // outside a key or mouse handler.
    return shift_value_for(QApplication::queryKeyboardModifiers());
}

// Brings image_mask_rotated up to date from the AI plane or the mask photo, and does nothing if
// mask_rotation_stamp shows that source, angle and result are still the same. With AI on, it also
// sets ai_mask_ready, which the folder run reads after each load.
void MainWindow::update_image_mask_combined_rotated()
{
    float const angle = rotation_angle();
    bool const bilinear = cb_rotation_bilinear != nullptr && cb_rotation_bilinear->isChecked();
    bool const ai = ai_integration_enabled;
    int const source_width = ai ? mask_plane.width() : mask_photo.width();
    int const source_height = ai ? mask_plane.height() : mask_photo.height();
    std::uint64_t const source_fingerprint = ai ? fingerprint(mask_plane) : fingerprint(mask_photo);
    rotation_stamp& stamp = mask_rotation_stamp;
    // The source is compared by content, the result by its address and size, so a result replaced
    // elsewhere is made again. At angle 0 nothing is interpolated, so switching the bilinear box
    // alone causes no work.
    bool const unchanged =
        stamp.valid && stamp.ai == ai && stamp.fingerprint == source_fingerprint && stamp.width == source_width &&
        stamp.height == source_height && stamp.angle == angle && (angle == 0.0f || stamp.bilinear == bilinear) &&
        stamp.result == static_cast<void const*>(image_mask_rotated.data()) &&
        image_mask_rotated.width() == std::max(source_width, 0) &&
        image_mask_rotated.height() == std::max(source_height, 0);
    if (ai) {
        // Judged on the source plane, so that an unchanged plane that is not
        // rotated again still reports its state; the stamp keeps the answer.
        bool varies = unchanged && stamp.source_varies;
        if (!unchanged) {
            std::int64_t const count =
                static_cast<std::int64_t>(std::max(mask_plane.width(), 0)) * std::max(mask_plane.height(), 0);
            if (count > 0) {
                auto const* p = reinterpret_cast<unsigned char const*>(mask_plane.data());
                // A plane with one value throughout holds no subject and is not ready; a single
                // differing pixel is enough. An empty plane skips this test and is not ready
                // either.
                varies = !std::all_of(p, p + count, [first = p[0]](unsigned char v) { return v == first; });
            }
        }
        ai_mask_ready = varies;
        stamp.source_varies = varies;
    }
    if (unchanged)
        return;
    // Cleared before the result is touched, so that leaving halfway, by an exception for instance,
    // cannot keep a stamp that describes the former result.
    stamp.valid = false;

    if (ai) {
        image_mask_rotated = mask_plane;
    } else {
        image_mask_rotated = vg::image_unified_w8(std::in_place, mask_photo.impl);
    }
    // Angle 0 is left out: the plane assigned above is already the result.
    if (angle != 0.0f)
        image_mask_rotated = image_mask_rotated.rotated(angle, bilinear);

    stamp.fingerprint = source_fingerprint;
    // Taken after the rotation, which may have put the result into another buffer.
    stamp.result = image_mask_rotated.data();
    stamp.width = source_width;
    stamp.height = source_height;
    stamp.angle = angle;
    stamp.bilinear = bilinear;
    stamp.ai = ai;
    stamp.valid = true;
}

// Finds the box around the subject and stores it in rect_subject, with one point per side in
// rect_border_view. A full run first renews the rotated photo and mask, then reads every pixel of
// the output rectangle; a fast run skips the rotation, samples the grid and schedules a full run.
// `force` lifts only the time limit, not the check for a run in progress.
void MainWindow::border_shrink(bool fast, bool force)
{
    // 1.
    vg::image_unified_w8 const& brush = brush_layer;
    vg::image_unified_w8 const& stains = stains_layer;
    vg::image_unified_w8 const& mask = image_mask_optimized;
    if (!holds_pixels(brush) || (!chroma_key_variant && !holds_pixels(mask)))
        return;
    // One index addresses all three planes in the scan, so they must agree in size.
    for (auto const* plane : {&brush, &stains, &mask})
        if (plane->width() < 3 || plane->height() < 3 || plane->width() != brush.width() ||
            plane->height() != brush.height())
            return;

    // 2. and 3.
    static std::atomic<bool> busy{false};
    // last_run gets its first value on the first call that comes this far, so the time test alone
    // would turn that call away. This flag lets the first unforced full run through.
    static bool first_run_pending = true;
    static auto last_run = std::chrono::steady_clock::now();
    if (busy.load())
        return;
    auto const now = std::chrono::steady_clock::now();
    if (!fast && !force) {
        // An unforced full run less than 100 ms after the end of the last run is dropped, not
        // postponed: after 60 ms it returns, after 150 ms it goes on.
        if (now - last_run < std::chrono::milliseconds(100) && !first_run_pending)
            return;
        first_run_pending = false;
    }
    // This exchange is what claims the run; the load above only gives up early. Two calls may both
    // pass that load, but only one gets false here.
    if (busy.exchange(true))
        return;
    struct release_busy {
        // Frees the claim on each way out below, early returns included. Without it, one such
        // return would block all later runs.
        ~release_busy() { busy.store(false); }
    } release;
    vg::scoped_timer timer("border_shrink", true);

    // 5. The rotated photo takes the original's profile with it, so saves
    // stay tagged and the display table keeps its transform.
    if (!fast && !chroma_key_variant) {
        float const angle = rotation_angle();
        bool const bilinear = cb_rotation_bilinear != nullptr && cb_rotation_bilinear->isChecked();
        int const w = photo_original.width();
        int const h = photo_original.height();
        // An unturned photo showing the original's own pixels is up to date
        // whatever they hold: the 96 MB are not hashed to find that out.
        bool const shares_original =
            angle == 0.0f && photo && photo.impl.bitmap == photo_original.impl.bitmap && photo_rotation_stamp.valid;
        // The stored value can stand in for a new hash because photo and original are the same
        // bitmap.
        std::uint64_t const source_fingerprint =
            shares_original ? photo_rotation_stamp.fingerprint : fingerprint(photo_original);
        rotation_stamp& stamp = photo_rotation_stamp;
        // Tells whether photo is still the bitmap this method left behind. A loader that put in
        // another one changes the address or the size, and the photo is then made anew.
        bool const ours = stamp.valid && stamp.result == static_cast<void const*>(photo.impl.bitmap) &&
                          photo.width() == stamp.width && photo.height() == stamp.height;
        bool const unchanged = ours && stamp.fingerprint == source_fingerprint && stamp.width == w &&
                               stamp.height == h && stamp.angle == angle &&
                               (angle == 0.0f || stamp.bilinear == bilinear) &&
                               stamp.display_profile == static_cast<void const*>(display_profile);
        if (!unchanged) {
            // Invalid until the new photo is complete; `ours` was worked out before and still
            // holds for the choice below.
            stamp.valid = false;
            if (angle == 0.0f) {
                image_file_loading::share_original(photo_original, photo);
            } else if (ours && !photo.impl.shares_pixels() && stamp.angle != 0.0f && w == stamp.width &&
                       h == stamp.height && w > 0 && h > 0 && photo.bytes_per_pixel() == 4 &&
                       photo_original.bytes_per_pixel() == 4) {
                // Our own last rotation, of this size and held by nothing
                // else: written over in place, left as a fresh result would
                // be (no tags, no profile).
                photo.tags.clear();
                photo.is_jpeg = photo.is_tiff = photo.is_raw = false;
                photo.impl.set_icc_profile(static_cast<void*>(nullptr));
                photo.impl.destroy_transforms();
                // The target must own its pixels: after an unturned run photo shows the original's
                // bitmap, and writing there would destroy the source while it is read.
                rotate_into(photo_original, photo, angle, bilinear);
            } else {
                photo = photo_original.rotated(angle, bilinear);
            }
            if (angle != 0.0f && photo && photo_original.impl.icc_profile != nullptr)
                photo.impl.set_icc_profile(static_cast<void*>(photo_original.impl.icc_profile));
            // Turned or shared, the photo as shown converts to the display,
            // as the loaders leave it (a shared copy's transforms go to sRGB).
            if (photo && photo.impl.icc_profile != nullptr && display_profile != nullptr)
                photo.create_transform(display_profile);
            stamp.fingerprint = source_fingerprint;
            stamp.result = photo.impl.bitmap;
            stamp.width = w;
            stamp.height = h;
            stamp.angle = angle;
            stamp.bilinear = bilinear;
            stamp.display_profile = display_profile;
            // If the result does not have the original's size, the stamp stays invalid and the
            // next full run makes the photo again.
            stamp.valid = photo.width() == w && photo.height() == h;
        }
        update_image_mask_combined_rotated();
        // The byte count is worked out in 64 bits and capped for the int parameter: 30000 x 20000
        // at four bytes is 2.4 billion, more than an int holds.
        timer.lap("rotate images", static_cast<int>(std::min<std::int64_t>(
                                       static_cast<std::int64_t>(photo.width()) * photo.height() *
                                           photo.bytes_per_pixel(),
                                       std::numeric_limits<int>::max())));
    }

    // The planes may have been replaced by the rotation above.
    if (mask.width() != brush.width() || mask.height() != brush.height() || stains.width() != brush.width() ||
        stains.height() != brush.height())
        return;

    // 6.
    for (QPoint& p : rect_border_view)
        p = QPoint(-1, -1);
    int const W = mask.width();
    int const H = mask.height();
    extremes_accumulator acc;
    // Left and top start past the plane and right and bottom at 0, so as long as nothing is found
    // left is greater than right and rect_subject keeps its former value.
    acc.left = W;
    acc.right = 0;
    acc.top = H;
    acc.bottom = 0;

    // 7.
    if (fast) {
        // Cuts the stored rectangle itself at the plane's edge: x 900 with width 200 on a plane
        // 1000 wide becomes width 100.
        if (rect_output.x() + rect_output.width() > brush.width())
            rect_output.setWidth(brush.width() - rect_output.x());
        if (rect_output.y() + rect_output.height() > brush.height())
            rect_output.setHeight(brush.height() - rect_output.y());
    }

    // 8. The scan stays on the plane whatever the rectangle and the shift.
    QRectF const r = rect_output;
    // The shift is taken off to get from output to mask coordinates: a rectangle at x 100 with a
    // shift of 30 starts at mask column 70.
    double const sx = mask_shift.x();
    double const sy = mask_shift.y();
    // The ends stay unrounded and are compared as doubles, while the starts are rounded to whole
    // pixels.
    double const row_end = r.y() - sy + r.height();
    double const column_end = r.x() - sx + r.width();
    long long const row_first = round_coordinate(r.y() - sy);
    long long const column_first = round_coordinate(r.x() - sx);
    // A fast run reads every tenth column of every tenth row, about one pixel in a hundred, so an
    // edge it finds may lie up to nine pixels inside the true one.
    int const step = fast ? 10 : 1;
    auto const* mask_bytes = reinterpret_cast<unsigned char const*>(mask.data());
    auto const* brush_bytes = reinterpret_cast<unsigned char const*>(brush.data());
    auto const* stain_bytes = reinterpret_cast<unsigned char const*>(stains.data());
    // In the order left, right, top, bottom. All four were reset to (-1, -1), so a side without a
    // find keeps that mark.
    std::array<QPoint, 4>& extremes = rect_border_view;
    vg::image_threaded_process(
        QRect(0, 0, W, H),
        [&](QRect band) {
            // The scan starts at the latest of rectangle, band and plane, so a rectangle that
            // begins at -20 is read from 0.
            long long const y_first = std::max<long long>({row_first, band.top(), 0});
            long long const x_first = std::max<long long>({column_first, band.left(), 0});
            // Written as a negation so that a NaN end, for which each comparison is false, also
            // leaves the band.
            if (!(static_cast<double>(y_first) <= row_end))
                return;
            // Kept per band, so the lock is needed once at the end and not for each pixel.
            int left = W, right = 0, top = H, bottom = 0;
            QPoint p_left(-1, -1), p_right(-1, -1), p_top(-1, -1), p_bottom(-1, -1);
            bool found = false;
            // The full scan by the first and last counted pixel of each row:
            // in scan order with strict comparisons these give the same four
            // extremes as pixel by pixel (the leftmost is the first row's
            // first at the least column, the topmost the first counted row's
            // first, and so on).
            if (!fast) {
                long long x_last = std::min<long long>(band.right(), W - 1);
                // Steps back to the last column not beyond the rectangle: an end of 130.4 gives
                // 130. If nothing is left, x_last falls below x_first and counted_span finds no
                // pixel.
                while (x_last >= x_first && !(static_cast<double>(x_last) <= column_end))
                    --x_last;
                for (long long y = y_first; y <= band.bottom() && y < H && static_cast<double>(y) <= row_end; ++y) {
                    std::size_t const row = static_cast<std::size_t>(y) * static_cast<std::size_t>(W);
                    auto const [first, last] = counted_span(mask_bytes, brush_bytes, stain_bytes, row, x_first, x_last);
                    if (first < 0)
                        continue;
                    int const yi = static_cast<int>(y);
                    found = true;
                    if (first < left)
                        left = static_cast<int>(first), p_left = QPoint(left, yi);
                    if (last > right)
                        right = static_cast<int>(last), p_right = QPoint(right, yi);
                    if (yi < top)
                        top = yi, p_top = QPoint(static_cast<int>(first), yi);
                    if (yi > bottom)
                        bottom = yi, p_bottom = QPoint(static_cast<int>(first), yi);
                }
            }
            // `fast` in the condition keeps this loop from running after the full scan above.
            for (long long y = y_first; fast && y <= band.bottom() && y < H && static_cast<double>(y) <= row_end;
                 y += step) {
                std::size_t const row = static_cast<std::size_t>(y) * static_cast<std::size_t>(W);
                // The fast scan leaves out the column at the rectangle's end, which the full scan
                // includes.
                for (long long x = x_first; x <= band.right() && x < W &&
                                            (fast ? static_cast<double>(x) < column_end
                                                  : static_cast<double>(x) <= column_end);
                     x += step) {
                    std::size_t const i = row + static_cast<std::size_t>(x);
                    if (!counted(mask_bytes[i], brush_bytes[i], stain_bytes[i]))
                        continue;
                    int const xi = static_cast<int>(x), yi = static_cast<int>(y);
                    found = true;
                    if (xi < left)
                        left = xi, p_left = QPoint(xi, yi);
                    if (xi > right)
                        right = xi, p_right = QPoint(xi, yi);
                    if (yi < top)
                        top = yi, p_top = QPoint(xi, yi);
                    if (yi > bottom)
                        bottom = yi, p_bottom = QPoint(xi, yi);
                }
            }
            if (!found)
                return;
            // Bands finish in any order. A band moves a side outward only if it lies strictly
            // further out and has a point for it, so number and point change together.
            std::lock_guard<std::mutex> hold(acc.lock);
            if (left < acc.left && p_left.x() >= 0)
                acc.left = left, extremes[0] = p_left;
            if (right > acc.right && p_right.x() >= 0)
                acc.right = right, extremes[1] = p_right;
            if (top < acc.top && p_top.x() >= 0)
                acc.top = top, extremes[2] = p_top;
            if (bottom > acc.bottom && p_bottom.x() >= 0)
                acc.bottom = bottom, extremes[3] = p_bottom;
        },
        false);

    // 9.
    if (acc.left <= acc.right && acc.top <= acc.bottom)
        rect_subject = QRect(QPoint(acc.left, acc.top), QPoint(acc.right, acc.bottom));
    // Taken at the end, so the 100 ms count from when the work finished and a slow run does not
    // use up its own pause. Fast runs set it too.
    last_run = std::chrono::steady_clock::now();

    // 10.
    if (fast) {
        // During a stream of fast runs the full runs scheduled here mostly fall under the 100 ms
        // limit and drop out; once the stream stops, 200 ms are long enough for one to pass. With
        // `this` as context, the call is dropped if the window is destroyed first.
        QTimer::singleShot(200, this, [this] {
            border_shrink(false, false);
            if (view != nullptr)
                view->viewport()->update();
        });
    }

    // 11.
    if (view != nullptr)
        view->viewport()->update();
}
