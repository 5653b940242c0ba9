/*
 * Ties each mask task to a handle that forwards queries to it and emits its signals. The
 * integration creates both and is the handle's parent.
 */
#include <vg/ml/ml_integration.h>

#include <QTimer>

namespace vg {

ml_task_handle::ml_task_handle(ml_api::ml_task* task, QObject* parent) : QObject(parent), task(task) {}

ml_task_handle::~ml_task_handle()
{
    // The task is created without a parent, so this is its only deletion; it also cancels the
    // task's pending timers.
    delete task;
}

std::any ml_task_handle::get_result() const
{
    return task != nullptr ? task->get_result() : std::any();
}

bool ml_task_handle::is_ready() const
{
    return task != nullptr && task->is_ready();
}

bool ml_task_handle::was_cancelled() const
{
    return task != nullptr && task->was_cancelled();
}

ml_task_error ml_task_handle::get_error() const
{
    return task != nullptr ? task->get_error() : 1;
}

void ml_task_handle::cancel()
{
    if (task != nullptr && task->can_cancel())
        task->cancel();
}

ml_integration::ml_integration(QObject* parent) : QObject(parent) {}

void ml_integration::init()
{
    initialised = true;
}

ml_task_handle* ml_integration::get_background_mask(image_unified<image_freeimage> img, ml_task_options)
{
    if (!initialised)
        return nullptr;
    auto* task = new ml_api::background_removal_task(std::move(img));
    auto* handle = new ml_task_handle(task, this);
    // Must be set before run(), which emits through it.
    task->handle = handle;
    QTimer::singleShot(0, task, [task] { task->run(); });
    return handle;
}

}  // namespace vg
