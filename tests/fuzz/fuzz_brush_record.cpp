// The way from a side file's "Description" text to fields, polygons and
// thumbnail, over arbitrary text.
#include "files/brush_record.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

// Aborts when a parsed description breaks a rule; text the reader refuses is an ordinary outcome.
// Polygons and thumbnail are checked as read, while the rectangle check and the rewrite take the
// same record after the fit.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // The explicit length keeps embedded zero bytes, and the input has no terminator to rely on.
    std::string const text(reinterpret_cast<char const*>(data), size);
    std::optional<brush_file::description_contents> contents = brush_file::read_description(text);
    if (!contents)
        return 0;

    brush_file::record& fields = contents->fields;
    if (fields.polygons) {
        for (auto const& polygon : *fields.polygons) {
            if (polygon.nodes.empty())
                std::abort();
            for (auto const& node : polygon.nodes)
                if (!std::isfinite(node.x) || !std::isfinite(node.y))
                    std::abort();
        }
    }
    if (!contents->thumbnail.isNull() &&
        (contents->thumbnail.width() > brush_file::thumbnail_max_width ||
         contents->thumbnail.height() > brush_file::thumbnail_max_height))
        std::abort();

    (void)brush_file::fit_to_photo(fields, 6000, 4000);
    // The right edge is inclusive: at width 6000, 0 to 5999 passes, 6000 aborts, and left equal to
    // right is one column.
    if (fields.output_rect && (fields.output_rect->left < 0 || fields.output_rect->right > 5999 ||
                               fields.output_rect->left > fields.output_rect->right))
        std::abort();

    // What was read writes a record that reads back.
    std::string const rewritten = brush_file::description_text(fields);
    std::optional<brush_file::description_contents> const again = brush_file::read_description(rewritten);
    // Only the packets' int32 values must match; a difference elsewhere does not abort.
    if (!again || brush_file::to_packet(again->fields).int32_values != brush_file::to_packet(fields).int32_values)
        std::abort();
    return 0;
}
