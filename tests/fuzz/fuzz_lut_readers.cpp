// The three LUT readers on arbitrary bytes. The first byte picks the
// reader ('c' .cube, 'd' .3dl, 'v' .vglut, else its value modulo 3).
// After success the table must hold N = 2..255 and N^3 finite entries in
// [0, 1], or a complete table; after a refusal it must be exactly as
// before. Anything else leaving a reader is a finding.
#include <vg/core/exception.h>
#include <vg/lut/lut_rgba_variable.h>

#include <QByteArray>
#include <QCoreApplication>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

namespace {

vg::lut_rgba_variable const& before()
{
    // Not an identity, so that a partly written table would show.
    static vg::lut_rgba_variable const table = [] {
        std::vector<vg::lut_rgba_variable::entry> entries(27);
        for (std::size_t i = 0; i < entries.size(); ++i)
            entries[i] = {float(i) / 27, 0.25f, 1.0f - float(i) / 27, 0.5f};
        return vg::lut_rgba_variable(3, entries, "before");
    }();
    return table;
}

bool unchanged(vg::lut_rgba_variable const& lut)
{
    auto const& a = lut.entries();
    auto const& b = before().entries();
    return lut.edge_length() == before().edge_length() && lut.title() == before().title() &&
           !lut.complete_table() && a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0;
}

bool unit(float v)
{
    return std::isfinite(v) && v >= 0.0f && v <= 1.0f;
}

bool valid(vg::lut_rgba_variable const& lut)
{
    unsigned const n = lut.edge_length();
    if (n == vg::lut_rgba_variable::complete_edge_length)
        return lut.complete_table() && lut.entries().empty();
    if (n < 2 || n > 255 || lut.entries().size() != std::size_t(n) * n * n)
        return false;
    for (auto const& e : lut.entries())
        if (!unit(e.blue) || !unit(e.green) || !unit(e.red) || !unit(e.alpha))
            return false;
    return true;
}

void quiet(QtMsgType, QMessageLogContext const&, QString const&) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // The application object finds the image format plugins; no platform
    // plugin is needed for decoding.
    static QCoreApplication app(*argc, *argv);
    qInstallMessageHandler(quiet);
    // vg::exception prints every refusal; ASan reports do not use std::cerr.
    std::cerr.setstate(std::ios::badbit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    QByteArray const bytes(reinterpret_cast<char const*>(data + 1), int(size - 1));
    int const reader = data[0] == 'c' ? 0 : data[0] == 'd' ? 1 : data[0] == 'v' ? 2 : data[0] % 3;

    vg::lut_rgba_variable lut = before();
    try {
        if (reader == 0)
            vg::load_cube_lut_bytes(lut, bytes, "fuzz.cube");
        else if (reader == 1)
            vg::load_3dl_lut_bytes(lut, bytes, "fuzz.3dl");
        else
            lut.load_vglut_bytes(bytes);
    } catch (vg::exception const&) {
        if (!unchanged(lut))
            std::abort();
        return 0;
    }
    if (!valid(lut))
        std::abort();
    return 0;
}
