/*
 * Turns brush settings into a text of hex digits and back, and prepares the thumbnail, side file
 * names and output rectangle that go with them. On writing, the record becomes a packet of typed
 * value lists, which is serialized and spelled as hex. On reading, the packet is cut out of a
 * longer text and each field is filled only if its list is long enough. Whatever a reader drops
 * with a message goes into a list of texts for the caller, while the rest of the record is still
 * used. Fitting values to a particular photo is a separate step, which the reader does not call.
 */
#include "files/brush_record.h"

#include <vg/data/json.h>

#include <QBuffer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>

namespace brush_file {

namespace {

constexpr char record_start[] = "0142";  // int8 [66]
// Spelled with a capital E because the search compares characters exactly; hex_text writes
// capitals too.
constexpr char record_end[] = "656E64";  // "end"

// Returns -1 for anything that is no hex digit, which is_hex_digit relies on to find where a run
// of digits stops.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool is_hex_digit(char c)
{
    return hex_value(c) >= 0;
}

// Pairs of digits into bytes, an odd last character ignored. Letters are
// folded to upper case first; a character that is no digit counts as 0, as
// the digit arithmetic of the format gives nothing better.
std::string bytes_of_hex(std::string const& hex)
{
    // For example "4aZ1" gives the bytes 0x4A and 0x01: both letter cases are read, and the Z
    // counts as 0.
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        int const high = std::max(hex_value(hex[i]), 0);
        int const low = std::max(hex_value(hex[i + 1]), 0);
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

// Reads a list that may be shorter than expected: an index past its end gives the fallback instead
// of touching memory outside the list.
template <class T>
T at_or(std::vector<T> const& list, std::size_t i, T fallback = T())
{
    return i < list.size() ? list[i] : fallback;
}

bool finite(float v)
{
    return std::isfinite(v);
}

}  // namespace

// The position of a value in its list is its only identity, so the order here must match the
// indices in from_packet, and a new value can only go behind the existing ones of its list. Fields
// that are not set are written as defaults, so after a round trip they come back as set: an empty
// photo_scale returns as 1.0, an empty rotation as 0.
vg::packet to_packet(record const& r)
{
    vg::packet p;
    p.int8_values = {66};

    auto const flag = [](std::optional<bool> const& b) { return static_cast<std::uint8_t>(b.value_or(false) ? 1 : 0); };
    std::uint8_t const background_type = r.background_type.value_or(0);
    p.uint8_values = {flag(r.shrink_mask),   flag(r.auto_optimize),     background_type,
                      r.chromakey_color.value_or(0), flag(r.mask_blur_alt), flag(r.artificial_shadow),
                      flag(r.lut_disabled)};

    shift const s = r.mask_shift.value_or(shift{});
    rect_edges const e = r.output_rect.value_or(rect_edges{});
    photo_placement const pl = r.placement.value_or(photo_placement{});
    // The edges are stored as left, right, top, bottom, not in the more usual left, top, right,
    // bottom order.
    p.int32_values = {s.x,
                      s.y,
                      e.left,
                      e.right,
                      e.top,
                      e.bottom,
                      pl.offset_x,
                      pl.offset_y,
                      pl.background_blur,
                      r.chroma_factor.value_or(0),
                      r.desaturate_key.value_or(0),
                      r.lut_intensity.value_or(0),
                      r.rotation.value_or(0)};

    optimizer_points const o = r.optimizer.value_or(optimizer_points{});
    p.float_values = {o.black,
                      o.white,
                      o.midrange,
                      r.photo_scale.value_or(1.0f),
                      r.stain_remover.value_or(0.0f),
                      r.hole_remover.value_or(0.0f),
                      r.mask_blur.value_or(0.0f),
                      r.mask_enlarge.value_or(0.0f),
                      r.shadow_blur.value_or(0.0f),
                      r.shadow_strength.value_or(0.0f),
                      r.shadow_vertical_offset.value_or(0.0f)};

    file_paths const paths = r.paths.value_or(file_paths{});
    // The background path is kept only for background type 3; otherwise an empty string holds its
    // place so that the lut path stays at index 1. The closing "end" supplies the marker that
    // packet_from_description searches for.
    p.string_values = {background_type == 3 ? utf16_bytes(paths.background) : std::string(),
                       utf16_bytes(paths.lut), r.thumbnail_png.value_or(std::string()),
                       polygons_to_json(r.polygons.value_or(std::vector<mask_polygon>{})), "end"};
    return p;
}

// Each field depends on the length of its list, so a short or cut packet leaves the later fields
// unset rather than zero. Values are taken as they are, without range checks; fit_to_photo does
// some of that afterwards.
record from_packet(vg::packet const& p, QStringList* skipped)
{
    record r;
    auto const& u = p.uint8_values;
    if (u.size() > 0)
        r.shrink_mask = u[0] != 0;
    if (u.size() > 1)
        r.auto_optimize = u[1] != 0;
    if (u.size() > 2)
        r.background_type = u[2];
    if (u.size() > 3)
        r.chromakey_color = u[3];
    if (u.size() > 4)
        r.mask_blur_alt = u[4] != 0;
    if (u.size() > 5)
        r.artificial_shadow = u[5] != 0;
    if (u.size() > 6)
        r.lut_disabled = u[6] != 0;

    auto const& i = p.int32_values;
    // Grouped values are taken only when the whole group is there: with 5 integers the shift is
    // set, but the rectangle, which needs indices 2 to 5, stays unset.
    if (i.size() >= 2)
        r.mask_shift = shift{i[0], i[1]};
    if (i.size() >= 6)
        r.output_rect = rect_edges{i[2], i[3], i[4], i[5]};
    if (i.size() >= 9)
        r.placement = photo_placement{i[6], i[7], i[8]};
    if (i.size() >= 10)
        r.chroma_factor = i[9];
    if (i.size() >= 11)
        r.desaturate_key = i[10];
    if (i.size() >= 12)
        r.lut_intensity = i[11];
    if (i.size() >= 13)
        r.rotation = i[12];

    auto const& f = p.float_values;
    // Two floats are enough for the optimizer; a missing midrange becomes 0.5.
    if (f.size() >= 2)
        r.optimizer = optimizer_points{f[0], f[1], at_or(f, 2, 0.5f)};
    if (f.size() >= 4)
        r.photo_scale = f[3];
    // The order of these pointers is the order of floats 4 to 10 in to_packet. With 6 floats only
    // stain_remover and hole_remover are set, from f[4] and f[5].
    std::optional<float>* const faders[] = {&r.stain_remover, &r.hole_remover, &r.mask_blur,
                                            &r.mask_enlarge,  &r.shadow_blur,  &r.shadow_strength,
                                            &r.shadow_vertical_offset};
    for (std::size_t k = 0; k < std::size(faders) && 4 + k < f.size(); ++k)
        *faders[k] = f[4 + k];

    auto const& s = p.string_values;
    // Each test asks for one string more than the index it reads, because the last string is the
    // "end" marker. With three strings, s[2] is that marker and must not be taken for a thumbnail.
    if (s.size() >= 3)
        r.paths = file_paths{from_utf16_bytes(s[0]), from_utf16_bytes(s[1])};
    if (s.size() >= 4)
        r.thumbnail_png = s[2];
    if (s.size() >= 5)
        r.polygons = polygons_from_json(s[3], skipped);
    return r;
}

// Writes two capital digits per byte, high half first, so 0x4A becomes "4A".
std::string hex_text(std::string const& bytes)
{
    static char const digits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (char c : bytes) {
        // Without the unsigned type a byte from 0x80 up could be negative where char is signed,
        // and the shift would give an index outside the digit table.
        auto const b = static_cast<unsigned char>(c);
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 15]);
    }
    return hex;
}

std::string description_text(record const& r)
{
    return hex_text(to_packet(r).serialize(false));
}

// Finds the record inside any surrounding text, starting at the first occurrence of the start
// digits. Returns nothing if there is no start, or if no end marker occurs anywhere in the text; a
// packet that is returned may still be cut short.
std::optional<vg::packet> packet_from_description(std::string const& text)
{
    std::size_t const start = text.find(record_start);
    if (start == std::string::npos)
        return std::nullopt;

    // The end marker's bytes also turn up inside thumbnails: the record ends
    // at the last marker on a byte boundary within the run of hex digits.
    std::size_t run_end = start;
    while (run_end < text.size() && is_hex_digit(text[run_end]))
        ++run_end;
    std::size_t const marker_length = sizeof(record_end) - 1;
    std::size_t const digits = run_end - start;
    std::size_t end = std::string::npos;
    if (digits >= marker_length) {
        // Walks backwards over even offsets, since two digits make a byte. With 11 digits and a
        // marker of 6, 5 is rounded down to 4 and the offsets tried are 4, 2 and 0. The offset is
        // unsigned, so the loop has to leave at 0 before subtracting, or it would wrap around to a
        // huge value.
        for (std::size_t offset = (digits - marker_length) & ~std::size_t{1};; offset -= 2) {
            if (text.compare(start + offset, marker_length, record_end) == 0) {
                end = start + offset + marker_length;
                break;
            }
            if (offset == 0)
                break;
        }
    }

    // No marker on a byte boundary in the run: the first marker anywhere in the text decides. If
    // it lies behind the start, the record ends with it, even across characters that are no
    // digits, which then count as 0. If it lies before the start, everything to the end of the
    // text is taken.
    if (end == std::string::npos) {
        std::size_t const first_end = text.find(record_end);
        if (first_end == std::string::npos)
            return std::nullopt;
        end = first_end > start ? first_end + marker_length : text.size();
    }
    return vg::packet(bytes_of_hex(text.substr(start, end - start)));
}

namespace {

// Words the place where the packet broke off for the user. Tags 1 to 10 are single values, 17 to
// 26 arrays of the same types in the same order, and 11, 12 and 27 strings. Other tags must not be
// passed, as the tag picks the entry in the name table.
QString cut_short_text(vg::packet::cut_item const& cut)
{
    static char const* const names[] = {"int8", "uint8", "int16", "uint16", "int32",
                                        "uint32", "int64", "uint64", "float", "double"};
    unsigned const tag = cut.tag;
    bool const is_array = tag >= 17 && tag <= 26;
    bool const is_string = tag == 11 || tag == 12 || tag == 27;
    // An array tag less 16 is the tag of its element type, and names starts at tag 1: tag 21 gives
    // 5, so names[4], "int32". Strings are handled first because their tags have no entry.
    QString const list = is_string ? QStringLiteral("string")
                                   : QString::fromLatin1(names[(is_array ? tag - 16 : tag) - 1]);
    QString what;
    // An announced count of 0 for an array or string falls through to the last branch, which
    // reports the length itself as cut off.
    if (is_array && cut.announced > 0)
        what = QStringLiteral("its %1 list announces %2 values with only %3 bytes left")
                   .arg(list)
                   .arg(cut.announced)
                   .arg(cut.bytes_left);
    else if (is_string && cut.announced > 0)
        what = QStringLiteral("a string announces %1 bytes with only %2 left").arg(cut.announced).arg(cut.bytes_left);
    else if (!is_array && !is_string)
        what = QStringLiteral("a %1 value with only %2 bytes left").arg(list).arg(cut.bytes_left);
    else
        what = QStringLiteral("the length of a %1 item is cut off").arg(list);
    return QStringLiteral("settings from byte %1 on (the record is cut short: %2)")
        .arg(static_cast<qulonglong>(cut.offset))
        .arg(what);
}

}  // namespace

// Returns nothing only if no record is found in the text. Damage inside a record still gives
// contents, with messages in the order cut, polygons, thumbnail.
std::optional<description_contents> read_description(std::string const& text)
{
    std::optional<vg::packet> const p = packet_from_description(text);
    if (!p)
        return std::nullopt;
    description_contents contents;
    // What the record holds before the cut is applied; the rest of the
    // fields keep the window's state, and the file is not written back
    // until the user changes something.
    if (p->cut_short)
        contents.skipped << cut_short_text(*p->cut_short);
    contents.fields = from_packet(*p, &contents.skipped);
    // An empty thumbnail string, which to_packet writes when there is none, gives a null image and
    // no message.
    if (contents.fields.thumbnail_png) {
        QString problem;
        contents.thumbnail = thumbnail_from_png(*contents.fields.thumbnail_png, &problem);
        if (!problem.isEmpty())
            contents.skipped << problem;
    }
    return contents;
}

// Writes a list of objects, each with "white" and a "points" list of [x, y] pairs. No polygons
// give an empty list, not an empty text, because polygons_from_json reports anything that is not a
// list.
std::string polygons_to_json(std::vector<mask_polygon> const& polygons)
{
    vg::json::value list = vg::json::value::array();
    for (mask_polygon const& polygon : polygons) {
        vg::json::value points = vg::json::value::array();
        for (vg::point_2d_f const& node : polygon.nodes) {
            vg::json::value point = vg::json::value::array();
            // The reader accepts coordinates of the double kind only, so they are stored as
            // doubles here.
            point.append(static_cast<double>(node.x));
            point.append(static_cast<double>(node.y));
            points.append(std::move(point));
        }
        list.append(vg::json::value::object({{"white", polygon.white}, {"points", std::move(points)}}));
    }
    return list.to_json(true, 0, "%f");
}

// Lenient about single elements: entries of the wrong kind are passed over silently, while points
// with a coordinate that is not finite are counted and reported in one message. The skipped list
// may be null, in which case nothing is reported.
std::vector<mask_polygon> polygons_from_json(std::string const& text, QStringList* skipped)
{
    std::vector<mask_polygon> polygons;
    vg::json::value const list = vg::json::interpret(text);
    if (list.get_type() != vg::json::array_kind) {
        if (skipped)
            *skipped << QStringLiteral("polygons (the polygon text is not a list)");
        return polygons;
    }
    std::size_t dropped_points = 0;
    for (vg::json::value const& element : list.elements()) {
        if (element.get_type() != vg::json::object_kind)
            continue;
        mask_polygon polygon;
        for (vg::json::member const& m : element.members()) {
            // Members may come in any order, and unknown keys are ignored. Without a usable
            // "white" the polygon keeps its default value.
            if (m.key == "white" && m.value.get_type() == vg::json::boolean_kind) {
                polygon.white = m.value.as_bool();
            } else if (m.key == "points" && m.value.get_type() == vg::json::array_kind) {
                for (vg::json::value const& item : m.value.elements()) {
                    std::vector<vg::json::value> const& xy = item.elements();
                    if (item.get_type() != vg::json::array_kind || xy.size() < 2 ||
                        xy[0].get_type() != vg::json::double_kind || xy[1].get_type() != vg::json::double_kind)
                        continue;
                    vg::point_2d_f const node{static_cast<float>(xy[0].as_double()),
                                              static_cast<float>(xy[1].as_double())};
                    // Tested after narrowing to float, so a double too large for a float, which
                    // turns into infinity, is dropped as well.
                    if (!finite(node.x) || !finite(node.y)) {
                        ++dropped_points;
                        continue;
                    }
                    polygon.nodes.push_back(node);
                }
            }
        }
        // A polygon left without points is dropped, so the polygons returned here have at least
        // one node.
        if (!polygon.nodes.empty())
            polygons.push_back(std::move(polygon));
    }
    if (dropped_points > 0 && skipped)
        *skipped << QStringLiteral("%1 polygon point(s) with a coordinate that is not a finite number")
                        .arg(static_cast<qulonglong>(dropped_points));
    return polygons;
}

// Two bytes per UTF-16 unit, low byte first and without a terminator: the euro sign, U+20AC,
// becomes AC 20. Characters outside the basic plane are two units and take four bytes.
std::string utf16_bytes(QString const& text)
{
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()) * 2);
    for (QChar c : text) {
        ushort const unit = c.unicode();
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

// The inverse of utf16_bytes; an odd last byte is ignored.
QString from_utf16_bytes(std::string const& bytes)
{
    QString text;
    // The count is capped because reserve is given an int.
    std::size_t const units = std::min<std::size_t>(bytes.size() / 2, INT_MAX);
    text.reserve(static_cast<int>(units));
    for (std::size_t k = 0; k < units; ++k) {
        auto const low = static_cast<unsigned char>(bytes[2 * k]);
        auto const high = static_cast<unsigned char>(bytes[2 * k + 1]);
        // The bytes were made unsigned first, so that no sign bits spill into the other half: AC
        // and 20 give 0x20AC.
        text.append(QChar(static_cast<ushort>(low | high << 8)));
    }
    return text;
}

// Works out the canvas size, the scale, the size of the whole photo at that scale, and the
// subject's place within that scaled photo. The subject must not be empty, since its width and
// height are both divisors.
thumbnail_layout layout_thumbnail(QRect const& subject, QSize const& photo)
{
    // A very wide or very tall subject would truncate to 0 pixels, and a
    // crop of size 0 means "the whole source": every size is kept at least 1.
    auto const at_least_one = [](int v) { return std::max(v, 1); };
    // QRect's right() and bottom() are the last pixel inside, hence the + 1.
    int const w = subject.right() - subject.left() + 1;
    int const h = subject.bottom() - subject.top() + 1;
    double const aspect = static_cast<double>(w) / h;

    thumbnail_layout t;
    int width, height;
    // Wide subjects fill the maximum width, others the maximum height. A subject of 300 x 100 has
    // aspect 3, so its canvas is as wide as allowed and a third as high.
    if (aspect > 1.5) {
        width = thumbnail_max_width;
        height = static_cast<int>(thumbnail_max_width / aspect);
    } else {
        width = static_cast<int>(aspect * thumbnail_max_height);
        height = thumbnail_max_height;
    }
    t.canvas = QSize(at_least_one(width), at_least_one(height));

    // The smaller ratio makes the subject fit both ways, and the 1.0 keeps a small subject from
    // being enlarged.
    float const s = std::min({static_cast<float>(t.canvas.width()) / static_cast<float>(w),
                              static_cast<float>(t.canvas.height()) / static_cast<float>(h), 1.0f});
    t.scale = s;
    t.scaled_photo = QSize(at_least_one(static_cast<int>(static_cast<float>(photo.width()) * s)),
                           at_least_one(static_cast<int>(static_cast<float>(photo.height()) * s)));
    // The crop is in pixels of the scaled photo: at scale 0.5 a subject with left 100 and width
    // 300 gives left 50 and width 150.
    t.crop = QRect(static_cast<int>(static_cast<float>(subject.left()) * s),
                   static_cast<int>(static_cast<float>(subject.top()) * s),
                   at_least_one(static_cast<int>(static_cast<float>(w) * s)),
                   at_least_one(static_cast<int>(static_cast<float>(h) * s)));
    return t;
}

// A failed save gives an empty string, which thumbnail_from_png takes as no thumbnail rather than
// as an error.
std::string thumbnail_png(QImage const& canvas)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!canvas.save(&buffer, "PNG", -1))
        return std::string();
    return bytes.toStdString();
}

// Returns a null image both for empty input and for refused input; only the second writes to
// problem. A caller that tells them apart by that text has to pass in an empty string, since
// success does not clear it.
QImage thumbnail_from_png(std::string const& bytes, QString* problem)
{
    auto const refuse = [&](QString const& why) {
        if (problem)
            *problem = why;
        return QImage();
    };
    if (bytes.empty())
        return QImage();

    // The header is checked before anything is decoded, so a record cannot
    // make the reader allocate more than a thumbnail.
    static unsigned char const signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto const byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // A PNG begins with 8 signature bytes, then a 4-byte chunk length, the chunk name at 12, the
    // width at 16 and the height at 20. The 24 bytes asked for cover all the reads below.
    if (bytes.size() < 24 || !std::equal(std::begin(signature), std::end(signature), bytes.begin(),
                                         [](unsigned char s, char b) { return s == static_cast<unsigned char>(b); }) ||
        bytes.compare(12, 4, "IHDR") != 0)
        return refuse(QStringLiteral("thumbnail (not a PNG image)"));
    auto const big_endian = [&](std::size_t at) {
        // Each byte is widened before its shift, as a byte promoted to int could overflow when
        // shifted by 24. The bytes 00 00 00 A0 give 160.
        return static_cast<std::uint32_t>(byte(at)) << 24 | static_cast<std::uint32_t>(byte(at + 1)) << 16 |
               static_cast<std::uint32_t>(byte(at + 2)) << 8 | byte(at + 3);
    };
    std::uint32_t const width = big_endian(16);
    std::uint32_t const height = big_endian(20);
    if (width < 1 || height < 1 || width > thumbnail_max_width || height > thumbnail_max_height)
        return refuse(QStringLiteral("thumbnail (its header claims %1 x %2 pixels)").arg(width).arg(height));
    // The size is passed to fromData as an int, so a larger one must be turned away before the
    // cast.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX))
        return refuse(QStringLiteral("thumbnail (too many bytes)"));

    QImage image =
        QImage::fromData(reinterpret_cast<uchar const*>(bytes.data()), static_cast<int>(bytes.size()), "PNG");
    if (image.isNull())
        return refuse(QStringLiteral("thumbnail (the PNG data cannot be decoded)"));
    // The limits are applied again to the decoded image, so the result does not rest on the header
    // alone.
    if (image.width() > thumbnail_max_width || image.height() > thumbnail_max_height)
        return refuse(QStringLiteral("thumbnail (%1 x %2 pixels)").arg(image.width()).arg(image.height()));
    return image;
}

// Replaces the extension, or adds one if there is none: "a/b.jpg" gives "a/b.brush", and "a.d/b"
// gives "a.d/b.brush".
QString side_file_path(QString const& image_path)
{
    if (image_path.isEmpty())
        return QString();
    // Only a dot in the file name counts: a dot in a folder name would give
    // every undotted file of that folder the same side file.
    int const slash = image_path.lastIndexOf(QLatin1Char('/'));
    int const dot = image_path.lastIndexOf(QLatin1Char('.'));
    // Without any slash or dot both positions are -1, and the suffix is appended.
    if (dot > slash)
        return image_path.left(dot + 1) + QStringLiteral("brush");
    return image_path + QStringLiteral(".brush");
}

// Drops the extension under the same dot rule as side_file_path, so an image and its side file
// share one key: "a/b.jpg" and "a/b.brush" both give "a/b".
QString thumbnail_key(QString const& path)
{
    int const slash = path.lastIndexOf(QLatin1Char('/'));
    int const dot = path.lastIndexOf(QLatin1Char('.'));
    return dot > slash ? path.left(dot) : path;
}

// Here the width is right minus left with nothing added, unlike in layout_thumbnail: 10 and 110
// give 100. The subtraction is done in double because the difference of two extreme 32-bit edges
// would overflow an int.
QRectF rect_of(rect_edges const& e)
{
    double const left = e.left;
    double const top = e.top;
    return QRectF(left, top, static_cast<double>(e.right) - left, static_cast<double>(e.bottom) - top);
}

// Changes the record in place and returns a message for each field it resets. Moving the rectangle
// into the picture is not reported. A reset field is unset again, so to_packet would write its
// default.
QStringList fit_to_photo(record& r, int width, int height)
{
    QStringList removed;
    // Without a picture there is nothing to fit into: the rectangle stays as
    // stored, so that the next save does not overwrite it with an empty one.
    if (r.output_rect && width > 0 && height > 0) {
        // In double: the stored edges may be anything a file holds.
        auto const clamp_axis = [](std::int32_t low, std::int32_t high, int size, std::int32_t& out_low,
                                   std::int32_t& out_high) {
            // For a width of 100 the last pixel is 99, so edges -5 and 250 become 0 and 99. The
            // high edge is clamped from the low one up, so a reversed pair 60 and 20 becomes 60
            // and 60, and std::clamp gets bounds in the right order.
            double const last = std::max(size - 1, 0);
            double const a = std::clamp(static_cast<double>(low), 0.0, last);
            double const b = std::clamp(static_cast<double>(high), a, last);
            out_low = static_cast<std::int32_t>(a);
            out_high = static_cast<std::int32_t>(b);
        };
        rect_edges& e = *r.output_rect;
        // The inputs are passed by value, so the same edges can serve as outputs without the first
        // write disturbing the second.
        clamp_axis(e.left, e.right, width, e.left, e.right);
        clamp_axis(e.top, e.bottom, height, e.top, e.bottom);
    }
    if (r.background_type && *r.background_type > 3) {
        removed << QStringLiteral("background type %1 ignored (0 to 3 are known)").arg(*r.background_type);
        r.background_type.reset();
    }
    // The comparison alone would let positive infinity through, hence the finite test. The message
    // is built before the reset, while the value can still be read.
    if (r.photo_scale && !(finite(*r.photo_scale) && *r.photo_scale > 0.0f)) {
        removed << QStringLiteral("photo scale %1 ignored").arg(static_cast<double>(*r.photo_scale));
        r.photo_scale.reset();
    }
    // The three values stand or fall together: one that is not finite discards them all.
    if (r.optimizer && !(finite(r.optimizer->black) && finite(r.optimizer->white) && finite(r.optimizer->midrange))) {
        removed << QStringLiteral("optimizer values %1, %2, %3 ignored")
                       .arg(static_cast<double>(r.optimizer->black))
                       .arg(static_cast<double>(r.optimizer->white))
                       .arg(static_cast<double>(r.optimizer->midrange));
        r.optimizer.reset();
    }
    return removed;
}

}  // namespace brush_file
