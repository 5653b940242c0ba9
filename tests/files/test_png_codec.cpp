/*
 * Checks the PNG encoder and decoder against each other and against Qt and FreeImage, which act as
 * independent readers and, in Qt's case, as a writer of other layouts. Many tests draw a
 * reproducible picture with photo_like, encode it, and then compare decoded pixels, sizes or
 * hashes. Encoders report success as a bool, while decode_memory returns 0 for success and hands
 * back the size and the channel count stored in the file. Tests that depend on how the work is
 * split fix the worker count with a scoped object, which must be alive during the encode call.
 */
#include <support/test_support.h>

#include <vg/files/png_codec.h>
#include <vg/image/image_unified.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace codec = vg::png_codec;

namespace {

// Builds a smooth gradient with a little noise on top, tightly packed and the same on every run.
// The pinned hashes in EncodedBytesStayTheSame depend on these exact bytes, so any change to the
// formula or the loop order makes them fail.
std::vector<unsigned char> photo_like(unsigned w, unsigned h, unsigned channels)
{
    std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * h * channels);
    std::uint32_t noise = 12345;
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            for (unsigned c = 0; c < channels; ++c) {
                // Unsigned 32-bit arithmetic wraps by definition, so the sequence is the same on
                // every platform.
                noise = noise * 1664525u + 1013904223u;
                // The shift keeps the top three bits, so the noise adds 0 to 7, and the cast keeps
                // the sum modulo 256. For x = 10, y = 2, c = 1 the gradient is 20 + 6 = 26 and the
                // stored value lies between 26 and 33.
                pixels[(static_cast<std::size_t>(y) * w + x) * channels + c] =
                    static_cast<unsigned char>(x * (c + 1) + y * 3 + (noise >> 29));
            }
    return pixels;
}

// The format is named, so Qt reads the bytes as PNG only. If it fails the result is a null image
// with width 0, which the caller's width check catches before it touches scan lines.
QImage qt_decode(std::vector<unsigned char> const& png)
{
    return QImage::fromData(png.data(), static_cast<int>(png.size()), "PNG");
}

}  // namespace

TEST(PngCodec, EncodesStandardPngThatQtFreeImageAndTheDecoderRead)
{
    for (unsigned channels : {3u, 4u})
        for (unsigned flags : {0u, codec::encode_slower})
            for (auto size : {std::pair<unsigned, unsigned>{1, 1}, {67, 5}, {300, 200}}) {
                auto const pixels = photo_like(size.first, size.second, channels);
                std::vector<unsigned char> png;
                ASSERT_TRUE(codec::encode_image_to_memory(pixels.data(), size.first, size.second, channels, png, flags));

                QImage const qt = qt_decode(png).convertToFormat(QImage::Format_RGBA8888);
                ASSERT_EQ(qt.width(), static_cast<int>(size.first));
                FIMEMORY* stream = FreeImage_OpenMemory(png.data(), static_cast<DWORD>(png.size()));
                FIBITMAP* fi = FreeImage_LoadFromMemory(FIF_PNG, stream, 0);
                // The loaded bitmap has its own pixels, so the stream can go before the null
                // check, and a failed load does not leave it open.
                FreeImage_CloseMemory(stream);
                ASSERT_NE(fi, nullptr);
                EXPECT_EQ(FreeImage_GetBPP(fi), channels * 8);

                std::vector<unsigned char> decoded;
                unsigned w = 0, h = 0, in_file = 0;
                ASSERT_EQ(codec::decode_memory(png.data(), png.size(), decoded, w, h, in_file, channels), 0);
                EXPECT_EQ(in_file, channels);
                EXPECT_EQ(decoded, pixels);
                for (unsigned y = 0; y < size.second; ++y)
                    for (unsigned x = 0; x < size.first; ++x) {
                        // Three layouts meet here: the source is packed with 3 or 4 bytes per
                        // pixel, while the Qt image was converted to RGBA8888 and so steps by 4
                        // even for a 3-channel file.
                        unsigned char const* p = &pixels[(y * size.first + x) * channels];
                        unsigned char const* q = qt.constScanLine(static_cast<int>(y)) + 4 * x;
                        // FreeImage rows are bottom-up, pixels B,G,R(,A).
                        unsigned char const* f = FreeImage_GetScanLine(fi, static_cast<int>(size.second - 1 - y)) + channels * x;
                        for (unsigned c = 0; c < 3; ++c) {
                            ASSERT_EQ(q[c], p[c]);
                            ASSERT_EQ(f[2 - c], p[c]);
                        }
                        if (channels == 4) {
                            ASSERT_EQ(q[3], p[3]);
                            ASSERT_EQ(f[3], p[3]);
                        }
                    }
                FreeImage_Unload(fi);
            }
}

TEST(PngCodec, SlowerFlagGivesSmallerOutput)
{
    auto const pixels = photo_like(256, 256, 4);
    std::vector<unsigned char> fast, small;
    ASSERT_TRUE(codec::encode_image_to_memory(pixels.data(), 256, 256, 4, fast, 0));
    ASSERT_TRUE(codec::encode_image_to_memory(pixels.data(), 256, 256, 4, small, codec::encode_slower));
    // The comparison is strict: equal sizes fail too, so the flag has to have a real effect on
    // this picture.
    EXPECT_LT(small.size(), fast.size());
}

TEST(PngCodec, RefusesWhatItCannotEncode)
{
    // 64 bytes are just enough for 4 x 4 x 4. The two huge cases must therefore be refused from
    // their dimensions alone, before pixels are read.
    std::vector<unsigned char> const pixels(64, 0);
    struct refused_case {
        unsigned w, h, channels;
    };
    // The cases cover unsupported channel counts, an empty width, an empty height, a width of 2^24
    // + 1, and a pixel count beyond 32 bits: 0x10000 * 0x10001 is 0x100010000, which would wrap to
    // a harmless-looking 0x10000.
    for (refused_case c : {refused_case{4, 4, 1}, refused_case{4, 4, 2}, refused_case{0, 4, 4}, refused_case{4, 0, 3},
                           refused_case{0x1000001, 1, 4}, refused_case{0x10000, 0x10001, 4}}) {
        // Starts non-empty, so the check below shows that a refusal clears old output.
        std::vector<unsigned char> png(3, 1);
        EXPECT_FALSE(codec::encode_image_to_memory(pixels.data(), c.w, c.h, c.channels, png, 0));
        EXPECT_TRUE(png.empty());
    }
}

TEST(PngCodec, StridedRowsWithRedBlueExchange)
{
    // Rows with gaps and B,G,R,A storage, as a FreeImage bitmap holds them.
    unsigned char const rows[2][12] = {{1, 2, 3, 4, 5, 6, 7, 8, 99, 99, 99, 99}, {9, 10, 11, 12, 13, 14, 15, 16, 99, 99, 99, 99}};
    codec::source_rows source;
    source.first_row = rows[0];
    // Two pixels take 8 bytes, and the remaining 4 of each row are the 99s, which must not reach
    // the file.
    source.stride = 12;
    source.width = 2;
    source.height = 2;
    source.channels = 4;
    source.swap_red_blue = true;
    std::vector<unsigned char> png, decoded;
    ASSERT_TRUE(codec::encode(source, png));
    unsigned w, h, in_file;
    ASSERT_EQ(codec::decode_memory(png.data(), png.size(), decoded, w, h, in_file, 4), 0);
    // The first and third bytes of each pixel trade places and the fourth stays: 1, 2, 3, 4
    // becomes 3, 2, 1, 4.
    EXPECT_EQ(decoded, (std::vector<unsigned char>{3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12, 15, 14, 13, 16}));
}

TEST(PngCodec, DecodesOtherStandardLayouts)
{
    // Palette, grey, grey with 16 bits and 16-bit colour, written by Qt.
    QImage palette(5, 3, QImage::Format_Indexed8);
    // The second entry is half transparent, so the palette file counts as 4 channels although its
    // pixels are single indices.
    palette.setColorTable({qRgb(255, 0, 0), qRgba(0, 255, 0, 128)});
    palette.fill(1);
    palette.setPixel(0, 0, 0);
    QImage grey(5, 3, QImage::Format_Grayscale8);
    grey.fill(77);
    QImage deep(5, 3, QImage::Format_RGBA64);
    // Each 16-bit value comes back as its high byte. Rounded scaling gives the same here: 0x9abc /
    // 257 is about 154.1, and 154 is 0x9a.
    deep.fill(QColor::fromRgba64(0x1234, 0x5678, 0x9abc, 0xffff));
    struct layout_case {
        QImage image;
        unsigned channels_in_file;
        std::vector<unsigned char> first_two;  // R,G,B,A of (0,0) and (1,0)
    };
    for (layout_case const& c : {layout_case{palette, 4, {255, 0, 0, 255, 0, 255, 0, 128}},
                                 layout_case{grey, 1, {77, 77, 77, 255, 77, 77, 77, 255}},
                                 layout_case{deep, 4, {0x12, 0x56, 0x9a, 255, 0x12, 0x56, 0x9a, 255}}}) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(c.image.save(&buffer, "PNG"));
        std::vector<unsigned char> decoded;
        unsigned w, h, in_file;
        ASSERT_EQ(codec::decode_memory(bytes.constData(), static_cast<std::size_t>(bytes.size()), decoded, w, h,
                                       in_file, 4),
                  0);
        EXPECT_EQ(w, 5u);
        EXPECT_EQ(h, 3u);
        EXPECT_EQ(in_file, c.channels_in_file);
        EXPECT_EQ(std::vector<unsigned char>(decoded.begin(), decoded.begin() + 8), c.first_two);
    }
}

TEST(PngCodec, FailuresReportTheHeaderSizeWhenItWasRead)
{
    auto const pixels = photo_like(40, 30, 4);
    std::vector<unsigned char> png;
    ASSERT_TRUE(codec::encode_image_to_memory(pixels.data(), 40, 30, 4, png, 0));
    std::vector<unsigned char> decoded;
    unsigned w, h, in_file;

    // Half the file still holds the complete header, so decoding fails but the size is known.
    std::vector<unsigned char> truncated(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2));
    EXPECT_NE(codec::decode_memory(truncated.data(), truncated.size(), decoded, w, h, in_file, 4), 0);
    EXPECT_EQ(w, 40u);
    EXPECT_EQ(h, 30u);
    EXPECT_TRUE(decoded.empty());

    // The signature takes 8 bytes, the chunk length and type 8 more, and the width 4, so the cut
    // falls right before the height. An incomplete header counts as unread, and w must drop from
    // the 40 left by the previous call to 0.
    std::vector<unsigned char> header_only(png.begin(), png.begin() + 20);
    EXPECT_NE(codec::decode_memory(header_only.data(), header_only.size(), decoded, w, h, in_file, 4), 0);
    EXPECT_EQ(w, 0u);

    unsigned char const not_png[16] = {'G', 'I', 'F', '8', '9', 'a'};
    EXPECT_EQ(codec::decode_memory(not_png, sizeof not_png, decoded, w, h, in_file, 4), codec::decode_not_png);
}

TEST(PngCodec, EncodesToAFile)
{
    QTemporaryDir dir;
    auto const pixels = photo_like(9, 7, 4);
    QString const path = dir.filePath("out.png");
    ASSERT_TRUE(codec::encode_image_to_file(path.toUtf8().constData(), pixels.data(), 9, 7, 4, 0));
    QImage const read_back(path);
    EXPECT_EQ(read_back.size(), QSize(9, 7));
    // The subdirectory was not created, so the file cannot be opened, and the encoder has to
    // report that instead of creating the directory.
    EXPECT_FALSE(codec::encode_image_to_file(dir.filePath("missing/out.png").toUtf8().constData(), pixels.data(), 9,
                                             7, 4, 0));
}

// Saved results must not change from one build to the next: the bytes of
// both encodings of a fixed picture, with red and blue exchanged on the way
// and a profile embedded, are pinned for the piece counts a machine uses
// (one piece for one worker, then one per worker, at least 1 MB each).
TEST(PngCodec, EncodedBytesStayTheSame)
{
    unsigned const w = 1600, h = 1000;
    auto const pixels = photo_like(w, h, 4);
    std::vector<unsigned char> profile(3000);
    for (std::size_t i = 0; i < profile.size(); ++i)
        profile[i] = static_cast<unsigned char>(i * 7 / 5);
    // Holds pointers into pixels and profile, so both must outlive the encode calls in the loop.
    codec::source_rows rows;
    rows.first_row = pixels.data();
    rows.stride = static_cast<std::ptrdiff_t>(w) * 4;
    rows.width = w;
    rows.height = h;
    rows.channels = 4;
    rows.swap_red_blue = true;
    rows.icc_profile = profile.data();
    rows.icc_profile_size = profile.size();
    struct pinned_case {
        unsigned flags;
        int workers;
        char const* sha256;
    };
    // The worker count changes where the data is split and hence the bytes, so each combination
    // has its own hash. The picture has 6.4 MB of pixels, so with at least 1 MB per piece eight
    // workers get fewer than eight pieces.
    for (pinned_case const& c : {
             pinned_case{0, 1, "be0a8d02901fe49692eaa874f1e4147eb7af9392c5aafdf1a43e3b15b4dbaf33"},
             pinned_case{0, 3, "08bc1a62ad0da863a1fd5e8ba51a7c45779bc32b95381772d40389eb6a6ba660"},
             pinned_case{0, 8, "cc7d8e1728b6f121a4dd9a6a9d8c5de2e3e610c46d7185c9e6ec0db377e993d9"},
             pinned_case{codec::encode_slower, 1, "7e2b615fc0f0db1d2c3d90f39dd2531139d885b33d9d4a0fa3dcb9fb057ea54c"},
             pinned_case{codec::encode_slower, 3, "231f2943f5626dc4dd9bddce3ac712438a2132fc3d2e11b5972a153807f81e32"},
             pinned_case{codec::encode_slower, 8, "aa4702d27a7eb9105279e7534f2e883021716845f21d483c289dbb821b7172a4"},
         }) {
        test_support::scoped_core_count cores(c.workers);
        std::vector<unsigned char> png;
        ASSERT_TRUE(codec::encode(rows, png, c.flags));
        // fromRawData does not copy, so png must stay unchanged until the hash is done. toHex
        // writes lower-case digits, as the table must.
        QByteArray const hash =
            QCryptographicHash::hash(QByteArray::fromRawData(reinterpret_cast<char const*>(png.data()),
                                                             static_cast<int>(png.size())),
                                     QCryptographicHash::Sha256)
                .toHex();
        EXPECT_EQ(hash.toStdString(), c.sha256) << "flags " << c.flags << ", " << c.workers << " workers";
    }
}

// An encoder allowed to filter over the rows writes the same bytes, for
// shapes it takes (several pieces; 3 and 4 channels; pieces that start on a
// filter byte or inside a row) and shapes it leaves to its own block (one
// worker, a picture taller than its rows are long, rows with gaps). Over the
// rows, the rows are changed afterwards; otherwise they stay as they were.
TEST(PngCodec, FilteringOverTheRowsGivesTheSameBytes)
{
    struct shape {
        unsigned width, height, channels;
        std::ptrdiff_t gap;
        int workers;
        // Whether the encoder is expected to change the rows once it is allowed to.
        bool over_rows;
    };
    for (shape const& c : {
             // PNG puts one filter byte before each row, so filtered data outgrows the rows by the
             // height. That is 1000 bytes against a row of 6400 in the first shape, but 6000
             // against a row of 600 in the 150 x 6000 one.
             shape{1600, 1000, 4, 0, 3, true},
             shape{1600, 1000, 4, 0, 8, true},
             shape{1201, 899, 3, 0, 2, true},
             shape{1201, 899, 3, 0, 5, true},
             shape{1600, 1000, 4, 0, 1, false},
             shape{150, 6000, 4, 0, 8, false},
             shape{1600, 1000, 4, 8, 8, false},
         }) {
        std::ptrdiff_t const stride = static_cast<std::ptrdiff_t>(c.width) * c.channels + c.gap;
        auto const packed = photo_like(c.width, c.height, c.channels);
        // Gap bytes hold 7, and the packed rows are then copied in at stride distance.
        std::vector<unsigned char> pixels(static_cast<std::size_t>(stride) * c.height, 7);
        for (unsigned y = 0; y < c.height; ++y)
            std::copy_n(packed.data() + static_cast<std::size_t>(y) * c.width * c.channels,
                        static_cast<std::size_t>(c.width) * c.channels, pixels.data() + y * stride);
        for (unsigned flags : {0u, codec::encode_slower}) {
            test_support::scoped_core_count cores(c.workers);
            codec::source_rows rows;
            rows.first_row = pixels.data();
            rows.stride = stride;
            rows.width = c.width;
            rows.height = c.height;
            rows.channels = c.channels;
            // Exchanges colours for 4 channels only, so the shapes cover encoding both with and
            // without the exchange.
            rows.swap_red_blue = c.channels == 4;
            std::vector<unsigned char> expected;
            // The reference is made before overwriting is allowed and under the same worker count,
            // since another count could give other bytes.
            ASSERT_TRUE(codec::encode(rows, expected, flags));
            // Encoding works on a copy, which keeps pixels intact for the comparison below and for
            // the next flags.
            std::vector<unsigned char> scratch = pixels;
            rows.first_row = scratch.data();
            rows.may_overwrite_rows = true;
            std::vector<unsigned char> png;
            ASSERT_TRUE(codec::encode(rows, png, flags));
            SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.channels << ", gap "
                                            << c.gap << ", " << c.workers << " workers, flags " << flags);
            EXPECT_TRUE(png == expected);
            // Checks both directions: shapes marked true must really have been filtered in place,
            // and the others must keep every byte, gaps included.
            EXPECT_EQ(scratch != pixels, c.over_rows);
        }
    }
}
