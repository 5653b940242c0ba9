#include "viewport/stain_removal.h"

#include <vg/core/scoped_timer.h>
#include <vg/core/thread.h>
#include <vg/image/image_threaded_process.h>

#include <smmintrin.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <system_error>
#include <new>

namespace mask_tools {

namespace {

// Marks of a search plane. Non-members are marked 127 before the search
// starts, members 129; a region being filled is 128 and, when it is small
// enough, gets the search's value afterwards. Regions that stay are left at
// 128 and read as 127 by the combine, as are members no seed reached (129).
constexpr unsigned char neutral = 127;
constexpr unsigned char filling = 128;
constexpr unsigned char unvisited = 129;
constexpr unsigned char hole_value = 255;
constexpr unsigned char dust_value = 0;

enum search_kind { holes = 0, dust = 1 };

using seed = stain_workspace::seed;

inline int count_trailing_zeros(unsigned v) { return __builtin_ctz(v); }
inline int highest_bit(unsigned v) { return 31 - __builtin_clz(v); }

inline __m128i load16(unsigned char const* p) { return _mm_loadu_si128(reinterpret_cast<__m128i const*>(p)); }
inline unsigned equal_bits(unsigned char const* p, __m128i value)
{
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(load16(p), value)));
}

// c = m + d(b) of 8 pixels, in 16-bit lanes.
inline __m128i combined_values(__m128i m, __m128i b)
{
    __m128i const d = _mm_sub_epi16(_mm_add_epi16(b, b), _mm_set1_epi16(254));
    __m128i const keep = _mm_cmpeq_epi16(b, _mm_set1_epi16(127));
    return _mm_add_epi16(m, _mm_andnot_si128(keep, d));
}

inline bool is_member(int m, int b, search_kind kind)
{
    int const c = m + (b == 127 ? 0 : 2 * b - 254);
    return kind == holes ? c <= 254 : c >= 1;
}

// One read of mask and brush layer, one write of the plane: 129 for the
// search's members, 127 for the others.
void mark_members(unsigned char* plane, unsigned char const* mask, unsigned char const* brush, std::int64_t count,
                  search_kind kind)
{
    __m128i const member_mark = _mm_set1_epi8(static_cast<char>(unvisited));
    __m128i const other_mark = _mm_set1_epi8(static_cast<char>(neutral));
    __m128i const zero = _mm_setzero_si128();
    __m128i const limit = kind == holes ? _mm_set1_epi16(255) : _mm_set1_epi16(0);
    std::int64_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m128i const m = load16(mask + i);
        __m128i const b = load16(brush + i);
        __m128i const c_low = combined_values(_mm_unpacklo_epi8(m, zero), _mm_unpacklo_epi8(b, zero));
        __m128i const c_high = combined_values(_mm_unpackhi_epi8(m, zero), _mm_unpackhi_epi8(b, zero));
        __m128i member_low, member_high;
        if (kind == holes) {
            member_low = _mm_cmplt_epi16(c_low, limit);
            member_high = _mm_cmplt_epi16(c_high, limit);
        } else {
            member_low = _mm_cmpgt_epi16(c_low, limit);
            member_high = _mm_cmpgt_epi16(c_high, limit);
        }
        __m128i const member = _mm_packs_epi16(member_low, member_high);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(plane + i), _mm_blendv_epi8(other_mark, member_mark, member));
    }
    for (; i < count; ++i)
        plane[i] = is_member(mask[i], brush[i], kind) ? unvisited : neutral;
}

// First x in [x, end) whose byte is not `value`; end when there is none.
inline int end_of_run(unsigned char const* row, int x, int end, unsigned char value)
{
    __m128i const v = _mm_set1_epi8(static_cast<char>(value));
    for (; x + 16 <= end; x += 16) {
        unsigned const bits = equal_bits(row + x, v);
        if (bits != 0xFFFFu)
            return x + count_trailing_zeros(~bits);
    }
    while (x < end && row[x] == value)
        ++x;
    return x;
}

// Smallest x' <= x with every byte of [x', x] equal to `value` (row[x] is).
inline int start_of_run(unsigned char const* row, int x, unsigned char value)
{
    __m128i const v = _mm_set1_epi8(static_cast<char>(value));
    while (x >= 16) {
        unsigned const bits = equal_bits(row + x - 16, v);
        if (bits != 0xFFFFu)
            return x - 16 + highest_bit(~bits & 0xFFFFu) + 1;
        x -= 16;
    }
    while (x > 0 && row[x - 1] == value)
        --x;
    return x;
}

// First x in [x, end) whose byte is `value`; end when there is none.
inline int find_byte(unsigned char const* row, int x, int end, unsigned char value)
{
    __m128i const v = _mm_set1_epi8(static_cast<char>(value));
    for (; x + 16 <= end; x += 16) {
        unsigned const bits = equal_bits(row + x, v);
        if (bits != 0)
            return x + count_trailing_zeros(bits);
    }
    while (x < end && row[x] != value)
        ++x;
    return x;
}

// One scanline fill at a time over one plane, with a first-in first-out
// seed list (a region may cover the whole plane: no recursion).
class region_fill {
public:
    region_fill(unsigned char* plane, int width, int height, std::vector<seed>& seeds)
        : plane_(plane), width_(width), height_(height), seeds_(seeds)
    {
    }

    // Turns the 4-connected pixels marked `from` around (x, y) into `to`;
    // returns how many.
    std::int64_t fill(int x, int y, unsigned char from, unsigned char to)
    {
        seeds_.clear();
        head_ = 0;
        seeds_.push_back({x, y});
        std::int64_t size = 0;
        while (head_ < seeds_.size()) {
            seed const s = seeds_[head_++];
            unsigned char* row = row_of(s.y);
            if (row[s.x] != from)
                continue;  // reached through another seed meanwhile
            int const left = start_of_run(row, s.x, from);
            int const end = end_of_run(row, s.x + 1, width_, from);
            std::memset(row + left, to, static_cast<std::size_t>(end - left));
            size += end - left;
            if (s.y > 0)
                add_run_starts(row_of(s.y - 1), left, end, s.y - 1, from);
            if (s.y + 1 < height_)
                add_run_starts(row_of(s.y + 1), left, end, s.y + 1, from);
            compact();
        }
        seeds_.clear();
        return size;
    }

    unsigned char* row_of(int y) const { return plane_ + static_cast<std::ptrdiff_t>(y) * width_; }

private:
    // One seed for the first pixel of every run of `from` in [left, end).
    void add_run_starts(unsigned char const* row, int left, int end, int y, unsigned char from)
    {
        __m128i const v = _mm_set1_epi8(static_cast<char>(from));
        unsigned in_run = 0;
        int x = left;
        for (; x + 16 <= end; x += 16) {
            unsigned const bits = equal_bits(row + x, v);
            unsigned starts = bits & ~((bits << 1) | in_run);
            while (starts != 0) {
                seeds_.push_back({x + count_trailing_zeros(starts), y});
                starts &= starts - 1;
            }
            in_run = (bits >> 15) & 1u;
        }
        for (; x < end; ++x) {
            unsigned const member = row[x] == from ? 1u : 0u;
            if (member && !in_run)
                seeds_.push_back({x, y});
            in_run = member;
        }
    }

    // Drops the seeds already taken once they fill half of a large list.
    void compact()
    {
        if (head_ >= (std::size_t{1} << 16) && 2 * head_ >= seeds_.size()) {
            seeds_.erase(seeds_.begin(), seeds_.begin() + static_cast<std::ptrdiff_t>(head_));
            head_ = 0;
        }
    }

    unsigned char* plane_;
    int width_;
    int height_;
    std::vector<seed>& seeds_;
    std::size_t head_ = 0;
};

struct search_area {
    int left;
    int top;
    int right;
    int bottom;
};

// One search over `plane`: every region with a pixel inside the area is
// filled and, when smaller than `limit`, given the search's value.
void search(unsigned char* plane, unsigned char const* mask, unsigned char const* brush, int width, int height,
            search_area area, int limit, search_kind kind, std::vector<seed>& seeds)
{
    mark_members(plane, mask, brush, static_cast<std::int64_t>(width) * height, kind);
    unsigned char const value = kind == holes ? hole_value : dust_value;
    region_fill regions(plane, width, height, seeds);
    for (int y = area.top; y <= area.bottom; ++y) {
        unsigned char const* row = regions.row_of(y);
        int x = area.left;
        while (true) {
            x = find_byte(row, x, area.right + 1, unvisited);
            if (x > area.right)
                break;
            std::int64_t const size = regions.fill(x, y, unvisited, filling);
            if (size < limit)
                regions.fill(x, y, filling, value);
            ++x;
        }
    }
}

// stain = 127, 255 where a small hole was found, 0 where small dust was
// found, 128 where both were.
void combine(vg::image_unified_w8& stains, vg::image_unified_w8 const* dust_plane, bool holes_searched)
{
    int const width = stains.width();
    vg::image_threaded_process<vg::image_simple<1, unsigned char>>(
        stains, QRect(0, 0, width, stains.height()),
        [dust_plane, holes_searched, width](vg::image_unified_w8& layer, QRect band) {
            __m128i const neutral_mark = _mm_set1_epi8(static_cast<char>(neutral));
            __m128i const hole_mark = _mm_set1_epi8(static_cast<char>(hole_value));
            __m128i const dust_mark = _mm_set1_epi8(static_cast<char>(dust_value));
            __m128i const no_bits = _mm_setzero_si128();
            for (int y = band.top(); y <= band.bottom(); ++y) {
                unsigned char* row = layer.data_row(y);
                unsigned char const* dust_row = dust_plane ? dust_plane->data_row(y) : nullptr;
                int x = 0;
                for (; x + 16 <= width; x += 16) {
                    __m128i const hole = holes_searched ? _mm_cmpeq_epi8(load16(row + x), hole_mark) : no_bits;
                    __m128i const speck = dust_row ? _mm_cmpeq_epi8(load16(dust_row + x), dust_mark) : no_bits;
                    __m128i const with_holes = _mm_blendv_epi8(neutral_mark, hole_mark, hole);
                    __m128i const out = _mm_sub_epi8(with_holes, _mm_and_si128(speck, neutral_mark));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), out);
                }
                for (; x < width; ++x) {
                    int const hole = holes_searched && row[x] == hole_value ? 128 : 0;
                    int const speck = dust_row && dust_row[x] == dust_value ? 127 : 0;
                    row[x] = static_cast<unsigned char>(neutral + hole - speck);
                }
            }
        },
        false);
}

bool holds_bad_alloc(std::exception_ptr const& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (std::bad_alloc const&) {
        return true;
    } catch (...) {
        return false;
    }
}

bool has_size(vg::image_unified_w8 const& plane, int width, int height)
{
    return plane.width() == width && plane.height() == height;
}

}  // namespace

stain_workspace& stain_workspace::process()
{
    static stain_workspace workspace;
    return workspace;
}

void remove_stains(vg::image_unified_w8& stains, vg::image_unified_w8 const& mask, vg::image_unified_w8 const& brush,
                   int photo_width, int photo_height, stain_removal_settings const& settings,
                   stain_workspace& workspace)
{
    if (settings.mouse_held_over_view && settings.render_into_view_image)
        return;

    int const width = std::max(photo_width, 0);
    int const height = std::max(photo_height, 0);
    if (!has_size(stains, width, height)) {
        stains = vg::image_unified_w8();
        stains = vg::image_unified_w8(width, height, false);
        stains.fill(neutral);
    }
    if (width == 0 || height == 0)
        return;

    bool dust_readable = false;
    bool hole_readable = false;
    int const dust_limit = settings.dust_text.toInt(&dust_readable, 10);
    int const hole_limit = settings.hole_text.toInt(&hole_readable, 10);
    bool const search_dust = dust_readable && dust_limit >= 1;
    bool const search_holes = hole_limit >= 1;
    // Mask or brush layer of another size would be read past their ends.
    if (!hole_readable || (!search_dust && !search_holes) || settings.mask_source_missing ||
        !has_size(brush, width, height) || !has_size(mask, width, height)) {
        stains.fill(neutral);
        return;
    }

    vg::scoped_timer timer("remove_stains");
    timer.lap("init");

    QRect const& r = settings.rect;
    search_area area{0, 0, width - 1, height - 1};
    if (r.width() != 0 && r.height() != 0)
        area = {std::max(r.left(), 0), std::max(r.top(), 0), std::min(r.right(), width - 1),
                std::min(r.bottom(), height - 1)};

    // Sized here, before any search starts: a failure is the caller's
    // std::bad_alloc, not an exception on a search thread.
    vg::image_unified_w8* dust_plane = nullptr;
    if (search_dust) {
        if (!has_size(workspace.dust_plane, width, height)) {
            workspace.dust_plane = vg::image_unified_w8();
            try {
                workspace.dust_plane = vg::image_unified_w8(width, height, false);
            } catch (...) {
                stains.fill(neutral);
                throw;
            }
        }
        dust_plane = &workspace.dust_plane;
    }

    unsigned char const* m = mask.data_row(0);
    unsigned char const* b = brush.data_row(0);
    std::exception_ptr failures[2];
    auto run = [&](search_kind kind, unsigned char* plane, int limit) {
        return [&, kind, plane, limit](vg::thread&) {
            try {
                if (workspace.on_search_start)
                    workspace.on_search_start(kind);
                search(plane, m, b, width, height, area, limit, kind, workspace.seeds[kind]);
            } catch (...) {
                failures[kind] = std::current_exception();
            }
        };
    };
    // A search whose thread the system will not start (no room for its
    // stack) runs on this one.
    auto start = [](std::unique_ptr<vg::thread>& searching, vg::thread::work_type const& work) {
        try {
            searching = std::make_unique<vg::thread>(work);
        } catch (std::system_error const&) {
            vg::thread here;
            work(here);
        }
    };
    try {
        // A block that cannot be had leaves this one: the thread started is
        // joined by its destructor.
        std::unique_ptr<vg::thread> hole_thread;
        std::unique_ptr<vg::thread> dust_thread;
        if (search_holes)
            start(hole_thread, run(holes, stains.data_row(0), hole_limit));
        if (search_dust)
            start(dust_thread, run(dust, dust_plane->data_row(0), dust_limit));
        if (hole_thread)
            hole_thread->join();
        if (dust_thread)
            dust_thread->join();
    } catch (...) {
        stains.fill(neutral);
        throw;
    }
    std::int64_t const plane_bytes = 2 * static_cast<std::int64_t>(width) * height;
    timer.lap("searching for stains in both areas in parallel",
              static_cast<int>(std::min<std::int64_t>(plane_bytes, INT_MAX)));

    if (failures[holes] || failures[dust]) {
        stains.fill(neutral);
        for (auto const& failure : failures)
            if (failure && holds_bad_alloc(failure))
                throw std::bad_alloc();
        std::rethrow_exception(failures[holes] ? failures[holes] : failures[dust]);
    }
    combine(stains, dust_plane, search_holes);
}

}  // namespace mask_tools
