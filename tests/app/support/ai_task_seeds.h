#pragma once
// Seeds for the AI mask task's test seam: which seed makes a task succeed or
// fail is found by running bare tasks, so tests stay true to the task's own
// random draws.

#include <vg/image/image_freeimage.h>
#include <vg/ml/ml_api.h>
#include <vg/ml/ml_integration.h>

#include <QObject>
#include <QTest>

#include <cstdint>
#include <optional>

namespace test_support {

// The first seed whose task fails (`fails`) or succeeds.
inline std::uint32_t ai_task_seed_that(bool fails)
{
    using vg::ml_api::background_removal_task;
    vg::ml_integration integration;
    integration.init();
    for (std::uint32_t seed = 0;; ++seed) {
        background_removal_task::test_seams = {seed, 1, 2};
        std::optional<bool> success;
        vg::ml_task_handle* handle = integration.get_background_mask(vg::image_unified_freeimage(8, 8, true));
        QObject::connect(handle, &vg::ml_task_handle::finished, [&](bool ok) { success = ok; });
        (void)QTest::qWaitFor([&] { return success.has_value(); }, 5000);
        delete handle;
        background_removal_task::test_seams = {};
        if (success && *success == !fails)
            return seed;
    }
}

}  // namespace test_support
