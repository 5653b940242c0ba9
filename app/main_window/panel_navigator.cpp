// The Navigator: the overview of the main scene, the viewports' background
// brightness, the external preview, the pipette for the controller and the
// zoom controls, with the keyboard zoom steps and the start-up restore of
// the last zoom and view centre.

#include "main_window/main_window.h"
#include "frame/settings_value.h"
#include "main_window/panels.h"

#include "viewport/vg_dial.h"
#include "viewport/vg_graphics_view.h"
#include "viewport/vg_graphics_view_external.h"
#include "viewport/vg_graphics_view_navigation.h"

#include <vg/core/global_storage.h>
#include <vg/widgets/button_dark.h>
#include <vg/widgets/combobox.h>
#include <vg/widgets/fader.h>
#include <vg/widgets/fold_out_panel.h>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QTransform>
#include <QVBoxLayout>

#include <cmath>
#include <iostream>
#include <string>

namespace {

// Appended to the styles below because a tooltip takes over the style sheet of its widget. It has
// to stay above them: constants in one source file are initialised from top to bottom.
QString const tooltip_style =
    QStringLiteral("QToolTip{border:1px solid rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}");

QString const combo_zoom_style = QStringLiteral(
    "QComboBox{outline:0px;selection-background-color:rgb(0,0,0);font-size:11px;color:rgb(198,213,210);"
    "background-color:rgb(47,47,47);border-style: solid; border-color: rgb(55,63,61); border-width: 0px 2px 2px "
    "2px;}QComboBox QAbstractItemView{outline:0px;selection-background-color:rgb(200,210,200);selection-color:"
    "#000;background-color:rgb(47,47,47);color:rgb(198,213,210);border: 2px solid rgb(55,63,61);}QComboBox::drop-down{outline:0px;selection-"
    "background-color:rgb(0,0,0);border-width:0px;border-left:2px solid rgb(55,63,61);}QComboBox::down-arrow{"
    "image:url(:/images/Button_combo.png);width:20;}") + tooltip_style;

QString const zoom_1_1_style =
    QStringLiteral("QPushButton{font-size:11px;border-style: solid; border-color: rgb(55,63,61); border-width: 0px "
                   "2px 2px 0px;}") + tooltip_style;

QString const zoom_fit_style =
    QStringLiteral("QPushButton{font-size:11px;border-style: solid; border-color: rgb(55,63,61); border-width: 0px "
                   "2px 2px 0px; padding: 0em 0.5em 0em 0.5em;}") + tooltip_style;

// Passing no parent is fine if the button goes into a layout, which hands it to the panel's widget
// later.
vg::button_dark* make_round_icon_button(QString const& icon, QString const& tooltip, QWidget* parent)
{
    auto* button = new vg::button_dark(parent);
    button->set_icon(icon, -1, -1, 0xFFF0F0F0, 0xFF818885);
    button->setToolTip(tooltip);
    button->setFixedSize(31, 31);
    return button;
}

// The knob stands on the brightness picture.
void paint_brightness_background(QPainter& painter, int& x, int& y)
{
    // Loaded at the first paint and kept for all later ones; as a local static it is not read
    // before the application runs. x and y are results, handed back to the dial.
    static QImage const picture(QStringLiteral(":/gui/poti/background.png"));
    painter.drawImage(0, 0, picture);
    x = 16;
    y = 0;
}

}  // namespace

// The view has to exist before this call, because the navigation view is built on it.
void MainWindow::add_navigation_cell(QVBoxLayout* column)
{
    fold_navigator = make_panel_fold(tr("Navigator"));
    auto* content = new QGridLayout;
    content->setHorizontalSpacing(0);
    content->setVerticalSpacing(0);
    content->setRowStretch(1, 1);
    content->setColumnStretch(3, 1);
    content->setColumnMinimumWidth(1, 97);

    navigation_view = new vg_graphics_view_navigation(view);
    navigation_view->setFixedSize(240, 150);
    navigation_view->setStyleSheet(QStringLiteral("border: 2px solid rgb(55,63,61);"));
    content->addWidget(navigation_view, 0, 0, 2, 1, Qt::AlignLeft | Qt::AlignTop);

    dial_background_color = new vg_dial(0, 255, 0);
    dial_background_color->setToolTip(tr("Change the background brightness of the viewport"));
    dial_background_color->setFixedSize(77, 61);
    dial_background_color->on_change = [this](float value) { on_background_color_changed(value); };
    dial_background_color->on_paint = paint_brightness_background;
    content->addWidget(dial_background_color, 0, 1, Qt::AlignHCenter);

    vg::button_dark* external = make_round_icon_button(
        QStringLiteral(":/images/icon_external_view.png"),
        tr("Open the external view.\nThe external view is a window that mirrors the viewport. It can be used e.g. "
           "to display a preview to the customer."),
        nullptr);
    connect(external, &QPushButton::clicked, this, [this] { on_external_view_clicked(); });
    content->addWidget(external, 1, 1, Qt::AlignHCenter);

    vg::button_dark* pick = make_round_icon_button(
        QStringLiteral(":/images/pipette.png"),
        tr("Pick a color for use in Burstline. Left click to pick, press Escape to abort."), this);
    // Picked colours only go to the controller.
    bool const remote = vg::global_storage<std::string, bool>::get("in_remote_mode", false);
    // The remote mode is read once, while the panel is built; a later change neither shows nor
    // enables the button.
    pick->setEnabled(remote);
    pick->setVisible(remote);
    connect(pick, &QPushButton::clicked, this, [this] { on_pick_color_clicked(); });
    content->addWidget(pick, 1, 2, Qt::AlignHCenter);

    auto* zoom_row = new QHBoxLayout;
    zoom_row->setContentsMargins(0, 0, 0, 0);
    zoom_row->setSpacing(0);

    combo_zoom = new vg::combobox(true);
    combo_zoom->setToolTip(tr("Change the viewport zoom level to the selected percentage"));
    // Each item carries its percentage as data, which is what zoom() receives. The list has to
    // stay in ascending order, because both zoom steps stop at the first item above a threshold.
    for (int percent : {1, 2, 5, 10, 25, 50, 100, 150, 200, 500, 1000})
        combo_zoom->addItem(QStringLiteral("%1%").arg(percent), percent);
    // No item is selected at first, so the box does not claim a step the view may not be at.
    combo_zoom->setCurrentIndex(-1);
    combo_zoom->setMaxVisibleItems(20);
    // An editable box can show a zoom that is not in the list, such as 37%, and the read-only line
    // edit keeps the user from typing. The order matters: lineEdit() is null until the box is
    // editable.
    combo_zoom->setEditable(true);
    combo_zoom->lineEdit()->setReadOnly(true);
    combo_zoom->setFixedSize(63, 18);
    combo_zoom->setStyleSheet(combo_zoom_style);
    // The open list marks the step the view is at, in the toolkit's
    // selection colours; the box keeps showing the exact zoom.
    combo_zoom->before_popup = [this] {
        // m11 is the horizontal scale, 1.0 meaning 100 %. The tolerance allows for rounding: 25.03
        // % still marks the 25 % item, while at 25.1 % nothing is marked.
        float const percent = float(view->transform().m11()) * 100;
        int step = -1;
        for (int i = 0; i < combo_zoom->count(); ++i)
            if (std::abs(combo_zoom->itemData(i).toFloat() - percent) < 0.05f)
                step = i;
        // Selecting an item replaces the text in the box, and index -1 empties it, so the exact
        // zoom is saved here and put back afterwards.
        QString const shown = combo_zoom->lineEdit()->text();
        combo_zoom->setCurrentIndex(step);
        combo_zoom->lineEdit()->setText(shown);
    };
    // activated comes from a choice by the user and not from setCurrentIndex(), so marking the
    // step before the list opens does not zoom.
    connect(combo_zoom, QOverload<int>::of(&QComboBox::activated), this,
            [this] { zoom(combo_zoom->currentData().toFloat()); });
    zoom_row->addWidget(combo_zoom);

    b_zoom_1_1 = new QPushButton(QStringLiteral("1:1"));
    b_zoom_1_1->setToolTip(tr("Set the viewport zoom level to 100%\n(each image pixel has the size of a screen "
                              "pixel, \"1:1\")"));
    b_zoom_1_1->setFixedSize(31, 18);
    b_zoom_1_1->setStyleSheet(zoom_1_1_style);
    connect(b_zoom_1_1, &QPushButton::clicked, this, [this] { on_zoom_1_1_clicked(); });
    zoom_row->addWidget(b_zoom_1_1);

    b_zoom_fit = new QPushButton(tr("Fit", "Button in Navigator panel"));
    b_zoom_fit->setToolTip(tr("Fix the image into the viewport"));
    b_zoom_fit->setFixedHeight(18);
    b_zoom_fit->setStyleSheet(zoom_fit_style);
    connect(b_zoom_fit, &QPushButton::clicked, this, [this] { fit(true); });
    zoom_row->addWidget(b_zoom_fit);

    fader_zoom = new vg::fader_small(10, 1000, 100, false);
    fader_zoom->setToolTip(tr("Move to change the viewport zoom level"));
    fader_zoom->on_value_changed = [this](float value) { zoom(value); };
    zoom_row->addWidget(fader_zoom);
    zoom_row->addStretch(1);
    content->addLayout(zoom_row, 2, 0, Qt::AlignLeft | Qt::AlignBottom);

    add_panel(column, fold_navigator, content, true);
}

void MainWindow::on_background_color_changed(float value)
{
    // One number serves all three channels, since arg() replaces every %1: a value of 128 gives
    // rgb(128,128,128).
    int const grey = int(value);
    view->setStyleSheet(QStringLiteral("background:rgb(%1,%1,%1);border-style:none;").arg(grey));
    if (external_view != nullptr) {
        // Added to the present style sheet so that its other rules stay; of several background
        // declarations the last one counts.
        external_view->setStyleSheet(external_view->styleSheet() +
                                     QStringLiteral("background:rgb(%1,%1,%1);").arg(grey));
        external_view->fit();
        external_view->update();
        external_view->fit();
    }
    update();
    // Stores the raw slider position rather than the grey value, so whatever reads it back has to
    // use the same scale.
    settings.setValue(QStringLiteral("background_color"), dial_background_color->QAbstractSlider::value());
}

void MainWindow::on_external_view_clicked()
{
    if (external_view == nullptr) {
        std::cerr << "window_external_view is nullptr!!" << std::endl;
        return;
    }
    if (external_view->isVisible()) {
        external_view->hide();
    } else {
        // Shown before it is fitted, because the viewport may not have its final size while the
        // window is hidden. Closing it this way only hides the window, so the next click brings
        // the same one back.
        external_view->show();
        external_view->fitInView(external_view->sceneRect(), Qt::KeepAspectRatio);
    }
    external_view->fit();
}

void MainWindow::on_pick_color_clicked()
{
    colorpicker.show_overlay(true);
    // The overlay is shown on every click, but a click during a running pick does not start a
    // second one.
    if (!colorpicker.is_picking())
        colorpicker.pick(5);
}

void MainWindow::on_zoom_1_1_clicked()
{
    QTransform t = view->transform();
    // Replaces the horizontal and vertical scale by 1 and keeps the other entries. The false below
    // makes the matrix replace the old one instead of being multiplied onto it.
    t.setMatrix(1, t.m12(), t.m13(), t.m21(), 1, t.m23(), t.m31(), t.m32(), t.m33());
    view->setTransform(t, false);
    // The transform was set directly and not through zoom(), so the change has to be announced
    // here.
    zoom_changed();
}

void MainWindow::add_zoom_shortcuts()
{
    // The second sequence is Ctrl together with the plus key. Both act while this window is
    // active, whichever child has the focus.
    for (char const* keys : {"+", "Ctrl++"}) {
        auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(keys)), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { zoom_step_in(); });
    }
    for (char const* keys : {"-", "Ctrl+-"}) {
        auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(keys)), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { zoom_step_out(); });
    }
}

void MainWindow::zoom_step_in()
{
    if (combo_zoom->count() == 0)
        return;
    // The margin keeps a zoom that is off by rounding from finding its own step again: 99.99 %
    // gives 100.09 and goes on to 150. From 37 % the step leads to 50, and at 1000 % no item is
    // larger and nothing happens.
    double const threshold = view->transform().m11() * 100 + 0.1;
    for (int i = 0; i < combo_zoom->count(); ++i) {
        float const percent = combo_zoom->itemData(i).toFloat();
        if (percent > threshold) {
            zoom(percent);
            return;
        }
    }
}

void MainWindow::zoom_step_out()
{
    if (combo_zoom->count() == 0)
        return;
    // Here the margin is subtracted so that the current step itself is found and the one before it
    // taken. At 100 % the first item above 99.9 is 100, which leads to 50; at 120 % it is 150,
    // which leads to 100. At or below 1 % the first item is used.
    double const threshold = view->transform().m11() * 100 - 0.1;
    for (int i = 0; i < combo_zoom->count(); ++i)
        if (combo_zoom->itemData(i).toFloat() > threshold) {
            zoom(combo_zoom->itemData(i > 0 ? i - 1 : 0).toFloat());
            return;
        }
    // Beyond the last item (zoomed in further with the wheel): nothing.
}

// The defaults double as "nothing stored": restore_view() answers a zoom of 1 with a fit and a
// centre of (0, 0) with no centring.
MainWindow::stored_view_state MainWindow::stored_view() const
{
    // Any zoom: one the view cannot take is 100 % there.
    return {settings_value::read_float(settings, QStringLiteral("view_zoom"), 1.0f),
            settings_value::read_point(settings, QStringLiteral("view_center"), QPointF(0, 0))};
}

void MainWindow::queue_view_restore(stored_view_state stored)
{
    // Both lambdas hold their own copy of the stored state, since they run after the caller has
    // returned. The second timer starts once the border shrink is done, so the view is restored
    // 150 ms after this call at the earliest.
    QTimer::singleShot(100, this, [this, stored] {
        border_shrink(false, false);
        QTimer::singleShot(50, this, [this, stored] { restore_view(stored); });
    });
}

void MainWindow::restore_view(stored_view_state const& stored)
{
    // The stored zoom is a scale and zoom() takes a percentage: 0.5 becomes 50. Exactly 1 leads to
    // a fit.
    if (stored.zoom != 1.0f)
        zoom(stored.zoom * 100);
    else
        fit(true);
    // Centring follows the zoom, because the scale decides how far the view can scroll and so
    // which points it can bring to the middle.
    QPointF const centre = stored.centre;
    if (std::abs(centre.x()) > 1e-12 || std::abs(centre.y()) > 1e-12)
        view->centerOn(centre);
    // Marks the start-up fit as done, so that whoever sets the view up
    // afterwards (the tests do) can wait for it instead of guessing its time.
    setProperty("view_restored", true);
}
