// Runs the real program through a photographer's first session on a private
// X server and writes one screenshot per state, so that what the screen
// shows at each step can be looked at:
//
//   render_session OUTPUT_DIR [SCALE] [--size WIDTHxHEIGHT]
//
// The shots are generated: two subjects of WIDTH x HEIGHT pixels (default
// 6000 x 4000), each a photo of coloured patches and a back-lit mask shot
// of a dark subject on a bright background. The session, with "Auto Save"
// on: start with the first photo and mask named on the command line, each
// view (F1 to F5), the saving dialog while a save runs and the view after
// it, the settings dialog, a step to the next subject (which saves the one
// it leaves), the log window, the question closing asks (answered Yes: the
// subject is saved) and a restart that reopens the last files. OUTPUT_DIR gets NN_<state>_<SCALE>x.png for each.
// SCALE (default 1) is handed to the program as QT_SCALE_FACTOR; the
// screen grows with it.
//
// Needs Xvfb and xdotool (scripts/install_deps.sh). The program runs with
// a home of its own in the temporary folder, removed at the end: it never
// reads or writes the user's settings.

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <functional>

namespace {

void say(QString const& text)
{
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

void pause_ms(int ms)
{
    QThread::msleep(static_cast<unsigned long>(ms));
}

// One subject: a photo of coloured patches, and its mask shot, bright where
// the background is lit and dark on the subject.
bool make_subject(QString const& photo_path, QString const& mask_path, QSize size, int index)
{
    QImage photo(size, QImage::Format_RGB32);
    QImage mask(size, QImage::Format_RGB32);
    int const columns = 6;
    int const rows = 4;
    {
        QPainter p(&photo);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                QRect const cell(c * size.width() / columns, r * size.height() / rows, size.width() / columns + 1,
                                 size.height() / rows + 1);
                int const hue = (c * 360 / columns + index * 30) % 360;
                p.fillRect(cell, QColor::fromHsv(hue, 200, 90 + 40 * r));
            }
    }
    {
        QPainter p(&mask);
        p.fillRect(mask.rect(), QColor(255, 255, 255));
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0));
        int const w = size.width();
        int const h = size.height();
        if (index == 1) {
            // A head and shoulders.
            p.drawEllipse(QRectF(w * 0.40, h * 0.12, w * 0.20, h * 0.34));
            p.drawRoundedRect(QRectF(w * 0.25, h * 0.42, w * 0.50, h * 0.58), w * 0.08, w * 0.08);
        } else {
            // A bottle.
            p.drawRect(QRectF(w * 0.46, h * 0.10, w * 0.08, h * 0.25));
            p.drawRoundedRect(QRectF(w * 0.36, h * 0.30, w * 0.28, h * 0.62), w * 0.05, w * 0.05);
        }
    }
    return photo.save(photo_path, "JPG", 92) && mask.save(mask_path, "JPG", 92);
}

class session {
public:
    session(QString output, int scale, QSize shot_size)
        : output(std::move(output)), scale(scale), shot_size(shot_size)
    {
    }

    ~session()
    {
        stop_program();
        if (xvfb.state() != QProcess::NotRunning) {
            xvfb.terminate();
            if (!xvfb.waitForFinished(3000))
                xvfb.kill();
            xvfb.waitForFinished(3000);
        }
    }

    bool run()
    {
        tools = QCoreApplication::applicationDirPath();
        program = QDir(tools + "/../app").absoluteFilePath("halvern");
        if (!QFileInfo(program).isExecutable())
            return fail("the program is not built: " + program);
        if (!QFileInfo(tools + "/grab_screen").isExecutable())
            return fail("grab_screen is not built beside this tool");
        for (char const* tool : {"Xvfb", "xdotool"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                return fail(QString("%1 is not installed (scripts/install_deps.sh)").arg(tool));
        if (!work.isValid())
            return fail("no temporary folder");
        if (!make_home() || !make_shots() || !start_display())
            return false;

        if (!start_program({photos[0], masks[0]}))
            return false;
        if (!shot("01_start_with_photo_and_mask"))
            return false;
        struct view {
            char const* key;
            char const* name;
        };
        for (view const& v : {view{"F1", "02_view_photo_F1"}, view{"F2", "03_view_mask_F2"},
                              view{"F3", "04_view_background_F3"}, view{"F4", "05_view_composite_F4"},
                              view{"F5", "06_view_output_F5"}}) {
            keys({v.key});
            if (!shot(v.name))
                return false;
        }
        keys({"F4"});
        if (!settle())
            return false;

        // The saving dialog shows while the save runs.
        keys({"ctrl+s"});
        QString const saving = wait_for_window_starting("Saving", 20000);
        // The dialog's first frames may still be laying out.
        if (!saving.isEmpty())
            pause_ms(300);
        if (saving.isEmpty())
            say("the saving dialog did not show (the save may have been too quick)");
        else if (!grab(target("07_saving_dialog")))
            return fail("grab_screen failed");
        else if (wait_for_window_starting("Saving", 0).isEmpty()) {
            // Gone by now: the grab may show the area it left before the
            // window under it repainted, which is no state of the session.
            QFile::remove(target("07_saving_dialog"));
            say("the saving dialog closed before it could be grabbed (the save may have been too quick)");
        } else {
            say(target("07_saving_dialog"));
        }
        wait_for_window_gone("Saving", 120000);
        if (!shot("08_after_save"))
            return false;

        // The settings button is the second of the header's first row.
        click_at(QPoint(63 + 12, 5 + 11));
        QString const settings = wait_for_window_starting("Settings", 10000);
        if (settings.isEmpty())
            return fail("the settings dialog did not open");
        if (!shot("09_settings_dialog"))
            return false;
        keys({"Escape"}, settings);
        wait_for_window_gone("Settings", 10000);

        keys({"ctrl+Right"});
        if (!shot("10_next_subject"))
            return false;

        keys({"ctrl+shift+l"});
        if (wait_for_window_starting("Application Log", 10000).isEmpty())
            return fail("the log window did not open");
        if (!shot("11_log_window"))
            return false;

        // Quit, saving the subject shown, then start again: the last files
        // come back.
        if (!quit_saving("12_close_asks_to_save"))
            return false;
        if (!start_program({}))
            return false;
        if (!shot("13_restart"))
            return false;
        return quit_saving(QString());
    }

private:
    // Ctrl+Q; "Auto Save" asks whether to save, grabbed as `state` when one
    // is named, and Return answers Yes.
    bool quit_saving(QString const& state)
    {
        keys({"ctrl+q"});
        QString const question = wait_for_window_starting("Save current image?", 20000);
        if (question.isEmpty())
            return fail("closing did not ask whether to save");
        if (!state.isEmpty() && !shot(state))
            return false;
        keys({"Return"}, question);
        if (!app.waitForFinished(120000))
            return fail("the program did not quit");
        return true;
    }

    bool fail(QString const& why)
    {
        std::fprintf(stderr, "render_session: %s\n", qPrintable(why));
        return false;
    }

    bool make_home()
    {
        home = work.filePath("home");
        for (char const* sub : {"", "/.config", "/.cache", "/.local/share", "/.runtime", "/tmp", "/Pictures"})
            if (!QDir().mkpath(home + sub))
                return fail("cannot make the session's home");
        QFile(home + "/.runtime").setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Every format, so that the save takes as long as a studio's does.
        QDir().mkpath(home + "/.config/Velgrain");
        QFile conf(home + "/.config/Velgrain/Halvern.conf");
        if (!conf.open(QIODevice::WriteOnly))
            return fail("cannot write the session's settings");
        conf.write(QString("[General]\npath_save=%1/results/\nsettings_format_png=true\nsettings_format_jpeg=true\n"
                           "auto_save=true\n")
                       .arg(home)
                       .toUtf8());
        return true;
    }

    bool make_shots()
    {
        // The program takes the name that sorts first for the photo.
        QDir().mkpath(work.filePath("shots/1_photos"));
        QDir().mkpath(work.filePath("shots/2_masks"));
        say(QString("making two subjects of %1 x %2 pixels").arg(shot_size.width()).arg(shot_size.height()));
        for (int i = 1; i <= 2; ++i) {
            photos << work.filePath(QString("shots/1_photos/photo_%1.jpg").arg(i, 3, 10, QChar('0')));
            masks << work.filePath(QString("shots/2_masks/mask_%1.jpg").arg(i, 3, 10, QChar('0')));
            if (!make_subject(photos.last(), masks.last(), shot_size, i))
                return fail("cannot write the shots");
        }
        return true;
    }

    bool start_display()
    {
        QSize const screen(1600 * scale, 1000 * scale);
        xvfb.setStandardErrorFile(work.filePath("xvfb.log"));
        xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0",
                            QString("%1x%2x24").arg(screen.width()).arg(screen.height()), "-nolisten", "tcp",
                            "-noreset"});
        if (!xvfb.waitForStarted(5000))
            return fail("Xvfb did not start");
        QByteArray number;
        QElapsedTimer clock;
        clock.start();
        while (!number.contains('\n') && clock.elapsed() < 10000 && xvfb.state() == QProcess::Running)
            if (xvfb.waitForReadyRead(500))
                number += xvfb.readAllStandardOutput();
        if (!number.contains('\n'))
            return fail("Xvfb gave no display number");
        display = ":" + QString::fromLatin1(number.trimmed());
        return true;
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("HOME", home);
        e.insert("XDG_CONFIG_HOME", home + "/.config");
        e.insert("XDG_CACHE_HOME", home + "/.cache");
        e.insert("XDG_DATA_HOME", home + "/.local/share");
        e.insert("XDG_RUNTIME_DIR", home + "/.runtime");
        e.insert("TMPDIR", home + "/tmp");
        e.insert("DISPLAY", display);
        e.remove("WAYLAND_DISPLAY");
        e.remove("XAUTHORITY");
        return e;
    }

    bool start_program(QStringList const& arguments)
    {
        QProcessEnvironment e = environment();
        e.insert("QT_QPA_PLATFORM", "xcb");
        if (scale != 1)
            e.insert("QT_SCALE_FACTOR", QString::number(scale));
        app.setProcessEnvironment(e);
        app.setWorkingDirectory(home);
        app.setStandardOutputFile(work.filePath("program.log"), QIODevice::Append);
        app.setStandardErrorFile(work.filePath("program.log"), QIODevice::Append);
        app.start(program, arguments);
        if (!app.waitForStarted(10000))
            return fail("the program did not start");
        if (wait_for_window("Velgrain - Halvern", 60000).isEmpty())
            return fail("the main window did not show; see " + work.filePath("program.log"));
        return true;
    }

    void stop_program()
    {
        if (app.state() == QProcess::NotRunning)
            return;
        app.terminate();
        if (!app.waitForFinished(5000))
            app.kill();
        app.waitForFinished(5000);
    }

    bool xdotool(QStringList const& arguments, QByteArray* out = nullptr) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start("xdotool", arguments);
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished(1000);
            return false;
        }
        if (out != nullptr)
            *out = p.readAllStandardOutput();
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    // Visible windows by the title a window manager would show.
    QList<QPair<QString, QString>> windows() const
    {
        QList<QPair<QString, QString>> found;
        QByteArray ids;
        if (!xdotool({"search", "--onlyvisible", "--name", ""}, &ids))
            return found;
        for (QString const& id : QString::fromLatin1(ids).split('\n', Qt::SkipEmptyParts)) {
            QByteArray name;
            if (xdotool({"getwindowname", id}, &name))
                found.append({id, QString::fromUtf8(name).trimmed()});
        }
        return found;
    }

    QString wait_for(std::function<bool(QString const&)> const& matches, int timeout_ms) const
    {
        QElapsedTimer clock;
        clock.start();
        do {
            for (auto const& [id, name] : windows())
                if (matches(name))
                    return id;
            pause_ms(50);
        } while (clock.elapsed() < timeout_ms);
        return QString();
    }

    QString wait_for_window(QString const& title, int timeout_ms) const
    {
        return wait_for([&title](QString const& name) { return name == title; }, timeout_ms);
    }

    QString wait_for_window_starting(QString const& start, int timeout_ms) const
    {
        return wait_for([&start](QString const& name) { return name.startsWith(start); }, timeout_ms);
    }

    void wait_for_window_gone(QString const& start, int timeout_ms) const
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeout_ms && !wait_for_window_starting(start, 0).isEmpty())
            pause_ms(100);
    }

    // Keys to `window`, by default the main window.
    void keys(QStringList const& chords, QString window = QString()) const
    {
        if (window.isEmpty())
            window = wait_for_window("Velgrain - Halvern", 5000);
        if (!window.isEmpty())
            xdotool(QStringList{"windowfocus", "--sync", window, "key"} + chords);
    }

    // A point given in the window's own units, at the program's scale.
    void click_at(QPoint p) const
    {
        xdotool({"mousemove", "--sync", QString::number(p.x() * scale), QString::number(p.y() * scale), "click",
                 "1"});
        // The pointer leaves, so that no hover shows in the next shot.
        xdotool({"mousemove", QString::number(1600 * scale - 1), QString::number(1000 * scale - 1)});
    }

    bool grab(QString const& file) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(tools + "/grab_screen", {file});
        return p.waitForFinished(30000) && p.exitCode() == 0;
    }

    QString target(QString const& name) const
    {
        return QDir(output).filePath(QString("%1_%2x.png").arg(name).arg(scale));
    }

    // Waits until two grabs a quarter of a second apart agree.
    bool settle(QImage* last_shot = nullptr)
    {
        QString const file = work.filePath("settle.bmp");
        QImage previous;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60000) {
            pause_ms(250);
            if (!grab(file))
                return fail("grab_screen failed");
            QImage const now(file);
            if (!previous.isNull() && now == previous) {
                if (last_shot != nullptr)
                    *last_shot = now;
                return true;
            }
            previous = now;
        }
        return fail("the screen did not come to rest within a minute");
    }

    bool shot(QString const& name)
    {
        QImage still;
        if (!settle(&still))
            return false;
        QString const file = target(name);
        if (!still.save(file))
            return fail("cannot write " + file);
        say(file);
        return true;
    }

    QString output;
    int scale;
    QSize shot_size;
    QTemporaryDir work;
    QString home;
    QString tools;
    QString program;
    QString display;
    QStringList photos;
    QStringList masks;
    QProcess xvfb;
    QProcess app;
};

}  // namespace

int main(int argc, char** argv)
{
    // The tool draws its shots offscreen; only the program uses the X server.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    QSize size(6000, 4000);
    int const size_at = arguments.indexOf("--size");
    if (size_at >= 0 && size_at + 1 < arguments.size()) {
        QStringList const parts = arguments.at(size_at + 1).split('x');
        if (parts.size() == 2)
            size = QSize(parts[0].toInt(), parts[1].toInt());
        arguments.erase(arguments.begin() + size_at, arguments.begin() + size_at + 2);
    }
    if (arguments.isEmpty() || arguments.size() > 2 || size.width() < 16 || size.height() < 16) {
        std::fprintf(stderr, "usage: render_session OUTPUT_DIR [SCALE] [--size WIDTHxHEIGHT]\n");
        return 2;
    }
    int const scale = arguments.size() > 1 ? arguments.at(1).toInt() : 1;
    if (scale < 1 || scale > 4) {
        std::fprintf(stderr, "render_session: SCALE is 1 to 4\n");
        return 2;
    }
    QString const output = QDir(arguments.at(0)).absolutePath();
    if (!QDir().mkpath(output)) {
        std::fprintf(stderr, "render_session: cannot make %s\n", qPrintable(output));
        return 1;
    }
    session s(output, scale, size);
    return s.run() ? 0 : 1;
}
