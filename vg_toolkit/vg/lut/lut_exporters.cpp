// Writers of a LUT for other programs: .cube text and an ICC input profile.
// Both replace the file atomically (vg::replace_file): a failed write leaves
// the old file as it was, is logged and reports false.
#include <vg/lut/lut_rgba_variable.h>

#include <vg/files/file_write.h>

#include <QByteArray>
#include <QFileInfo>
#include <QtGlobal>

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace vg {

namespace {

// The 8-bit value of each component, as the expansion packs it.
struct bytes_of {
    explicit bytes_of(lut_rgba_variable::entry const& e)
    {
        std::uint32_t const c = lut_rgba_variable::pack(e);
        red = int((c >> 16) & 255u);
        green = int((c >> 8) & 255u);
        blue = int(c & 255u);
    }
    int red, green, blue;
};

// Gives six characters for a byte, for example 128 becomes 0.5020; the size reserved in
// save_as_cube counts on that. QByteArray::number writes a point whatever the locale.
void append_component(QByteArray& out, int value)
{
    out += QByteArray::number(value / 255.0, 'f', 4);
}

bool write_atomically(QString const& path, void const* data, std::size_t size)
{
    QString reason;
    if (replace_file(path, {{data, size}}, &reason))
        return true;
    qWarning("Could not write %s: %s", qUtf8Printable(path), qUtf8Printable(reason));
    return false;
}

// Evaluates the expression once, logs its source text on failure and yields a bool, so checks can
// be chained with && and stop at the first that fails.
#define CMS_CHECK(expr) ((expr) ? true : (qWarning("CMS check: '%s' failed.", #expr), false))

bool is_ascii(QString const& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 128; });
}

// Stores the text as a single en-US entry. Little CMS keeps its own copy of a written tag, so the
// mlu is freed here on success and failure alike.
bool set_text_tag(cmsHPROFILE profile, cmsTagSignature signature, QString const& text)
{
    char const lang[3] = "en";
    char const country[3] = "US";
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    if (!mlu)
        return false;
    bool ok;
    if (is_ascii(text)) {
        ok = CMS_CHECK(cmsMLUsetASCII(mlu, lang, country, qUtf8Printable(text)));
    } else {
        // The ASCII form would turn each UTF-8 byte into a character of its own.
        std::wstring const wide = text.toStdWString();
        ok = CMS_CHECK(cmsMLUsetWide(mlu, lang, country, wide.c_str()));
    }
    ok = ok && CMS_CHECK(cmsWriteTag(profile, signature, mlu));
    cmsMLUfree(mlu);
    return ok;
}

// Borrowed pointers for the sampling callback; add_a2b0 keeps both alive until the sampling is
// done.
struct sample_context {
    lut_rgba_variable const* lut;
    cmsHTRANSFORM rgb_to_xyz;
};

cmsInt32Number sample_vg_lut_rgba_variable(cmsUInt16Number const in[], cmsUInt16Number out[], void* cargo)
{
    auto const* ctx = static_cast<sample_context const*>(cargo);
    lut_rgba_variable::entry const e =
        ctx->lut->sample_normalized(in[0] / 65535.0f, in[1] / 65535.0f, in[2] / 65535.0f);
    cmsUInt16Number const rgb[3] = {cmsUInt16Number(e.red * 65535.0f), cmsUInt16Number(e.green * 65535.0f),
                                    cmsUInt16Number(e.blue * 65535.0f)};
    cmsDoTransform(ctx->rgb_to_xyz, rgb, out, 1);
    return TRUE;
}

// Builds the device to XYZ table of the profile from the LUT. The handles start as null and a
// failed step only clears ok, so one clean-up at the end serves every outcome.
bool add_a2b0(cmsHPROFILE profile, lut_rgba_variable const& lut)
{
    cmsHPROFILE srgb_profile = cmsCreate_sRGBProfile();
    cmsHPROFILE xyz_profile = cmsCreateXYZProfile();
    cmsHTRANSFORM rgb_to_xyz = nullptr;
    cmsPipeline* pipeline = nullptr;
    cmsStage* input_identity_stage = nullptr;
    cmsStage* lut_transform_stage = nullptr;
    cmsStage* output_identity_stage = nullptr;
    cmsTagSignature const signature = cmsSigAToB0Tag;
    sample_context ctx{&lut, nullptr};

    bool ok = CMS_CHECK(srgb_profile) && CMS_CHECK(xyz_profile);
    if (ok) {
        // Without cmsFLAGS_NOOPTIMIZE the library may replace the conversion with a resampled
        // approximation.
        rgb_to_xyz = cmsCreateTransform(srgb_profile, TYPE_RGB_16, xyz_profile, TYPE_XYZ_16, INTENT_PERCEPTUAL,
                                        cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
        ok = CMS_CHECK(rgb_to_xyz);
        ctx.rgb_to_xyz = rgb_to_xyz;
    }
    if (ok) {
        pipeline = cmsPipelineAlloc(nullptr, 3, 3);
        // Null curves make an identity stage.
        input_identity_stage = cmsStageAllocToneCurves(nullptr, 3, nullptr);
        // One node per LUT point on each axis; the table has no values until the sampling below
        // fills it.
        lut_transform_stage = cmsStageAllocCLut16bit(nullptr, lut.edge_length(), 3, 3, nullptr);
        output_identity_stage = cmsStageAllocToneCurves(nullptr, 3, nullptr);
        ok = pipeline && CMS_CHECK(input_identity_stage) && CMS_CHECK(lut_transform_stage) &&
             CMS_CHECK(output_identity_stage);
    }
    ok = ok && CMS_CHECK(cmsStageSampleCLut16bit(lut_transform_stage, sample_vg_lut_rgba_variable, (void*)&ctx, 0));
    // The pipeline owns each stage once it was inserted.
    if (ok) {
        ok = CMS_CHECK(cmsPipelineInsertStage(pipeline, cmsAT_END, input_identity_stage));
        // A stage left in this pointer would be freed twice, by the loop below and with the
        // pipeline.
        if (ok)
            input_identity_stage = nullptr;
    }
    if (ok) {
        ok = CMS_CHECK(cmsPipelineInsertStage(pipeline, cmsAT_END, lut_transform_stage));
        if (ok)
            lut_transform_stage = nullptr;
    }
    if (ok) {
        ok = CMS_CHECK(cmsPipelineInsertStage(pipeline, cmsAT_END, output_identity_stage));
        if (ok)
            output_identity_stage = nullptr;
    }
    // The profile takes a copy, so the pipeline is still ours to free.
    ok = ok && CMS_CHECK(cmsWriteTag(profile, signature, pipeline));

    for (cmsStage* stage : {input_identity_stage, lut_transform_stage, output_identity_stage})
        if (stage)
            cmsStageFree(stage);
    if (pipeline)
        cmsPipelineFree(pipeline);
    if (rgb_to_xyz)
        cmsDeleteTransform(rgb_to_xyz);
    if (xyz_profile)
        cmsCloseProfile(xyz_profile);
    if (srgb_profile)
        cmsCloseProfile(srgb_profile);
    if (!ok)
        qWarning("Failed to add cmsSigAToB0Tag to profile.");
    return ok;
}

bool write_profile(QString const& path, std::vector<char> const& bytes)
{
    return write_atomically(path, bytes.data(), bytes.size());
}

}  // namespace

// Sizes other than 17 and 32 throw before the file is touched. Size 17 reads the LUT by grid
// index, size 32 by the nearest 8-bit coordinate.
bool lut_rgba_variable::save_as_cube(QString const& path, unsigned size, std::string const& program,
                                     QString const& author) const
{
    if (size != 17 && size != 32)
        throw std::logic_error("Cube length must be 17 or 32");

    QByteArray text = "#Generated by: Velgrain";
    if (!program.empty())
        text += " - " + QByteArray::fromStdString(program);
    if (!author.isEmpty())
        text += " - Author: " + author.toUtf8();
    text += '\n';
    // Without a slash lastIndexOf gives -1, so the whole path is taken. Only the last extension
    // goes: look.v2.cube becomes look.v2.
    QString file_name = path.mid(path.lastIndexOf('/') + 1);
    int const dot = file_name.lastIndexOf('.');
    if (dot >= 0)
        file_name.truncate(dot);
    text += "TITLE \"" + file_name.toUtf8() + "\"\n";
    text += "LUT_3D_SIZE " + QByteArray::number(size) + '\n';

    // 21 bytes per line: three numbers of six characters, two spaces and the line feed.
    text.reserve(text.size() + int(size * size * size) * 21);
    // The .cube format wants red to change fastest, so it is the innermost loop.
    for (unsigned b = 0; b < size; ++b)
        for (unsigned g = 0; g < size; ++g)
            for (unsigned r = 0; r < size; ++r) {
                entry e;
                if (size == 17) {
                    e = sample_at_grid17(int(r), int(g), int(b));
                } else {
                    // Spreads 0 to 31 over 0 to 255: 1 gives 8 (8.23), 16 gives 132 (131.61) and
                    // 31 gives 255.
                    auto const coordinate = [](unsigned k) { return int(std::min(255L, std::lround(k * 255.0 / 31))); };
                    e = sample_at_grid256(coordinate(r), coordinate(g), coordinate(b));
                }
                bytes_of const c(e);
                append_component(text, c.red);
                text += ' ';
                append_component(text, c.green);
                text += ' ';
                append_component(text, c.blue);
                text += '\n';
            }
    return write_atomically(path, text.constData(), std::size_t(text.size()));
}

bool lut_rgba_variable::save_as_icc(QString const& path, std::string const&, QString const&, std::string) const
{
    if (is_complete()) {
        qWarning("A complete table cannot be saved as an ICC profile (at most 255 points per axis).");
        return false;
    }
    // With null primaries and curves the profile gets no matrix or curve tags, so its colours come
    // from the table of add_a2b0.
    cmsHPROFILE profile = cmsCreateRGBProfile(cmsD50_xyY(), nullptr, nullptr);
    if (!profile) {
        qWarning("Failed to create empty RGB ICC profile.");
        return false;
    }
    // cmsCreateRGBProfile makes a display profile, so the class is replaced.
    cmsSetDeviceClass(profile, cmsSigInputClass);
    cmsSetColorSpace(profile, cmsSigRgbData);
    // Must match the XYZ output of the transform in add_a2b0.
    cmsSetPCS(profile, cmsSigXYZData);
    cmsSetHeaderRenderingIntent(profile, INTENT_PERCEPTUAL);
    // Set before the tags are written, because Little CMS chooses the stored type of a tag by the
    // profile version.
    cmsSetProfileVersion(profile, 4.2);
    cmsSetHeaderManufacturer(profile, 0x566C6772);  // 'Vlgr'

    bool ok = true;
    if (!set_text_tag(profile, cmsSigDeviceMfgDescTag, QStringLiteral("Velgrain"))) {
        qWarning("Failed to set cmsSigDeviceMfgDescTag text.");
        ok = false;
    }
    QString const description = title().empty() ? QFileInfo(path).completeBaseName() : QString::fromStdString(title());
    if (ok && !set_text_tag(profile, cmsSigProfileDescriptionTag, description)) {
        qWarning("Failed to set cmsSigProfileDescriptionTag text.");
        ok = false;
    }
    ok = ok && add_a2b0(profile, *this);

    std::vector<char> bytes;
    // The ID is a checksum over the profile, so it has to follow the last tag.
    if (ok && !cmsMD5computeID(profile)) {
        qWarning("Failed to compute ICC profile id..");
        ok = false;
    }
    if (ok) {
        // The first call, without a buffer, only reports the size; the second fills the buffer.
        cmsUInt32Number size = 0;
        ok = cmsSaveProfileToMem(profile, nullptr, &size) && size > 0;
        if (ok) {
            bytes.resize(size);
            ok = cmsSaveProfileToMem(profile, bytes.data(), &size);
        }
        if (!ok)
            qWarning("Failed to save ICC profile to memory buffer.");
    }
    // The bytes are a copy, so the profile can be closed before they are written. After a failure
    // write_profile is not reached and an existing file stays untouched.
    cmsCloseProfile(profile);
    return ok && write_profile(path, bytes);
}

}  // namespace vg
