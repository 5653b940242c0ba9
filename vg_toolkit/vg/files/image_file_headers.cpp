#include <vg/files/image_file_headers.h>

#include <cstdint>
#include <cstring>

namespace vg {

namespace {

std::uint32_t le32(unsigned char const* b)
{
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

void put_le32(char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>(v >> (8 * i));
}

}  // namespace

QByteArray bmp_with_short_header(QByteArray const& bytes, std::vector<unsigned char>* profile)
{
    constexpr std::uint32_t file_header = 14;
    constexpr std::uint32_t info_header = 40;
    if (bytes.size() < int(file_header + info_header) || bytes[0] != 'B' || bytes[1] != 'M')
        return QByteArray();
    auto const* p = reinterpret_cast<unsigned char const*>(bytes.constData());
    std::uint32_t const size = static_cast<std::uint32_t>(bytes.size());
    std::uint32_t const header = le32(p + file_header);
    std::uint32_t const compression = le32(p + file_header + 16);
    std::uint32_t const pixels = le32(p + 10);
    bool const longer = header == 52 || header == 56 || header == 108 || header == 124;
    if (!longer || (compression != 0 && compression != 3) || size < file_header + header ||
        pixels < file_header + header || pixels > size)
        return QByteArray();
    if (profile && header == 124 && le32(p + file_header + 56) == 0x4d424544u) {  // 'MBED'
        // The offset counts from the info header's start.
        std::uint64_t const at = std::uint64_t(file_header) + le32(p + file_header + 112);
        std::uint64_t const length = le32(p + file_header + 116);
        if (length > 0 && at + length <= size)
            profile->assign(p + at, p + at + length);
    }
    std::uint32_t const masks = compression == 3 ? 12 : 0;
    std::uint32_t const dropped = header - info_header - masks;
    QByteArray shorter;
    shorter.reserve(int(size - dropped));
    shorter.append(bytes.constData(), int(file_header + info_header + masks));
    shorter.append(bytes.constData() + file_header + header, int(size - file_header - header));
    put_le32(shorter.data() + 2, size - dropped);
    put_le32(shorter.data() + 10, pixels - dropped);
    put_le32(shorter.data() + file_header, info_header);
    return shorter;
}

}  // namespace vg
