/*
 * Manages a FreeImage bitmap through its life: allocation, copying, sharing between images, depth
 * conversion and release. The constructors that allocate or load run init() first, so that the
 * library and its error handlers are ready. A conversion builds a new bitmap and only then lets
 * the old one go through drop_bitmap(), which knows whether the bitmap is shared. The Little CMS
 * profile handle and the transforms belong to each image separately, even when the pixels are
 * shared, and release() ends them together with the bitmap.
 */
#include <vg/image/image_freeimage.h>

#include <vg/core/assert_check.h>
#include <vg/core/image_simple.h>
#include <vg/image/image_unified.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <utility>

namespace vg {

int image_freeimage::non_d50_profile_fallback = 0;
bool image_freeimage::ignore_non_d50_profile = false;

namespace {

// Blue is the lowest byte of the 32-bit value, which in little-endian memory gives the order
// B,G,R,A.
constexpr unsigned red_mask = 0xff0000;
constexpr unsigned green_mask = 0xff00;
constexpr unsigned blue_mask = 0xff;

FIBITMAP* allocate_32(int w, int h)
{
    return FreeImage_Allocate(w, h, 32, red_mask, green_mask, blue_mask);
}

// The palette is a straight ramp, so a pixel's value is its grey: 200 shows as (200, 200, 200).
// Returns null when the allocation fails.
FIBITMAP* allocate_grey_8(int w, int h)
{
    FIBITMAP* dib = FreeImage_Allocate(w, h, 8);
    if (dib) {
        RGBQUAD* palette = FreeImage_GetPalette(dib);
        for (int i = 0; i < 256; ++i) {
            palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = static_cast<BYTE>(i);
            palette[i].rgbReserved = 0;
        }
    }
    return dib;
}

// Copies the embedded profile of `from` onto `to` (a converted bitmap).
void copy_embedded_profile(FIBITMAP* from, FIBITMAP* to)
{
    if (!from || !to)
        return;
    FIICCPROFILE* p = FreeImage_GetICCProfile(from);
    if (p && p->data && p->size)
        FreeImage_CreateICCProfile(to, p->data, p->size);
}

}  // namespace

namespace {

// One flag per thread, so that a shortage in one decode is not blamed on another running at the
// same time.
thread_local bool freeimage_out_of_memory = false;

}  // namespace

bool freeimage_ran_out_of_memory()
{
    // Reading clears the flag. A caller that wants the answer for one decode calls this once
    // before it, to discard an older shortage.
    return std::exchange(freeimage_out_of_memory, false);
}

void FreeImageErrorHandler(FREE_IMAGE_FORMAT fif, char const* message)
{
    // The library's own words when a bitmap or a buffer cannot be had: the
    // same decode may succeed once memory is free, unlike a broken file.
    if (message != nullptr && (std::strncmp(message, "DIB allocation failed", 21) == 0 ||
                               std::strncmp(message, "Memory allocation failed", 24) == 0))
        freeimage_out_of_memory = true;
    if (freeimage_messages_quiet::active())
        return;
    std::cerr << std::endl;
    std::cerr << "FreeImage Error (fif=" << static_cast<int>(fif) << ", format="
              << (fif != FIF_UNKNOWN ? FreeImage_GetFormatFromFIF(fif) : "Unknown") << " Format): '"
              << message << "'" << std::endl;
}

void image_freeimage::init()
{
    static std::once_flag once;
    // Threads that construct their first images at the same moment wait here until the library is
    // ready.
    std::call_once(once, [] {
        FreeImage_Initialise(FALSE);
        FreeImage_SetOutputMessage(FreeImageErrorHandler);
        cmsSetLogErrorHandler(LCMS2ErrorHandler);
        std::atexit([] { FreeImage_DeInitialise(); });
    });
}

image_freeimage::image_freeimage(int w, int h, bool)
{
    init();
    // FreeImage clears a new bitmap: no second pass over the pixels.
    bitmap = allocate_32(w, h);
}

image_freeimage::image_freeimage(int w, int h, pixel_w v)
{
    init();
    bitmap = allocate_grey_8(w, h);
    if (bitmap)
        fill_rows_8(v.w);
}

image_freeimage::image_freeimage(int w, int h, pixel<1, unsigned char> v)
{
    init();
    bitmap = allocate_grey_8(w, h);
    if (bitmap)
        fill_rows_8(v[0]);
}

image_freeimage::image_freeimage(int w, int h, pixel_argb c)
{
    init();
    bitmap = allocate_32(w, h);
    if (bitmap)
        fill_rows_32(c.value());
}

image_freeimage::image_freeimage(QString const& path, bool, exif_tag_map const& tags)
{
    init();
    load(path, tags);
}

image_freeimage::image_freeimage(std::string const& path)
{
    init();
    load(QString::fromUtf8(path.data(), static_cast<int>(path.size())), exif_tag_map());
}

image_freeimage::image_freeimage(char const* path)
{
    init();
    // A null path is loaded as an empty one.
    load(path ? QString::fromLatin1(path) : QString(), exif_tag_map());
}

image_freeimage::image_freeimage(image_freeimage const& other)
{
    if (!other.bitmap)
        return;
    // The clone brings the pixels and the embedded profile. The Little CMS handle is opened anew
    // and not copied, because each image closes its own.
    bitmap = FreeImage_Clone(other.bitmap);
    if (!bitmap)
        return;
    open_embedded_profile();
}

image_freeimage::image_freeimage(image_freeimage&& other) noexcept
    : bitmap(other.bitmap),
      icc_profile_transform(other.icc_profile_transform),
      icc_profile_transform_reverse(other.icc_profile_transform_reverse),
      icc_profile(other.icc_profile),
      sharing(std::move(other.sharing))
{
    // Emptied so that the destructor of `other` does not free what now belongs to this image.
    other.bitmap = nullptr;
    other.icc_profile_transform = nullptr;
    other.icc_profile_transform_reverse = nullptr;
    other.icc_profile = nullptr;
}

image_freeimage& image_freeimage::operator=(image_freeimage const& other) &
{
    if (this == &other)
        return *this;
    // Pixels shared with another image are not written over: this one
    // takes a bitmap of its own.
    if (sharing)
        drop_bitmap();
    bool const same_shape = bitmap && other.bitmap &&
                            (FreeImage_GetBPP(bitmap) >> 3) == (FreeImage_GetBPP(other.bitmap) >> 3) &&
                            width() == other.width() && height() == other.height();
    // With equal size and depth the existing memory is written over, which saves an allocation.
    // The pointer from data_row() then stays valid.
    if (same_shape) {
        // Only the pixels of a row are copied, not its padding: a grey row 5 wide copies 5 of its
        // 8 bytes.
        int const row_bytes = width() * bytes_per_pixel();
        for (int y = 0; y < height(); ++y)
            std::memcpy(data_row(y), other.data_row(y), static_cast<std::size_t>(row_bytes));
    } else {
        if (bitmap)
            FreeImage_Unload(bitmap);
        bitmap = other.bitmap ? FreeImage_Clone(other.bitmap) : nullptr;
    }
    // Copying rows brings pixels only, so the profile has to be taken over separately.
    set_icc_profile(other.bitmap ? FreeImage_GetICCProfile(other.bitmap) : nullptr);
    return *this;
}

image_freeimage& image_freeimage::operator=(image_freeimage&& other) & noexcept
{
    if (this == &other)
        return *this;
    // Frees this image's own bitmap, handle and transforms first; overwriting the pointers would
    // leak them.
    release();
    bitmap = other.bitmap;
    sharing = std::move(other.sharing);
    icc_profile_transform = other.icc_profile_transform;
    icc_profile_transform_reverse = other.icc_profile_transform_reverse;
    icc_profile = other.icc_profile;
    other.bitmap = nullptr;
    other.icc_profile_transform = nullptr;
    other.icc_profile_transform_reverse = nullptr;
    other.icc_profile = nullptr;
    return *this;
}

image_freeimage::~image_freeimage()
{
    release();
}

// Once `sharing` is set, its deleter unloads the bitmap with the last holder, and a direct unload
// would free it twice. The profile handle and the transforms stay, so a conversion can replace the
// pixels alone.
void image_freeimage::drop_bitmap() noexcept
{
    if (sharing)
        sharing.reset();
    else if (bitmap)
        FreeImage_Unload(bitmap);
    bitmap = nullptr;
}

void image_freeimage::share_pixels_of(image_freeimage const& other)
{
    if (this == &other)
        return;
    if (!other.bitmap) {
        release();
        return;
    }
    // The first sharing puts `other`'s bitmap under a counted pointer, and from then on `other`
    // also frees it that way. This writes to `other` although it is const, so two threads must not
    // share from the same image at once.
    if (!other.sharing)
        other.sharing = std::shared_ptr<FIBITMAP>(other.bitmap, [](FIBITMAP* b) { FreeImage_Unload(b); });
    std::shared_ptr<FIBITMAP> held = other.sharing;
    release();
    sharing = std::move(held);
    bitmap = sharing.get();
    // The profile handle and transforms a copy makes.
    open_embedded_profile();
}

// Needs a bitmap, and no open handle in `icc_profile`, which is overwritten without being closed.
// The copy constructor starts without one, and share_pixels_of() calls release() first. An image
// without an embedded profile gets neither handle nor transforms.
void image_freeimage::open_embedded_profile()
{
    FIICCPROFILE* p = FreeImage_GetICCProfile(bitmap);
    if (p && p->data && p->size) {
        icc_profile = cmsOpenProfileFromMem(p->data, p->size);
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        create_transform(icc_profile, srgb, 0);
        // A Little CMS transform no longer needs its profiles once it is created, so the sRGB
        // handle can be closed at once.
        cmsCloseProfile(srgb);
    }
}

// Leaves the image as a default-constructed one, so calling it again does no harm.
void image_freeimage::release() noexcept
{
    drop_bitmap();
    if (icc_profile)
        cmsCloseProfile(icc_profile);
    icc_profile = nullptr;
    destroy_transforms();
}

int image_freeimage::width() const
{
    return bitmap ? static_cast<int>(FreeImage_GetWidth(bitmap)) : 0;
}

int image_freeimage::height() const
{
    return bitmap ? static_cast<int>(FreeImage_GetHeight(bitmap)) : 0;
}

int image_freeimage::bytes_per_pixel() const
{
    return bitmap ? static_cast<int>(FreeImage_GetBPP(bitmap) / 8) : 0;
}

int image_freeimage::bytes_per_line() const
{
    return bitmap ? static_cast<int>(FreeImage_GetPitch(bitmap)) : 0;
}

int image_freeimage::number_of_bitplanes() const
{
    return bitmap ? FreeImage_GetInfoHeader(bitmap)->biPlanes : 0;
}

unsigned char* image_freeimage::data() const
{
    return bitmap ? FreeImage_GetScanLine(bitmap, 0) : nullptr;
}

unsigned char* image_freeimage::data_ptr() const
{
    return data();
}

unsigned char* image_freeimage::data_row(int y) const
{
    return bitmap ? FreeImage_GetScanLine(bitmap, y) : nullptr;
}

// Counts pixels without row padding: 5 x 3 in 8-bit grey gives 15, while the bitmap's rows take 8
// bytes each, 24 in all.
int image_freeimage::size() const
{
    return width() * height() * bytes_per_pixel();
}

image_freeimage::operator bool() const
{
    // A bitmap with fewer than 8 bits per pixel, such as a 1-bit one, counts as no image.
    return bitmap && FreeImage_GetBPP(bitmap) >= 8;
}

namespace {

// With an extent of 10, -3 gives 0 and 12 gives 9. The extent must be at least 1, because 0 would
// give -1.
int clamp_coordinate(int v, int extent)
{
    if (v < 0)
        return 0;
    if (v >= extent)
        return extent - 1;
    return v;
}

}  // namespace

pixel_argb& image_freeimage::get(int x, int y) const
{
    int const bpp_ = bytes_per_pixel();
    assert_check(bpp_ == 4, image_simple_header_path, 1022,
                 "vg::pixel_argb &vg::image_freeimage::get(int, int) const", "bpp_==4");
    x = clamp_coordinate(x, width());
    y = clamp_coordinate(y, height());
    return reinterpret_cast<pixel_argb*>(data_row(y))[x];
}

// Takes byte x of the row without testing the depth, so x names a pixel only in an 8-bit image.
pixel_w& image_freeimage::get_w(int x, int y) const
{
    x = clamp_coordinate(x, width());
    y = clamp_coordinate(y, height());
    return reinterpret_cast<pixel_w*>(data_row(y))[x];
}

image_access_argb32 image_freeimage::to_image_access_argb32()
{
    // Tested before the assertion, because an image without a bitmap reports 0 bytes per pixel and
    // would fail it.
    if (width() == 0 || height() == 0)
        return {};
    assert_check(bytes_per_pixel() == 4, image_simple_header_path, 976,
                 "vg::image_access_argb32 vg::image_freeimage::to_image_access_argb32()",
                 "bytes_per_pixel()==4");
    return {reinterpret_cast<pixel_argb*>(data_row(0)), width() * bytes_per_pixel() / 4, height(), 0};
}

image_access_w8 image_freeimage::to_image_access_w8()
{
    if (width() == 0 || height() == 0)
        return {};
    assert_check(bytes_per_pixel() == 1, image_simple_header_path, 984,
                 "vg::image_access_w8 vg::image_freeimage::to_image_access_w8()", "bytes_per_pixel()==1");
    return {reinterpret_cast<pixel_w*>(data_row(0)), width() * bytes_per_pixel(), height(), 0};
}

image_unified<image_crossbreed> image_freeimage::to_crossbreed() const
{
    // The depth is changed on a copy, so this image keeps its own depth and pixels.
    image_freeimage copy(*this);
    if (copy.bitmap && copy.bytes_per_pixel() != 4)
        copy.convert_to_32_bits();
    image_unified<image_crossbreed> result(std::in_place, copy.width(), copy.height(), pixel_argb(0xffffffff));
    // The picture is null when it could not be allocated, and there are then no rows to write to.
    if (copy.width() > 0 && copy.height() > 0 && !result.impl.isNull()) {
        for (int y = 0; y < copy.height(); ++y)
            std::memcpy(result.impl.scanLine(y), copy.data_row(y), static_cast<std::size_t>(copy.width()) * 4);
    }
    return result;
}

// Writes one byte per pixel and leaves the padding alone, so it fits 8-bit bitmaps only.
void image_freeimage::fill_rows_8(unsigned char v)
{
    int const w = width();
    for (int y = 0; y < height(); ++y)
        std::memset(data_row(y), v, static_cast<std::size_t>(w));
}

void image_freeimage::fill_rows_32(std::uint32_t v)
{
    int const w = width();
    for (int y = 0; y < height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data_row(y));
        for (int x = 0; x < w; ++x)
            row[x] = v;
    }
}

// Takes ownership of `converted`. A null one, from a failed conversion, leaves the image as it
// was.
void image_freeimage::replace_bitmap(FIBITMAP* converted, bool copy_profile)
{
    if (!converted)
        return;
    if (copy_profile)
        copy_embedded_profile(bitmap, converted);
    drop_bitmap();
    bitmap = converted;
}

void image_freeimage::convert_to_8_bits()
{
    // Images of 8 bits or fewer stay as they are. Of the deeper ones only 32 and 64 bits pass the
    // assertion below, so a 24-bit image must be widened first.
    if (!bitmap || FreeImage_GetBPP(bitmap) < 16)
        return;
    int const bpp = bytes_per_pixel();
    assert_check(bpp == 4 || bpp == 8, image_simple_source_path, 806, "void vg::image_freeimage::convert_to_8_bits()",
                 "bpp==4||bpp==8");
    int const w = width();
    int const h = height();
    FIBITMAP* grey = allocate_grey_8(w, h);
    if (!grey)
        return;
    for (int y = 0; y < h; ++y) {
        unsigned char* out = FreeImage_GetScanLine(grey, y);
        if (bpp == 4) {
            unsigned char const* in = data_row(y);
            // The plain average of the three colour bytes, without alpha: 30, 60 and 90 give 60.
            for (int x = 0; x < w; ++x, in += 4)
                out[x] = static_cast<unsigned char>((in[0] + in[1] + in[2]) / 3);
        } else {
            auto const* in = reinterpret_cast<std::uint16_t const*>(data_row(y));
            for (int x = 0; x < w; ++x, in += 4)
                out[x] = static_cast<unsigned char>((in[0] + in[1] + in[2]) / 768);
        }
    }
    // The new bitmap carries no embedded profile, while the opened handle and the transforms stay
    // as they were.
    drop_bitmap();
    bitmap = grey;
}

void image_freeimage::convert_to_32_bits()
{
    if (!bitmap || bytes_per_pixel() == 4)
        return;
    // The new bitmap gets the embedded profile too, so that a later copy or sharing can open it
    // again.
    replace_bitmap(FreeImage_ConvertTo32Bits(bitmap), true);
}

void image_freeimage::convert_to_64_bits()
{
    if (!bitmap || bytes_per_pixel() == 8)
        return;
    replace_bitmap(FreeImage_ConvertToRGBA16(bitmap), true);
}

// `n` is in bytes, not bits, and a value without a case changes nothing. Unlike the convert_to
// functions, this does not copy the embedded profile to the new bitmap.
void image_freeimage::set_bytes_per_pixel(int n)
{
    if (!bitmap)
        return;
    FIBITMAP* converted = nullptr;
    switch (n) {
    case 1: converted = FreeImage_ConvertTo8Bits(bitmap); break;
    case 2: converted = FreeImage_ConvertToUINT16(bitmap); break;
    case 3: converted = FreeImage_ConvertTo24Bits(bitmap); break;
    case 4: converted = FreeImage_ConvertTo32Bits(bitmap); break;
    case 6: converted = FreeImage_ConvertToRGB16(bitmap); break;
    case 8: converted = FreeImage_ConvertToRGBA16(bitmap); break;
    default: return;
    }
    replace_bitmap(converted, false);
}

// Takes over the colour profile alone; the pixels, size and depth of this image are not touched.
void image_freeimage::copy_impl_details(image_freeimage const& other)
{
    set_icc_profile(other.bitmap ? FreeImage_GetICCProfile(other.bitmap) : nullptr);
}

}  // namespace vg
