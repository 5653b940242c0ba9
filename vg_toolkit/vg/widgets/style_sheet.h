#pragma once
// A widget's style sheet as a table of declarations, so that new
// declarations replace older ones of the same name instead of piling up.
//
// Reading cuts the text at every ';' and each piece at its first ':' into
// name and value, nothing trimmed; pieces with an empty name or value are
// dropped. Braces are not recognised: everything lands in the entry of the
// empty selector (declarations of the widget itself). Writing gives one
// "name:value;" per name, sorted by name.

#include <QString>

#include <map>
#include <string>

class QWidget;

namespace vg::qt {

class stylesheet {
public:
    explicit stylesheet(QString const& text);

    // Reads declarations into the entry of the empty selector.
    void set(std::string const& text);
    // The table as style-sheet text.
    QString text() const;
    // Sets text() as the widget's style sheet.
    void apply(QWidget* widget) const;

    // selector -> (name -> value), in byte order.
    std::map<std::string, std::map<std::string, std::string>> selectors;
};

}  // namespace vg::qt
