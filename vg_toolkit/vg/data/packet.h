#pragma once
// vg::packet: a small self-describing binary record of eleven ordered lists,
// one per element type. Callers give the lists their meaning by position.
//
// Byte format (binding: the ".brush" side files hold it). An encoding is a
// plain run of items, each starting with a tag byte; numbers little-endian,
// unaligned.
//   element item   tag 1..10, the value (widths 1,1,2,2,4,4,8,8,4,8)
//   array item     tag 17..26 (element tag + 16), count byte n, n values;
//                  replaces the whole list; written for lists of 2..255
//                  elements in the compact form
//   string item    tag 12, uint32 length, the bytes (read also: tags 11 and
//                  27 with a uint64 length)
// Other tags are stepped over one byte at a time. An item that would run past
// the end of the data ends decoding; what was read before it is kept.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vg {

class packet {
public:
    // Decodes `bytes`; the empty string gives an empty packet to fill.
    explicit packet(std::string bytes = std::string());

    // Empties all lists, then fills them from `bytes`. Never fails.
    void deserialize(std::string bytes);

    // true: every element as its own item; false: the compact form.
    std::string serialize(bool element_form) const;

    // The compact encoding, each byte as two upper-case digits and a blank.
    std::string to_hex() const;

    // A readable dump of all lists; diagnostics only.
    std::string describe(bool skip_long_strings, bool without_hex) const;

    std::uint32_t count_elements() const;

    // Where the last decoding stopped at an item that would have run past
    // the end of the data: the offset of its tag byte, the tag, what the
    // item announced (values of an array, bytes of a string, one value of an
    // element item) and how many bytes were left for that. Empty when every
    // item was whole. Not part of the encoding.
    struct cut_item {
        std::size_t offset = 0;
        unsigned tag = 0;
        std::uint64_t announced = 0;
        std::uint64_t bytes_left = 0;
    };
    std::optional<cut_item> cut_short;

    std::vector<std::int8_t> int8_values;
    std::vector<std::uint8_t> uint8_values;
    std::vector<std::int16_t> int16_values;
    std::vector<std::uint16_t> uint16_values;
    std::vector<std::int32_t> int32_values;
    std::vector<std::uint32_t> uint32_values;
    std::vector<std::int64_t> int64_values;
    std::vector<std::uint64_t> uint64_values;
    std::vector<float> float_values;
    std::vector<double> double_values;
    std::vector<std::string> string_values;
};

}  // namespace vg
