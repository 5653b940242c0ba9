#pragma once
// The AI tasks behind vg::ml_integration. A task runs on the thread that owns
// it, driven by that thread's event loop, and reports through the signals
// of its vg::ml_task_handle: started() first, then either ready() or
// failed(code, detail), then finished(success) exactly once.
//
// This build has no trained model: background_removal_task does not look at
// the photo. After a random delay it either fails at random or delivers a
// placeholder mask, 0 with one rectangle of 255 at a random place.

#include <vg/image/image_unified.h>

#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <any>
#include <cstdint>
#include <optional>
#include <random>

namespace vg {

class ml_task_handle;

// 0 no error; 1 the simulated failure, and the answer of a handle without task.
using ml_task_error = int;

// Log category "ml.api" of the tasks.
QLoggingCategory const& cat_ml_api();

namespace ml_api {

class ml_task : public QObject {
    Q_OBJECT

public:
    virtual void run() = 0;
    virtual std::any get_result() const = 0;
    virtual ml_task_error get_error() const;
    virtual bool is_ready() const;
    virtual bool can_cancel() const;
    virtual void cancel();
    virtual bool was_cancelled() const;

protected:
    int error = 0;
};

class background_removal_task : public ml_task {
    Q_OBJECT

public:
    explicit background_removal_task(image_unified<image_freeimage> img);

    void run() override;
    // A copy of the result plane; an empty plane before a successful run.
    std::any get_result() const override;

    int delay_min_ms = 500;
    int delay_max_ms = 1500;
    float failure_probability = 0.1f;
    ml_task_handle* handle = nullptr;
    image_unified<image_freeimage> image_input;
    image_unified_w8 result;

    // Test seams: a fixed seed in place of the random device and a delay
    // range in place of 500..1500 ms. The program never sets them.
    struct test_seams_t {
        std::optional<std::uint32_t> seed;
        std::optional<int> delay_min_ms;
        std::optional<int> delay_max_ms;
    };
    static inline test_seams_t test_seams;

private:
    void complete(bool fail, std::mt19937 generator);
};

}  // namespace ml_api
}  // namespace vg
