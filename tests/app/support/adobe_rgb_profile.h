#pragma once
// An Adobe RGB (1998)-like profile made with Little CMS, for photos that
// carry a profile of their own. The caller closes it.

#include <lcms2.h>

namespace test_support {

inline cmsHPROFILE adobe_rgb_profile()
{
    cmsCIExyY const white{0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE const primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.19921875);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    return profile;
}

}  // namespace test_support
