/*
 * Keeps a picture in a QImage and reports pictures that could not be allocated. Copying duplicates
 * the pixels, moving hands them over, and assigning a plain QImage shares them. A failed
 * allocation goes to show_out_of_memory_message(), which only counts it while an
 * out_of_memory_watch lives on the calling thread and otherwise tells the user or the log.
 */
#include <vg/image/image_crossbreed.h>

#include <vg/image/image_unified.h>

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <iostream>

namespace vg {

namespace {

thread_local int watches = 0;
// Only ever grows. A watch compares it with the value at its own start, so nested watches need no
// reset, and an outer one also sees what happened during an inner one.
thread_local std::uint64_t shortages = 0;

}  // namespace

out_of_memory_watch::out_of_memory_watch() : shortages_before(shortages)
{
    ++watches;
}

out_of_memory_watch::~out_of_memory_watch()
{
    --watches;
}

bool out_of_memory_watch::ran_out() const
{
    return shortages != shortages_before;
}

bool out_of_memory_watch::active()
{
    return watches > 0;
}

void show_out_of_memory_message(int width, int height)
{
    // Counted here, before any hop to the application's thread, because both counters belong to
    // the calling thread.
    if (out_of_memory_watch::active()) {
        ++shortages;
        return;
    }
    auto show = [width, height] {
        QString const title = QObject::tr("Out Of Memory while creating an image.");
        QString const text = QObject::tr(
                                 "There seems to be not enough usable memory.\nYou can work with smaller images or "
                                 "use a 64-bit version of this program to avoid this problem. %1 %2")
                                 .arg(width)
                                 .arg(height);
        if (out_of_memory_unattended::active())
            qCritical("Not shown, nobody is there to answer: \"%s\" \"%s\"", qUtf8Printable(title),
                      qUtf8Printable(text));
        else if (qobject_cast<QApplication*>(QCoreApplication::instance()))
            QMessageBox::critical(nullptr, title, text, QMessageBox::Ok, QMessageBox::Ok);
        else
            std::cerr << title.toStdString() << ' ' << text.toStdString() << std::endl;
    };
    // Without an application the text goes straight to standard error. From another thread the
    // report is queued: the caller does not wait, which is why the sizes are captured by value.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        show();
    else
        QMetaObject::invokeMethod(app, show, Qt::QueuedConnection);
}

image_crossbreed::image_crossbreed(int w, int h, pixel_argb c)
{
    static_cast<QImage&>(*this) = QImage(w, h, QImage::Format_ARGB32);
    // A size of 0 gives a null QImage too, but that is an empty picture and not a shortage, so it
    // brings no message.
    if (QImage::isNull() && w != 0 && h != 0)
        show_out_of_memory_message(w, h);
    if (!QImage::isNull())
        QImage::fill(c.value());
}

// A file that cannot be read gives a null image, without a message from here.
image_crossbreed::image_crossbreed(QString const& path)
    : QImage(QImage(path).convertToFormat(QImage::Format_ARGB32, Qt::ColorOnly))
{
}

// QImage's own copy would share the buffer, and a write through get(), which does not detach,
// would then show in both images.
image_crossbreed::image_crossbreed(image_crossbreed const& other)
    : image_simple<4, unsigned char>(), QImage(other.QImage::copy())
{
}

image_crossbreed::image_crossbreed(image_crossbreed&& other) noexcept
    : image_simple<4, unsigned char>(std::move(static_cast<image_simple<4, unsigned char>&>(other))),
      QImage(std::move(static_cast<QImage&>(other)))
{
}

image_crossbreed& image_crossbreed::operator=(image_crossbreed const& other)
{
    if (this != &other)
        static_cast<QImage&>(*this) = other.QImage::copy();
    return *this;
}

image_crossbreed& image_crossbreed::operator=(image_crossbreed&& other) noexcept
{
    if (this != &other) {
        static_cast<image_simple<4, unsigned char>&>(*this) =
            std::move(static_cast<image_simple<4, unsigned char>&>(other));
        static_cast<QImage&>(*this) = std::move(static_cast<QImage&>(other));
    }
    return *this;
}

// The picture's format is kept as it comes, whereas get() counts four bytes per pixel.
image_crossbreed& image_crossbreed::operator=(QImage const& picture)
{
    if (picture.isNull()) {
        static_cast<QImage&>(*this) = QImage();
        return *this;
    }
    static_cast<QImage&>(*this) = picture;
    if (QImage::rect() != picture.rect())
        show_out_of_memory_message(QImage::width(), QImage::height());
    return *this;
}

image_crossbreed::~image_crossbreed() = default;

// Coordinates outside the picture give the nearest edge pixel: at width 10, x = 12 becomes 9, and
// with y = 2 the offset is (9 + 10 * 2) * 4 = 116 bytes. The image must not be empty, as there is
// then no pixel to clamp to.
pixel_argb& image_crossbreed::get(int x, int y) const
{
    int const w = QImage::width();
    int const h = QImage::height();
    x = x < 0 ? 0 : (x >= w ? w - 1 : x);
    y = y < 0 ? 0 : (y >= h ? h - 1 : y);
    auto* bits = const_cast<unsigned char*>(QImage::constBits());
    return *reinterpret_cast<pixel_argb*>(bits + (static_cast<std::ptrdiff_t>(x) + static_cast<std::ptrdiff_t>(w) * y) * 4);
}

image_unified<image_crossbreed> image_crossbreed::to_crossbreed() const
{
    image_unified<image_crossbreed> result;
    static_cast<QImage&>(result.impl) = QImage::copy();
    return result;
}

}  // namespace vg
