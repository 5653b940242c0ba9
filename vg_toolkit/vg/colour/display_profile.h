#pragma once
// The ICC profile of the display that shows a window. Displays are the
// entries of QGuiApplication::screens() (the id is the index); a display's
// profile bytes come from $HALVERN_DISPLAY_ICC (an .icc file, for every
// display) when set, else from the X11 root-window property "_ICC_PROFILE"
// ("_ICC_PROFILE_<n>" for display n > 0) when an X server offers it.
// Without bytes a display has no profile.

#include <lcms2.h>

#include <QByteArray>
#include <QObject>
#include <QRect>
#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace vg {

// The platform's display services, replaceable for tests.
struct display_services {
    // Ids of the displays that intersect a rectangle in global coordinates;
    // a non-zero *error means the query failed.
    std::function<std::vector<int>(QRect const&, int* error)> displays_with_rect;
    std::function<int()> main_display;
    // The display's ICC profile bytes; empty when it has none.
    std::function<QByteArray(int id)> icc_data;
    // The number of the screen that shows a window.
    std::function<int(QWidget*)> screen_number;

    static display_services platform();
};

class monitor_profile_helper : public QObject {
    Q_OBJECT
public:
    monitor_profile_helper() = default;
    ~monitor_profile_helper() override = default;

    void window_moved(QWidget* window);
    cmsHPROFILE get_display_profile(QWidget* window, bool* found);
    cmsHPROFILE get_display_profile(QWidget* window);
    cmsHPROFILE get_primary_display_profile();

    static QString get_profile_description(void* profile);
    static QString get_profile_manufacturer(void* profile);
    static QString get_profile_model(void* profile);
    // Asks for the description as well (not the copyright).
    static QString get_profile_copyright(void* profile);
    static QString get_profile_info(void* profile, cmsInfoType type);

    display_services services = display_services::platform();

signals:
    // The receiver owns the profile (which may be null).
    void profile_changed(void* new_profile, QString const& profile_description);

private:
    cmsHPROFILE read_display_profile(int id, bool* found);

    int screen = -1;
};

}  // namespace vg
