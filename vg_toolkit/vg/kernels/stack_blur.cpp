/*
 * Blurs a four-byte image in place with an average whose weights fall off linearly from the centre
 * of the window. The horizontal pass reads the pixels and writes its results, already cut back to
 * bytes, to a separate plane; the vertical pass reads that plane and writes over the pixels, so
 * neither pass reads its own output. blur checks the image and limits the radius before it hands
 * the rows to stack_blur_words, which needs a width and height of at least 1.
 */
#include <vg/core/scoped_timer.h>
#include <vg/image/image_unified.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vg {

namespace {

// Largest radius of the published algorithm: its divisor table has
// 256 * (r + 1)^2 entries and 255 * (r + 1)^2 must fit the 32-bit sums.
constexpr int stack_blur_radius_limit = 254;

struct channels {
    std::int32_t r = 0, g = 0, b = 0, a = 0;

    void add(channels const& o)
    {
        r += o.r;
        g += o.g;
        b += o.b;
        a += o.a;
    }
    void subtract(channels const& o)
    {
        r -= o.r;
        g -= o.g;
        b -= o.b;
        a -= o.a;
    }
    void add_weighted(channels const& o, std::int32_t weight)
    {
        r += o.r * weight;
        g += o.g * weight;
        b += o.b * weight;
        a += o.a * weight;
    }
};

inline channels unpack(std::uint32_t word)
{
    return {std::int32_t((word >> 16) & 255u), std::int32_t((word >> 8) & 255u), std::int32_t(word & 255u),
            std::int32_t(word >> 24)};
}

// Sliding-stack blur of w x h 32-bit words in row order.
void stack_blur_words(std::uint32_t* pixels, int w, int h, int radius)
{
    int const wm = w - 1;
    int const hm = h - 1;
    int const div = 2 * radius + 1;
    int const r1 = radius + 1;
    // Sum of the weights: radius 2 has 1, 2, 3, 2, 1, which gives 3 * 3 = 9.
    std::int32_t const divsum = r1 * r1;
    std::size_t const count = std::size_t(w) * std::size_t(h);

    // Division by lookup, rounded down. A weighted sum is at most 255 * divsum, so it stays inside
    // the table.
    std::vector<unsigned char> table(std::size_t(256) * std::size_t(divsum));
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<unsigned char>(i / std::size_t(divsum));

    std::vector<channels> plane(count, channels{});
    // Sized for the longer side, since both passes use it in turn.
    std::vector<int> vmin(std::size_t(std::max(w, h)));
    std::vector<channels> stack(static_cast<std::size_t>(div));

    // Horizontal pass into the planes.
    for (int y = 0; y < h; ++y) {
        std::uint32_t const* row = pixels + std::size_t(y) * std::size_t(w);
        channels* out = plane.data() + std::size_t(y) * std::size_t(w);
        channels sum, incoming, outgoing;
        for (int i = -radius; i <= radius; ++i) {
            // Clamping repeats the edge sample, so a window that reaches past the row keeps its
            // full weight.
            channels const p = unpack(row[std::min(wm, std::max(i, 0))]);
            stack[std::size_t(i + radius)] = p;
            sum.add_weighted(p, r1 - std::abs(i));
            // The centre belongs to outgoing, because its weight falls at the next step too.
            if (i > 0)
                incoming.add(p);
            else
                outgoing.add(p);
        }
        int sp = radius;
        for (int x = 0; x < w; ++x) {
            out[x] = {table[std::size_t(sum.r)], table[std::size_t(sum.g)], table[std::size_t(sum.b)],
                      table[std::size_t(sum.a)]};
            // One step to the right lowers the weight of the samples up to the centre by one and
            // raises the others, the new one included, by one. So outgoing comes off first, and
            // incoming is added only after the new sample has joined it.
            sum.subtract(outgoing);
            // The oldest sample; sp is the slot of the centre. With radius 2 and sp 2 this is (2 -
            // 2 + 5) % 5 = 0. It must leave outgoing before its slot is overwritten.
            channels& e = stack[std::size_t((sp - radius + div) % div)];
            outgoing.subtract(e);
            if (y == 0)
                vmin[std::size_t(x)] = std::min(x + radius + 1, wm);
            e = unpack(row[vmin[std::size_t(x)]]);
            incoming.add(e);
            sum.add(incoming);
            sp = (sp + 1) % div;
            // The next centre has reached its highest weight and changes sides.
            channels const& f = stack[std::size_t(sp)];
            outgoing.add(f);
            incoming.subtract(f);
        }
    }

    // Vertical pass back into the image.
    for (int x = 0; x < w; ++x) {
        channels sum, incoming, outgoing;
        for (int i = -radius; i <= radius; ++i) {
            int const y = std::max(0, std::min(i, hm));
            channels const p = plane[std::size_t(y) * std::size_t(w) + std::size_t(x)];
            stack[std::size_t(i + radius)] = p;
            sum.add_weighted(p, r1 - std::abs(i));
            if (i > 0)
                incoming.add(p);
            else
                outgoing.add(p);
        }
        int sp = radius;
        for (int y = 0; y < h; ++y) {
            pixels[std::size_t(y) * std::size_t(w) + std::size_t(x)] =
                std::uint32_t(table[std::size_t(sum.r)]) << 16 | std::uint32_t(table[std::size_t(sum.g)]) << 8 |
                std::uint32_t(table[std::size_t(sum.b)]) | std::uint32_t(table[std::size_t(sum.a)]) << 24;
            sum.subtract(outgoing);
            channels& e = stack[std::size_t((sp - radius + div) % div)];
            outgoing.subtract(e);
            // The first column replaces the column indices of the horizontal pass with row
            // indices.
            if (x == 0)
                vmin[std::size_t(y)] = std::min(y + radius + 1, hm);
            e = plane[std::size_t(vmin[std::size_t(y)]) * std::size_t(w) + std::size_t(x)];
            incoming.add(e);
            sum.add(incoming);
            sp = (sp + 1) % div;
            channels const& f = stack[std::size_t(sp)];
            outgoing.add(f);
            incoming.subtract(f);
        }
    }
}

}  // namespace

template <class Impl>
void image_ops_shadow<Impl>::blur(int radius)
{
    scoped_timer timer("blur", true, 0);
    if (radius <= 0)
        return;
    image_unified<Impl>& image = self();
    if (image.bytes_per_pixel() != 4)
        throw exception("ERROR: blur currently only available for a bpp of 4.");
    int const w = image.width();
    int const h = image.height();
    if (w <= 0 || h <= 0)
        return;
    // Must come before data_row, so that the pointer is taken after the detach.
    if constexpr (is_crossbreed_v<Impl>)
        image.impl.detach();
    radius = std::min(radius, stack_blur_radius_limit);
    // The four-byte kinds store their rows without gaps.
    stack_blur_words(reinterpret_cast<std::uint32_t*>(image.data_row(0)), w, h, radius);
}

// The template body is visible only in this unit, so each image kind that calls blur needs its
// line here.
template void image_ops_shadow<image_simple<1, unsigned char>>::blur(int);
template void image_ops_shadow<image_simple<3, unsigned char>>::blur(int);
template void image_ops_shadow<image_simple<4, unsigned char>>::blur(int);
template void image_ops_shadow<image_freeimage>::blur(int);
template void image_ops_shadow<image_crossbreed>::blur(int);

}  // namespace vg
