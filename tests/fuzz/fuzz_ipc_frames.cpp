// The frame readers and the payload check of the IPC channels over any
// bytes. A payload the check accepts must decode cleanly in Qt and survive
// being written and checked again.
#include <vg/ipc/ipc_wire.h>

#include <QColor>
#include <QDataStream>

#include <cstdint>
#include <cstdlib>

using namespace vg::ipc_wire;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Colour variants decode through Qt Gui's type handler: keep it linked.
    static QColor const orange(255, 128, 0);
    return orange.isValid() ? 0 : 1;
}

namespace {

void read_all(read_result (*reader)(char const*, qsizetype), char const* data, qsizetype size)
{
    qsizetype offset = 0;
    while (offset < size) {
        read_result r = reader(data + offset, size - offset);
        if (r.state != read_state::frame)
            return;
        if (r.size <= 0 || r.size > size - offset)
            abort();
        (void)r.value.toMap();
        offset += r.size;
    }
}

void check_then_decode(QByteArray const& payload, bool with_command)
{
    if (!check_payload(payload, with_command).isEmpty())
        return;
    QDataStream stream(payload);
    stream.setVersion(stream_version);
    QString command;
    QVariant value;
    if (with_command && !stream.atEnd())
        stream >> command;
    if (!stream.atEnd())
        stream >> value;
    if (stream.status() != QDataStream::Ok)
        abort();  // the check let through what Qt cannot read
    if (!check_payload(encode_variant(value), false).isEmpty())
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    auto chars = reinterpret_cast<char const*>(data);
    read_all(&read_frame, chars, qsizetype(size));
    read_all(&read_legacy_frame, chars, qsizetype(size));
    QByteArray bytes = QByteArray::fromRawData(chars, int(size));
    check_then_decode(bytes, false);
    check_then_decode(bytes, true);
    return 0;
}
