#include <vg/widgets/button.h>
#include <vg/widgets/combobox.h>
#include <vg/widgets/dark_palette.h>
#include <vg/widgets/fader.h>
#include <vg/widgets/fold_out_panel.h>
#include <vg/widgets/label.h>
#include <vg/widgets/radio.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QToolTip>

#include <functional>
#include <memory>

namespace {

// The brightest pixel in an area of a painted window: the colour of the text
// drawn there.
int brightest_grey(QImage const& image, QRect const& area)
{
    int best = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, qGray(image.pixel(x, y)));
    return best;
}

class DarkPalette : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vg::install_dark_palette(); }
};

// Widgets whose sheets leave the text colour to the palette: under Qt's
// default one they draw black text on the dark background.
TEST_F(DarkPalette, TextLeftToThePaletteIsLight)
{
    struct text_case {
        char const* name;
        std::function<QWidget*()> make;
        // Where the text is, when the widget also draws light pictures.
        std::function<QRect(QWidget*)> text_area = [](QWidget* w) { return w->rect(); };
    };
    text_case const cases[] = {
        {"vg::label", [] { return new vg::label("Label"); }},
        {"QLabel", [] { return new QLabel("Label"); }},
        {"vg::button", [] { return new vg::button("Button", nullptr); }},
        {"vg::button_html", [] { return new vg::button_html("<b>Html</b>", nullptr); }},
        {"vg::radio", [] { return new vg::radio("Radio"); }},
        {"closed vg::combobox",
         [] {
             auto* c = new vg::combobox(false, nullptr);
             c->addItem("Item");
             return c;
         },
         [](QWidget* w) { return QRect(2, 2, w->width() - 30, w->height() - 4); }},
        {"captions of vg::fader_normal_vertical_texts",
         [] { return new vg::fader_normal_vertical_texts(0, 100, 0, false, false, "Top", "Bottom"); },
         [](QWidget* w) { return QRect(0, 0, w->width(), 20); }},
    };
    for (auto const& c : cases) {
        QWidget window;
        QPalette background = window.palette();
        background.setColor(QPalette::Window, QColor(47, 47, 47));
        window.setPalette(background);
        window.setAutoFillBackground(true);
        auto* layout = new QGridLayout(&window);
        QWidget* widget = c.make();
        layout->addWidget(widget);
        window.resize(window.sizeHint());
        QImage const image = window.grab().toImage();
        QRect const area = c.text_area(widget).translated(widget->geometry().topLeft());
        EXPECT_GT(brightest_grey(image, area), 150) << c.name;
    }
}

TEST_F(DarkPalette, ToolTipsAndFoldBodiesAreDark)
{
    EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipText), QColor(198, 213, 210));
    EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase), QColor(47, 47, 47));

    // The body of an open fold carries the content on the window's grey,
    // not on a light field under light text.
    vg::widget_fold fold("Panel", nullptr, 0, true);
    auto* grid = new QGridLayout;
    grid->addWidget(new vg::label("Content"), 0, 0);
    fold.set_content_layout(grid);
    fold.resize(200, fold.maximumHeight());
    QImage const image = fold.grab().toImage();
    QRect const body = fold.body.geometry();
    EXPECT_EQ(image.pixel(body.right() - 2, body.center().y()), qRgb(47, 47, 47));
}

}  // namespace
