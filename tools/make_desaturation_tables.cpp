// Writes the built-in desaturation tables of the chroma-key variant, one per
// keying colour, as 17-point ".3dl" files (10-bit values):
//
//   images/LUT_desaturate_red.3dl, images/LUT_desaturate_green.3dl,
//   images/LUT_desaturate_blue.3dl
//
// "Desaturate Key" blends every pixel towards its colour in the table of the
// current key colour, so each table says what a pixel looks like with the
// key colour's spill taken out. The rule, per grid point (r, g, b), with K the
// key channel and O1, O2 the other two:
//
//   excess e = K - max(O1, O2)
//   e <= 16        K stays                       (greys and near-greys)
//   16 < e < 32    K = max(O1, O2) + (32 - e)    (fades out)
//   e >= 32        K = max(O1, O2)               (spill removed)
//
// The other two channels always stay. The key channel is pulled down to the
// level of the stronger other channel, never below, so colours that are not
// dominated by the key colour (skin against green or blue, yellow and cyan
// against green) come through unchanged. The one grid step (16 levels) of
// excess that is kept makes every grid cell that holds a neutral grey an
// identity cell, so greys are not tinted by the trilinear lookup between the
// grid points.
//
//   make_desaturation_tables [output folder]   (default resources/ressources)

#include <vg/lut/lut_rgba_variable.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace {

int const points = 17;

int node_level(int node)
{
    return std::min(255, node * 16);
}

// The rule above for one colour; `key` is the index of the key channel in
// {red, green, blue}.
std::array<int, 3> desaturated(std::array<int, 3> rgb, int key)
{
    int const others = std::max(rgb[std::size_t((key + 1) % 3)], rgb[std::size_t((key + 2) % 3)]);
    int const excess = rgb[std::size_t(key)] - others;
    if (excess >= 32)
        rgb[std::size_t(key)] = others;
    else if (excess > 16)
        rgb[std::size_t(key)] = others + (32 - excess);
    return rgb;
}

// 10-bit code of an 8-bit level; the reader divides by 1024 and the grid
// packing rounds c * 255, which gives the level back.
int ten_bit(int level)
{
    return std::min(1023, int(std::lround(level * 1024.0 / 255.0)));
}

QByteArray table_text(int key)
{
    QByteArray text;
    text += "# Desaturation of the key colour's spill: the key channel is pulled down to\n"
            "# the larger of the other two channels (see tools/make_desaturation_tables.cpp).\n";
    for (int n = 0; n < points; ++n)
        text += QByteArray::number(std::min(1023, n * 64)) + (n + 1 < points ? " " : "\n");
    // Blue changes fastest, red slowest.
    for (int r = 0; r < points; ++r)
        for (int g = 0; g < points; ++g)
            for (int b = 0; b < points; ++b) {
                std::array<int, 3> const out = desaturated({node_level(r), node_level(g), node_level(b)}, key);
                text += QByteArray::number(ten_bit(out[0])) + ' ' + QByteArray::number(ten_bit(out[1])) + ' ' +
                        QByteArray::number(ten_bit(out[2])) + '\n';
            }
    return text;
}

// Reads the file back as the program does and compares every grid point with
// the rule.
bool reads_back(QString const& path, int key)
{
    vg::lut_rgba_variable lut(points, std::vector<vg::lut_rgba_variable::entry>(points * points * points));
    vg::load_3dl_lut(lut, path);
    for (int r = 0; r < points; ++r)
        for (int g = 0; g < points; ++g)
            for (int b = 0; b < points; ++b) {
                std::uint32_t const packed = vg::lut_rgba_variable::pack(lut.sample_at_grid17(r, g, b));
                std::array<int, 3> const want = desaturated({node_level(r), node_level(g), node_level(b)}, key);
                std::array<int, 3> const got = {int(packed >> 16 & 255u), int(packed >> 8 & 255u), int(packed & 255u)};
                if (got != want) {
                    std::fprintf(stderr, "%s: grid point %d %d %d reads back as %d %d %d, not %d %d %d\n",
                                 qPrintable(path), r, g, b, got[0], got[1], got[2], want[0], want[1], want[2]);
                    return false;
                }
            }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString const out_dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("resources/ressources");
    QDir().mkpath(out_dir + "/images");

    struct table {
        char const* name;
        int key;
    };
    bool ok = true;
    for (table const& t : {table{"red", 0}, table{"green", 1}, table{"blue", 2}}) {
        QString const path = out_dir + QString("/images/LUT_desaturate_%1.3dl").arg(t.name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(table_text(t.key)) < 0 ||
            !file.flush()) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            ok = false;
            continue;
        }
        file.close();
        if (!reads_back(path, t.key)) {
            ok = false;
            continue;
        }
        std::printf("%s\n", qPrintable(path));
    }
    return ok ? 0 : 1;
}
