// One rule for every disabled toolkit widget: its text takes the palette's
// disabled colour and its pictures (indicators, switch, arrow, knob, icon,
// an owner's painting) their muted form, so that nothing of it reaches the
// contrast of readable text against the window, while the enabled widget
// does; checked and unchecked still tell apart when disabled.

#include <vg/widgets/button.h>
#include <vg/widgets/button_dark.h>
#include <vg/widgets/button_toggle.h>
#include <vg/widgets/checkbox.h>
#include <vg/widgets/combobox.h>
#include <vg/widgets/dark_palette.h>
#include <vg/widgets/dial.h>
#include <vg/widgets/fader.h>
#include <vg/widgets/fader_normal.h>
#include <vg/widgets/label.h>
#include <vg/widgets/lineedit.h>
#include <vg/widgets/radio.h>

#include "support/contrast.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <functional>

namespace {

// Used both to paint the stage and as the reference in strongest. The two must agree, or the bare
// background would itself count as contrast.
QColor const window_colour(47, 47, 47);
// The contrast that readable text needs.
double const readable = 4.5;

// The widget alone on the window's grey, at its natural size.
QImage render(QWidget* widget, bool checked, bool enabled)
{
    // Adding the widget to the layout makes it a child of this local stage, so it is deleted when
    // the function returns. A caller must pass a new heap widget each time and not touch it
    // afterwards.
    QWidget stage;
    QPalette p = stage.palette();
    p.setColor(QPalette::Window, window_colour);
    stage.setPalette(p);
    stage.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&stage);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(widget);
    // For a widget that is not a button `checked` has no effect. The button is made checkable
    // first, because setChecked does nothing on one that is not.
    if (auto* button = qobject_cast<QAbstractButton*>(widget); button != nullptr && checked) {
        button->setCheckable(true);
        button->setChecked(true);
    }
    widget->setEnabled(enabled);
    stage.resize(stage.sizeHint());
    stage.show();
    // Lets the pending layout and paint events run before the picture is taken.
    QApplication::processEvents();
    return stage.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The strongest contrast of any pixel against the window's grey.
double strongest(QImage const& image)
{
    // Two equal colours have the ratio 1, so a widget that paints nothing visible ends at 1 and
    // misses the enabled limit.
    double best = 1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            best = std::max(best, test_support::contrast_ratio(image.pixel(x, y), window_colour.rgb()));
    return best;
}

class DisabledLook : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the palette is in place when the widgets
    // are built.
    static void SetUpTestSuite() { vg::install_dark_palette(); }
};

TEST_F(DisabledLook, EveryWidgetRecedesAndKeepsItsState)
{
    // The directory and its file vanish when this object is destroyed, so it has to outlive the
    // cases below, whose icon button is given the path.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString const icon = dir.filePath("icon.png");
    QImage white(16, 16, QImage::Format_ARGB32);
    white.fill(Qt::white);
    ASSERT_TRUE(white.save(icon));

    // Holds a factory instead of a widget because each render consumes one. Cases that leave out
    // the last fields are not checkable and must reach 4.5 when enabled.
    struct widget_case {
        char const* name;
        std::function<QWidget*()> make;
        bool checkable = false;
        // What the enabled widget must reach: readable text, or the 3:1 of a
        // picture without text.
        double enabled_contrast = readable;
    };
    widget_case const cases[] = {
        {"vg::button", [] { return new vg::button("Button", nullptr); }},
        {"vg::button_html", [] { return new vg::button_html("<b>Bold</b> text", nullptr); }},
        {"vg::button_custom",
         [] {
             auto* b = new vg::button_custom("", nullptr);
             // The callback draws with the same light pen in either state, so the muted form has
             // to come from the button around it. It captures its own button, which is valid for
             // as long as the button can call it.
             b->custom_paint = [b](QPainter& p) {
                 p.setPen(QColor(198, 213, 210));
                 p.drawText(b->rect(), Qt::AlignCenter, "Owner");
             };
             b->setFixedSize(80, 22);
             return b;
         }},
        {"vg::button_dark", [] { return new vg::button_dark("Dark", nullptr); }, true},
        {"vg::button_dark with icon",
         [icon] {
             // There is no caption here, so the enabled picture is held to 3.0 and not to 4.5.
             auto* b = new vg::button_dark(nullptr);
             b->set_icon(icon, -1, -1, vg::pixel_argb(0xfff0f0f0u), vg::pixel_argb(0xff818885u));
             b->setFixedSize(23, 22);
             return b;
         },
         false, 3.0},
        {"vg::button_dark_flat", [] { return new vg::button_dark_flat("Flat", nullptr); }, true},
        {"vg::button_dark_round", [] { return new vg::button_dark_round("Round", nullptr); }, true},
        {"vg::button_toggle", [] { return new vg::button_toggle("Toggle"); }, true},
        {"vg::button_toggle_switch", [] { return new vg::button_toggle_switch(); }, true},
        {"vg::checkbox", [] { return new vg::checkbox("Check"); }, true},
        {"vg::checkbox, indicator colour",
         [] {
             auto* c = new vg::checkbox("Colour");
             c->init(4, QColor(200, 60, 40), QString(), QString(), QColor(255, 255, 255));
             return c;
         },
         true},
        {"vg::radio", [] { return new vg::radio("Radio"); }, true},
        {"vg::label", [] { return new vg::label("Label"); }},
        {"vg::label, owner paint",
         [] {
             auto* l = new vg::label("");
             // Like the owner-painted button: the pen ignores the enabled state, and the label has
             // to mute the result.
             l->on_paint = [l](QPainter& p) {
                 p.setPen(QColor(198, 213, 210));
                 p.drawText(l->rect(), Qt::AlignCenter, "Painted");
             };
             l->setFixedSize(80, 20);
             return l;
         }},
        {"vg::clickable_label", [] { return new vg::clickable_label("Link", true); }},
        {"vg::lineedit", [] { return new vg::lineedit("Text", nullptr); }},
        {"vg::combobox",
         [] {
             auto* c = new vg::combobox(false, nullptr);
             c->addItem("Item");
             return c;
         }},
        {"vg::button_combobox",
         [] {
             auto* c = new vg::button_combobox("Combo");
             c->on_paint = [c](QPainter& p) {
                 p.setPen(QColor(198, 213, 210));
                 p.drawRect(c->rect().adjusted(0, 0, -1, -1));
                 p.drawText(c->rect(), Qt::AlignCenter, c->text);
             };
             c->setFixedSize(90, 22);
             return c;
         }},
        {"vg::dial",
         [] {
             auto* d = new vg::dial(0, 100, 50, nullptr);
             d->setFixedSize(39, 41);
             return d;
         }},
        {"vg::fader_small", [] { return new vg::fader_small(0, 100, 50, false); }},
        {"vg::fader_medium", [] { return new vg::fader_medium(0, 100, 50, false); }},
        {"vg::fader_normal", [] { return new vg::fader_normal(false, false, 0, 100, 50); }},
    };
    for (widget_case const& c : cases) {
        for (bool checked : {false, true}) {
            if (checked && !c.checkable)
                continue;
            std::string const name = std::string(c.name) + (checked ? ", checked" : "");
            // Two separate widgets are built, so no state carries over from the enabled picture to
            // the disabled one.
            double const enabled = strongest(render(c.make(), checked, true));
            double const disabled = strongest(render(c.make(), checked, false));
            EXPECT_GE(enabled, c.enabled_contrast) << name;
            EXPECT_LT(disabled, readable) << name;
            // Needed besides the fixed limit: an icon at 3.2 in both states would pass the two
            // checks above without receding at all.
            EXPECT_LT(disabled, enabled) << name;
        }
        if (c.checkable) {
            // Compares whole pictures of the disabled widget; one differing pixel is enough to
            // tell the states apart.
            EXPECT_NE(render(c.make(), false, false), render(c.make(), true, false)) << c.name;
        }
    }
}

}  // namespace
