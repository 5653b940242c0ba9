/*
 * Simulates a background removal with random numbers and the event loop. run() announces the
 * start, draws the delay and the outcome, and hands both to a timer; complete() then stores an
 * error or a mask and reports through the handle. Results are stored before the signals go out, so
 * a directly connected slot can read them at once.
 */
#include <vg/ml/ml_api.h>

#include <vg/ml/ml_integration.h>

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vg {

QLoggingCategory const& cat_ml_api()
{
    static QLoggingCategory const category("ml.api");
    return category;
}

namespace ml_api {

ml_task_error ml_task::get_error() const
{
    return error;
}

bool ml_task::is_ready() const
{
    return false;
}

// While this gives false, ml_task_handle::cancel() never reaches cancel().
bool ml_task::can_cancel() const
{
    return false;
}

void ml_task::cancel() {}

bool ml_task::was_cancelled() const
{
    return false;
}

namespace {

// One 32-bit draw scaled by 2^-32. Draws close to 2^32 would round to 1 in
// single precision; they are kept below it.
float uniform_unit(std::mt19937& generator)
{
    float const u = static_cast<float>(static_cast<double>(generator()) * 0x1p-32);
    return std::min(u, std::nextafter(1.0f, 0.0f));
}

}  // namespace

background_removal_task::background_removal_task(image_unified<image_freeimage> img) : image_input(std::move(img)) {}

void background_removal_task::run()
{
    if (handle != nullptr)
        emit handle->started();

    std::mt19937 generator(test_seams.seed ? *test_seams.seed : std::random_device{}());
    int const low = test_seams.delay_min_ms.value_or(delay_min_ms);
    // The distribution requires low <= high. A seam that sets only a minimum of 2000 would exceed
    // the default maximum of 1500; this makes the delay exactly 2000.
    int const high = std::max(low, test_seams.delay_max_ms.value_or(delay_max_ms));
    int const delay = std::uniform_int_distribution<int>(low, high)(generator);
    bool const fail = uniform_unit(generator) <= failure_probability;

    qCDebug(cat_ml_api) << "Started task" << this << ". It will" << (fail ? "fail" : "succeed") << "after" << delay
                        << "ms.";
    // The task is the timer's context object, so deleting it drops the pending call. The generator
    // is copied after two uses, so complete() continues the same sequence and a fixed seed also
    // fixes the mask.
    QTimer::singleShot(delay, this, [this, fail, generator] { complete(fail, generator); });
}

void background_removal_task::complete(bool fail, std::mt19937 generator)
{
    if (fail) {
        error = 1;
        if (handle != nullptr) {
            emit handle->failed(1, QStringLiteral("random-task-failure"));
            emit handle->finished(false);
        }
        return;
    }

    int const w = image_input.width();
    int const h = image_input.height();
    image_unified_w8 plane(w, h, false);
    // The rectangle below covers only part of the plane, so the rest needs its 0 first.
    if (w > 0 && h > 0)
        plane.fill(pixel<1, unsigned char>(0));

    float const u1 = uniform_unit(generator);
    float const u2 = uniform_unit(generator);
    float const u3 = uniform_unit(generator);
    float const u4 = uniform_unit(generator);
    // For a width of 100 and u1 = u3 = 0.5, l is 45, r0 is 55 and r is int(45 * 0.5 + 55) = 77.
    // The left edge stays within the first nine tenths, and r0 sets a minimum extent of about a
    // tenth.
    int const l = static_cast<int>(static_cast<float>(static_cast<int>(0.9f * static_cast<float>(w))) * u1);
    int const t = static_cast<int>(static_cast<float>(static_cast<int>(0.9f * static_cast<float>(h))) * u2);
    int const r0 = std::min(w, static_cast<int>(0.1f * static_cast<float>(w) + static_cast<float>(l)));
    int const b0 = std::min(h, static_cast<int>(0.1f * static_cast<float>(h) + static_cast<float>(t)));
    int const r = std::min(w - 1, static_cast<int>(static_cast<float>(w - r0) * u3 + static_cast<float>(r0)));
    int const b = std::min(h - 1, static_cast<int>(static_cast<float>(h - b0) * u4 + static_cast<float>(b0)));
    qCDebug(cat_ml_api, "Fake mask rect (l=%d, t=%d, r=%d, b=%d).", l, t, r, b);

    // r and b are inclusive, hence the limits w - 1 and h - 1 above and the + 1 in the length.
    // Rows are addressed as packed, w bytes apart.
    if (w > 1 && h > 1 && b >= t && r >= l) {
        auto* p = reinterpret_cast<unsigned char*>(plane.data());
        for (int y = t; y <= b; ++y)
            std::memset(p + static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + l, 255,
                        static_cast<std::size_t>(r - l + 1));
    }
    result = std::move(plane);

    if (handle != nullptr) {
        emit handle->ready();
        emit handle->finished(true);
    }
}

std::any background_removal_task::get_result() const
{
    // The caller must any_cast to image_unified_w8, the exact type stored.
    return std::any(result);
}

}  // namespace ml_api
}  // namespace vg
