#pragma once
// Small utilities of the toolkit: text splitting and number reading, printf
// into a text, dates, code point conversions, directories and a hash.

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace vg {

// A run of elements. Runs handed out by the callback form of split() point
// into the split text and do not own it.
template <typename T>
struct array {
    array() = default;
    array(T* data_, std::size_t length_, bool owner_) : data(data_), length(length_), owner(owner_) {}
    array(array const&) = delete;
    array& operator=(array const&) = delete;
    ~array()
    {
        if (owner)
            delete[] data;
    }

    std::basic_string<std::remove_const_t<T>> str() const { return {data, length}; }

    T* data = nullptr;
    std::size_t length = 0;
    bool owner = false;
};

// Cuts `text` at each `separator`; with limit > 0 after at most that many
// cuts, the rest (separators included) being the last piece. The piece after
// the last cut is always there, even when empty: "" gives one empty piece.
std::vector<std::string> split(std::string const& text, char separator, int limit = 0);
// The same cuts, each piece handed in order to `piece`; "" hands out nothing.
void split(std::string const& text, char separator, std::function<void(array<char>&)> const& piece,
           int limit = 0);

// Every character other than '-' and '0'..'9' counts as a blank; the rest
// is read as a base-10 int ("x=12;" gives 12, "w1.5" gives 1). A text
// without such characters gives `fallback`. Throws std::invalid_argument
// when the kept characters start no number (a lone "-") and
// std::out_of_range beyond the int range: callers reading outside files
// must catch both.
int string_to_int(std::string const& text, int fallback);

// printf into a text. Formats into a buffer of `length` bytes and, when the
// text does not fit, again into a buffer of the size it needs: the whole
// text is returned either way. A formatting error gives "".
std::string snprintf(unsigned long length, char const* format, ...)
    __attribute__((format(printf, 2, 3)));

// A date as yy-mm-dd, dd.mm.yy, mm/dd/yy, yyyy-mm-dd, dd.mm.yyyy or
// mm/dd/yyyy at 01:00:00 local time, daylight saving off; yy < 70 is 20yy.
std::time_t timestamp_conversion(std::string const& date);
// `time` (0 = now) in local time, formatted with strftime.
std::string timestamp_conversion(long const& time, std::string const& format);

// Sleeps for the whole seconds of `seconds` (0.9 does not sleep).
void sleep_double(double seconds);

// Encodings of one code point; unused entries are 0, and a code point that
// has no encoding gives all zeros.
std::array<std::uint8_t, 4> unicode_character_to_utf8(unsigned int code_point);
std::array<std::uint16_t, 2> unicode_character_to_utf16(unsigned int code_point);

// Decode one code point at `ptr` from the `available` elements and advance
// past it. Too few elements or an invalid lead give 0 and leave `ptr` as it
// is. A high surrogate not followed by a low one fails vg::assert_check.
std::uint32_t utf8_to_unicode_character(char*& ptr, unsigned long available);
std::uint32_t utf16_to_unicode_character(wchar_t*& ptr, unsigned long available);

// The working directory. Shares one process-wide buffer: not thread safe.
std::string current_working_dir();

struct dir_entry {
    std::string name;
    std::string path;
    bool is_directory = false;  // false also when stat fails
};
// The entries of a directory other than "." and "..", in the order the
// system lists them; a directory that cannot be opened gives none.
std::vector<dir_entry> read_dir(std::string path);

// MurmurHash3, x86 32-bit form.
std::uint32_t hash_murmur3_32(unsigned char const* data, unsigned long length, unsigned int seed);

}  // namespace vg
