#pragma once
// The image library's own JPEG decode, widened the way the loader widened it
// before JPEG files were decoded straight into 32 bits, or turned into grey
// as the mask form turned it before mask shots were decoded into grey, and a
// comparison of two bitmaps down to their profile, resolution and metadata.
// Shared by the unit tests and the fuzz target.

#include <vg/image/image_freeimage.h>

#include <FreeImage.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace jpeg_reference {

// Decode (accurate mode) and flip to top-down. `profile` receives the
// profile of the decoded bitmap, which the loader reads before widening.
inline FIBITMAP* library_decode(unsigned char const* data, std::size_t size, std::vector<unsigned char>* profile)
{
    FIMEMORY* stream = FreeImage_OpenMemory(const_cast<BYTE*>(data), static_cast<DWORD>(size));
    FIBITMAP* decoded = FreeImage_LoadFromMemory(FIF_JPEG, stream, JPEG_ACCURATE);
    FreeImage_CloseMemory(stream);
    if (!decoded)
        return nullptr;
    FreeImage_FlipVertical(decoded);
    profile->clear();
    if (FIICCPROFILE const* p = FreeImage_GetICCProfile(decoded); p && p->data && p->size > 0)
        profile->assign(static_cast<unsigned char const*>(p->data), static_cast<unsigned char const*>(p->data) + p->size);
    return decoded;
}

// The library's decode widened to 32 bits, as the loader widened it.
inline FIBITMAP* library_decode_32(unsigned char const* data, std::size_t size, std::vector<unsigned char>* profile)
{
    FIBITMAP* decoded = library_decode(data, size, profile);
    if (!decoded)
        return nullptr;
    FIBITMAP* widened = FreeImage_ConvertTo32Bits(decoded);
    FreeImage_Unload(decoded);
    return widened;
}

// What a mask shot became before the grey decode: a grey file as the
// library decodes it; a colour one widened to 32 bits and averaged into grey
// by the mask form (image_freeimage::convert_to_8_bits), with the
// resolution and metadata of the 32-bit bitmap. `profile` as above.
inline FIBITMAP* library_decode_grey(unsigned char const* data, std::size_t size, std::vector<unsigned char>* profile)
{
    FIBITMAP* decoded = library_decode(data, size, profile);
    if (!decoded || FreeImage_GetBPP(decoded) == 8)
        return decoded;
    FIBITMAP* widened = FreeImage_ConvertTo32Bits(decoded);
    FreeImage_Unload(decoded);
    if (!widened)
        return nullptr;
    vg::image_freeimage mask;
    mask.bitmap = FreeImage_Clone(widened);
    mask.convert_to_8_bits();
    FIBITMAP* grey = std::exchange(mask.bitmap, nullptr);
    if (grey) {
        FreeImage_CloneMetadata(grey, widened);
        FreeImage_SetDotsPerMeterX(grey, FreeImage_GetDotsPerMeterX(widened));
        FreeImage_SetDotsPerMeterY(grey, FreeImage_GetDotsPerMeterY(widened));
    }
    FreeImage_Unload(widened);
    return grey;
}

inline std::vector<unsigned char> profile_of(FIBITMAP* bitmap)
{
    FIICCPROFILE const* p = FreeImage_GetICCProfile(bitmap);
    if (!p || !p->data || p->size <= 0)
        return {};
    auto const* bytes = static_cast<unsigned char const*>(p->data);
    return {bytes, bytes + p->size};
}

inline std::string metadata_difference(FIBITMAP* a, FIBITMAP* b)
{
    for (int model = FIMD_COMMENTS; model <= FIMD_EXIF_RAW; ++model) {
        auto const m = static_cast<FREE_IMAGE_MDMODEL>(model);
        if (FreeImage_GetMetadataCount(m, a) != FreeImage_GetMetadataCount(m, b))
            return "metadata count of model " + std::to_string(model);
        FITAG* tag = nullptr;
        FIMETADATA* walk = FreeImage_FindFirstMetadata(m, a, &tag);
        if (!walk)
            continue;
        std::string found;
        do {
            FITAG* other = nullptr;
            char const* key = FreeImage_GetTagKey(tag);
            if (!FreeImage_GetMetadata(m, b, key, &other) || FreeImage_GetTagType(tag) != FreeImage_GetTagType(other) ||
                FreeImage_GetTagLength(tag) != FreeImage_GetTagLength(other) ||
                std::memcmp(FreeImage_GetTagValue(tag), FreeImage_GetTagValue(other), FreeImage_GetTagLength(tag)) != 0)
                found = std::string("metadata tag ") + (key ? key : "?") + " of model " + std::to_string(model);
        } while (found.empty() && FreeImage_FindNextMetadata(walk, &tag));
        FreeImage_FindCloseMetadata(walk);
        if (!found.empty())
            return found;
    }
    return {};
}

// Empty when the bitmaps agree in the profiles given for them, resolution
// and metadata; else what differs first.
inline std::string details_difference(FIBITMAP* a, std::vector<unsigned char> const& a_profile, FIBITMAP* b,
                                      std::vector<unsigned char> const& b_profile)
{
    if (a_profile != b_profile)
        return "profile";
    if (FreeImage_GetDotsPerMeterX(a) != FreeImage_GetDotsPerMeterX(b) ||
        FreeImage_GetDotsPerMeterY(a) != FreeImage_GetDotsPerMeterY(b))
        return "dots per metre";
    if (std::string const m = metadata_difference(a, b); !m.empty())
        return m;
    return metadata_difference(b, a);
}

// Empty when the bitmaps agree in size, layout, palette and every pixel
// byte; else what differs first.
inline std::string pixel_difference(FIBITMAP* a, FIBITMAP* b)
{
    if (FreeImage_GetWidth(a) != FreeImage_GetWidth(b) || FreeImage_GetHeight(a) != FreeImage_GetHeight(b))
        return "size";
    if (FreeImage_GetBPP(a) != FreeImage_GetBPP(b) || FreeImage_GetPitch(a) != FreeImage_GetPitch(b) ||
        FreeImage_GetImageType(a) != FreeImage_GetImageType(b) || FreeImage_GetRedMask(a) != FreeImage_GetRedMask(b) ||
        FreeImage_GetBlueMask(a) != FreeImage_GetBlueMask(b))
        return "pixel layout";
    unsigned const colours = FreeImage_GetColorsUsed(a);
    if (colours != FreeImage_GetColorsUsed(b) ||
        (colours > 0 && std::memcmp(FreeImage_GetPalette(a), FreeImage_GetPalette(b), colours * sizeof(RGBQUAD)) != 0))
        return "palette";
    unsigned const row_bytes = FreeImage_GetLine(a);
    for (unsigned y = 0; y < FreeImage_GetHeight(a); ++y)
        for (unsigned x = 0; x < row_bytes; ++x)
            if (FreeImage_GetScanLine(a, int(y))[x] != FreeImage_GetScanLine(b, int(y))[x])
                return "pixel byte " + std::to_string(x) + " of row " + std::to_string(y);
    return {};
}

// The same, and the profiles given for them, resolution and metadata.
inline std::string first_difference(FIBITMAP* a, std::vector<unsigned char> const& a_profile, FIBITMAP* b,
                                    std::vector<unsigned char> const& b_profile)
{
    if (std::string const p = pixel_difference(a, b); !p.empty())
        return p;
    return details_difference(a, a_profile, b, b_profile);
}

}  // namespace jpeg_reference
