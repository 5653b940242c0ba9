// The display colour table: every 24-bit colour of the photo mapped once
// through the photo's transform to the display, so the view kernels need
// one table read per pixel instead of a transform.

#include "main_window/main_window.h"

#include <vg/core/scoped_timer.h>
#include <vg/image/image_threaded_process.h>

#include <cstdint>
#include <iostream>
#include <utility>

namespace {

// The bytes of the photo's embedded profile: what the table is made for.
std::vector<unsigned char> embedded_profile_bytes(vg::image_unified_freeimage const& photo)
{
    FIICCPROFILE const* embedded = photo ? FreeImage_GetICCProfile(photo.impl.bitmap) : nullptr;
    if (embedded == nullptr || embedded->data == nullptr || embedded->size <= 0)
        return {};
    auto const* data = static_cast<unsigned char const*>(embedded->data);
    return std::vector<unsigned char>(data, data + embedded->size);
}

// Rows y of the table hold the colours y * width + x, the kernels'
// read-ahead row past the 16,777,216th entry repeating the first colours,
// so that it holds opaque colours too.
void fill_identity_rows(vg::image_unified_argb32& table, int first_row, int last_row)
{
    int const width = table.width();
    for (int y = first_row; y <= last_row; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(table.data_row(y));
        std::uint32_t const first = static_cast<std::uint32_t>(y) * static_cast<std::uint32_t>(width);
        for (int x = 0; x < width; ++x)
            row[x] = 0xFF000000u | ((first + static_cast<std::uint32_t>(x)) & 0xFFFFFFu);
    }
}

std::vector<unsigned char> profile_bytes(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    if (profile == nullptr || !cmsSaveProfileToMem(profile, nullptr, &size) || size == 0)
        return {};
    std::vector<unsigned char> bytes(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
        return {};
    return bytes;
}

}  // namespace

void MainWindow::neutral_icc_lut(vg::image_unified_argb32& table)
{
    int const width = table.width();
    if (width <= 0 || table.height() <= 0)
        return;
    vg::image_threaded_process<vg::image_simple<4, unsigned char>>(
        table, QRect(0, 0, width, table.height()),
        [](vg::image_unified_argb32& t, QRect band) { fill_identity_rows(t, band.top(), band.bottom()); }, false);
}

void MainWindow::update_icc_lut()
{
    vg::scoped_timer timer("calculating icc_profile_lut", true);
    int const width = lut_icc.width();
    int const height = lut_icc.height();
    // The transform is made here from the photo's profile to the display's,
    // the one the loaders point the photo's transform at: whatever made the
    // working photo last (a load, a step, a turn, an unturned copy of the
    // original) the table follows the photo that is shown.
    cmsHPROFILE const profile = photo ? photo.impl.icc_profile : nullptr;
    cmsHTRANSFORM transform = nullptr;
    std::vector<unsigned char> source = embedded_profile_bytes(photo);
    std::vector<unsigned char> display = profile_bytes(display_profile);
    if (width > 0 && height > 0 && profile != nullptr && display_profile != nullptr) {
        if (!lut_icc_identity && lut_icc_made_for.display == display && lut_icc_made_for.profile == source)
            return;  // a photo of the same profile: the table stands
        transform = cmsCreateTransform(profile, TYPE_BGRA_8, display_profile, TYPE_BGRA_8, INTENT_PERCEPTUAL,
                                       cmsFLAGS_NOCACHE);
    }
    if (transform == nullptr) {
        // Every colour shows as itself: the 64 MB table is neither written
        // nor read.
        std::cerr << "apply_icc_profile" << " No icc_profile_transform" << std::endl;
        lut_icc_identity = true;
        lut_icc_made_for = display_table_source();
        return;
    }
    // Band by band on the workers: a transform made without Little CMS's
    // one-colour cache keeps no state between calls.
    std::uint32_t const pitch = static_cast<std::uint32_t>(lut_icc.bytes_per_line());
    vg::image_threaded_process<vg::image_simple<4, unsigned char>>(
        lut_icc, QRect(0, 0, width, height),
        [transform, pitch](vg::image_unified_argb32& t, QRect band) {
            fill_identity_rows(t, band.top(), band.bottom());
            unsigned char* first = t.data_row(band.top());
            cmsDoTransformLineStride(transform, first, first, static_cast<cmsUInt32Number>(t.width()),
                                     static_cast<cmsUInt32Number>(band.height()), pitch, pitch, 0, 0);
        },
        false);
    cmsDeleteTransform(transform);
    lut_icc_identity = false;
    lut_icc_made_for.profile = std::move(source);
    lut_icc_made_for.display = std::move(display);
}

void MainWindow::update_external_image(vg::image_unified_crossbreed const&, vg::image_unified_crossbreed&) {}
