#pragma once
// Keeps the process out of the system's idle throttling. Linux has no such
// throttling: the manager keeps the bookkeeping of the two activities (held
// or not, and why) and asks the system for nothing.

#include <QString>

#include <memory>

namespace vg {

class app_nap_manager {
public:
    app_nap_manager();
    // An activity still held is not ended: it lasts until the process ends.
    ~app_nap_manager();
    app_nap_manager(app_nap_manager const&) = delete;
    app_nap_manager& operator=(app_nap_manager const&) = delete;

    // A start while the activity is held is ignored and keeps the first reason.
    void start_user(QString const& reason);
    void stop_user();
    void start_background(QString const& reason);
    void stop_background();

    bool user_activity_held() const;
    QString user_activity_reason() const;
    bool background_activity_held() const;
    QString background_activity_reason() const;

private:
    struct record;
    std::unique_ptr<record> activities;
};

}  // namespace vg
