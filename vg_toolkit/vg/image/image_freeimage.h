#pragma once
// The image-library storage kind: a FreeImage bitmap with its ICC profile
// opened as a Little CMS handle and two colour transforms (image profile to
// a target and back). Scan line y of the bitmap is picture row y (row 0 at
// the top); the loader and the saver keep it so.
//
// Supported depths: 8-bit grey, 32-bit B,G,R,A and 64-bit RGBA16. An 8-bit
// row is padded to a multiple of 4 bytes, so always address rows through
// data_row(y), never as one contiguous block.

#include <vg/core/image_access.h>
#include <vg/core/pixel.h>
#include <vg/core/scoped_thread_flag.h>
#include <vg/image/exif_tag_map.h>

#include <FreeImage.h>
#include <lcms2.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace vg {

class image_crossbreed;
template <class Impl>
class image_unified;

class image_freeimage {
public:
    image_freeimage() = default;
    // 32-bit bitmap, every byte 0. The bool is not read.
    image_freeimage(int w, int h, bool);
    // 8-bit grey bitmap, every pixel v.
    image_freeimage(int w, int h, pixel_w v);
    image_freeimage(int w, int h, pixel<1, unsigned char> v);
    // 32-bit bitmap, every pixel c.
    image_freeimage(int w, int h, pixel_argb c);
    // Reads a file (see load). The bool is not read.
    image_freeimage(QString const& path, bool, exif_tag_map const& tags);
    explicit image_freeimage(std::string const& path);  // UTF-8 path
    explicit image_freeimage(char const* path);         // Latin-1 path

    image_freeimage(image_freeimage const& other);
    image_freeimage(image_freeimage&& other) noexcept;
    image_freeimage& operator=(image_freeimage const& other) &;
    image_freeimage& operator=(image_freeimage&& other) & noexcept;
    ~image_freeimage();

    // The one-time initialisation of the image library (run by constructors).
    static void init();

    int width() const;
    int height() const;
    int bytes_per_pixel() const;
    int bytes_per_line() const;
    int number_of_bitplanes() const;
    unsigned char* data() const;
    unsigned char* data_ptr() const;
    unsigned char* data_row(int y) const;
    int size() const;
    explicit operator bool() const;

    // Clamped pixel access. get() asserts four bytes per pixel.
    pixel_argb& get(int x, int y) const;
    pixel_w& get_w(int x, int y) const;

    image_unified<image_crossbreed> to_crossbreed() const;
    image_access_argb32 to_image_access_argb32();
    image_access_w8 to_image_access_w8();

    void convert_to_8_bits();
    void convert_to_32_bits();
    void convert_to_64_bits();
    void set_bytes_per_pixel(int n);
    void copy_impl_details(image_freeimage const& other);

    // Colour management.
    FIICCPROFILE* get_icc_profile();
    void set_icc_profile(FIICCPROFILE* p);
    void set_icc_profile(void* profile);
    void create_transform(void* from, void* to, unsigned flags);
    void create_transform(void* to);
    void create_dummy_transform();
    void destroy_transforms();
    cmsHTRANSFORM get_icc_profile_transform() const { return icc_profile_transform; }
    cmsHTRANSFORM get_icc_profile_transform_reverse() const { return icc_profile_transform_reverse; }
    bool profile_is_d50() const;

    // Loading (pixels, depth normalisation, profile choice).
    void load(QString path, exif_tag_map const& tags);
    void loadFromData(QByteArray const& bytes, exif_tag_map const& tags);

    // Process-wide: the profile that replaces one without a D50 illuminant
    // (0 sRGB, 1 Adobe RGB (1998)), and the switch that skips that test.
    static int non_d50_profile_fallback;
    static bool ignore_non_d50_profile;

    // While one lives, 8-bit grey pictures decoded on its thread stay 8-bit
    // grey instead of being widened to 32 bits: for callers that turn every
    // picture into grey anyway (masks), the widening and the way back cost
    // a 32-bit copy and two passes for the same bytes.
    class grey_stays_grey : public scoped_thread_flag<grey_stays_grey> {};

    FIBITMAP* bitmap = nullptr;
    cmsHTRANSFORM icc_profile_transform = nullptr;
    cmsHTRANSFORM icc_profile_transform_reverse = nullptr;
    cmsHPROFILE icc_profile = nullptr;

    // Swaps the bitmaps of two images of the same size and depth; profiles,
    // transforms and everything else stay where they are.
    void swap_pixels(image_freeimage& other) noexcept
    {
        std::swap(bitmap, other.bitmap);
        std::swap(sharing, other.sharing);
    }

    // Shows `other`'s pixels without copying them: both hold the same bitmap,
    // embedded profile included, until either lets go of it; this image
    // takes the profile handle and transforms a copy would. Only for pixels
    // nobody writes in place (a working photo equal to its original).
    // Assigning a copy to, converting or releasing an image that shares its
    // bitmap leaves the other one's untouched.
    void share_pixels_of(image_freeimage const& other);
    bool shares_pixels() const { return sharing != nullptr; }
    // Lets go of the bitmap (freed unless another image shares it).
    void drop_bitmap() noexcept;

private:
    void release() noexcept;
    // The Little CMS handle of the bitmap's embedded profile and the
    // transforms to sRGB, as a copy starts with them.
    void open_embedded_profile();

    // Set while the bitmap may be shared (share_pixels_of); it then frees
    // the bitmap with its last holder. Mutable: sharing a const image's
    // pixels only counts one more holder.
    mutable std::shared_ptr<FIBITMAP> sharing;
    void fill_rows_8(unsigned char v);
    void fill_rows_32(std::uint32_t v);
    void replace_bitmap(FIBITMAP* converted, bool copy_profile);
};

// Little CMS's error log, installed by the one-time initialisation.
void LCMS2ErrorHandler(cmsContext, cmsUInt32Number code, char const* text);
// FreeImage's error output, installed by the one-time initialisation.
void FreeImageErrorHandler(FREE_IMAGE_FORMAT fif, char const* message);
// Whether FreeImage said on this thread, since the last call, that it could
// not allocate a bitmap or a buffer (its decoders then give no bitmap, as
// for a broken file).
bool freeimage_ran_out_of_memory();

// While one lives, FreeImage's messages on this thread are not written: a
// read whose findings a later decode of the same bytes reports again.
class freeimage_messages_quiet : public scoped_thread_flag<freeimage_messages_quiet> {};

// The embedded Adobe RGB (1998) profile; the caller owns the handle. Null
// (after a message) when the resource is missing.
cmsHPROFILE load_adobe_rgb_profile();

// Helpers on raw profile bytes, mirroring the Little CMS functions.
unsigned cmsAdjustEndianess32(unsigned v);
double cms15Fixed16toDouble(int v);
int cmsDoubleTo15Fixed16(double d);

}  // namespace vg
