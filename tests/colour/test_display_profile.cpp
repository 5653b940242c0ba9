// The display profile: which display is asked, when the signal goes out,
// and where the profile bytes come from on this platform.
#include <vg/colour/display_profile.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QLibrary>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <QtEndian>

#include <algorithm>
#include <map>

namespace {

// Builds an sRGB profile and replaces its description with the given text, so that a test can tell
// from the description alone which display's bytes were read.
QByteArray profile_bytes(char const* description)
{
    cmsHPROFILE p = cmsCreate_sRGBProfile();
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", description);
    cmsWriteTag(p, cmsSigProfileDescriptionTag, mlu);
    // Writing the tag stores a copy in the profile, so the string object is freed here and the
    // profile stays valid.
    cmsMLUfree(mlu);
    cmsUInt32Number size = 0;
    // Called without a buffer, this only stores the number of bytes needed; the second call then
    // fills an array of exactly that size.
    cmsSaveProfileToMem(p, nullptr, &size);
    QByteArray bytes(static_cast<int>(size), '\0');
    cmsSaveProfileToMem(p, bytes.data(), &size);
    cmsCloseProfile(p);
    return bytes;
}

// Collects Qt's log messages for as long as it lives. The collected lines are shared by all
// instances, so a second capture empties what the first one gathered, and both then see the same
// new messages.
class log_capture {
public:
    log_capture()
    {
        // Emptied before the handler goes in, so that messages from an earlier test cannot satisfy
        // a check in this one.
        lines().clear();
        previous = qInstallMessageHandler(&log_capture::handle);
    }
    // Puts back the handler found at construction. Captures in one scope are destroyed in reverse
    // order, so nested ones unwind to the original handler.
    ~log_capture() { qInstallMessageHandler(previous); }
    bool contains(QString const& text) const
    {
        return std::any_of(lines().begin(), lines().end(), [&](QString const& l) { return l.contains(text); });
    }

private:
    static void handle(QtMsgType, QMessageLogContext const&, QString const& text) { lines().append(text); }
    // A Qt message handler is a plain function pointer without user data, so the list has to be
    // static rather than a member.
    static QStringList& lines()
    {
        static QStringList l;
        return l;
    }
    QtMessageHandler previous;
};

// Three made-up displays: 0 and 1 have profiles, 2 has none; 1 is the main
// one. The window's screen and the displays under it are set by the test.
struct fake_displays {
    // The screen number only answers which screen the window is on; it is independent of
    // under_window, so a test can change one without the other.
    int screen = 0;
    std::vector<int> under_window = {0};
    // Handed out with each display query; any value but 0 stands for a failed query.
    int error = 0;
    // Display 2 is left out on purpose, which makes its profile data an empty array.
    std::map<int, QByteArray> icc = {{0, profile_bytes("display 0")}, {1, profile_bytes("display 1")}};
    // Counts requests, including those for a display without a profile.
    int icc_reads = 0;

    // The lambdas hold a pointer to this object, so it must outlive the helper that uses them and
    // must not be moved. In return, a field changed by a test takes effect at the next call.
    vg::display_services services()
    {
        return vg::display_services{
            [this](QRect const&, int* e) {
                *e = error;
                return under_window;
            },
            [] { return 1; },
            [this](int id) {
                ++icc_reads;
                // Looked up with count() first, because operator[] would add an empty entry for an
                // unknown display.
                return icc.count(id) ? icc[id] : QByteArray();
            },
            [this](QWidget*) { return screen; }};
    }
};

struct received {
    int count = 0;
    QString description;
    bool had_profile = false;
};

// The signal hands the profile over to its receiver, which has to close it. The lambda refers to
// r, so no signal may be sent once r is gone.
void connect_receiver(vg::monitor_profile_helper& helper, received& r)
{
    QObject::connect(&helper, &vg::monitor_profile_helper::profile_changed,
                     [&r](void* profile, QString const& description) {
                         ++r.count;
                         r.description = description;
                         r.had_profile = profile != nullptr;
                         // The signal can carry a null profile when the display's bytes could not
                         // be opened.
                         if (profile)
                             cmsCloseProfile(profile);
                     });
}

// Walks one helper through a series of moves. Each step depends on the screen number remembered
// from the step before, so the order of the blocks matters.
TEST(DisplayProfile, WindowMovedReadsOnlyWhenTheScreenChanges)
{
    fake_displays displays;
    vg::monitor_profile_helper helper;
    helper.services = displays.services();
    QWidget window;

    // Without a receiver the profile is read and dropped.
    log_capture quiet;
    // The fake reports screen 0 and nothing is read, so a new helper already counts screen 0 as
    // the known one.
    helper.window_moved(&window);
    helper.window_moved(&window);
    EXPECT_EQ(displays.icc_reads, 0);
    displays.screen = 2;
    // The screen number, now 2, triggers the read, but the displays under the window decide whose
    // profile it is: display 0, which has one.
    displays.under_window = {0};
    helper.window_moved(&window);
    EXPECT_EQ(displays.icc_reads, 1);
    EXPECT_TRUE(quiet.contains("Profile not changed or nobody cares about it..."));

    received r;
    connect_receiver(helper, r);
    // The number 2 was remembered although nobody received that profile, so connecting a receiver
    // does not bring it back.
    helper.window_moved(&window);  // same screen again
    EXPECT_EQ(displays.icc_reads, 1);
    displays.screen = 0;
    helper.window_moved(&window);
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.description, "display 0");

    // A display without a profile sends nothing.
    log_capture none;
    displays.screen = 1;
    // Display 2 alone lies under the window and has no entry in icc, so the read comes back empty
    // and the receiver's count stays at 1.
    displays.under_window = {2};
    helper.window_moved(&window);
    EXPECT_EQ(r.count, 1);
    EXPECT_TRUE(none.contains("Requested screen has no ICC profile assocciated"));

    // Bytes that are no profile still count as found: a null profile goes out.
    displays.icc[2] = "not a profile";
    // The screen number has to change once more, from 1 to 2, or the new bytes of display 2 would
    // not be read at all.
    displays.screen = 2;
    helper.window_moved(&window);
    EXPECT_EQ(r.count, 2);
    EXPECT_FALSE(r.had_profile);
    EXPECT_TRUE(r.description.isEmpty());
    EXPECT_TRUE(none.contains("cmsOpenProfileFromMem failed"));
}

// Checks which display is picked from several under the window, and how the two failures of the
// display query differ.
TEST(DisplayProfile, MainDisplayWinsOverOthersUnderTheWindow)
{
    fake_displays displays;
    vg::monitor_profile_helper helper;
    helper.services = displays.services();
    QWidget window;
    struct choice {
        std::vector<int> under;
        char const* description;
    };
    // With {0, 1} the main display 1 wins although it is listed second. With {2, 0} the main
    // display is absent, so the first listed one is taken; it has no profile, and display 0 is not
    // tried in its place. With {0, 2} the first listed display supplies the profile.
    for (auto const& c : {choice{{0, 1}, "display 1"}, choice{{2, 0}, nullptr}, choice{{0, 2}, "display 0"}}) {
        displays.under_window = c.under;
        bool found = false;
        cmsHPROFILE p = helper.get_display_profile(&window, &found);
        EXPECT_EQ(found, c.description != nullptr);
        // In the case without a profile p is null, and its description must be an empty string.
        EXPECT_EQ(vg::monitor_profile_helper::get_profile_description(p), c.description ? c.description : "");
        if (p)
            cmsCloseProfile(p);
    }
    // Asks for the main display directly; the window and the list under it, still {0, 2}, play no
    // part.
    cmsHPROFILE primary = helper.get_primary_display_profile();
    EXPECT_EQ(vg::monitor_profile_helper::get_profile_description(primary), "display 1");
    cmsCloseProfile(primary);

    log_capture log;
    displays.under_window = {};
    // The found argument may be left out. An empty list without an error has its own message,
    // different from that of a failed query.
    EXPECT_EQ(helper.get_display_profile(&window), nullptr);
    EXPECT_TRUE(log.contains("Window is not displayed on any displays...?"));
    displays.error = 1001;
    bool found = false;
    EXPECT_EQ(helper.get_display_profile(&window, &found), nullptr);
    EXPECT_FALSE(found);
    EXPECT_TRUE(log.contains("CGGetDisplaysWithRect failed with 1001"));
}

// A description stored with a trailing NUL: lengthen the string of the
// multi-localised description record over the zero padding behind it.
QByteArray with_trailing_nuls(QByteArray bytes)
{
    // Integers in an ICC profile are big-endian, whatever the byte order of the host.
    auto be32 = [&](int at) { return qFromBigEndian<quint32>(bytes.constData() + at); };
    auto set_be32 = [&](int at, quint32 v) { qToBigEndian<quint32>(v, bytes.data() + at); };
    // The 128-byte header is followed by the tag count, and from byte 132 by entries of 12 bytes:
    // signature, offset and size, four bytes each.
    quint32 const count = be32(128);
    for (quint32 i = 0; i < count; ++i) {
        int const entry = 132 + static_cast<int>(i) * 12;
        if (be32(entry) != cmsSigProfileDescriptionTag)
            continue;
        int const offset = static_cast<int>(be32(entry + 4));
        EXPECT_EQ(bytes.mid(offset, 4), "mluc");
        // Both lengths must grow together: the tag's size in the table, and the string's length at
        // byte 20 of the record. For "Panel" the string goes from 10 to 12 bytes, which takes in
        // one UTF-16 NUL.
        set_be32(entry + 8, be32(entry + 8) + 2);
        set_be32(offset + 20, be32(offset + 20) + 2);
    }
    return bytes;
}

TEST(DisplayProfile, ProfileTexts)
{
    // A null profile is allowed and gives an empty text.
    EXPECT_TRUE(vg::monitor_profile_helper::get_profile_info(nullptr, cmsInfoDescription).isEmpty());

    cmsHPROFILE p = cmsCreate_sRGBProfile();
    // "Panel" takes 10 bytes: the record is followed by 2 bytes of padding.
    struct text_tag {
        cmsTagSignature tag;
        wchar_t const* text;
    };
    for (auto const& t : {text_tag{cmsSigProfileDescriptionTag, L"Panel"}, text_tag{cmsSigDeviceMfgDescTag, L"Maker"},
                          text_tag{cmsSigDeviceModelDescTag, L"Model X"}}) {
        cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
        cmsMLUsetWide(mlu, "en", "US", t.text);
        cmsWriteTag(p, t.tag, mlu);
        cmsMLUfree(mlu);
    }
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(p, nullptr, &size);
    QByteArray bytes(static_cast<int>(size), '\0');
    cmsSaveProfileToMem(p, bytes.data(), &size);
    cmsCloseProfile(p);

    QByteArray const padded = with_trailing_nuls(bytes);
    cmsHPROFILE q = cmsOpenProfileFromMem(padded.constData(), static_cast<cmsUInt32Number>(padded.size()));
    ASSERT_NE(q, nullptr);
    // Seven characters are expected in the buffer: the five letters, the NUL stored with them, and
    // the terminator that Little CMS adds itself.
    wchar_t raw[16] = {};
    // Little CMS hands the NUL out with the text...
    EXPECT_EQ(cmsGetProfileInfo(q, cmsInfoDescription, "en", "US", raw, sizeof raw), 7 * sizeof(wchar_t));
    EXPECT_EQ(raw[5], L'\0');
    // ...and the query cuts it off.
    EXPECT_EQ(vg::monitor_profile_helper::get_profile_description(q), "Panel");
    EXPECT_EQ(vg::monitor_profile_helper::get_profile_copyright(q), "Panel");
    EXPECT_EQ(vg::monitor_profile_helper::get_profile_manufacturer(q), "Maker");
    EXPECT_EQ(vg::monitor_profile_helper::get_profile_model(q), "Model X");
    cmsCloseProfile(q);
}

// Runs the real platform services instead of the fake ones, with the profile supplied by a file
// named in an environment variable.
TEST(DisplayProfile, PlatformLayerUsesScreensAndTheOverrideFile)
{
    QTemporaryDir dir;
    QString const path = dir.filePath("panel.icc");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(profile_bytes("Studio panel"));
    // Closing flushes the bytes to disk; the helper opens the file by its path later on.
    file.close();
    qputenv("HALVERN_DISPLAY_ICC", path.toUtf8());

    vg::monitor_profile_helper helper;
    QWidget window;
    window.setGeometry(10, 10, 200, 100);
    window.show();
    EXPECT_EQ(helper.services.screen_number(&window), 0);
    EXPECT_EQ(helper.services.main_display(), 0);
    // Starts at -1 so that the 0 checked below must have been written by the call.
    int error = -1;
    EXPECT_EQ(helper.services.displays_with_rect(window.geometry(), &error), std::vector<int>{0});
    EXPECT_EQ(error, 0);
    // A rectangle far outside the screen gives an empty list.
    EXPECT_TRUE(helper.services.displays_with_rect(QRect(-5000, -5000, 10, 10), &error).empty());

    bool found = false;
    cmsHPROFILE p = helper.get_display_profile(&window, &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(vg::monitor_profile_helper::get_profile_description(p), "Studio panel");
    cmsCloseProfile(p);
    p = helper.get_primary_display_profile();
    EXPECT_EQ(vg::monitor_profile_helper::get_profile_description(p), "Studio panel");
    cmsCloseProfile(p);

    // When the named file does not exist there is no profile, and the result is null.
    qputenv("HALVERN_DISPLAY_ICC", dir.filePath("missing.icc").toUtf8());
    EXPECT_EQ(helper.get_primary_display_profile(), nullptr);
    // The environment belongs to the whole process, so the variable must not stay set for the
    // tests that follow.
    qunsetenv("HALVERN_DISPLAY_ICC");
}

// The X11 root-window property, on a private virtual X server.
TEST(DisplayProfile, ReadsTheRootWindowPropertyOfAnXServer)
{
    QString const xvfb = QStandardPaths::findExecutable("Xvfb");
    // Loaded at run time, so the test program needs no link to libX11 and skips the test where the
    // library is absent.
    QLibrary x11("X11", 6);
    if (xvfb.isEmpty() || !x11.load())
        GTEST_SKIP() << "no Xvfb or libX11";
    QProcess server;
    // With -displayfd 1 the server chooses a free display number itself and writes it to its
    // standard output, so a running X server is not disturbed.
    server.start(xvfb, {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "64x64x24"});
    ASSERT_TRUE(server.waitForStarted(5000));
    QByteArray number;
    // The number may arrive in pieces, so reading goes on until its newline, or until nothing
    // comes for ten seconds.
    while (!number.contains('\n') && server.waitForReadyRead(10000))
        number += server.readAllStandardOutput();
    ASSERT_FALSE(number.trimmed().isEmpty()) << "Xvfb gave no display number";
    QByteArray const old_display = qgetenv("DISPLAY");
    QByteArray const display = ":" + number.trimmed();
    qputenv("DISPLAY", display);
    // The override file would supply the bytes in place of the X property.
    qunsetenv("HALVERN_DISPLAY_ICC");

    using open_fn = void* (*)(char const*);
    using close_fn = int (*)(void*);
    using root_fn = unsigned long (*)(void*);
    using atom_fn = unsigned long (*)(void*, char const*, int);
    using change_fn = int (*)(void*, unsigned long, unsigned long, unsigned long, int, int, unsigned char const*, int);
    using sync_fn = int (*)(void*, int);
    // Display pointers are passed as void*, and windows and atoms as unsigned long, which is what
    // Xlib defines them to be; this does without its headers.
    auto open_display = reinterpret_cast<open_fn>(x11.resolve("XOpenDisplay"));
    auto close_display = reinterpret_cast<close_fn>(x11.resolve("XCloseDisplay"));
    auto root = reinterpret_cast<root_fn>(x11.resolve("XDefaultRootWindow"));
    auto intern = reinterpret_cast<atom_fn>(x11.resolve("XInternAtom"));
    auto change = reinterpret_cast<change_fn>(x11.resolve("XChangeProperty"));
    auto sync = reinterpret_cast<sync_fn>(x11.resolve("XSync"));
    void* dpy = open_display(display.constData());
    ASSERT_NE(dpy, nullptr);
    QByteArray const first = profile_bytes("X11 first");
    QByteArray const second = profile_bytes("X11 second");
    unsigned long const cardinal = 6;  // XA_CARDINAL
    // Format 8 stores plain bytes and mode 0 replaces an earlier value. The first screen's
    // property has no suffix; the next one's ends in _1.
    change(dpy, root(dpy), intern(dpy, "_ICC_PROFILE", 0), cardinal, 8, 0,
           reinterpret_cast<unsigned char const*>(first.constData()), first.size());
    change(dpy, root(dpy), intern(dpy, "_ICC_PROFILE_1", 0), cardinal, 8, 0,
           reinterpret_cast<unsigned char const*>(second.constData()), second.size());
    // Xlib buffers requests. Without waiting here, the platform layer could ask the server before
    // the properties exist.
    sync(dpy, 0);

    vg::display_services const platform = vg::display_services::platform();
    EXPECT_EQ(platform.icc_data(0), first);
    EXPECT_EQ(platform.icc_data(1), second);
    EXPECT_TRUE(platform.icc_data(2).isEmpty());

    // The connection is closed before the server ends, since Xlib by default exits the whole
    // process when a connection breaks.
    close_display(dpy);
    server.terminate();
    server.waitForFinished(5000);
    qputenv("DISPLAY", old_display);
    // An unset variable reads as empty too, so an empty one is removed instead of being left set
    // to nothing.
    if (old_display.isEmpty())
        qunsetenv("DISPLAY");
}

}  // namespace
