#pragma once
// The ".brush" side file's settings record and the texts around it, free of
// the main window: the record's fields and their packet lists, the hex text
// of the "Description" tag and the way back from it, the polygon JSON, the
// thumbnail, and the side file's name.
//
// A side file is a PNG (the brush layer, or brush layer and mask plane
// packed into red and green) with the record in its "Description" tag: the
// packet's compact encoding as upper-case hex digits, no separators. Every
// record starts with int8 [66] ("0142") and ends with the string "end"
// ("656E64"). Lists, in writing order:
//   int8    [66]
//   uint8   shrink mask, auto optimise, background type, keying colour,
//           alternate mask blur, artificial shadow, LUT disabled
//   int32   mask shift x, y; output rectangle left, right, top, bottom;
//           photo offset x, y; background blur; knobs: recover colours,
//           desaturate key, LUT intensity, rotation (raw, 1000 per unit)
//   float   optimiser black, white, midrange; photo scale; faders: dust,
//           hole, mask blur, mask enlarge, shadow blur, shadow intensity,
//           shadow vertical offset
//   string  background path and LUT path (UTF-16LE), thumbnail PNG,
//           polygon JSON, "end"

#include <vg/core/pixel.h>
#include <vg/data/packet.h>

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brush_file {

// One polygon of the polygon tools: nodes in fractions of the mask's width
// and height (-0.5 to 1.5), white for the adding tool, black for removing.
struct mask_polygon {
    std::vector<vg::point_2d_f> nodes;
    bool white = false;
};

struct shift {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// The output rectangle as stored: right = x + width, bottom = y + height,
// each truncated towards zero.
struct rect_edges {
    std::int32_t left = 0;
    std::int32_t right = 0;
    std::int32_t top = 0;
    std::int32_t bottom = 0;
};

struct optimizer_points {
    float black = 0.0f;
    float white = 1.0f;
    float midrange = 0.5f;  // 0.5 when a record holds only black and white
};

struct photo_placement {
    std::int32_t offset_x = 0;
    std::int32_t offset_y = 0;
    std::int32_t background_blur = 0;  // fader position 0..100
};

struct file_paths {
    QString background;  // written only with background type 3
    QString lut;
};

// The settings record field by field. A record read from a file holds a field
// only when its list was long enough (fields that go together are one
// optional); a record made for writing fills every field: absent ones are
// written as 0, empty or false.
struct record {
    std::optional<bool> shrink_mask;
    std::optional<bool> auto_optimize;
    std::optional<std::uint8_t> background_type;  // 0 transparent, 1 white, 2 black, 3 image
    std::optional<std::uint8_t> chromakey_color;  // 1 red, 2 green, 3 blue
    std::optional<bool> mask_blur_alt;
    std::optional<bool> artificial_shadow;
    std::optional<bool> lut_disabled;

    std::optional<shift> mask_shift;
    std::optional<rect_edges> output_rect;
    std::optional<photo_placement> placement;
    std::optional<std::int32_t> chroma_factor;
    std::optional<std::int32_t> desaturate_key;
    std::optional<std::int32_t> lut_intensity;
    std::optional<std::int32_t> rotation;

    std::optional<optimizer_points> optimizer;
    std::optional<float> photo_scale;
    // Fader values as the faders show them (logarithmic ones 10^(position / 100000)).
    std::optional<float> stain_remover;
    std::optional<float> hole_remover;
    std::optional<float> mask_blur;
    std::optional<float> mask_enlarge;
    std::optional<float> shadow_blur;
    std::optional<float> shadow_strength;
    std::optional<float> shadow_vertical_offset;

    std::optional<file_paths> paths;
    std::optional<std::string> thumbnail_png;  // empty: none rendered
    std::optional<std::vector<mask_polygon>> polygons;
};

// The packet of a record for writing: always 1, 7, 13 and 11 elements in the
// int8, uint8, int32 and float lists and five strings.
vg::packet to_packet(record const& r);

// The fields a packet holds, by list length. Polygon points that cannot be
// used are dropped and named in `skipped`.
record from_packet(vg::packet const& p, QStringList* skipped = nullptr);

// Each byte as two upper-case hex digits, no separators.
std::string hex_text(std::string const& bytes);

// The "Description" text of a record.
std::string description_text(record const& r);

// The record's packet taken out of a "Description" text: from the first
// "0142", the run of hex digits up to its last "656E64" at an even offset
// from the "0142"; without one, from the first "0142" to the first
// "656E64" (to the end of the text when that lies before). No record
// without both markers.
std::optional<vg::packet> packet_from_description(std::string const& text);

struct description_contents {
    record fields;
    QImage thumbnail;     // fields.thumbnail_png decoded; null when empty or unusable
    QStringList skipped;  // what could not be decoded, for a warning
};

// The whole way from a "Description" text to fields, polygons and thumbnail.
// A record cut short gives the fields before the cut, and `skipped` says
// where it was cut and what it announced.
std::optional<description_contents> read_description(std::string const& text);

// The polygon text: to_json(true, 0, "%f") of an array of
// {"white": bool, "points": [[x, y], ...]}.
std::string polygons_to_json(std::vector<mask_polygon> const& polygons);

// Polygons of a polygon text; points must be [double, double, ...] with
// finite single-precision values, polygons without points are dropped.
std::vector<mask_polygon> polygons_from_json(std::string const& text, QStringList* skipped = nullptr);

// A path as its UTF-16 code units, little-endian, no terminator; and back
// (an odd last byte is dropped).
std::string utf16_bytes(QString const& text);
QString from_utf16_bytes(std::string const& bytes);

inline constexpr int thumbnail_max_width = 75;
inline constexpr int thumbnail_max_height = 50;

// Sizes of a thumbnail of the subject rectangle (inclusive edges, valid) of
// a photo: the canvas, the scale, the photo scaled by it and the crop box in
// the scaled photo. Every size is at least 1.
struct thumbnail_layout {
    QSize canvas;
    float scale = 1.0f;
    QSize scaled_photo;
    QRect crop;
};
thumbnail_layout layout_thumbnail(QRect const& subject, QSize const& photo);

// The canvas as PNG bytes (Qt's writer, default settings).
std::string thumbnail_png(QImage const& canvas);

// A stored thumbnail: null for no bytes, for data that is not a PNG, and for
// a PNG whose header claims more than 75 x 50 pixels or that cannot be
// decoded; `problem` then says why (it stays empty for no bytes).
QImage thumbnail_from_png(std::string const& bytes, QString* problem = nullptr);

// The side file of an image: the path up to and including the last "." of
// its file name, followed by "brush"; a file name without "." gets ".brush"
// appended to the whole path. Empty for an empty path.
QString side_file_path(QString const& image_path);

// The key of an image's thumbnail: the path without the extension of its
// file name (the whole path when the name has none). A side file gives the
// same key as its image.
QString thumbnail_key(QString const& path);

// The output rectangle of stored edges, in double: (left, top, right - left,
// bottom - top).
QRectF rect_of(rect_edges const& e);

// Makes a record read from a file safe to apply to a photo (the aligned mask
// in the photo-and-mask variant) of width x height: the output rectangle is
// clamped into it (left, top >= 0, right <= width - 1, bottom <= height - 1,
// right >= left, bottom >= top; an empty size leaves it as stored); a
// background type above 3, a scale that is not finite or not positive, and
// optimiser points that are not all finite are removed. Returns a line for
// each removal.
QStringList fit_to_photo(record& r, int width, int height);

}  // namespace brush_file
