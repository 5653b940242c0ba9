/*
 * Lays out the About dialog from top to bottom and links it to the list of third-party libraries.
 * The constructor builds the band, the version grid, the link and the legal line, then fixes the
 * size from the finished layout. The link only calls `third_party_callback`, which
 * default_3rdparty_libs() fills with a function that builds and runs the list. The logo is static
 * and shared by all dialogs of the process. A caller constructs the dialog, sets the callback, and
 * then runs it, for example with exec_centered_on().
 */
#include <vg/frame/dialog_about.h>

#include <vg/core/global_storage.h>
#include <vg/frame/dialog_3rd_part_lib_info.h>
#include <vg/frame/git_version.h>
#include <vg/widgets/label.h>
#include <vg/widgets/modal_loop.h>
#include <vg/widgets/picture_ratio.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFont>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <string>

namespace vg {

QImage dialog_about::logo_image;

namespace {

// Kept apart from the image itself, so that a logo that failed to load is not tried again by each
// new dialog.
bool logo_loaded = false;

QFont caption_font()
{
    // The bold face is installed as a style of "FreeSans"; the dialogs name
    // it by its file's name.
    QFont::insertSubstitution(QStringLiteral("FreeSansBold"), QStringLiteral("FreeSans"));
    return QFont(QStringLiteral("FreeSansBold"), 14, 75);
}

QLabel* make_caption(QString const& text, QWidget* parent)
{
    auto* caption = new QLabel(text, parent);
    caption->setFont(caption_font());
    return caption;
}

}  // namespace

// Fits the logo to the height of the box and derives the width: a 400x100 image with a header of
// 80 and an inset of 20 gives a box height of 60, an aspect of 4 and a label of 240x60. The image
// height must not be zero, and the header must be higher than the inset.
QSize dialog_about::logo_label_size(QSize image, int header_height, int logo_inset)
{
    int const box_height = header_height - logo_inset;
    // Divided as doubles to keep the fraction: 300x200 gives 1.5, where integers would give 1.
    double const aspect = double(image.width()) / double(image.height());
    // Caps the width at 999999 for extremely wide images and lowers the height instead. With a box
    // height of 60 the limit is an aspect of 16666.65; a 20000x1 image exceeds it and gets
    // 999999x49.
    if (aspect > 999999.0 / box_height)
        return QSize(999999, int(999999.0 / aspect));
    return QSize(int(box_height * aspect), box_height);
}

dialog_about::dialog_about(QWidget* parent, bool, QString const& header_style, int header_height, int logo_inset)
    : QDialog(parent)
{
    if (!logo_loaded) {
        logo_loaded = true;
        // The named value is read on this one occasion, so "image_logo" must be set before the
        // first dialog is constructed; a later change has no effect.
        logo_image = load_picture_for_ratio(
            QString::fromStdString(global_storage<std::string, std::string>::get("image_logo", ":/images/logo.png")),
            qApp->devicePixelRatio());
    }

    setFont(QFont(QStringLiteral("FreeSans"), 12));
    // The style sheet below selects this name, which limits the background to the dialog itself,
    // while its "*" rule colours the text of the children too.
    setObjectName(QStringLiteral("dialog_about"));
    setStyleSheet(QStringLiteral("#dialog_about{ background-color:rgb(47,47,47); }*{ color:rgb(198,213,210); }"));
    setWindowTitle(tr("About"));
    setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                                     Qt::WindowContextHelpButtonHint));

    layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* band = new QWidget(this);
    // `header_style` may address the band by this name, so renaming it would break the callers'
    // style sheets.
    band->setObjectName(QStringLiteral("logobg"));
    band->setAttribute(Qt::WA_StyledBackground, true);
    band->setStyleSheet(header_style);
    band->setFixedHeight(header_height);
    auto* band_row = new QHBoxLayout(band);
    band_row->setContentsMargins(0, 0, 0, 0);
    band_row->setSpacing(0);
    auto* logo = new label(QString(), band);
    logo->setStyleSheet(QStringLiteral("background-image:none; background-color:none;"));
    // A null image has height 0, by which logo_label_size() would divide. The label then keeps its
    // own size and nothing is drawn.
    if (!logo_image.isNull())
        logo->setFixedSize(logo_label_size(logo_image.size(), header_height, logo_inset));
    // Scales the full image into the label at each paint, rather than keeping a scaled copy; the
    // smooth transform matters because the two sizes usually differ.
    logo->on_paint = [logo](QPainter& painter) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(logo->rect(), logo_image);
    };
    // Equal stretches on both sides keep the logo in the middle of the band.
    band_row->addStretch();
    band_row->addWidget(logo);
    band_row->addStretch();
    layout->addWidget(band);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(20, 0, 20, 0);
    grid->addWidget(make_caption(tr("Version:"), this), 0, 0);
    // The pointer size gives the bitness of the running program, not of the system: 8 bytes show
    // as "64 Bit".
    grid->addWidget(new QLabel(QCoreApplication::applicationVersion() +
                                   QStringLiteral(" - %1 Bit").arg(QString::number(sizeof(void*) * 8)),
                               this),
                    0, 1, Qt::AlignLeft);
    grid->addWidget(make_caption(tr("Website:"), this), 1, 0);
    auto* website = new QLabel(
        QStringLiteral("<a style=\"color:#728a84;\" href=\"https://velgrain.com\">velgrain.com</a>"), this);
    website->setTextFormat(Qt::RichText);
    website->setOpenExternalLinks(true);
    grid->addWidget(website, 1, 1, Qt::AlignLeft);
    layout->addLayout(grid, 1);
    layout->addSpacing(20);

    auto* libraries = new clickable_label(tr("Click here for 3rd party library information"), true, this);
    // The callback is looked up at the click, so it may be set or replaced after construction;
    // while it is empty, a click does nothing.
    connect(libraries, &clickable_label::clicked, this, [this] {
        if (third_party_callback)
            third_party_callback(this);
    });
    layout->addWidget(libraries, 0, Qt::AlignHCenter);

    int const year = QDateTime::currentDateTimeUtc().date().year();
    // Both values go into one arg() call, so a "%" sequence inside the first could not be taken
    // for a placeholder of the second.
    layout->addWidget(new QLabel(QStringLiteral("\u00a9 2013-%1 Velgrain. All rights reserved. (%2)")
                                     .arg(QString::number(year), QString::fromStdString(git_version::version())),
                                 this),
                      0, Qt::AlignHCenter);

    // Comes after the last widget, since the hint covers only what the layout holds by then. The
    // width gets a fifth more than the hint: 400 becomes 480.
    setFixedHeight(sizeHint().height());
    setFixedWidth(int(1.2 * sizeHint().width()));
}

void dialog_about::default_3rdparty_libs(bool metadata_tool, bool image_libraries)
{
    // The flags are captured by value because the function runs on a later click, long after this
    // call has returned.
    third_party_callback = [metadata_tool, image_libraries](QWidget* about) {
        auto* list = new dialog_3rd_part_lib_info(about);
        if (metadata_tool)
            list->add_library({QStringLiteral("Exiftool"),
                               tr("This software uses Exiftool by Phil Harvey to read and write metadata.") +
                                   QLatin1Char('\n') +
                                   tr("More information can be found at https://exiftool.org/."),
                               QString()});
        if (image_libraries) {
            list->add_library({QStringLiteral("FreeImage"),
                               QStringLiteral("This software uses the FreeImage open source image library.\n"
                                              "See https://freeimage.sourceforge.io/ for details.\n"
                                              "FreeImage is used under the FIPL, version 1.0."),
                               QString()});
            list->add_library({QStringLiteral("Little CMS"),
                               QStringLiteral("This software uses the Little CMS open source color management "
                                              "library.\nSee https://www.littlecms.com/ for details."),
                               QString()});
            list->add_library({QStringLiteral("libdeflate"),
                               QStringLiteral("This software uses the libdeflate compression library by Eric "
                                              "Biggers, licensed under the MIT license.\n"
                                              "See https://github.com/ebiggers/libdeflate for details."),
                               QString()});
            list->add_library({QStringLiteral("libpng"),
                               QStringLiteral("This software uses the libpng reference PNG library, licensed "
                                              "under the PNG Reference Library License version 2.\n"
                                              "See http://www.libpng.org/pub/png/libpng.html for details."),
                               QString()});
        }
        list->add_library({QStringLiteral("GNU FreeFont"),
                           QStringLiteral("The interface is set in FreeSans of GNU FreeFont, licensed under the "
                                          "GNU GPL version 3 or later with the font exception.\n"
                                          "See https://www.gnu.org/software/freefont/ for details."),
                           QString()});
        // Must follow the last add_library(), as exec() fixes the list's size.
        list->exec();
    };
}

int dialog_about::exec_centered_on(QWidget* widget)
{
    // geometry() is relative to the parent for a child widget, so `widget` should be a top-level
    // window for the centre to be in screen coordinates. It must not be null.
    QRect const target = widget->geometry();
    QRect moved = geometry();
    // Subtracts half the dialog's span from the target's centre: a target from 100 to 900 has its
    // centre at 500, and a dialog spanning 400 moves to 300.
    moved.moveTo((target.left() + target.right()) / 2 - (moved.right() - moved.left()) / 2,
                 (target.top() + target.bottom()) / 2 - (moved.bottom() - moved.top()) / 2);
    // If the centred dialog would stick out of the primary screen or lie on another one, its
    // geometry is left as it was.
    if (QScreen* screen = QGuiApplication::primaryScreen(); screen != nullptr && screen->geometry().contains(moved))
        setGeometry(moved);
    // Has to be set before the dialog is shown, since Qt ignores a change of modality on a visible
    // window.
    setWindowModality(Qt::ApplicationModal);
    return in_modal_loop([this] { return exec(); });
}

}  // namespace vg
