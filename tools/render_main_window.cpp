// Renders the real main window offscreen, as start-up builds it, into PNG
// files, so that its look can be checked while the panels fill up:
//
//   render_main_window OUTPUT_DIR [SCALE] [--stock-palette] [--lang=SUFFIX]
//
// For each product variant: the whole window (window_<variant>.png) and each
// panel (panel_<name>_<variant>.png); for the first, the panels with path
// fields again with paths in them (panel_<name>_<variant>_paths.png) and
// the background view without a background (window_<variant>_background_view
// .png). Once:
// the external preview, the saving dialog (folder export and single save), a
// header tool tip, the log window and the window's message boxes (box_*.png).
// SCALE (default 1) is the display's pixel ratio.
// --stock-palette puts the style's own palette back after start-up, to see
// what the window leaves to the palette. --lang=de (or fr, en...) runs in that
// language, as the setting "lang" would.
//
// The run has a home of its own in the temporary folder, removed at the end:
// the window reads and writes its settings there, never the user's.

#include "frame/startup.h"
#include "main_window/main_window.h"
#include "output/hv_dialog_saving.h"
#include "viewport/vg_graphics_view_external.h"

#include <vg/frame/application_log.h>
#include <vg/widgets/button_dark.h>
#include <vg/widgets/fold_out_panel.h>
#include <vg/widgets/lineedit.h>
#include <vg/widgets/message_box.h>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QEventLoop>
#include <QPixmap>
#include <QProgressBar>
#include <QSettings>
#include <QStyle>
#include <QTimer>
#include <QToolTip>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <sys/stat.h>

namespace {

QString output_dir;

void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

bool save(QWidget* widget, QString const& name)
{
    QString const path = QDir(output_dir).filePath(name + ".png");
    if (!widget->grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Runs `show`, which opens a modal box, and renders the box once it is up.
bool save_modal(QString const& name, std::function<void()> const& show)
{
    bool saved = false;
    QTimer::singleShot(50, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (box == nullptr)
            return;
        settle();
        saved = save(box, name);
        box->close();
    });
    show();
    return saved;
}

struct variant_name {
    product_variant variant;
    char const* name;
};

struct panel_name {
    vg::widget_fold* MainWindow::*fold;
    char const* name;
};

bool render_window(variant_name const& v, bool with_extras)
{
    MainWindow::test_seams.variant = v.variant;
    MainWindow::test_seams.arguments = QStringList{"halvern"};
    auto* window = new MainWindow(nullptr);
    MainWindow::test_seams = {};
    static_cast<startup::halvern_application*>(qApp)->main_window = window;
    window->show();
    // Start-up's own timers (the restored background kind and output
    // controls, the view's restore) run within the first half second.
    QEventLoop start_up;
    QTimer::singleShot(600, &start_up, &QEventLoop::quit);
    start_up.exec();
    settle();

    bool ok = save(window, QString("window_%1").arg(v.name));
    for (panel_name const& p : {panel_name{&MainWindow::fold_navigator, "navigator"},
                                panel_name{&MainWindow::fold_photo, "photo"},
                                panel_name{&MainWindow::fold_mask, "mask"},
                                panel_name{&MainWindow::fold_background, "background"},
                                panel_name{&MainWindow::fold_shadow, "modifications"},
                                panel_name{&MainWindow::fold_theme, "theme"},
                                panel_name{&MainWindow::fold_save, "save"}})
        if (vg::widget_fold* fold = window->*p.fold)
            ok = save(fold, QString("panel_%1_%2").arg(p.name, v.name)) && ok;

    if (with_extras) {
        // The background view with no background loaded: its placeholder in
        // the viewport and in the navigator.
        if (QAbstractButton* mode = window->view_mode_buttons->button(2)) {
            mode->click();
            QEventLoop queued;
            QTimer::singleShot(200, &queued, &QEventLoop::quit);
            queued.exec();
            settle();
            ok = save(window, QString("window_%1_background_view").arg(v.name)) && ok;
            if (QAbstractButton* photo_mode = window->view_mode_buttons->button(0))
                photo_mode->click();
            settle();
        }

        // The path fields as a loaded subject fills them.
        for (vg::lineedit* field : {window->le_file_photo, window->le_file_mask, window->le_file_lut,
                                    window->le_file_background})
            if (field != nullptr)
                field->setText("/home/studio/Shots/2024-05-17 Portraits/IMG_4711.CR2");
        settle();
        for (panel_name const& p : {panel_name{&MainWindow::fold_photo, "photo"},
                                    panel_name{&MainWindow::fold_mask, "mask"},
                                    panel_name{&MainWindow::fold_background, "background"}})
            ok = save(window->*p.fold, QString("panel_%1_%2_paths").arg(p.name, v.name)) && ok;
        // Empty again, so that closing has no subject to keep.
        for (vg::lineedit* field : {window->le_file_photo, window->le_file_mask, window->le_file_lut,
                                    window->le_file_background})
            if (field != nullptr)
                field->clear();

        window->external_view->show();
        settle();
        ok = save(window->external_view, "external_view") && ok;
        window->external_view->hide();

        // As a folder export shows it after the first of four photos, and as
        // a single save shows it.
        window->dialog_saving->show(true);
        window->dialog_saving->progress->setRange(0, 4);
        window->dialog_saving->progress->setValue(1);
        window->dialog_saving->progress->setTextVisible(true);
        window->dialog_saving->clock.start -= std::chrono::seconds(10);
        window->dialog_saving->calc_eta();
        settle();
        ok = save(window->dialog_saving, "dialog_saving") && ok;
        window->dialog_saving->hide();
        window->dialog_saving->show(false);
        settle();
        ok = save(window->dialog_saving, "dialog_saving_single") && ok;
        window->dialog_saving->hide();

        QToolTip::showText(window->b_reset->mapToGlobal(QPoint(10, 10)), window->b_reset->toolTip(), window->b_reset);
        settle();
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->inherits("QTipLabel") && top->isVisible())
                ok = save(top, "tooltip") && ok;
        QToolTip::hideText();

        if (vg::application_log* log = vg::application_log::instance()) {
            log->open_log_window();
            settle();
            if (log->window != nullptr) {
                ok = save(log->window, "log_window") && ok;
                log->window->close();
            }
        }

        // The texts as the window shows them (remote start, closing).
        ok = save_modal("box_startup_failed", [window] {
                 vg::message_box::critical(
                     window, MainWindow::tr("Startup failed"),
                     MainWindow::tr("The IPC remote mode failed to start.\nError: %1 (%2)")
                         .arg("The bound address is already in use")
                         .arg(8),
                     QMessageBox::Ok);
             }) && ok;
        ok = save_modal("box_save_question", [window] {
                 vg::message_box::question(window, MainWindow::tr("Save current image?"),
                                           MainWindow::tr("You have activated the \"auto save\" function and the "
                                                          "current image was not saved so far.\nDo you want to save "
                                                          "it before closing Halvern?"),
                                           QMessageBox::Yes | QMessageBox::No | QMessageBox::Abort,
                                           QMessageBox::Yes);
             }) && ok;
    }
    delete window;
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    QStringList args;
    bool stock_palette = false;
    QString lang;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--stock-palette")
            stock_palette = true;
        else if (QByteArray(argv[i]).startsWith("--lang="))
            lang = QString::fromLocal8Bit(argv[i] + 7);
        else
            args << QString::fromLocal8Bit(argv[i]);
    }
    if (args.size() != 1 && args.size() != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR [SCALE] [--stock-palette] [--lang=SUFFIX]\n", argv[0]);
        return 2;
    }
    output_dir = QDir(args[0]).absolutePath();
    if (!QDir().mkpath(output_dir)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(args[0]));
        return 1;
    }
    if (args.size() == 2)
        qputenv("QT_SCALE_FACTOR", args[1].toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // A home of its own, before anything reads the environment.
    char const* tmp = std::getenv("TMPDIR");
    std::string home = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/halvern-render-XXXXXX";
    if (mkdtemp(home.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    for (char const* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "TMPDIR"})
        setenv(variable, home.c_str(), 1);
    std::string const runtime = home + "/runtime";
    mkdir(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

    startup::set_message_pattern();
    startup::install_message_handler();
    startup::set_application_identity();
    startup::enable_high_dpi_scaling();
    startup::set_display_name();
    int result = 0;
    {
        startup::halvern_application app(argc, argv);
        startup::install_style();
        if (stock_palette)
            QApplication::setPalette(QApplication::style()->standardPalette());
        startup::add_french();
        if (!lang.isEmpty())
            QSettings().setValue("lang", lang);
        startup::install_translators(app, startup::language_suffix());
        startup::create_application_log(app);

        bool ok = true;
        bool first = true;
        for (variant_name const& v : {variant_name{product_variant::photo_and_mask, "photo_and_mask"},
                                      variant_name{product_variant::ai, "ai"},
                                      variant_name{product_variant::chroma_key, "chroma_key"}}) {
            ok = render_window(v, first) && ok;
            first = false;
        }
        result = ok ? 0 : 1;
    }
    QDir(QString::fromStdString(home)).removeRecursively();
    return result;
}
