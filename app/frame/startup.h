#pragma once
// Start-up, in the order main() runs it. The steps before the application
// object exists set process-wide Qt state that must be in place first (the
// high-DPI attribute only counts before the object is made).

#include <vg/frame/application.h>

#include <QString>

class MainWindow;
class QApplication;

namespace startup {

using halvern_application = vg::application<MainWindow>;

// Before the application object.
// Large blocks freed by the process stay mapped and are handed out again:
// a step to the next photo then reuses the pages of the one it left instead
// of faulting in fresh ones (about 300 ms per 24 MP photo).
void keep_large_blocks_for_reuse();
// After a file is decoded: once the heap's freed blocks have grown by 64 MB,
// their pages go back to the system (holes between the live pictures, and a
// block the next picture faults in again); see vg::give_back_freed_pages.
void give_back_freed_pages();
void set_message_pattern();
void install_message_handler();
void set_application_identity();  // organisation, domain, name, version, settings format
void enable_high_dpi_scaling();
void set_display_name();           // "Velgrain - Halvern"

// After it.
// Temporaries that writes of the settings file killed on the way left.
void remove_stale_settings_temporaries();
void install_style();  // with the toolkit's dark palette
void add_french();
QString language_suffix();
// The catalogues of Qt, of the program and of the toolkit for `suffix`; a
// catalogue that is not found changes nothing.
void install_translators(QApplication& app, QString const& suffix);
void create_application_log(QApplication& app);

// Builds, registers and shows the main window, or returns null (the window
// already deleted) when it could not start.
MainWindow* show_main_window(halvern_application& app);
// Starts the exiftool process of the work done on threads of their own (the
// side files and results written while the window moves on), so that its
// Perl has loaded by the first write instead of holding that write up.
void start_background_exiftool();

}  // namespace startup
