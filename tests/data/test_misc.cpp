/*
 * Exercises the vg data helpers: splitting and parsing text, printf-style formatting, date
 * conversion, sleeping, Unicode encoding and decoding, directory listing and the 32-bit Murmur3
 * hash. Expected results come from literal tables or from a second source, such as Qt's encoders,
 * a separate day count and a separately written hash. The date tests change the process-wide TZ
 * variable through a scope object that puts the old value back, so they must not overlap with
 * other threads that read local time. The decoding tests also pin where the caller's pointer
 * stands afterwards, because callers step through text with it.
 */
#include <vg/data/misc.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>

namespace {

TEST(Split, CollectedPieces)
{
    // A limit of 0 means no limit. A positive limit counts cuts rather than pieces, so "a:b:c"
    // with limit 1 is cut once and the rest stays whole as "b:c".
    struct Case {
        std::string text;
        char separator;
        int limit;
        std::vector<std::string> pieces;
    };
    // Separators are not merged and the ends are not trimmed: n separators give n + 1 pieces when
    // no limit applies. Empty text therefore still gives one empty piece.
    std::vector<Case> const cases = {
        {"a b", ' ', 0, {"a", "b"}},
        {"a b ", ' ', 0, {"a", "b", ""}},
        {"1 2 3", ' ', 0, {"1", "2", "3"}},
        {"1  2", ' ', 0, {"1", "", "2"}},
        {"", ' ', 0, {""}},
        {"abc", ' ', 0, {"abc"}},
        {"a:b:c", ':', 1, {"a", "b:c"}},
        {"a:b:c", ':', 2, {"a", "b", "c"}},
        {"a:b:c", ':', 5, {"a", "b", "c"}},
        {":", ':', 0, {"", ""}},
    };
    for (auto const& c : cases)
        EXPECT_EQ(vg::split(c.text, c.separator, c.limit), c.pieces) << '"' << c.text << '"';
}

TEST(Split, CallbackHandsOutNonOwningRunsInOrder)
{
    std::string const text = "x;y z;;w";
    std::vector<std::string> pieces;
    vg::split(text, ';', [&](vg::array<char>& run) {
        // A run is a view into the caller's text, so it is valid no longer than that text. An
        // empty run may start right at the end, which is why the bounds include the end pointer.
        EXPECT_FALSE(run.owner);
        EXPECT_GE(run.data, text.data());
        EXPECT_LE(run.data + run.length, text.data() + text.size());
        pieces.push_back(run.str());
    });
    EXPECT_EQ(pieces, (std::vector<std::string>{"x", "y z", "", "w"}));

    pieces.clear();
    vg::split("a;b;", ';', [&](vg::array<char>& run) { pieces.push_back(run.str()); });
    EXPECT_EQ(pieces, (std::vector<std::string>{"a", "b", ""}));

    pieces.clear();
    vg::split("a;b;c", ';', [&](vg::array<char>& run) { pieces.push_back(run.str()); }, 1);
    EXPECT_EQ(pieces, (std::vector<std::string>{"a", "b;c"}));

    // Here the two forms of split differ: the collecting form returns one empty piece for empty
    // text, while the callback is not called at all.
    int calls = 0;
    vg::split("", ';', [&](vg::array<char>&) { ++calls; });
    EXPECT_EQ(calls, 0);
}

TEST(StringToInt, KeepsDigitsAndMinus)
{
    struct Case {
        std::string text;
        int fallback;
        int expected;
    };
    // The number is the first unbroken run of digits and minus signs. "w1.5" stops at the dot and
    // gives 1, and "LUT_3D_SIZE 33" gives 3 from the "3D", not 33. The fallback is returned when
    // the text holds no such character.
    std::vector<Case> const cases = {
        {"17", 0, 17},       {"x=12;", 0, 12},   {"w1.5", 0, 1},   {"abc", 17, 17},
        {"", 17, 17},        {"-5", 0, -5},      {"  42  ", 0, 42}, {"LUT_SIZE 33", 17, 33}, {"LUT_3D_SIZE 33", 17, 3},
        {"2147483647", 0, 2147483647},
    };
    for (auto const& c : cases)
        EXPECT_EQ(vg::string_to_int(c.text, c.fallback), c.expected) << '"' << c.text << '"';
}

TEST(StringToInt, ThrowsTheStandardErrors)
{
    // A lone minus counts as a number found, so the fallback is not used and the failed conversion
    // reaches the caller as an exception. The same holds for a value too large for int.
    EXPECT_THROW(vg::string_to_int("-", 0), std::invalid_argument);
    EXPECT_THROW(vg::string_to_int("a-b", 0), std::invalid_argument);
    EXPECT_THROW(vg::string_to_int("99999999999", 0), std::out_of_range);
}

TEST(Snprintf, FormatsAndCutsToTheWrittenLength)
{
    EXPECT_EQ(vg::snprintf(100, "%d", 42), "42");
    EXPECT_EQ(vg::snprintf(100, "%.3f|%s", 1.5, "x"), "1.500|x");
    EXPECT_EQ(vg::snprintf(100, "%s", ""), "");
    // The first argument is a buffer length, not the length of the result: the 100 bytes must be
    // cut back to the 2 written.
    EXPECT_EQ(vg::snprintf(100, "%d", 42).size(), 2u);
}

TEST(Snprintf, ReturnsTheWholeTextWhenItDoesNotFit)
{
    std::string const expected(250, 'q');
    // The lengths surround the point where the text fits. 250 characters need 251 bytes with the
    // terminator, so even a buffer of 250 is one short and has to take the path for text that does
    // not fit.
    for (unsigned long length : {0ul, 1ul, 4ul, 249ul, 250ul}) {
        std::string text = vg::snprintf(length, "%s", expected.c_str());
        EXPECT_EQ(text, expected) << "buffer " << length;
        EXPECT_EQ(std::strlen(text.c_str()), text.size()) << "no zero bytes inside";
    }
    EXPECT_EQ(vg::snprintf(3, "%d-%d", 1234, 5678), "1234-5678");
}

TEST(Snprintf, FormattingErrorGivesEmptyText)
{
    // A lone surrogate has no multibyte form in the C locale: vsnprintf fails.
    wchar_t const bad[] = {static_cast<wchar_t>(0xD800), 0};
    EXPECT_EQ(vg::snprintf(100, "%ls", bad), "");
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12, any day).
long days_from_civil(long y, long m, long d)
{
    // Years are counted from March, so January and February belong to the year before and the leap
    // day falls at the very end of a year.
    y -= m <= 2;
    // Division truncates towards zero, so negative years are shifted first to round down: year -1
    // gives (-1 - 399) / 400 = -1, which keeps yoe within 0..399.
    long const era = (y >= 0 ? y : y - 399) / 400;
    long const yoe = y - era * 400;
    // March becomes month 0 and February month 11. The formula then yields the days before the
    // month, for example (153 * 1 + 2) / 5 = 31 for April. The day is added unchecked, so day 0
    // works too.
    long const doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long const doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days. For 1970-01-01 the era is 4 and doe is 135080, so
    // 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

// Sets TZ for the life of the object and restores it on destruction, also when a failed assertion
// leaves the test early. Objects must be destroyed in reverse order of creation, as scopes do, or
// the wrong zone is restored.
class pinned_time_zone {
public:
    explicit pinned_time_zone(char const* zone)
    {
        // The value is copied into a string because the pointer from getenv may not survive the
        // setenv below.
        if (char const* old = std::getenv("TZ"))
            previous = old, had_previous = true;
        setenv("TZ", zone, 1);
        // The C library keeps its own copy of the zone rules; tzset makes it read the changed
        // variable.
        tzset();
    }
    ~pinned_time_zone()
    {
        // An unset TZ means the system default, which differs from an empty value, so the flag
        // decides between restoring and removing.
        if (had_previous)
            setenv("TZ", previous.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string previous;
    bool had_previous = false;
};

TEST(TimestampConversion, ReadsEveryDateFormAtOneInTheMorning)
{
    pinned_time_zone utc("UTC");
    struct Case {
        std::string text;
        long year, month, day;  // as mktime normalises them: day 0 is the last of the month before
    };
    // The separators and their places choose the order of the fields. Two-digit years turn over at
    // 70: 69 becomes 2069 and 70 becomes 1970. Day overflow is left to mktime, so 30 February 2020
    // becomes 1 March.
    std::vector<Case> const cases = {
        {"99-12-31", 1999, 12, 31},   {"31.12.99", 1999, 12, 31},   {"12/31/99", 1999, 12, 31},
        {"01.01.69", 2069, 1, 1},     {"01.01.70", 1970, 1, 1},     {"1999-12-31", 1999, 12, 31},
        {"31.12.1999", 1999, 12, 31}, {"12/31/1999", 1999, 12, 31}, {"2020-02-30", 2020, 3, 1},
        {"15-06-07", 2015, 6, 7},
        // Unrecognised: length 8 gives year 2000, month 0, day 0 (30 Nov 1999),
        // any other length year 0, month 0, day 0 (30 Nov of year -1).
        {"20200101", 1999, 11, 30},   {"2020/01/01", -1, 11, 30},   {"", -1, 11, 30},
    };
    for (auto const& c : cases) {
        // A date without a time is taken as 01:00 local time, hence the extra 3600 seconds.
        long expected = days_from_civil(c.year, c.month, c.day) * 86400 + 3600;
        EXPECT_EQ(static_cast<long>(vg::timestamp_conversion(c.text)), expected) << c.text;
    }
}

TEST(TimestampConversion, IsLocalTime)
{
    // In POSIX notation EST5 is five hours behind UTC with no daylight saving, so 01:00 local is
    // 06:00 UTC and five hours are added to the expected value.
    pinned_time_zone zone("EST5");
    EXPECT_EQ(static_cast<long>(vg::timestamp_conversion("2000-01-01")),
              days_from_civil(2000, 1, 1) * 86400 + 3600 + 5 * 3600);
}

TEST(TimestampConversion, FormatsTimeValues)
{
    pinned_time_zone utc("UTC");
    long const moment = days_from_civil(2021, 7, 4) * 86400 + 13 * 3600 + 5 * 60 + 9;
    EXPECT_EQ(vg::timestamp_conversion(moment, "%Y-%m-%d %H:%M:%S"), "2021-07-04 13:05:09");
    EXPECT_EQ(vg::timestamp_conversion(moment, std::string(120, 'x')), "") << "does not fit in 100";

    // Zero stands for the current time, not for 1970, so the expected year is taken from the
    // clock.
    long const zero = 0;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    EXPECT_EQ(vg::timestamp_conversion(zero, "%Y"), std::to_string(local.tm_year + 1900));
}

TEST(SleepDouble, SleepsWholeSecondsOnly)
{
    auto elapsed = [](double seconds) {
        auto start = std::chrono::steady_clock::now();
        vg::sleep_double(seconds);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // The fraction is dropped, so 0.9 does not sleep, and neither do negative values or NaN. The
    // bound of 0.45 lies below the smallest positive request of 0.5.
    for (double nothing : {0.5, 0.9, 0.0, -2.5, std::nan("")})
        EXPECT_LT(elapsed(nothing), 0.45) << nothing;
    double one = elapsed(1.7);
    // 1.7 must sleep one second. The upper bound lies under 1.7, so sleeping the full time would
    // fail.
    EXPECT_GE(one, 0.99);
    EXPECT_LT(one, 1.6);
}

TEST(Unicode, EncodesLikeQt)
{
    // The samples sit on both sides of the points where the encoded length grows: 0x7F/0x80,
    // 0x7FF/0x800 and 0xFFFF/0x10000.
    std::vector<unsigned int> const samples = {0x0,    0x41,   0x7F,    0x80,    0xE9,    0x7FF,    0x800,
                                               0x20AC, 0xFFFD, 0xFFFF,  0xE000,  0x10000, 0x1F600, 0x10FFFF};
    for (unsigned int c : samples) {
        char32_t one = c;
        QString reference = QString::fromUcs4(&one, 1);
        QByteArray utf8 = reference.toUtf8();
        auto bytes = vg::unicode_character_to_utf8(c);
        // The result has a fixed size and carries no length, so unused trailing bytes must be
        // zero.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(bytes[i], i < utf8.size() ? static_cast<std::uint8_t>(utf8[i]) : 0)
                << std::hex << c << " byte " << i;
        auto units = vg::unicode_character_to_utf16(c);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(units[i], i < reference.size() ? reference.utf16()[i] : 0) << std::hex << c;
    }
}

TEST(Unicode, EncodingEdges)
{
    using utf8 = std::array<std::uint8_t, 4>;
    using utf16 = std::array<std::uint16_t, 2>;
    EXPECT_EQ(vg::unicode_character_to_utf8(0x20AC), (utf8{0xE2, 0x82, 0xAC, 0}));
    // The two encoders treat surrogates differently: UTF-8 output encodes them by the three-byte
    // rule, while UTF-16 output gives zeros. Values above 0x10FFFF give zeros in both, the same
    // result as character 0.
    EXPECT_EQ(vg::unicode_character_to_utf8(0xD800), (utf8{0xED, 0xA0, 0x80, 0})) << "encoded like any";
    EXPECT_EQ(vg::unicode_character_to_utf8(0x110000), (utf8{0, 0, 0, 0}));
    EXPECT_EQ(vg::unicode_character_to_utf16(0x10000), (utf16{0xD800, 0xDC00}));
    EXPECT_EQ(vg::unicode_character_to_utf16(0xFFFF), (utf16{0xFFFF, 0}));
    EXPECT_EQ(vg::unicode_character_to_utf16(0xD800), (utf16{0, 0}));
    EXPECT_EQ(vg::unicode_character_to_utf16(0xDFFF), (utf16{0, 0}));
    EXPECT_EQ(vg::unicode_character_to_utf16(0x110000), (utf16{0, 0}));
}

TEST(Unicode, DecodesUtf8)
{
    for (unsigned int c : {0x41u, 0xE9u, 0x20ACu, 0xFFFFu, 0x1F600u, 0x10FFFFu}) {
        auto bytes = vg::unicode_character_to_utf8(c);
        char buffer[4];
        std::memcpy(buffer, bytes.data(), 4);
        unsigned long length = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        // The decoder takes the pointer by reference and moves it past the bytes it used. On
        // failure it returns 0 and leaves the pointer alone, so a loop that relies on it to
        // advance must check for that.
        char* ptr = buffer;
        EXPECT_EQ(vg::utf8_to_unicode_character(ptr, length), c) << std::hex << c;
        EXPECT_EQ(ptr, buffer + length);
    }

    char euro[] = {char(0xE2), char(0x82), char(0xAC)};
    char* ptr = euro;
    EXPECT_EQ(vg::utf8_to_unicode_character(ptr, 2), 0u) << "too few bytes";
    EXPECT_EQ(ptr, euro);

    char continuation[] = {char(0x82), char(0x41)};
    ptr = continuation;
    EXPECT_EQ(vg::utf8_to_unicode_character(ptr, 2), 0u) << "no lead byte";
    EXPECT_EQ(ptr, continuation);

    char letter[] = {'A'};
    ptr = letter;
    EXPECT_EQ(vg::utf8_to_unicode_character(ptr, 0), 0u) << "nothing available, nothing read";
    EXPECT_EQ(ptr, letter);
}

TEST(Unicode, DecodesUtf16)
{
    wchar_t text[] = {0x41, 0xD83D, 0xDE00, 0xDC00, 0xFFFF};
    wchar_t* ptr = text;
    EXPECT_EQ(vg::utf16_to_unicode_character(ptr, 5), 0x41u);
    // The second argument counts the units left from the pointer. The pair D83D DE00 uses two:
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    EXPECT_EQ(vg::utf16_to_unicode_character(ptr, 4), 0x1F600u);
    EXPECT_EQ(ptr, text + 3);
    EXPECT_EQ(vg::utf16_to_unicode_character(ptr, 2), 0xDC00u) << "lone low surrogate as it is";
    EXPECT_EQ(vg::utf16_to_unicode_character(ptr, 1), 0xFFFFu);
    EXPECT_EQ(ptr, text + 5);

    // A high surrogate as the last unit is treated as cut-off input, not as an error: the result
    // is 0 and the pointer stays.
    wchar_t high_only[] = {0xD800};
    ptr = high_only;
    EXPECT_EQ(vg::utf16_to_unicode_character(ptr, 1), 0u);
    EXPECT_EQ(ptr, high_only);
}

TEST(Unicode, HighSurrogateWithoutLowFailsTheAssertion)
{
    wchar_t text[] = {0xD800, 0x41};
    wchar_t* ptr = text;
    // With a second unit present that is not a low surrogate, the assertion throws a std::string,
    // which a handler for std::exception would not catch. The message holds a location and the
    // signature, so moving or rewording the assertion changes the expected text.
    try {
        vg::utf16_to_unicode_character(ptr, 2);
        FAIL() << "no throw";
    } catch (std::string const& message) {
        EXPECT_EQ(message,
                  "assert \"0xDC00<=ptr[1]&&ptr[1]<=0xDFFF\" failed at vg_toolkit/vg/misc:198 in "
                  "uint32_t vg::utf16_to_unicode_character(wchar_t *&, size_t)\n");
    }
    EXPECT_EQ(ptr, text);
}

TEST(Files, CurrentWorkingDir)
{
    EXPECT_EQ(vg::current_working_dir(), QDir::currentPath().toStdString());
}

TEST(Files, ReadDirListsEntriesWithTypes)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    QDir(temp.path()).mkdir("sub");
    QFile file(temp.filePath("photo.png"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    std::string const base = temp.path().toStdString();

    // A trailing slash on the given directory must not show up as a double slash in the entry
    // paths.
    for (std::string const& given : {base, base + "/"}) {
        auto entries = vg::read_dir(given);
        // The file system returns entries in no fixed order. The count of 2 below also shows that
        // "." and ".." are left out.
        std::sort(entries.begin(), entries.end(),
                  [](auto const& a, auto const& b) { return a.name < b.name; });
        ASSERT_EQ(entries.size(), 2u) << given;
        EXPECT_EQ(entries[0].name, "photo.png");
        EXPECT_EQ(entries[0].path, base + "/photo.png");
        EXPECT_FALSE(entries[0].is_directory);
        EXPECT_EQ(entries[1].name, "sub");
        EXPECT_EQ(entries[1].path, base + "/sub");
        EXPECT_TRUE(entries[1].is_directory);
    }
    // A directory that can't be opened gives an empty list, the same as an empty directory, and
    // does not throw.
    EXPECT_TRUE(vg::read_dir(base + "/missing").empty());
}

TEST(Files, ReadDirOfTheRoot)
{
    auto entries = vg::read_dir("/");
    ASSERT_FALSE(entries.empty());
    for (auto const& entry : entries) {
        // The root already ends in a slash, so joining must not add another.
        EXPECT_EQ(entry.path, "/" + entry.name);
        if (entry.name == "tmp") {
            EXPECT_TRUE(entry.is_directory);
        }
    }
}

// The hash written out from its published description, reading blocks with
// memcpy and the tail byte by byte.
std::uint32_t murmur3_reference(std::vector<unsigned char> const& data, std::uint32_t seed)
{
    auto rotl = [](std::uint32_t x, int r) { return (x << r) | (x >> (32 - r)); };
    auto scramble = [&](std::uint32_t k) { return rotl(k * 0xcc9e2d51u, 15) * 0x1b873593u; };
    std::uint32_t h = seed;
    std::size_t i = 0;
    // Consumes whole blocks of four bytes and leaves i at the first tail byte.
    for (; i + 4 <= data.size(); i += 4) {
        std::uint32_t k;
        std::memcpy(&k, data.data() + i, 4);  // little-endian host
        h = rotl(h ^ scramble(k), 13) * 5 + 0xe6546b64u;
    }
    std::uint32_t tail = 0;
    // Walks backwards so that the first tail byte ends up lowest, as in a little-endian load:
    // bytes 1, 2, 3 give 0x030201.
    for (std::size_t j = data.size(); j > i; --j)
        tail = (tail << 8) | data[j - 1];
    if (i < data.size())
        h ^= scramble(tail);
    // Mixing in the length tells apart inputs that differ just in trailing zero bytes, since a
    // zero tail scrambles to 0.
    h ^= static_cast<std::uint32_t>(data.size());
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
}

TEST(HashMurmur3, KnownValues)
{
    auto hash = [](std::string const& text, std::uint32_t seed) {
        return vg::hash_murmur3_32(reinterpret_cast<unsigned char const*>(text.data()), text.size(), seed);
    };
    // With seed 0 and no data the state stays 0 through the final mixing. Four zero bytes do not
    // give 0, because a block step adds a constant.
    EXPECT_EQ(hash("", 0), 0u);
    EXPECT_EQ(hash("", 1), 0x514E28B7u);
    EXPECT_EQ(hash("", 0xffffffffu), 0x81F16F39u);
    EXPECT_EQ(hash(std::string(4, '\0'), 0), 0x2362F9DEu);
    EXPECT_EQ(hash("aaaa", 0x9747b28c), 0x5A97808Au);
    EXPECT_EQ(hash("abc", 0), 0xB3DD93FAu);
    EXPECT_EQ(hash("The quick brown fox jumps over the lazy dog", 0x9747b28c), 0x2FA826CDu);
}

TEST(HashMurmur3, MatchesTheReferenceOnEveryTailLength)
{
    // The fixed seed makes the data repeat on each run, and lengths 0 to 69 cover tails of 0 to 3
    // bytes after many block counts.
    std::mt19937 random(7);
    for (std::size_t length = 0; length < 70; ++length) {
        std::vector<unsigned char> data(length);
        for (auto& byte : data)
            byte = static_cast<unsigned char>(random());
        std::uint32_t seed = random();
        EXPECT_EQ(vg::hash_murmur3_32(data.data(), data.size(), seed), murmur3_reference(data, seed))
            << "length " << length;
    }
}

}  // namespace
