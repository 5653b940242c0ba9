// Loading raster files: the FreeImage decoder with depth normalisation and
// profile choice, Qt's readers for the simple kinds, and the common load
// with file-kind flags, tags, orientation and RAW brightening.
#include <vg/image/image_ops_files.h>

#include <vg/colour/display_profile.h>
#include <vg/colour/icc_profile_check.h>
#include <vg/core/assert_check.h>
#include <vg/data/qstring_stream.h>
#include <vg/files/freeimage_file_types.h>
#include <vg/files/image_file_headers.h>
#include <vg/files/jpeg_decode.h>
#include <vg/files/tiff_samples.h>
#include <vg/image/image_unified.h>
#include <vg/metadata/exiftool_tags.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

namespace vg {

namespace {

// RAW files arrive as linear 48-bit RGB: full FBDD noise reduction (0x40)
// and a wavelet denoising threshold of 150 (0x100). FreeImage builds on the
// system LibRaw may ignore both bits.
constexpr int raw_load_flags = 0x140;

int decode_flags(FREE_IMAGE_FORMAT format)
{
    if (format == FIF_JPEG)
        return JPEG_ACCURATE;
    if (format == FIF_RAW)
        return raw_load_flags;
    return 0;
}

bool accepted_depth(int bytes_per_pixel)
{
    switch (bytes_per_pixel) {
    case 1: case 2: case 3: case 4: case 6: case 8: case 12: case 16: return true;
    default: return false;
    }
}

std::vector<unsigned char> serialise(cmsHPROFILE profile)
{
    std::vector<unsigned char> bytes;
    cmsUInt32Number size = 0;
    if (!cmsSaveProfileToMem(profile, nullptr, &size) || size == 0)
        return bytes;
    bytes.resize(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
        bytes.clear();
    return bytes;
}

std::uint16_t unit_to_16(float v)
{
    // Components outside 0..1 do not fit 16 bits: clamp them.
    float const scaled = v * 65535.0f;
    if (!(scaled > 0.0f))
        return 0;
    if (scaled >= 65535.0f)
        return 65535;
    return static_cast<std::uint16_t>(scaled);
}

// FIT_RGBF / FIT_RGBAF to FIT_RGBA16 (component x 65535, truncated).
FIBITMAP* float_to_rgba16(FIBITMAP* source, bool with_alpha)
{
    unsigned const w = FreeImage_GetWidth(source);
    unsigned const h = FreeImage_GetHeight(source);
    FIBITMAP* result = FreeImage_AllocateT(FIT_RGBA16, static_cast<int>(w), static_cast<int>(h), 64);
    if (!result)
        return nullptr;
    for (unsigned y = 0; y < h; ++y) {
        auto* out = reinterpret_cast<FIRGBA16*>(FreeImage_GetScanLine(result, static_cast<int>(y)));
        if (with_alpha) {
            auto const* in = reinterpret_cast<FIRGBAF const*>(FreeImage_GetScanLine(source, static_cast<int>(y)));
            for (unsigned x = 0; x < w; ++x)
                out[x] = {unit_to_16(in[x].red), unit_to_16(in[x].green), unit_to_16(in[x].blue),
                          unit_to_16(in[x].alpha)};
        } else {
            auto const* in = reinterpret_cast<FIRGBF const*>(FreeImage_GetScanLine(source, static_cast<int>(y)));
            for (unsigned x = 0; x < w; ++x)
                out[x] = {unit_to_16(in[x].red), unit_to_16(in[x].green), unit_to_16(in[x].blue), 65535};
        }
    }
    return result;
}

// Standard bitmaps become 32-bit B,G,R,A, 16-bit colour becomes RGBA16.
FIBITMAP* normalised_depth(FIBITMAP* dib)
{
    switch (FreeImage_GetImageType(dib)) {
    case FIT_BITMAP:
        return FreeImage_GetBPP(dib) == 32 ? nullptr : FreeImage_ConvertTo32Bits(dib);
    case FIT_UINT16:
    case FIT_UINT32:
    case FIT_FLOAT:
    case FIT_DOUBLE: {
        FIBITMAP* standard = FreeImage_ConvertToStandardType(dib, TRUE);
        if (!standard)
            return nullptr;
        FIBITMAP* result = FreeImage_ConvertTo32Bits(standard);
        FreeImage_Unload(standard);
        return result;
    }
    case FIT_RGB16: return FreeImage_ConvertToRGBA16(dib);
    case FIT_RGBF: return float_to_rgba16(dib, false);
    case FIT_RGBAF: return float_to_rgba16(dib, true);
    default: return nullptr;
    }
}

// The texts that name the source: the path, or "Image" for bytes in memory.
struct source_texts {
    QString const* path = nullptr;

    void name(std::ostream& out) const
    {
        if (path)
            out << *path;
        else
            out << "Image";
    }
};

void report_oversized(source_texts const& source, image_size const& size)
{
    std::int64_t const limit = image_pixel_limit();
    if (source.path)
        note_memory_refusal({*source.path, size, limit, false});
    std::cerr << "Can't load ";
    if (source.path)
        std::cerr << *source.path;
    else
        std::cerr << "image";
    std::cerr << ": its header gives " << size.width << " x " << size.height
              << " pixels, more than this computer can hold (at most " << limit << " pixels, "
              << max_image_side << " on a side)" << std::endl;
}

// What the decoded samples are where the bitmap alone does not say.
enum class decoded_samples {
    as_bitmap,      // grey or RGB, as the bitmap's type and palette say
    grey_as_rgb,    // a grey file the decoder widened to RGB (PNG grey with alpha)
    colour_as_grey, // an RGB file decoded into its grey (decode_jpeg_grey)
    cmyk,           // C, M, Y, K as stored (decode_jpeg_cmyk, FreeImage's TIFF_CMYK)
    cmyk_inverted,  // the same, stored inverted (JPEG files with Adobe's marker)
    lab,            // Little CMS's Lab encoding (decode_tiff_lab)
    lab_version_2,  // its 16-bit version 2 encoding (decode_tiff_lab)
};

cmsColorSpaceSignature colour_space_of(FIBITMAP* dib, decoded_samples samples)
{
    switch (samples) {
    case decoded_samples::grey_as_rgb: return cmsSigGrayData;
    case decoded_samples::colour_as_grey: return cmsSigRgbData;
    case decoded_samples::cmyk:
    case decoded_samples::cmyk_inverted: return cmsSigCmykData;
    case decoded_samples::lab:
    case decoded_samples::lab_version_2: return cmsSigLabData;
    case decoded_samples::as_bitmap: break;
    }
    switch (FreeImage_GetImageType(dib)) {
    case FIT_BITMAP: {
        // Asked of palette bitmaps only: for 32 bits the library would look
        // at every pixel's alpha.
        if (FreeImage_GetBPP(dib) > 8)
            return cmsSigRgbData;
        FREE_IMAGE_COLOR_TYPE const colours = FreeImage_GetColorType(dib);
        return colours == FIC_MINISBLACK || colours == FIC_MINISWHITE ? cmsSigGrayData : cmsSigRgbData;
    }
    case FIT_UINT16:
    case FIT_INT16:
    case FIT_UINT32:
    case FIT_INT32:
    case FIT_FLOAT:
    case FIT_DOUBLE: return cmsSigGrayData;
    default: return cmsSigRgbData;
    }
}

// Whether a profile of colour space `profile` describes pixels of colour
// space `pixels`. An RGB profile on a grey file describes its widened RGB
// form.
bool profile_fits(cmsColorSpaceSignature profile, cmsColorSpaceSignature pixels)
{
    if (profile == cmsSigRgbData)
        return pixels == cmsSigRgbData || pixels == cmsSigGrayData;
    return (profile == cmsSigGrayData || profile == cmsSigCmykData || profile == cmsSigLabData) &&
           profile == pixels;
}

// The profile of `dib` when it is one that may stay the picture's, opened;
// else nullptr after a line on the error stream that names the file and
// what was wrong. The bitmap's embedded copy goes with a refused profile.
cmsHPROFILE usable_embedded_profile(FIBITMAP* dib, cmsColorSpaceSignature pixels, source_texts const& source)
{
    FIICCPROFILE const* embedded = FreeImage_GetICCProfile(dib);
    if (!embedded || !embedded->data || embedded->size <= 0)
        return nullptr;
    std::string fault;
    cmsHPROFILE profile = open_checked_icc_profile(static_cast<unsigned char const*>(embedded->data),
                                                   static_cast<std::size_t>(embedded->size), &fault);
    if (!profile) {
        source.name(std::cerr);
        std::cerr << ": ignoring the malformed embedded ICC profile (" << fault << ")" << std::endl;
    } else if (!profile_fits(cmsGetColorSpace(profile), pixels)) {
        source.name(std::cerr);
        std::cerr << ": ignoring the embedded ICC profile: a " << colour_space_name(cmsGetColorSpace(profile))
                  << " profile does not describe the file's " << colour_space_name(pixels) << " pixels"
                  << std::endl;
        cmsCloseProfile(profile);
        profile = nullptr;
    }
    if (!profile)
        FreeImage_DestroyICCProfile(dib);
    return profile;
}

// Whether the bitmap carries a CMYK profile that may stay the picture's;
// its samples are then decoded as they are stored.
bool has_cmyk_profile(FIBITMAP* dib)
{
    FIICCPROFILE const* embedded = dib ? FreeImage_GetICCProfile(dib) : nullptr;
    if (!embedded || !embedded->data || embedded->size < 20)
        return false;
    auto const* bytes = static_cast<unsigned char const*>(embedded->data);
    if (std::memcmp(bytes + 16, "CMYK", 4) != 0)
        return false;
    cmsHPROFILE const profile = open_checked_icc_profile(bytes, static_cast<std::size_t>(embedded->size), nullptr);
    if (!profile)
        return false;
    bool const cmyk = cmsGetColorSpace(profile) == cmsSigCmykData;
    cmsCloseProfile(profile);
    return cmyk;
}

// The profile the Settings dialog offers for colours that cannot keep their
// own (vg::image_freeimage::non_d50_profile_fallback), after the line that
// says which it is. Null when the Adobe RGB resource is missing (its loader
// says so).
cmsHPROFILE fallback_profile()
{
    if (image_freeimage::non_d50_profile_fallback == 1) {
        cmsHPROFILE const adobe = load_adobe_rgb_profile();
        std::cout << "Converting to AdobeRGB." << std::endl;
        return adobe;
    }
    if (image_freeimage::non_d50_profile_fallback == 0)
        std::cout << "Converting to sRGB." << std::endl;
    else
        std::cerr << "Unknown fallback profile selected. Fallback to sRGB!!!" << std::endl;
    return cmsCreate_sRGBProfile();
}

// Little CMS's layout of the samples of a 32-bit or RGBA16 bitmap holding
// colours of `space`, CMYK or Lab (grey goes through convert_grey_levels):
// the inks as stored. Lab is handed over without its alpha
// (convert_lab_rows), in the exact layouts Little CMS has its own readers for.
cmsUInt32Number sample_format(cmsColorSpaceSignature space, decoded_samples samples, bool sixteen_bits)
{
    cmsUInt32Number const bytes = BYTES_SH(sixteen_bits ? 2 : 1);
    if (space == cmsSigCmykData)
        return COLORSPACE_SH(PT_CMYK) | CHANNELS_SH(4) | bytes |
               FLAVOR_SH(samples == decoded_samples::cmyk_inverted ? 1 : 0);
    if (samples == decoded_samples::lab_version_2)
        return TYPE_LabV2_16;
    return sixteen_bits ? TYPE_Lab_16 : TYPE_Lab_8;
}

// Converts the Lab rows of the bitmap in place, one row of L, a, b at a
// time; alpha stays.
void convert_lab_rows(cmsHTRANSFORM transform, FIBITMAP* dib, bool sixteen_bits)
{
    unsigned const w = FreeImage_GetWidth(dib);
    unsigned const h = FreeImage_GetHeight(dib);
    std::size_t const sample_bytes = sixteen_bits ? 2 : 1;
    std::vector<unsigned char> lab(static_cast<std::size_t>(w) * 3 * sample_bytes);
    for (unsigned y = 0; y < h; ++y) {
        BYTE* row = FreeImage_GetScanLine(dib, static_cast<int>(y));
        for (unsigned x = 0; x < w; ++x)
            std::memcpy(lab.data() + x * 3 * sample_bytes, row + x * 4 * sample_bytes, 3 * sample_bytes);
        cmsDoTransform(transform, lab.data(), row, w);
    }
}

// The level of a converted component (0 to 1) in `top` + 1 levels,
// rounded; outside 0..1 clamped.
std::uint16_t rounded_level(float v, float top)
{
    if (!(v > 0.0f))
        return 0;
    if (v >= 1.0f)
        return static_cast<std::uint16_t>(top);
    return static_cast<std::uint16_t>(v * top + 0.5f);
}

// Grey has one channel, so its conversion is a table of its levels, made
// once in floating point: Little CMS's 8- and 16-bit transforms interpolate
// a grid of 33 points along the grey axis, about 8 levels apart, which is
// 10 levels and more off where a linear grey profile is steepest (near
// black); its floating-point transforms evaluate the profiles' curves
// themselves. A lookup per pixel is also quicker than the transform. The
// grey is read from the first channel of the widened form (all three hold
// it); R, G, B take the converted colour and alpha stays. False without a
// transform.
bool convert_grey_levels(cmsHPROFILE grey, cmsHPROFILE target, FIBITMAP* dib, bool sixteen_bits)
{
    cmsHTRANSFORM const transform =
        cmsCreateTransform(grey, TYPE_GRAY_FLT, target, TYPE_RGB_FLT, INTENT_PERCEPTUAL, 0);
    if (!transform)
        return false;
    std::size_t const levels = sixteen_bits ? 65536 : 256;
    float const top = static_cast<float>(levels - 1);
    std::vector<float> stored(levels);
    for (std::size_t level = 0; level < levels; ++level)
        stored[level] = static_cast<float>(level) / top;
    std::vector<float> converted(levels * 3);
    cmsDoTransform(transform, stored.data(), converted.data(), static_cast<cmsUInt32Number>(levels));
    cmsDeleteTransform(transform);
    std::vector<std::uint16_t> table(levels * 3);
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = rounded_level(converted[i], top);

    unsigned const w = FreeImage_GetWidth(dib);
    unsigned const h = FreeImage_GetHeight(dib);
    for (unsigned y = 0; y < h; ++y) {
        BYTE* row = FreeImage_GetScanLine(dib, static_cast<int>(y));
        if (sixteen_bits) {
            auto* pixels = reinterpret_cast<FIRGBA16*>(row);
            for (unsigned x = 0; x < w; ++x) {
                std::uint16_t const* rgb = table.data() + 3 * std::size_t{pixels[x].red};
                pixels[x].red = rgb[0];
                pixels[x].green = rgb[1];
                pixels[x].blue = rgb[2];
            }
        } else {
            for (unsigned x = 0; x < w; ++x) {
                BYTE* pixel = row + 4 * x;
                std::uint16_t const* rgb = table.data() + 3 * std::size_t{pixel[0]};
                pixel[FI_RGBA_RED] = static_cast<BYTE>(rgb[0]);
                pixel[FI_RGBA_GREEN] = static_cast<BYTE>(rgb[1]);
                pixel[FI_RGBA_BLUE] = static_cast<BYTE>(rgb[2]);
            }
        }
    }
    return true;
}

void make_opaque(FIBITMAP* dib)
{
    unsigned const w = FreeImage_GetWidth(dib);
    unsigned const h = FreeImage_GetHeight(dib);
    bool const sixteen_bits = FreeImage_GetImageType(dib) == FIT_RGBA16;
    for (unsigned y = 0; y < h; ++y) {
        BYTE* row = FreeImage_GetScanLine(dib, static_cast<int>(y));
        if (sixteen_bits) {
            auto* pixels = reinterpret_cast<FIRGBA16*>(row);
            for (unsigned x = 0; x < w; ++x)
                pixels[x].alpha = 65535;
        } else {
            for (unsigned x = 0; x < w; ++x)
                row[4 * x + FI_RGBA_ALPHA] = 255;
        }
    }
}

// Converted pixels take `target` as the image's profile, in the image and in
// the bitmap the writers read it from.
void take_profile(image_freeimage& image, cmsHPROFILE target)
{
    cmsCloseProfile(image.icc_profile);
    image.icc_profile = target;
    std::vector<unsigned char> const bytes = serialise(target);
    FreeImage_DestroyICCProfile(image.bitmap);
    if (!bytes.empty())
        FreeImage_CreateICCProfile(image.bitmap, const_cast<unsigned char*>(bytes.data()),
                                   static_cast<long>(bytes.size()));
}

// Grey, CMYK and Lab colours are shown and saved as RGB, which cannot carry
// their profile: the pixels (a 32-bit or RGBA16 bitmap holding them) are
// converted through it to the fallback profile, which becomes the image's.
void convert_to_fallback(image_freeimage& image, decoded_samples samples)
{
    cmsColorSpaceSignature const space = cmsGetColorSpace(image.icc_profile);
    std::cout << "Profile is a " << colour_space_name(space) << " profile: "
              << (space == cmsSigGrayData ? "grey" : colour_space_name(space))
              << " pixels are shown and saved as RGB. ";
    cmsHPROFILE target = fallback_profile();
    if (!target)
        target = cmsCreate_sRGBProfile();
    bool const sixteen_bits = FreeImage_GetImageType(image.bitmap) == FIT_RGBA16;
    bool converted = false;
    if (space == cmsSigGrayData) {
        converted = convert_grey_levels(image.icc_profile, target, image.bitmap, sixteen_bits);
    } else if (cmsHTRANSFORM const transform =
                   cmsCreateTransform(image.icc_profile, sample_format(space, samples, sixteen_bits), target,
                                      sixteen_bits ? TYPE_RGBA_16 : TYPE_BGRA_8, INTENT_PERCEPTUAL, 0)) {
        if (space == cmsSigLabData) {
            convert_lab_rows(transform, image.bitmap, sixteen_bits);
        } else {
            cmsUInt32Number const pitch = FreeImage_GetPitch(image.bitmap);
            cmsDoTransformLineStride(transform, FreeImage_GetScanLine(image.bitmap, 0),
                                     FreeImage_GetScanLine(image.bitmap, 0), FreeImage_GetWidth(image.bitmap),
                                     FreeImage_GetHeight(image.bitmap), pitch, pitch, 0, 0);
        }
        cmsDeleteTransform(transform);
        converted = true;
    }
    if (!converted) {
        std::cerr << "No colour transform from the " << colour_space_name(space)
                  << " profile: the pixels are taken as they are." << std::endl;
    }
    // The alpha channel of converted inks still holds their K.
    if (space == cmsSigCmykData)
        make_opaque(image.bitmap);
    take_profile(image, target);
    // The library's writers would take the pixels for inks still.
    FreeImage_GetICCProfile(image.bitmap)->flags &= static_cast<WORD>(~FIICC_COLOR_IS_CMYK);
}

// A decode that stopped for want of memory, within the size rule.
void report_out_of_memory(source_texts const& source, std::optional<image_size> const& size)
{
    if (source.path)
        note_memory_refusal({*source.path, size.value_or(image_size{}), image_pixel_limit(), true});
    std::cerr << "Can't load ";
    if (source.path)
        std::cerr << *source.path;
    else
        std::cerr << "image";
    std::cerr << ": out of memory";
    if (size)
        std::cerr << " for its " << size->width << " x " << size->height << " pixels";
    std::cerr << std::endl;
}

// Whether an 8-bit grey bitmap stays as it is for a caller that takes grey
// anyway (image_freeimage::grey_stays_grey): its 32-bit form would hold the
// grey value in all three channels, whose average gives back the same byte;
// a colour file decoded into grey holds that average already. Not when the
// profile test below would convert the colours. Attaches the profile as the
// step after the widening would.
bool keeps_grey(image_freeimage& image, std::vector<unsigned char> const& profile_bytes)
{
    FIBITMAP* const dib = image.bitmap;
    if (!image_freeimage::grey_stays_grey::active() || FreeImage_GetImageType(dib) != FIT_BITMAP ||
        FreeImage_GetBPP(dib) != 8 || FreeImage_GetColorType(dib) != FIC_MINISBLACK)
        return false;
    if (!profile_bytes.empty())
        FreeImage_CreateICCProfile(dib, const_cast<unsigned char*>(profile_bytes.data()),
                                   static_cast<long>(profile_bytes.size()));
    return image_freeimage::ignore_non_d50_profile || !image.icc_profile || image.profile_is_d50();
}

// A colour file decoded into its grey whose profile converts colours: its
// grey is that of the converted colours, so the file is decoded again into
// 32 bits by `colour_pixels`, whose bitmap replaces the grey one. False,
// after saying so, when that decode cannot be had (its block, as its bytes
// decoded once already).
bool take_colour_pixels(image_freeimage& image, std::function<FIBITMAP*()> const& colour_pixels,
                        source_texts const& source)
{
    FIBITMAP* colour = nullptr;
    if (colour_pixels) {
        // The decoder's warnings went out with the grey decode.
        freeimage_messages_quiet const quiet;
        colour = colour_pixels();
    }
    if (!colour) {
        report_out_of_memory(source, image_size{FreeImage_GetWidth(image.bitmap), FreeImage_GetHeight(image.bitmap)});
        image.drop_bitmap();
        image.destroy_transforms();
        if (image.icc_profile)
            cmsCloseProfile(image.icc_profile);
        image.icc_profile = nullptr;
        return false;
    }
    FreeImage_Unload(image.bitmap);
    image.bitmap = colour;
    return true;
}

// Step after the decode: rows top-down, depth check, profile choice, depth
// normalisation, colour space and D50 checks and transforms to sRGB.
// `top_down` says the rows are in the toolkit's order already (the direct
// decodes); `samples` what they hold where the bitmap does not say;
// `colour_pixels` decodes a file of colour_as_grey samples into 32 bits.
void finish_decoded(image_freeimage& image, exif_tag_map const& tags, source_texts const& source, bool top_down,
                    decoded_samples samples = decoded_samples::as_bitmap,
                    std::function<FIBITMAP*()> const& colour_pixels = {})
{
    if (!top_down)
        FreeImage_FlipVertical(image.bitmap);

    int const rounded_bits = static_cast<int>(FreeImage_GetBPP(image.bitmap)) / 8 * 8;
    if (!accepted_depth(rounded_bits / 8)) {
        std::cerr << "Can't load ";
        if (source.path)
            std::cerr << *source.path << ". Unsupported bits per pixel ";
        else
            std::cerr << "image. Unsupported bits per pixel ";
        std::cerr << rounded_bits << std::endl;
        image.destroy_transforms();
        if (image.icc_profile)
            cmsCloseProfile(image.icc_profile);
        image.icc_profile = nullptr;
        return;
    }

    if (image.icc_profile)
        cmsCloseProfile(image.icc_profile);
    image.icc_profile = nullptr;
    image.destroy_transforms();

    cmsColorSpaceSignature const pixels = colour_space_of(image.bitmap, samples);
    std::vector<unsigned char> profile_bytes;
    image.icc_profile = usable_embedded_profile(image.bitmap, pixels, source);
    if (image.icc_profile) {
        FIICCPROFILE const* embedded = FreeImage_GetICCProfile(image.bitmap);
        auto const* data = static_cast<unsigned char const*>(embedded->data);
        profile_bytes.assign(data, data + embedded->size);
        source.name(std::cout);
        std::cout << " has embedded ICC profile. Description: " << monitor_profile_helper::get_profile_description(image.icc_profile)
                  << std::endl;
    } else if (pixels == cmsSigLabData) {
        source.name(std::cout);
        std::cout << " has no embedded ICC profile. Its Lab pixels are taken as D50 Lab." << std::endl;
        image.icc_profile = cmsCreateLab4Profile(nullptr);
        profile_bytes = serialise(image.icc_profile);
    } else {
        source.name(std::cout);
        std::cout << " has no embedded ICC profile. Trying EXIF... ";
        auto const colour_space = tags.find("ColorSpace");
        auto const interop = tags.find("InteropIndex");
        if (colour_space == tags.end()) {
            std::cout << "EXIF profile detection failed or not available. Assuming sRGB" << std::endl;
            image.icc_profile = cmsCreate_sRGBProfile();
        } else if (colour_space->second == "Uncalibrated" && interop != tags.end() &&
                   interop->second.left(3) == "R03") {
            std::cout << "AdobeRGB profile detected" << std::endl;
            image.icc_profile = load_adobe_rgb_profile();
            assert_check(image.icc_profile != nullptr, image_simple_source_path, 1329,
                         "void vg::image_freeimage::load(QString, const vg::exif_tag_map &)", "false");
        } else if (colour_space->second == "sRGB") {
            std::cout << "sRGB profile detected" << std::endl;
            image.icc_profile = cmsCreate_sRGBProfile();
        } else {
            std::cout << "Can't figure out color profile via EXIF! Assuming sRGB" << std::endl;
            image.icc_profile = cmsCreate_sRGBProfile();
        }
        assert_check(image.icc_profile != nullptr, image_simple_source_path, 1347,
                     "void vg::image_freeimage::load(QString, const vg::exif_tag_map &)", "icc_profile");
        profile_bytes = serialise(image.icc_profile);
    }

    // A mask shot's grey stays as decoded: masks are not colour-managed.
    cmsColorSpaceSignature const profile_space = cmsGetColorSpace(image.icc_profile);
    bool const to_rgb = profile_space != cmsSigRgbData &&
                        !(profile_space == cmsSigGrayData && image_freeimage::grey_stays_grey::active());
    if (to_rgb || !keeps_grey(image, profile_bytes)) {
        if (samples == decoded_samples::colour_as_grey) {
            if (!take_colour_pixels(image, colour_pixels, source))
                return;
            samples = decoded_samples::as_bitmap;
        }
        // 16-bit grey keeps its depth on its way through its profile.
        FIBITMAP* normalised = to_rgb && FreeImage_GetImageType(image.bitmap) == FIT_UINT16
                                   ? FreeImage_ConvertToRGBA16(image.bitmap)
                                   : normalised_depth(image.bitmap);
        if (normalised) {
            FreeImage_Unload(image.bitmap);
            image.bitmap = normalised;
        } else if (FreeImage_GetImageType(image.bitmap) == FIT_BITMAP && FreeImage_GetBPP(image.bitmap) != 32) {
            // A standard bitmap always converts: only the block for the
            // 32-bit copy was missing. Left as it is, it would reach the
            // loaders as a picture of a depth they cannot take.
            report_out_of_memory(source,
                                 image_size{FreeImage_GetWidth(image.bitmap), FreeImage_GetHeight(image.bitmap)});
            image.drop_bitmap();
            image.destroy_transforms();
            if (image.icc_profile)
                cmsCloseProfile(image.icc_profile);
            image.icc_profile = nullptr;
            return;
        }
    }

    if (!profile_bytes.empty())
        FreeImage_CreateICCProfile(image.bitmap, profile_bytes.data(), static_cast<long>(profile_bytes.size()));
    profile_bytes.clear();

    FREE_IMAGE_TYPE const type = FreeImage_GetImageType(image.bitmap);
    bool const convertible_pixels = (type == FIT_BITMAP && FreeImage_GetBPP(image.bitmap) == 32) ||
                                    type == FIT_RGBA16;
    if (to_rgb && convertible_pixels)
        convert_to_fallback(image, samples);

    if (!image_freeimage::ignore_non_d50_profile && image.icc_profile && !image.profile_is_d50()) {
        std::cout << "Profile does NOT have a D50 illuminant. ";
        cmsHPROFILE const target = fallback_profile();
        // A mask shot's grey profile has no transform on B,G,R,A pixels, and
        // the transforms work on 32-bit B,G,R,A or RGBA16 pixels only.
        if (target && convertible_pixels)
            image.create_transform(image.icc_profile, target, 0);
        if (!target || !convertible_pixels || !image.icc_profile_transform) {
            std::cout << "Conversion skipped: "
                      << (!target                ? "the fallback profile is not available"
                          : !convertible_pixels ? "the pixels are neither 32-bit nor 64-bit RGBA"
                                                : "no colour transform for this profile")
                      << ". Keeping the image's own profile." << std::endl;
            image.destroy_transforms();
            if (target)
                cmsCloseProfile(target);
        } else {
            cmsUInt32Number const pitch = FreeImage_GetPitch(image.bitmap);
            cmsDoTransformLineStride(image.icc_profile_transform, FreeImage_GetScanLine(image.bitmap, 0),
                                     FreeImage_GetScanLine(image.bitmap, 0), FreeImage_GetWidth(image.bitmap),
                                     FreeImage_GetHeight(image.bitmap), pitch, pitch, 0, 0);
            take_profile(image, target);
        }
    }

    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    image.create_transform(image.icc_profile, srgb, 0);
    cmsCloseProfile(srgb);
}

// Debian's FreeImage drops the iCCP chunk of PNG files, so their profile is
// read here with libpng and attached before the profile steps, exactly as a
// JPEG's or a TIFF's would come from FreeImage.
struct iccp_reader {
    unsigned char const* data = nullptr;
    std::size_t size = 0;
    std::size_t offset = 0;
    char message[256] = {};  // libpng's first complaint
};

void keep_message(png_structp png, png_const_charp text)
{
    auto* reader = static_cast<iccp_reader*>(png_get_error_ptr(png));
    if (reader->message[0] == 0 && text)
        std::snprintf(reader->message, sizeof reader->message, "%s", text);
}

void stop_reading(png_structp png, png_const_charp text)
{
    keep_message(png, text);
    png_longjmp(png, 1);
}

void read_iccp_bytes(png_structp png, png_bytep out, png_size_t count)
{
    auto* reader = static_cast<iccp_reader*>(png_get_io_ptr(png));
    if (count > reader->size - reader->offset)
        png_error(png, "the file ends inside its header chunks");
    std::memcpy(out, reader->data + reader->offset, count);
    reader->offset += count;
}

// Whether a chunk named iCCP comes before the image data.
bool has_iccp_chunk(unsigned char const* data, std::size_t size)
{
    std::size_t at = 8;
    while (at + 8 <= size) {
        std::uint32_t const length = static_cast<std::uint32_t>(data[at]) << 24 |
                                     static_cast<std::uint32_t>(data[at + 1]) << 16 |
                                     static_cast<std::uint32_t>(data[at + 2]) << 8 | data[at + 3];
        unsigned char const* type = data + at + 4;
        if (std::memcmp(type, "iCCP", 4) == 0)
            return true;
        if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0)
            return false;
        at += 12 + static_cast<std::size_t>(length);
    }
    return false;
}

// The libpng part, free of objects with destructors between setjmp and
// longjmp. Points `profile` into libpng's own copy of the profile.
bool read_iccp(png_structp png, png_infop info, iccp_reader* reader, png_bytep* profile, png_uint_32* length,
               int* colour_type)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, reader, read_iccp_bytes);
    png_read_info(png, info);
    *colour_type = png_get_color_type(png, info);
    png_charp name = nullptr;
    int compression = 0;
    return png_get_iCCP(png, info, &name, &compression, profile, length) == PNG_INFO_iCCP && *length > 0;
}

// Attaches the iCCP chunk's profile; says whether the file's pixels are grey
// with alpha, which the image library widens to RGBA.
bool attach_png_profile(FIBITMAP* bitmap, QByteArray const& bytes, source_texts const& source)
{
    FIICCPROFILE const* own = FreeImage_GetICCProfile(bitmap);
    if (own && own->data && own->size > 0)
        return false;
    auto const* data = reinterpret_cast<unsigned char const*>(bytes.constData());
    std::size_t const size = static_cast<std::size_t>(bytes.size());
    if (size < 8 || png_sig_cmp(data, 0, 8) != 0 || !has_iccp_chunk(data, size))
        return false;

    iccp_reader reader;
    reader.data = data;
    reader.size = size;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, stop_reading, keep_message);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    int colour_type = -1;
    bool usable = png && info && read_iccp(png, info, &reader, &profile, &length, &colour_type);
    if (usable) {
        // Little CMS must be able to use it too, or the steps after would
        // have nothing to convert with.
        std::string fault;
        cmsHPROFILE const opened = open_checked_icc_profile(profile, length, &fault);
        usable = opened != nullptr;
        if (opened)
            cmsCloseProfile(opened);
        else if (reader.message[0] == 0)
            std::snprintf(reader.message, sizeof reader.message, "%s", fault.c_str());
        if (usable)
            FreeImage_CreateICCProfile(bitmap, profile, static_cast<long>(length));
    }
    if (png)
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (!usable) {
        source.name(std::cerr);
        std::cerr << ": ignoring the malformed ICC profile of the PNG iCCP chunk ("
                  << (reader.message[0] ? reader.message : "unreadable") << ")" << std::endl;
    }
    return usable && colour_type == PNG_COLOR_TYPE_GRAY_ALPHA;
}

// The samples of a JPEG whose profile is for CMYK, as stored (libjpeg).
// `details` is the bitmap decoded so far (or the header read), whose
// profile, resolution and metadata come along. nullptr when the file has no
// such profile or samples.
FIBITMAP* jpeg_cmyk_samples(FIBITMAP* details, QByteArray const& bytes, decoded_samples* samples)
{
    if (!details || !has_cmyk_profile(details))
        return nullptr;
    bool inverted = false;
    FIBITMAP* raw = decode_jpeg_cmyk(reinterpret_cast<unsigned char const*>(bytes.constData()),
                                     static_cast<std::size_t>(bytes.size()), details, &inverted);
    if (raw)
        *samples = inverted ? decoded_samples::cmyk_inverted : decoded_samples::cmyk;
    return raw;
}

// The inks of a separated TIFF as stored (the image library's TIFF_CMYK
// read), kept only when the file's profile is for CMYK: without it the
// library's own conversion to RGB stays. Rows bottom-up.
FIBITMAP* tiff_cmyk_samples(QByteArray& bytes, int flags)
{
    FIMEMORY* stream = FreeImage_OpenMemory(reinterpret_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
    FIBITMAP* raw = FreeImage_LoadFromMemory(FIF_TIFF, stream, flags | TIFF_CMYK);
    FreeImage_CloseMemory(stream);
    FREE_IMAGE_TYPE const type = raw ? FreeImage_GetImageType(raw) : FIT_UNKNOWN;
    bool const inks = raw && ((type == FIT_BITMAP && FreeImage_GetBPP(raw) == 32) || type == FIT_RGBA16) &&
                      (FreeImage_GetICCProfile(raw)->flags & FIICC_COLOR_IS_CMYK) && has_cmyk_profile(raw);
    if (!inks && raw) {
        FreeImage_Unload(raw);
        raw = nullptr;
    }
    return raw;
}

struct bitmap_unloader {
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using owned_bitmap = std::unique_ptr<FIBITMAP, bitmap_unloader>;

// Decodes `bytes`; `format` is the detected FreeImage format.
void decode(image_freeimage& image, QByteArray& bytes, FREE_IMAGE_FORMAT format, exif_tag_map const& tags,
            source_texts const& source)
{
    image.drop_bitmap();
    if (format == FIF_UNKNOWN)
        return;
    // The image library here does not read the longer BMP headers
    // (image_file_headers.h).
    std::vector<unsigned char> profile;
    if (format == FIF_BMP) {
        QByteArray shorter = bmp_with_short_header(bytes, &profile);
        if (!shorter.isEmpty())
            bytes = std::move(shorter);
    }
    // The decoder allocates what the header claims: a few bytes can ask for
    // more than the machine has. For JPEG files the library's header read
    // serves the direct decode as well.
    auto const* data = reinterpret_cast<unsigned char const*>(bytes.constData());
    std::size_t const data_size = static_cast<std::size_t>(bytes.size());
    owned_bitmap jpeg_header;
    std::optional<image_size> size;
    if (format == FIF_JPEG && jpeg_direct_decode) {
        // The frame header first: the library's header-only read decodes
        // every scan of a progressive file, allocating what the frame claims.
        std::optional<image_size> const frame = jpeg_frame_size(bytes);
        if (frame && !image_size_fits(*frame)) {
            report_oversized(source, *frame);
            return;
        }
        jpeg_header.reset(read_jpeg_header(data, data_size));
        if (jpeg_header)
            size = image_size{std::int64_t(FreeImage_GetWidth(jpeg_header.get())),
                              std::int64_t(FreeImage_GetHeight(jpeg_header.get()))};
    } else {
        size = image_size_from_header(bytes, format);
    }
    if (size && !image_size_fits(*size)) {
        report_oversized(source, *size);
        return;
    }
    decoded_samples samples = decoded_samples::as_bitmap;
    if (jpeg_header) {
        // Straight into 32 bits, or into grey for a caller that takes grey;
        // what the direct decodes do not take, or stop on, goes the usual
        // way below.
        FIBITMAP* const header = jpeg_header.get();
        auto const colour_pixels = [data, data_size, header] { return decode_jpeg_32(data, data_size, header); };
        if (image_freeimage::grey_stays_grey::active()) {
            bool from_colour = false;
            image.bitmap = decode_jpeg_grey(data, data_size, header, &from_colour);
            if (from_colour)
                samples = decoded_samples::colour_as_grey;
        }
        if (!image.bitmap)
            image.bitmap = colour_pixels();
        if (!image.bitmap)
            image.bitmap = jpeg_cmyk_samples(header, bytes, &samples);
        if (image.bitmap) {
            finish_decoded(image, tags, source, true, samples, colour_pixels);
            return;
        }
        jpeg_header.reset();
    }
    // The image library turns Lab and CMYK into RGB without the file's
    // profile.
    tiff_samples_kind const tiff_kind =
        format == FIF_TIFF ? tiff_samples_of(data, data_size) : tiff_samples_kind::other;
    if (tiff_kind == tiff_samples_kind::lab) {
        bool version_2 = false;
        image.bitmap = decode_tiff_lab(data, data_size, &version_2);
        if (image.bitmap) {
            finish_decoded(image, tags, source, true,
                           version_2 ? decoded_samples::lab_version_2 : decoded_samples::lab);
            return;
        }
    } else if (tiff_kind == tiff_samples_kind::separated) {
        image.bitmap = tiff_cmyk_samples(bytes, decode_flags(format));
        if (image.bitmap) {
            finish_decoded(image, tags, source, false, decoded_samples::cmyk);
            return;
        }
    }
    FIMEMORY* stream = FreeImage_OpenMemory(reinterpret_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
    freeimage_ran_out_of_memory();
    image.bitmap = FreeImage_LoadFromMemory(format, stream, decode_flags(format));
    FreeImage_CloseMemory(stream);
    if (freeimage_ran_out_of_memory() && !image.bitmap) {
        report_out_of_memory(source, size);
        return;
    }
    if (image.bitmap && format == FIF_PNG && attach_png_profile(image.bitmap, bytes, source))
        samples = decoded_samples::grey_as_rgb;
    if (image.bitmap && !profile.empty())
        FreeImage_CreateICCProfile(image.bitmap, profile.data(), static_cast<long>(profile.size()));
    bool top_down = false;
    if (image.bitmap && format == FIF_JPEG) {
        if (FIBITMAP* raw = jpeg_cmyk_samples(image.bitmap, bytes, &samples)) {
            FreeImage_Unload(image.bitmap);
            image.bitmap = raw;
            top_down = true;
        }
    }
    if (image.bitmap)
        finish_decoded(image, tags, source, top_down, samples);
}

FREE_IMAGE_FORMAT format_from_signature(QByteArray& bytes)
{
    FIMEMORY* stream = FreeImage_OpenMemory(reinterpret_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
    FREE_IMAGE_FORMAT const format = FreeImage_GetFileTypeFromMemory(stream, 0);
    FreeImage_CloseMemory(stream);
    return format;
}

// Whether Qt's reader finds a header claiming more pixels than the machine
// can hold (said on the error stream); Qt would allocate them all.
bool oversized_for_qt_reader(QString const& path)
{
    QImageReader reader(path);
    std::optional<image_size> const size = oversized_for_qt(reader);
    if (!size)
        return false;
    source_texts source;
    source.path = &path;
    report_oversized(source, *size);
    return true;
}

QImage read_qimage(QString const& path)
{
    return oversized_for_qt_reader(path) ? QImage() : QImage(path);
}

// Qt's reader for the simple kinds: ARGB32, then grey (B+G+R)/3, R,G,B or
// the 32-bit value.
template <int N>
void read_with_qimage(image_simple<N, unsigned char>& raster, QString const& path)
{
    QImage const picture = read_qimage(path).convertToFormat(QImage::Format_ARGB32, Qt::AutoColor);
    raster = image_simple<N, unsigned char>(picture.width(), picture.height());
    for (int y = 0; y < raster.height_; ++y) {
        auto const* in = reinterpret_cast<unsigned char const*>(picture.constScanLine(y));
        unsigned char* out = raster.data_row(y);
        for (int x = 0; x < raster.width_; ++x, in += 4) {
            if constexpr (N == 1) {
                out[x] = static_cast<unsigned char>((in[0] + in[1] + in[2]) / 3);
            } else if constexpr (N == 3) {
                out[3 * x] = in[2];
                out[3 * x + 1] = in[1];
                out[3 * x + 2] = in[0];
            } else {
                std::memcpy(out + 4 * x, in, 4);
            }
        }
    }
}

template <class Impl>
void read_pixels(image_unified<Impl>& image, QString const& path)
{
    if constexpr (is_freeimage_v<Impl>) {
        image.impl = image_freeimage();
        image.impl = image_freeimage(path, false, image.tags);
    } else if constexpr (is_crossbreed_v<Impl>) {
        if (oversized_for_qt_reader(path))
            static_cast<QImage&>(image.impl) = QImage();
        else
            static_cast<QImage&>(image.impl) = static_cast<QImage const&>(image_crossbreed(path));
    } else {
        read_with_qimage(image.impl, path);
    }
}

// Orientation texts in the order they must be searched: "Mirror horizontal"
// begins two longer texts and comes last.
int orientation_code(QString const& text)
{
    static std::pair<char const*, int> const codes[] = {{"Rotate 180", 3},
                                                        {"Mirror vertical", 4},
                                                        {"Mirror horizontal and rotate 270 CW", 5},
                                                        {"Rotate 270 CW", 6},
                                                        {"Mirror horizontal and rotate 90 CW", 7},
                                                        {"Rotate 90 CW", 8},
                                                        {"Mirror horizontal", 2}};
    for (auto const& entry : codes)
        if (text.contains(QLatin1String(entry.first)))
            return entry.second;
    return 0;
}

// The bytes of the file a load decodes, in a block this thread keeps from
// one load to the next. A loader lets go of the picture it replaces before
// it decodes the next one, whose pixels then take the old ones' memory: the
// file read into a fresh block at that moment would sit in that memory and
// push the new pixels to the end of the heap. Files above 32 MB get a block
// of their own that goes with the load.
constexpr qint64 kept_file_bytes = qint64{32} << 20;

QByteArray& file_bytes_of_this_thread()
{
    static thread_local QByteArray bytes;
    return bytes;
}

// Reads the whole of `file` into `bytes`, whose block is kept while the file
// fits it; what a writer appended meanwhile is read as well.
void read_whole_file(QFile& file, QByteArray& bytes)
{
    qint64 const size = file.size();
    if (size <= 0 || size > kept_file_bytes) {
        bytes = file.readAll();
        return;
    }
    // Made a quarter larger than the file that needs it: the next file of
    // the shoot, a little larger, fits it too.
    if (bytes.capacity() < size) {
        bytes = QByteArray();
        bytes.reserve(static_cast<int>(std::min(size + size / 4, kept_file_bytes)));
    }
    bytes.resize(static_cast<int>(size));
    qint64 const read = file.read(bytes.data(), size);
    bytes.resize(static_cast<int>(std::max<qint64>(read, 0)));
    if (read == size && !file.atEnd())
        bytes.append(file.readAll());
}

float raw_gamma()
{
    // Bits 0x3EE8BA2E, one step below the float nearest to 1 / 2.2.
    std::uint32_t const bits = 0x3EE8BA2Eu;
    float g;
    std::memcpy(&g, &bits, sizeof g);
    return g;
}

}  // namespace

void image_freeimage::load(QString path, exif_tag_map const& tags)
{
    forget_memory_refusal(path);
    QByteArray const utf8_path = path.toUtf8();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *this = image_freeimage();
        return;
    }
    QByteArray& bytes = file_bytes_of_this_thread();
    read_whole_file(file, bytes);
    file.close();
    if (bytes.isEmpty()) {
        *this = image_freeimage();
        return;
    }
    FREE_IMAGE_FORMAT format = format_from_signature(bytes);
    if (format == FIF_UNKNOWN)
        format = FreeImage_GetFIFFromFilename(utf8_path.constData());
    source_texts source;
    source.path = &path;
    decode(*this, bytes, format, tags, source);
}

void image_freeimage::loadFromData(QByteArray const& data, exif_tag_map const& tags)
{
    if (data.isEmpty()) {
        *this = image_freeimage();
        return;
    }
    QByteArray bytes = data;
    FREE_IMAGE_FORMAT const format = format_from_signature(bytes);
    if (format == FIF_UNKNOWN) {
        *this = image_freeimage();
        return;
    }
    decode(*this, bytes, format, tags, source_texts());
}

template <class Impl>
bool image_ops_files<Impl>::load(QString const& path, bool direct, bool reserved, bool apply_orientation)
{
    // A block the decode or a step after it could not get: the load gives
    // no picture, as for a file it cannot read, and says why.
    try {
        return load_or_throw(path, direct, reserved, apply_orientation);
    } catch (std::bad_alloc const&) {
        image_unified<Impl>& image = self();
        image.impl = Impl();
        source_texts source;
        source.path = &path;
        report_out_of_memory(source, header_size(path));
        return false;
    }
}

template <class Impl>
bool image_ops_files<Impl>::load_or_throw(QString const& path, bool direct, bool, bool apply_orientation)
{
    image_unified<Impl>& image = self();
    if (path.startsWith(':') || direct) {
        read_pixels(image, path);
    } else {
        QString const suffix = QFileInfo(path).suffix().toLower();
        image.is_jpeg = suffix == "jpg" || suffix == "jpeg";
        image.is_tiff = suffix == "tif" || suffix == "tiff";
        image.is_raw = false;
        for (QString const& pattern : freeimage_file_extensions::filter_raw()) {
            if (pattern.mid(2) == suffix) {
                image.is_raw = true;
                break;
            }
        }
        image.tags = exiftool::read_tags(path, false, false);
        QString const orientation = image.tags["Orientation"];
        read_pixels(image, path);
        if (apply_orientation && (is_freeimage_v<Impl> || !image.is_tiff)) {
            int const code = orientation_code(orientation);
            if (code != 0)
                image.correct_orientation(code);
        }
    }
    if (image.is_raw) {
        image.gamma(raw_gamma());
        image.adjust_black_white(0.1f);
    }
    if constexpr (is_freeimage_v<Impl>)
        return static_cast<bool>(image.impl);
    else if constexpr (is_crossbreed_v<Impl>)
        return !image.impl.isNull();
    else
        return image.impl.count_ > 0;
}

template bool image_ops_files<image_simple<1, unsigned char>>::load(QString const&, bool, bool, bool);
template bool image_ops_files<image_simple<3, unsigned char>>::load(QString const&, bool, bool, bool);
template bool image_ops_files<image_simple<4, unsigned char>>::load(QString const&, bool, bool, bool);
template bool image_ops_files<image_freeimage>::load(QString const&, bool, bool, bool);
template bool image_ops_files<image_crossbreed>::load(QString const&, bool, bool, bool);

}  // namespace vg
