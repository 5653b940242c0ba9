/*
 * Parses declarations into a sorted table and writes them back as text; apply replaces the
 * widget's whole sheet with it.
 */
#include <vg/widgets/style_sheet.h>

#include <vg/data/misc.h>

#include <QWidget>

namespace vg::qt {

stylesheet::stylesheet(QString const& text)
{
    selectors[std::string()];
    set(text.toStdString());
}

void stylesheet::set(std::string const& text)
{
    auto& declarations = selectors[std::string()];
    vg::split(text, ';', [&](vg::array<char>& piece) {
        // One cut at most keeps later colons in the value: "image:url(:/a.png)" gives "image" and
        // "url(:/a.png)".
        std::vector<std::string> parts = vg::split(piece.str(), ':', 1);
        // The last value wins. Names must match exactly, so " color" and "color" are separate
        // entries.
        if (parts.size() == 2 && !parts[0].empty() && !parts[1].empty())
            declarations[parts[0]] = parts[1];
    });
}

QString stylesheet::text() const
{
    std::string written;
    for (auto const& [selector, declarations] : selectors) {
        if (declarations.empty())
            continue;
        // The empty selector sorts first, so its bare declarations come before any braced block.
        if (!selector.empty())
            written += selector + "{";
        for (auto const& [name, value] : declarations)
            written += name + ":" + value + ";";
        if (!selector.empty())
            written += "}\n";
    }
    return QString::fromStdString(written);
}

void stylesheet::apply(QWidget* widget) const
{
    widget->setStyleSheet(text());
}

}  // namespace vg::qt
