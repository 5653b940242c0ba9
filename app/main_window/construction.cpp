#include "main_window/main_window.h"

#include "files/lut_loading.h"
#include "files/side_file_writer.h"
#include "output/hv_dialog_saving.h"
#include "viewport/scene_image.h"
#include "viewport/vg_graphics_view.h"
#include "viewport/vg_graphics_view_external.h"

#include <vg/frame/application_information_box.h>
#include <vg/frame/application_log.h>
#include <vg/widgets/button_dark.h>
#include <vg/widgets/bw_optimizer.h>
#include <vg/widgets/grid_layout.h>
#include <vg/widgets/label.h>
#include <vg/widgets/panel.h>
#include <vg/widgets/style_scrollbars.h>

#include <QApplication>
#include <QDataStream>
#include <QFontDatabase>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QIcon>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

namespace property = vg::qt::property;

vg::pixel_argb const icon_highlight = 0xfff0f0f0;
vg::pixel_argb const icon_normal = 0xff818885;

QString const operator_style = QStringLiteral(
    "font-size:24px;font-weight:bold;color:rgb(215,215,215);background-image:none;background-color:none;"
    "text-align:center;");

vg::button_dark* make_icon_button(QWidget* parent, QString const& icon, QString const& tooltip, bool multicolor)
{
    auto* button = new vg::button_dark(parent);
    if (multicolor)
        button->set_multicolor_icon(icon, -1, -1, icon_highlight, icon_normal);
    else
        button->set_icon(icon, -1, -1, icon_highlight, icon_normal);
    button->setToolTip(tooltip);
    return button;
}

vg::button_dark* make_header_button(QWidget* parent, QString const& icon, QString const& tooltip, bool multicolor)
{
    vg::button_dark* button = make_icon_button(parent, icon, tooltip, multicolor);
    button->set_type(QStringLiteral("header"));
    return button;
}

vg::label* make_operator_label(QWidget* parent, QString const& text)
{
    auto* label = new vg::label(text, parent);
    label->setStyleSheet(operator_style);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Folders held by the window end in "/".
QString as_folder(QString path)
{
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

}  // namespace

product_variant_flags MainWindow::chosen_variant()
{
    return flags_of(test_seams.variant.value_or(built_product_variant()));
}

QStringList MainWindow::process_arguments()
{
    return test_seams.arguments.value_or(QCoreApplication::arguments());
}

bool MainWindow::stored_geometry_is_whole(QByteArray const& bytes)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0;
    quint16 minor = 0;
    in >> magic >> major >> minor;
    if (magic != 0x1D9D0CB || major < 1 || major > 3)
        return false;
    QRect frame;
    QRect normal;
    qint32 screen = 0;
    quint8 maximized = 0;
    quint8 full_screen = 0;
    in >> frame >> normal >> screen >> maximized >> full_screen;
    if (major > 1) {
        qint32 screen_width = 0;
        in >> screen_width;
    }
    if (major > 2) {
        QRect restored;
        in >> restored;
    }
    return in.status() == QDataStream::Ok && normal.isValid();
}

MainWindow::initial_placement MainWindow::initial_geometry(QRect const& available)
{
    QSize const size(std::min(available.width(), 1300) - 20, std::min(available.height(), 940) - 60);
    return {size, available.width() <= 1129};
}

MainWindow::MainWindow(QWidget* parent) : vg::main_window(parent)
{
    // The members hold their initial values; the large tables are allocated.
    vg::button_dark::enable_padding = false;

    // Quitting waits for the side files still being written. Connected
    // before the window's first exiftool command: the exiftool processes
    // end on the same signal, after this.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [] { brush_file::side_files().wait_for_all(); });

    // Log window.
    add_log_shortcuts();
    // The log keeps the first registration for the whole process: it reaches
    // the window through the one instance.
    if (vg::application_log* log = vg::application_log::instance())
        log->add_command(QStringLiteral("multithreading"), [](QString const&) {
            if (MainWindow::instance != nullptr)
                MainWindow::instance->toggle_multithreading();
        });

    image_buffer.reserve(1000);

    QFontDatabase::addApplicationFont(QStringLiteral(":/images/FreeSans.ttf"));
    QFontDatabase::addApplicationFont(QStringLiteral(":/images/FreeSansBold.ttf"));
    // The bold file installs a style of "FreeSans": every heading that asks
    // for "FreeSansBold" gets it, not a fallback face.
    QFont::insertSubstitution(QStringLiteral("FreeSansBold"), QStringLiteral("FreeSans"));
    QApplication::setFont(QFont(QStringLiteral("FreeSans"), 12));

    // A server that cannot listen ends start-up here: nothing below runs and
    // the window is not used.
    if (!start_remote_mode(process_arguments()))
        return;
    // A picked colour may go to the controller (remote mode only).
    connect(&colorpicker, &vg::colorpicker::picked, this, &MainWindow::on_color_picked);

    instance = this;

    QScreen* const screen_of_window = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    initial_placement const placement = initial_geometry(screen_of_window->availableGeometry());
    resize(placement.size);
    setMinimumSize(1130, 400);
    if (placement.move_to_corner)
        move(10, 10);

    auto* central = new QWidget(this);
    central->setStyleSheet(QStringLiteral(
        "background-color:rgb(47,47,47);color:rgb(184,196,191);border-color:rgb(99,99,99);font-size:12px;"));
    auto* main_layout = new vg::qt::layout(central, 1, false);
    setCentralWidget(central);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons.icns")));

    external_view_color_managed = false;

    path_save = as_folder(restored_save_folder());

    dialog_saving = new hv_dialog_saving(this);
    // The changed folder is not passed on: each run lists the watched
    // folders afresh.
    connect(&newcomer_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { newcomer_detector(); });

    display_profile = monitor_profile.get_primary_display_profile();
    if (ai_integration_enabled)
        ml_integration.init();

    // Header bar, first row: reset and settings on the left, About and help
    // on the right.
    b_reset = make_icon_button(this, QStringLiteral(":/images/icon_undo.png"),
                               tr("Reset all values to their defaults"), false);
    b_settings = make_icon_button(this, QStringLiteral(":/images/icon_settings.png"),
                                  tr("Open the settings dialog"), false);
    b_about = make_icon_button(this, QStringLiteral(":/images/icon_about.png"),
                               tr("Show information about the application"), false);
    b_help = make_icon_button(this, QStringLiteral(":/images/icon_help.png"),
                              tr("Show documentation, shortcuts and usage information"), false);
    connect(b_about, &QPushButton::clicked, this, &MainWindow::on_about_clicked);
    connect(b_help, &QPushButton::clicked, this, &MainWindow::on_help_clicked);
    connect(b_settings, &QPushButton::clicked, this, &MainWindow::on_settings_clicked);
    auto* first_row = new vg::qt::layout(0, false);
    first_row->add(b_reset, property::size(23, 22), property::margin_left = 30, property::column_width = 53);
    first_row->add(b_settings, property::size(23, 22), property::margin_left = 10, property::column_width = 33);
    first_row->add(b_about, property::size(23, 22), property::margin_right = 10);
    first_row->add(b_help, property::size(23, 22), property::margin_right = 30, property::column_width = 53);
    main_layout->add(first_row, property::row_height = 32, property::height = 27, property::margin_top = 5);

    // Header bar, second row: the view modes, the save and delete actions and
    // the logo on the head band.
    b_view_photo = make_header_button(this, QStringLiteral(":/images/icon_mode_0.png"),
                                      tr("Switch to the photo view"), false);
    b_view_mask = make_header_button(this, QStringLiteral(":/images/icon_mode_1.png"),
                                     tr("Switch to the mask view"), false);
    b_view_background = make_header_button(this, QStringLiteral(":/images/icon_mode_2.png"),
                                           tr("Switch to the background view"), true);
    b_view_composite = make_header_button(this, QStringLiteral(":/images/icon_mode_3.png"),
                                          tr("Switch to the composite view"), true);
    b_view_output = make_header_button(this, QStringLiteral(":/images/icon_mode_3.png"),
                                       tr("Switch to the output view"), true);
    view_mode_buttons = new QButtonGroup(this);
    int id = 0;
    for (vg::button_dark* button : {b_view_photo, b_view_mask, b_view_background, b_view_composite, b_view_output}) {
        button->setCheckable(true);
        view_mode_buttons->addButton(button, id++);
    }
    b_view_photo->setChecked(true);
    connect(b_view_photo, &QPushButton::clicked, this, [this] { on_view_photo_clicked(); });
    connect(b_view_mask, &QPushButton::clicked, this, [this] { on_view_mask_clicked(); });
    connect(b_view_background, &QPushButton::clicked, this, [this] { on_view_background_clicked(); });
    connect(b_view_composite, &QPushButton::clicked, this, [this] { on_view_composite_clicked(); });
    connect(b_view_output, &QPushButton::clicked, this, [this] { on_view_output_clicked(); });
    connect(b_reset, &QPushButton::clicked, this, [this] { on_reset_clicked(); });

    b_remove_single = make_header_button(this, QStringLiteral(":/images/icon_trash_big.png"),
                                         tr("Delete the current photo and saved image."), false);
    b_save_single = make_header_button(this, QStringLiteral(":/images/icon_save_picture.png"),
                                       tr("Save this photo"), true);
    connect(b_save_single, &QPushButton::clicked, this, [this] { slot_save_single(); });
    connect(b_remove_single, &QPushButton::clicked, this, [this] { slot_remove_single(); });
    b_save_folder = make_header_button(this, QStringLiteral(":/images/icon_save_folder.png"),
                                       tr("Process all photos from this folder"), false);
    connect(b_save_folder, &QPushButton::clicked, this, [this] { on_save_folder_clicked(); });

    auto* logo = new QWidget(this);
    logo->setAttribute(Qt::WA_StyledBackground, true);
    logo->setStyleSheet(QStringLiteral(
        "background-repeat:no-repeat;background-image:url(:/images/logo_head.png);background-color:none;"));

    auto* second_row = new vg::qt::layout(0, false);
    second_row->add(b_view_photo, property::size(68, 46), property::margin_left = 30, property::column_width = 98,
                    property::background_disable);
    second_row->add(make_operator_label(this, QStringLiteral("+")), property::size(24, 30),
                    property::column_width = 24, property::background_disable);
    second_row->add(b_view_mask, property::size(68, 46), property::column_width = 68, property::background_disable);
    second_row->add(make_operator_label(this, QStringLiteral("+")), property::size(24, 30),
                    property::column_width = 24, property::background_disable);
    second_row->add(b_view_background, property::size(68, 46), property::column_width = 68,
                    property::background_disable);
    second_row->add(make_operator_label(this, QStringLiteral("=")), property::size(24, 30),
                    property::column_width = 24, property::background_disable);
    second_row->add(b_view_composite, property::size(68, 46), property::column_width = 68,
                    property::background_disable);
    second_row->add(b_view_output, property::size(68, 46), property::column_width = 68,
                    property::background_disable);
    second_row->add(b_remove_single, property::size(46, 46), property::margin_left = 50,
                    property::column_width = 96, property::background_disable);
    second_row->add(b_save_single, property::size(90, 46), property::margin_left = 10, property::column_width = 100,
                    property::background_disable);
    second_row->add(b_save_folder, property::size(90, 46), property::margin_left = 10, property::column_width = 100,
                    property::background_disable);
    second_row->add(logo, property::size(217, 49), property::margin_right = 10, property::background_disable);
    main_layout->add(second_row, property::row_height = 49,
                     property::background_style_sheet = QStringLiteral(
                         "background-color:none;background-image:url(:/images/head_medium_dark_without_shadow.png);"));

    // Content: the views with the thumbnail strip on the left, the panel
    // column on the right.
    auto* content = new QHBoxLayout;
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);

    auto* left = new QVBoxLayout;
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    auto* scene = new QGraphicsScene(this);
    scene_photo = new scene_image;
    scene->addItem(scene_photo);
    view = new vg_graphics_view(scene);
    view->setStyleSheet(QStringLiteral("background-color:rgb(0,0,0);border-style:none;"));
    vg::style_scrollbars(view);
    left->addWidget(view, 1);

    thumbnail_layout = new QHBoxLayout;
    thumbnail_layout->setSpacing(15);
    thumbnail_layout->setContentsMargins(10, 5, 10, 5);
    thumbnail_layout->setAlignment(Qt::AlignLeft);
    auto* thumbnails = new QWidget;
    thumbnails->setLayout(thumbnail_layout);
    thumbnail_area = new QScrollArea;
    thumbnail_area->setStyleSheet(QStringLiteral("border-style:none;"));
    thumbnail_area->setWidgetResizable(true);
    thumbnail_area->setAlignment(Qt::AlignTop);
    thumbnail_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    thumbnail_area->setFixedHeight(100);
    thumbnail_area->setWidget(thumbnails);
    vg::style_scrollbars(thumbnail_area);
    left->addWidget(new vg::panel(thumbnail_area, false), 0);
    content->addLayout(left, 1);

    // The external preview has no parent: a window of its own.
    auto* external_scene = new QGraphicsScene;
    scene_photo_external = new scene_image;
    external_scene->addItem(scene_photo_external);
    external_view = new vg_graphics_view_external(view, nullptr, external_scene);
    connect(external_view, &vg_graphics_view_external::moved, &monitor_profile,
            &vg::monitor_profile_helper::window_moved);
    zoom_changed = [this] { display_zoom(); };
    view->zoom_changed = zoom_changed;

    auto* panel_area = new QScrollArea;
    panel_area->setStyleSheet(QStringLiteral("border-style:none;"));
    panel_area->setContentsMargins(0, 0, 0, 0);
    panel_area->setWidgetResizable(true);
    panel_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    panel_area->horizontalScrollBar()->setEnabled(false);
    panel_area->setFixedWidth(412);
    vg::style_scrollbars(panel_area);
    auto* panels = new QWidget;
    auto* column = new QVBoxLayout(panels);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    panel_area->setWidget(panels);
    content->addWidget(panel_area, 0);
    main_layout->add(content);

    add_navigation_cell(column);
    add_photo_cell(column);
    add_mask_cell(column);
    add_background_cell(column);
    add_modifications_cell(column);
    add_theme_cell(column);
    add_save_cell(column);
    column->addStretch(1);

    // Colour tables: the LUT starts as the identity. Expanded once the photo
    // panel's LUT field exists: with the field empty its 64 MB table is not
    // filled (nothing reads it until a LUT file is loaded).
    calc_lut_full();

    // Mask panel's LUTs: the built-in desaturation tables and the chroma-key
    // export.
    load_desaturation_lut(desaturate_lut_red, QStringLiteral(":/images/LUT_desaturate_red.3dl"));
    load_desaturation_lut(desaturate_lut_green, QStringLiteral(":/images/LUT_desaturate_green.3dl"));
    load_desaturation_lut(desaturate_lut_blue, QStringLiteral(":/images/LUT_desaturate_blue.3dl"));
    if (b_export_lut != nullptr)
        connect(b_export_lut, &QPushButton::clicked, this, &MainWindow::on_export_lut_clicked);

    // Keyboard shortcuts and the picker.
    add_window_shortcuts();
    vg::application_information_box::install(this, {});
    install_escape_shortcut();
    install_mode_shortcuts();
    // The first open-file event after start is always more than a second
    // after the previous one, so it loads a photo.
    add_zoom_shortcuts();
    last_file_open_time -= std::chrono::seconds(100);

    restore_settings();

    restore_themes();
    // The settings restore ends here. The zoom and centre the last session
    // left are taken now: every image build stores the view as it stands,
    // the first one below included.
    stored_view_state const last_view = stored_view();

    command_line_files = choose_command_line_files(process_arguments());
    decode_pair_ahead(command_line_files.photo, command_line_files.mask);
    if (!command_line_files.photo.isEmpty())
        load_photo(command_line_files.photo, true, true, true, true);
    if (!command_line_files.mask.isEmpty())
        load_mask(command_line_files.mask, true, true, true, true);
    // Opened from the command line or the last session's.
    decode_next_pair_ahead();
    // The knobs stand where the restore put them; the midrange handle goes
    // between them by the restored midrange.
    if (black_white_point != nullptr)
        black_white_point->update_value_midrange_by_value();
    // Whatever lies in the folders now is never taken for a new shot.
    refresh_detect_newcomer_list();

    app_nap.start_user(chroma_key_variant  ? QStringLiteral("Tintwell")
                       : mask_file_variant ? QStringLiteral("Halvern")
                                           : QStringLiteral("Halvern AI"));

    // Stored bytes that do not restore leave the computed geometry.
    if (settings.contains(QStringLiteral("window_geometry"))) {
        QByteArray const stored = settings.value(QStringLiteral("window_geometry")).toByteArray();
        if (!stored_geometry_is_whole(stored) || !restoreGeometry(stored)) {
            qWarning("The stored window geometry could not be restored; the computed one is kept.");
            resize(placement.size);
            if (placement.move_to_corner)
                move(10, 10);
        }
    }

    release_remote_queue();
    constructed = true;

    half_second_timer = new QTimer(this);
    connect(half_second_timer, &QTimer::timeout, this, &MainWindow::qtimer_every_half_second);
    half_second_timer->start(500);

    markings_changed = false;
    settings_changed = false;
    updates_suspended = false;
    update_images();

    // The view restore is queued last: the loads above wait for exiftool in
    // a local event loop, where a timer queued earlier would fire before
    // the photo is in place and fit the empty view.
    queue_view_restore(last_view);
}
