// The Navigator and Photo panels of every variant, shown: 400 pixels wide,
// every control inside its frame and at least as large as it needs. With
// HALVERN_PANEL_RENDERS set to a folder, the panels are written there as
// PNG files to look at.

#include "app/support/main_window_builder.h"

#include "main_window/panels.h"
#include "main_window/widget_theme.h"
#include "viewport/vg_graphics_view.h"
#include "viewport/vg_graphics_view_navigation.h"
#include "support/contrast.h"

#include <vg/core/global_storage.h>
#include <vg/widgets/button_dark.h>
#include <vg/widgets/checkbox.h>
#include <vg/widgets/combobox.h>
#include <vg/widgets/fader_normal.h>
#include <vg/widgets/fold_out_panel.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>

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

namespace {

void lowest_in(QLayout* layout, QWidget* body, int& lowest)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* widget = item->widget()) {
            if (widget->isVisibleTo(body))
                lowest = std::max(lowest, widget->mapTo(body, QPoint(0, widget->height())).y());
        } else if (QLayout* inner = item->layout()) {
            lowest_in(inner, body, lowest);
        }
    }
}

// Pixels of a panel's body below its lowest visible control: a band that
// shows nothing is a blank area.
int blank_band_below_controls(vg::widget_fold* fold)
{
    int lowest = 0;
    lowest_in(fold->body.layout(), &fold->body, lowest);
    return fold->body.height() - lowest;
}

// The kinds of background tell apart at a glance, and the Background, Save
// and Theme panels keep no blank band, whichever kind is shown and whether
// themes exist or not.
TEST(PanelRendering, BackgroundKindsAndPanelHeights)
{
    QSettings().clear();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(qRgb(90, 140, 200));
    QString const background = dir.filePath("sky.png");
    ASSERT_TRUE(picture.save(background));

    auto window = test_support::build_main_window();
    ASSERT_TRUE(test_support::activate(*window));
    test_support::let_view_restore_run();

    auto centre_grey = [](vg::button_dark* button) {
        QImage const face = button->grab().toImage();
        return qGray(face.pixel(face.width() / 2, face.height() / 2));
    };
    EXPECT_GT(centre_grey(window->b_background_white), 200);
    EXPECT_LT(centre_grey(window->b_background_black), 40);

    // The body ends with the grid's bottom margin (10) under the controls.
    EXPECT_LE(blank_band_below_controls(window->fold_background), 10);
    EXPECT_LE(blank_band_below_controls(window->fold_save), 10);

    // The image kind: the blur row shows whole, the output sizes go.
    window->load_background(background, true, true);
    window->b_background_image->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->fader_background_blur->isVisible());
    EXPECT_LE(blank_band_below_controls(window->fold_background), 10);
    EXPECT_GE(blank_band_below_controls(window->fold_background), 0);
    EXPECT_LE(blank_band_below_controls(window->fold_save), 10);
    EXPECT_GE(blank_band_below_controls(window->fold_save), 0);
    window->b_background_white->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->fader_background_blur->isVisible());
    EXPECT_LE(blank_band_below_controls(window->fold_background), 10);

    // No themes: a line of text says what the panel is for, at its height.
    auto* hint = window->fold_theme->findChild<QLabel*>("theme_empty_hint");
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisible());
    int const empty_height = window->fold_theme->height();
    window->add_theme(background, QString());
    QCoreApplication::processEvents();
    EXPECT_FALSE(hint->isVisible());
    EXPECT_GT(window->fold_theme->height(), empty_height);
    auto* entry = window->fold_theme->findChild<widget_theme*>();
    ASSERT_NE(entry, nullptr);
    QRect const placed(entry->mapTo(&window->fold_theme->body, QPoint(0, 0)), entry->size());
    EXPECT_TRUE(window->fold_theme->body.rect().contains(placed));
    QSettings().clear();
}

QRect placed_in(QWidget* widget, QWidget* frame)
{
    return QRect(widget->mapTo(frame, QPoint(0, 0)), widget->size());
}

// The mask values stand in columns: their faders start at one x, their
// number fields at another, nothing overlaps and all lies inside the panel;
// the path field keeps a path clear of its frame, short or long.
TEST(PanelRendering, MaskValuesInColumnsAndPathClearOfTheFrame)
{
    QSettings().clear();
    auto window = test_support::build_main_window();
    ASSERT_TRUE(test_support::activate(*window));
    QTest::qWait(400);  // the folds' opening animation
    MainWindow& w = *window;
    QWidget* frame = w.fold_mask->parentWidget();
    QRect const inside = frame->rect();

    struct value_row {
        QWidget* fader;
        QWidget* field;
    };
    value_row const rows[] = {{w.fader_stain_remover, w.le_stain_remover},
                              {w.fader_hole_remover, w.le_hole_remover},
                              {w.fader_mask_enlarge, w.le_mask_enlarge},
                              {w.fader_mask_blur, w.le_mask_blur}};
    for (value_row const& row : rows) {
        QRect const fader = placed_in(row.fader, frame);
        QRect const field = placed_in(row.field, frame);
        EXPECT_EQ(fader.left(), placed_in(rows[0].fader, frame).left());
        EXPECT_EQ(field.left(), placed_in(rows[0].field, frame).left());
        EXPECT_GT(field.left(), fader.right());
        EXPECT_TRUE(inside.contains(fader) && inside.contains(field));
    }
    for (QWidget* extra : {static_cast<QWidget*>(w.b_show_stain_remover), static_cast<QWidget*>(w.cb_mask_blur_alt)}) {
        QRect const placed = placed_in(extra, frame);
        EXPECT_TRUE(inside.contains(placed));
        EXPECT_GT(placed.left(), placed_in(w.le_stain_remover, frame).right());
    }
    EXPECT_GT(placed_in(w.le_brush_smoothness, frame).left(), placed_in(w.fader_brush_smoothness, frame).right());
    EXPECT_TRUE(inside.contains(placed_in(w.le_brush_smoothness, frame)));

    // No text pixel in the two columns next to the frame, on either side.
    for (QString const& path : {QStringLiteral("/Shots/a.png"),
                                QStringLiteral("/home/studio/Shots/2024-05-17 Portraits/IMG_4711 mask.CR2")}) {
        w.le_file_mask->setText(path);
        QImage const field = w.le_file_mask->grab().toImage();
        int text_pixels_at_the_frame = 0;
        for (int y = 2; y < field.height() - 2; ++y)
            for (int x : {1, 2, field.width() - 3, field.width() - 2})
                text_pixels_at_the_frame += qGray(field.pixel(x, y)) > 110;
        EXPECT_EQ(text_pixels_at_the_frame, 0) << path.toStdString();
    }
    w.le_file_mask->clear();
    QSettings().clear();
}

// Without a background image the background view shows its placeholder:
// in the navigator it fits whole, frame and text inside the view, and no
// frame of the main view's part is drawn across it.
TEST(PanelRendering, NavigatorShowsTheWholeBackgroundPlaceholder)
{
    QSettings().clear();
    auto window = test_support::build_main_window();
    ASSERT_TRUE(test_support::activate(*window));
    test_support::let_view_restore_run();
    window->b_view_background->click();
    QTest::qWait(100);
    window->navigation_view->fit();
    QCoreApplication::processEvents();
    QImage const shot = window->navigation_view->viewport()->grab().toImage();

    QRect outline, bright;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            QRgb const p = shot.pixel(x, y);
            if (std::abs(qRed(p) - 140) <= 6 && qRed(p) == qGreen(p) && qGreen(p) == qBlue(p))
                outline |= QRect(x, y, 1, 1);
            if (qGray(p) > 200)
                bright |= QRect(x, y, 1, 1);
        }
    ASSERT_FALSE(outline.isEmpty());
    ASSERT_FALSE(bright.isEmpty());
    EXPECT_TRUE(shot.rect().adjusted(1, 1, -1, -1).contains(outline));
    EXPECT_TRUE(outline.adjusted(2, 2, -2, -2).contains(bright));
    QSettings().clear();
}

// The zoom list marks the step the view is at, in a colour that stands out
// from the list; the box keeps the exact zoom; other zooms mark none.
TEST(PanelRendering, ZoomListMarksTheCurrentStep)
{
    QSettings().clear();
    auto window = test_support::build_main_window();
    ASSERT_TRUE(test_support::activate(*window));
    test_support::let_view_restore_run();
    vg::combobox* const box = window->combo_zoom;

    window->zoom(50);
    QString const shown = box->lineEdit()->text();
    box->showPopup();
    QCoreApplication::processEvents();
    QAbstractItemView* list = box->view();
    ASSERT_TRUE(list->isVisible());
    QModelIndexList const selected = list->selectionModel()->selectedIndexes();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.front().data(Qt::UserRole).toInt(), 50);
    EXPECT_EQ(box->lineEdit()->text(), shown);
    QImage const picture = list->viewport()->grab().toImage();
    QRect const marked = list->visualRect(selected.front());
    QRect const other = list->visualRect(box->model()->index(0, 0));
    QRgb const marked_colour = picture.pixel(marked.right() - 3, marked.center().y());
    QRgb const other_colour = picture.pixel(other.right() - 3, other.center().y());
    EXPECT_GE(test_support::contrast_ratio(marked_colour, other_colour), 3.0);
    box->hidePopup();

    window->zoom(37);
    box->showPopup();
    QCoreApplication::processEvents();
    EXPECT_TRUE(list->selectionModel()->selectedIndexes().isEmpty());
    box->hidePopup();
    QSettings().clear();
}

}  // namespace
