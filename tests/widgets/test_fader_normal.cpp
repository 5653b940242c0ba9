/*
 * Checks the fader through its pixels and its callback. The expected picture is cut from the image
 * strip the widget itself shows and is compared with a grab of the widget. For the callback, the
 * tests move the slider, paint with grab() and then run the event loop, in that order, because the
 * paint picks up the move and the report follows in a later event.
 */
#include <vg/widgets/fader_normal.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPainter>

#include <cmath>
#include <vector>

namespace {

// Paints the fader over black and returns what it drew.
QImage painted(vg::fader& fader)
{
    // The black ground covers more than the 230 x 22 widget, so transparent strip pixels blend
    // over the same colour as in expected_frame().
    fader.on_paint_before = [](QPainter& p, int&, int&) { p.fillRect(0, 0, 300, 100, Qt::black); };
    return fader.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Frame k of a strip, (10, 40 k + 9, 230, 22), over black.
QImage expected_frame(QString const& path, int k, qreal opacity)
{
    // The same format as painted() returns, since QImage equality also compares formats.
    QImage expected(230, 22, QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::black);
    QPainter p(&expected);
    p.setOpacity(opacity);
    p.drawImage(QRect(0, 0, 230, 22), QImage(path), QRect(10, 40 * k + 9, 230, 22));
    return expected;
}

TEST(FaderNormal, SizeStyleAndStrip)
{
    for (bool mark : {true, false}) {
        vg::fader_normal fader(false, mark, 0, 100, 20);
        EXPECT_EQ(fader.size(), QSize(230, 22));
        EXPECT_EQ(fader.sizeHint(), QSize(230, 22));
        EXPECT_EQ(fader.value(), 20);
        EXPECT_EQ(fader.orientation(), Qt::Horizontal);
        EXPECT_EQ(fader.styleSheet(),
                  "QSlider::groove:horizontal{height: 14px; background: rgba(255,255,255,64); margin: 2px 0;}"
                  "QSlider::handle:horizontal{background: rgba(127,127,127,127); width: 35px; margin: -2px 0;}"
                  "QToolTip{border:1px solid rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}");
        QImage const strip(mark ? ":/gui/fader/fader_normal_center_mark.png"
                                : ":/gui/fader/fader_normal_no_center_mark.png");
        // 121 frames of 40 pixels each, numbered 0 to 120, make 4840 rows.
        EXPECT_EQ(strip.size(), QSize(250, 40 * 121));
        EXPECT_EQ(fader.image, strip.convertToFormat(fader.image.format())) << mark;
    }
}

TEST(FaderNormal, PaintsTheFrameOfItsPosition)
{
    QString const strip = ":/gui/fader/fader_normal_no_center_mark.png";
    // A strip that fails to load would leave both frames plain black, and this check would catch
    // it.
    EXPECT_NE(expected_frame(strip, 0, 1), expected_frame(strip, 120, 1));
    // The frame is the value's share of the range times 120: (50 + 50) / 200 is 0.5, so frame 60.
    // A logarithmic fader takes the share of the logarithms, so 10 between 1 and 100 is also
    // halfway.
    struct {
        bool logarithmic;
        double minimum, maximum, value;
        bool enabled;
        int frame;
    } const cases[] = {
        {false, -50, 150, -50, true, 0},
        {false, -50, 150, 150, true, 120},
        {false, -50, 150, 50, true, 60},
        {false, -50, 150, 50, false, 60},  // half opacity
        {true, 1, 100, 1, true, 0},
        {true, 1, 100, 100, true, 120},
        {true, 1, 100, 10, true, 60},
    };
    for (auto const& c : cases) {
        vg::fader_normal fader(c.logarithmic, false, c.minimum, c.maximum, c.value);
        fader.setEnabled(c.enabled);
        EXPECT_EQ(painted(fader), expected_frame(strip, c.frame, c.enabled ? 1.0 : 0.5))
            << c.value << (c.logarithmic ? " log" : "") << (c.enabled ? "" : " disabled");
    }
}

TEST(FaderNormal, ReportsAMoveOnceFromTheEventLoopAfterThePaint)
{
    vg::fader_normal fader(false, false, 0, 100, 10);
    std::vector<float> reports;
    fader.on_value_changed = [&](float v) { reports.push_back(v); };

    fader.grab();
    QCoreApplication::processEvents();
    EXPECT_TRUE(reports.empty()) << "a linear fader's first paint reports nothing";

    fader.setValue(20);  // a drag moves the position only
    fader.grab();
    EXPECT_TRUE(reports.empty()) << "never inside the paint";
    QCoreApplication::processEvents();
    EXPECT_EQ(reports, (std::vector<float>{20}));
    fader.grab();
    QCoreApplication::processEvents();
    EXPECT_EQ(reports.size(), 1u) << "once";

    // A logarithmic fader reports the value of the painted position.
    vg::fader_normal log_fader(true, false, 1, 1000, 10);
    std::vector<float> log_reports;
    log_fader.on_value_changed = [&](float v) { log_reports.push_back(v); };
    // setValue() takes a slider position, which on a logarithmic fader is not the value: position
    // 200000 has to come back as 100.
    log_fader.setValue(200000);
    log_fader.grab();
    QCoreApplication::processEvents();
    EXPECT_EQ(log_reports, (std::vector<float>{100}));
}

TEST(FaderNormal, NoReportAfterTheFaderIsGone)
{
    std::vector<float> reports;
    auto* fader = new vg::fader_normal(false, false, 0, 100, 10);
    fader->on_value_changed = [&](float v) { reports.push_back(v); };
    fader->setValue(30);
    fader->grab();
    // The paint has queued a report but the event loop has not run yet, so deleting the fader must
    // also drop the pending call.
    delete fader;
    QCoreApplication::processEvents();
    EXPECT_TRUE(reports.empty());
}

}  // namespace
