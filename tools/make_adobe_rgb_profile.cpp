// Writes the Adobe RGB (1998) ICC profile that the toolkit embeds as
// ":/data/icc/AdobeRGB1998.icc": D65 white point, the Adobe RGB primaries and
// a pure gamma of 563/256 on all three channels, built with Little CMS.
//
//   make_adobe_rgb_profile resources/toolkit_data/data/icc/AdobeRGB1998.icc
#include <lcms2.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.icc\n", argv[0]);
        return 2;
    }
    cmsCIExyY const d65 = {0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE const primaries = {
        {0.6400, 0.3300, 1.0},
        {0.2100, 0.7100, 1.0},
        {0.1500, 0.0600, 1.0},
    };
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &primaries, curves);
    cmsFreeToneCurve(gamma);
    if (!profile) {
        std::fprintf(stderr, "could not build the profile\n");
        return 1;
    }
    cmsMLU* description = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(description, "en", "US", "Adobe RGB (1998)");
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
    cmsMLUfree(description);
    cmsMLU* copyright = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(copyright, "en", "US", "No copyright, use freely");
    cmsWriteTag(profile, cmsSigCopyrightTag, copyright);
    cmsMLUfree(copyright);
    cmsSetProfileVersion(profile, 2.1);
    cmsSetHeaderRenderingIntent(profile, INTENT_PERCEPTUAL);

    bool const ok = cmsSaveProfileToFile(profile, argv[1]);
    cmsCloseProfile(profile);
    if (!ok) {
        std::fprintf(stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
