/*
 * Checks the layer that remove_stains writes from a mask and a brush plane: 127 leaves a pixel
 * alone, 255 fills a hole and 0 removes dust. Small cases are drawn as text, turned into planes,
 * and the resulting layer is turned back into text for comparison. Random planes are compared with
 * a separate, simple labelling written here, and one very large region tests the fill at full
 * photo size. The remaining tests cover when the layer is kept, made neutral or remade, and what a
 * failing search leaves behind. A workspace is passed to each call and may be reused between
 * calls.
 */
#include "viewport/stain_removal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using plane = vg::image_unified_w8;
using mask_tools::remove_stains;
using mask_tools::stain_removal_settings;
using mask_tools::stain_workspace;

plane make_plane(int w, int h, unsigned char value)
{
    plane p(w, h, false);
    for (int y = 0; y < h; ++y)
        std::fill(p.data_row(y), p.data_row(y) + w, value);
    return p;
}

// Mask pictures: '#' opaque 255, '.' transparent 0, 'h' half 128, digits
// 0-9 the values 250-259 clipped (so '4' is 254, '5' and above 255).
// Brush pictures: '-' no change 127, 'W' 255, 'B' 0.
plane mask_from(std::vector<std::string> const& rows)
{
    // The first row sets the width, so there must be at least one row and no later row may be
    // longer.
    plane p = make_plane(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), 0);
    for (std::size_t y = 0; y < rows.size(); ++y)
        for (std::size_t x = 0; x < rows[y].size(); ++x) {
            char const c = rows[y][x];
            int v = c == '#' ? 255 : c == 'h' ? 128 : c == '.' ? 0 : std::min(250 + (c - '0'), 255);
            p.data_row(static_cast<int>(y))[x] = static_cast<unsigned char>(v);
        }
    return p;
}

plane brush_from(std::vector<std::string> const& rows)
{
    plane p = make_plane(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), 127);
    for (std::size_t y = 0; y < rows.size(); ++y)
        for (std::size_t x = 0; x < rows[y].size(); ++x) {
            char const c = rows[y][x];
            // Characters other than W and B count as no change.
            p.data_row(static_cast<int>(y))[x] = c == 'W' ? 255 : c == 'B' ? 0 : 127;
        }
    return p;
}

// Layer pictures: '-' 127, 'F' 255 (filled hole), 'X' 0 (dust removed),
// 'b' 128 (both); anything else as its number.
std::vector<std::string> picture_of(plane const& layer)
{
    std::vector<std::string> rows;
    for (int y = 0; y < layer.height(); ++y) {
        std::string row;
        for (int x = 0; x < layer.width(); ++x) {
            int const v = layer.data_row(y)[x];
            // Other values appear in angle brackets, so a pixel still holding the start value 42
            // shows up as <42> in a failed comparison.
            row += v == 127 ? "-" : v == 255 ? "F" : v == 0 ? "X" : v == 128 ? "b" : "<" + std::to_string(v) + ">";
        }
        rows.push_back(row);
    }
    return rows;
}

// The limits are passed as text because the settings take them that way, which lets a case try
// empty or unreadable input. The default null rectangle stands for the whole plane.
stain_removal_settings limits(QString dust, QString hole, QRect rect = QRect())
{
    stain_removal_settings s;
    s.dust_text = std::move(dust);
    s.hole_text = std::move(hole);
    s.rect = rect;
    return s;
}

// All pictures of a case must have the same size, but each kind has its own alphabet: '-' is valid
// in brush and layer pictures, not in masks.
struct layer_case {
    char const* what;
    std::vector<std::string> mask;
    std::vector<std::string> brush;  // empty: all 127
    stain_removal_settings settings;
    std::vector<std::string> expected;
};

TEST(StainRemoval, LayerValuesOfTheEdgeCases)
{
    // The expected layers follow from mask plus brush, where a brush value b other than 127 adds 2
    // * b - 254. A sum up to 254 belongs to the hole search and a sum from 1 up to the dust
    // search, so sums of 1 to 254 belong to both. Brush 255 on mask 0 gives 256, opaque; brush 0
    // on 254 gives 0, transparent; brush 0 on 255 leaves 1, which is still a hole. In "#h." the
    // holes are the last two pixels and the dust the first two, so with limits of 3 the middle
    // pixel is in both regions.
    std::vector<layer_case> const cases = {
        {"both limits below 1",
         {"#####", "##.##", "#####", "..#..", "....."},
         {},
         limits("0", "0"),
         {"-----", "-----", "-----", "-----", "-----"}},
        {"empty hole text switches both searches off",
         {"#####", "##.##", "#####", "..#..", "....."},
         {},
         limits("5", ""),
         {"-----", "-----", "-----", "-----", "-----"}},
        {"unreadable dust text counts as 0",
         {"#####", "##.##", "#####", "..#..", "....."},
         {},
         limits("x", "2"),
         {"-----", "--F--", "-----", "-----", "-----"}},
        {"a one-pixel hole needs a limit above 1",
         {"#####", "##.##", "#####"},
         {},
         limits("0", "1"),
         {"-----", "-----", "-----"}},
        {"one-pixel hole with limit 2, one-pixel speck with limit 2",
         {"#####", "##.##", "#####", ".....", "...#."},
         {},
         limits("2", "2"),
         {"-----", "--F--", "-----", "-----", "---X-"}},
        {"pixels touching at a corner are two regions",
         {"#####", "#.###", "##.##", "#####"},
         {},
         limits("0", "2"),
         {"-----", "-F---", "--F--", "-----"}},
        {"size must be below the limit",
         {"######", "#...##", "######"},
         {},
         limits("0", "3"),
         {"------", "------", "------"}},
        {"one more than the size removes the region",
         {"######", "#...##", "######"},
         {},
         limits("0", "4"),
         {"------", "-FFF--", "------"}},
        {"brush 255 makes a pixel opaque, brush 0 transparent",
         {"#####", "##.##", "#4###", ".....", "..#.."},
         {"-----", "--W--", "-B---", "-W---", "--B--"},
         limits("2", "2"),
         {"-----", "-----", "-F---", "-X---", "--X--"}},
        {"brush 0 on an opaque pixel leaves it half: a hole of its own",
         {"#####", "#####", "#####"},
         {"-----", "--B--", "-----"},
         limits("2", "2"),
         {"-----", "--F--", "-----"}},
        {"a half pixel among opaque ones is a hole, among transparent ones dust",
         {"#####", "##h##", "#####", ".....", "..h..", "....."},
         {},
         limits("2", "2"),
         {"-----", "--F--", "-----", "-----", "--X--", "-----"}},
        {"a pixel in small regions of both searches gets 128",
         {"#h."},
         {},
         limits("3", "3"),
         {"XbF"}},
        {"a rectangle touching one pixel of a region judges the whole region",
         {"#######", "#..####", "##.####", "##..###", "#####.#", "#######"},
         {},
         limits("0", "6", QRect(QPoint(1, 1), QPoint(1, 1))),
         {"-------", "-FF----", "--F----", "--FF---", "-------", "-------"}},
        {"regions that do not touch the rectangle stay",
         {"#######", "#.#####", "#######", "#####.#", "#######"},
         {},
         limits("9", "9", QRect(QPoint(0, 3), QPoint(6, 4))),
         {"-------", "-------", "-------", "-----F-", "-------"}},
        {"a zero-width rectangle means the whole plane",
         {"#######", "#.#####", "#######", "#####.#", "#######"},
         {},
         limits("0", "9", QRect(3, 1, 0, 5)),
         {"-------", "-F-----", "-------", "-----F-", "-------"}},
        {"regions at the border are judged like any other",
         {".####", "#####", "####.", "##...", "##..."},
         {},
         limits("0", "8"),
         {"F----", "-----", "----F", "--FFF", "--FFF"}},
    };
    for (layer_case const& c : cases) {
        SCOPED_TRACE(c.what);
        plane const mask = mask_from(c.mask);
        plane const brush = c.brush.empty() ? make_plane(mask.width(), mask.height(), 127) : brush_from(c.brush);
        // 42 is no value the searches write, so a pixel that remove_stains leaves out cannot pass
        // as neutral.
        plane layer = make_plane(mask.width(), mask.height(), 42);
        stain_workspace workspace;
        remove_stains(layer, mask, brush, mask.width(), mask.height(), c.settings, workspace);
        EXPECT_EQ(picture_of(layer), c.expected);
    }
}

TEST(StainRemoval, WhenTheLayerIsKeptOrMadeNeutral)
{
    plane const mask = mask_from({"#####", "##.##", "#####", ".....", "...#."});
    plane const brush = make_plane(5, 5, 127);
    std::vector<std::string> const removed = {"-----", "--F--", "-----", "-----", "---X-"};
    std::vector<std::string> const neutral(5, "-----");
    stain_workspace workspace;

    // Held over the view, a render into the view keeps the layer: not even
    // its size is checked.
    plane layer = make_plane(3, 3, 42);
    stain_removal_settings s = limits("2", "2");
    s.mouse_held_over_view = true;
    s.render_into_view_image = true;
    remove_stains(layer, mask, brush, 5, 5, s, workspace);
    EXPECT_EQ(picture_of(layer), std::vector<std::string>(3, "<42><42><42>"));

    // Held over the view, a save's render still removes the speck.
    s.render_into_view_image = false;
    // The layer is still 3 x 3 with 42 in it here, so this call has to remake it as well as run
    // the searches.
    remove_stains(layer, mask, brush, 5, 5, s, workspace);
    EXPECT_EQ(picture_of(layer), removed);

    // Held elsewhere, the view's render runs normally.
    s.mouse_held_over_view = false;
    s.render_into_view_image = true;
    // A fresh layer is needed because the old one already holds the expected picture and would
    // pass even if nothing ran.
    layer = make_plane(5, 5, 42);
    remove_stains(layer, mask, brush, 5, 5, s, workspace);
    EXPECT_EQ(picture_of(layer), removed);

    stain_removal_settings missing = limits("2", "2");
    // The mask passed in is complete, so the flag alone must lead to the neutral layer. The
    // removal result of the call before has to be overwritten.
    missing.mask_source_missing = true;
    remove_stains(layer, mask, brush, 5, 5, missing, workspace);
    EXPECT_EQ(picture_of(layer), neutral);

    // Empty brush layer, and inputs of another size than the photo.
    std::vector<plane> other_brushes;
    // A default-constructed plane serves as the empty brush layer; the next one is a row too
    // short.
    other_brushes.emplace_back();
    other_brushes.push_back(make_plane(5, 4, 127));
    for (plane const& other_brush : other_brushes) {
        layer = make_plane(5, 5, 42);
        remove_stains(layer, mask, other_brush, 5, 5, limits("2", "2"), workspace);
        EXPECT_EQ(picture_of(layer), neutral);
    }
    layer = make_plane(5, 5, 42);
    remove_stains(layer, make_plane(4, 5, 255), brush, 5, 5, limits("2", "2"), workspace);
    EXPECT_EQ(picture_of(layer), neutral);

    // A layer of another size is remade at the photo's size.
    layer = make_plane(2, 7, 42);
    // The tag shows that the remade layer is a new image and does not carry over the old one's
    // metadata.
    layer.tags["Description"] = "old";
    remove_stains(layer, mask, brush, 5, 5, limits("2", "2"), workspace);
    EXPECT_EQ(picture_of(layer), removed);
    EXPECT_TRUE(layer.tags.empty());
}

// Independent reference: breadth-first 4-connected labelling of each search's
// members, regions judged when they hold a pixel inside the rectangle.
std::vector<int> reference_layer(plane const& mask, plane const& brush, int dust_limit, int hole_limit, QRect area)
{
    int const w = mask.width();
    int const h = mask.height();
    // The sum is kept as an int because it leaves the byte range: it runs from -254 (mask 0, brush
    // 0) to 511 (mask 255, brush 255).
    auto combined = [&](int x, int y) {
        int const b = brush.data_row(y)[x];
        return mask.data_row(y)[x] + (b == 127 ? 0 : 2 * b - 254);
    };
    // Runs one search over the whole plane and returns 127 for pixels left alone, or 255 (holes)
    // or 0 (dust) for those in a region that is small enough.
    auto judge = [&](bool holes, int limit) {
        std::vector<int> out(static_cast<std::size_t>(w * h), 127);
        std::vector<int> label(static_cast<std::size_t>(w * h), -1);
        // The two tests overlap on purpose: a partly opaque pixel with a sum of 1 to 254 is a
        // member in both searches.
        auto member = [&](int x, int y) { return holes ? combined(x, y) <= 254 : combined(x, y) >= 1; };
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (!member(x, y) || label[static_cast<std::size_t>(y * w + x)] >= 0)
                    continue;
                std::vector<int> region;
                std::deque<std::pair<int, int>> queue{{x, y}};
                // Pixels are marked when they are queued, not when they are taken out. Otherwise a
                // pixel reached from two neighbours would be queued twice and the region would
                // count as too large.
                label[static_cast<std::size_t>(y * w + x)] = 1;
                bool touches = false;
                while (!queue.empty()) {
                    auto const [px, py] = queue.front();
                    queue.pop_front();
                    region.push_back(py * w + px);
                    // The rectangle only decides whether a region is judged. The fill goes on
                    // outside it, so the size is that of the whole region.
                    touches = touches || area.contains(px, py);
                    int const nx[4] = {px - 1, px + 1, px, px};
                    int const ny[4] = {py, py, py - 1, py + 1};
                    for (int k = 0; k < 4; ++k) {
                        // Neighbours outside the plane must be skipped before the index is formed;
                        // x = -1 would otherwise land on the last pixel of the row above.
                        if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= h)
                            continue;
                        auto& l = label[static_cast<std::size_t>(ny[k] * w + nx[k])];
                        if (l < 0 && member(nx[k], ny[k])) {
                            l = 1;
                            queue.push_back({nx[k], ny[k]});
                        }
                    }
                }
                // The size must be strictly below the limit, so limits of 0 and 1 change nothing,
                // as a region has at least one pixel.
                if (touches && static_cast<long>(region.size()) < limit)
                    for (int i : region)
                        out[static_cast<std::size_t>(i)] = holes ? 255 : 0;
            }
        return out;
    };
    std::vector<int> const holes = judge(true, hole_limit);
    std::vector<int> const dust = judge(false, dust_limit);
    std::vector<int> layer(holes.size());
    // Taking 127 off once merges the two results: a hole alone gives 255 + 127 - 127 = 255, dust
    // alone 127 + 0 - 127 = 0, both together 255 + 0 - 127 = 128, and neither 127.
    for (std::size_t i = 0; i < layer.size(); ++i)
        layer[i] = std::max(0, std::min(255, holes[i] + dust[i] - 127));
    return layer;
}

std::vector<int> values_of(plane const& p)
{
    // Rows are appended from top to bottom, so index y * width + x matches that of
    // reference_layer.
    std::vector<int> v;
    for (int y = 0; y < p.height(); ++y)
        v.insert(v.end(), p.data_row(y), p.data_row(y) + p.width());
    return v;
}

// Blobs of coarse cells with single pixels sprinkled over them; mask values
// next to the thresholds and every brush value.
void random_planes(std::mt19937& random, int w, int h, plane& mask, plane& brush)
{
    // The sums 0, 1, 254 and 255 are where membership of a search changes, so the list holds them
    // and their neighbours.
    static int const mask_values[] = {0, 1, 2, 126, 127, 128, 252, 253, 254, 255};
    mask = make_plane(w, h, 0);
    brush = make_plane(w, h, 127);
    int const cell = 1 + static_cast<int>(random() % 6);
    // The extra column and row cover the cells cut off at the right and bottom edge: with w = 70
    // and cell = 6, x = 69 falls in cell 11, the last of 12.
    std::vector<int> coarse(static_cast<std::size_t>((w / cell + 1) * (h / cell + 1)));
    for (int& c : coarse)
        c = mask_values[random() % 10];
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int v = coarse[static_cast<std::size_t>((y / cell) * (w / cell + 1) + x / cell)];
            // About one pixel in seven gets a value of its own, which makes the tiny regions that
            // limits below 12 can remove.
            if (random() % 7 == 0)
                v = mask_values[random() % 10];
            mask.data_row(y)[x] = static_cast<unsigned char>(v);
            if (random() % 5 == 0)
                brush.data_row(y)[x] = static_cast<unsigned char>(random() % 256);
        }
}

TEST(StainRemoval, MatchesAnIndependentLabellingOnRandomPlanes)
{
    // The fixed seed repeats the same planes on each run. The values are reduced with % because
    // the output of mt19937 is laid down by the standard, while that of the library's
    // distributions is not.
    std::mt19937 random(20240522);
    // One workspace serves all rounds although the plane size changes each time, so data left from
    // a larger round must not affect a smaller one.
    stain_workspace workspace;
    int compared = 0;
    for (int round = 0; round < 400; ++round) {
        int const w = 1 + static_cast<int>(random() % 70);
        int const h = 1 + static_cast<int>(random() % 40);
        plane mask, brush;
        random_planes(random, w, h, mask, brush);
        int const dust_limit = static_cast<int>(random() % 12);
        int const hole_limit = static_cast<int>(random() % 12);
        QRect rect;
        QRect area(0, 0, w, h);
        // Odd rounds use a rectangle; even rounds pass a null one and the reference judges the
        // whole plane.
        if (round % 2 == 1) {
            int const x1 = static_cast<int>(random() % w);
            int const y1 = static_cast<int>(random() % h);
            // The second corner lies between the first and the plane's edge, so the rectangle
            // holds at least one pixel: with w = 10 and x1 = 7, x2 is 7, 8 or 9.
            int const x2 = x1 + static_cast<int>(random() % (w - x1));
            int const y2 = y1 + static_cast<int>(random() % (h - y1));
            rect = area = QRect(QPoint(x1, y1), QPoint(x2, y2));
        }
        // The layer starts out empty, so each round also needs remove_stains to create it at the
        // plane's size.
        plane layer;
        remove_stains(layer, mask, brush, w, h,
                      limits(QString::number(dust_limit), QString::number(hole_limit), rect), workspace);
        std::vector<int> expected(static_cast<std::size_t>(w * h), 127);
        if (dust_limit >= 1 || hole_limit >= 1)
            expected = reference_layer(mask, brush, dust_limit, hole_limit, area);
        ASSERT_EQ(values_of(layer), expected) << "round " << round << ", " << w << " x " << h << ", limits "
                                              << dust_limit << " / " << hole_limit;
        ++compared;
    }
    EXPECT_EQ(compared, 400);
}

// A one-pixel-wide path snaking down and up the columns of a 24 MP plane is
// one region of half the plane: no recursion, and the fill judges all of it.
TEST(StainRemoval, OnePixelSerpentineOverTwentyFourMegapixels)
{
    int const w = 6000;
    int const h = 4000;
    plane mask = make_plane(w, h, 255);
    for (int x = 0; x < w; x += 2)
        for (int y = 0; y < h; ++y)
            mask.data_row(y)[x] = 0;
    // Walls between the path's columns open at the bottom, then at the top.
    for (int x = 1; x < w - 1; x += 2)
        mask.data_row(x % 4 == 1 ? h - 1 : 0)[x] = 0;
    plane const brush = make_plane(w, h, 127);
    plane layer;
    stain_workspace workspace;
    // The hole limit lies above the path's 12,002,999 pixels, so the path must be filled
    // completely. The walls are separate opaque regions of 3999 or 4000 pixels, well over the dust
    // limit of 999, so they must stay.
    remove_stains(layer, mask, brush, w, h, limits("999", "100000000"), workspace);
    std::int64_t filled = 0;
    std::int64_t other = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char const v = layer.data_row(y)[x];
            if (mask.data_row(y)[x] == 0)
                filled += v == 255;
            else
                other += v != 127;
        }
    // The path has 3000 full columns of 4000 pixels plus 2999 one-pixel openings between them. The
    // last column is odd and stays a solid wall.
    EXPECT_EQ(filled, std::int64_t{w / 2} * h + (w / 2 - 1));
    EXPECT_EQ(other, 0);
}

TEST(StainRemoval, AFailedSearchLeavesANeutralLayerAndReportsAfterBothJoins)
{
    plane const mask = mask_from({"#####", "##.##", "#####", ".....", "...#."});
    plane const brush = make_plane(5, 5, 127);
    stain_workspace workspace;
    for (int failing : {0, 1}) {
        SCOPED_TRACE(failing);
        plane layer = make_plane(5, 5, 42);
        // Both searches raise the counter through the hook and may do so at the same time, hence
        // the atomic.
        std::atomic<int> started{0};
        // The hook refers to variables of this loop pass but is stored in the workspace, which
        // outlives them. It has to be replaced before the next call, as the following pass and the
        // code after the loop do.
        workspace.on_search_start = [&](int search) {
            ++started;
            if (search == failing)
                throw std::bad_alloc();
        };
        EXPECT_THROW(remove_stains(layer, mask, brush, 5, 5, limits("2", "2"), workspace), std::bad_alloc);
        // Both searches have started by the time the exception arrives, whichever of them failed.
        EXPECT_EQ(started.load(), 2);
        // The search that did not fail leaves no trace either: the layer is neutral, with neither
        // the filled hole nor the removed speck, and no 42 remains.
        EXPECT_EQ(picture_of(layer), std::vector<std::string>(5, "-----"));
    }
    // Other failures travel as they are.
    workspace.on_search_start = [](int search) {
        if (search == 0)
            throw std::runtime_error("hole search failed");
    };
    plane layer;
    // The exception type must survive the way from the search to the caller; a runtime_error may
    // not turn into bad_alloc.
    EXPECT_THROW(remove_stains(layer, mask, brush, 5, 5, limits("2", "2"), workspace), std::runtime_error);
    workspace.on_search_start = nullptr;
    // The same workspace has been through three failed calls, so this checks that it still gives
    // the full result once the hook is gone.
    remove_stains(layer, mask, brush, 5, 5, limits("2", "2"), workspace);
    EXPECT_EQ(picture_of(layer), (std::vector<std::string>{"-----", "--F--", "-----", "-----", "---X-"}));
}

}  // namespace
