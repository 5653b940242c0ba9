// The own LUT file, .vglut: the JSON text of one object (vg::json, indented
// form, doubles as "%f"):
//   "name", "uuid" (new for every save), "title", "program_name",
//   "author_name", "edge_length" (integer N), then either "values" (N^3
//   entries in entry order, each [red, green, blue, alpha]) or, for the
//   complete table, "values_full": base64 of a 4096 x 4096 RGBA PNG whose
//   pixel (x, y) is table element y * 4096 + x.
// The reader accepts N = 2..255 with exactly N^3 values of four finite
// numbers (a number without a decimal point reads as 0, as the format has
// always done), or N = 256 with a 4096 x 4096 image with alpha.
#include <vg/lut/lut_rgba_variable.h>

#include <vg/core/exception.h>
#include <vg/core/scoped_timer.h>
#include <vg/data/json.h>
#include <vg/files/file_write.h>
#include <vg/files/png_codec.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QUuid>

#include <cmath>
#include <cstring>
#include <new>

namespace vg {

namespace {

// 4096 * 4096 = 16,777,216 pixels, one for each colour of the complete table (256 cubed).
constexpr int complete_side = 4096;

// Everything this unit uses of vg::json, in one place.
namespace use_json {

// The kinds of value the format uses.
constexpr int integer_kind = json::integer_kind;
constexpr int double_kind = json::double_kind;
constexpr int object_kind = json::object_kind;
constexpr int string_kind = json::string_kind;
constexpr int array_kind = json::array_kind;

json::value parse(QByteArray const& bytes) { return json::interpret(bytes.toStdString()); }
// "%f" keeps six decimals, so a third is stored as 0.333333. It also writes 1 as 1.000000; the
// decimal point matters, because value_of reads a number without one as 0.
std::string print(json::value const& v) { return v.to_json(true, 0, "%f"); }

int kind(json::value const& v) { return int(v.get_type()); }
std::int64_t integer(json::value const& v) { return v.as_integer(); }
double number(json::value const& v) { return v.as_double(); }
std::string const& text(json::value const& v) { return v.as_string(); }
std::vector<json::value> const& elements(json::value const& v) { return v.elements(); }
template <class Visit>
void for_each_member(json::value const& v, Visit visit)
{
    for (auto const& member : v.members())
        visit(member.key, member.value);
}

json::value object() { return json::value::object(); }
json::value array() { return json::value::array(); }
json::value of(double d) { return json::value(d); }
json::value of(std::int64_t i) { return json::value(i); }
json::value of(std::string s) { return json::value(std::move(s)); }
void append(json::value& list, json::value item) { list.append(std::move(item)); }
void append(json::value& object, std::string key, json::value item) { object.append(std::move(key), std::move(item)); }

}  // namespace use_json

constexpr char const* prefix = "ERROR while loading VGLUT: ";

// Does not return, so callers may rely on the checked condition afterwards. The thrown message
// already carries the prefix, and load_vglut_bytes passes it on unchanged.
[[noreturn]] void refuse(std::string const& text)
{
    throw exception(prefix + text);
}

// The file lists red first while an entry stores blue first, so the channels are picked by name;
// read_vglut swaps them back.
json::value values_of(std::vector<lut_rgba_variable::entry> const& entries)
{
    json::value list = use_json::array();
    for (auto const& e : entries) {
        json::value item = use_json::array();
        use_json::append(item, use_json::of(double(e.red)));
        use_json::append(item, use_json::of(double(e.green)));
        use_json::append(item, use_json::of(double(e.blue)));
        use_json::append(item, use_json::of(double(e.alpha)));
        use_json::append(list, std::move(item));
    }
    return list;
}

// The table must hold complete_side * complete_side packed colours, since the encoder is pointed
// straight at its memory.
std::string png_base64_of(std::uint32_t const* table)
{
    png_codec::source_rows rows;
    rows.first_row = reinterpret_cast<unsigned char const*>(table);
    rows.stride = complete_side * 4;
    rows.width = complete_side;
    rows.height = complete_side;
    rows.channels = 4;
    rows.swap_red_blue = true;  // B,G,R,A in memory, R,G,B,A in the PNG
    std::vector<unsigned char> png;
    if (!png_codec::encode(rows, png))
        throw std::bad_alloc();
    // fromRawData does not copy, so png has to stay alive until toBase64 has made its own array,
    // which it does within this statement.
    return QByteArray::fromRawData(reinterpret_cast<char const*>(png.data()), int(png.size())).toBase64().toStdString();
}

// The complete table from "values_full", or a refusal.
void read_complete_table(std::string const& base64, lut_rgba_variable& target)
{
    QByteArray data = QByteArray::fromBase64(QByteArray::fromStdString(base64));
    // The buffer reads from data in place, so data must outlive both the buffer and the reader.
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The header's size first: nothing of another size is decoded.
    if (reader.size() != QSize(complete_side, complete_side))
        refuse("values_full must be a 4096 x 4096 image.");
    QImage const image = reader.read();
    // The header may be fine and the pixels still fail to decode, which gives a null image, so the
    // size is tested again. Format_ARGB32 holds 32-bit pixels with plain, not premultiplied,
    // alpha; images decoded to another format are refused because their pixels are copied below
    // without conversion.
    if (image.size() != QSize(complete_side, complete_side) || image.format() != QImage::Format_ARGB32)
        refuse("values_full must be a 4096 x 4096 image with alpha.");
    // Without padding a row is 16384 bytes and the pixels can be handed over as one block.
    // Otherwise the rows are first packed together, since the table has no room for padding.
    if (image.bytesPerLine() == complete_side * 4) {
        target.assign_complete_table(reinterpret_cast<std::uint32_t const*>(image.constBits()));
    } else {
        std::vector<std::uint32_t> packed(static_cast<std::size_t>(lut_rgba_variable::complete_count));
        for (int y = 0; y < complete_side; ++y)
            std::memcpy(packed.data() + std::size_t(y) * complete_side, image.constScanLine(y), complete_side * 4);
        target.assign_complete_table(packed.data());
    }
}

// Turns one number of the file into a channel value in 0..1, or refuses it.
float value_of(json::value const& item)
{
    if (use_json::kind(item) == use_json::integer_kind)
        return 0.0f;  // "1" without a decimal point has always read as 0
    if (use_json::kind(item) != use_json::double_kind)
        refuse("Each value must be a list of four numbers.");
    double const v = use_json::number(item);
    // This has to come before the clamp, which would quietly turn NaN into 0 and infinity into 1.
    if (!std::isfinite(v))
        refuse("A value is not a finite number.");
    // 1.5 becomes 1 and -0.25 becomes 0; finite values out of range are clamped, not refused.
    return float(v > 1.0 ? 1.0 : (v >= 0.0 ? v : 0.0));
}

// Builds a separate table and leaves the caller's alone. The members are walked several times
// because they may come in any order, and the edge length must be known before the values can be
// judged.
lut_rgba_variable read_vglut(QByteArray const& bytes, unsigned current_edge, std::string const& current_title)
{
    using namespace use_json;
    json::value const root = parse(bytes);
    if (kind(root) != object_kind)
        refuse("The file holds no JSON object.");

    // A missing "edge_length" or "title" keeps the table's own.
    std::int64_t edge = current_edge;
    std::string title = current_title;
    bool edge_is_integer = true;
    for_each_member(root, [&](std::string const& key, json::value const& item) {
        if (key == "title") {
            // A title that is not a string empties the title, unlike a missing one. If a key
            // occurs twice, the last one counts.
            title = kind(item) == string_kind ? text(item) : std::string();
        } else if (key == "edge_length") {
            edge_is_integer = kind(item) == integer_kind;
            if (edge_is_integer)
                edge = integer(item);
        }
    });
    // The range is checked before the edge is cubed or narrowed to unsigned, so neither can
    // overflow: 255 cubed is 16,581,375.
    if (!edge_is_integer || edge < lut_rgba_variable::min_edge_length ||
        edge > lut_rgba_variable::complete_edge_length)
        refuse("edge_length must be a whole number from 2 to 256.");

    if (edge == lut_rgba_variable::complete_edge_length) {
        // Starts at the smallest edge length as a mere holder for read_complete_table to fill; it
        // is returned only if values_full was found.
        lut_rgba_variable table(lut_rgba_variable::min_edge_length);
        bool found = false;
        for_each_member(root, [&](std::string const& key, json::value const& item) {
            if (key != "values_full")
                return;
            if (kind(item) != string_kind)
                refuse("values_full must be a 4096 x 4096 image.");
            read_complete_table(text(item), table);
            found = true;
        });
        if (!found)
            refuse("A table of edge length 256 needs values_full.");
        table.set_title(title);
        return table;
    }

    // An edge length of 33 needs 35,937 values.
    std::int64_t const needed = edge * edge * edge;
    // Counting comes first, so a file with too few or too many values is refused before memory for
    // the entries is reserved. Several "values" lists add up, and one that is not an array counts
    // as nothing; the loop that reads them follows the same rule, so both agree.
    std::int64_t found = 0;
    for_each_member(root, [&](std::string const& key, json::value const& item) {
        if (key == "values" && kind(item) == array_kind)
            found += std::int64_t(elements(item).size());
    });
    if (found != needed)
        refuse("Expected " + std::to_string(needed) + " values for edge length " + std::to_string(edge) +
               ", found " + std::to_string(found) + ".");

    std::vector<lut_rgba_variable::entry> entries;
    entries.reserve(std::size_t(needed));
    for_each_member(root, [&](std::string const& key, json::value const& item) {
        if (key != "values" || kind(item) != array_kind)
            return;
        for (json::value const& element : elements(item)) {
            // Checking the length here is what makes c[0] to c[3] valid below.
            if (kind(element) != array_kind || elements(element).size() != 4)
                refuse("Each value must be a list of four numbers.");
            auto const& c = elements(element);
            float const red = value_of(c[0]);
            float const green = value_of(c[1]);
            float const blue = value_of(c[2]);
            float const alpha = value_of(c[3]);
            // Back to the blue-first order of an entry.
            entries.push_back({blue, green, red, alpha});
        }
    });
    return lut_rgba_variable(unsigned(edge), std::move(entries), std::move(title));
}

}  // namespace

// Returns false only when the file cannot be written, and then fills reason if one was given; a
// failed PNG encoding leaves as std::bad_alloc instead. On success reason stays untouched.
bool lut_rgba_variable::save_as_vglut(QString const& path, QString const& name_, QString const& program_name,
                                      QString const& author_name, QString* reason) const
{
    scoped_timer timer("save_as_vglut", true);

    json::value root = use_json::object();
    use_json::append(root, "name", use_json::of(name_.toStdString()));
    use_json::append(root, "uuid", use_json::of(QUuid::createUuid().toString().toStdString()));
    // The title is the table's own name, while "name" above is the caller's argument. Only the
    // title is read back by read_vglut.
    use_json::append(root, "title", use_json::of(name));
    use_json::append(root, "program_name", use_json::of(program_name.toStdString()));
    use_json::append(root, "author_name", use_json::of(author_name.toStdString()));
    use_json::append(root, "edge_length", use_json::of(std::int64_t(edge)));
    // A complete table keeps its colours in block as packed 32-bit values, any other in values as
    // float entries, hence the two forms in the file.
    if (is_complete()) {
        use_json::append(root, "values_full", use_json::of(png_base64_of(block.get())));
        timer.lap("values_full create PNG");
    } else {
        use_json::append(root, "values", values_of(values));
    }
    std::string const text = use_json::print(root);
    timer.lap("print JSON");
    QString failure;
    if (replace_file(path, {{text.data(), text.size()}}, &failure))
        return true;
    qWarning("Could not write the LUT %s: %s", qUtf8Printable(path), qUtf8Printable(failure));
    if (reason != nullptr)
        *reason = failure;
    return false;
}

// Either the whole table is replaced or, if anything in the file is refused, it stays as it was.
void lut_rgba_variable::load_vglut_bytes(QByteArray const& bytes)
{
    // The table is assigned only after read_vglut has succeeded. Its current edge and name go in
    // as defaults for members the file lacks.
    try {
        lut_rgba_variable temporary = read_vglut(bytes, edge, name);
        *this = std::move(temporary);
    } catch (exception const&) {
        // Passed on as it is, so that a message from refuse does not get the prefix twice.
        throw;
    } catch (std::bad_alloc const&) {
        // Needs its own handler ahead of std::exception, its base class, which would otherwise
        // catch it and report what() instead.
        throw exception(std::string(prefix) + "Not enough memory.");
    } catch (std::exception const& e) {
        throw exception(std::string(prefix) + e.what());
    }
}

// If opened stays false, this returns without throwing and the table is unchanged; errors in the
// content do throw.
void lut_rgba_variable::load_vglut(QString const& path)
{
    bool opened = false;
    QByteArray const bytes = detail::read_lut_file(path, opened);
    if (opened)
        load_vglut_bytes(bytes);
}

}  // namespace vg
