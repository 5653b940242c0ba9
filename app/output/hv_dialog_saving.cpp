#include "output/hv_dialog_saving.h"

#include "main_window/main_window.h"

#include <vg/widgets/button_dark.h>
#include <vg/widgets/grid_layout.h>

#include <QDir>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QStyle>
#include <QScreen>
#include <QStyleFactory>

#include <algorithm>
#include <chrono>

namespace {

// The bar's own sheet, framed like the toolkit's fields; without one it
// would take the dialog's sheet and lose its frame and its colours. The
// percentage keeps at least 4.5:1 against the fill and the empty part.
QString const progress_style = QStringLiteral(
    "QProgressBar{border:1px solid rgb(99,99,99);border-radius:2px;background-color:rgb(38,38,38);"
    "color:rgb(230,235,233);text-align:center;font-size:12px;font-weight:bold;}"
    "QProgressBar::chunk{background-color:rgb(64,98,89);}");

}  // namespace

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

    // One column: the heading, the bar, then the time and Cancel. A cell's
    // margins lie inside its row, so each row is as high as its content and
    // the margins around it.
    auto* column = new vg::qt::layout(1, false);

    auto* caption = new QLabel(tr("Saving... please wait."));
    caption->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    caption->setStyleSheet(QStringLiteral("font-size:14px;"));
    column->add(caption, property::margin(14, 10, 4, 10), property::row_height = 40);
    caption_ = caption;

    progress = new QProgressBar;
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("fusion"))) {
        fusion->setParent(progress);
        progress->setStyle(fusion);
    }
    progress->setStyleSheet(progress_style);
    column->add(progress, property::margin(6, 15, 4, 15), property::row_height = 34);

    auto* bottom_row = new vg::qt::layout(0, false);
    time_label = new QLabel;
    time_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    bottom_row->add(time_label);
    cancel = new vg::button_dark(tr("Cancel"), nullptr);
    bottom_row->add(cancel, property::column_width = 100);
    column->add(bottom_row, property::margin(8, 15, 18, 15));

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
    if (waiting_since_)
        end_wait();
    waited_ = {};
    QDialog::show();
    clock.start = vg::scoped_timer::clock::now();
}

void hv_dialog_saving::wait_for_folder(QString const& folder)
{
    auto const now = vg::scoped_timer::clock::now();
    QString const shown = QDir::toNativeSeparators(folder);
    if (!waiting_since_ || shown != waited_folder_) {
        if (!waiting_since_)
            waiting_since_ = now;
        waited_folder_ = shown;
        caption_->setText(tr("Cannot reach this folder; waiting:"));
        // The end of a path tells one folder from its neighbours; its start
        // is in the tool tip.
        QFontMetrics const metrics(progress->font());
        progress->setFormat(metrics.elidedText(shown, Qt::ElideLeft, std::max(progress->width() - 12, 40)));
        setToolTip(tr("Cannot reach %1. The export goes on when it is back; Cancel stops it.").arg(shown));
    }
    long long const seconds =
        std::chrono::duration_cast<std::chrono::seconds>(now - *waiting_since_).count();
    time_label->setText(tr("waiting %1s").arg(seconds));
}

void hv_dialog_saving::end_wait()
{
    if (!waiting_since_)
        return;
    waited_ += vg::scoped_timer::clock::now() - *waiting_since_;
    waiting_since_.reset();
    waited_folder_.clear();
    caption_->setText(tr("Saving... please wait."));
    progress->setFormat(QStringLiteral("%p%"));
    setToolTip(QString());
    if (progress->value() > 0 && progress->maximum() > 0)
        calc_eta();
    else
        time_label->clear();
}

void hv_dialog_saving::calc_eta()
{
    // The label counts the wait until the folder is back.
    if (waiting_since_)
        return;
    auto const elapsed =
        std::chrono::duration_cast<std::chrono::microseconds>(vg::scoped_timer::clock::now() - clock.start);
    float const t = static_cast<float>(elapsed.count()) / 1000000.0f;
    // Time spent waiting for a folder did no work: the rest is estimated
    // from the time that did.
    float const waited =
        static_cast<float>(std::chrono::duration_cast<std::chrono::microseconds>(waited_).count()) / 1000000.0f;
    float const v = static_cast<float>(progress->value());
    float const m = static_cast<float>(progress->maximum());
    float const estimate = (t - waited) / (v / m) + waited;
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
