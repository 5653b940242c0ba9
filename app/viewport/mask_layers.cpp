/*
 * Computes a mask plane, draws the polygon layer and adds the polygon and stain layers to the
 * mask. Each pixel operation first validates its planes and geometry here, then hands rows to a
 * table of function pointers, chosen by processor or passed in by the caller. Row and column ends
 * are inclusive throughout. Polygon drawing is the exception: it runs on the calling thread and
 * keeps its last list and its fill queue in a state object between calls. A one-node record also
 * writes into the mask, so polygons have to be drawn after the mask is computed and before their
 * layer is merged.
 */
#include "viewport/mask_layers.h"

#include <vg/core/cpu_features.h>
#include <vg/core/scoped_timer.h>
#include <vg/image/image_threaded_process.h>

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace mask_layers {

namespace {

// Far beyond any plane, small enough that x + shift never overflows.
constexpr double coordinate_limit = 1 << 29;

// Clamps before the cast because converting an out-of-range double to int is undefined. Truncation
// goes toward zero: 12.9 gives 12 and -0.5 gives 0.
int truncated_coordinate(double v)
{
    return static_cast<int>(std::trunc(std::clamp(v, -coordinate_limit, coordinate_limit)));
}

int clamped_shift(int v)
{
    int const limit = static_cast<int>(coordinate_limit);
    return std::clamp(v, -limit, limit);
}

bool holds_pixels(vg::image_unified_w8 const& plane)
{
    return plane.data() != nullptr && plane.width() > 0 && plane.height() > 0;
}

// Rows of `rect` in bands; job(y1, y2).
template <class Job>
void in_row_bands(QRect rect, Job job)
{
    // QRect::bottom() is the last row inside the rectangle, so job has to treat y2 as inclusive.
    vg::image_threaded_process(
        rect, [&job](QRect band) { job(band.top(), band.bottom()); }, false);
}

// A node position in pixels: trunc(f * size), kept far inside int.
int node_pixel(float f, int size)
{
    // For example 0.5 of a width of 101 is 50.5 and gives pixel 50. Fractions outside 0..1 are
    // kept, so a polygon may reach past the plane.
    float const v = std::trunc(f * static_cast<float>(size));
    if (std::isnan(v))
        return 0;
    // Infinities end at plus or minus 1e9 here. NaN had to be caught before, since clamp would
    // pass it on to an undefined cast.
    return static_cast<int>(std::clamp(v, -1.0e9f, 1.0e9f));
}

// Scan-line fill from (x, y) of the region whose mask differs from `value`,
// writing `value` into the mask and the layer (both width x height). Runs
// go right from the entry, then left from its left neighbour; each run
// queues the pixel above and below its first pixel, and every later one
// whose neighbour starts a fillable stretch.
void flood_fill(std::vector<std::pair<int, int>>& queue, unsigned char* mask, unsigned char* layer, int width,
                int height, int x, int y, unsigned char value)
{
    // The reserve lies slightly above the compaction point, so a fill with few pending entries
    // runs without reallocating.
    constexpr std::size_t reserve = 1000100;
    constexpr std::size_t compact_after = 1000000;
    if (queue.capacity() < reserve)
        queue.reserve(reserve);
    // The mask doubles as the visited marker: a pixel that has received `value` is no longer
    // fillable, which is what ends the fill. Only pixels equal to `value` stop it, so neighbours
    // of 10 and 200 are filled alike.
    auto const fillable = [&](int px, int py) {
        return mask[static_cast<std::ptrdiff_t>(py) * width + px] != value;
    };
    queue.emplace_back(x, y);
    std::size_t next = 0;
    while (next < queue.size()) {
        // Plain copies: lambdas may not capture structured bindings before C++20.
        int const ex = queue[next].first;
        int const ey = queue[next].second;
        // The runs append to the queue while it is being read. ex and ey are copies, so a
        // reallocation in emplace_back cannot invalidate them.
        ++next;
        auto const run = [&](int from, int step) {
            bool first = true;
            bool above_was = false;
            bool below_was = false;
            for (int px = from; px >= 0 && px < width; px += step) {
                if (!fillable(px, ey))
                    break;
                // The index is widened before the multiplication, so large planes do not overflow
                // int.
                std::ptrdiff_t const at = static_cast<std::ptrdiff_t>(ey) * width + px;
                mask[at] = value;
                layer[at] = value;
                if (ey > 0) {
                    bool const above = fillable(px, ey - 1);
                    // With fillable pixels above at columns 3, 4 and 6 and a run from 3, this
                    // queues 3 as the first pixel and 6 as the start of a new stretch. Column 4 is
                    // skipped because the run queued from 3 reaches it. The first pixel is queued
                    // without a test; an entry that is not fillable ends its rightward run at
                    // once.
                    if (first || (above && !above_was))
                        queue.emplace_back(px, ey - 1);
                    above_was = above;
                }
                if (ey + 1 < height) {
                    bool const below = fillable(px, ey + 1);
                    if (first || (below && !below_was))
                        queue.emplace_back(px, ey + 1);
                    below_was = below;
                }
                first = false;
            }
        };
        run(ex, 1);
        // Starts at ex - 1 because the rightward run has already written ex, and a run from there
        // would stop immediately.
        run(ex - 1, -1);
        // Drops consumed entries in blocks of 1,000,000 so that the queue does not grow with the
        // whole filled area. At next = 1,000,001 the first million go and next becomes 1, still
        // pointing at the same pending entry.
        if (next > compact_after) {
            queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(compact_after));
            next -= compact_after;
        }
    }
    // clear() keeps the capacity, so the next fill reuses the memory.
    queue.clear();
}

}  // namespace

// The AVX2 table is picked only after the processor check, since running its functions elsewhere
// would raise an illegal instruction.
bodies const& bodies_for_this_machine()
{
    return simd_availability::instance().avx2 ? bodies_avx2() : bodies_sse2();
}

// The defaults 0, 1 and 0.5 give black 0, white 255 and middle 127 (127.5 truncated), and both
// slopes become 127 / 127 = 1 and 128 / 128 = 1, so values pass unchanged. The midrange is a
// fraction of the black to white span, not of 0..255.
mask_thresholds thresholds_of(float value_black, float value_white, float value_midrange)
{
    mask_thresholds t;
    t.white = static_cast<int>(value_white * 255.0f);
    t.black = static_cast<int>(value_black * 255.0f);
    t.middle = static_cast<int>(static_cast<float>(t.white - t.black) * value_midrange + static_cast<float>(t.black));
    int const under = t.middle - t.black;
    int const over = t.white - t.middle;
    // A middle that falls on the black or white point leaves a span of 0; dividing by 1 instead
    // keeps the slope finite.
    t.below = 127.0f / static_cast<float>(under != 0 ? under : 1);
    t.above = 128.0f / static_cast<float>(over != 0 ? over : 1);
    return t;
}

void update_mask(mask_update_inputs const& in, QRectF& rect_output, vg::image_access<vg::pixel_w> target)
{
    update_mask(in, rect_output, target, bodies_for_this_machine());
}

void update_mask(mask_update_inputs const& in, QRectF& rect_output, vg::image_access<vg::pixel_w> target,
                 bodies const& with)
{
    // The negated comparisons also catch a NaN size. This runs before the early return, so the
    // caller's rectangle is set even when there is no target.
    if (!(rect_output.width() > 0) || !(rect_output.height() > 0))
        rect_output = QRectF(0, 0, in.image_photo.width, in.image_photo.height);
    int const w = target.data ? target.width : 0;
    int const h = target.data ? target.height : 0;
    std::uint64_t const pixels = static_cast<std::uint64_t>(std::max(w, 0)) * static_cast<std::uint64_t>(std::max(h, 0));
    vg::scoped_timer timer("update_mask", true, in.mask_file_variant ? pixels : 4 * pixels);
    if (w <= 0 || h <= 0)
        return;

    // The plan holds raw pointers into the caller's views, so it is valid only while those planes
    // live. The bands share it read-only.
    mask_update_plan p{};
    p.target = reinterpret_cast<unsigned char*>(target.data);
    p.target_pitch = static_cast<std::ptrdiff_t>(target.width) + target.padding;
    p.width = w;
    p.height = h;
    p.rotated = reinterpret_cast<unsigned char const*>(in.image_mask_rotated.data);
    p.rotated_pitch = static_cast<std::ptrdiff_t>(in.image_mask_rotated.width) + in.image_mask_rotated.padding;
    // A null source is passed on with extent 0 x 0, whatever size its view states.
    p.rotated_width = p.rotated ? in.image_mask_rotated.width : 0;
    p.rotated_height = p.rotated ? in.image_mask_rotated.height : 0;
    p.photo = reinterpret_cast<std::uint32_t const*>(in.image_photo.data);
    // Counted in 32-bit pixels, not bytes, because the photo pointer is a uint32_t pointer.
    p.photo_pitch = static_cast<std::ptrdiff_t>(in.image_photo.width) + in.image_photo.padding;
    p.shift_x = clamped_shift(in.mask_shift.x());
    p.shift_y = clamped_shift(in.mask_shift.y());
    // Row limits stay fractional while column limits are truncated. With x and y at 10.7 and a
    // size of 5, columns 10..15 but rows 11..15 lie inside.
    p.row_top = rect_output.y();
    p.row_bottom = rect_output.y() + rect_output.height();
    p.column_first = truncated_coordinate(rect_output.x());
    p.column_last = truncated_coordinate(rect_output.x() + rect_output.width());
    // A NaN edge yields the empty range 0..-1, which no column satisfies.
    if (std::isnan(rect_output.x()) || std::isnan(rect_output.x() + rect_output.width()))
        p.column_first = 0, p.column_last = -1;
    p.chroma_key = in.chroma_key_variant;
    p.key_channel = in.chromakey_color == 1 ? 2 : (in.chromakey_color == 2 ? 1 : 0);
    p.t = thresholds_of(in.value_black, in.value_white, in.value_midrange);

    // The key is read at the target's pixels: a smaller photo cannot be keyed.
    if (p.chroma_key && (!p.photo || in.image_photo.width < w || in.image_photo.height < h)) {
        qWarning("update_mask: photo view %dx%d smaller than the mask %dx%d; mask left unchanged",
                 in.image_photo.width, in.image_photo.height, w, h);
        return;
    }
    // Bands cover disjoint rows, so they can write the target without locking.
    in_row_bands(QRect(0, 0, w, h), [&p, &with](int y1, int y2) { with.update_mask_rows(p, y1, y2); });
}

// The state remembers the list but not the layer it was drawn into. Two layers of equal size need
// separate states, or the second would be taken as already drawn.
polygon_raster_state& process_polygon_raster_state()
{
    static polygon_raster_state state;
    return state;
}

void update_polygons(std::vector<mask_polygon> const& polygons, int width, int height,
                     vg::image_unified_w8& polygon_layer, vg::image_unified_w8& optimized, polygon_raster_state& state)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    bool const size_kept = polygon_layer.width() == width && polygon_layer.height() == height;
    // Only size and list are compared; a change in `optimized` alone does not trigger a new
    // drawing.
    if (size_kept && polygons == state.last)
        return;
    if (!size_kept)
        polygon_layer = vg::image_unified_w8(width, height, true);
    vg::scoped_timer timer("void MainWindow::update_polygons()", true,
                           2 * static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height));
    // Starting from the neutral value removes records deleted from the list. Later records then
    // overwrite earlier ones where they overlap.
    polygon_layer.fill(vg::pixel<1, unsigned char>(127));

    for (mask_polygon const& polygon : polygons) {
        unsigned char const value = polygon.white ? 255 : 0;
        std::vector<vg::point_2d> corners;
        for (vg::point_2d_f const& node : polygon.points)
            corners.push_back({node_pixel(node.x, width), node_pixel(node.y, height)});
        if (corners.size() >= 3) {
            polygon_layer.draw_polygon(corners, vg::pixel<1, unsigned char>(value), false);
        } else if (corners.size() == 2) {
            vg::point_2d const a = corners[0];
            vg::point_2d const b = corners[1];
            // The corners run around the rectangle so that its outline does not cross itself:
            // (2,3) and (8,6) become (2,3), (8,3), (8,6), (2,6).
            polygon_layer.draw_polygon({a, {b.x, a.y}, b, {a.x, b.y}}, vg::pixel<1, unsigned char>(value), false);
        } else if (corners.size() == 1) {
            // The seed is tested as a float before any cast, so NaN and huge values fail the
            // comparisons and are skipped. On a width of 100 the fraction 1.0 gives 100, beyond
            // 99, and is skipped too.
            float const fx = std::trunc(polygon.points[0].x * static_cast<float>(width));
            float const fy = std::trunc(polygon.points[0].y * static_cast<float>(height));
            bool const inside = fx >= 0.0f && fx <= static_cast<float>(width - 1) && fy >= 0.0f &&
                                fy <= static_cast<float>(height - 1);
            // The fill's boundary is the mask: it must share the layer's size.
            if (inside && optimized.width() == width && optimized.height() == height)
                flood_fill(state.queue, optimized.data(), polygon_layer.data(), width, height, static_cast<int>(fx),
                           static_cast<int>(fy), value);
        }
    }
    state.last = polygons;
}

void merge_polygon_mask(QRect region, vg::image_unified_w8 const& polygons, vg::image_unified_w8& target)
{
    merge_polygon_mask(region, polygons, target, bodies_for_this_machine());
}

void merge_polygon_mask(QRect region, vg::image_unified_w8 const& polygons, vg::image_unified_w8& target,
                        bodies const& with)
{
    // The region serves only as this gate; the rows below cover the full plane.
    if (region.left() < 0 || region.top() < 0 || region.width() < 2 || region.height() < 2)
        return;
    vg::scoped_timer timer("void MainWindow::merge_polygon_mask(QRect, vg::image_unified<vg::image_simple<1>> &, "
                           "vg::image_unified<vg::image_simple<1>> &)",
                           true, 2 * static_cast<std::uint64_t>(std::max(polygons.width(), 0)) *
                                     static_cast<std::uint64_t>(std::max(polygons.height(), 0)));
    if (!holds_pixels(polygons) || !holds_pixels(target))
        return;
    // The layer's whole extent is merged: only into a mask of its own size.
    if (polygons.width() != target.width() || polygons.height() != target.height()) {
        qWarning("merge_polygon_mask: polygon layer %dx%d and mask %dx%d differ; not merged", polygons.width(),
                 polygons.height(), target.width(), target.height());
        return;
    }
    unsigned char const* layer = polygons.data();
    unsigned char* mask = target.data();
    std::ptrdiff_t const pitch = target.width();
    // merge_rows takes an inclusive last column, hence the - 1.
    int const right = target.width() - 1;
    in_row_bands(QRect(0, 0, target.width(), target.height()),
                 [&](int y1, int y2) { with.merge_rows(layer, mask, pitch, 0, y1, right, y2); });
}

void merge_stain_mask(QRect region, vg::image_unified_w8 const& stains, vg::image_unified_w8& target)
{
    merge_stain_mask(region, stains, target, bodies_for_this_machine());
}

void merge_stain_mask(QRect region, vg::image_unified_w8 const& stains, vg::image_unified_w8& target,
                      bodies const& with)
{
    vg::scoped_timer timer("void MainWindow::merge_stain_mask(QRect)", true,
                           2 * static_cast<std::uint64_t>(std::max(region.width(), 0)) *
                               static_cast<std::uint64_t>(std::max(region.height(), 0)));
    if (!holds_pixels(stains) || !holds_pixels(target) || target.width() < 3 || target.height() < 3 ||
        stains.width() != target.width() || stains.height() != target.height())
        return;
    // Clipping keeps the row functions inside both planes, as they do no bounds checks. A region
    // from x = -5 with width 20 on a plane 10 wide becomes columns 0..9.
    QRect const area = region & QRect(0, 0, target.width(), target.height());
    if (area.isEmpty())
        return;
    unsigned char const* layer = stains.data();
    unsigned char* mask = target.data();
    std::ptrdiff_t const pitch = target.width();
    in_row_bands(area, [&](int y1, int y2) { with.merge_rows(layer, mask, pitch, area.left(), y1, area.right(), y2); });
}

}  // namespace mask_layers
