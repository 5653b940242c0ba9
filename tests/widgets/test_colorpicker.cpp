/*
 * Drives the colour picker with synthetic events and checks what it samples, reports and leaves
 * behind. A pattern widget with computable colours lies under the cursor, a host widget records
 * the events that get past the picker, and a log turns the picker's signals into ordered strings.
 * The usual course is to place the cursor, call pick, send events to the host and compare the log.
 * While picking, the host holds the mouse and keyboard grabs, so a test that does not finish the
 * pick by a release or a key calls abort_picking.
 */
#include <vg/widgets/colorpicker.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <string>
#include <vector>

namespace {

// Pixel (x, y) is (4x mod 256, 2y mod 256, 0): every sample square has a
// known average.
class pattern_widget : public QWidget {
public:
    // Shows the pattern at a fixed place and size, since the tests work with global positions, and
    // waits until it is exposed so that it is really on screen before anything is sampled.
    pattern_widget()
    {
        setFixedSize(100, 100);
        move(200, 150);
        show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(this));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        for (int y = 0; y < height(); ++y)
            for (int x = 0; x < width(); ++x) {
                // Red wraps to 0 at column 64, while green stays below 200 and never wraps. A
                // sample square that straddles columns 63 and 64 would not average to the colour
                // of its centre, so the tests keep away from there.
                p.setPen(QColor((4 * x) % 256, (2 * y) % 256, 0));
                p.drawPoint(x, y);
            }
    }
};

// Host widget that records the events that reach it.
class recording_host : public QWidget {
public:
    // Holds the keys that the picker let through; an empty list after sending keys means they were
    // swallowed.
    std::vector<int> keys;
    int presses = 0;

protected:
    void keyPressEvent(QKeyEvent* e) override { keys.push_back(e->key()); }
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// Collects the picker's signals in order.
struct signal_log {
    explicit signal_log(vg::colorpicker& picker)
    {
        QObject::connect(&picker, &vg::colorpicker::hovering,
                         [this](QColor c) { entries.push_back("hovering " + name(c)); });
        QObject::connect(&picker, &vg::colorpicker::picked,
                         [this](QColor c) { entries.push_back("picked " + name(c)); });
        QObject::connect(&picker, &vg::colorpicker::cancelled, [this] { entries.push_back("cancelled"); });
    }
    // Formats a colour as red, green, blue and alpha, for example "200,80,0,255", and keeps an
    // invalid colour distinguishable from black.
    static std::string name(QColor const& c)
    {
        if (!c.isValid())
            return "invalid";
        return QString("%1,%2,%3,%4").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha()).toStdString();
    }
    std::vector<std::string> entries;
};

// Delivers a mouse event to the host synchronously. The global position is the one that matters to
// the tests; the local one is derived from it and may lie outside the host. The real cursor does
// not move.
void send_mouse(QWidget& host, QEvent::Type type, QPoint global, Qt::MouseButton button = Qt::NoButton)
{
    // Following Qt's convention, the button counts as held during its press but no longer in its
    // release.
    Qt::MouseButtons const held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
    QMouseEvent event(type, host.mapFromGlobal(global), global, button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&host, &event);
}

void send_key(QWidget& host, int key)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&host, &event);
}

TEST(ColorPicker, AveragesTheSquareAroundTheCursor)
{
    pattern_widget pattern;
    QPoint const origin = pattern.mapToGlobal(QPoint(0, 0));
    recording_host host;
    vg::colorpicker picker(&host);
    signal_log log(picker);

    // The cursor has to be in place before pick, because pick takes a first sample there and
    // reports it at once.
    QCursor::setPos(origin + QPoint(50, 40));
    picker.pick(5);
    // Columns 48..52 and rows 38..42: red 4 * 50, green 2 * 40.
    EXPECT_EQ(log.entries, (std::vector<std::string>{"hovering 200,80,0,255"}));
    EXPECT_TRUE(picker.is_picking());
    EXPECT_EQ(picker.details->sample_size, 5);

    // Near an edge the square is shifted inwards instead of being cut. At (1,50) the mean column
    // is 2, so red is 8. At (99,97) it is 97, and 4 * 97 = 388 wraps to 132. At (10,0) the rows
    // are 0..4, so green is 2 * 2 = 4.
    struct {
        QPoint at;
        char const* colour;
    } const moves[] = {
        {{1, 50}, "hovering 8,100,0,255"},    // pushed inside: columns 0..4
        {{99, 97}, "hovering 132,194,0,255"},  // columns 95..99, rows 95..99
        {{10, 0}, "hovering 40,4,0,255"},
    };
    for (auto const& m : moves) {
        // Emptying the log for each move also proves that one move gives exactly one report.
        log.entries.clear();
        send_mouse(host, QEvent::MouseMove, origin + m.at);
        EXPECT_EQ(log.entries, (std::vector<std::string>{m.colour})) << m.at.x() << "," << m.at.y();
    }
    picker.abort_picking();
}

TEST(ColorPicker, SampleSizeIsOdd)
{
    pattern_widget pattern;
    QPoint const origin = pattern.mapToGlobal(QPoint(0, 0));
    recording_host host;
    vg::colorpicker picker(&host);
    QCursor::setPos(origin + QPoint(50, 40));

    std::vector<std::string> warnings;
    // A Qt message handler is a plain function pointer, so the lambda cannot capture the vector
    // and reaches it through this static pointer.
    static std::vector<std::string>* sink;
    sink = &warnings;
    QtMessageHandler const previous = qInstallMessageHandler(
        [](QtMsgType type, QMessageLogContext const&, QString const& text) {
            if (type == QtWarningMsg)
                sink->push_back(text.toStdString());
        });
    picker.pick(4);
    // The earlier handler goes back before the checks, so that later messages no longer reach the
    // local vector.
    qInstallMessageHandler(previous);
    EXPECT_EQ(picker.details->sample_size, 5);
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "void vg::colorpicker_details::start_pick(const int): Pick size 4 is "
                            "even. Increasing to 5 to make it odd."}));

    // Sizes below 1 are raised to 1, and 1 itself is odd and stays. Each call also restarts a pick
    // that is already running.
    for (int size : {1, 0, -3}) {
        picker.pick(size);
        EXPECT_EQ(picker.details->sample_size, 1) << size;
    }
    // A single pixel keeps its own colour.
    EXPECT_EQ(picker.details->sample_color, QColor(200, 80, 0));
    picker.abort_picking();
}

TEST(ColorPicker, ReleasePicksTheLastSampleAndStops)
{
    pattern_widget pattern;
    QPoint const origin = pattern.mapToGlobal(QPoint(0, 0));
    recording_host host;
    vg::colorpicker picker(&host);
    signal_log log(picker);
    QCursor::setPos(origin + QPoint(50, 40));
    picker.pick(3);
    // Drops the report of the first sample, which pick makes at (50,40), so that the log holds
    // only what the buttons cause.
    log.entries.clear();

    send_mouse(host, QEvent::MouseButtonPress, origin + QPoint(20, 20), Qt::LeftButton);
    EXPECT_EQ(host.presses, 1) << "a press reaches the host";
    EXPECT_TRUE(log.entries.empty());
    // The release takes a sample of its own at (20,20), red 4 * 20 and green 2 * 20, before it
    // reports the pick; hence hovering comes before picked.
    send_mouse(host, QEvent::MouseButtonRelease, origin + QPoint(20, 20), Qt::LeftButton);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"hovering 80,40,0,255", "picked 80,40,0,255"}));
    EXPECT_FALSE(picker.is_picking());
    // Ending a pick has to undo the mouse tracking and both grabs, or the host would go on
    // receiving input meant for other widgets.
    EXPECT_FALSE(host.hasMouseTracking());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);

    // Stopped: events reach the host again and nothing is reported.
    send_mouse(host, QEvent::MouseMove, origin + QPoint(30, 30));
    send_key(host, Qt::Key_Escape);
    EXPECT_EQ(log.entries.size(), 2u);
    EXPECT_EQ(host.keys, (std::vector<int>{Qt::Key_Escape}));
}

TEST(ColorPicker, KeysWhilePicking)
{
    pattern_widget pattern;
    QPoint const origin = pattern.mapToGlobal(QPoint(0, 0));
    recording_host host;
    vg::colorpicker picker(&host);
    signal_log log(picker);
    QCursor::setPos(origin + QPoint(50, 40));

    picker.pick(1);
    // The keyboard grab belongs to the host, not to the picker, which is why the tests send their
    // keys to the host.
    EXPECT_EQ(QWidget::keyboardGrabber(), &host);
    send_key(host, Qt::Key_A);  // swallowed
    send_key(host, Qt::Key_Escape);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"hovering 200,80,0,255", "cancelled"}));
    EXPECT_FALSE(picker.is_picking());
    EXPECT_TRUE(host.keys.empty());

    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        log.entries.clear();
        picker.pick(1);
        // The cursor moves after the pick has started and no mouse event is sent. Return and Enter
        // therefore have to read the cursor position themselves, which gives the second hovering
        // entry before picked.
        QCursor::setPos(origin + QPoint(10, 10));
        send_key(host, key);
        EXPECT_EQ(log.entries, (std::vector<std::string>{"hovering 200,80,0,255", "hovering 40,20,0,255",
                                                         "picked 40,20,0,255"}));
        EXPECT_FALSE(picker.is_picking());
        // Puts the cursor back so that the next round starts with the same first sample, 200,80.
        QCursor::setPos(origin + QPoint(50, 40));
    }
    EXPECT_TRUE(host.keys.empty());

    // Shortcut overrides are accepted, so that keys are not taken as shortcuts.
    picker.pick(1);
    QKeyEvent overriding(QEvent::ShortcutOverride, Qt::Key_Escape, Qt::NoModifier);
    // Starting from an ignored event, the accepted state checked below can only come from its
    // delivery.
    overriding.ignore();
    QCoreApplication::sendEvent(&host, &overriding);
    EXPECT_TRUE(overriding.isAccepted());
    picker.abort_picking();
}

TEST(ColorPicker, AbortEndsSilentlyAndARestartRenewsTheGrab)
{
    pattern_widget pattern;
    QPoint const origin = pattern.mapToGlobal(QPoint(0, 0));
    recording_host host;
    vg::colorpicker picker(&host);
    signal_log log(picker);
    QCursor::setPos(origin + QPoint(50, 40));
    picker.pick(3);
    // The second pick restarts the running one: it reports a new first sample and holds the grab
    // again, and a single abort_picking is enough to end both.
    picker.pick(3);
    EXPECT_EQ(QWidget::mouseGrabber(), &host);
    EXPECT_TRUE(host.hasMouseTracking());
    picker.abort_picking();
    EXPECT_EQ(log.entries.size(), 2u) << "two starts, no end signal";
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    send_key(host, Qt::Key_B);
    EXPECT_EQ(host.keys, (std::vector<int>{Qt::Key_B}));
}

TEST(ColorPicker, NothingUnderTheCursorKeepsTheLastColour)
{
    pattern_widget pattern;
    QPoint const origin = pattern.mapToGlobal(QPoint(0, 0));
    recording_host host;
    vg::colorpicker picker(&host);
    signal_log log(picker);
    QCursor::setPos(origin + QPoint(50, 40));
    picker.pick(1);
    // The pattern covers 200..299 by 150..249, so this point lies outside it. The move reports
    // nothing, and the release picks the colour of the last successful sample.
    send_mouse(host, QEvent::MouseMove, QPoint(700, 500));  // no window there
    send_mouse(host, QEvent::MouseButtonRelease, QPoint(700, 500), Qt::LeftButton);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"hovering 200,80,0,255", "picked 200,80,0,255"}));
}

TEST(ColorPicker, EmptyGrabIsNoSample)
{
    recording_host host;
    vg::colorpicker picker(&host);
    signal_log log(picker);
    // The tests here call the sampling functions directly, without starting a pick, so sample_size
    // has to be set by hand.
    vg::colorpicker_details& details = *picker.details;

    EXPECT_FALSE(details.get_average_color(QPixmap()).isValid());
    QWidget empty;
    empty.resize(0, 0);
    details.sample_size = 5;
    EXPECT_FALSE(details.get_widget_color(&empty, QPoint(0, 0)).isValid());
    // A size of 1 is tried as well as 5, because both a single pixel and a square must yield an
    // invalid colour on an empty widget.
    details.sample_size = 1;
    EXPECT_FALSE(details.get_widget_color(&empty, QPoint(0, 0)).isValid());

    // Screen sampling off the screen grabs nothing: no report, the colour stays.
    vg::colorpicker_details screen(picker, &host, false);
    screen.sample_color = QColor(1, 2, 3);
    screen.sample_size = 5;
    screen.update_pick(QPoint(-500, -500));
    EXPECT_EQ(screen.sample_color, QColor(1, 2, 3));
    EXPECT_TRUE(log.entries.empty());
}

TEST(ColorPicker, MagnifierFollowsTheCursor)
{
    pattern_widget pattern;
    QPoint const origin = pattern.mapToGlobal(QPoint(0, 0));
    recording_host host;
    vg::colorpicker picker(&host);
    // Asks for the magnifier before the pick starts; it still takes a sample size above 1 for one
    // to be created.
    picker.show_overlay(true);

    QCursor::setPos(origin + QPoint(10, 10));
    picker.pick(1);
    EXPECT_EQ(picker.details->overlay_widget, nullptr) << "a single pixel shows no magnifier";

    picker.pick(5);
    vg::colorpicking_overlay* overlay = picker.details->overlay_widget;
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->objectName(), "colorpicking_overlay");
    // Five cells of 11 pixels and a border of 10 on both sides make 55 + 20 = 75.
    EXPECT_EQ(overlay->size(), QSize(75, 75));
    // The normal place is 10 pixels right of and below the cursor, so (10,10) gives (20,20).
    EXPECT_EQ(overlay->pos(), origin + QPoint(20, 20));
    EXPECT_EQ(overlay->cell_count, 5);
    EXPECT_EQ(overlay->ring_color, QColor(40, 20, 0));

    // Near the right or the bottom edge it goes to the other side. (The
    // cursor stays off the magnifier: under it the search takes the first
    // top-level widget that contains the point, visible or not.)
    send_mouse(host, QEvent::MouseMove, origin + QPoint(95, 5));
    EXPECT_EQ(overlay->pos(), origin + QPoint(95 - 75, 15));
    send_mouse(host, QEvent::MouseMove, origin + QPoint(5, 95));
    EXPECT_EQ(overlay->pos(), origin + QPoint(15, 95 - 75));

    // 11 screen pixels per sample pixel inside a 10-pixel border, black
    // grid lines between them.
    QImage const image = overlay->grab().toImage();
    QImage const sample = overlay->sample_pixmap.toImage();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(image.pixelColor(10 + 11 * i + 5, 10 + 5).rgb(), sample.pixelColor(i, 0).rgb()) << i;
        EXPECT_EQ(image.pixelColor(10 + 11 * i + 10, 10 + 5), QColor(Qt::black)) << i;
    }

    picker.abort_picking();
    // The overlay is hidden rather than deleted at the end of a pick, so the pointer remains
    // usable for the checks that follow.
    EXPECT_FALSE(overlay->isVisible());

    picker.show_overlay(false);
    picker.pick(5);
    EXPECT_FALSE(overlay->isVisible());
    picker.abort_picking();
}

}  // namespace
