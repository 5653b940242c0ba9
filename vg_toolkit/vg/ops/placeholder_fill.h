#pragma once
// One-pass filling of the numbered placeholders %1 .. %9 of a text.
//
// Unlike chained QString::arg, a value is never searched again: a "%" in a
// value (a file path, "50%") or in the text itself ("rgba(...,50%)") stays as
// it is. Placeholders without a value are left in the text.

#include <QString>

#include <initializer_list>

namespace vg {

inline QString fill_placeholders(QString const& pattern, std::initializer_list<QString> values)
{
    QString result;
    result.reserve(pattern.size() + 32);
    int const count = static_cast<int>(values.size());
    for (int i = 0; i < pattern.size(); ++i) {
        QChar const c = pattern[i];
        if (c == QLatin1Char('%') && i + 1 < pattern.size()) {
            int const digit = pattern[i + 1].digitValue();
            if (digit >= 1 && digit <= count) {
                result += *(values.begin() + (digit - 1));
                ++i;
                continue;
            }
        }
        result += c;
    }
    return result;
}

}  // namespace vg
