#pragma once
// The About dialog: a header band with the product logo, the version, the
// maker's website, a link to the list of open-source libraries and a legal
// line with the build id. Callers may append widgets to `layout` and then
// fix the size again as the constructor does.

#include <QDialog>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

class QVBoxLayout;

namespace vg {

class dialog_about : public QDialog {
    Q_OBJECT

public:
    // The flag has no effect. `header_style` styles the band "logobg" of
    // height `header_height`; the logo fits `header_height - logo_inset`.
    dialog_about(QWidget* parent, bool, QString const& header_style, int header_height, int logo_inset);

    // The library list opened by the link: Exiftool with `metadata_tool`;
    // FreeImage, Little CMS, libdeflate and libpng with `image_libraries`;
    // the fonts always.
    void default_3rdparty_libs(bool metadata_tool, bool image_libraries);

    // Centres the dialog on `widget` when it then lies wholly on the primary
    // screen, and runs it application-modal.
    int exec_centered_on(QWidget* widget);

    // The logo label's size for an image of `image` pixels in a band of
    // `header_height` with `logo_inset`: the box's height, the image's aspect.
    static QSize logo_label_size(QSize image, int header_height, int logo_inset);

    QVBoxLayout* layout = nullptr;
    // Runs on a click of the library link with this dialog; empty until
    // default_3rdparty_libs.
    std::function<void(QWidget*)> third_party_callback;

    // Loaded on the first construction from the "image_logo" named value or
    // ":/images/logo.png", and kept for the process.
    static QImage logo_image;
};

}  // namespace vg
