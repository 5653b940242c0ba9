/*
 * Picks between a picture and its double-size twin by file name, and converts pixel sizes back to
 * layout sizes.
 */
#include <vg/widgets/picture_ratio.h>

#include <QFile>

namespace vg {

QImage load_picture_for_ratio(QString const& path, qreal ratio)
{
    if (ratio > 1.0) {
        int const dot = path.lastIndexOf(QLatin1Char('.'));
        int const slash = path.lastIndexOf(QLatin1Char('/'));
        // The dot must follow a name: "a/b.png" passes (3 > 2), "a/.png" does not (2 > 2).
        if (dot > slash + 1) {
            QString twin = path;
            twin.insert(dot, QStringLiteral("@2x"));
            if (QFile::exists(twin)) {
                QImage picture(twin);
                // A twin that exists but cannot be decoded falls through to the plain picture.
                if (!picture.isNull()) {
                    picture.setDevicePixelRatio(2.0);
                    return picture;
                }
            }
        }
    }
    return QImage(path);
}

QSize logical_size(QImage const& picture)
{
    qreal const ratio = picture.devicePixelRatio();
    return QSize(qRound(picture.width() / ratio), qRound(picture.height() / ratio));
}

}  // namespace vg
