#pragma once
// The mask layers behind an image update, without the window: the mask
// computed from its source, the polygon layer rasterised from the polygon
// list, and the polygon and stain layers merged into the mask. The main
// window's update_mask, update_polygons, merge_polygon_mask and
// merge_stain_mask read their controls and members on the GUI thread and
// call these.
//
// Layer values: 127 is no change; any other value v adds 2v - 255 to the
// mask value, clamped to 0..255, so 255 forces opaque and 0 transparent.
//
// Pixel work runs in row bands of the band loop, with SSE4.1 or AVX2 bodies
// (mask_layers_sse2.cpp, mask_layers_avx2.cpp) on plain pointers; results do
// not depend on the body or the band split. GUI thread only: the polygon
// state is not locked.

#include <vg/core/image_access.h>
#include <vg/core/pixel.h>
#include <vg/image/image_unified.h>

#include <QPoint>
#include <QRect>
#include <QRectF>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace mask_layers {

// ---- mask ----

// What the mask is computed from, read on the GUI thread.
struct mask_update_inputs {
    vg::image_access<vg::pixel_argb> image_photo;        // keyed in the chroma-key variant
    vg::image_access<vg::pixel_w> image_mask_rotated;    // the source in the other variants
    QPoint mask_shift;
    bool chroma_key_variant = false;
    bool mask_file_variant = true;
    int chromakey_color = 2;  // 1 red, 2 green, anything else blue
    // The black/white point optimiser's values, 0..1.
    float value_black = 0.0f;
    float value_white = 1.0f;
    float value_midrange = 0.5f;
};

// Black point K, white point B and middle M in 0..255 with the two slopes.
struct mask_thresholds {
    int black = 0;
    int white = 255;
    int middle = 127;
    float below = 1.0f;  // 127 / (M - K)
    float above = 1.0f;  // 128 / (B - M)
};
mask_thresholds thresholds_of(float value_black, float value_white, float value_midrange);

// Recomputes the whole target plane ("update_mask" timer). rect_output is
// the window's output rectangle: when its width or height is not positive it
// becomes the photo's whole area first, and the window keeps that. Outside
// the rectangle (in shifted coordinates) the mask is 0. The chroma-key
// variant reads the photo at the target's size; a smaller photo view leaves
// the target as it is.
struct bodies;
void update_mask(mask_update_inputs const& inputs, QRectF& rect_output, vg::image_access<vg::pixel_w> target);
void update_mask(mask_update_inputs const& inputs, QRectF& rect_output, vg::image_access<vg::pixel_w> target,
                 bodies const& with);

// ---- polygons ----

// One polygon of the mask tools: nodes in fractions of the photo's width
// and height; one node is a fill seed, two the corners of a rectangle,
// three or more a polygon. White makes the mask opaque, black transparent.
struct mask_polygon {
    std::vector<vg::point_2d_f> points;
    bool white = false;

    friend bool operator==(mask_polygon const& a, mask_polygon const& b)
    {
        return a.white == b.white && a.points == b.points;  // a NaN node never equals
    }
    friend bool operator!=(mask_polygon const& a, mask_polygon const& b) { return !(a == b); }
};

// The last rasterised list (at first one white record without nodes, so
// that the first call draws) and the fill queue, kept between calls.
struct polygon_raster_state {
    std::vector<mask_polygon> last{mask_polygon{{}, true}};
    std::vector<std::pair<int, int>> queue;
};
// The one state of the process, which the main window uses.
polygon_raster_state& process_polygon_raster_state();

// Brings the polygon layer up to date with the list for a width x height
// photo: nothing while the layer has that size and the list equals the last
// one rasterised; otherwise (a layer of another size is replaced by a new
// one) the layer is set to 127 and every record drawn in order. Fill seeds
// flood the region of equal mask in `optimized`, writing the fill value into
// both planes; with an optimized plane of another size they are skipped.
void update_polygons(std::vector<mask_polygon> const& polygons, int width, int height,
                     vg::image_unified_w8& polygon_layer, vg::image_unified_w8& optimized,
                     polygon_raster_state& state = process_polygon_raster_state());

// ---- merges ----

// Adds the polygon layer to the mask over the layer's whole extent. Nothing
// when the region has a negative corner or is narrower or lower than 2
// pixels, or when the two planes differ in size.
void merge_polygon_mask(QRect region, vg::image_unified_w8 const& polygons, vg::image_unified_w8& target);
void merge_polygon_mask(QRect region, vg::image_unified_w8 const& polygons, vg::image_unified_w8& target,
                        bodies const& with);

// Adds the stain layer to the mask over the region (clipped to the planes),
// when both hold pixels, have the same size and are at least 3 x 3.
void merge_stain_mask(QRect region, vg::image_unified_w8 const& stains, vg::image_unified_w8& target);
void merge_stain_mask(QRect region, vg::image_unified_w8 const& stains, vg::image_unified_w8& target,
                      bodies const& with);

// ---- bodies ----

// One mask update as the bodies see it.
struct mask_update_plan {
    unsigned char* target;
    std::ptrdiff_t target_pitch;
    int width;
    int height;
    unsigned char const* rotated;
    std::ptrdiff_t rotated_pitch;
    int rotated_width;
    int rotated_height;
    std::uint32_t const* photo;
    std::ptrdiff_t photo_pitch;
    int shift_x;
    int shift_y;
    double row_top;     // rows: row_top <= y + shift_y <= row_bottom
    double row_bottom;
    int column_first;   // columns: column_first <= x + shift_x <= column_last
    int column_last;
    bool chroma_key;
    int key_channel;    // byte of the key: 0 B, 1 G, 2 R
    mask_thresholds t;
};

struct bodies {
    // Rows y1 .. y2 of the target.
    void (*update_mask_rows)(mask_update_plan const& plan, int y1, int y2);
    // target = clamp(target + 2 layer - 255) where layer is not 127, over
    // columns x1 .. x2 of rows y1 .. y2 (both planes `pitch` bytes a row).
    void (*merge_rows)(unsigned char const* layer, unsigned char* target, std::ptrdiff_t pitch, int x1, int y1, int x2,
                       int y2);
};
bodies const& bodies_sse2();
bodies const& bodies_avx2();  // only on processors with AVX2
void update_mask_rows_sse2(mask_update_plan const& plan, int y1, int y2);
void update_mask_rows_avx2(mask_update_plan const& plan, int y1, int y2);
void merge_rows_sse2(unsigned char const* layer, unsigned char* target, std::ptrdiff_t pitch, int x1, int y1, int x2,
                     int y2);
void merge_rows_avx2(unsigned char const* layer, unsigned char* target, std::ptrdiff_t pitch, int x1, int y1, int x2,
                     int y2);
bodies const& bodies_for_this_machine();

}  // namespace mask_layers
