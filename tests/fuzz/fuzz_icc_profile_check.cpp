// Profile bytes as a file carries them through the check every loader asks
// before a profile becomes a picture's; a profile it lets through is used
// as the loader uses it.
#include <vg/colour/icc_profile_check.h>

#include <lcms2.h>

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

namespace {

void quiet(cmsContext, cmsUInt32Number, char const*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static bool const ready = [] {
        cmsSetLogErrorHandler(quiet);
        return true;
    }();
    (void)ready;
    std::string fault;
    cmsHPROFILE const profile = vg::open_checked_icc_profile(data, size, &fault);
    if (!profile)
        return 0;
    // What the loader does with it: a transform to sRGB, the bytes saved.
    cmsHPROFILE const srgb = cmsCreate_sRGBProfile();
    cmsColorSpaceSignature const space = cmsGetColorSpace(profile);
    cmsUInt32Number const format = COLORSPACE_SH(_cmsLCMScolorSpace(space)) |
                                   CHANNELS_SH(cmsChannelsOf(space)) | BYTES_SH(1);
    if (cmsHTRANSFORM const transform = cmsCreateTransform(profile, format, srgb, TYPE_BGRA_8, INTENT_PERCEPTUAL, 0)) {
        std::vector<unsigned char> in(16 * cmsChannelsOf(space), 0x80);
        std::vector<unsigned char> out(16 * 4);
        cmsDoTransform(transform, in.data(), out.data(), 16);
        cmsDeleteTransform(transform);
    }
    cmsUInt32Number bytes = 0;
    cmsSaveProfileToMem(profile, nullptr, &bytes);
    cmsCloseProfile(srgb);
    cmsCloseProfile(profile);
    return 0;
}
