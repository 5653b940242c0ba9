#pragma once
// Contrast of two colours as the readability guidelines measure it: the
// ratio of their relative luminances, each plus 0.05, from 1:1 to 21:1.
// Readable text needs 4.5:1, a control or picture without text 3:1.

#include <QColor>

#include <algorithm>
#include <cmath>

namespace test_support {

inline double relative_luminance(QRgb c)
{
    auto linear = [](int v) {
        double const s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
}

inline double contrast_ratio(QRgb a, QRgb b)
{
    double const la = relative_luminance(a), lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace test_support
