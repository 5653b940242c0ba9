/*
 * Checks the fader widgets from three sides: how a given value becomes a slider position, which
 * callbacks run and when, and which pixels appear. Values go in through set_value, setValue or
 * synthetic mouse events, and come out through callbacks that the tests collect in a list. Some
 * reports run at once and others only from the event loop, so the tests call processEvents where a
 * deferred one is due or must be absent. For the pictures, painted grabs a fader over black, and
 * the result is compared with a frame cut from the image strip or searched for a colour.
 */
#include <vg/widgets/fader.h>
#include <vg/widgets/grid_layout.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Serves the tests that look at values and frame numbers, where the picture itself does not
// matter.
char const* const normal_strip = ":/gui/fader/fader_normal_center_mark.png";

// Records every value callback in the order it runs.
struct recorder {
    // Replaces whatever handlers these four callbacks had. The lambdas keep `this`, so the
    // recorder must stay in place, uncopied, for as long as the fader can report.
    explicit recorder(vg::fader& fader)
    {
        fader.on_value_changed = [this](float v) { log("value", v); };
        fader.on_release_left = [this](float v) { log("left", v); };
        fader.on_press = [this](float v) { log("press", v); };
        fader.on_release_deferred = [this](float v) { log("deferred", v); };
    }
    // Gives entries such as "left 30": a whole float prints without decimals. The inner
    // parentheses make a std::string first, because two plain C strings cannot be added.
    void log(char const* what, float v) { calls.push_back(what + (" " + QString::number(v).toStdString())); }

    std::vector<std::string> calls;
};

void mouse(vg::fader& fader, QEvent::Type type, Qt::MouseButton button, QPoint at = {5, 5})
{
    // A press lists its own button among those held, while at a release that button is already up.
    // The event is sent and not posted, so direct callbacks have run when this function returns.
    Qt::MouseButtons const held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
    QMouseEvent event(type, at, fader.mapToGlobal(at), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&fader, &event);
}

TEST(Fader, LinearScaleClampsAndReports)
{
    vg::fader fader(0, 100, 40, false, normal_strip);
    std::vector<float> reports;
    fader.on_value_changed = [&](float v) { reports.push_back(v); };
    EXPECT_EQ(fader.value(), 40);
    EXPECT_EQ(fader.focusPolicy(), Qt::NoFocus);

    // The cases share one fader and depend on their order: the position goes 40, 100, 0, 0, 42,
    // 42. The position drops the fraction but the report keeps it, so 42.9 moves to 42 and reports
    // 42.9, and 42.2 then finds 42 already set and reports nothing.
    struct {
        float given;
        int position;
        std::vector<float> reported;
    } const cases[] = {
        {150, 100, {100}},  // clamped to the maximum, the clamped value reported
        {-5, 0, {0}},
        {0.7f, 0, {}},      // same position: nothing
        {42.9f, 42, {42.9f}},
        {42.2f, 42, {}},
    };
    for (auto const& c : cases) {
        reports.clear();
        fader.set_value(c.given, true);
        EXPECT_EQ(fader.value(), c.position) << c.given;
        EXPECT_EQ(reports, c.reported) << c.given;
        // Has to follow the position even in the cases that report nothing.
        EXPECT_EQ(fader.value_last, c.position) << c.given;
    }
}

TEST(Fader, LogarithmicScaleIgnoresOutOfRangeAndRoundsEqualValues)
{
    // The position is the base-10 logarithm times 100000, cut to a whole number: 1 gives 0, 10
    // gives 100000 and 100 gives 200000.
    vg::fader fader(1, 100, 1, true, normal_strip);
    EXPECT_EQ(fader.minimum(), 0);
    EXPECT_EQ(fader.maximum(), 200000);
    std::vector<float> reports;
    fader.on_value_changed = [&](float v) { reports.push_back(v); };

    // Again one fader runs through the list in order, and a rejected value leaves the earlier
    // position standing. After 2 is set, 2.4 is dropped since it rounds to the same whole number,
    // whereas 2.6 rounds to 3 and moves to 41497. Zero, negative values and NaN have no usable
    // logarithm and change nothing.
    struct {
        float given;
        int position;
        std::vector<float> reported;
    } const cases[] = {
        {10, 100000, {10}},
        {1000, 100000, {}},  // above the range: ignored, not clamped
        {0.5f, 100000, {}},
        {0, 100000, {}},
        {-3, 100000, {}},
        {2, 30103, {2}},    // log10 in single precision: 0.30103001
        {2.4f, 30103, {}},  // showing 2.0: both round to 2
        {2.6f, 41497, {2.6f}},
        {std::nanf(""), 41497, {}},
    };
    for (auto const& c : cases) {
        reports.clear();
        fader.set_value(c.given, true);
        EXPECT_EQ(fader.value(), c.position) << c.given;
        EXPECT_EQ(reports, c.reported) << c.given;
    }
    // The way back is 10 to the power of position / 100000. It yields about 2.59998 and not 2.6,
    // because the position was cut to a whole number.
    EXPECT_FLOAT_EQ(fader.current_value(), float(std::pow(10.0, 41497 / 100000.0)));
}

TEST(Fader, SilentMoveStaysSilentThroughTheNextPaint)
{
    vg::fader_medium fader(0, 100, 10, false);
    std::vector<float> reports;
    fader.on_value_changed = [&](float v) { reports.push_back(v); };
    // A silent move must also count as already known, or the next paint would take 70 for a drag
    // and report it.
    fader.set_value(70, false);
    EXPECT_EQ(fader.value(), 70);
    // Grabbing forces a paint, and the event loop run after it would deliver a report which that
    // paint had queued. Without both steps the list would be empty for the wrong reason.
    fader.grab();
    QCoreApplication::processEvents();
    EXPECT_TRUE(reports.empty());
}

TEST(Fader, DragIsReportedOnceAfterTheRepaint)
{
    vg::fader_medium fader(0, 100, 10, false);
    std::vector<float> reports;
    // The first grab paints 20 and queues a report, but the slider stands at 25 when that report
    // runs. The paint has seen only 20 so far, so the second grab finds 25 new and queues again.
    // The handler thus gets 25 twice and 20 not at all.
    fader.on_value_changed = [&](float v) { reports.push_back(v); };
    fader.setValue(20);  // a drag moves the slider position only
    fader.grab();
    EXPECT_TRUE(reports.empty()) << "reported from the event loop, not inside the paint";
    fader.setValue(25);  // the report reads the value when it runs
    QCoreApplication::processEvents();
    EXPECT_EQ(reports, (std::vector<float>{25}));
    fader.grab();  // 25 was painted: a new report
    fader.grab();  // unchanged: none
    QCoreApplication::processEvents();
    EXPECT_EQ(reports, (std::vector<float>{25, 25}));
}

TEST(Fader, LeftReleaseReportsInOrder)
{
    vg::fader_medium fader(0, 100, 30, false);
    recorder r(fader);
    QSignalSpy released(&fader, &QSlider::sliderReleased);
    // The value has not changed, yet the release reports it. "left" and "value" run inside the
    // event, in this order, and "deferred" waits for the event loop.
    mouse(fader, QEvent::MouseButtonRelease, Qt::LeftButton);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"left 30", "value 30"}));
    // Asks for at least one signal and leaves the exact number open.
    EXPECT_GE(released.count(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(r.calls, (std::vector<std::string>{"left 30", "value 30", "deferred 30"}));
}

TEST(Fader, PressReportsAfterTheSliderMoved)
{
    vg::fader_medium fader(0, 100, 0, false);
    recorder r(fader);
    // The point is close to the right end of a fader 185 pixels wide that stands at 0. A report
    // made before the slider moves would carry the old 0.
    mouse(fader, QEvent::MouseButtonPress, Qt::LeftButton, {180, 11});
    ASSERT_EQ(r.calls.size(), 1u);
    // The expected number is read from the fader, so the test does not depend on the exact
    // position that the click yields.
    EXPECT_EQ(r.calls[0], "press " + std::to_string(fader.value()));
}

TEST(Fader, RightReleaseRestoresTheConstructorValue)
{
    vg::fader_small fader(0, 100, 30, false);
    recorder r(fader);
    // Moved silently, so the recorder is still empty when the button is released.
    fader.set_value(80, false);
    mouse(fader, QEvent::MouseButtonRelease, Qt::RightButton);
    EXPECT_EQ(fader.value(), 30);
    // Once from set_value, once from the release.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"value 30", "value 30"}));

    // A handler of the owner's takes the place of the restore: it runs once, and the fader stays
    // at 80 without returning to 30.
    int custom = 0;
    fader.on_release_right = [&](QMouseEvent& e) {
        EXPECT_EQ(e.button(), Qt::RightButton);
        ++custom;
    };
    fader.set_value(80, false);
    mouse(fader, QEvent::MouseButtonRelease, Qt::RightButton);
    EXPECT_EQ(custom, 1);
    EXPECT_EQ(fader.value(), 80);
}

TEST(Fader, WheelAndKeysDoNothing)
{
    vg::fader_medium fader(0, 100, 50, false);
    // A vertical delta of 120 is one notch of a common wheel. The event must stay unaccepted,
    // which lets a parent such as a scroll area use it.
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&fader, &wheel);
    EXPECT_FALSE(wheel.isAccepted());
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QCoreApplication::sendEvent(&fader, &key);
    // 50 is the middle of the range, so a step in either direction would show.
    EXPECT_EQ(fader.value(), 50);
}

TEST(Fader, FrameIndexSpansTheStrip)
{
    // The index runs from 0 to 120 over the range and not over the raw value: 40 in 10 to 70 gives
    // (40 - 10) / 60 * 120 = 60.
    vg::fader fader(10, 70, 10, false, normal_strip);
    EXPECT_EQ(fader.frame_index(), 0);
    fader.set_value(40, false);
    EXPECT_EQ(fader.frame_index(), 60);
    fader.set_value(70, false);
    EXPECT_EQ(fader.frame_index(), 120);

    // Minimum and maximum are equal, so the span to divide by is zero; the index must be 0, and
    // the grab sends the same case through painting.
    vg::fader flat(5, 5, 5, false, normal_strip);
    EXPECT_EQ(flat.frame_index(), 0) << "an empty range";
    flat.grab();
}

// Paints the fader over black and returns what it drew.
QImage painted(vg::fader& fader)
{
    // Black goes under the picture, so transparent parts of a strip look the same here as in
    // expected_frame. The 400 by 400 area covers the faders painted in these tests. This replaces
    // an earlier on_paint_before handler.
    fader.on_paint_before = [](QPainter& p, int&, int&) { p.fillRect(0, 0, 400, 400, Qt::black); };
    return fader.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Frame k of a strip over black, optionally at half opacity.
QImage expected_frame(QString const& path, QRect const& source, qreal opacity)
{
    QImage const strip(path);
    QImage expected(source.size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::black);
    QPainter p(&expected);
    // Set after the black fill, so only the strip is faded: at 0.5 a white pixel ends up mid-grey.
    p.setOpacity(opacity);
    p.drawImage(QRect(QPoint(0, 0), source.size()), strip, source);
    return expected;
}

TEST(Fader, KindsPaintTheirFrameAndDisabledLook)
{
    // `disabled` means that half opacity is expected, not that the widget is off: the disabled
    // small fader has a strip of its own and is drawn at full opacity.
    struct strip_case {
        char const* name;
        vg::fader* fader;
        QString path;
        QSize size;
        QRect frame_60;
        bool disabled;
    };
    // These faders have no parent; the loop deletes each one after its checks.
    auto* small = new vg::fader_small(0, 100, 50, false);
    auto* small_off = new vg::fader_small(0, 100, 50, false);
    small_off->setEnabled(false);
    auto* medium_off = new vg::fader_medium(0, 100, 50, false);
    medium_off->setEnabled(false);
    auto* vertical = new vg::fader_normal_vertical(0, 100, 50, false, true);
    auto* vertical_plain = new vg::fader_normal_vertical(0, 100, 50, false, false);
    // The value 50 of 0 to 100 selects frame 60. The source starts at the frame's edge plus a
    // margin: for the small strip 32 * 60 + 10 = 1930 down, for the medium one 40 * 60 + 9 = 2409.
    // The vertical strips have their frames side by side, so the same sum goes into x.
    strip_case const cases[] = {
        {"small", small, ":/gui/fader/fader_small.png", {81, 12}, {2, 32 * 60 + 10, 81, 12}, false},
        {"small disabled: own strip, full opacity", small_off, ":/gui/fader/fader_small_disabled.png",
         {81, 12}, {2, 32 * 60 + 10, 81, 12}, false},
        {"medium disabled: half opacity", medium_off, ":/gui/fader/fader_medium_no_center_mark.png",
         {185, 22}, {8, 40 * 60 + 9, 185, 22}, true},
        {"vertical", vertical, ":/gui/fader/fader_normal_center_mark_vertical.png", {22, 230},
         {40 * 60 + 9, 10, 22, 230}, false},
        {"vertical without mark", vertical_plain,
         ":/gui/fader/fader_normal_no_center_mark_vertical.png", {22, 230}, {40 * 60 + 9, 10, 22, 230},
         false},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(c.fader->size(), c.size) << c.name;
        // If the image failed to load, expected_frame would return plain black, and a fader that
        // drew nothing would match it.
        EXPECT_FALSE(QImage(c.path).isNull()) << c.name;
        EXPECT_EQ(painted(*c.fader), expected_frame(c.path, c.frame_60, c.disabled ? 0.5 : 1.0)) << c.name;
        delete c.fader;
    }
}

TEST(Fader, PlainFaderPaintsTheWholeFrameOfItsStrip)
{
    // Not a platform slider: frame k of 121 equal frames down the strip.
    QString const path = ":/gui/fader/fader_medium_no_center_mark.png";
    vg::fader fader(0, 100, 50, false, path);
    // Exactly one frame of this strip, 200 by 4840 / 121 = 40, so the picture is compared without
    // scaling.
    fader.resize(200, 40);
    EXPECT_EQ(painted(fader), expected_frame(path, QRect(0, 40 * 60, 200, 40), 1.0));
    fader.setEnabled(false);
    EXPECT_EQ(painted(fader), expected_frame(path, QRect(0, 40 * 60, 200, 40), 0.5));
}

TEST(Fader, StripsHave121FramesAtTheirPitch)
{
    // The long side is 121 times the frame pitch: 121 * 32 = 3872 and 121 * 40 = 4840. The source
    // rectangles of the painting tests rest on these pitches.
    struct {
        char const* path;
        QSize size;
    } const strips[] = {
        {":/gui/fader/fader_small.png", {85, 3872}},
        {":/gui/fader/fader_small_disabled.png", {85, 3872}},
        {":/gui/fader/fader_medium_no_center_mark.png", {200, 4840}},
        {":/gui/fader/fader_normal_center_mark.png", {250, 4840}},
        {":/gui/fader/fader_normal_no_center_mark.png", {250, 4840}},
        {":/gui/fader/fader_normal_center_mark_vertical.png", {4840, 250}},
        {":/gui/fader/fader_normal_no_center_mark_vertical.png", {4840, 250}},
    };
    for (auto const& s : strips)
        EXPECT_EQ(QImage(s.path).size(), s.size) << s.path;
}

TEST(Fader, KindsKeepTheirSizesAndOrientation)
{
    vg::fader_small small(0, 1, 0, false);
    vg::fader_medium medium(0, 1, 0, false);
    vg::fader_normal_vertical vertical(0, 1, 0, false, true);
    EXPECT_EQ(small.sizeHint(), QSize(81, 12));
    EXPECT_EQ(medium.sizeHint(), QSize(185, 22));
    EXPECT_EQ(small.orientation(), Qt::Horizontal);
    EXPECT_EQ(vertical.orientation(), Qt::Vertical);
    // The small kind brings a picture for the disabled state. The medium one has none, which goes
    // with the half opacity expected of it above.
    EXPECT_TRUE(small.image_disabled.width() > 0);
    EXPECT_TRUE(medium.image_disabled.isNull());
}

TEST(FaderTexts, HeightAndCellsFollowTheCaptions)
{
    // Each caption that is not empty adds 20 pixels and one cell to the bare fader's 230 and 1, so
    // both captions give 270 and 3.
    struct {
        char const* top;
        char const* bottom;
        int height;
        int cells;
    } const cases[] = {{"Top", "", 250, 2}, {"", "", 230, 1}, {"Top", "Bottom", 270, 3}, {"", "Bottom", 250, 2}};
    for (auto const& c : cases) {
        vg::fader_normal_vertical_texts widget(0, 100, 20, false, true, c.top, c.bottom);
        EXPECT_EQ(widget.size(), QSize(22, c.height)) << c.top << "/" << c.bottom;
        auto* grid = dynamic_cast<vg::qt::layout*>(widget.layout());
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->count(), c.cells);
        ASSERT_NE(widget.fader, nullptr);
        EXPECT_EQ(widget.fader->parentWidget(), &widget);
        EXPECT_EQ(widget.fader->value(), 20);

        // Geometry is read only after showing the widget and running the events, since the layout
        // places its children then.
        widget.show();
        QCoreApplication::processEvents();
        // Tests the first character: an empty top caption leaves the fader at 0, any other pushes
        // it down by one label of 20.
        int const fader_top = *c.top ? 20 : 0;
        EXPECT_EQ(widget.fader->geometry(), QRect(0, fader_top, 22, 230));
        auto const labels = widget.findChildren<QLabel*>();
        // One of the cells holds the fader, the rest are labels.
        ASSERT_EQ(labels.size(), c.cells - 1);
        for (QLabel* label : labels) {
            EXPECT_EQ(label->alignment(), Qt::AlignCenter);
            EXPECT_EQ(label->height(), 20);
        }
    }
}

// Pixels of a caption colour, by column.
struct colour_columns {
    // Stays -1 when no pixel matches. `count` adds up pixels, so one column can contribute
    // several.
    int first = -1;
    int count = 0;
};

colour_columns find_colour(QImage const& image, QColor const& colour, int rows)
{
    colour_columns found;
    // Columns form the outer loop, so the first match is the leftmost one whatever its row. `rows`
    // must not exceed the image height.
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < rows; ++y) {
            QColor const c = image.pixelColor(x, y);
            // The tolerance of 30 per channel accepts nearly pure colour and leaves out text edges
            // blended well into the background.
            if (std::abs(c.red() - colour.red()) < 30 && std::abs(c.green() - colour.green()) < 30 &&
                std::abs(c.blue() - colour.blue()) < 30) {
                if (found.first < 0)
                    found.first = x;
                ++found.count;
            }
        }
    return found;
}

TEST(FaderLongRound, CaptionSplitsIntoLabelAndValueColours)
{
    QColor const label(255, 0, 0);
    QColor const value(0, 0, 255);
    // Builds a new fader for each caption, so the variants differ only in text and value colour.
    auto render = [&](QString const& text, QColor const& value_colour) {
        vg::fader_long_round fader(0, 100, 12, false, ":/gui/fader/knob_round.png", 240, 45);
        fader.text = text;
        fader.decimals = 1;
        fader.color_label = label;
        fader.color_value = value_colour;
        return painted(fader);
    };

    QImage const split = render("Size: %1 px", value);
    colour_columns const red = find_colour(split, label, 17);
    colour_columns const blue = find_colour(split, value, 17);
    EXPECT_GT(red.count, 0);
    EXPECT_GT(blue.count, 0);
    // Measures "Size:" at 12 pixels and weight 75, a width that only fits if the fader uses the
    // same font. The value colour may not begin left of the point where the label ends.
    QFont font;
    font.setPixelSize(12);
    font.setWeight(75);
    int const lw = QFontMetrics(font).horizontalAdvance("Size:");
    EXPECT_GE(blue.first, lw);

    // Same colours, or no colon: everything in the label colour.
    EXPECT_EQ(find_colour(render("Size: %1 px", label), value, 17).count, 0);
    EXPECT_EQ(find_colour(render("Size %1 px", value), value, 17).count, 0);
    // With no colon the number and unit take the label colour too, so there must be more red than
    // in the split caption.
    EXPECT_GT(find_colour(render("Size %1 px", value), label, 17).count, red.count);
}

TEST(FaderLongRound, DefaultValueMark)
{
    vg::fader_long_round fader(0, 100, 25, false, ":/gui/fader/knob_round.png", 240, 45);
    // Pure green for the mark and black for the groove, so the search cannot mistake one for the
    // other.
    fader.color_line = QColor(0, 255, 0);
    fader.color_groove = QColor(0, 0, 0);
    QImage const image = painted(fader);
    // No caption: knob diameter 40, mark at trunc(20 + 200 * 0.25) = 70;
    // below the groove nothing else is drawn.
    int const mark = find_colour(image.copy(0, 41, 240, 4), QColor(0, 255, 0), 4).first;
    // The strip searched is rows 41 to 44, the last four of 45. A missing mark would give -1 and
    // fail; the tolerance of one pixel allows for how the line is rasterised.
    EXPECT_NEAR(mark, 70, 1);
}

}  // namespace
