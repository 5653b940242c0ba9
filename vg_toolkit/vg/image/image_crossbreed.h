#pragma once
// The QImage storage kind, used for the displayed and composited output.
// Its pixels live in the QImage (ARGB32, B,G,R,A bytes, rows without
// padding); the four-byte simple part stays empty.
//
// Readers address rows through data_row(), which never detaches a shared
// buffer. Code that writes calls detach() first, on the calling thread (the
// band loop does so before posting bands).

#include <vg/core/image_simple.h>
#include <vg/core/pixel.h>
#include <vg/image/out_of_memory.h>

#include <QImage>
#include <QString>

namespace vg {

class image_crossbreed : public image_simple<4, unsigned char>, public QImage {
public:
    image_crossbreed() = default;
    // ARGB32 image of w x h filled with c; the out-of-memory message
    // (out_of_memory.h) when the picture cannot be allocated.
    image_crossbreed(int w, int h, pixel_argb c);
    // Reads a file with Qt's decoders and converts it to ARGB32.
    explicit image_crossbreed(QString const& path);
    image_crossbreed(image_crossbreed const& other);
    image_crossbreed(image_crossbreed&& other) noexcept;
    image_crossbreed& operator=(image_crossbreed const& other);
    image_crossbreed& operator=(image_crossbreed&& other) noexcept;
    // Shares the picture's pixels (no copy); a null picture empties the image.
    image_crossbreed& operator=(QImage const& picture);
    ~image_crossbreed();

    int width() const { return QImage::width(); }
    int height() const { return QImage::height(); }
    int bytes_per_pixel() const { return QImage::isNull() ? 0 : QImage::depth() / 8; }
    int bytes_per_line() const { return QImage::isNull() ? 0 : static_cast<int>(QImage::bytesPerLine()); }
    unsigned char* data() const { return const_cast<unsigned char*>(QImage::constBits()); }
    unsigned char* data_row(int y) const { return const_cast<unsigned char*>(QImage::constScanLine(y)); }

    // Clamped pixel access, without detaching.
    pixel_argb& get(int x, int y) const;

    image_unified<image_crossbreed> to_crossbreed() const;
};


}  // namespace vg
