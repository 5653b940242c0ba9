/*
 * Records two independent activities, each as an optional reason whose presence means that it is
 * held. Starts are not counted, so one stop ends an activity however many starts came before it.
 */
#include <vg/frame/app_nap_manager.h>

#include <optional>

namespace vg {

// An activity is held while its reason is present.
struct app_nap_manager::record {
    std::optional<QString> user;
    std::optional<QString> background;
};

app_nap_manager::app_nap_manager() : activities(std::make_unique<record>()) {}

app_nap_manager::~app_nap_manager() = default;

void app_nap_manager::start_user(QString const& reason)
{
    if (!activities->user)
        activities->user = reason;
}

void app_nap_manager::stop_user()
{
    activities->user.reset();
}

void app_nap_manager::start_background(QString const& reason)
{
    if (!activities->background)
        activities->background = reason;
}

void app_nap_manager::stop_background()
{
    activities->background.reset();
}

bool app_nap_manager::user_activity_held() const
{
    return activities->user.has_value();
}

QString app_nap_manager::user_activity_reason() const
{
    // An empty string also comes back for an activity held with an empty reason;
    // user_activity_held() tells the two apart.
    return activities->user.value_or(QString());
}

bool app_nap_manager::background_activity_held() const
{
    return activities->background.has_value();
}

QString app_nap_manager::background_activity_reason() const
{
    return activities->background.value_or(QString());
}

}  // namespace vg
