/*
 * Pins the byte format of vg::packet, a set of typed lists, and the way it is decoded, reported
 * and printed. An item is a tag byte followed by little-endian data; in the numeric lists, the tag
 * plus 16 marks an array with a one-byte count. The encoding test compares literal bytes in both
 * forms, and the other tests build on that by comparing packets through their serialized element
 * form. Damaged input does not throw: decoding stops at the item that runs past the end, keeps
 * what came before and records the place in cut_short.
 */
#include <vg/data/packet.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// Takes ints so that byte values above 127 can be listed without narrowing errors; the cast keeps
// the low eight bits.
std::string bytes(std::vector<int> const& values)
{
    std::string out;
    for (int v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

// Two packets are equal when their element forms are: every list, every
// element in order, floats by bit pattern.
void expect_same(vg::packet const& actual, vg::packet const& expected)
{
    // Comparing bytes lets a NaN match itself and keeps -0.0 apart from 0.0. cut_short plays no
    // part in this, so it needs checks of its own.
    EXPECT_EQ(actual.serialize(true), expected.serialize(true));
}

vg::packet uint8_0_to_6()
{
    vg::packet p;
    p.uint8_values = {0, 1, 2, 3, 4, 5, 6};
    return p;
}

}  // namespace

TEST(Packet, EncodesInBothFormsAndDecodesBack)
{
    // compact is the expected output of serialize(false) and element that of serialize(true). The
    // two differ where a numeric list has several elements: seven uint8 values take 2 + 7 = 9
    // bytes as an array and 7 * 2 = 14 as elements.
    struct encoding_case {
        char const* name;
        std::function<vg::packet()> make;
        std::string compact;
        std::string element;
    };
    vg::packet int8_66;
    int8_66.int8_values = {66};
    vg::packet half;
    half.float_values = {0.5f};
    // Strings have no array form here: both outputs repeat tag 12 and a four-byte length for each
    // string, even an empty one.
    vg::packet strings;
    strings.string_values = {"end", ""};
    vg::packet wide;  // little-endian, two's complement, every width
    wide.int16_values = {-2};
    wide.uint16_values = {0x1234};
    wide.uint32_values = {0xA1B2C3D4u};
    wide.int64_values = {-1};
    wide.uint64_values = {0x0102030405060708ull};
    wide.double_values = {1.0};
    vg::packet binary;  // strings are bytes: zeros and non-text
    // The explicit length of 3 is needed, as the constructor would otherwise stop at the zero
    // byte.
    binary.string_values = {std::string("a\0\xFF", 3)};

    encoding_case const cases[] = {
        {"empty", [] { return vg::packet(); }, "", ""},
        {"int8 66", [&] { return int8_66; }, bytes({1, 66}), bytes({1, 66})},
        {"uint8 0..6", uint8_0_to_6, bytes({18, 7, 0, 1, 2, 3, 4, 5, 6}),
         bytes({2, 0, 2, 1, 2, 2, 2, 3, 2, 4, 2, 5, 2, 6})},
        {"float 0.5", [&] { return half; }, bytes({9, 0, 0, 0, 63}), bytes({9, 0, 0, 0, 63})},
        {"strings", [&] { return strings; }, bytes({12, 3, 0, 0, 0, 101, 110, 100, 12, 0, 0, 0, 0}),
         bytes({12, 3, 0, 0, 0, 101, 110, 100, 12, 0, 0, 0, 0})},
        {"every width", [&] { return wide; },
         bytes({3, 0xFE, 0xFF, 4, 0x34, 0x12, 6, 0xD4, 0xC3, 0xB2, 0xA1, 7, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                0xFF, 8, 8, 7, 6, 5, 4, 3, 2, 1, 10, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}),
         bytes({3, 0xFE, 0xFF, 4, 0x34, 0x12, 6, 0xD4, 0xC3, 0xB2, 0xA1, 7, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                0xFF, 8, 8, 7, 6, 5, 4, 3, 2, 1, 10, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F})},
        {"binary string", [&] { return binary; }, bytes({12, 3, 0, 0, 0, 'a', 0, 0xFF}),
         bytes({12, 3, 0, 0, 0, 'a', 0, 0xFF})},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        vg::packet const p = c.make();
        EXPECT_EQ(p.serialize(false), c.compact);
        EXPECT_EQ(p.serialize(true), c.element);
        // The decoder is not told which form it gets; the tags alone decide, so one constructor
        // reads both.
        expect_same(vg::packet(c.compact), p);
        expect_same(vg::packet(c.element), p);
    }
}

TEST(Packet, ArrayFormOnlyForTwoTo255Elements)
{
    // The count is one byte, so 255 is the largest array. A single element is shorter without a
    // count, and from 256 on the whole list falls back to elements instead of being split into
    // several arrays.
    for (std::size_t const n : {1u, 2u, 255u, 256u, 300u}) {
        SCOPED_TRACE(n);
        vg::packet p;
        // 257 is 0x101, so a step changes both bytes of the value. Large indexes wrap around in
        // the cast, which does no harm as the values just have to differ.
        for (std::size_t i = 0; i < n; ++i)
            p.int16_values.push_back(static_cast<std::int16_t>(i * 257 - 30000));
        std::string const compact = p.serialize(false);
        bool const array = n >= 2 && n <= 255;
        // An int16 array costs two header bytes plus two per element, and the element form three
        // per element: 255 values take 512 bytes, 256 take 768.
        ASSERT_EQ(compact.size(), array ? 2 + 2 * n : 3 * n);
        EXPECT_EQ(static_cast<unsigned char>(compact[0]), array ? 19 : 3);
        if (array) {
            EXPECT_EQ(static_cast<unsigned char>(compact[1]), n);
        }
        expect_same(vg::packet(compact), p);
    }
}

TEST(Packet, ExtremeValuesOfEveryListSurvive)
{
    vg::packet p;
    p.int8_values = {-128, 127, 0};
    p.uint8_values = {255, 0};
    p.int16_values = {-32768, 32767};
    p.uint16_values = {65535, 0};
    p.int32_values = {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
    p.uint32_values = {0xFFFFFFFFu, 1};
    p.int64_values = {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
    p.uint64_values = {~0ull, 0};
    p.float_values = {-0.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                      std::numeric_limits<float>::denorm_min()};
    p.double_values = {-0.0, std::numeric_limits<double>::quiet_NaN(), 1e300};
    // 70000 bytes do not fit a 16-bit length, so a narrower length field would show up here.
    p.string_values = {"", std::string(70000, 'x')};
    for (bool const element : {false, true})
        expect_same(vg::packet(p.serialize(element)), p);
    // A string counts as one element whatever its length, giving 26 in total.
    EXPECT_EQ(p.count_elements(), 3u + 2 + 2 + 2 + 2 + 2 + 2 + 2 + 4 + 3 + 2);
}

TEST(Packet, DecodingRules)
{
    struct decoding_case {
        char const* name;
        std::string data;
        // Fills an empty packet with the lists that should be left after decoding.
        std::function<void(vg::packet&)> expected;
    };
    // Tags 11 and 27 both carry a single string with an eight-byte length. The decoder accepts
    // them although the encoding cases above write tag 12.
    std::string const long_length_string = bytes({11, 3, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c'});
    std::string const long_length_string_27 = bytes({27, 1, 0, 0, 0, 0, 0, 0, 0, 'z'});
    // An element appends, while an array replaces its list: 1 5 gives {5}, then 17 2 7 8 gives {7,
    // 8}, then 1 9 gives {7, 8, 9}. A cut array must leave the old list alone, as with tag 21,
    // which needs 8 bytes for two values and finds 7. The huge lengths matter because adding them
    // to the read position could wrap around and seem to fit.
    decoding_case const cases[] = {
        {"empty", "", [](vg::packet&) {}},
        {"array item replaces the list", bytes({1, 5, 17, 0}), [](vg::packet&) {}},
        {"elements accumulate around arrays", bytes({1, 5, 17, 2, 7, 8, 1, 9}),
         [](vg::packet& p) { p.int8_values = {7, 8, 9}; }},
        {"unknown tags are stepped over", bytes({0, 13, 16, 28, 255, 1, 66}),
         [](vg::packet& p) { p.int8_values = {66}; }},
        {"64-bit lengths (tags 11 and 27)", long_length_string + long_length_string_27,
         [](vg::packet& p) { p.string_values = {"abc", "z"}; }},
        // An item running past the end stops decoding; what came before stays.
        {"string length 2^32 - 1", bytes({12, 0xFF, 0xFF, 0xFF, 0xFF, 1, 66}), [](vg::packet&) {}},
        {"string length after an element", bytes({1, 66, 12, 0xFF, 0xFF, 0xFF, 0xFF}),
         [](vg::packet& p) { p.int8_values = {66}; }},
        {"tag 27 length 2^64 - 1", bytes({27, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 66}),
         [](vg::packet&) {}},
        {"tag 11 length one past the end", bytes({1, 66, 11, 4, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c'}),
         [](vg::packet& p) { p.int8_values = {66}; }},
        {"truncated length field", bytes({1, 66, 12, 3, 0, 0}), [](vg::packet& p) { p.int8_values = {66}; }},
        {"truncated element", bytes({1, 66, 5, 1, 2, 3}), [](vg::packet& p) { p.int8_values = {66}; }},
        {"truncated array keeps the old list", bytes({5, 9, 0, 0, 0, 21, 2, 1, 0, 0, 0, 2, 0, 0}),
         [](vg::packet& p) { p.int32_values = {9}; }},
        {"array without its count", bytes({1, 66, 17}), [](vg::packet& p) { p.int8_values = {66}; }},
        {"an item ending exactly at the end", bytes({12, 2, 0, 0, 0, 'o', 'k'}),
         [](vg::packet& p) { p.string_values = {"ok"}; }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        vg::packet expected;
        c.expected(expected);
        expect_same(vg::packet(c.data), expected);
    }
}

// Where decoding stopped, for the warning of a side file cut short.
TEST(Packet, CutItemsAreReported)
{
    // offset is the position of the tag byte. announced is the element count or string length read
    // from the data, or 1 for a single element, and bytes_left is what remains after that header.
    struct cut_case {
        char const* name;
        std::string data;
        std::size_t offset;
        unsigned tag;
        std::uint64_t announced, bytes_left;
    };
    // In the first case the tag at offset 2 promises 13 values of four bytes, but 4 bytes remain.
    // If the count or length field itself is cut, both numbers are 0, even when a few of its bytes
    // are present.
    cut_case const cases[] = {
        {"int32 list of 13 with 4 bytes", bytes({1, 66, 21, 13, 0, 0, 0, 0}), 2, 21, 13, 4},
        {"element", bytes({1, 66, 5, 1, 2, 3}), 2, 5, 1, 3},
        {"string length 2^32 - 1", bytes({12, 0xFF, 0xFF, 0xFF, 0xFF, 1, 66}), 0, 12, 0xFFFFFFFFu, 2},
        {"tag 27 length 2^64 - 1", bytes({27, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1}), 0, 27,
         std::numeric_limits<std::uint64_t>::max(), 1},
        {"length field cut off", bytes({1, 66, 12, 3, 0, 0}), 2, 12, 0, 0},
        {"array without its count", bytes({1, 66, 17}), 2, 17, 0, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        vg::packet const p(c.data);
        // Asserted rather than expected, because the lines below dereference it.
        ASSERT_TRUE(p.cut_short);
        EXPECT_EQ(p.cut_short->offset, c.offset);
        EXPECT_EQ(p.cut_short->tag, c.tag);
        EXPECT_EQ(p.cut_short->announced, c.announced);
        EXPECT_EQ(p.cut_short->bytes_left, c.bytes_left);
    }
    vg::packet again(cases[0].data);
    // Decoding again into the same packet must drop the earlier report. Unknown tags are skipped
    // one byte at a time and don't count as a cut.
    again.deserialize(bytes({12, 2, 0, 0, 0, 'o', 'k', 0, 13}));  // whole items, stray tags
    EXPECT_FALSE(again.cut_short);
}

TEST(Packet, DeserializeEmptiesEveryListFirst)
{
    vg::packet p;
    // The new data holds just a uint8, so these lists are not overwritten by decoding and end up
    // empty solely because deserialize clears them.
    p.int8_values = {1};
    p.double_values = {2.0};
    p.string_values = {"old"};
    p.deserialize(bytes({2, 7}));
    vg::packet expected;
    expected.uint8_values = {7};
    expect_same(p, expected);
}

TEST(Packet, HexAndDump)
{
    vg::packet p;
    p.int8_values = {66};
    // Hex output is two uppercase digits and a space per byte, including a space after the last
    // one.
    EXPECT_EQ(p.to_hex(), "01 42 ");
    EXPECT_EQ(vg::packet().to_hex(), "");

    p.uint8_values = {200, 7};
    p.float_values = {0.5f, 1.0f / 3.0f};
    p.string_values = {"end"};
    // The second flag selects the listing by type; without it the same heading is followed by hex.
    // Floats are printed with six significant digits, so the listing can't restore exact values.
    EXPECT_EQ(p.describe(false, true),
              "packet data:\n"
              "8-Bit ints (1):  66\n"
              "8-Bit unsigned ints (2):  200 7\n"
              "16-Bit ints (0): \n"
              "16-Bit unsigned ints (0): \n"
              "32-Bit ints (0): \n"
              "32-Bit unsigned ints (0): \n"
              "64-Bit ints (0): \n"
              "64-Bit unsigned ints (0): \n"
              "floats (2):  0.5 0.333333\n"
              "doubles (0): \n"
              "strings (1):  \"end\"");
    // The hex shows the compact form: 12 02 C8 07 is tag 18, count 2, then 200 and 7. The 41
    // characters end in the middle of a byte.
    EXPECT_EQ(p.describe(false, false).substr(0, 41), "packet data: 01 42 12 02 C8 07 19 02 00 0");

    vg::packet strings;
    // The two lengths straddle the limit of the first flag: 100 bytes are still printed in quotes,
    // while 101 are replaced by a note. With the flag off the long string appears in full.
    strings.string_values = {std::string(100, 'a'), std::string(101, 'b')};
    std::string const dump = strings.describe(true, true);
    EXPECT_NE(dump.find(" \"" + std::string(100, 'a') + "\""), std::string::npos);
    EXPECT_EQ(dump.substr(dump.size() - 32), " [string with 101 bytes skipped]");
    EXPECT_NE(strings.describe(false, true).find(std::string(101, 'b')), std::string::npos);
}
