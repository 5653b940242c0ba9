#pragma once
// Members of image_unified<Impl> for load and save of image files and
// in-memory PNG, one common logic for every storage kind:
//
//   load      the kind's pixel reader (FreeImage, or Qt for the simple and
//             QImage kinds), file-kind flags from the suffix, tags through
//             exiftool, orientation correction, RAW brightening
//   save      the kind's encoder (FreeImage or the PNG codec for the FreeImage
//             kind, Qt for the others) into memory, the bytes into a hidden
//             temporary beside the final name (checked writes), the filtered
//             tags through exiftool into it, then fsync and rename(2) over
//             the final name (file_write.h)
//   save_to_memory_fpng / load_from_memory_fpng
//             8-bit RGB or RGBA PNG in memory (standard channel order)
//
// Bodies in image_load.cpp, image_save.cpp and image_png_memory.cpp.

#include <vg/core/memory_plain.h>
#include <vg/core/scoped_thread_flag.h>

#include <QString>

#include <memory>

namespace vg {

template <class Impl>
class image_unified;
class image_freeimage;

// The encoder of a save: FreeImage, or the fast PNG codec for 32-bit images.
enum class save_libraries : int { freeimage = 1, fpng = 2 };

// A save encoded and tagged in memory and not yet written: the bytes save()
// would put at its path. For a caller that encodes a picture before it
// knows the file is wanted, and writes it once it is.
class prepared_save {
public:
    struct contents;
    explicit prepared_save(std::unique_ptr<contents> c);
    ~prepared_save();
    prepared_save(prepared_save const&) = delete;
    prepared_save& operator=(prepared_save const&) = delete;

    QString const& path() const;
    // Writes the file as save() would have: the same bytes, replacing an
    // older file of the name only once the new one is complete. False with
    // `reason` as save() gives it.
    bool write(QString* reason = nullptr) const;

private:
    std::unique_ptr<contents> contents_;
};

// While one lives on a thread, saves on that thread may use the saved
// image's pixels as working memory (the PNG codec filters its rows over
// them, see png_codec.h): the pixels are undefined after the save, whether
// it succeeded or not. For a caller saving an image for the last time.
class save_may_overwrite_pixels : public scoped_thread_flag<save_may_overwrite_pixels> {};

template <class Impl>
class image_ops_files {
public:
    // `direct` (or a ":" resource path) reads pixels only: no tags, flags or
    // orientation. `second_flag` has no effect. True when pixels were read.
    // Memory that runs out on the way gives no pixels, as a file that cannot
    // be read does (vg::memory_refusal_of says so).
    bool load(QString const& path, bool direct, bool second_flag, bool apply_orientation);

    // An empty `format` lets the file name's suffix decide. True when the
    // file is complete under its name; metadata failures do not change the
    // result. A failure leaves an older file of that name as it was, removes
    // every temporary and, with `reason`, says why (the system's text where
    // the system refused, e.g. "No space left on device").
    bool save(QString const& path, QString const& format, int quality, save_libraries library, bool copy_metadata,
              bool reset_orientation, bool skip_metadata, QString* reason = nullptr) const;
    // save() short of writing: null where the file cannot be made without
    // writing it (anything but a PNG of the codec whose tags exiftool could
    // give in memory) and on every failure; the caller then uses save(),
    // which says why. The pixels' undefined state after a save that may
    // overwrite them holds here too.
    std::unique_ptr<prepared_save> prepare_save(QString const& path, QString const& format, int quality,
                                                save_libraries library, bool copy_metadata, bool reset_orientation,
                                                bool skip_metadata) const;

    // A complete PNG of the pixels, or an empty block (nothing to encode,
    // unsupported channel count or size).
    memory_plain<char> save_to_memory_fpng() const;
    // Replaces the pixels by the decoded PNG; false (image unchanged) for an
    // empty block, false with blank storage of the header's size when the
    // data cannot be decoded.
    bool load_from_memory_fpng(memory_plain<char> const& png);

protected:
    image_unified<Impl>& self() { return static_cast<image_unified<Impl>&>(*this); }
    image_unified<Impl> const& self() const { return static_cast<image_unified<Impl> const&>(*this); }

private:
    bool load_or_throw(QString const& path, bool direct, bool second_flag, bool apply_orientation);
};

// The FreeImage kind's pixel writer, straight into `path` (no temporary, no
// metadata). library fpng writes 32-bit images as PNG whatever the name
// says; otherwise FreeImage with per-format flags (JPEG quality and 4:2:2,
// TIFF LZW, PNG zlib level quality / 10). The bitmap's colour profile goes
// into every format (BMP with the version 5 header). The encoding goes to
// memory, then into the file with checked writes, fsync and close. The
// bitmap is flipped for the encoding and back, so nothing may use the image
// meanwhile.
bool save_freeimage(image_freeimage const& image, QString const& path, int quality, save_libraries library,
                    QString const& format, QString* reason = nullptr);
// The same, with two further integers that are not read.
bool save_freeimage(image_freeimage const& image, QString const& path, QString const& format, int quality,
                    save_libraries library, int, int);

}  // namespace vg
