/*
 * Checks two foldable sections: one that animates its own height, and a grid-based one that folds
 * by changing the row height of the grid around it. The animated panel is given its content layout
 * first, then told to open or close; its height limits and signals are checked once the animation
 * group has stopped. The grid section depends on its enclosing cell, so its tests let the event
 * loop run the deferred fits before they click the button.
 */
#include <vg/widgets/fold_out_panel.h>
#include <vg/widgets/grid_layout.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <string>
#include <vector>

namespace p = vg::qt::property;

namespace {

// A content layout whose size hint is `height` pixels tall.
QLayout* content_of_height(int height)
{
    // With the margins at zero and a single block of fixed height, the layout's size hint is
    // exactly the requested height, so tests can expect the collapsed height plus this number.
    auto content = new QVBoxLayout;
    content->setContentsMargins(0, 0, 0, 0);
    auto block = new QWidget;
    block->setFixedHeight(height);
    content->addWidget(block);
    return content;
}

// The panel's signals in the order they come.
struct signal_log {
    // The lambdas hold `this` and the connections have no context object, so the log must stay
    // where it was built and must outlive the last signal the panel emits.
    explicit signal_log(vg::widget_fold& panel)
    {
        QObject::connect(&panel, &vg::widget_fold::opened, [this] { events.push_back("opened"); });
        QObject::connect(&panel, &vg::widget_fold::closed, [this] { events.push_back("closed"); });
        QObject::connect(&panel, &vg::widget_fold::state_changed,
                         [this](bool open) { events.push_back(open ? "state(true)" : "state(false)"); });
    }
    std::vector<std::string> events;
};

// Returns true once the animation has stopped, at once if it is not running, and false if it has
// not finished within 3 seconds. Callers use ASSERT_TRUE, since the heights mean nothing halfway
// through.
bool wait_for_end(vg::widget_fold& panel)
{
    // The spy is made before the state is read, so an end that comes while waiting is recorded.
    QSignalSpy finished(&panel.animation_group, &QAbstractAnimation::finished);
    return panel.animation_group.state() == QAbstractAnimation::Stopped || finished.wait(3000);
}

// A row hidden or shown after set_content_layout: the open panel takes the
// new height at once, also when the row sits in an inner layout; a closed
// one keeps its height and opens to the new one.
TEST(WidgetFold, FitsToContentThatChanged)
{
    for (bool open : {true, false}) {
        vg::widget_fold panel("Background", nullptr, 30, open);
        // Read before there is any content, so it is the height of the header alone; the expected
        // totals below add the content's height to it.
        int const collapsed = panel.sizeHint().height();
        auto* content = new QVBoxLayout;
        content->setContentsMargins(0, 0, 0, 0);
        // Without spacing or margins the content is 22 + 40 = 62 pixels tall with both rows and 22
        // with the second one hidden.
        content->setSpacing(0);
        auto* first = new QWidget;
        first->setFixedHeight(22);
        content->addWidget(first);
        auto* inner = new QHBoxLayout;
        inner->setContentsMargins(0, 0, 0, 0);
        auto* second = new QWidget;
        second->setFixedHeight(40);
        inner->addWidget(second);
        content->addLayout(inner);
        panel.set_content_layout(content);
        panel.show();
        int const closed_height = panel.height();

        // Layouts leave hidden widgets out of their size hint. This one sits in a nested layout,
        // so the fit has to pick up a change one level further down.
        second->hide();
        panel.fit_to_content();
        if (open) {
            EXPECT_EQ(panel.maximumHeight(), collapsed + 22);
            EXPECT_EQ(panel.body.maximumHeight(), 22);
            second->show();
            panel.fit_to_content();
            EXPECT_EQ(panel.maximumHeight(), collapsed + 62);
        } else {
            // Fitting a closed panel must not move it; the new height shows only after open() has
            // run its animation.
            EXPECT_EQ(panel.height(), closed_height);
            panel.open();
            ASSERT_TRUE(wait_for_end(panel));
            EXPECT_EQ(panel.maximumHeight(), collapsed + 22);
        }
    }
}

TEST(WidgetFold, OpenAtStartClosesThroughItsAnimation)
{
    vg::widget_fold panel("Mask", nullptr, 60, true);
    int collapsed = panel.sizeHint().height();
    ASSERT_GT(collapsed, 0);
    panel.set_content_layout(content_of_height(200));
    EXPECT_EQ(panel.minimumHeight(), collapsed + 200);
    EXPECT_EQ(panel.maximumHeight(), collapsed + 200);
    EXPECT_EQ(panel.body.maximumHeight(), 200);
    EXPECT_FALSE(panel.is_folded());

    signal_log log(panel);
    // Folding starts the animation and counts as folded straight away, while the signals wait for
    // the end. Code that needs the final height has to listen for closed or state_changed and not
    // ask is_folded().
    panel.close();
    EXPECT_TRUE(panel.is_folded());
    EXPECT_EQ(panel.animation_group.state(), QAbstractAnimation::Running);
    // Forward leads away from the state given to the constructor. This panel started open, so
    // closing runs Forward and reopening runs Backward; in the next test, which starts closed,
    // opening is Forward.
    EXPECT_EQ(panel.animation_group.direction(), QAbstractAnimation::Forward);
    EXPECT_TRUE(log.events.empty()) << "reported only when the animation has finished";

    ASSERT_TRUE(wait_for_end(panel));
    // The specific signal comes before state_changed, and the log's exact comparison also shows
    // that neither is sent twice.
    EXPECT_EQ(log.events, (std::vector<std::string>{"closed", "state(false)"}));
    EXPECT_EQ(panel.minimumHeight(), collapsed);
    EXPECT_EQ(panel.maximumHeight(), collapsed);
    EXPECT_EQ(panel.body.maximumHeight(), 0);

    log.events.clear();
    panel.open();
    EXPECT_EQ(panel.animation_group.direction(), QAbstractAnimation::Backward);
    ASSERT_TRUE(wait_for_end(panel));
    EXPECT_EQ(log.events, (std::vector<std::string>{"opened", "state(true)"}));
    EXPECT_EQ(panel.maximumHeight(), collapsed + 200);
    EXPECT_EQ(panel.body.maximumHeight(), 200);
}

TEST(WidgetFold, ClosedAtStartOpensToFullHeight)
{
    vg::widget_fold panel("Photo", nullptr, 60, false);
    int collapsed = panel.sizeHint().height();
    // Both limits are remembered because giving a closed panel its content must leave them alone;
    // the 120 pixels count only once the panel opens.
    QSize minimum = panel.minimumSize(), maximum = panel.maximumSize();
    panel.set_content_layout(content_of_height(120));
    EXPECT_EQ(panel.minimumSize(), minimum) << "stays collapsed";
    EXPECT_EQ(panel.maximumSize(), maximum);
    EXPECT_EQ(panel.body.maximumHeight(), 0);
    EXPECT_TRUE(panel.is_folded());

    signal_log log(panel);
    panel.open();
    EXPECT_EQ(panel.animation_group.direction(), QAbstractAnimation::Forward);
    ASSERT_TRUE(wait_for_end(panel));
    EXPECT_EQ(log.events, (std::vector<std::string>{"opened", "state(true)"}));
    EXPECT_EQ(panel.maximumHeight(), collapsed + 120);
    EXPECT_EQ(panel.body.maximumHeight(), 120);
}

TEST(WidgetFold, RequestsForTheCurrentStateDoNothing)
{
    vg::widget_fold panel("Save", nullptr, 60, true);
    panel.set_content_layout(content_of_height(50));
    // A real change of state goes through a click of the header button, so the click count shows
    // whether a request was acted on or ignored.
    QSignalSpy clicks(panel.header_button, &QAbstractButton::clicked);
    panel.open();
    panel.set_folded(false);
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(panel.animation_group.state(), QAbstractAnimation::Stopped);

    panel.set_folded(true);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_TRUE(panel.is_folded());
    // The animation has to end first, or the Stopped check below would see the first fold still
    // running.
    ASSERT_TRUE(wait_for_end(panel));
    panel.close();
    panel.set_folded(true);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(panel.animation_group.state(), QAbstractAnimation::Stopped);
}

TEST(WidgetFold, ToggleTwiceReversesTheRunningAnimation)
{
    vg::widget_fold panel("Theme", nullptr, 400, true);
    int collapsed = panel.sizeHint().height();
    panel.set_content_layout(content_of_height(100));
    signal_log log(panel);
    panel.toggle();
    EXPECT_EQ(panel.animation_group.direction(), QAbstractAnimation::Forward);
    // The second toggle comes before the event loop has run, so the animation is still at work and
    // is turned round instead of being started anew.
    panel.toggle();
    EXPECT_EQ(panel.animation_group.state(), QAbstractAnimation::Running);
    EXPECT_EQ(panel.animation_group.direction(), QAbstractAnimation::Backward);
    ASSERT_TRUE(wait_for_end(panel));
    // The turned animation ends in the open state, so just the opening is reported and the
    // abandoned close leaves no trace.
    EXPECT_EQ(log.events, (std::vector<std::string>{"opened", "state(true)"}));
    EXPECT_EQ(panel.maximumHeight(), collapsed + 100);
}

TEST(WidgetFold, HeaderWithAndWithoutAGivenButton)
{
    vg::widget_fold plain("Navigator");
    auto box = qobject_cast<QCheckBox*>(plain.header_button);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Navigator");
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(box->styleSheet().contains("image:url(:/gui/fold_open.png)"));
    EXPECT_EQ(plain.body.objectName(), "vg--widget_fold.scroll");
    // The stretch is an item of the row like the button, so it counts and shifts indices: after
    // the first insert the row is button, extra, stretch, and the next label lands at 3.
    EXPECT_EQ(plain.get_fold_row_layout()->count(), 2) << "button, stretch";

    auto extra = new QLabel("x");
    plain.insert_into_header_before_stretch(extra);
    EXPECT_EQ(plain.get_fold_row_layout()->indexOf(extra), 1);
    auto last = new QLabel("y");
    plain.insert_into_header_after_stretch(last);
    EXPECT_EQ(plain.get_fold_row_layout()->indexOf(last), 3);

    auto given = new QPushButton;
    // A given button gets no text from the panel, so the title becomes a label of its own. The
    // panel makes the button checkable and sets it unchecked to match the folded start.
    vg::widget_fold titled("Background", given, 300, false);
    EXPECT_EQ(titled.header_button, given);
    EXPECT_TRUE(given->isCheckable());
    EXPECT_FALSE(given->isChecked());
    QHBoxLayout* row = titled.get_fold_row_layout();
    ASSERT_EQ(row->count(), 3) << "button, title, stretch";
    auto title = qobject_cast<QLabel*>(row->itemAt(1)->widget());
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Background");
    auto inserted = new QLabel("z");
    titled.insert_into_header_before_stretch(inserted, 0, Qt::AlignRight);
    EXPECT_EQ(row->indexOf(inserted), 2);
}

TEST(WidgetFold, IndicatorImagesAreThere)
{
    // A missing image loads as a null QImage of size 0 x 0, so the size check also proves that the
    // resource is there.
    for (char const* name : {":/gui/fold_closed.png", ":/gui/fold_open.png"})
        EXPECT_EQ(QImage(name).size(), QSize(15, 15)) << name;
    for (char const* name : {":/gui/checkbox/icon_arrow_down_2.png", ":/gui/checkbox/icon_arrow_up_2.png"})
        EXPECT_EQ(QImage(name).size(), QSize(14, 14)) << name;
}

// The older grid-based section, inside an enclosing grid.
struct grid_fold_fixture {
    // Wrap 1 without the direction flag stacks the section above the label, so folding row 0 has
    // to move the label up.
    grid_fold_fixture()
    {
        window.resize(300, 400);
        outer = new vg::qt::layout(&window, 1, false);
        // Made before the add: its constructor assigns row_height too.
        fold = new vg::qt::widget_fold("Section", nullptr, 0, 30);
        // Evaluation order of function arguments is not fixed, so building the section inside this
        // call could overwrite the shared row_height value after it was set to 200.
        outer->add(fold, p::row_height = 200);
        below = outer->add(new QLabel("below"));
        window.show();
        // Lets the section's deferred fit and the first layout pass run before a test looks at any
        // height.
        QApplication::processEvents();
    }
    QWidget window;
    vg::qt::layout* outer;
    vg::qt::widget_fold* fold;
    QLabel* below;
};

TEST(GridFold, FoldsTheEnclosingRowWithoutAnEarlierClick)
{
    // The section must find its own enclosing cell. A current cell left over from an earlier test
    // could hide a failure to do so.
    vg::qt::layout::current_cell = nullptr;  // as before the first click of any grid button
    grid_fold_fixture f;
    EXPECT_EQ(f.fold->main_grid->cells.at({0, 1}).height, 200.f) << "deferred fit to the row";
    EXPECT_TRUE(f.fold->main_grid->cells.at({1, 1}).covered);
    EXPECT_EQ(f.fold->fold_button->text(), "fold");

    QSignalSpy folded(f.fold, &vg::qt::widget_fold::folded);
    f.fold->fold_button->click();
    // Folding cuts the enclosing row from 200 to 30, the header height given to the constructor,
    // and unfolding brings back 200. The button's text names the next action, not the present
    // state.
    EXPECT_EQ(f.outer->row_heights[0], 30);
    EXPECT_EQ(f.fold->fold_button->text(), "unfold");
    QApplication::processEvents();
    EXPECT_EQ(f.below->y(), 30);

    f.fold->fold_button->click();
    EXPECT_EQ(f.outer->row_heights[0], 200);
    EXPECT_EQ(f.fold->fold_button->text(), "fold");
    ASSERT_EQ(folded.count(), 2);
    EXPECT_EQ(folded[0][0].toBool(), true) << "closed";
    EXPECT_EQ(folded[1][0].toBool(), false);
}

TEST(GridFold, HeaderTitleAndGivenButton)
{
    auto given = new QPushButton("v");
    vg::qt::widget_fold fold("Head", given, 1.5, 40);
    EXPECT_FALSE(fold.own_button);
    EXPECT_EQ(fold.main_grid->row_heights[0], 40);
    // The first column is 20 narrower than the button's size hint, or 40 if nothing would be left:
    // a hint of 75 gives 55, and a hint of 18 gives 40.
    int expected_width = given->sizeHint().width() - 20 > 0 ? given->sizeHint().width() - 20 : 40;
    EXPECT_EQ(fold.main_grid->column_widths[0], expected_width);
    ASSERT_EQ(fold.header_grid->count(), 1);
    auto title = qobject_cast<QLabel*>(fold.header_grid->itemAt(0)->widget());
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Head");
    EXPECT_EQ(fold.layout(), fold.main_grid);
}

TEST(GridFold, OutsideAGridAClickChangesNothing)
{
    vg::qt::widget_fold lonely("Alone");
    QSignalSpy folded(&lonely, &vg::qt::widget_fold::folded);
    QApplication::processEvents();  // the deferred fits find no enclosing cell
    lonely.fold_button->click();
    // With no row to resize the click does nothing at all: no signal goes out and the text stays
    // as it was.
    EXPECT_EQ(folded.count(), 0);
    EXPECT_EQ(lonely.fold_button->text(), "fold");
}

}  // namespace
