// The check of profile bytes from files, on Debian's free profiles, Little
// CMS's built-in ones and damaged copies of them.
#include <support/profile_fixtures.h>

#include <vg/colour/icc_profile_check.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <string>

using namespace profile_fixtures;

namespace {

// Runs the check and returns its fault text, empty for a sound profile. The profile is closed
// again, and space is set only if it opened.
std::string fault_of(std::vector<unsigned char> const& bytes, cmsColorSpaceSignature* space = nullptr)
{
    // The start value shows up in the result if the check leaves the text untouched; success has
    // to clear it.
    std::string fault = "not checked";
    cmsHPROFILE const profile = vg::open_checked_icc_profile(bytes.data(), bytes.size(), &fault);
    // A profile and a fault exclude each other, and one of the two must be there.
    EXPECT_EQ(profile != nullptr, fault.empty()) << fault;
    if (profile) {
        if (space)
            *space = cmsGetColorSpace(profile);
        cmsCloseProfile(profile);
    }
    return fault;
}

}  // namespace

TEST(IccProfileCheck, SoundProfilesOpen)
{
    QStringList const free = QDir(free_profile_folder).entryList({"*.icc", "*.ICM"}, QDir::Files);
    // Without the installed profiles the loop below would run zero times and pass.
    ASSERT_GE(free.size(), 10) << "icc-profiles-free is not installed";
    for (QString const& name : free) {
        std::vector<unsigned char> const bytes = free_profile(name);
        EXPECT_EQ(fault_of(bytes), "") << name.toStdString();
        // Padding after the profile is no damage.
        std::vector<unsigned char> padded = bytes;
        // Seven zero bytes more than the size given in the header.
        padded.resize(bytes.size() + 7, 0);
        EXPECT_EQ(fault_of(padded), "") << name.toStdString();
    }

    // HALVERN_ICC_FUZZ_SEEDS=FOLDER writes the profiles made here as the
    // fuzz target's seeds.
    QString const seeds = qEnvironmentVariable("HALVERN_ICC_FUZZ_SEEDS");
    // Does nothing unless the variable names a folder. A failed assertion leaves only this lambda;
    // the test goes on.
    auto keep_as_seed = [&seeds](char const* name, std::vector<unsigned char> const& bytes) {
        QFile file(seeds + "/" + name + ".icc");
        if (!seeds.isEmpty())
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) &&
                        file.write(reinterpret_cast<char const*>(bytes.data()), qint64(bytes.size())) ==
                            qint64(bytes.size()));
    };
    struct built_in {
        char const* name;
        cmsHPROFILE profile;
        cmsColorSpaceSignature space;
    };
    // Freed only after the loop, as the grey profile in the list is made from it.
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    // The four handles are opened when the list is built, and each is closed at the end of its own
    // round.
    for (built_in const& b : {built_in{"sRGB", cmsCreate_sRGBProfile(), cmsSigRgbData},
                              built_in{"Lab4", cmsCreateLab4Profile(nullptr), cmsSigLabData},
                              built_in{"Lab2", cmsCreateLab2Profile(nullptr), cmsSigLabData},
                              built_in{"Gray22", cmsCreateGrayProfile(cmsD50_xyY(), gamma), cmsSigGrayData}}) {
        cmsColorSpaceSignature space{};
        EXPECT_EQ(fault_of(serialised(b.profile), &space), "") << b.name;
        keep_as_seed(b.name, serialised(b.profile));
        EXPECT_EQ(space, b.space) << b.name;
        cmsCloseProfile(b.profile);
    }
    cmsFreeToneCurve(gamma);
    cmsColorSpaceSignature space{};
    EXPECT_EQ(fault_of(cmyk_profile_bytes(), &space), "");
    EXPECT_EQ(space, cmsSigCmykData);
    keep_as_seed("cmyk", cmyk_profile_bytes());
}

TEST(IccProfileCheck, DamagedLayoutsAndProfilesOfNoPictureAreRefused)
{
    std::vector<unsigned char> const grey = free_profile("Gray.icc");  // 420 bytes, 5 tags
    ASSERT_EQ(grey.size(), 420u);
    for (damage const& d : damages()) {
        // Each damage is applied to the intact bytes, and the fault has to name the cause expected
        // for it.
        std::string const fault = fault_of(d.apply(grey));
        EXPECT_NE(fault, "") << d.name;
        EXPECT_NE(fault.find(d.fault), std::string::npos) << d.name << ": " << fault;
    }

    struct refusal {
        char const* name;
        std::vector<unsigned char> bytes;
        std::string fault;
    };
    std::vector<unsigned char> no_signature = grey;
    no_signature[36] = 'x';
    std::vector<unsigned char> unknown_space = grey;  // the fuzzer's find: no enumerator of Little CMS's
    // Bytes 16 to 19 hold the colour space. The number is the bytes C3 47 42 20: the first is not
    // ASCII and is shown as '?', and the trailing space is dropped, which gives '?GB'.
    put_be32(unknown_space, 16, 3276227104u);
    std::vector<unsigned char> one_tag_too_many = grey;
    // The real table has 5 entries and ends at 132 + 5 * 12 = 192. A sixth is read from the tag
    // data behind it, which begins with 'text'.
    put_be32(one_tag_too_many, 128, 6);
    std::vector<unsigned char> long_tag = grey;
    put_be32(long_tag, 140, 0xfffffff0u);  // first tag's size: offset + size overflows 32 bits
    // 101 empty tags fit, more than Little CMS takes.
    std::vector<unsigned char> many_tags(grey.begin(), grey.begin() + 128);
    many_tags.resize(132 + 101 * 12, 0);
    // The header's size field is set to the new length, 1344 bytes, so that the tag count is the
    // only thing wrong.
    put_be32(many_tags, 0, static_cast<std::uint32_t>(many_tags.size()));
    put_be32(many_tags, 128, 101);
    std::vector<unsigned char> no_curve = grey;  // a grey profile without its tone curve
    // Renames the fifth entry and leaves its offset and size alone. The layout stays valid, and
    // only building a transform shows that the curve is missing.
    put_be32(no_curve, 132 + 4 * 12, 0x6b545258u);  // 'kTRX'
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[4] = {linear, linear, linear, linear};
    cmsHPROFILE const link = cmsCreateLinearizationDeviceLink(cmsSigCmykData, curves);
    cmsFreeToneCurve(linear);
    // 131 bytes are one short of the smallest readable profile, a header of 128 bytes and a tag
    // count of 4.
    for (refusal const& r :
         {refusal{"empty", std::vector<unsigned char>(1, 0), "1 bytes, shorter than a profile header"},
          refusal{"header only", std::vector<unsigned char>(grey.begin(), grey.begin() + 131),
                  "131 bytes, shorter than a profile header"},
          refusal{"no signature", no_signature, "no profile signature ('acsp') in its header"},
          refusal{"unknown colour space", unknown_space, "its colour space '?GB' is none of ICC's"},
          refusal{"one tag too many", one_tag_too_many, "its tag 'text' lies beyond its 420 bytes"},
          refusal{"overflowing tag", long_tag, "its tag 'cprt' lies beyond its 420 bytes"},
          refusal{"101 tags", many_tags, "Little CMS cannot open it"},
          refusal{"no tone curve", no_curve, "Little CMS builds no colour transform from it"},
          refusal{"device link", serialised(link), "it is a 'link' profile, which describes no picture's colours"}}) {
        testing::internal::CaptureStderr();  // Little CMS's own complaints
        EXPECT_EQ(fault_of(r.bytes), r.fault) << r.name;
        testing::internal::GetCapturedStderr();
    }
    cmsCloseProfile(link);
    std::string fault;
    // A null pointer with size 0 gets a fault of its own and not the message about a short header.
    EXPECT_EQ(vg::open_checked_icc_profile(nullptr, 0, &fault), nullptr);
    EXPECT_EQ(fault, "no bytes");
}
