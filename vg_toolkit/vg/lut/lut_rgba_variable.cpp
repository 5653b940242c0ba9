/*
 * Holds a colour cube in one of two forms, float entries or a block of packed colours, and samples
 * it by trilinear interpolation. Each sampler turns its three coordinates into a cell and a
 * fraction, reads the surrounding nodes through a view that hides which form is in use, and blends
 * along red, then green, then blue. The expansion follows the same path for all 256 x 256 x 256
 * inputs, or copies the block when there is one. Edge length, entries and block must change
 * together, because the samplers index by edge length without any bounds check.
 */
#include <vg/lut/lut_rgba_variable.h>

#include <vg/core/exception.h>
#include <vg/image/image_threaded_process.h>

#include <QRect>

#include <smmintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vg {

static_assert(sizeof(lut_rgba_variable::entry) == 16, "an entry is four packed floats");

namespace {

// One axis of a trilinear sample: the lower node and the fraction towards
// the next one.
struct axis {
    int cell;
    float fraction;
};

// position = c * (N - 1) / divisor in single precision; the cell never
// passes N - 2, so c at the top of the range gives fraction 1. Coordinates
// outside 0..divisor are clamped.
inline axis axis_of(int c, unsigned edge, int divisor)
{
    c = std::clamp(c, 0, divisor);
    // The product is at most 255 * 255 = 65025, which a float holds exactly, so only the division
    // rounds. With 17 nodes and divisor 255, c = 100 gives 1600 / 255 = 6.27: cell 6, fraction
    // about 0.27.
    float const position = float(c * int(edge - 1)) / float(divisor);
    // The upper node, cell + 1, is read even when its weight is 0, so the cell has to stop at N -
    // 2. With 17 nodes, c = 255 gives position 16, hence cell 15 and fraction 1.
    int const cell = std::min(int(edge) - 2, int(position));
    return {cell, position - float(cell)};
}

inline axis axis_of_normalized(float c, unsigned edge)
{
    c = c > 1.0f ? 1.0f : (c >= 0.0f ? c : 0.0f);  // NaN gives 0
    float const position = c * float(edge - 1);
    int const cell = std::min(int(edge) - 2, int(position));
    return {cell, position - float(cell)};
}

// a + (b - a) * t per component; every sampler and the expansion use this
// one form, so their results agree bit for bit.
inline __m128 lerp(__m128 a, __m128 b, __m128 t)
{
    return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), t));
}

inline std::uint32_t pack_vector(__m128 v)
{
    // Adding 0.5 before truncation rounds to nearest for values in [0, 1]: 0.5 becomes 128 and 1.0
    // becomes 255. Values above 1 are not saturated; 1.01 gives 258, which the mask below turns
    // into 2.
    __m128i const i = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
    // Gathers the low byte of each 32-bit lane into the bottom four bytes, so blue lands in bits
    // 0-7 and alpha in bits 24-31.
    __m128i const bytes = _mm_shuffle_epi8(_mm_and_si128(i, _mm_set1_epi32(255)),
                                           _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    return std::uint32_t(_mm_cvtsi128_si32(bytes));
}

inline lut_rgba_variable::entry to_entry(__m128 v)
{
    lut_rgba_variable::entry e;
    _mm_storeu_ps(&e.blue, v);
    return e;
}

inline float clamp_unit(float v)
{
    return v > 1.0f ? 1.0f : (v >= 0.0f ? v : 0.0f);  // NaN gives 0
}

// The nodes of the table: entries, or the colours of the complete table.
class node_source {
public:
    explicit node_source(lut_rgba_variable const& lut)
        : edge(lut.edge_length()), entries(lut.entries().data()), block(lut.complete_table())
    {
    }

    // Indices must already lie in 0..edge - 1. The view only borrows the table's memory, so the
    // table must outlive it and stay unchanged meanwhile.
    __m128 at(int r, int g, int b) const
    {
        // With edge 17, node (1, 2, 3) is at 3 + 17 * (2 + 17 * 1) = 326. With edge 256 the same
        // formula equals (r << 16) | (g << 8) | b, so it serves both forms.
        std::size_t const index = std::size_t(b) + std::size_t(edge) * (std::size_t(g) + std::size_t(edge) * r);
        if (block) {
            __m128i const c = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(int(block[index])));
            return _mm_div_ps(_mm_cvtepi32_ps(c), _mm_set1_ps(255.0f));
        }
        return _mm_loadu_ps(&entries[index].blue);
    }

    // The red-green bilinear value at blue node `b`; the first two of the
    // three interpolation steps, red first, then green.
    __m128 red_green(axis const& r, axis const& g, int b) const
    {
        __m128 const fr = _mm_set1_ps(r.fraction);
        __m128 const low_g = lerp(at(r.cell, g.cell, b), at(r.cell + 1, g.cell, b), fr);
        __m128 const high_g = lerp(at(r.cell, g.cell + 1, b), at(r.cell + 1, g.cell + 1, b), fr);
        return lerp(low_g, high_g, _mm_set1_ps(g.fraction));
    }

    __m128 sample(axis const& r, axis const& g, axis const& b) const
    {
        return lerp(red_green(r, g, b.cell), red_green(r, g, b.cell + 1), _mm_set1_ps(b.fraction));
    }

    unsigned edge;

private:
    lut_rgba_variable::entry const* entries;
    std::uint32_t const* block;
};

std::vector<lut_rgba_variable::entry> identity_entries(unsigned edge)
{
    std::vector<lut_rgba_variable::entry> entries(std::size_t(edge) * edge * edge);
    // Callers pass an edge of at least 2, so this divisor is never zero.
    float const last = float(edge - 1);
    std::size_t i = 0;
    for (unsigned r = 0; r < edge; ++r)
        for (unsigned g = 0; g < edge; ++g)
            for (unsigned b = 0; b < edge; ++b)
                entries[i++] = {std::min(float(b) / last, 1.0f), std::min(float(g) / last, 1.0f),
                                std::min(float(r) / last, 1.0f), 1.0f};
    return entries;
}

}  // namespace

void lut_rgba_variable::aligned_free::operator()(std::uint32_t* p) const
{
    // Memory from posix_memalign has to be released with free; the default deleter of unique_ptr
    // would use delete.
    std::free(p);
}

lut_rgba_variable::block_ptr lut_rgba_variable::allocate_block()
{
    // 32 spare bytes so that vector reads past the last colour stay inside.
    void* p = nullptr;
    if (posix_memalign(&p, 16, std::size_t(complete_count) * 4 + 32) != 0)
        throw std::bad_alloc();
    return block_ptr(static_cast<std::uint32_t*>(p));
}

lut_rgba_variable::lut_rgba_variable() : edge(17), values(identity_entries(17)) {}

lut_rgba_variable::lut_rgba_variable(unsigned edge_)
{
    if (edge_ == complete_edge_length) {
        edge = edge_;
        block = allocate_block();
        std::memset(block.get(), 0, std::size_t(complete_count) * 4);
        return;
    }
    if (edge_ < min_edge_length || edge_ > max_edge_length)
        throw exception("LUT edge length must be from 2 to 256.");
    edge = edge_;
    values = identity_entries(edge);
}

lut_rgba_variable::lut_rgba_variable(unsigned edge_, std::vector<entry> entries_, std::string title_)
    : name(std::move(title_))
{
    if (edge_ < min_edge_length || edge_ > max_edge_length)
        throw exception("LUT edge length must be from 2 to 255.");
    if (entries_.size() != std::size_t(edge_) * edge_ * edge_)
        throw exception("LUT needs exactly edge length^3 entries.");
    // Clamping here lets the samplers and the packing rely on components in [0, 1]; the vector was
    // taken by value, so it is changed in place.
    for (entry& e : entries_)
        e = {clamp_unit(e.blue), clamp_unit(e.green), clamp_unit(e.red), clamp_unit(e.alpha)};
    edge = edge_;
    values = std::move(entries_);
}

lut_rgba_variable::lut_rgba_variable(lut_rgba_variable const& other)
    : edge(other.edge), values(other.values), name(other.name)
{
    // The block has a single owner, so a copy needs its own allocation.
    if (other.block) {
        block = allocate_block();
        std::memcpy(block.get(), other.block.get(), std::size_t(complete_count) * 4);
    }
}

lut_rgba_variable& lut_rgba_variable::operator=(lut_rgba_variable const& other)
{
    if (this != &other) {
        // The copy is finished before the target changes, so a failed allocation leaves the target
        // as it was. The swap in the move then hands the old contents to the local, which frees
        // them.
        lut_rgba_variable copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// A moved-from table stays valid: it holds what the target held (the
// default identity for a new one).
lut_rgba_variable::lut_rgba_variable(lut_rgba_variable&& other) : lut_rgba_variable()
{
    // The delegated default constructor has already allocated 17^3 = 4913 entries, so unlike move
    // assignment this can throw.
    swap(other);
}

lut_rgba_variable& lut_rgba_variable::operator=(lut_rgba_variable&& other) noexcept
{
    swap(other);
    return *this;
}

void lut_rgba_variable::swap(lut_rgba_variable& other) noexcept
{
    std::swap(edge, other.edge);
    values.swap(other.values);
    block.swap(other.block);
    name.swap(other.name);
}

lut_rgba_variable::~lut_rgba_variable() = default;

void lut_rgba_variable::assign_complete_table(std::uint32_t const* packed)
{
    block_ptr fresh = allocate_block();
    std::memcpy(fresh.get(), packed, std::size_t(complete_count) * 4);
    // The old block is released only after the copy, so `packed` may point into this table's own
    // block.
    block = std::move(fresh);
    // Assigning an empty vector gives up the storage, where clear() would keep the capacity.
    values = std::vector<entry>();
    edge = complete_edge_length;
}

void lut_rgba_variable::reset()
{
    // Edge length and title survive in both forms.
    if (block)
        std::memset(block.get(), 0, std::size_t(complete_count) * 4);
    else
        values = identity_entries(edge);
}

lut_rgba_variable::entry lut_rgba_variable::sample_at_grid17(int r, int g, int b) const
{
    node_source const nodes(*this);
    // Interpolating at coordinate 16 would use cell 15 with fraction 1, and a + (b - a) can round
    // to something other than b; reading the node directly returns the stored entry exactly.
    if (edge == 17)
        return to_entry(nodes.at(std::clamp(r, 0, 16), std::clamp(g, 0, 16), std::clamp(b, 0, 16)));
    return to_entry(nodes.sample(axis_of(r, edge, 16), axis_of(g, edge, 16), axis_of(b, edge, 16)));
}

lut_rgba_variable::entry lut_rgba_variable::sample_at_grid256(int r, int g, int b) const
{
    node_source const nodes(*this);
    return to_entry(nodes.sample(axis_of(r, edge, 255), axis_of(g, edge, 255), axis_of(b, edge, 255)));
}

lut_rgba_variable::entry lut_rgba_variable::sample_normalized(float r, float g, float b) const
{
    node_source const nodes(*this);
    return to_entry(nodes.sample(axis_of_normalized(r, edge), axis_of_normalized(g, edge), axis_of_normalized(b, edge)));
}

std::uint32_t lut_rgba_variable::pack(entry const& e)
{
    return pack_vector(_mm_loadu_ps(&e.blue));
}

void lut_rgba_variable::expand_into(std::uint32_t* table) const
{
    if (block) {
        image_threaded_process<0>(
            QRect(0, 0, 65536, 256),
            [this, table](QRect band) {
                // One row of the rectangle is one red value with its 65536 green-blue pairs, so a
                // band starting at row 64 begins at colour 64 * 65536 = 4,194,304.
                std::size_t const first = std::size_t(band.top()) << 16;
                std::size_t const count = std::size_t(band.height()) << 16;
                std::memcpy(table + first, block.get() + first, count * 4);
            },
            false);
        return;
    }

    node_source const nodes(*this);
    axis axes[256];
    for (int c = 0; c < 256; ++c)
        axes[c] = axis_of(c, edge, 255);

    // Per (r, g) the red-green values of every blue node are computed once
    // and shared by the 256 blues; each is the same float that a single
    // sample computes, so the table equals sample_at_grid256 everywhere.
    image_threaded_process<0>(
        QRect(0, 0, 65536, 256),
        [&nodes, &axes, table](QRect band) {
            int const nodes_per_axis = int(nodes.edge);
            // 255 slots are enough, since edge 256 has a block and has already returned above.
            __m128 line[lut_rgba_variable::max_edge_length];
            // QRect::bottom() is top + height - 1, hence the inclusive comparison.
            for (int r = band.top(); r <= band.bottom(); ++r) {
                for (int g = 0; g < 256; ++g) {
                    // With 17 nodes a row of blues costs 17 * 3 + 256 = 307 interpolations,
                    // against 256 * 7 = 1792 if each colour were sampled alone.
                    for (int k = 0; k < nodes_per_axis; ++k)
                        line[k] = nodes.red_green(axes[r], axes[g], k);
                    std::uint32_t* out = table + ((std::size_t(r) << 16) | (std::size_t(g) << 8));
                    for (int b = 0; b < 256; ++b) {
                        axis const& ab = axes[b];
                        out[b] = pack_vector(lerp(line[ab.cell], line[ab.cell + 1], _mm_set1_ps(ab.fraction)));
                    }
                }
            }
        },
        false);
}

}  // namespace vg
