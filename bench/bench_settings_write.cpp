// One write of the settings file, as the window makes at every step (the
// photo's scale changed, the file synced): the ordinary file of a session
// (about 2.6 KB: the keys the window stores, its geometry, recent folders)
// and one holding a 5 MB value. The file lies in a folder of the temporary
// folder's drive. scripts/run_settings_write_benchmark.sh builds the same
// benchmark over an earlier revision's writer and runs both, interleaved.

#include "frame/settings_file.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace {

void store_session_keys(QSettings& store)
{
    char const* const switches[] = {
        "rb_output_keep_motive", "rb_output_keep_size", "rb_output_only_center", "rb_output_size",
        "b_border_padding", "cb_output_shrink_rect_as_subject_size", "b_mask_border", "b_show_stain_remover",
        "cb_rotation_bilinear", "cb_rotation_correction", "artificial_shadow", "auto_ai_mask", "auto_optimize",
        "fold_navigator", "fold_photo", "fold_mask", "fold_background", "fold_shadow", "fold_theme", "fold_save",
        "value_black_manual", "value_white_manual", "auto_save", "detect_newcomer"};
    for (char const* key : switches)
        store.setValue(key, true);
    char const* const numbers[] = {
        "rb_output_keep_motive_percent", "rb_output_keep_motive_px", "rb_output_size_percent", "rb_output_size_px",
        "le_output_keep_motive_border", "le_output_size_border", "le_output_size_x", "le_output_size_y",
        "background_type", "brush_smoothness", "stain_remover", "hole_remover", "mask_blur", "mask_enlarge",
        "mask_blur_alt", "view_zoom", "chroma_factor", "desaturate_key", "dial_rotation", "shadow_blur",
        "shadow_strength", "shadow_vertical_offset", "value_black", "value_white", "value_midrange",
        "settings_file_last_scale", "settings_file_last_offset_x", "settings_file_last_offset_y"};
    int n = 0;
    for (char const* key : numbers)
        store.setValue(key, 0.25 * ++n + 3);
    store.setValue("background_color", "#ff2a3b4c");
    store.setValue("chromakey_color", "#ff00b140");
    store.setValue("view_center", QPoint(1880, 2504));
    store.setValue("output_rect", QRect(12, 40, 3760, 5008));
    QString const shoot = "/home/photographer/Pictures/Shoots/2026-12-17 Studio B/";
    store.setValue("settings_file_last_photo", shoot + "Photo/IMG_4711.CR3");
    store.setValue("settings_file_last_mask", shoot + "Mask/IMG_4712.CR3");
    store.setValue("settings_file_last_background", shoot + "Backgrounds/grey gradient.png");
    store.setValue("last_output_folder", shoot + "Output");
    store.setValue("last_brush_folder", shoot + "Brushes");
    store.setValue("recent_folders",
                   QStringList{shoot + "Photo", shoot + "Mask", "/home/photographer/Pictures/Shoots/2026-12-16",
                               "/home/photographer/Pictures/Shoots/2026-12-15"});
    store.setValue("window_geometry", QByteArray(66, '\x01'));
    store.setValue("window_state", QByteArray(130, '\x02'));
}

// The file written at every iteration with one value changed: as the
// window's store is written from the event loop at a step (`checked` 0: the
// change, then the event loop's turn, which writes it), or through
// settings_file::sync, as at the quit (`checked` 1).
void settings_write(benchmark::State& state)
{
    QTemporaryDir folder;
    QString const file = folder.filePath("Halvern.conf");
    QSettings store(file, settings_file::format());
#ifdef HALVERN_SETTINGS_WRITE_WHEN_FREE
    settings_file::write_when_free(store);
#endif
    store_session_keys(store);
    if (state.range(0) > 0)
        store.setValue("large_value", QString(int(state.range(0)), 'v'));
    if (!settings_file::sync(store)) {
        state.SkipWithError("the settings file cannot be written");
        return;
    }
    bool const checked = state.range(1) != 0;
    int scale = 0;
    for (auto _ : state) {
        store.setValue("settings_file_last_scale", 0.5 + (++scale % 100) * 0.01);
        if (checked) {
            if (!settings_file::sync(store)) {
                state.SkipWithError("a write failed");
                return;
            }
        } else {
            QCoreApplication::processEvents();
            if (store.status() != QSettings::NoError) {
                state.SkipWithError("a write failed");
                return;
            }
        }
    }
    state.counters["file_bytes"] = double(QFileInfo(file).size());
    state.counters["files_left"] = double(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size());
}

}  // namespace

BENCHMARK(settings_write)
    ->ArgsProduct({{0, 5 << 20}, {0, 1}})
    ->ArgNames({"large_value", "checked"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
