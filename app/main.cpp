/*
 * Runs the start-up steps in a fixed order: process-wide Qt state first, then the application
 * object, then the style and translators, which must be in place before the window is built.
 * Returns 1 when the main window could not start.
 */
#include "frame/startup.h"
#include "main_window/main_window.h"

int main(int argc, char** argv)
{
    startup::keep_large_blocks_for_reuse();
    startup::set_message_pattern();
    startup::install_message_handler();
    startup::set_application_identity();
    startup::enable_high_dpi_scaling();
    startup::set_display_name();

    startup::halvern_application app(argc, argv);
    startup::remove_stale_settings_temporaries();

    startup::install_style();
    startup::add_french();
    QString const suffix = startup::language_suffix();
    startup::install_translators(app, suffix);
    startup::create_application_log(app);

    if (startup::show_main_window(app) == nullptr)
        return 1;
    startup::start_background_exiftool();
    return app.exec();
}
