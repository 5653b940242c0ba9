#include <vg/colour/icc_profile_check.h>

#include <cstdint>

namespace vg {

namespace {

// The profile header is 128 bytes, the tag count 4 and each tag entry 12.
constexpr std::uint64_t header_bytes = 128;
constexpr std::uint64_t tag_entry_bytes = 12;

std::uint32_t be32(unsigned char const* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

std::string signature_text(std::uint32_t signature)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char const c = static_cast<char>((signature >> shift) & 0xff);
        text += (c >= ' ' && c <= '~') ? c : '?';
    }
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// Whether a header's colour space field holds one of ICC's colour spaces:
// Little CMS hands the field over as its enumeration, which may hold no
// other value.
bool icc_colour_space(std::uint32_t space)
{
    switch (space) {
    case cmsSigXYZData: case cmsSigLabData: case cmsSigLuvData: case cmsSigYCbCrData: case cmsSigYxyData:
    case cmsSigRgbData: case cmsSigGrayData: case cmsSigHsvData: case cmsSigHlsData: case cmsSigCmykData:
    case cmsSigCmyData: case cmsSigMCH1Data: case cmsSigMCH2Data: case cmsSigMCH3Data: case cmsSigMCH4Data:
    case cmsSigMCH5Data: case cmsSigMCH6Data: case cmsSigMCH7Data: case cmsSigMCH8Data: case cmsSigMCH9Data:
    case cmsSigMCHAData: case cmsSigMCHBData: case cmsSigMCHCData: case cmsSigMCHDData: case cmsSigMCHEData:
    case cmsSigMCHFData: case cmsSig1colorData: case cmsSig2colorData: case cmsSig3colorData:
    case cmsSig4colorData: case cmsSig5colorData: case cmsSig6colorData: case cmsSig7colorData:
    case cmsSig8colorData: case cmsSig9colorData: case cmsSig10colorData: case cmsSig11colorData:
    case cmsSig12colorData: case cmsSig13colorData: case cmsSig14colorData: case cmsSig15colorData: return true;
    default: return false;
    }
}

// The header's size and the tag table against the bytes there are.
std::string layout_fault(unsigned char const* data, std::size_t size)
{
    if (size < header_bytes + 4)
        return std::to_string(size) + " bytes, shorter than a profile header";
    std::uint64_t const declared = be32(data);
    if (declared > size)
        return "its header gives " + std::to_string(declared) + " bytes, it has " + std::to_string(size);
    if (declared < header_bytes + 4)
        return "its header gives " + std::to_string(declared) + " bytes, shorter than a profile header";
    if (be32(data + 36) != cmsMagicNumber)
        return "no profile signature ('acsp') in its header";
    if (!icc_colour_space(be32(data + 16)))
        return "its colour space '" + signature_text(be32(data + 16)) + "' is none of ICC's";
    std::uint64_t const tags = be32(data + header_bytes);
    if (header_bytes + 4 + tags * tag_entry_bytes > declared)
        return "its table of " + std::to_string(tags) + " tags does not fit its " + std::to_string(declared) +
               " bytes";
    for (std::uint64_t i = 0; i < tags; ++i) {
        unsigned char const* entry = data + header_bytes + 4 + i * tag_entry_bytes;
        std::uint64_t const offset = be32(entry + 4);
        std::uint64_t const length = be32(entry + 8);
        if (offset + length > declared)
            return "its tag '" + signature_text(be32(entry)) + "' lies beyond its " + std::to_string(declared) +
                   " bytes";
    }
    return {};
}

// A format of the colour space's channels, for a trial transform.
cmsUInt32Number format_of(cmsColorSpaceSignature space)
{
    int const channels = static_cast<int>(cmsChannelsOf(space));
    return COLORSPACE_SH(_cmsLCMScolorSpace(space)) | CHANNELS_SH(channels) | BYTES_SH(2);
}

}  // namespace

std::string colour_space_name(cmsColorSpaceSignature space)
{
    switch (space) {
    case cmsSigRgbData: return "RGB";
    case cmsSigGrayData: return "Gray";
    case cmsSigCmykData: return "CMYK";
    case cmsSigLabData: return "Lab";
    default: return signature_text(static_cast<std::uint32_t>(space));
    }
}

cmsHPROFILE open_checked_icc_profile(unsigned char const* data, std::size_t size, std::string* fault)
{
    std::string problem = data ? layout_fault(data, size) : std::string("no bytes");
    cmsHPROFILE profile = nullptr;
    if (problem.empty()) {
        profile = cmsOpenProfileFromMem(data, static_cast<cmsUInt32Number>(be32(data)));
        if (!profile)
            problem = "Little CMS cannot open it";
    }
    if (profile) {
        // Read from the bytes: the class field may hold any value, which
        // Little CMS's enumeration may not. Little CMS's own Lab profiles are
        // abstract ones: those are kept.
        std::uint32_t const kind = be32(data + 12);
        if (kind == cmsSigLinkClass || kind == cmsSigNamedColorClass) {
            problem = "it is a '" + signature_text(kind) + "' profile, which describes no picture's colours";
        } else {
            // Little CMS must be able to read colours through it.
            cmsHPROFILE xyz = cmsCreateXYZProfile();
            cmsHTRANSFORM const trial =
                cmsCreateTransform(profile, format_of(cmsGetColorSpace(profile)), xyz, TYPE_XYZ_16,
                                   INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
            cmsCloseProfile(xyz);
            if (trial)
                cmsDeleteTransform(trial);
            else
                problem = "Little CMS builds no colour transform from it";
        }
        if (!problem.empty()) {
            cmsCloseProfile(profile);
            profile = nullptr;
        }
    }
    if (fault)
        *fault = problem;
    return profile;
}

}  // namespace vg
