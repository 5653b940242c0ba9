/*
 * Stand-alone helpers for text, dates, sleeping, code points, directories and hashing. Few depend
 * on each other: the date reader cuts fixed columns out of its text and has string_to_int() turn
 * them into numbers, so what that function throws passes through it. The two decoders take the
 * caller's pointer by reference and move it only once a whole code point has been read, which lets
 * a loop walk a buffer with them. Apart from the buffer in current_working_dir(), the functions
 * here keep no state between calls.
 */
#include <vg/data/misc.h>

#include <vg/core/assert_check.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>

namespace vg {

std::vector<std::string> split(std::string const& text, char separator, int limit)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    int cuts = 0;
    // A limit of 0 or less cuts at every separator. With limit 1, "a,b,c" gives "a" and "b,c": the
    // loop ends after one cut and the rest is taken whole.
    while (limit <= 0 || cuts < limit) {
        std::size_t found = text.find(separator, start);
        if (found == std::string::npos)
            break;
        pieces.push_back(text.substr(start, found - start));
        start = found + 1;
        ++cuts;
    }
    // After a separator at the very end, start equals text.size(). substr() accepts that position
    // and gives the empty last piece, where a larger one would throw.
    pieces.push_back(text.substr(start));
    return pieces;
}

void split(std::string const& text, char separator, std::function<void(array<char>&)> const& piece,
           int limit)
{
    if (text.empty())
        return;
    // The runs point into the caller's text; the callee must not write.
    char* base = const_cast<char*>(text.data());
    std::size_t start = 0;
    int cuts = 0;
    while (limit <= 0 || cuts < limit) {
        std::size_t found = text.find(separator, start);
        if (found == std::string::npos)
            break;
        // Built with owner false, so its destructor leaves the caller's text alone. The run object
        // itself ends with this pass of the loop, so the callee must not keep a reference to it.
        array<char> run(base + start, found - start, false);
        piece(run);
        start = found + 1;
        ++cuts;
    }
    array<char> rest(base + start, text.size() - start, false);
    piece(rest);
}

int string_to_int(std::string const& text, int fallback)
{
    std::string kept = text;
    bool any = false;
    for (char& c : kept) {
        // The minus sign counts as kept wherever it stands. Other characters become blanks instead
        // of being removed, so separate numbers do not join: "3 of 12" reads as 3, not 312.
        if (c == '-' || (c >= '0' && c <= '9'))
            any = true;
        else
            c = ' ';
    }
    if (!any)
        return fallback;
    // stoi skips the leading blanks and stops at the first character that cannot continue the
    // number, so later numbers in the text are ignored.
    return std::stoi(kept, nullptr, 10);
}

std::string snprintf(unsigned long length, char const* format, ...)
{
    std::va_list args;
    va_start(args, format);
    // The first vsnprintf uses up args, so the possible second pass needs its own copy, taken
    // before that call. Each path out of the function must end both lists.
    std::va_list again;
    va_copy(again, args);

    std::string text(length, '\0');
    int written = std::vsnprintf(length ? &text[0] : nullptr, length, format, args);
    va_end(args);
    if (written < 0) {
        va_end(again);
        return {};
    }
    // Equality also means cut, because the terminating zero needs a byte too. With length 4,
    // "abcd" reports 4 and keeps only "abc"; the second pass gets 5 bytes and the final resize
    // drops the zero.
    if (static_cast<unsigned long>(written) >= length) {
        // Did not fit: vsnprintf cut it and reported the length it needs.
        text.assign(static_cast<std::size_t>(written) + 1, '\0');
        written = std::vsnprintf(&text[0], text.size(), format, again);
        if (written < 0)
            written = 0;
    }
    va_end(again);
    text.resize(static_cast<std::size_t>(written));
    return text;
}

std::time_t timestamp_conversion(std::string const& date)
{
    // A column without digits or minus sign reads as 0.
    auto number = [&](std::size_t position, std::size_t count) {
        return string_to_int(date.substr(position, count), 0);
    };
    auto separators = [&](char c, std::size_t first, std::size_t second) {
        return date[first] == c && date[second] == c;
    };
    // Two-digit years turn at 70: 69 is 2069 and 70 is 1970.
    auto century = [](int yy) { return yy < 70 ? 2000 + yy : 1900 + yy; };

    int day = 0, month = 0, year = 0;
    if (date.size() == 8) {
        // The separator alone decides the order of the columns, and both positions must hold the
        // same one. "24-03-05" is 5 March 2024, while "05.03.24" names the same day.
        if (separators('-', 2, 5)) {
            day = number(6, 2), month = number(3, 2), year = century(number(0, 2));
        } else if (separators('.', 2, 5)) {
            day = number(0, 2), month = number(3, 2), year = century(number(6, 2));
        } else if (separators('/', 2, 5)) {
            day = number(3, 2), month = number(0, 2), year = century(number(6, 2));
        } else {
            year = 2000;
        }
    } else if (date.size() == 10) {
        if (separators('-', 4, 7)) {
            day = number(8, 2), month = number(5, 2), year = number(0, 4);
        } else if (separators('.', 2, 5)) {
            day = number(0, 2), month = number(3, 2), year = number(6, 4);
        } else if (separators('/', 2, 5)) {
            day = number(3, 2), month = number(0, 2), year = number(6, 4);
        }
    }

    // tm counts years from 1900 and months from 0. mktime carries days beyond the month's end
    // over, so "31.02.2024" becomes 2 March 2024.
    std::tm moment{};
    moment.tm_year = year - 1900;
    moment.tm_mon = month - 1;
    moment.tm_mday = day;
    moment.tm_hour = 1;
    moment.tm_isdst = 0;
    return std::mktime(&moment);
}

std::string timestamp_conversion(long const& time, std::string const& format)
{
    std::time_t value = time == 0 ? std::time(nullptr) : static_cast<std::time_t>(time);
    std::tm local{};
    // localtime_r fills the local struct, where localtime would use one shared by the whole
    // process.
    localtime_r(&value, &local);
    char buffer[100];
    // strftime gives 0 when the text does not fit: the result is then "".
    std::size_t written = std::strftime(buffer, sizeof buffer, format.c_str(), &local);
    return std::string(buffer, written);
}

void sleep_double(double seconds)
{
    double whole = std::trunc(seconds);
    // Written as a negated test so that NaN is turned away together with zero and negative values.
    if (!(whole > 0))
        return;
    constexpr auto longest = std::numeric_limits<std::int64_t>::max();
    double nanoseconds = whole * 1e9;
    // Converting a double outside the 64-bit range to an integer is undefined, so long waits are
    // capped first. As a double, the limit rounds up to 2^63, hence >= and not >.
    std::int64_t count = nanoseconds >= static_cast<double>(longest)
                             ? longest
                             : static_cast<std::int64_t>(nanoseconds);
    std::this_thread::sleep_for(std::chrono::nanoseconds(count));
}

std::array<std::uint8_t, 4> unicode_character_to_utf8(unsigned int c)
{
    std::array<std::uint8_t, 4> bytes{};
    if (c < 0x80) {
        bytes[0] = static_cast<std::uint8_t>(c);
    } else if (c < 0x800) {
        // The lead byte's high bits tell the length and every following byte carries six bits
        // under the mark 0x80. U+00E9 gives C3 A9, and U+20AC in the next branch gives E2 82 AC.
        bytes[0] = static_cast<std::uint8_t>(0xC0 | (c >> 6));
        bytes[1] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    } else if (c <= 0xFFFF) {
        bytes[0] = static_cast<std::uint8_t>(0xE0 | (c >> 12));
        bytes[1] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
        bytes[2] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    } else if (c <= 0x10FFFF) {
        bytes[0] = static_cast<std::uint8_t>(0xF0 | (c >> 18));
        bytes[1] = static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F));
        bytes[2] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
        bytes[3] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    }
    return bytes;
}

std::array<std::uint16_t, 2> unicode_character_to_utf16(unsigned int c)
{
    std::array<std::uint16_t, 2> units{};
    if (c < 0xD800 || (c >= 0xE000 && c <= 0xFFFF)) {
        units[0] = static_cast<std::uint16_t>(c);
    } else if (c >= 0x10000 && c <= 0x10FFFF) {
        // Taking off 0x10000 leaves 20 bits, ten for each surrogate. For U+1F600, v is 0xF600,
        // which gives D83D and DE00.
        unsigned int v = c - 0x10000;
        units[0] = static_cast<std::uint16_t>(0xD800 | (v >> 10));
        units[1] = static_cast<std::uint16_t>(0xDC00 | (v & 0x3FF));
    }
    return units;
}

std::uint32_t utf8_to_unicode_character(char*& ptr, unsigned long available)
{
    // Nothing may be read beyond what the caller says is there.
    if (available == 0)
        return 0;
    // char may be signed; without the cast, bytes above 127 would turn negative and match none of
    // the lead patterns.
    auto byte = [&](unsigned long i) { return static_cast<std::uint8_t>(ptr[i]); };
    std::uint8_t lead = byte(0);
    if (lead < 0x80) {
        // A zero byte also returns 0 but moves ptr, which is how a caller can tell it from a
        // failure.
        ++ptr;
        return lead;
    }
    unsigned long count;
    std::uint32_t value;
    if ((lead & 0xE0) == 0xC0) {
        count = 2, value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        count = 3, value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        count = 4, value = lead & 0x0F;
    } else {
        return 0;
    }
    // Checked before any following byte is read, so a sequence cut off by the end of the buffer
    // leaves ptr at its lead byte.
    if (available < count)
        return 0;
    // Each byte adds six bits below those gathered so far. For E2 82 AC the value goes from 2 to
    // 0x82 to 0x20AC.
    for (unsigned long i = 1; i < count; ++i)
        value = (value << 6) | (byte(i) & 0x7F);
    ptr += count;
    return value;
}

std::uint32_t utf16_to_unicode_character(wchar_t*& ptr, unsigned long available)
{
    if (available == 0)
        return 0;
    std::uint32_t high = static_cast<std::uint32_t>(ptr[0]);
    // Anything but a high surrogate is returned as it stands and takes one element.
    if (high < 0xD800 || high > 0xDBFF) {
        ++ptr;
        return high;
    }
    if (available < 2)
        return 0;
    assert_check(0xDC00 <= ptr[1] && ptr[1] <= 0xDFFF, "vg_toolkit/vg/misc", 198,
                 "uint32_t vg::utf16_to_unicode_character(wchar_t *&, size_t)",
                 "0xDC00<=ptr[1]&&ptr[1]<=0xDFFF");
    // Reverses the split in unicode_character_to_utf16(): D83D and DE00 give 0xF600, and adding
    // 0x10000 gives U+1F600.
    std::uint32_t low = static_cast<std::uint32_t>(ptr[1]);
    ptr += 2;
    return 0x10000 + ((high & 0x3FF) << 10 | (low & 0x3FF));
}

std::string current_working_dir()
{
    // Starts empty, so the result is "" until a query has succeeded. A path that does not fit in
    // 1024 bytes with its terminating zero counts as a failed query.
    static char buffer[1024] = {};
    char attempt[sizeof buffer];
    // A failed query keeps the previous content.
    if (getcwd(attempt, sizeof attempt) != nullptr)
        std::memcpy(buffer, attempt, sizeof buffer);
    return buffer;
}

std::vector<dir_entry> read_dir(std::string path)
{
    std::vector<dir_entry> entries;
    // Only one slash is removed, so that joining with "/" below does not double it. For the root,
    // path is now empty and the entries become "/name".
    if (!path.empty() && path.back() == '/')
        path.pop_back();
    // "/" loses its only character above, yet still names the root.
    DIR* directory = opendir(path.empty() ? "/" : path.c_str());
    if (directory == nullptr)
        return entries;
    while (dirent* found = readdir(directory)) {
        std::string name = found->d_name;
        if (name == "." || name == "..")
            continue;
        dir_entry entry;
        entry.name = name;
        entry.path = path + "/" + name;
        std::replace(entry.path.begin(), entry.path.end(), '\\', '/');
        struct stat status;
        // stat follows symbolic links, so a link to a directory counts as a directory.
        entry.is_directory = stat(entry.path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
        entries.push_back(std::move(entry));
    }
    closedir(directory);
    return entries;
}

std::uint32_t hash_murmur3_32(unsigned char const* data, unsigned long length, unsigned int seed)
{
    constexpr std::uint32_t c1 = 0xcc9e2d51, c2 = 0x1b873593;
    // r must lie between 1 and 31, since a shift by 32 is undefined.
    auto rotl = [](std::uint32_t x, int r) { return (x << r) | (x >> (32 - r)); };
    std::uint32_t h = seed;
    unsigned long blocks = length / 4;
    for (unsigned long i = 0; i < blocks; ++i) {
        unsigned char const* p = data + i * 4;
        // Putting the block together byte by byte gives the same hash on any byte order and needs
        // no aligned data.
        std::uint32_t k = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                          std::uint32_t(p[3]) << 24;
        k *= c1;
        k = rotl(k, 15);
        k *= c2;
        h ^= k;
        h = rotl(h, 13);
        h = h * 5 + 0xe6546b64;
    }
    unsigned char const* tail = data + blocks * 4;
    std::uint32_t k = 0;
    // The cases fall through on purpose: a tail of three bytes gathers all three, and the mixing
    // under case 1 then runs once for any non-empty tail.
    switch (length & 3) {
    case 3:
        k ^= std::uint32_t(tail[2]) << 16;
        [[fallthrough]];
    case 2:
        k ^= std::uint32_t(tail[1]) << 8;
        [[fallthrough]];
    case 1:
        k ^= tail[0];
        k *= c1;
        k = rotl(k, 15);
        k *= c2;
        h ^= k;
    }
    // The length goes in so that inputs differing only in trailing zero bytes hash apart. Empty
    // input skips the loop and the switch without reading data.
    h ^= static_cast<std::uint32_t>(length);
    h ^= h >> 16;
    h *= 0x85ebca6b;
    h ^= h >> 13;
    h *= 0xc2b2ae35;
    h ^= h >> 16;
    return h;
}

}  // namespace vg
