#pragma once

#include <QString>

namespace vg {

// Natural ("human") order: runs of digits compare as numbers ("img2" before
// "img10"), everything else by UTF-16 code unit, case-sensitive. Usable as
// the "less" of a sort.
bool compare_qstring_naturally(QString const& a, QString const& b);

}  // namespace vg
