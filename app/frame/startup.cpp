#include "frame/startup.h"

#include "frame/settings_file.h"
#include "main_window/main_window.h"

#include <vg/core/system_memory.h>
#include <vg/frame/application_log.h>
#include <vg/frame/languages.h>
#include <vg/frame/message_handler.h>
#include <vg/metadata/exiftool.h>
#include <vg/widgets/dark_palette.h>
#include <vg/widgets/proxy_style.h>

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace startup {

namespace {

// The free top of the heap kept mapped: the huge-page part made below.
constexpr std::size_t kept_heap_top = std::size_t{1} << 30;

}  // namespace

void keep_large_blocks_for_reuse()
{
    // glibc maps every block above 32 MB on its own and unmaps it when freed,
    // so each photo, mask shot or decoded file arrives in pages the kernel
    // must fault in and clear again. Served from the heap instead, freed
    // blocks keep their pages for the next block of the kind. What is free at
    // the heap's top is given back once it passes 1 GiB.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(kept_heap_top));
    vg::set_heap_keeps_freed_pages(true);

    // One heap for every thread. A thread's own heap cannot hold a block
    // above 64 MB: a photo decoded ahead on a thread of its own, or a result
    // the background writer copies, would be mapped and unmapped each time
    // and its pages faulted in and cleared again. (Under an address-space
    // limit each thread's heap would also reserve 64 MB of it, used or not,
    // which the size rule then takes from the pictures.) Small blocks come
    // from each thread's own cache without the heap's lock.
    mallopt(M_ARENA_MAX, 1);

    // Faulting a picture in 4 KiB pages costs as much as decoding it on some
    // machines (each fault may leave a virtual machine). The heap's first
    // part is grown once here and marked for huge pages; given back at once,
    // it stays the heap's top (below the threshold above), so the pictures
    // land in it and fault 2 MiB at a time. Nothing is resident until used.
    constexpr std::size_t reserved = std::size_t{960} << 20;
    constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
    if (void* block = std::malloc(reserved)) {
        std::uintptr_t const from = (reinterpret_cast<std::uintptr_t>(block) + huge - 1) & ~(huge - 1);
        std::uintptr_t const to = (reinterpret_cast<std::uintptr_t>(block) + reserved) & ~(huge - 1);
        if (to > from)
            madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
        std::free(block);
    }
}

void give_back_freed_pages()
{
    vg::give_back_freed_pages(std::size_t{64} << 20, kept_heap_top);
}

void set_message_pattern()
{
    qSetMessagePattern(QStringLiteral("%{time hh:mm:ss.zzz} %{if-category}%{category}: %{endif}%{message}"));
}

void install_message_handler()
{
    vg::install_qt_message_handler(true, false);
}

void set_application_identity()
{
    // The settings store's location derives from these names.
    QCoreApplication::setOrganizationName(QStringLiteral("Velgrain"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("velgrain.com"));
    QCoreApplication::setApplicationName(QStringLiteral("Halvern"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.6.7"));
    // Every QSettings of the process, the toolkit's included, reads and
    // writes the settings file through the checked format: a store in Qt's
    // plain format would share Qt's state of the same file and write it
    // unchecked.
    settings_file::make_default();
    // The language is looked up at the start and around the Settings
    // dialog: through the window's store, never a store of its own, which
    // would read the file as it is made and wait on another program's lock.
    vg::language_setting_reader = [](QString const& key) { return settings_file::program_value(key); };
}

void enable_high_dpi_scaling()
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
}

void set_display_name()
{
    QGuiApplication::setApplicationDisplayName(QCoreApplication::organizationName() + QStringLiteral(" - ") +
                                               QCoreApplication::applicationName());
}

void remove_stale_settings_temporaries()
{
    settings_file::remove_stale_temporaries(QSettings().fileName());
}

void install_style()
{
    auto* style = new vg::proxy_style;
    style->set_tooltip_delay(2000);
    QApplication::setStyle(style);
    // Setting a style puts the style's own palette in place; the dark one
    // goes over it, before the first widget exists. Without it, whatever the
    // style sheets leave to the palette (plain labels, tool tips, message
    // boxes) is black on the dark background.
    vg::install_dark_palette();
}

void add_french()
{
    vg::supported_languages.append(QLocale(QLocale::French));
}

QString language_suffix()
{
    return vg::get_language_suffix(QStringLiteral("lang"));
}

void install_translators(QApplication& app, QString const& suffix)
{
    struct catalogue {
        QString name;
        QString folder;
    };
    catalogue const catalogues[] = {
        {QStringLiteral("qt_") + suffix, QLibraryInfo::location(QLibraryInfo::TranslationsPath)},
        {QStringLiteral(":/translations/") + suffix, QString()},
        {QStringLiteral(":/translations/toolkit_") + suffix, QString()},
    };
    for (catalogue const& each : catalogues) {
        auto* translator = new QTranslator(&app);
        translator->load(each.name, each.folder);
        QCoreApplication::installTranslator(translator);
    }
}

void create_application_log(QApplication& app)
{
    vg::application_log::init(&app);
}

MainWindow* show_main_window(halvern_application& app)
{
    auto* window = new MainWindow(nullptr);
    if (window->remote_start_failed) {
        // Nothing of the half-built window is kept or written.
        delete window;
        return nullptr;
    }
    app.main_window = window;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return window;
}

void start_background_exiftool()
{
    // Only the process is started here (a fork and an exec); it loads while
    // the window is shown and the first subject is opened.
    vg::exiftool_lane_scope const lane(vg::exiftool_lane::background);
    vg::exiftool_worker_init();
}

}  // namespace startup
