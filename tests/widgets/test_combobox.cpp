/*
 * Checks a combo box that can ignore the mouse wheel and a button-like one that opens its own
 * popup. The first is compared with its complete style sheet and then given wheel and release
 * events, which should change the index or emit clicked. The second sits in a nested window, so
 * that the popup's parent and position can be told apart from those of its direct parent. Its
 * showPopup is called repeatedly, as the result depends on whether the popup is visible and on
 * skip_popup.
 */
#include <vg/widgets/combobox.h>

#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

// Sends one wheel event straight to the widget. The delta is in eighths of a degree, so 120 is one
// notch of a usual mouse, and a negative value turns towards the user, to the next item.
void turn_wheel(QWidget* w, int delta)
{
    QWheelEvent wheel(QPointF(5, 5), w->mapToGlobal(QPoint(5, 5)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w, &wheel);
}

}  // namespace

TEST(Combobox, SheetWheelAndClicks)
{
    vg::combobox keeps(true, nullptr);
    EXPECT_EQ(keeps.styleSheet(),
              "QComboBox{padding-left:0.2em;margin-top:0px;margin-bottom:0px;outline:0px;selection-background-color:"
              "rgb(200,210,200);font-size:12px;background-color:rgb(36,36,36);border: 1px solid "
              "rgb(99,99,99);selection-color:#000;}QComboBox "
              "QAbstractItemView{margin-top:0px;margin-bottom:0px;outline:0px;selection-background-color:rgb(200,"
              "210,200);background-color:rgb(36,36,36);border: 1px solid "
              "rgb(99,99,99);selection-color:#000;color:rgb(198,213,210);}QComboBox "
              "QAbstractItemView::item{padding-left:0.5em;}QComboBox::drop-down{outline:0px;selection-background-"
              "color:rgb(200,210,200);border-width:0px;border-left:1px solid "
              "rgb(99,99,99);}QComboBox::down-arrow{image:url(:/gui/combobox/"
              "arrow.png);width:20;}QComboBox::down-arrow:disabled{image:url(:/gui/combobox/"
              "arrow_disabled.png);}QToolTip{border:1px solid "
              "rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}QScrollBar:vertical{border: "
              "none; background-color:rgb(47,47,47); width:11px; margin: 0px 0px 0px 0px; "
              "}QScrollBar::handle:vertical{border: 1px solid rgb(47,47,47); border-radius: 5px; background: rgb(129,136,133); "
              "min-height: 20px;}QScrollBar::add-line:vertical{background: black; height: 0px; "
              "subcontrol-position: bottom; subcontrol-origin: margin;}QScrollBar::sub-line:vertical{background: "
              "black; height: 0px; subcontrol-position: top; subcontrol-origin: margin;}");

    vg::combobox turns(false, nullptr);
    // Both boxes get the same items and the same notch; they differ only in the constructor flag,
    // so the flag accounts for the different index. Adding to an empty box makes the first item
    // current, so both start at 0.
    for (auto* box : {&keeps, &turns}) {
        box->addItems({"a", "b", "c"});
        box->resize(100, 24);
        box->show();
        turn_wheel(box, -120);
    }
    EXPECT_EQ(keeps.currentIndex(), 0);
    EXPECT_EQ(turns.currentIndex(), 1);

    QSignalSpy clicked(&keeps, &vg::combobox::clicked);
    QTest::mouseRelease(&keeps, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // The right button counts as well, so two releases give two signals. No press is needed.
    QTest::mouseRelease(&keeps, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(clicked.count(), 2);
}

TEST(ButtonCombobox, OwnerPaintsAndEachShowPopupToggles)
{
    QWidget window;
    window.resize(200, 200);
    // The extra level between window and box makes the position test meaningful: offsets of both
    // the frame and the box have to be added.
    auto* frame = new QWidget(&window);
    frame->setGeometry(20, 30, 150, 100);
    auto* box = new vg::button_combobox("Theme", frame);
    box->setGeometry(10, 5, 80, 22);
    box->addItem("x");
    box->popup.resize(80, 60);
    EXPECT_EQ(box->text, "Theme");

    int paints = 0;
    box->on_paint = [&paints](QPainter&) { ++paints; };
    // grab renders the box without showing it and so calls the paint hook once.
    box->grab();
    EXPECT_EQ(paints, 1);

    window.show();
    box->showPopup();
    EXPECT_TRUE(box->popup.isVisible());
    EXPECT_EQ(box->popup.parentWidget(), &window);
    // x is 20 + 10 = 30. QRect's bottom is top + height - 1, so the box's lower edge is at 21 and
    // y is 30 + 5 + 21 = 56. The popup becomes a child of the window, so the frame does not clip
    // it.
    EXPECT_EQ(box->popup.pos(), QPoint(30, 56));  // the box's bottom-left corner in the window
    box->showPopup();
    EXPECT_FALSE(box->popup.isVisible());

    // The flag suppresses one showPopup and is cleared by it, so it has to be set again for each
    // call that should be skipped.
    box->skip_popup = true;
    box->showPopup();
    EXPECT_FALSE(box->popup.isVisible());
    EXPECT_FALSE(box->skip_popup);

    QSignalSpy clicked(box, &vg::button_combobox::clicked);
    // A press alone emits clicked here; no release is sent.
    QTest::mousePress(box, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(clicked.count(), 1);
}
