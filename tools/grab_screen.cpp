// Writes what an X display shows into a picture file: the whole screen, or
// the part one window covers. It is a client of the display like any other, so the
// picture is the one a user would see there (the mouse pointer aside).
//
//   DISPLAY=:N grab_screen OUT.png [WINDOW_ID]
//
// The file name's suffix picks the format (".bmp" is the quickest to write
// and read back). Exit status 0 when the file was written. The whole-application tests and
// render_session look at the program through it.

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: DISPLAY=:N grab_screen OUT.png [WINDOW_ID]\n");
        return 2;
    }
    // A client of the display at its own pixels, whatever the environment
    // asks of the programs it looks at.
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("QT_SCALE_FACTOR");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    qunsetenv("QT_AUTO_SCREEN_SCALE_FACTOR");
    QGuiApplication app(argc, argv);
    QScreen* const screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        std::fprintf(stderr, "grab_screen: no screen\n");
        return 1;
    }
    WId window = 0;
    if (argc == 3) {
        bool ok = false;
        window = WId(QString::fromLatin1(argv[2]).toULongLong(&ok, 0));
        if (!ok) {
            std::fprintf(stderr, "grab_screen: not a window id: %s\n", argv[2]);
            return 2;
        }
    }
    QImage const picture = screen->grabWindow(window).toImage().convertToFormat(QImage::Format_RGB32);
    if (picture.isNull()) {
        std::fprintf(stderr, "grab_screen: nothing grabbed\n");
        return 1;
    }
    if (!picture.save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "grab_screen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
