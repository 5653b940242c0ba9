/*
 * Checks the look of a styled line edit and the deferred select-all of the combobox's line edit.
 * The look is tested both as style sheet text and as drawn pixels, because a sheet can have the
 * right text and still miss the widget if its selector does not match. After a change of
 * color_border the tests call update_style and look again. The last test needs a shown, active
 * window and a running event loop, since it depends on focus.
 */
#include <vg/widgets/lineedit.h>

#include <QTest>

#include <gtest/gtest.h>

namespace {

// The brightest pixel inside the field's frame: the colour its text is drawn in.
QRgb brightest_text_pixel(QWidget& field)
{
    // The two outer pixels on each side are left out because a bright border would otherwise win.
    // The result is the text colour only where light text stands on a darker ground.
    QImage const image = field.grab().toImage();
    QRgb best = qRgb(0, 0, 0);
    for (int y = 2; y < image.height() - 2; ++y)
        for (int x = 2; x < image.width() - 2; ++x)
            if (qGray(image.pixel(x, y)) > qGray(best))
                best = image.pixel(x, y);
    return best;
}

// Only the enabled state's border varies; a disabled field has a fixed grey one.
QString sheet(char const* border)
{
    return QString("vg--lineedit{    background:rgb(38,38,38);    color:rgb(198,213,210);    border: 1px solid rgb(") +
           border +
           ");    selection-background-color:rgb(198,213,210);    selection-color: #000;}vg--lineedit:disabled{    "
           "border: 1px solid rgb(75,75,75);    background: rgb(47,47,47);    color: "
           "rgb(100,100,100);}QToolTip{border:1px solid "
           "rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}";
}

}  // namespace

TEST(Lineedit, BorderColourAndDisabledLook)
{
    vg::lineedit field("1.5", nullptr);
    EXPECT_EQ(field.text(), "1.5");
    EXPECT_EQ(field.styleSheet(), sheet("99,99,99"));
    EXPECT_FALSE(field.testAttribute(Qt::WA_MacShowFocusRect));
    field.resize(80, 22);
    // The style engine spells the class vg--lineedit: the rule must reach it.
    EXPECT_EQ(field.grab().toImage().pixel(0, 10), qRgb(99, 99, 99));

    field.color_border = QColor(200, 30, 30);
    field.update_style();
    EXPECT_EQ(field.styleSheet(), sheet("200,30,30"));
    QImage const red = field.grab().toImage();
    // Samples the left, right and top edges of the 80x22 field.
    EXPECT_EQ(red.pixel(0, 10), qRgb(200, 30, 30));
    EXPECT_EQ(red.pixel(79, 10), qRgb(200, 30, 30));
    EXPECT_EQ(red.pixel(40, 0), qRgb(200, 30, 30));

    field.setEnabled(false);
    QImage const off = field.grab().toImage();
    // The disabled rule wins over the red that color_border still holds.
    EXPECT_EQ(off.pixel(0, 10), qRgb(75, 75, 75));
    // Far to the right of the short text, so this pixel shows the plain background.
    EXPECT_EQ(off.pixel(70, 3), qRgb(47, 47, 47));
}

TEST(Lineedit, PlaceholderIsDimmerThanEnteredText)
{
    QWidget window;
    // This colour differs from both the text and the placeholder colour, so a field that took it
    // over from its parent would be noticed.
    window.setStyleSheet("color:rgb(184,196,191);font-size:12px;");
    auto* field = new vg::lineedit(nullptr);
    field->resize(120, 22);
    // The same letters serve as text and as placeholder, so that the two brightest pixels differ
    // by colour alone and not by shape.
    field->setText("MMMM");
    QRgb const entered = brightest_text_pixel(*field);
    EXPECT_EQ(entered, qRgb(198, 213, 210));

    // An empty field must not read as filled: its placeholder stays grey
    // through a restyle and through a parent's style sheet.
    field->clear();
    field->setPlaceholderText("MMMM");
    EXPECT_EQ(brightest_text_pixel(*field), qRgb(129, 136, 133));
    field->color_border = QColor(200, 30, 30);
    field->update_style();
    EXPECT_EQ(brightest_text_pixel(*field), qRgb(129, 136, 133));
    // From here on the window's sheet reaches the field too, and the window owns it.
    field->setParent(&window);
    field->resize(120, 22);
    EXPECT_EQ(brightest_text_pixel(*field), qRgb(129, 136, 133));
}

TEST(ComboboxLineedit, FocusSelectsEverythingAfterwards)
{
    QWidget window;
    // Holds the focus first, so that the click below really moves it to the other field.
    auto* first = new QLineEdit(&window);
    auto* field = new vg::combobox_lineedit(&window);
    field->setText("IMG_0042");
    first->setGeometry(0, 0, 80, 22);
    field->setGeometry(0, 30, 80, 22);
    window.show();
    QApplication::setActiveWindow(&window);
    first->setFocus();
    QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    // A mouse press puts the cursor in place and drops any selection after the focus has arrived,
    // so selecting at once would be undone. The macro keeps the event loop running until the
    // deferred selection shows.
    QTRY_COMPARE(field->selectedText(), QString("IMG_0042"));

    // Deleted before the deferred selection runs: nothing happens.
    first->setFocus();
    field->setFocus(Qt::TabFocusReason);
    delete field;
    // Gives a selection still waiting in the event loop the time to run; it must not touch the
    // deleted field.
    QTest::qWait(10);
}
