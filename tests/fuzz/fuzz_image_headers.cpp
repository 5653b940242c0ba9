// The header readers on arbitrary bytes: no read outside the input, a
// shortened BMP keeps its own invariants, and a size read from the fields of
// a format is never negative. The first byte picks the format of those read
// here (FreeImage's own header-only readers are not this program's code).
#include <vg/files/image_file_headers.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    QByteArray const bytes(reinterpret_cast<char const*>(data), static_cast<int>(size));
    std::vector<unsigned char> profile;
    QByteArray const shorter = vg::bmp_with_short_header(bytes, &profile);
    if (!shorter.isEmpty()) {
        auto const le32 = [&shorter](int at) {
            std::uint32_t v = 0;
            std::memcpy(&v, shorter.constData() + at, 4);
            return v;
        };
        // The info header is the short one, the sizes agree with the bytes,
        // and the pixels start inside the file after the header.
        if (shorter.size() > bytes.size() || le32(14) != 40 || le32(2) != std::uint32_t(shorter.size()) ||
            le32(10) < 54 || le32(10) > std::uint32_t(shorter.size()) || profile.size() > size)
            std::abort();
    }

    if (std::optional<vg::image_size> const frame = vg::jpeg_frame_size(bytes))
        if (frame->width < 0 || frame->height <= 0)
            std::abort();

    static FREE_IMAGE_FORMAT const formats[] = {FIF_BMP, FIF_GIF,  FIF_LBM,  FIF_MNG,  FIF_SGI, FIF_J2K,
                                                FIF_JP2, FIF_DDS,  FIF_PICT, FIF_WBMP, FIF_XBM, FIF_KOALA};
    if (size > 0) {
        FREE_IMAGE_FORMAT const format = formats[data[0] % (sizeof formats / sizeof formats[0])];
        QByteArray const rest(reinterpret_cast<char const*>(data) + 1, static_cast<int>(size - 1));
        std::optional<vg::image_size> const found = vg::image_size_from_header(rest, format);
        if (found && (found->width < 0 || found->height < 0))
            std::abort();
        if (found)
            (void)vg::image_size_fits(*found);
    }
    return 0;
}
