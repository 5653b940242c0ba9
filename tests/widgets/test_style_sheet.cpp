/*
 * Exercises the style sheet table in two ways: through a cell's style_sheet property, which merges
 * new declarations into a widget's current sheet, and directly by parsing, editing and printing.
 * The expected texts pin the parser's exact handling of separators, spaces and order.
 */
#include <vg/widgets/grid_layout.h>
#include <vg/widgets/style_sheet.h>

#include <gtest/gtest.h>

#include <QLabel>

namespace {

TEST(StyleSheet, MergedThroughTheCellProperty)
{
    struct Case {
        QString current, given, expected;
    };
    // Later declarations win and names come out sorted, so color:blue replaces red and precedes
    // font-size. A leading space is part of the name, which keeps " color" and "color" apart.
    // Pieces lacking a name or a value are dropped.
    std::vector<Case> const cases = {
        {"color:red;", "font-size:12px;color:blue", "color:blue;font-size:12px;"},
        // The join adds no separator.
        {"color:red", "font-size:12px;", "color:redfont-size:12px;"},
        {"", "background-color:none;background-image:none;", "background-color:none;background-image:none;"},
        {"", "", ""},
        {"a:b:c;", "", "a:b:c;"},
        {"QLabel{color:red;}", "", "QLabel{color:red;"},
        {"color:red;color:green;", "", "color:green;"},
        {" color:red;", "color:blue;", " color:red;color:blue;"},
        {"novalue;:x;y:;", "z:1", "z:1;"},
    };
    for (auto const& c : cases) {
        QLabel label;
        label.setStyleSheet(c.current);
        vg::qt::cell cell(&label);
        cell.apply_properties(vg::qt::property::style_sheet = c.given);
        EXPECT_EQ(label.styleSheet(), c.expected) << c.current.toStdString() << " + " << c.given.toStdString();
        delete cell.background();
    }
}

TEST(StyleSheet, TableReadsAndWrites)
{
    // Only the first colon splits name from value, and a newline does not end a declaration but
    // stays in the name.
    vg::qt::stylesheet table("a:b:c;x\n:y");
    ASSERT_EQ(table.selectors.size(), 1u);
    auto const& own = table.selectors.at("");
    EXPECT_EQ(own.at("a"), "b:c");
    EXPECT_EQ(own.at("x\n"), "y");

    table.set("a:d");
    EXPECT_EQ(table.selectors.at("").at("a"), "d");

    table.selectors["QLabel"]["color"] = "red";
    // operator[] creates an entry without properties, which text() leaves out.
    table.selectors["QEmpty"];
    EXPECT_EQ(table.text(), "a:d;x\n:y;QLabel{color:red;}\n");

    vg::qt::stylesheet utf8(QString::fromUtf8("content:\"\xC3\xA9\";"));
    QLabel label;
    utf8.apply(&label);
    EXPECT_EQ(label.styleSheet(), QString::fromUtf8("content:\"\xC3\xA9\";"));
}

}  // namespace
