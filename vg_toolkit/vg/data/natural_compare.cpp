#include <vg/data/natural_compare.h>

#include <cstdint>

namespace vg {

namespace {

bool is_digit(QChar c)
{
    ushort const u = c.unicode();
    if (u >= '0' && u <= '9')
        return true;
    return u >= 0x80 && c.category() == QChar::Number_DecimalDigit;
}

// Reads the run of digits at `pos`, advancing it. Each digit adds the low 8
// bits of its code unit minus 48, as the order has always been defined.
std::int64_t read_number(QString const& s, int& pos)
{
    std::uint64_t value = 0;  // unsigned: overlong runs wrap instead of overflowing
    while (pos < s.size() && is_digit(s[pos])) {
        value = value * 10 + static_cast<std::uint64_t>(static_cast<int>(s[pos].unicode() & 0xff) - 48);
        ++pos;
    }
    return static_cast<std::int64_t>(value);
}

}  // namespace

bool compare_qstring_naturally(QString const& a, QString const& b)
{
    int i = 0;
    int j = 0;
    for (;;) {
        if (i >= a.size())
            return j < b.size();
        if (j >= b.size())
            return false;
        QChar const ca = a[i];
        QChar const cb = b[j];
        bool const da = is_digit(ca);
        bool const db = is_digit(cb);
        if (da && db) {
            std::int64_t const v = read_number(a, i);
            std::int64_t const w = read_number(b, j);
            if (v != w)
                return v < w;
            continue;
        }
        if (da)
            return true;
        if (db)
            return false;
        if (ca != cb)
            return ca.unicode() < cb.unicode();
        ++i;
        ++j;
    }
}

}  // namespace vg
