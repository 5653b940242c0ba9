#pragma once
// The Settings dialog: program-wide preferences. It is built for one use,
// filled from the main window's store, and writes the store only on Ok, which
// first checks the formats, the PNG compression and the JPEG quality.

#include <vg/core/system_memory.h>

#include <QColor>
#include <QDialog>
#include <QString>

#include <cstdint>
#include <optional>

class MainWindow;
class QCheckBox;
class QComboBox;
class QSettings;

namespace vovez {
class qt_hybrid;
}

namespace vg {
class button_dark;
class checkbox;
class combobox;
class fader_medium;
class fader_small;
class label;
class lineedit;
class radio;
}  // namespace vg

class hv_dialog_settings : public QDialog {
    Q_OBJECT

public:
    explicit hv_dialog_settings(MainWindow* window);

    void update_memory_stats();
    void on_open_fallback_brush_clicked();
    void on_ok_clicked();

    // The statistics text for the given figures, the bytes of the buffered
    // images and the buffer field's text; nothing when every figure is 0.
    // The share of the available memory shows "?" when that figure is 0.
    static std::optional<QString> memory_stats_text(vg::system_memory const& memory, std::int64_t buffered_bytes,
                                                    QString const& buffer_field);
    // Test seam: replaces the system's memory figures; the program never
    // sets it.
    static inline std::optional<vg::system_memory> test_seam_memory;

    QColor grid_color_1;
    QColor grid_color_2;

    MainWindow* window = nullptr;
    QSettings* settings = nullptr;

    vg::checkbox* cb_format_png = nullptr;
    vg::lineedit* le_png_compression = nullptr;
    vg::fader_small* fader_png_compression = nullptr;
    vg::checkbox* cb_format_jpeg = nullptr;
    vg::lineedit* le_jpeg_quality = nullptr;
    vg::fader_small* fader_jpeg_quality = nullptr;
    vg::checkbox* cb_format_bmp = nullptr;
    vg::checkbox* cb_format_tiff = nullptr;
    vg::lineedit* le_file_postfix = nullptr;
    vg::checkbox* cb_reopen = nullptr;
    vg::checkbox* cb_append_background_name = nullptr;
    vg::checkbox* cb_keep_brush = nullptr;
    vg::lineedit* le_mouse_wheel_speed = nullptr;
    vg::fader_medium* fader_mouse_wheel_speed = nullptr;
    vg::checkbox* cb_custom_core_count = nullptr;
    vg::lineedit* le_custom_core_count = nullptr;
    vg::checkbox* cb_drop_third = nullptr;
    vg::radio* rb_profile_srgb = nullptr;
    vg::radio* rb_profile_adobe = nullptr;
    vg::checkbox* cb_auto_save_only_when_loading = nullptr;
    vg::lineedit* le_fallback_brush = nullptr;
    vg::button_dark* b_open_fallback_brush = nullptr;
    vg::button_dark* b_clear_fallback_brush = nullptr;
    vg::combobox* combo_language = nullptr;
    vg::lineedit* le_grid_size = nullptr;
    vg::fader_medium* fader_grid_size = nullptr;
    vovez::qt_hybrid* swatch_grid_color_1 = nullptr;
    vovez::qt_hybrid* swatch_grid_color_2 = nullptr;
    vg::checkbox* cb_fill_transparent_with_white = nullptr;
    vg::checkbox* cb_pick_bl_color_metadata = nullptr;
    vg::combobox* combo_bl_color_metadata = nullptr;
    vg::lineedit* le_images_buffer = nullptr;
    vg::label* label_memory_stats = nullptr;
    vg::button_dark* b_ok = nullptr;
    // Carried through without a place in the layout.
    vg::combobox* combo_file_filter = nullptr;
    vg::checkbox* cb_color_managed_external_view = nullptr;

private:
    vovez::qt_hybrid* make_swatch(QColor* color);
    void fill_controls();
};
