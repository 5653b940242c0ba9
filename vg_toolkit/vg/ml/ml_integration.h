#pragma once
// Entry point of the AI mask tasks. It accepts requests only once
// initialised; the main window initialises it in the AI variant only.
//
// A request returns a vg::ml_task_handle at once and queues the task's run
// for the next turn of the event loop, so the caller connects to the
// handle's signals before anything is emitted. The handle owns its task;
// the caller deletes the handle (deleteLater) when finished() arrives, and
// handles still alive go with the integration.

#include <vg/image/image_unified.h>
#include <vg/ml/ml_api.h>

#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

#include <any>

namespace vg {

// Options of a request; accepted and ignored.
using ml_task_options = QMap<QString, QVariant>;

class ml_task_handle : public QObject {
    Q_OBJECT

public:
    ml_task_handle(ml_api::ml_task* task, QObject* parent);
    ~ml_task_handle() override;

    // The task's answers; without a task: an empty result, false, false, 1.
    std::any get_result() const;
    bool is_ready() const;
    bool was_cancelled() const;
    ml_task_error get_error() const;

    ml_api::ml_task* task = nullptr;

signals:
    void started();
    void finished(bool success);
    void failed(vg::ml_task_error error, QString error_detail);
    void ready();

public slots:
    // Cancels the task when it can be cancelled (no task here can).
    void cancel();
};

class ml_integration : public QObject {
    Q_OBJECT

public:
    explicit ml_integration(QObject* parent = nullptr);

    // No effect when already initialised.
    void init();

    bool initialised = false;

public slots:
    // Null before init().
    vg::ml_task_handle* get_background_mask(vg::image_unified<vg::image_freeimage> img,
                                            vg::ml_task_options options = {});
};

}  // namespace vg
