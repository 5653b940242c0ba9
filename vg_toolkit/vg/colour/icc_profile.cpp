// Colour management of the FreeImage kind: the embedded profile, its Little
// CMS handle and the two transforms, plus the built-in profiles.
#include <vg/image/image_freeimage.h>

#include <QFile>

#include <cmath>
#include <cstring>
#include <iostream>
#include <vector>

namespace vg {

namespace {

// Four-channel interleaved pixels in and out; 16-bit FreeImage pixels are
// stored R, G, B, A, 8-bit ones B, G, R, A.
cmsUInt32Number transform_format(FIBITMAP* bitmap)
{
    // A bitmap of more than 32 bits per pixel, such as a 64-bit one, takes the 16-bit format; a
    // 32-bit one, or no bitmap at all, takes the 8-bit format.
    return (bitmap && FreeImage_GetBPP(bitmap) > 32) ? TYPE_RGBA_16 : TYPE_BGRA_8;
}

// Both setters end here once a new handle is in place. If Little CMS could not open the bytes, the
// handle is null, and create_transform logs that and leaves the image without transforms.
void rebuild_transforms_to_srgb(image_freeimage& image)
{
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    image.create_transform(image.icc_profile, srgb, 0);
    // A built transform no longer needs its profiles, so the temporary one can go at once.
    cmsCloseProfile(srgb);
}

// ICC numbers are big-endian, so the value is put together byte by byte whatever the host's order.
std::int32_t read_be32(unsigned char const* p)
{
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(p[0]) << 24) |
                                     (static_cast<std::uint32_t>(p[1]) << 16) |
                                     (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]));
}

}  // namespace

// Only reports: the Little CMS call that failed still returns its own failure value, which its
// caller has to test.
void LCMS2ErrorHandler(cmsContext, cmsUInt32Number code, char const* text)
{
    std::cerr << "LCMS2 Error (" << code << "): " << text << std::endl;
}

// The record belongs to the bitmap: callers must not free it or use it after the bitmap is gone.
FIICCPROFILE* image_freeimage::get_icc_profile()
{
    return bitmap ? FreeImage_GetICCProfile(bitmap) : nullptr;
}

// A record without data or with size 0 counts like a null one: the embedded profile and the handle
// are both removed.
void image_freeimage::set_icc_profile(FIICCPROFILE* p)
{
    if (p && p->data && p->size) {
        // Take the bytes first: the record may be this bitmap's own, which
        // embedding replaces.
        std::vector<unsigned char> bytes(static_cast<unsigned char*>(p->data),
                                         static_cast<unsigned char*>(p->data) + p->size);
        if (bitmap)
            FreeImage_CreateICCProfile(bitmap, bytes.data(), static_cast<long>(bytes.size()));
        if (icc_profile)
            cmsCloseProfile(icc_profile);
        // Little CMS copies the block it reads from, so the handle outlives the local vector.
        icc_profile = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
        rebuild_transforms_to_srgb(*this);
        return;
    }
    if (bitmap)
        FreeImage_DestroyICCProfile(bitmap);
    if (icc_profile)
        cmsCloseProfile(icc_profile);
    icc_profile = nullptr;
}

void image_freeimage::set_icc_profile(void* profile)
{
    if (!profile) {
        if (icc_profile)
            cmsCloseProfile(icc_profile);
        icc_profile = nullptr;
        if (bitmap)
            FreeImage_DestroyICCProfile(bitmap);
        return;
    }
    // Serialise before closing the old handle: the caller may pass it.
    cmsUInt32Number size = 0;
    std::vector<unsigned char> bytes;
    // The first call, without a buffer, only asks for the size; the second writes the bytes. A
    // failure of either leaves the vector empty, which the test below treats as no profile.
    if (cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
            bytes.clear();
    }
    if (icc_profile)
        cmsCloseProfile(icc_profile);
    icc_profile = nullptr;
    if (bytes.empty()) {
        // Nothing to embed: keep the bitmap's record in step with the handle.
        if (bitmap)
            FreeImage_DestroyICCProfile(bitmap);
        return;
    }
    icc_profile = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    if (bitmap)
        FreeImage_CreateICCProfile(bitmap, bytes.data(), static_cast<long>(bytes.size()));
    rebuild_transforms_to_srgb(*this);
}

// The old pair goes first, so a call with a null profile leaves the image with no transforms
// rather than with stale ones.
void image_freeimage::create_transform(void* from, void* to, unsigned flags)
{
    destroy_transforms();
    if (!from) {
        std::cerr << "create_transform" << " from_profile is nullptr. Can't create transform!" << std::endl;
        return;
    }
    if (!to) {
        std::cerr << "create_transform" << " to_profile is nullptr. Can't create transform!" << std::endl;
        return;
    }
    cmsUInt32Number const format = transform_format(bitmap);
    // Input and output share one format, so a transform keeps the bitmap's depth and channel
    // order.
    icc_profile_transform = cmsCreateTransform(from, format, to, format, INTENT_PERCEPTUAL, flags);
    icc_profile_transform_reverse = cmsCreateTransform(to, format, from, format, INTENT_PERCEPTUAL, flags);
    if (!icc_profile_transform)
        std::cerr << "create_transform" << " failed to create icc_profile_transform!" << std::endl;
    if (!icc_profile_transform_reverse)
        std::cerr << "create_transform" << " failed to create icc_profile_transform_reverse!" << std::endl;
}

void image_freeimage::create_transform(void* to)
{
    create_transform(icc_profile, to, 0);
}

// The flag makes Little CMS pass colours through unconverted, but create_transform still needs a
// non-null icc_profile.
void image_freeimage::create_dummy_transform()
{
    create_transform(icc_profile, icc_profile, cmsFLAGS_NULLTRANSFORM);
}

void image_freeimage::destroy_transforms()
{
    if (icc_profile_transform)
        cmsDeleteTransform(icc_profile_transform);
    if (icc_profile_transform_reverse)
        cmsDeleteTransform(icc_profile_transform_reverse);
    icc_profile_transform = nullptr;
    icc_profile_transform_reverse = nullptr;
}

// Looks at the bytes embedded in the bitmap, not at the handle, which only has to exist.
bool image_freeimage::profile_is_d50() const
{
    if (!icc_profile || !bitmap)
        return false;
    FIICCPROFILE* p = FreeImage_GetICCProfile(bitmap);
    // The header illuminant lies at bytes 68 to 79; a shorter record has none.
    if (!p || !p->data || p->size < 80)
        return false;
    auto const* bytes = static_cast<unsigned char const*>(p->data);
    // The match is exact in 15.16 fixed point: the X of D50, 0.9642, becomes 63190, and Y, 1.0,
    // becomes 65536.
    return read_be32(bytes + 68) == cmsDoubleTo15Fixed16(cmsD50_XYZ()->X) &&
           read_be32(bytes + 72) == cmsDoubleTo15Fixed16(cmsD50_XYZ()->Y) &&
           read_be32(bytes + 76) == cmsDoubleTo15Fixed16(cmsD50_XYZ()->Z);
}

// The caller closes the returned handle, which is null when the resource or the profile cannot be
// opened.
cmsHPROFILE load_adobe_rgb_profile()
{
    QFile file(":/data/icc/AdobeRGB1998.icc");
    if (!file.open(QIODevice::ReadOnly)) {
        std::cout << "Couldn't load embedded AdobeRGB profile!" << std::endl;
        return nullptr;
    }
    QByteArray const bytes = file.readAll();
    return cmsOpenProfileFromMem(bytes.constData(), static_cast<cmsUInt32Number>(bytes.size()));
}

// Reverses the byte order on any host: 0x11223344 becomes 0x44332211.
unsigned cmsAdjustEndianess32(unsigned v)
{
    return ((v & 0xffu) << 24) | ((v & 0xff00u) << 8) | ((v >> 8) & 0xff00u) | (v >> 24);
}

double cms15Fixed16toDouble(int v)
{
    double const sign = v < 0 ? -1.0 : 1.0;
    // Negating in unsigned arithmetic keeps the lowest int defined: it gives a magnitude of
    // 0x80000000 and so -32768.0. An ordinary value such as -98304 splits into 1 and 0.5 and gives
    // -1.5.
    unsigned const magnitude = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
    double const whole = static_cast<double>(magnitude >> 16);
    double const fraction = static_cast<double>(magnitude & 0xffffu) / 65536.0;
    return sign * (whole + fraction);
}

// Rounds to the nearest 1/65536, ties upwards. The result has to fit an int, so d must lie from
// -32768 to just under 32768.
int cmsDoubleTo15Fixed16(double d)
{
    return static_cast<int>(std::floor(d * 65536.0 + 0.5));
}

}  // namespace vg
