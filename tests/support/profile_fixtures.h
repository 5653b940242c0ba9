#pragma once
// ICC profiles for tests: the free profiles Debian's icc-profiles-free
// installs, a CMYK profile made here with Little CMS, and the ways a profile
// inside a file gets damaged.

#include <lcms2.h>

#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace profile_fixtures {

// icc-profiles-free (scripts/install_deps.sh).
inline QString const free_profile_folder = QStringLiteral("/usr/share/color/icc/");

inline std::vector<unsigned char> free_profile(QString const& name)
{
    QFile file(free_profile_folder + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray const bytes = file.readAll();
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

inline std::vector<unsigned char> serialised(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    std::vector<unsigned char> bytes;
    if (cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
        bytes.resize(size);
        cmsSaveProfileToMem(profile, bytes.data(), &size);
    }
    return bytes;
}

inline std::vector<unsigned char> srgb_bytes()
{
    cmsHPROFILE const srgb = cmsCreate_sRGBProfile();
    std::vector<unsigned char> bytes = serialised(srgb);
    cmsCloseProfile(srgb);
    return bytes;
}

// An RGB profile with a D65 white, the given primaries and one power curve
// for all three channels (1.0: linear light). The caller closes it.
inline cmsHPROFILE rgb_profile(cmsCIExyYTRIPLE const& primaries, double gamma)
{
    cmsCIExyY const d65 = {0.3127, 0.3290, 1.0};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE const profile = cmsCreateRGBProfile(&d65, &primaries, curves);
    cmsFreeToneCurve(curve);
    return profile;
}
inline cmsCIExyYTRIPLE const srgb_primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
// Wide gamut, unlike sRGB in every channel.
inline cmsCIExyYTRIPLE const wide_primaries = {{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}};

// A printer-like CMYK profile: inks over paper as in simple subtractive
// mixing, c = 1 - r with grey component replacement, with colours measured
// through sRGB. Both directions are tables (AToB0, BToA0), as in a press
// profile, so that Little CMS's tools can write CMYK files with it.
namespace detail {

struct cmyk_model {
    cmsHTRANSFORM to_lab = nullptr;
    cmsHTRANSFORM from_lab = nullptr;
};

inline cmsInt32Number cmyk_to_lab(cmsUInt16Number const in[], cmsUInt16Number out[], void* cargo)
{
    auto const* model = static_cast<cmyk_model const*>(cargo);
    double const k = in[3] / 65535.0;
    double rgb[3];
    for (int c = 0; c < 3; ++c)
        rgb[c] = (1.0 - in[c] / 65535.0) * (1.0 - k);
    cmsCIELab lab;
    cmsDoTransform(model->to_lab, rgb, &lab, 1);
    cmsFloat2LabEncoded(out, &lab);
    return TRUE;
}

inline cmsInt32Number lab_to_cmyk(cmsUInt16Number const in[], cmsUInt16Number out[], void* cargo)
{
    auto const* model = static_cast<cmyk_model const*>(cargo);
    cmsCIELab lab;
    cmsLabEncoded2Float(&lab, in);
    double rgb[3];
    cmsDoTransform(model->from_lab, &lab, rgb, 1);
    double cmy[3];
    for (int c = 0; c < 3; ++c)
        cmy[c] = 1.0 - std::clamp(rgb[c], 0.0, 1.0);
    double const k = std::min({cmy[0], cmy[1], cmy[2]}) * 0.6;
    for (int c = 0; c < 3; ++c)
        out[c] = static_cast<cmsUInt16Number>(std::clamp(k < 1.0 ? (cmy[c] - k) / (1.0 - k) : 0.0, 0.0, 1.0) * 65535.0 + 0.5);
    out[3] = static_cast<cmsUInt16Number>(k * 65535.0 + 0.5);
    return TRUE;
}

inline cmsPipeline* table(cmsUInt32Number inputs, cmsUInt32Number outputs, cmsUInt32Number points,
                          cmsSAMPLER16 sampler, cmyk_model* model)
{
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, inputs, outputs);
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, points, inputs, outputs, nullptr);
    cmsStageSampleCLut16bit(clut, sampler, model, 0);
    cmsPipelineInsertStage(pipeline, cmsAT_BEGIN, clut);
    return pipeline;
}

}  // namespace detail

inline std::vector<unsigned char> cmyk_profile_bytes()
{
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    detail::cmyk_model model;
    model.to_lab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    model.from_lab = cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);

    cmsHPROFILE cmyk = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(cmyk, 2.1);
    cmsSetDeviceClass(cmyk, cmsSigOutputClass);
    cmsSetColorSpace(cmyk, cmsSigCmykData);
    cmsSetPCS(cmyk, cmsSigLabData);
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", "Test CMYK, simple inks");
    cmsWriteTag(cmyk, cmsSigProfileDescriptionTag, text);
    cmsWriteTag(cmyk, cmsSigCopyrightTag, text);
    cmsMLUfree(text);
    cmsWriteTag(cmyk, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipeline* forward = detail::table(4, 3, 9, detail::cmyk_to_lab, &model);
    cmsPipeline* backward = detail::table(3, 4, 17, detail::lab_to_cmyk, &model);
    cmsWriteTag(cmyk, cmsSigAToB0Tag, forward);
    cmsWriteTag(cmyk, cmsSigBToA0Tag, backward);
    cmsPipelineFree(forward);
    cmsPipelineFree(backward);
    std::vector<unsigned char> bytes = serialised(cmyk);

    cmsCloseProfile(cmyk);
    cmsDeleteTransform(model.to_lab);
    cmsDeleteTransform(model.from_lab);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    return bytes;
}

inline void put_be32(std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

// The ways a profile inside a file is found damaged.
struct damage {
    char const* name;
    char const* fault;  // the text the log gives for it
    std::vector<unsigned char> (*apply)(std::vector<unsigned char>);
};

inline std::vector<damage> const& damages()
{
    static std::vector<damage> const all = {
        {"cut_short", "its header gives",
         [](std::vector<unsigned char> p) {
             p.resize(p.size() / 2);
             return p;
         }},
        {"too_many_tags", "its table of 268435456 tags does not fit",
         [](std::vector<unsigned char> p) {
             put_be32(p, 128, 0x10000000u);
             return p;
         }},
        {"tag_beyond_the_end", "its tag '",
         [](std::vector<unsigned char> p) {
             put_be32(p, 136, static_cast<std::uint32_t>(p.size() - 4));  // the first tag's offset
             return p;
         }},
        {"size_larger_than_bytes", "its header gives",
         [](std::vector<unsigned char> p) {
             put_be32(p, 0, static_cast<std::uint32_t>(p.size() + 1000));
             return p;
         }},
        {"random_bytes", "",
         [](std::vector<unsigned char> p) {
             std::uint32_t state = 12345;
             for (unsigned char& b : p) {
                 state = state * 1664525u + 1013904223u;
                 b = static_cast<unsigned char>(state >> 24);
             }
             return p;
         }},
    };
    return all;
}

}  // namespace profile_fixtures
