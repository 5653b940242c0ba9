#include "output/hv_dialog_saving.h"

#include "main_window/main_window.h"

#include <vg/widgets/button_dark.h>
#include <vg/widgets/grid_layout.h>

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QStyle>
#include <QScreen>
#include <QStyleFactory>

#include <chrono>

hv_dialog_saving::hv_dialog_saving(MainWindow* window) : QDialog(window)
{
    namespace property = vg::qt::property;

    setStyleSheet(QStringLiteral("background-color: rgb(47,47,47); color: rgb(198,213,210); "
                                 "border-color: rgb(99,99,99); font-weight: bold; font-size: 12px;"));
    setFixedSize(285, 130);
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    setSizeGripEnabled(false);
    setWindowTitle(tr("Saving..."));
    setWindowModality(Qt::ApplicationModal);

    auto* column = new vg::qt::layout(1, false);

    auto* caption = new QLabel(tr("Saving... please wait."));
    caption->setAlignment(Qt::AlignHCenter);
    caption->setStyleSheet(QStringLiteral("font-size:14px;"));
    column->add(caption, property::margin(15, 10), property::row_height = 20);

    progress = new QProgressBar;
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("fusion"))) {
        fusion->setParent(progress);
        progress->setStyle(fusion);
    }
    progress->setStyleSheet(QString());
    column->add(progress, property::margin(15, 10), property::margin_left = 0, property::margin_bottom = 0);

    auto* bottom_row = new vg::qt::layout(0, false);
    time_label = new QLabel;
    time_label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    bottom_row->add(time_label);
    cancel = new vg::button_dark(tr("Cancel"), nullptr);
    bottom_row->add(cancel, property::column_width = 100, property::margin_right = 0);
    column->add(bottom_row, property::margin(15, 10), property::row_height = 30, property::margin_bottom = 0);

    setLayout(column);

    connect(cancel, &QAbstractButton::clicked, this, [this] {
        cancelled = true;
        hide();
    });
    QDialog::hide();
}

void hv_dialog_saving::show(bool with_progress)
{
    cancel->setVisible(with_progress);
    time_label->setVisible(with_progress);
    if (!with_progress) {
        progress->setRange(0, 0);
        progress->reset();
    }
    time_label->clear();
    cancelled = false;
    QDialog::show();
    clock.start = vg::scoped_timer::clock::now();
}

void hv_dialog_saving::calc_eta()
{
    auto const elapsed =
        std::chrono::duration_cast<std::chrono::microseconds>(vg::scoped_timer::clock::now() - clock.start);
    float const t = static_cast<float>(elapsed.count()) / 1000000.0f;
    float const v = static_cast<float>(progress->value());
    float const m = static_cast<float>(progress->maximum());
    float const estimate = t / (v / m);
    // A NaN estimate (nothing done yet) shows the time so far.
    float const total = estimate > t ? estimate : t;
    time_label->setText(QStringLiteral("%1s / ~%2s").arg(t, 0, 'f', 1).arg(total, 0, 'f', 1));
}

void hv_dialog_saving::centre_over(QWidget const* window)
{
    QRect const outer = window->geometry();
    QRect moved = geometry();
    moved.moveTopLeft(QPoint(outer.center().x() - moved.width() / 2, outer.center().y() - moved.height() / 2));
    QScreen const* screen = window->screen();
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen != nullptr && screen->availableGeometry().contains(moved))
        move(moved.topLeft());
}
