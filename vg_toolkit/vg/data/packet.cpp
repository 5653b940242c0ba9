/*
 * Turns a packet, ten lists of numbers and one of strings, into a flat run of tagged items and
 * back. Each item starts with a tag byte: 1 to 10 for a single number, the same plus 16 for a
 * counted array, 12 for a string. The lists and their tags are tied together in for_each_numeric()
 * for walking them all and in with_numeric_list() for picking one by tag; the two must agree.
 * Items are grouped by type when written, so the order between different types is not kept, only
 * the order within each list.
 */
#include <vg/data/packet.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <locale>
#include <sstream>
#include <type_traits>

namespace vg {

namespace {

// These values are part of the encoding; changing one makes existing packets unreadable.
constexpr unsigned char string_tag = 12;
constexpr unsigned char array_tag_offset = 16;

// Maps a size in bytes to the unsigned type that holds its bits. Only 1, 2, 4 and 8 are defined,
// so an element type of another size does not compile.
template <std::size_t Width>
struct bits_of;
template <> struct bits_of<1> { using type = std::uint8_t; };
template <> struct bits_of<2> { using type = std::uint16_t; };
template <> struct bits_of<4> { using type = std::uint32_t; };
template <> struct bits_of<8> { using type = std::uint64_t; };

// Little-endian by shifts, so the format does not depend on the machine;
// floats travel as their IEEE bit patterns.
template <class T>
T load_le(char const* bytes)
{
    using bits_type = typename bits_of<sizeof(T)>::type;
    std::uint64_t bits = 0;
    // Runs from the last byte to the first, so the byte at the lowest address ends up lowest: 34
    // 12 gives 0x1234.
    for (std::size_t i = sizeof(T); i-- > 0;)
        bits = (bits << 8) | static_cast<unsigned char>(bytes[i]);
    // Narrowed before the copy because memcpy takes the first bytes in memory, which on a
    // big-endian machine would be the upper, empty part of the 64-bit value.
    auto const narrow = static_cast<bits_type>(bits);
    T value;
    std::memcpy(&value, &narrow, sizeof(T));
    return value;
}

template <class T>
void store_le(std::string& out, T value)
{
    using bits_type = typename bits_of<sizeof(T)>::type;
    bits_type bits;
    std::memcpy(&bits, &value, sizeof(T));
    // The shift binds tighter than the &, so each pass picks out byte i, the lowest first.
    // Widening to 64 bits keeps the shift valid for the small types too.
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out.push_back(static_cast<char>(static_cast<std::uint64_t>(bits) >> (8 * i) & 0xFF));
}

// Calls f(tag, list) for the ten numeric lists in writing order.
template <class Packet, class F>
void for_each_numeric(Packet& p, F&& f)
{
    f(1, p.int8_values);
    f(2, p.uint8_values);
    f(3, p.int16_values);
    f(4, p.uint16_values);
    f(5, p.int32_values);
    f(6, p.uint32_values);
    f(7, p.int64_values);
    f(8, p.uint64_values);
    f(9, p.float_values);
    f(10, p.double_values);
}

// Calls f(list) for the numeric list of element tag 1..10 and returns its result.
template <class F>
bool with_numeric_list(packet& p, unsigned tag, F&& f)
{
    switch (tag) {
    case 1: return f(p.int8_values);
    case 2: return f(p.uint8_values);
    case 3: return f(p.int16_values);
    case 4: return f(p.uint16_values);
    case 5: return f(p.int32_values);
    case 6: return f(p.uint32_values);
    case 7: return f(p.int64_values);
    case 8: return f(p.uint64_values);
    case 9: return f(p.float_values);
    default: return f(p.double_values);
    }
}

// Indexed by tag - 1, so the order must follow the tags in for_each_numeric().
constexpr char const* list_headings[] = {
    "8-Bit ints (",  "8-Bit unsigned ints (",  "16-Bit ints (", "16-Bit unsigned ints (",
    "32-Bit ints (", "32-Bit unsigned ints (", "64-Bit ints (", "64-Bit unsigned ints (",
    "floats (",      "doubles (",
};

template <class T>
void print_value(std::ostream& out, T value)
{
    if constexpr (sizeof(T) == 1)
        out << static_cast<int>(value);  // 8-bit integers as numbers, not characters
    else
        out << value;
}

}  // namespace

packet::packet(std::string bytes)
{
    deserialize(std::move(bytes));
}

void packet::deserialize(std::string bytes)
{
    // A packet can be decoded into more than once; whatever it held before is dropped, and
    // cut_short stays empty unless this run is cut off.
    for_each_numeric(*this, [](unsigned, auto& list) { list.clear(); });
    string_values.clear();
    cut_short.reset();

    // Every length is checked against the bytes left, in 64 bits: an item
    // that would run past the end stops decoding and keeps what came before.
    char const* const data = bytes.data();
    std::size_t const size = bytes.size();
    std::size_t p = 0;
    // Each pass either moves p forward by at least one byte or leaves the loop, so decoding ends
    // for any input.
    while (p < size) {
        auto const tag = static_cast<unsigned char>(data[p]);
        std::size_t const left = size - p - 1;  // bytes after the tag
        bool complete = true;
        if (tag >= 1 && tag <= 10) {
            complete = with_numeric_list(*this, tag, [&](auto& list) {
                using T = typename std::decay_t<decltype(list)>::value_type;
                if (left < sizeof(T)) {
                    // Records the offset of the tag, the tag, the number of elements announced and
                    // the bytes that were there for them.
                    cut_short = cut_item{p, tag, 1, left};
                    return false;
                }
                list.push_back(load_le<T>(data + p + 1));
                p += 1 + sizeof(T);
                return true;
            });
        } else if (tag >= 1 + array_tag_offset && tag <= 10 + array_tag_offset) {
            if (left < 1)
                cut_short = cut_item{p, tag, 0, 0};
            // The test of left comes first because it guards the read of the count byte and keeps
            // left - 1 from wrapping below zero.
            complete = left >= 1 && with_numeric_list(*this, tag - array_tag_offset, [&](auto& list) {
                using T = typename std::decay_t<decltype(list)>::value_type;
                std::size_t const count = static_cast<unsigned char>(data[p + 1]);
                if (left - 1 < count * sizeof(T)) {
                    cut_short = cut_item{p, tag, count, left - 1};
                    return false;
                }
                // An array item sets the whole list, while single items add to it. serialize()
                // uses one form or the other for a given list, so its output does not mix them.
                list.resize(count);
                for (std::size_t i = 0; i < count; ++i)
                    list[i] = load_le<T>(data + p + 2 + i * sizeof(T));
                p += 2 + count * sizeof(T);
                return true;
            });
        } else if (tag == string_tag) {
            complete = left >= 4;
            if (complete) {
                std::uint64_t const length = load_le<std::uint32_t>(data + p + 1);
                // left is at least 4 here, so the subtraction cannot wrap. For 0C 02 00 00 00 68
                // 69, left is 6, the length 2 fits the remaining 2 bytes, and p moves on by 7.
                complete = length <= left - 4;
                if (complete) {
                    string_values.emplace_back(data + p + 5, static_cast<std::size_t>(length));
                    p += 5 + static_cast<std::size_t>(length);
                } else {
                    cut_short = cut_item{p, tag, length, left - 4};
                }
            } else {
                cut_short = cut_item{p, tag, 0, 0};
            }
        } else if (tag == 11 || tag == 27) {
            // A second string form with a 64-bit length, which is read here but not written by
            // serialize(). Comparing the length with the bytes left, instead of adding it to p,
            // keeps a huge length from wrapping around.
            complete = left >= 8;
            if (complete) {
                std::uint64_t const length = load_le<std::uint64_t>(data + p + 1);
                complete = length <= left - 8;
                if (complete) {
                    string_values.emplace_back(data + p + 9, static_cast<std::size_t>(length));
                    p += 9 + static_cast<std::size_t>(length);
                } else {
                    cut_short = cut_item{p, tag, length, left - 8};
                }
            } else {
                cut_short = cut_item{p, tag, 0, 0};
            }
        } else {
            // Reached for 0, 13 to 16 and 28 to 255. The next byte is then tried as a tag.
            ++p;  // unknown tag: stray bytes between items are tolerated
        }
        if (!complete)
            break;
    }
}

std::string packet::serialize(bool element_form) const
{
    std::string out;
    for_each_numeric(*this, [&](unsigned tag, auto const& list) {
        using T = typename std::decay_t<decltype(list)>::value_type;
        // The count has to fit one byte, so longer lists go out item by item. A single number is
        // shorter as an element: an int32 takes 5 bytes that way and 6 as an array. An empty list
        // writes nothing.
        if (!element_form && list.size() >= 2 && list.size() <= 255) {
            out.push_back(static_cast<char>(tag + array_tag_offset));
            out.push_back(static_cast<char>(list.size()));
            for (T value : list)
                store_le(out, value);
        } else {
            for (T value : list) {
                out.push_back(static_cast<char>(tag));
                store_le(out, value);
            }
        }
    });
    for (std::string const& s : string_values) {
        // The length field has 32 bits; a longer string is cut so that the
        // encoding stays readable.
        std::size_t const length = std::min<std::size_t>(s.size(), std::numeric_limits<std::uint32_t>::max());
        out.push_back(static_cast<char>(string_tag));
        store_le(out, static_cast<std::uint32_t>(length));
        out.append(s, 0, length);
    }
    return out;
}

std::string packet::to_hex() const
{
    static char const digits[] = "0123456789ABCDEF";
    std::string const bytes = serialize(false);
    std::string hex;
    // Two digits and a blank for each byte, the last one included.
    hex.reserve(bytes.size() * 3);
    for (char c : bytes) {
        // Without the cast, a byte above 127 could be negative and index outside the digits.
        auto const b = static_cast<unsigned char>(c);
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 15]);
        hex.push_back(' ');
    }
    return hex;
}

std::string packet::describe(bool skip_long_strings, bool without_hex) const
{
    std::ostringstream out;
    // The classic locale keeps the numbers free of digit grouping and local decimal signs,
    // whatever the global locale is.
    out.imbue(std::locale::classic());
    if (without_hex)
        out << "packet data:\n";
    else
        out << "packet data: " << to_hex() << "\n";

    for_each_numeric(*this, [&](unsigned tag, auto const& list) {
        // The line above already ends in a newline, so the first list needs none.
        if (tag > 1)
            out << "\n";
        out << list_headings[tag - 1] << static_cast<unsigned long long>(list.size()) << "): ";
        for (auto value : list) {
            out << ' ';
            print_value(out, value);
        }
    });
    out << "\nstrings (" << static_cast<unsigned long long>(string_values.size()) << "): ";
    for (std::string const& s : string_values) {
        // A string of exactly 100 bytes is still shown in full.
        if (skip_long_strings && s.size() > 100)
            out << " [string with " << static_cast<unsigned long long>(s.size()) << " bytes skipped]";
        else
            out << " \"" << s << '"';
    }
    return out.str();
}

std::uint32_t packet::count_elements() const
{
    // A string counts as one element whatever its length. The sum is kept in 64 bits and narrowed
    // only on return.
    std::uint64_t count = string_values.size();
    for_each_numeric(*this, [&](unsigned, auto const& list) { count += list.size(); });
    return static_cast<std::uint32_t>(count);
}

}  // namespace vg
