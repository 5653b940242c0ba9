#pragma once
// A main window holding a 24 MP photo and mask shot for the window-level
// benchmarks. The window reads and writes its settings: the first call moves
// this process's settings store into a fresh temporary folder.

#include "frame/startup.h"
#include "main_window/main_window.h"

#include <vg/widgets/lineedit.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace bench_subject {

int const W = 6000, H = 4000;

// A photo-and-mask window with nothing loaded, its settings in this
// process's own temporary store, the allocator set up as the application
// sets it.
inline std::unique_ptr<MainWindow> make_empty_window()
{
    static bool const private_settings = [] {
        char folder[] = "/tmp/halvern-bench-XXXXXX";
        if (mkdtemp(folder) != nullptr)
            setenv("XDG_CONFIG_HOME", folder, 1);
        return true;
    }();
    (void)private_settings;
    startup::keep_large_blocks_for_reuse();  // as the application runs
    MainWindow::test_seams.variant = product_variant::photo_and_mask;
    MainWindow::test_seams.arguments = {"halvern"};
    auto made = std::make_unique<MainWindow>(nullptr);
    MainWindow::test_seams = {};
    return made;
}

// Photo with a colour ramp; mask shot back-lit white with a dark subject in
// its middle; mask blur 5 and enlargement 2; composite view, updates on.
// The caller composes the first view.
inline std::unique_ptr<MainWindow> make_window()
{
    auto made = make_empty_window();
    made->photo_original = vg::image_unified_freeimage(std::in_place, W, H, vg::pixel_argb(0xFF000000u));
    for (int y = 0; y < H; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(made->photo_original.data_row(y));
        for (int x = 0; x < W; ++x)
            row[x] = 0xFF000000u | static_cast<std::uint32_t>((x * 7 + y * 13) & 0xFFFFFF);
    }
    made->photo = made->photo_original;
    made->mask_photo = vg::image_unified_freeimage(std::in_place, W, H, vg::pixel_argb(0xFFFFFFFFu));
    for (int y = H / 8; y < H * 7 / 8; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(made->mask_photo.data_row(y));
        for (int x = W / 4; x < W * 3 / 4; ++x)
            row[x] = 0xFF000000u | static_cast<std::uint32_t>((x ^ y) & 0x3F3F3F);
    }
    made->update_image_mask_combined_rotated();
    // As with a display profile: the views read the display table.
    MainWindow::neutral_icc_lut(made->lut_icc);
    made->lut_icc_identity = false;
    made->le_mask_blur = new vg::lineedit(QStringLiteral("5"), made.get());
    made->le_mask_enlarge = new vg::lineedit(QStringLiteral("2"), made.get());
    made->view_mode = 3;
    made->updates_suspended = false;
    return made;
}

// make_window() with its first view composed. `prepare` runs on the window
// before that, for the controls a benchmark adds.
template <class Prepare>
std::unique_ptr<MainWindow> make_composed_window(Prepare const& prepare)
{
    auto made = make_window();
    prepare(*made);
    made->update_images();
    return made;
}

inline std::unique_ptr<MainWindow> make_composed_window()
{
    return make_composed_window([](MainWindow&) {});
}

}  // namespace bench_subject
