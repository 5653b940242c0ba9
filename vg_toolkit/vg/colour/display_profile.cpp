// Display colour profile: the display under a window and its ICC bytes.
#include <vg/colour/display_profile.h>

#include <QDebug>
#include <QFile>
#include <QGuiApplication>
#include <QLibrary>
#include <QMetaMethod>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <climits>

namespace vg {

namespace {

// The few Xlib entry points needed to read a root-window property, resolved
// at run time so that the toolkit does not depend on X11.
namespace x11 {

using display = void;
using atom = unsigned long;
using window = unsigned long;

using open_display_fn = display* (*)(char const*);
using close_display_fn = int (*)(display*);
using default_root_window_fn = window (*)(display*);
using intern_atom_fn = atom (*)(display*, char const*, int only_if_exists);
using get_window_property_fn = int (*)(display*, window, atom, long offset, long length, int del, atom req_type,
                                       atom* actual_type, int* actual_format, unsigned long* items,
                                       unsigned long* bytes_after, unsigned char** prop);
using free_fn = int (*)(void*);

// Opens its own connection for the call, reads the property from the default root window and
// closes the connection again. An empty array stands for every way to fail: no library, an
// unresolved function, no server, no such property, or data that is not 8-bit.
QByteArray root_window_property(QByteArray const& name)
{
    // Static, so that later calls find the library loaded; a failed load is tried again on the
    // next call.
    static QLibrary library("X11", 6);
    if (!library.isLoaded() && !library.load())
        return QByteArray();
    auto open_display = reinterpret_cast<open_display_fn>(library.resolve("XOpenDisplay"));
    auto close_display = reinterpret_cast<close_display_fn>(library.resolve("XCloseDisplay"));
    auto root_window = reinterpret_cast<default_root_window_fn>(library.resolve("XDefaultRootWindow"));
    auto intern_atom = reinterpret_cast<intern_atom_fn>(library.resolve("XInternAtom"));
    auto get_property = reinterpret_cast<get_window_property_fn>(library.resolve("XGetWindowProperty"));
    auto x_free = reinterpret_cast<free_fn>(library.resolve("XFree"));
    if (!open_display || !close_display || !root_window || !intern_atom || !get_property || !x_free)
        return QByteArray();
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return QByteArray();
    display* dpy = open_display(nullptr);
    if (!dpy)
        return QByteArray();
    QByteArray bytes;
    // The final 1 asks for an existing atom only. A result of 0 means the name was never defined,
    // so the property cannot exist, and no new atom is left on the server.
    atom const property = intern_atom(dpy, name.constData(), 1);
    if (property != 0) {
        atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // Offset and length count 32-bit units; the profile is 8-bit data.
        if (get_property(dpy, root_window(dpy), property, 0, LONG_MAX / 4, 0, 0, &type, &format, &items, &after,
                         &data) == 0 &&
            data) {
            // items counts elements of the reported format, so it is a byte count for format 8
            // only. The bytes are copied before x_free, which has to run for other formats too, as
            // Xlib allocated the data.
            if (format == 8)
                bytes = QByteArray(reinterpret_cast<char const*>(data), static_cast<int>(items));
            x_free(data);
        }
    }
    close_display(dpy);
    return bytes;
}

}  // namespace x11

// The ids are positions in QGuiApplication::screens(), as in primary_screen and screen_of, so they
// can be compared. A null rectangle meets no screen and gives an empty list.
std::vector<int> screens_with_rect(QRect const& rect, int* error)
{
    *error = 0;
    std::vector<int> ids;
    QList<QScreen*> const screens = QGuiApplication::screens();
    for (int i = 0; i < screens.size(); ++i)
        if (screens[i]->geometry().intersects(rect))
            ids.push_back(i);
    return ids;
}

int primary_screen()
{
    return QGuiApplication::screens().indexOf(QGuiApplication::primaryScreen());
}

QByteArray screen_icc_data(int id)
{
    // The variable replaces the server's profile for every screen. A file that cannot be opened
    // gives no profile; the server is not asked instead.
    QString const override_path = qEnvironmentVariable("HALVERN_DISPLAY_ICC");
    if (!override_path.isEmpty()) {
        QFile file(override_path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Screen 0 has no number in its property name: id 0 reads _ICC_PROFILE, id 1 reads
    // _ICC_PROFILE_1.
    return x11::root_window_property(id == 0 ? QByteArray("_ICC_PROFILE")
                                             : QByteArray("_ICC_PROFILE_") + QByteArray::number(id));
}

int screen_of(QWidget* window)
{
    QScreen* s = window ? window->screen() : nullptr;
    return s ? QGuiApplication::screens().indexOf(s) : -1;
}

}  // namespace

display_services display_services::platform()
{
    return display_services{screens_with_rect, primary_screen, screen_icc_data, screen_of};
}

// Loads a profile only when the window changes screens. For calls on screens 0, 0 and 1, the first
// just stores 0, the second returns, and the third goes on to load.
void monitor_profile_helper::window_moved(QWidget* window)
{
    int const now = services.screen_number(window);
    if (screen == -1) {
        screen = now;
        return;
    }
    if (now == screen)
        return;
    screen = now;
    // Has to start as false, since read_display_profile only ever sets it to true.
    bool found = false;
    cmsHPROFILE profile = get_display_profile(window, &found);
    QMetaMethod const signal = QMetaMethod::fromSignal(&monitor_profile_helper::profile_changed);
    if (!signal.isValid())
        qWarning("signal_meta is invalid");
    // On emission the handle goes out to the receivers and is not closed here. With nobody
    // connected the other branch closes it, or it would leak.
    if (found && isSignalConnected(signal)) {
        emit profile_changed(profile, get_profile_description(profile));
    } else {
        qDebug("Profile not changed or nobody cares about it...");
        if (profile)
            cmsCloseProfile(profile);
    }
}

cmsHPROFILE monitor_profile_helper::get_display_profile(QWidget* window)
{
    return get_display_profile(window, nullptr);
}

// The caller has to close the returned handle, which is null when no profile could be read.
cmsHPROFILE monitor_profile_helper::get_display_profile(QWidget* window, bool* found)
{
    QRect const rect = window ? window->geometry() : QRect();
    qDebug() << "Rect is" << rect;
    int error = 0;
    std::vector<int> const ids = services.displays_with_rect(rect, &error);
    if (error != 0) {
        qDebug() << "CGGetDisplaysWithRect failed with" << error;
        return nullptr;
    }
    qDebug() << "The requested widget is displayed on" << ids.size() << "displays";
    if (ids.empty()) {
        qDebug() << "Window is not displayed on any displays...?";
        return nullptr;
    }
    int const main = services.main_display();
    // A window can lie across several displays; the main one wins if it is among them. Ids 0 and 1
    // with main 1 give 1, while ids 1 and 2 with main 0 give 1 as the first in the list.
    int const chosen = std::find(ids.begin(), ids.end(), main) != ids.end() ? main : ids.front();
    return read_display_profile(chosen, found);
}

cmsHPROFILE monitor_profile_helper::get_primary_display_profile()
{
    return read_display_profile(services.main_display(), nullptr);
}

cmsHPROFILE monitor_profile_helper::read_display_profile(int id, bool* found)
{
    QByteArray const bytes = services.icc_data(id);
    if (bytes.isEmpty()) {
        qDebug() << "Requested screen has no ICC profile assocciated";
        return nullptr;
    }
    cmsHPROFILE profile = cmsOpenProfileFromMem(bytes.constData(), static_cast<cmsUInt32Number>(bytes.size()));
    if (!profile)
        qDebug() << "cmsOpenProfileFromMem failed";
    if (found)
        *found = true;
    return profile;
}

QString monitor_profile_helper::get_profile_description(void* profile)
{
    return get_profile_info(profile, cmsInfoDescription);
}

QString monitor_profile_helper::get_profile_manufacturer(void* profile)
{
    return get_profile_info(profile, cmsInfoManufacturer);
}

QString monitor_profile_helper::get_profile_model(void* profile)
{
    return get_profile_info(profile, cmsInfoModel);
}

QString monitor_profile_helper::get_profile_copyright(void* profile)
{
    return get_profile_info(profile, cmsInfoDescription);
}

// Asks twice: first without a buffer to learn the size, then for the text itself. A null profile,
// an entry without text or a failed read gives an empty string.
QString monitor_profile_helper::get_profile_info(void* profile, cmsInfoType type)
{
    if (!profile)
        return QString();
    // Little CMS counts the buffer in bytes, terminator included.
    cmsUInt32Number const bytes = cmsGetProfileInfo(profile, type, "en", "US", nullptr, 0);
    if (bytes == 0)
        return QString();
    // Ten characters and a terminator take 44 bytes where wchar_t has 4, so the vector gets 12
    // elements. The extra zero keeps the text terminated, and the cut at the first null below
    // leaves the ten characters.
    std::vector<wchar_t> text(bytes / sizeof(wchar_t) + 1, L'\0');
    if (cmsGetProfileInfo(profile, type, "en", "US", text.data(),
                          static_cast<cmsUInt32Number>(text.size() * sizeof(wchar_t))) == 0)
        return QString();
    QString result = QString::fromWCharArray(text.data(), static_cast<int>(text.size()));
    int const nul = result.indexOf(QChar(0));
    return nul < 0 ? result : result.left(nul);
}

}  // namespace vg
