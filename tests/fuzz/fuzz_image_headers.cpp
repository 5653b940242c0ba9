// The BMP header shortening on arbitrary bytes: no read outside the input,
// and a shortened BMP keeps its own invariants.
#include <vg/files/image_file_headers.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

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
    return 0;
}
