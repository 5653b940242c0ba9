// What the loader takes in as a picture's profile: damaged profiles are
// dropped, grey, Lab and CMYK pixels become RGB through their own profile,
// and the files saved from the result carry only an RGB profile. The inputs
// are made with Little CMS's own tools (jpgicc, tificc) and Debian's free
// profiles; Little CMS's conversions of the same samples are the reference.
#include "file_fixtures.h"

#include <support/profile_fixtures.h>

#include <vg/colour/icc_profile_check.h>
#include <vg/files/image_file_headers.h>
#include <vg/image/image_unified.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace file_fixtures;
using namespace profile_fixtures;

namespace {

// The sources, the 16-bit Lab files and the grey samples share this size, so one check of width *
// height * 3 reference values (48 * 32 * 3 = 4608) serves the whole table of cases. Both must stay
// above 1, because source_colour divides by width - 1 and height - 1.
constexpr int width = 48;
constexpr int height = 32;

// Gives each test its own temporary folder, which QTemporaryDir removes with its files when the
// fixture is destroyed, and puts the loader's fallback setting back afterwards. Tests can
// therefore reuse file names without meeting each other's output.
class LoadColourSpaces : public testing::Test {
protected:
    QTemporaryDir dir;
    QString path(QString const& name) const { return dir.filePath(name); }

    // The fallback is a static that outlives the test. gtest runs TearDown after a failed ASSERT
    // too, so a test that stops while the value is 1 does not hand Adobe RGB on to the next one,
    // which expects sRGB.
    void TearDown() override { vg::image_freeimage::non_d50_profile_fallback = 0; }
};

// Runs a command-line tool to its end and turns a failure into a test failure. It returns void
// because gtest's ASSERT macros leave a function without a value; a failing one leaves this
// function, not the calling test.
void run_tool(QString const& program, QStringList const& arguments)
{
    QProcess tool;
    // The arguments go to the program as a list with no shell between, so paths need no quoting. A
    // program that cannot be started also makes waitForFinished return false, so an absent tool is
    // reported by the first check, under its name.
    tool.start(program, arguments);
    ASSERT_TRUE(tool.waitForFinished(60000)) << program.toStdString();
    ASSERT_EQ(tool.exitCode(), 0) << program.toStdString() << ": " << tool.readAllStandardError().toStdString();
}

// True only if the file opened and every byte was taken; a short write counts as a failure. An
// existing file is replaced, and QFile closes the file when it goes out of scope.
bool write_bytes(QString const& p, std::vector<unsigned char> const& bytes)
{
    QFile file(p);
    return file.open(QIODevice::WriteOnly) &&
           file.write(reinterpret_cast<char const*>(bytes.data()), static_cast<qint64>(bytes.size())) ==
               static_cast<qint64>(bytes.size());
}

// Colours of every hue and lightness, a few pure ones in the first row.
void source_colour(int x, int y, unsigned char rgb[3])
{
    // Integer steps that reach both ends: x = 0 gives 0, x = 1 gives 255 / 47 = 5 and x = 47 gives
    // 255. Green does the same down the rows, so red and green together span their whole square.
    rgb[0] = static_cast<unsigned char>(x * 255 / (width - 1));
    rgb[1] = static_cast<unsigned char>(y * 255 / (height - 1));
    // Blue jumps from pixel to pixel instead of forming a ramp, as the sum wraps at 256: (2, 1)
    // gives 74 + 91 = 165, and (7, 0) gives 259, which becomes 3.
    rgb[2] = static_cast<unsigned char>((x * 37 + y * 91) & 255);
}

// The sRGB source of the files Little CMS's tools convert: an RGB TIFF and
// a JPEG of the same pixels.
void write_sources(QString const& tiff, QString const& jpeg)
{
    FIBITMAP* bitmap = FreeImage_Allocate(width, height, 24);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char rgb[3];
            source_colour(x, y, rgb);
            // RGBQUAD's fields run blue, green, red, reserved here, so the R, G, B triple goes in
            // reversed. FreeImage counts rows from the bottom, hence height - 1 - y below: the top
            // row y = 0 is its row 31.
            RGBQUAD q{rgb[2], rgb[1], rgb[0], 0};
            FreeImage_SetPixelColor(bitmap, static_cast<unsigned>(x), static_cast<unsigned>(height - 1 - y), &q);
        }
    // The JPEG is saved from a clone so that the original is still there for the TIFF. This
    // function unloads neither bitmap itself.
    save_bitmap(FreeImage_Clone(bitmap), FIF_JPEG, jpeg, JPEG_QUALITYSUPERB);
    save_bitmap(bitmap, FIF_TIFF, tiff, TIFF_NONE);
}

// A PNG written chunk by chunk, so that its iCCP chunk holds exactly the
// bytes given (libpng's writer checks them). Samples are big-endian as in
// the file; rows unfiltered.
std::vector<unsigned char> png_file(int w, int h, int colour_type, int bit_depth,
                                    std::vector<unsigned char> const& samples,
                                    std::vector<unsigned char> const& profile)
{
    std::vector<unsigned char> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // Appends one chunk: length, type, data, CRC. The length counts the data alone while the CRC
    // covers type and data, which is why the two are joined in `body` first. IHDR, for example,
    // has length 13, a CRC over 17 bytes and takes 25 bytes in the file.
    auto chunk = [&file](char const* type, std::vector<unsigned char> const& data) {
        std::vector<unsigned char> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        std::vector<unsigned char> length(4);
        put_be32(length, 0, static_cast<std::uint32_t>(data.size()));
        file.insert(file.end(), length.begin(), length.end());
        file.insert(file.end(), body.begin(), body.end());
        std::vector<unsigned char> crc(4);
        put_be32(crc, 0, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
        file.insert(file.end(), crc.begin(), crc.end());
    };
    // Makes the zlib stream that both iCCP and IDAT need. compressBound gives the worst-case size
    // for the buffer; compress then overwrites `size` with the real length, and the resize cuts
    // off the unused tail, which would otherwise become part of the chunk.
    auto packed = [](std::vector<unsigned char> const& data) {
        uLongf size = compressBound(static_cast<uLong>(data.size()));
        std::vector<unsigned char> out(size);
        compress(out.data(), &size, data.data(), static_cast<uLong>(data.size()));
        out.resize(size);
        return out;
    };
    // IHDR is 13 bytes: width, height, bit depth, colour type, then compression, filter and
    // interlace methods. The last three stay 0, meaning deflate, the standard filters and no
    // interlacing, which the plain row order below relies on.
    std::vector<unsigned char> header(13, 0);
    put_be32(header, 0, static_cast<std::uint32_t>(w));
    put_be32(header, 4, static_cast<std::uint32_t>(h));
    header[8] = static_cast<unsigned char>(bit_depth);
    header[9] = static_cast<unsigned char>(colour_type);
    chunk("IHDR", header);
    // An empty profile means no iCCP chunk at all. Otherwise the chunk is the name "test", its
    // terminating zero, a zero for the deflate method, then the compressed profile. It has to come
    // before IDAT.
    if (!profile.empty()) {
        std::vector<unsigned char> iccp = {'t', 'e', 's', 't', 0, 0};
        std::vector<unsigned char> const z = packed(profile);
        iccp.insert(iccp.end(), z.begin(), z.end());
        chunk("iCCP", iccp);
    }
    // The row length follows from the sample count, not from w and the pixel format, so `samples`
    // must hold exactly h whole rows and h must not be 0. The 16-bit grey picture has 48 * 32 * 2
    // = 3072 bytes, so 96 per row.
    std::size_t const row_bytes = samples.size() / static_cast<std::size_t>(h);
    std::vector<unsigned char> rows;
    for (int y = 0; y < h; ++y) {
        // Each row starts with its filter type, 0 for none. A 6 x 4 RGB picture thus becomes 4 *
        // (1 + 18) = 76 bytes before compression.
        rows.push_back(0);
        rows.insert(rows.end(), samples.begin() + static_cast<std::ptrdiff_t>(y * row_bytes),
                    samples.begin() + static_cast<std::ptrdiff_t>((y + 1) * row_bytes));
    }
    chunk("IDAT", packed(rows));
    chunk("IEND", {});
    return file;
}

unsigned char grey_sample(int x, int y)
{
    // Wraps at 256, so dark and light levels both occur: (2, 1) gives 13, while (47, 31) gives 235
    // + 93 = 328, which becomes 72.
    return static_cast<unsigned char>((x * 5 + y * 3) & 255);
}

// The profile a PNG file carries, as libpng reads it, with what libpng says
// about it (it checks the profile against the pixels' colour type).
struct png_profile {
    // Both members start empty, and stay so for a file that cannot be opened. `complaints`
    // collects libpng's warnings and errors, one per line, so comparing it with "" checks that
    // libpng found nothing to say.
    std::vector<unsigned char> bytes;
    std::string complaints;
};

void note_complaint(png_structp png, png_const_charp text)
{
    // The error pointer is the png_profile that read_png_profile registered with
    // png_create_read_struct, so that object must outlive the read struct.
    static_cast<png_profile*>(png_get_error_ptr(png))->complaints += std::string(text) + "\n";
}

void stop_on_error(png_structp png, png_const_charp text)
{
    // libpng does not allow an error handler to return. The text is kept first, then the jump
    // lands at the setjmp in read_png_profile.
    note_complaint(png, text);
    png_longjmp(png, 1);
}

png_profile read_png_profile(QString const& p)
{
    png_profile result;
    FILE* file = std::fopen(p.toUtf8().constData(), "rb");
    if (!file)
        return result;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &result, stop_on_error, note_complaint);
    png_infop info = png_create_info_struct(png);
    // setjmp returns 0 on the way in and nonzero when stop_on_error jumps back. In the second case
    // the block is skipped and control goes on to the clean-up, so an error still frees the
    // structs and closes the file; the result then has complaints but no bytes.
    if (!setjmp(png_jmpbuf(png))) {
        png_init_io(png, file);
        // Reads the chunks before the first IDAT, which is where iCCP stands, so no pixels are
        // decoded. The profile pointer obtained below belongs to `info`, so the bytes are copied
        // before the structs are destroyed.
        png_read_info(png, info);
        png_charp name = nullptr;
        int compression = 0;
        png_bytep data = nullptr;
        png_uint_32 length = 0;
        if (png_get_iCCP(png, info, &name, &compression, &data, &length) == PNG_INFO_iCCP)
            result.bytes.assign(data, data + length);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return result;
}

// The profile a saved file carries, read by libpng (PNG), by the image
// library (TIFF, JPEG) or from the BMP's version 5 header.
png_profile saved_profile(QString const& p)
{
    // PNG goes through libpng because its opinion of the profile is wanted as well as the bytes.
    // On the other two paths `complaints` stays empty, so the caller's check of it says something
    // about PNG files alone.
    if (p.endsWith(".png"))
        return read_png_profile(p);
    png_profile result;
    if (p.endsWith(".bmp")) {
        QFile file(p);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        // Called for the profile it puts into result.bytes; what becomes of the rest of the file
        // does not matter here.
        vg::bmp_with_short_header(file.readAll(), &result.bytes);
        return result;
    }
    FIBITMAP* bitmap = FreeImage_Load(FreeImage_GetFileType(p.toUtf8().constData()), p.toUtf8().constData(),
                                      FIF_LOAD_NOPIXELS);
    if (!bitmap)
        return result;
    // The profile belongs to the bitmap, so it is copied before FreeImage_Unload. A picture
    // without one gives an empty result, as does a file that does not load.
    FIICCPROFILE const* profile = FreeImage_GetICCProfile(bitmap);
    if (profile && profile->data && profile->size > 0)
        result.bytes.assign(static_cast<unsigned char*>(profile->data),
                            static_cast<unsigned char*>(profile->data) + profile->size);
    FreeImage_Unload(bitmap);
    return result;
}

// Saves the image through the program's writer as PNG, TIFF, JPEG and BMP
// and expects each file to carry the image's profile, an RGB one, with
// nothing for libpng to complain about; the lossless ones hold the pixels.
void expect_saved_files_carry_an_rgb_profile(vg::image_unified_freeimage const& image, QString const& stem)
{
    // The expected bytes are taken once from the image in memory, before anything is saved. The
    // file's profile passes through without_creation_date before the comparison, since a date
    // alone is no difference that matters.
    std::vector<unsigned char> const profile = embedded_profile(image);
    for (char const* suffix : {".png", ".tif", ".jpg", ".bmp"}) {
        QString const p = stem + suffix;
        SCOPED_TRACE(p.toStdString());
        ASSERT_TRUE(image.save(p, "", -1, vg::save_libraries::freeimage, false, false, true));
        png_profile const saved = saved_profile(p);
        EXPECT_EQ(without_creation_date(saved.bytes), profile);
        EXPECT_EQ(saved.complaints, "");
        std::string fault;
        // Opening the saved bytes through the program's own check shows that they form a profile
        // the loader would accept, not just that they equal the expected ones. A refusal leaves
        // its reason in `fault`, which the failure message prints.
        cmsHPROFILE const opened = vg::open_checked_icc_profile(saved.bytes.data(), saved.bytes.size(), &fault);
        ASSERT_NE(opened, nullptr) << fault;
        EXPECT_EQ(cmsGetColorSpace(opened), cmsSigRgbData);
        cmsCloseProfile(opened);
        // JPEG is lossy, so its pixels cannot be expected back unchanged, and images of 8 bytes
        // per pixel are not loaded again either.
        if (QString(suffix) != ".jpg" && image.bytes_per_pixel() == 4) {
            vg::image_unified_freeimage back;
            // Keeps the loader's log out of the test output. gtest allows one capture of stdout at
            // a time, so callers must have ended their own before calling this function, as both
            // callers do.
            testing::internal::CaptureStdout();
            ASSERT_TRUE(back.load(p, true, false, false));
            testing::internal::GetCapturedStdout();
            ASSERT_EQ(back.bytes_per_pixel(), image.bytes_per_pixel());
            for (int y = 0; y < image.height(); ++y)
                ASSERT_EQ(std::memcmp(back.data_row(y), image.data_row(y),
                                      static_cast<std::size_t>(image.width()) * 3),
                          0)
                    << "row " << y;
        }
    }
}

// The largest difference between the image's R, G, B (8 or 16 bits) and
// the reference's 8-bit R, G, B per pixel, in 8-bit levels.
template <class Level>
double largest_difference(vg::image_unified_freeimage const& image, std::vector<Level> const& reference)
{
    double largest = 0.0;
    // Eight bytes per pixel mean four 16-bit channels stored R, G, B, A; otherwise a pixel is four
    // bytes stored B, G, R, A. The two branches read different orders for that reason, and both
    // leave R, G, B in `got`.
    bool const deep = image.bytes_per_pixel() == 8;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            double got[3];
            if (deep) {
                // The cast comes before the addition, so 4 * x counts 16-bit channels, not bytes.
                // Dividing by 257 maps 65535 to exactly 255 and keeps the fraction: 32768 becomes
                // about 127.5.
                auto const* p = reinterpret_cast<std::uint16_t const*>(image.data_row(y)) + 4 * x;
                for (int c = 0; c < 3; ++c)
                    got[c] = p[c] / 257.0;
            } else {
                unsigned char const* p = image.data_row(y) + 4 * x;
                got[0] = p[2];
                got[1] = p[1];
                got[2] = p[0];
            }
            // The reference is packed R, G, B from the top row with no padding, and its length is
            // not checked here; it must hold width * height * 3 values. One channel decides the
            // result: 10, 20, 30 against 10, 23, 30 gives 3.
            for (int c = 0; c < 3; ++c)
                largest = std::max(largest, std::abs(got[c] - reference[(y * image.width() + x) * 3 + c]));
        }
    return largest;
}

// Little CMS's conversion of interleaved samples through `from` to the
// fallback profile, as R, G, B in 8-bit levels (from 16-bit results where
// the loader keeps 16 bits). Grey is converted without the grid Little CMS
// would interpolate, as the loader converts it.
std::vector<double> converted(std::vector<unsigned char> const& from, cmsUInt32Number format, void const* samples,
                              int count, bool adobe = false)
{
    cmsHPROFILE const source = cmsOpenProfileFromMem(from.data(), static_cast<cmsUInt32Number>(from.size()));
    cmsHPROFILE const target = adobe ? vg::load_adobe_rgb_profile() : cmsCreate_sRGBProfile();
    // The input's sample size picks the output's: TYPE_GRAY_16 and TYPE_Lab_16 have two bytes per
    // sample and give 16-bit RGB, TYPE_CMYK_8 has one and gives 8-bit RGB.
    bool const sixteen = T_BYTES(format) == 2;
    cmsHTRANSFORM const transform =
        cmsCreateTransform(source, format, target, sixteen ? TYPE_RGB_16 : TYPE_RGB_8, INTENT_PERCEPTUAL,
                           T_COLORSPACE(format) == PT_GRAY ? cmsFLAGS_NOOPTIMIZE : 0);
    // Sized and zeroed before the transform is looked at. If no transform can be made, the result
    // still has count * 3 values, all 0, so it passes a check of its size and the comparison of
    // levels has to tell.
    std::vector<double> out(static_cast<std::size_t>(count) * 3);
    if (transform) {
        // Just one of the two buffers is filled, by the depth chosen above. The 16-bit values are
        // divided by 257 as in largest_difference, so both sides of the comparison have the same
        // scale.
        std::vector<std::uint16_t> deep(out.size());
        std::vector<unsigned char> shallow(out.size());
        cmsDoTransform(transform, samples, sixteen ? static_cast<void*>(deep.data()) : shallow.data(),
                       static_cast<cmsUInt32Number>(count));
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = sixteen ? deep[i] / 257.0 : shallow[i];
        cmsDeleteTransform(transform);
    }
    cmsCloseProfile(source);
    cmsCloseProfile(target);
    return out;
}

// The rows of an 8-bit-per-channel RGB file that tificc wrote, top row
// first, as R, G, B.
std::vector<double> rgb_of_tiff(QString const& p)
{
    // A file that does not load gives an empty vector, which the test's check of the reference
    // size catches.
    FIBITMAP* bitmap = FreeImage_Load(FIF_TIFF, p.toUtf8().constData(), 0);
    std::vector<double> rgb;
    if (!bitmap)
        return rgb;
    // The conversion returns a new bitmap even when the input already has 24 bits, so both have to
    // be unloaded.
    FIBITMAP* rgb24 = FreeImage_ConvertTo24Bits(bitmap);
    int const h = static_cast<int>(FreeImage_GetHeight(rgb24));
    int const w = static_cast<int>(FreeImage_GetWidth(rgb24));
    for (int y = 0; y < h; ++y) {
        // FreeImage's rows run bottom up and its pixels B, G, R; the row index and the channel
        // order are both turned round to match the layout of the other references.
        BYTE const* row = FreeImage_GetScanLine(rgb24, h - 1 - y);
        for (int x = 0; x < w; ++x)
            rgb.insert(rgb.end(), {double(row[3 * x + 2]), double(row[3 * x + 1]), double(row[3 * x])});
    }
    FreeImage_Unload(rgb24);
    FreeImage_Unload(bitmap);
    return rgb;
}

// The samples of an 8-bit file as the image library decodes them, top row
// first, with `flags`.
std::vector<unsigned char> raw_samples(QString const& p, FREE_IMAGE_FORMAT format, int flags, int per_pixel)
{
    FIBITMAP* bitmap = FreeImage_Load(format, p.toUtf8().constData(), flags);
    std::vector<unsigned char> samples;
    if (!bitmap)
        return samples;
    int const h = static_cast<int>(FreeImage_GetHeight(bitmap));
    int const w = static_cast<int>(FreeImage_GetWidth(bitmap));
    for (int y = 0; y < h; ++y) {
        BYTE const* row = FreeImage_GetScanLine(bitmap, h - 1 - y);
        // Copies w * per_pixel bytes and leaves out the padding that FreeImage adds to bring a row
        // to a multiple of 4 bytes. per_pixel is not checked against the bitmap, so it must fit
        // what `flags` decode to: 1 for grey, 4 for JPEG_CMYK.
        samples.insert(samples.end(), row, row + w * per_pixel);
    }
    FreeImage_Unload(bitmap);
    return samples;
}

// The source's colours as D50 Lab in a 16-bit Lab TIFF, the form Little
// CMS's tool does not read back: CIELab (L 0 to 65535, a and b signed with
// 256 steps per unit) or ICCLab (Little CMS's version 2 encoding). Returns
// the samples as Little CMS's 16-bit encoding of the same kind reads them.
std::vector<std::uint16_t> write_lab16(QString const& p, bool cielab)
{
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // CIELab samples are worked out by hand from floating-point Lab, whereas for ICCLab the
    // transform's own 16-bit output already is what the file stores.
    cmsHTRANSFORM to_lab = cmsCreateTransform(srgb, TYPE_RGB_8, lab, cielab ? TYPE_Lab_DBL : TYPE_LabV2_16,
                                              INTENT_PERCEPTUAL, 0);
    std::vector<std::uint16_t> encoded;
    TIFF* tiff = TIFFOpen(p.toUtf8().constData(), "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, cielab ? PHOTOMETRIC_CIELAB : PHOTOMETRIC_ICCLAB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 8);
    std::vector<std::uint16_t> row(static_cast<std::size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char rgb[3];
            source_colour(x, y, rgb);
            std::uint16_t* out = row.data() + 3 * x;
            if (cielab) {
                cmsCIELab c;
                cmsDoTransform(to_lab, rgb, &c, 1);
                // L = 50 becomes 32767.5, rounded to 32768; the clamp keeps a value slightly
                // outside 0 to 100 from wrapping. a and b are signed and stored as two's
                // complement: a = -10 gives -2560, held in the row as 62976.
                out[0] = static_cast<std::uint16_t>(std::lround(std::clamp(c.L, 0.0, 100.0) * 655.35));
                out[1] = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(c.a * 256.0)));
                out[2] = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(c.b * 256.0)));
                // What the file says, in Little CMS's version 4 encoding.
                cmsCIELab const stored = {out[0] / 655.35, static_cast<std::int16_t>(out[1]) / 256.0,
                                          static_cast<std::int16_t>(out[2]) / 256.0};
                std::uint16_t v4[3];
                // The expected samples are encoded from the rounded numbers in the file, not from
                // the exact colour, so the file's own rounding does not count as a loader error.
                // Version 4 stores a as (a + 128) * 257, so -10 becomes 30326.
                cmsFloat2LabEncoded(v4, &stored);
                encoded.insert(encoded.end(), v4, v4 + 3);
            } else {
                // Writes straight into the row, and the same three values are the reference
                // samples; no second encoding is needed.
                cmsDoTransform(to_lab, rgb, out, 1);
                encoded.insert(encoded.end(), out, out + 3);
            }
        }
        TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0);
    }
    TIFFClose(tiff);
    cmsDeleteTransform(to_lab);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    return encoded;
}

// A CMYK JPEG whose samples are stored as inks (0 no ink), without Adobe's
// marker, as libjpeg writes them when asked to.
void write_plain_cmyk_jpeg(QString const& p, std::vector<unsigned char> const& inks,
                           std::vector<unsigned char> const& profile)
{
    FILE* file = std::fopen(p.toUtf8().constData(), "wb");
    ASSERT_NE(file, nullptr);
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 4;
    // Must be set before jpeg_set_defaults, which derives the file's colour space from it. For
    // CMYK the defaults also turn Adobe's marker on, so write_Adobe_marker is cleared after that
    // call and not before.
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    info.write_Adobe_marker = FALSE;
    jpeg_start_compress(&info, TRUE);
    // libjpeg takes the profile only between jpeg_start_compress and the first scanline. It goes
    // into marker segments ahead of the picture data, split over several if it is too long for
    // one.
    jpeg_write_icc_profile(&info, profile.data(), static_cast<unsigned>(profile.size()));
    for (int y = 0; y < height; ++y) {
        // JSAMPROW points to non-const samples although the compressor just reads them, hence the
        // cast. A row is 48 * 4 = 192 bytes, so `inks` must hold 6144 in all.
        JSAMPROW row = const_cast<unsigned char*>(inks.data()) + static_cast<std::ptrdiff_t>(y) * width * 4;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
}

// A grey TIFF of `bits` (8 or 16) per sample, with no alpha, carrying
// `profile`. Samples are big-endian as in a PNG file.
void write_grey_tiff(QString const& p, int w, int h, int bits, std::vector<unsigned char> const& samples,
                     std::vector<unsigned char> const& profile)
{
    TIFF* tiff = TIFFOpen(p.toUtf8().constData(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // One strip holds the whole picture.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, h);
    TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(profile.size()), profile.data());
    std::size_t const bytes_per_sample = static_cast<std::size_t>(bits / 8);
    std::vector<unsigned char> row(static_cast<std::size_t>(w) * bytes_per_sample);
    for (int y = 0; y < h; ++y) {
        unsigned char const* stored = samples.data() + static_cast<std::size_t>(y) * row.size();
        for (std::size_t x = 0; x < static_cast<std::size_t>(w); ++x) {
            if (bits == 8) {
                row[x] = stored[x];
            } else {
                // Puts the two big-endian bytes together as a number in the machine's own order,
                // which is what libtiff expects from its caller: 0x12, 0x34 becomes 0x1234.
                // Copying the big-endian bytes unchanged would swap every sample on a
                // little-endian machine.
                auto const v = static_cast<std::uint16_t>(stored[2 * x] << 8 | stored[2 * x + 1]);
                std::memcpy(row.data() + 2 * x, &v, 2);
            }
        }
        TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0);
    }
    TIFFClose(tiff);
}

}  // namespace

TEST_F(LoadColourSpaces, DamagedProfilesAreDroppedByEveryLoader)
{
    std::vector<unsigned char> const adobe = adobe_rgb_bytes();
    ASSERT_FALSE(adobe.empty());
    // What each picture should end up with once its own profile is dropped: the sRGB fallback, as
    // the fallback setting is 0 here. Dates are taken out on both sides, since a freshly made
    // profile carries its time of creation.
    std::vector<unsigned char> const srgb = undated(without_creation_date(srgb_bytes()));

    // One writer per container, each putting the profile bytes in as given.
    struct container {
        char const* suffix;
        // The profile is passed by value because FreeImage_CreateICCProfile wants a non-const
        // pointer. The function returns void so that the writers can use ASSERT macros.
        std::function<void(QString const&, std::vector<unsigned char>)> write;
    };
    // Makes a new bitmap for every file. The largest values, 40 * 5 = 200 and 60 * 3 = 180, still
    // fit a byte.
    auto rgb_bitmap = [] {
        FIBITMAP* bitmap = FreeImage_Allocate(6, 4, 24);
        for (unsigned y = 0; y < 4; ++y)
            for (unsigned x = 0; x < 6; ++x) {
                RGBQUAD q{static_cast<BYTE>(40 * x), static_cast<BYTE>(60 * y), 200, 0};
                FreeImage_SetPixelColor(bitmap, x, y, &q);
            }
        return bitmap;
    };
    std::vector<container> const containers = {
        {".jpg",
         [&](QString const& p, std::vector<unsigned char> profile) {
             FIBITMAP* bitmap = rgb_bitmap();
             FreeImage_CreateICCProfile(bitmap, profile.data(), static_cast<long>(profile.size()));
             save_bitmap(bitmap, FIF_JPEG, p, JPEG_QUALITYSUPERB);
         }},
        {".tif",
         [&](QString const& p, std::vector<unsigned char> profile) {
             FIBITMAP* bitmap = rgb_bitmap();
             FreeImage_CreateICCProfile(bitmap, profile.data(), static_cast<long>(profile.size()));
             save_bitmap(bitmap, FIF_TIFF, p, TIFF_NONE);
         }},
        {".png",
         [&](QString const& p, std::vector<unsigned char> profile) {
             // 72 equal bytes: 6 x 4 pixels of 3 channels. Colour type 2 with 8 bits is plain RGB,
             // so an RGB profile suits the pixels and the damage is what is left to object to.
             std::vector<unsigned char> samples(6 * 4 * 3, 90);
             ASSERT_TRUE(write_bytes(p, png_file(6, 4, 2, 8, samples, profile)));
         }},
        {".bmp",
         [&](QString const& p, std::vector<unsigned char> profile) {
             // The program's own writer puts a profile into the BMP header.
             vg::image_unified_freeimage image(6, 4, vg::pixel_argb(0xff3080c0));
             FreeImage_CreateICCProfile(image.impl.bitmap, profile.data(), static_cast<long>(profile.size()));
             ASSERT_TRUE(image.save(p, "", -1, vg::save_libraries::freeimage, false, false, true));
         }},
    };

    for (container const& c : containers) {
        for (damage const& d : damages()) {
            QString const name = QString(d.name) + c.suffix;
            SCOPED_TRACE(name.toStdString());
            QString const p = path(name);
            c.write(p, d.apply(adobe));
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            vg::image_unified_freeimage image;
            bool const loaded = image.load(p, true, false, false);
            // Both captures are ended before the first ASSERT, so a failed load leaves the test
            // with stdout and stderr restored and the messages at hand.
            std::string const out = testing::internal::GetCapturedStdout();
            std::string const err = testing::internal::GetCapturedStderr();
            ASSERT_TRUE(loaded);
            // The log names the file and what is wrong; the picture is
            // taken as one without a profile.
            std::string const reason = p.toStdString() + ": ignoring the malformed ";
            EXPECT_NE(err.find(reason), std::string::npos) << err;
            if (QString(c.suffix) != ".png") {  // libpng words the PNG's findings
                EXPECT_NE(err.find(reason + "embedded ICC profile (" + d.fault), std::string::npos) << err;
            }
            // The damage has to be caught before Little CMS is asked to build anything from the
            // profile: neither its own error text nor a message about a failed transform may show
            // up.
            EXPECT_EQ(err.find("LCMS2 Error"), std::string::npos) << err;
            EXPECT_EQ(err.find("create_transform"), std::string::npos) << err;
            EXPECT_NE(out.find(p.toStdString() + " has no embedded ICC profile. Trying EXIF... "), std::string::npos)
                << out;
            EXPECT_EQ(undated(embedded_profile(image)), srgb);
            // Both directions must exist although the file brought no usable profile, so the
            // fallback has to be set up completely and not merely attached.
            EXPECT_NE(image.impl.icc_profile_transform, nullptr);
            EXPECT_NE(image.impl.icc_profile_transform_reverse, nullptr);
            // suffix[1] is the first letter of the container's suffix (j, t, p or b), which gives
            // names such as "..._saved_fromj" and keeps one container's output from replacing
            // another's for the same damage.
            expect_saved_files_carry_an_rgb_profile(image, path(QString(d.name) + "_saved_from" + c.suffix[1]));
        }
    }
}

TEST_F(LoadColourSpaces, GreyLabAndCmykPixelsBecomeRgbThroughTheirProfiles)
{
    QString const source_tiff = path("source.tif");
    QString const source_jpeg = path("source.jpg");
    write_sources(source_tiff, source_jpeg);
    std::vector<unsigned char> const grey_profile = free_profile("Gray.icc");
    std::vector<unsigned char> const grey_lstar = free_profile("Gray-CIE_L.icc");
    ASSERT_FALSE(grey_profile.empty()) << "icc-profiles-free is not installed";
    QString const cmyk_icc = path("cmyk.icc");
    // The tools take profiles as file names, so the CMYK profile made in memory is written out
    // before the first of them needs it.
    ASSERT_TRUE(write_bytes(cmyk_icc, cmyk_profile_bytes()));
    QString const icc = free_profile_folder;

    // Grey files: Little CMS's tool, and PNG files written here (grey, grey
    // with alpha, 16-bit grey).
    run_tool("jpgicc", {"-o" + icc + "Gray.icc", "-e", source_jpeg, path("grey.jpg")});
    std::vector<unsigned char> grey8;
    std::vector<unsigned char> grey_alpha;
    std::vector<unsigned char> grey16;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            grey8.push_back(grey_sample(x, y));
            // Alpha runs from 255 down to 208 along a row and does not depend on y, which lets a
            // single row check it further down.
            grey_alpha.insert(grey_alpha.end(), {grey_sample(x, y), static_cast<unsigned char>(255 - x)});
            // The low byte differs from the high one, so these are real 16-bit levels and not
            // widened 8-bit ones: (2, 1) is 13, 14, or 3342. A loader that dropped the low byte
            // would have less to work with than the reference.
            grey16.insert(grey16.end(), {grey_sample(x, y), static_cast<unsigned char>(x * 7)});
        }
    ASSERT_TRUE(write_bytes(path("grey_lstar.png"), png_file(width, height, 0, 8, grey8, grey_lstar)));
    ASSERT_TRUE(write_bytes(path("grey_alpha.png"), png_file(width, height, 4, 8, grey_alpha, grey_profile)));
    ASSERT_TRUE(write_bytes(path("grey16.png"), png_file(width, height, 0, 16, grey16, grey_profile)));
    // Lab TIFF files with and without a Lab profile, CMYK files with the
    // CMYK profile made here (the JPEG inverted, as Adobe's writers store it).
    run_tool("tificc", {"-o" + icc + "ITULab.icc", "-e", source_tiff, path("lab_itu.tif")});
    // Without -e the tool embeds no profile, so this file leads the loader to the path where Lab
    // pixels with no profile are taken as D50 Lab.
    run_tool("tificc", {"-o*Lab", source_tiff, path("lab.tif")});
    run_tool("tificc", {"-o" + cmyk_icc, "-e", source_tiff, path("cmyk.tif")});
    run_tool("jpgicc", {"-o" + cmyk_icc, "-e", "-q100", source_jpeg, path("cmyk.jpg")});

    // References: Little CMS on the samples as stored, or tificc back to
    // sRGB.
    run_tool("tificc", {path("lab_itu.tif"), path("lab_itu_back.tif")});
    // With no profile in lab.tif the tool has to be told that its input is Lab. -w8 asks for 8
    // bits per channel, the depth that rgb_of_tiff reads.
    run_tool("tificc", {"-i*Lab", "-w8", path("lab.tif"), path("lab_back.tif")});
    std::vector<std::uint16_t> const cielab16 = write_lab16(path("cielab16.tif"), true);
    std::vector<std::uint16_t> const icclab16 = write_lab16(path("icclab16.tif"), false);
    // converted() opens its source profile from bytes, so the D50 Lab profile is serialised for it
    // and the handle closed straight away.
    cmsHPROFILE const d50_lab = cmsCreateLab4Profile(nullptr);
    std::vector<unsigned char> const lab_profile = serialised(d50_lab);
    cmsCloseProfile(d50_lab);
    run_tool("tificc", {path("cmyk.tif"), path("cmyk_back.tif")});
    int const count = width * height;
    // JPEG coding alters the samples, so the reference starts from the decoded grey and not from
    // the colours that went into the tool.
    std::vector<unsigned char> const jpeg_grey = raw_samples(path("grey.jpg"), FIF_JPEG, JPEG_ACCURATE, 1);
    std::vector<std::uint16_t> grey16_native;
    for (std::size_t i = 0; i < grey16.size(); i += 2)
        grey16_native.push_back(static_cast<std::uint16_t>(grey16[i] << 8 | grey16[i + 1]));
    // The image library hands a JPEG's CMYK over inverted back to ink.
    std::vector<unsigned char> const inks = raw_samples(path("cmyk.jpg"), FIF_JPEG, JPEG_CMYK | JPEG_ACCURATE, 4);
    std::vector<unsigned char> const cmyk = cmyk_profile_bytes();
    // The same inks stored plainly; the image library inverts them all the
    // same, which the reference undoes.
    write_plain_cmyk_jpeg(path("cmyk_plain.jpg"), inks, cmyk);
    // Decoded from the new file instead of derived from `inks`, since a second round of JPEG
    // coding can shift values. An ink of 0 comes back as about 255, and TYPE_CMYK_8_REV in the
    // table below reads 255 as no ink.
    std::vector<unsigned char> const plain_inks =
        raw_samples(path("cmyk_plain.jpg"), FIF_JPEG, JPEG_CMYK | JPEG_ACCURATE, 4);

    struct colour_case {
        char const* name;
        // A piece of text that must occur in the loader's stdout, not the whole log. The reference
        // beside it is R, G, B per pixel in 8-bit levels, also for the cases that keep 8 bytes per
        // pixel.
        std::string log;
        std::vector<double> reference;
        int bytes_per_pixel;
    };
    std::string const to_srgb = " pixels are shown and saved as RGB. Converting to sRGB.\n";
    // The references are computed while this table is built, so all files and samples must be
    // ready by now. EXTRA_SH(1) makes Little CMS step over the alpha byte after each grey sample;
    // without it alpha values would be read as grey.
    std::vector<colour_case> const cases = {
        {"grey.jpg", "Profile is a Gray profile: grey" + to_srgb,
         converted(grey_profile, TYPE_GRAY_8, jpeg_grey.data(), count), 4},
        {"grey_lstar.png", "Profile is a Gray profile: grey" + to_srgb,
         converted(grey_lstar, TYPE_GRAY_8, grey8.data(), count), 4},
        {"grey_alpha.png", "Profile is a Gray profile: grey" + to_srgb,
         converted(grey_profile, TYPE_GRAY_8 | EXTRA_SH(1), grey_alpha.data(), count), 4},
        {"grey16.png", "Profile is a Gray profile: grey" + to_srgb,
         converted(grey_profile, TYPE_GRAY_16, grey16_native.data(), count), 8},
        {"lab_itu.tif", "Profile is a Lab profile: Lab" + to_srgb, rgb_of_tiff(path("lab_itu_back.tif")), 4},
        {"lab.tif", "has no embedded ICC profile. Its Lab pixels are taken as D50 Lab.\nProfile is a Lab profile: Lab" +
             to_srgb,
         rgb_of_tiff(path("lab_back.tif")), 4},
        {"cielab16.tif", "Profile is a Lab profile: Lab" + to_srgb,
         converted(lab_profile, TYPE_Lab_16, cielab16.data(), count), 8},
        {"icclab16.tif", "Profile is a Lab profile: Lab" + to_srgb,
         converted(lab_profile, TYPE_LabV2_16, icclab16.data(), count), 8},
        {"cmyk.tif", "Profile is a CMYK profile: CMYK" + to_srgb, rgb_of_tiff(path("cmyk_back.tif")), 4},
        {"cmyk.jpg", "Profile is a CMYK profile: CMYK" + to_srgb, converted(cmyk, TYPE_CMYK_8, inks.data(), count),
         4},
        {"cmyk_plain.jpg", "Profile is a CMYK profile: CMYK" + to_srgb,
         converted(cmyk, TYPE_CMYK_8_REV, plain_inks.data(), count), 4},
    };
    // HALVERN_TIFF_FUZZ_SEEDS=FOLDER keeps the Lab TIFF files as the fuzz
    // target's seeds.
    QString const seeds = qEnvironmentVariable("HALVERN_TIFF_FUZZ_SEEDS");
    // QFile::copy does not overwrite, so the folder must exist and must not yet hold files with
    // these names, or the test stops here.
    if (!seeds.isEmpty()) {
        for (char const* name : {"lab.tif", "cielab16.tif", "icclab16.tif"})
            ASSERT_TRUE(QFile::copy(path(name), seeds + "/" + name));
    }

    std::vector<unsigned char> const srgb = undated(without_creation_date(srgb_bytes()));
    for (colour_case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Guards the unchecked indexing in largest_difference: a reference file that a tool failed
        // to write gives an empty vector, and the test stops here instead of reading past its end.
        ASSERT_EQ(c.reference.size(), static_cast<std::size_t>(count) * 3);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        vg::image_unified_freeimage image;
        bool const loaded = image.load(path(c.name), true, false, false);
        std::string const out = testing::internal::GetCapturedStdout();
        std::string const err = without_noise(testing::internal::GetCapturedStderr());
        ASSERT_TRUE(loaded);
        EXPECT_NE(out.find(c.log), std::string::npos) << out;
        EXPECT_EQ(err, "");
        ASSERT_EQ(image.width(), width);
        ASSERT_EQ(image.height(), height);
        ASSERT_EQ(image.bytes_per_pixel(), c.bytes_per_pixel);
        EXPECT_EQ(undated(embedded_profile(image)), srgb);
        EXPECT_NE(image.impl.icc_profile_transform, nullptr);
        // Two levels of 255 in the worst channel of the worst pixel.
        EXPECT_LE(largest_difference(image, c.reference), 2.0);
        // The dot becomes an underscore so that the old suffix stays in the stem: cmyk.tif and
        // cmyk.jpg save to cmyk_tif_saved and cmyk_jpg_saved and do not replace each other's
        // files.
        expect_saved_files_carry_an_rgb_profile(image, path(QString(c.name).replace('.', '_') + "_saved"));
    }

    // Alpha survives the conversion of grey with alpha.
    vg::image_unified_freeimage with_alpha;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(with_alpha.load(path("grey_alpha.png"), true, false, false));
    testing::internal::GetCapturedStdout();
    // The top byte of the pixel value is alpha. One row is enough because the alpha written above
    // depends on x alone: x = 10 must give 245.
    for (int x = 0; x < width; ++x)
        ASSERT_EQ(with_alpha.get(x, 3).value() >> 24, static_cast<unsigned>(255 - x)) << x;

    // The fallback chosen in the settings is the target.
    vg::image_freeimage::non_d50_profile_fallback = 1;
    testing::internal::CaptureStdout();
    vg::image_unified_freeimage adobe;
    ASSERT_TRUE(adobe.load(path("cmyk.jpg"), true, false, false));
    std::string const out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Profile is a CMYK profile: CMYK pixels are shown and saved as RGB. Converting to AdobeRGB.\n"),
              std::string::npos)
        << out;
    // The Adobe RGB bytes are compared as they are, dates included, unlike the sRGB profile above.
    // The pixels are then measured against a conversion to the same target, which the last
    // argument of converted() selects.
    EXPECT_EQ(embedded_profile(adobe), adobe_rgb_bytes());
    EXPECT_LE(largest_difference(adobe, converted(cmyk, TYPE_CMYK_8, inks.data(), count, true)), 2.0);
}

// Gray.icc is linear, steepest near black: there an interpolated 8- or
// 16-bit conversion is up to 10 levels off. Every stored level, 8-bit and
// 16-bit, with and without alpha, must come out as Little CMS's
// floating-point conversion to either fallback gives it, to within a level,
// and alpha as stored (opaque without it).
TEST_F(LoadColourSpaces, EveryGreyLevelConvertsAsLittleCmsDoesInFloatingPoint)
{
    std::vector<unsigned char> const grey_profile = free_profile("Gray.icc");
    ASSERT_FALSE(grey_profile.empty()) << "icc-profiles-free is not installed";
    struct grey_file {
        char const* name;
        int bits;
        bool alpha;
    };
    std::vector<grey_file> const files = {
        {"levels8.png", 8, false},   {"levels8_alpha.png", 8, true},   {"levels8.tif", 8, false},
        {"levels16.png", 16, false}, {"levels16_alpha.png", 16, true}, {"levels16.tif", 16, false},
    };
    // Every level once: 16 x 16 pixels for 8 bits, 256 x 256 for 16.
    auto side = [](int bits) { return bits == 8 ? 16 : 256; };
    // Since 7 is odd, each alpha value occurs exactly once over all levels, and it is not tied to
    // the grey beside it: at 8 bits level 0 has alpha 3 and level 100 has 703 & 255 = 191.
    auto alpha_of = [](int level, int bits) { return (level * 7 + 3) & (bits == 8 ? 0xff : 0xffff); };
    for (grey_file const& f : files) {
        int const n = side(f.bits);
        std::vector<unsigned char> samples;
        // Samples go in big-endian, as both png_file and write_grey_tiff expect: the 16-bit level
        // 258 is stored as 1, 2.
        auto put = [&samples, &f](int v) {
            if (f.bits == 16)
                samples.push_back(static_cast<unsigned char>(v >> 8));
            samples.push_back(static_cast<unsigned char>(v));
        };
        for (int level = 0; level < n * n; ++level) {
            put(level);
            if (f.alpha)
                put(alpha_of(level, f.bits));
        }
        if (QString(f.name).endsWith(".png")) {
            ASSERT_TRUE(write_bytes(path(f.name), png_file(n, n, f.alpha ? 4 : 0, f.bits, samples, grey_profile)));
        } else {
            // An ASSERT inside the helper leaves just the helper; this macro stops the test as
            // well.
            ASSERT_NO_FATAL_FAILURE(write_grey_tiff(path(f.name), n, n, f.bits, samples, grey_profile));
        }
    }

    cmsHPROFILE const grey =
        cmsOpenProfileFromMem(grey_profile.data(), static_cast<cmsUInt32Number>(grey_profile.size()));
    // The files are written once and loaded under both settings: 0 selects sRGB, 1 Adobe RGB. The
    // setting has to be in place before load, and `target` must be the same profile for the
    // comparison to mean anything.
    for (int fallback : {0, 1}) {
        vg::image_freeimage::non_d50_profile_fallback = fallback;
        cmsHPROFILE const target = fallback == 1 ? vg::load_adobe_rgb_profile() : cmsCreate_sRGBProfile();
        // Doubles in and out, with grey and R, G, B on a scale of 0 to 1, so the reference has no
        // integer rounding of its own until it is compared.
        cmsHTRANSFORM const exact =
            cmsCreateTransform(grey, TYPE_GRAY_DBL, target, TYPE_RGB_DBL, INTENT_PERCEPTUAL, 0);
        ASSERT_NE(exact, nullptr);
        for (grey_file const& f : files) {
            SCOPED_TRACE(std::string(f.name) + (fallback == 1 ? " to Adobe RGB" : " to sRGB"));
            testing::internal::CaptureStdout();
            vg::image_unified_freeimage image;
            bool const loaded = image.load(path(f.name), true, false, false);
            testing::internal::GetCapturedStdout();
            ASSERT_TRUE(loaded);
            int const n = side(f.bits);
            ASSERT_EQ(image.width(), n);
            ASSERT_EQ(image.bytes_per_pixel(), f.bits == 8 ? 4 : 8);
            // The scale of the stored samples. The tolerance below is in these units, so for
            // 16-bit files it is one step of 65535, far less than an 8-bit level.
            double const top = f.bits == 8 ? 255.0 : 65535.0;
            // The worst level is remembered and reported once per file, so a wrong curve does not
            // print up to 65536 failures.
            long worst = 0;
            int worst_level = -1;
            for (int level = 0; level < n * n; ++level) {
                int const x = level % n;
                long got[4];  // R, G, B, A
                if (f.bits == 8) {
                    unsigned char const* p = image.data_row(level / n) + 4 * x;
                    got[0] = p[2], got[1] = p[1], got[2] = p[0], got[3] = p[3];
                } else {
                    auto const* p = reinterpret_cast<std::uint16_t const*>(image.data_row(level / n)) + 4 * x;
                    got[0] = p[0], got[1] = p[1], got[2] = p[2], got[3] = p[3];
                }
                // Level 51 of 255 is 0.2. Pixel position and level match because the file holds
                // level = row * n + x.
                double const stored = level / top;
                double rgb[3];
                cmsDoTransform(exact, &stored, rgb, 1);
                for (int c = 0; c < 3; ++c) {
                    // Floating-point results can lie slightly outside 0 to 1, where an integer
                    // sample cannot follow, so they are clamped before being scaled and rounded.
                    long const off = std::labs(got[c] - std::lround(std::clamp(rgb[c], 0.0, 1.0) * top));
                    if (off > worst)
                        worst = off, worst_level = level;
                }
                // Alpha must be exact, with no tolerance, as no colour conversion applies to it.
                // Without stored alpha it is 255 or 65535.
                ASSERT_EQ(got[3], f.alpha ? alpha_of(level, f.bits) : static_cast<long>(top)) << "level " << level;
            }
            EXPECT_LE(worst, 1) << "at level " << worst_level;
        }
        cmsDeleteTransform(exact);
        cmsCloseProfile(target);
    }
    cmsCloseProfile(grey);
}

TEST_F(LoadColourSpaces, MismatchedProfilesAreNotThePicturesAndGreyMasksStayAsDecoded)
{
    std::vector<unsigned char> const grey_profile = free_profile("Gray.icc");
    std::vector<unsigned char> const cmyk = cmyk_profile_bytes();
    std::vector<unsigned char> grey8;
    std::vector<unsigned char> rgb;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            grey8.push_back(grey_sample(x, y));
            rgb.insert(rgb.end(), {grey_sample(x, y), 20, 200});
        }
    // libpng refuses such PNG files itself; TIFF files carry them.
    auto tiff_with = [this](char const* name, int bits, std::vector<unsigned char> const& samples,
                            std::vector<unsigned char> profile) {
        FIBITMAP* bitmap = FreeImage_Allocate(6, 4, bits);
        // An 8-bit bitmap is indexed; the grey ramp makes index i mean grey level i, so the
        // samples can be written as indices. A 24-bit one has no palette.
        if (bits == 8) {
            RGBQUAD* palette = FreeImage_GetPalette(bitmap);
            for (int i = 0; i < 256; ++i)
                palette[i] = {static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
        }
        int const n = bits / 8;
        // Copies bytes as they stand into rows that FreeImage counts from the bottom, so the
        // caller must supply 24-bit samples in B, G, R order. That is what `bgr` is for.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6 * n; ++x)
                FreeImage_GetScanLine(bitmap, 3 - y)[x] = samples[static_cast<std::size_t>(y * 6 * n + x)];
        FreeImage_CreateICCProfile(bitmap, profile.data(), static_cast<long>(profile.size()));
        save_bitmap(bitmap, FIF_TIFF, path(name), TIFF_NONE);
    };
    std::vector<unsigned char> bgr;
    for (std::size_t i = 0; i < rgb.size(); i += 3)
        bgr.insert(bgr.end(), {rgb[i + 2], rgb[i + 1], rgb[i]});
    tiff_with("rgb_with_grey.tif", 24, bgr, grey_profile);
    tiff_with("grey_with_cmyk.tif", 8, grey8, cmyk);
    ASSERT_TRUE(write_bytes(path("grey.png"), png_file(6, 4, 0, 8, grey8, grey_profile)));

    std::vector<unsigned char> const srgb = undated(without_creation_date(srgb_bytes()));
    struct mismatch {
        char const* name;
        char const* text;
        std::uint32_t pixel;  // at (2, 1), as stored
    };
    // g is 2 * 5 + 1 * 3 = 13, so the RGB file must give 0x0d14c8 and the grey one 0x0d0d0d. Any
    // conversion through the mismatched profile would be likely to move these values.
    std::uint32_t const g = grey_sample(2, 1);
    for (mismatch const& m :
         {mismatch{"rgb_with_grey.tif",
                   ": ignoring the embedded ICC profile: a Gray profile does not describe the file's RGB pixels\n",
                   g << 16 | 20 << 8 | 200},
          mismatch{"grey_with_cmyk.tif",
                   ": ignoring the embedded ICC profile: a CMYK profile does not describe the file's Gray pixels\n",
                   g * 0x010101u}}) {
        char const* const name = m.name;
        SCOPED_TRACE(name);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        vg::image_unified_freeimage image;
        ASSERT_TRUE(image.load(path(name), true, false, false));
        testing::internal::GetCapturedStdout();
        std::string const err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(path(name).toStdString() + m.text), std::string::npos) << err;
        EXPECT_EQ(undated(embedded_profile(image)), srgb);
        // The mask removes alpha, which these files do not store. The picture now carries the sRGB
        // profile, yet its numbers are unchanged: the fallback is attached, not converted to.
        EXPECT_EQ(image.get(2, 1).value() & 0xffffff, m.pixel);
    }

    // A mask shot is not colour-managed: its grey comes through as stored.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();  // the grey profile has no B,G,R,A transforms, as before
    vg::image_unified_freeimage mask;
    {
        // A named object in its own block, so that it is alive during the load and gone right
        // after it. A temporary would be destroyed before load is called.
        vg::image_freeimage::grey_stays_grey const grey;
        ASSERT_TRUE(mask.load(path("grey.png"), true, false, false));
    }
    testing::internal::GetCapturedStderr();
    std::string const out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Converting"), std::string::npos) << out;
    // One byte per pixel shows that the grey was not widened to B, G, R, A, and lets the loop
    // below compare rows with the stored samples directly.
    ASSERT_EQ(mask.bytes_per_pixel(), 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            ASSERT_EQ(mask.data_row(y)[x], grey_sample(x, y)) << x << "," << y;
}
