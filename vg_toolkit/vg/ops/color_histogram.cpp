/*
 * Builds a 256-bin histogram from a grey plane, from the grey levels of colour pixels or from
 * their key-colour excess. Each calculate method fills a local sample_counter and passes its
 * totals to evaluate(), along with its own display floor. evaluate() turns the counts into
 * fractions in reversed order, searches outwards from a sparsely filled bin for the black and
 * white points, and finally scales the bins for display.
 */
#include <vg/ops/color_histogram.h>

#include <vg/core/exception.h>
#include <vg/core/scoped_timer.h>
#include <vg/image/image_unified.h>

#include <cmath>
#include <cstddef>
#include <utility>

namespace vg {

namespace {

using counts_type = std::array<std::uint64_t, 256>;

// Four interleaved 32-bit sub-histograms so that runs of equal values do not
// serialise on one counter; flushed into 64-bit totals well before a 32-bit
// counter could wrap.
class sample_counter {
public:
    void add4(unsigned a, unsigned b, unsigned c, unsigned d)
    {
        ++part[0][a];
        ++part[1][b];
        ++part[2][c];
        ++part[3][d];
        pending += 4;
        if (pending >= flush_limit)
            flush();
    }
    void add(unsigned v)
    {
        ++part[0][v];
        if (++pending >= flush_limit)
            flush();
    }
    counts_type const& totals()
    {
        // Samples still in the 32-bit parts have to be moved over first. Flushing clears them, so
        // calling this again does not count anything twice.
        flush();
        return total;
    }

private:
    // add() uses only the first part, so a single counter can receive every pending sample. At
    // 2^30 it is still far below the 32-bit limit.
    static constexpr std::uint64_t flush_limit = std::uint64_t(1) << 30;

    void flush()
    {
        for (int v = 0; v < 256; ++v) {
            // The cast makes the whole sum 64-bit.
            total[v] += std::uint64_t(part[0][v]) + part[1][v] + part[2][v] + part[3][v];
            part[0][v] = part[1][v] = part[2][v] = part[3][v] = 0;
        }
        pending = 0;
    }

    std::uint32_t part[4][256] = {};
    counts_type total{};
    std::uint64_t pending = 0;
};

void count_bytes(sample_counter& counter, unsigned char const* p, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
        counter.add4(p[i], p[i + 1], p[i + 2], p[i + 3]);
    for (; i < n; ++i)
        counter.add(p[i]);
}

// Grey level of a colour pixel; equal channels give that channel's value.
inline unsigned grey_of(unsigned char const* bgra)
{
    // The weights add up to 256 and the 128 rounds to nearest: pure red gives (77 * 255 + 128) >>
    // 8 = 77.
    return (29u * bgra[0] + 150u * bgra[1] + 77u * bgra[2] + 128u) >> 8;
}

inline unsigned chroma_of(unsigned char const* bgra, int key_byte, int other_a, int other_b)
{
    // Half of d is the key channel minus the mean of the other two. With key 200 and others 100
    // and 50, d is 250 and the result 125. Grey pixels and those dominated by another colour give
    // 0.
    int const d = 2 * int(bgra[key_byte]) - int(bgra[other_a]) - int(bgra[other_b]);
    return d > 0 ? unsigned(d / 2) : 0u;
}

// Walks outwards from `start` to the nearest bin whose fraction lies below
// `threshold`, upwards first; gives `start` when the walk reaches the ends.
int sparse_bin_near(float const* fraction, int start, double threshold)
{
    for (int t = 0;; ++t) {
        if (double(fraction[start + t]) < threshold)
            return start + t;
        if (double(fraction[start - t]) < threshold)
            return start - t;
        // start must lie in 1 to 254. Stopping here keeps the next step within those bins too, so
        // bins 0 and 255 are never examined.
        if (start + t > 253 || start - t <= 1)
            return start;
    }
}

}  // namespace

color_histogram::color_histogram() = default;

void color_histogram::calculate_w8(image_access<pixel_w> view)
{
    sample_counter counter;
    // The plane is read as one run of bytes, so its rows must be packed. An empty view still
    // reaches evaluate(), with all counts zero.
    if (view.data && view.width > 0 && view.height > 0)
        count_bytes(counter, reinterpret_cast<unsigned char const*>(view.data),
                    std::size_t(view.width) * std::size_t(view.height));
    evaluate(counter.totals(), 0.005);
}

void color_histogram::calculate_argb32(image_access<pixel_argb> view)
{
    scoped_timer timer("histogram calculation", true, 0);
    sample_counter counter;
    if (view.data && view.width > 0 && view.height > 0) {
        auto const* p = reinterpret_cast<unsigned char const*>(view.data);
        std::size_t const n = std::size_t(view.width) * std::size_t(view.height);
        std::size_t i = 0;
        for (; i + 4 <= n; i += 4, p += 16)
            counter.add4(grey_of(p), grey_of(p + 4), grey_of(p + 8), grey_of(p + 12));
        for (; i < n; ++i, p += 4)
            counter.add(grey_of(p));
    }
    evaluate(counter.totals(), 0.012, &timer);
}

void color_histogram::calculate_chroma(image_unified<image_freeimage> const& image, int key)
{
    scoped_timer timer("histogram calculation", true, 0);
    int const w = image.width();
    int const h = image.height();
    if (w > 0 && h > 0 && image.bytes_per_pixel() != 4)
        throw exception("ERROR: the key-colour histogram needs an image with 4 bytes per pixel.");

    // Pixels are B, G, R, A.
    int key_byte = 0, other_a = 1, other_b = 2;
    if (key == 2) {
        key_byte = 1;
        other_a = 0;
    } else if (key == 1) {
        key_byte = 2;
        other_b = 0;
    }

    sample_counter counter;
    for (int y = 0; y < h; ++y) {
        unsigned char const* p = image.data_row(y);
        int x = 0;
        for (; x + 4 <= w; x += 4, p += 16)
            counter.add4(chroma_of(p, key_byte, other_a, other_b), chroma_of(p + 4, key_byte, other_a, other_b),
                         chroma_of(p + 8, key_byte, other_a, other_b), chroma_of(p + 12, key_byte, other_a, other_b));
        for (; x < w; ++x, p += 4)
            counter.add(chroma_of(p, key_byte, other_a, other_b));
    }
    evaluate(counter.totals(), 0.003, &timer);
}

void color_histogram::evaluate(counts_type const& counts, double display_floor, scoped_timer* timer)
{
    std::uint64_t samples = 0;
    for (auto c : counts)
        samples += c;
    float const n = float(samples);

    // Fractions per display bin (reversed order). With no samples they are
    // NaN, and no scan below can find a point.
    float fraction[256];
    float largest = 0.0f;
    for (int q = 0; q < 256; ++q) {
        // Bin q holds sample value 255 - q, so the brightest samples land in bin 0.
        fraction[q] = float(counts[std::size_t(255 - q)]) / n;
        bins[std::size_t(q)] = fraction[q];
        if (fraction[q] > largest)
            largest = fraction[q];
    }

    int median = -1;
    float sum = 0.0f;
    for (int q = 0; q < 256; ++q) {
        sum += fraction[q];
        if (sum > 0.5f) {
            median = q;
            break;
        }
    }

    // Two passes move away from the median: first to a bin below 1 percent, then from there to one
    // below 0.5 percent. Without a median the centre stays at 255.
    int centre_bin = 255;
    if (median >= 0) {
        int v = median;
        if (median >= 1 && median <= 254)
            v = sparse_bin_near(fraction, median, 0.01);
        centre_bin = v;
        if (v >= 1 && v <= 254)
            centre_bin = sparse_bin_near(fraction, v, 0.005);
    }
    // The scans never start below the middle bin.
    int const c = centre_bin >= 129 ? centre_bin : 128;

    // Widen the threshold until the points lie at least 0.1 apart. Past a
    // threshold of 1 no sum can exceed it, so the limit of 100 ends the loop
    // for histograms (empty or concentrated) whose points never separate.
    float threshold = 0.007f;
    for (;;) {
        // Both scans start at c, one upwards and one downwards, and each point is set 5 bins back
        // towards the centre. If they stop at bins 200 and 60, white is 195/255, about 0.76, and
        // black 65/255, about 0.25, far enough apart to finish. A scan that never exceeds the
        // threshold leaves its value unchanged.
        sum = 0.0f;
        for (int q = c; q <= 255; ++q) {
            sum += fraction[q];
            if (sum > threshold) {
                value_white = float(double(q - 5) / 255.0);
                break;
            }
        }
        sum = 0.0f;
        for (int q = c; q >= 1; --q) {
            sum += fraction[q];
            if (sum > threshold) {
                value_black = float(double(q + 5) / 255.0);
                break;
            }
        }
        if (std::fabs(double(value_black) - double(value_white)) >= 0.1)
            break;
        threshold = float(double(threshold) + 0.002);
        // Returning here skips the scaling and ordering below, so the bins keep their plain
        // fractions.
        if (threshold > 100.0f)
            return;
    }

    if (timer)
        timer->start = scoped_timer::clock::now();
    for (int q = 255; q >= 0; --q) {
        // The tallest bin becomes 1. Small but present bins are lifted to the floor so they stay
        // visible: with a floor of 0.012, 0.004 becomes 0.012, while 0.0005 stays as it is.
        float const scaled = bins[std::size_t(q)] / largest;
        bins[std::size_t(q)] = (double(scaled) >= 0.001 && double(scaled) <= display_floor) ? float(display_floor) : scaled;
    }
    // Callers can rely on black not exceeding white once this point is reached.
    if (value_black > value_white)
        std::swap(value_black, value_white);
}

}  // namespace vg
