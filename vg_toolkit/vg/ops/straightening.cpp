// Estimate of the lean of a bright subject: centres of the bright pixels on
// rows 15 apart, slopes between neighbouring centres, robust mean, angle.
#include <vg/image/image_ops_geometry.h>

#include <vg/core/assert_check.h>
#include <vg/image/image_unified.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vg {

float median_average(std::vector<float> values)
{
    std::sort(values.begin(), values.end());
    std::size_t const q = values.size() / 4;
    // Fewer than four values leave an empty middle range: 0 rather than
    // 0 / 0, so that no NaN angle reaches a rotation.
    if (q == 0)
        return 0.0f;
    float sum = 0.0f;
    for (std::size_t i = q; i < 3 * q; ++i)
        sum += values[i];
    return sum / static_cast<float>(2 * q);
}

namespace {

// Bright: a grey value above 128, or an integer mean of the three colour
// bytes above 128 (alpha is not read).
template <int Bytes>
inline bool bright(unsigned char const* p)
{
    if constexpr (Bytes == 1)
        return p[0] > 128;
    else
        return (p[0] + p[1] + p[2]) / 3 > 128;
}

template <int Bytes>
float lean_of(unsigned char const* base, std::ptrdiff_t pitch, int width, int height, QRect rect)
{
    int x1 = rect.left();
    int y1 = rect.top();
    int x2 = rect.right();
    int y2 = rect.bottom();
    if (rect.isNull()) {
        x1 = 0;
        y1 = 0;
        x2 = width - 1;
        y2 = height - 1;
    }
    if (width <= 0 || height <= 0)
        return 0.0f;
    auto const clamp = [](int v, int last) { return v < 0 ? 0 : (v > last ? last : v); };
    int const left = clamp(x1, width - 1);
    int const right = clamp(x2, width - 1);
    int const top = clamp(y1, height - 1);
    int const bottom = clamp(y2, height - 1);

    std::vector<int> centres;
    std::vector<int> rows;
    // The first row and the last two rows are never sampled; column `right`
    // is not examined.
    for (int y = top + 1; y < bottom - 1; y += 15) {
        unsigned char const* row = base + y * pitch;
        int xl = left;
        while (xl < right && !bright<Bytes>(row + xl * Bytes))
            ++xl;
        if (xl >= right)
            continue;
        int xr = right - 1;
        while (xr >= left && !bright<Bytes>(row + xr * Bytes))
            --xr;
        centres.push_back((xl + xr) / 2);
        rows.push_back(y);
    }
    if (centres.empty())
        return 0.0f;

    std::vector<float> slopes;
    for (std::size_t k = 0; k + 1 < centres.size(); ++k)
        slopes.push_back(static_cast<float>(centres[k + 1] - centres[k]) / static_cast<float>(rows[k + 1] - rows[k]));
    float const s = median_average(slopes);
    return static_cast<float>(static_cast<double>(std::atan(s)) / 3.141592653589793 * 180);
}

}  // namespace

template <class Impl>
float image_ops_geometry<Impl>::correct_rotation(QRect rect) const
{
    image_unified<Impl> const& image = self();
    int const w = image.width();
    int const h = image.height();
    if (w <= 0 || h <= 0)
        return 0.0f;
    if constexpr (is_crossbreed_v<Impl>) {
        QImage const& picture = image.impl;
        if (picture.depth() != 32) {
            QImage const converted = picture.convertToFormat(QImage::Format_ARGB32);
            return lean_of<4>(converted.constBits(), converted.bytesPerLine(), w, h, rect);
        }
        return lean_of<4>(picture.constBits(), picture.bytesPerLine(), w, h, rect);
    } else {
        if constexpr (is_freeimage_v<Impl>)
            assert_check(image.bytes_per_pixel() == 4, image_simple_header_path, 1022,
                         "vg::pixel_argb &vg::image_freeimage::get(int, int) const", "bpp_==4");
        constexpr int bytes = simple_bytes_v<Impl> != 0 ? simple_bytes_v<Impl> : 4;
        return lean_of<bytes>(image.data_row(0), image.bytes_per_line(), w, h, rect);
    }
}

template float image_ops_geometry<image_freeimage>::correct_rotation(QRect) const;
template float image_ops_geometry<image_simple<1>>::correct_rotation(QRect) const;
template float image_ops_geometry<image_simple<3>>::correct_rotation(QRect) const;
template float image_ops_geometry<image_simple<4>>::correct_rotation(QRect) const;
template float image_ops_geometry<image_crossbreed>::correct_rotation(QRect) const;

}  // namespace vg
