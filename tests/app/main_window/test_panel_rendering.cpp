// The Navigator and Photo panels of every variant, shown: 400 pixels wide,
// every control inside its frame and at least as large as it needs. With
// HALVERN_PANEL_RENDERS set to a folder, the panels are written there as
// PNG files to look at.

#include "app/support/main_window_builder.h"

#include "main_window/panels.h"
#include "viewport/vg_graphics_view.h"

#include <vg/core/global_storage.h>
#include <vg/widgets/button_dark.h>
#include <vg/widgets/fold_out_panel.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QSettings>

#include <string>

namespace {

char const* variant_name(product_variant variant)
{
    switch (variant) {
    case product_variant::photo_and_mask:
        return "photo_and_mask";
    case product_variant::ai:
        return "ai";
    case product_variant::chroma_key:
        return "chroma_key";
    }
    return "";
}

TEST(PanelRendering, NavigatorAndPhotoPanelsFitTheirFrames)
{
    QSettings().clear();
    QString const renders = qEnvironmentVariable("HALVERN_PANEL_RENDERS");
    struct configuration {
        product_variant variant;
        // Under remote control with a background image: the pipette and the
        // header captions show too.
        bool everything_shown;
    };
    for (configuration const& config :
         {configuration{product_variant::photo_and_mask, false}, configuration{product_variant::ai, false},
          configuration{product_variant::chroma_key, false}, configuration{product_variant::photo_and_mask, true}}) {
        product_variant const variant = config.variant;
        if (config.everything_shown)
            vg::global_storage<std::string, bool>::insert("in_remote_mode", true);
        auto window = test_support::build_main_window(variant);
        vg::global_storage<std::string, bool>::erase("in_remote_mode");
        ASSERT_TRUE(test_support::activate(*window));
        QTest::qWait(400);  // the folds' opening animation
        if (config.everything_shown) {
            window->view->background_type = 3;
            window->display_shift_scale();
            QCoreApplication::processEvents();
        }
        QString const name = QString::fromLatin1(variant_name(variant)) + (config.everything_shown ? "_all" : "");
        struct panel {
            vg::widget_fold* fold;
            char const* name;
        };
        for (panel const& each : {panel{window->fold_navigator, "navigator"}, panel{window->fold_photo, "photo"}}) {
            QWidget* frame = each.fold->parentWidget()->parentWidget();
            EXPECT_EQ(frame->width(), 400) << each.name;
            QRect const inside = frame->rect();
            for (QWidget* child : frame->findChildren<QWidget*>()) {
                if (!child->isVisibleTo(frame) || child->parentWidget() == &each.fold->body)
                    continue;
                QRect const placed(child->mapTo(frame, QPoint(0, 0)), child->size());
                EXPECT_TRUE(inside.contains(placed))
                    << name.toStdString() << " " << each.name << ": " << child->metaObject()->className() << " "
                    << child->toolTip().left(30).toStdString() << " at " << placed.x() << "," << placed.y() << " "
                    << placed.width() << "x" << placed.height();
                if (qobject_cast<QLabel*>(child) || qobject_cast<QAbstractButton*>(child)) {
                    EXPECT_GE(child->width(), child->minimumSizeHint().width())
                        << name.toStdString() << " " << each.name << ": " << child->metaObject()->className()
                        << " " << child->toolTip().left(30).toStdString();
                }
            }
            QImage const picture = frame->grab().toImage();
            EXPECT_EQ(picture.width(), 400);
            if (!renders.isEmpty())
                picture.save(QDir(renders).filePath(QStringLiteral("%1_%2.png").arg(each.name, name)));
        }
    }
    QSettings().clear();
}

}  // namespace

namespace {

TEST(PanelButtons, IconButtonsAre23By22)
{
    std::unique_ptr<vg::button_dark> plain(make_button_with_icon(QString()));
    EXPECT_EQ(plain->size(), QSize(23, 22));
    EXPECT_EQ(plain->minimumSize(), QSize(23, 22));
    EXPECT_EQ(plain->parent(), nullptr);
    std::unique_ptr<vg::button_dark> open(make_button_with_icon(":/images/icon_open.png"));
    EXPECT_EQ(open->maximumSize(), QSize(23, 22));
    // The icon draws: the face differs from the plain button's.
    EXPECT_NE(open->grab().toImage(), plain->grab().toImage());
}

}  // namespace
