/*
 * Decodes and encodes the frames of both channels, and looks up the uid that owns a TCP
 * connection. A reader has peek_head judge the length fields, which may end early with need_more
 * or an error, then decodes the leading text, lets the scanner walk the payload, and only then
 * hands the payload to QDataStream. A refusal travels up as a non-empty reason string. Nothing is
 * kept between calls, so a reader starts again at the first byte each time.
 */
#include <vg/ipc/ipc_wire.h>

#include <QDataStream>
#include <QFile>
#include <QIODevice>
#include <QList>
#include <QMetaType>

#include <cstring>

namespace vg::ipc_wire {

namespace {

constexpr quint32 null_length = 0xFFFFFFFFu;

// Assembles the value byte by byte, so `p` needs no alignment and the host's byte order doesn't
// matter. The caller makes sure that four bytes are there.
quint32 peek_u32(uchar const* p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

// Walks a payload field by field without allocating; stops at the first
// fault and keeps its reason.
class scanner {
public:
    scanner(uchar const* data, qsizetype size) : p_(data), left_(size) {}

    bool at_end() const { return left_ == 0; }
    QString const& reason() const { return reason_; }

    bool string()
    {
        quint32 n = 0;
        if (!u32(n))
            return false;
        // Tested before the parity check: the null marker is itself odd and would otherwise be
        // refused. Real text is UTF-16, two bytes per unit, so its byte count is even.
        if (n == null_length)
            return true;
        if (n & 1)
            return fail(QStringLiteral("string of odd byte count %1").arg(n));
        return skip(n);
    }

    bool bytes()
    {
        quint32 n = 0;
        if (!u32(n))
            return false;
        return n == null_length || skip(n);
    }

    // Checks one QVariant: a 32-bit type id, a null flag byte, then the value, which follows
    // whatever the flag says. Containers recurse with depth + 1. The outermost variant has depth
    // 1, so depth 32 passes and 33 is refused, which bounds the stack used here and later in Qt's
    // recursive decoder.
    bool variant(int depth)
    {
        if (depth > max_nesting)
            return fail(QStringLiteral("variants nested deeper than %1 levels").arg(max_nesting));
        quint32 type = 0;
        if (!u32(type) || !need(1))
            return false;
        if (*p_ > 1)
            return fail(QStringLiteral("null flag %1").arg(*p_));
        skip(1);
        switch (type) {
        case QMetaType::UnknownType:  // an invalid variant carries nothing more
            return true;
        case QMetaType::Bool:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            return skip(1);
        case QMetaType::Short:
        case QMetaType::UShort:
            return skip(2);
        case QMetaType::Int:
        case QMetaType::UInt:
            return skip(4);
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:   // streamed as 64 bits
        case QMetaType::ULong:
        case QMetaType::Double:
        case QMetaType::Float:  // streamed as a double at full precision
            return skip(8);
        case QMetaType::QString:
            return string();
        case QMetaType::QByteArray:
            return bytes();
        case QMetaType::QStringList: {
            quint32 n = 0;
            // A string takes at least 4 bytes, its length field.
            if (!count(n, 4))
                return false;
            for (quint32 i = 0; i < n; ++i)
                if (!string())
                    return false;
            return true;
        }
        case QMetaType::QVariantList: {
            quint32 n = 0;
            // A variant takes at least 5 bytes: the type id and the null flag.
            if (!count(n, 5))
                return false;
            for (quint32 i = 0; i < n; ++i)
                if (!variant(depth + 1))
                    return false;
            return true;
        }
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash: {
            quint32 n = 0;
            // An empty key (4) plus the smallest variant (5).
            if (!count(n, 9))
                return false;
            for (quint32 i = 0; i < n; ++i)
                if (!string() || !variant(depth + 1))
                    return false;
            return true;
        }
        case QMetaType::QColor: {
            // colour model (qint8: invalid, RGB, HSV, CMYK, HSL, extended RGB),
            // then alpha, red, green, blue and a pad, 16 bits each
            if (!need(11))
                return false;
            auto model = qint8(*p_);
            if (model < 0 || model > 5)
                return fail(QStringLiteral("colour model %1").arg(model));
            return skip(11);
        }
        // The scanner can't step over a value whose encoded length it doesn't know, so a newly
        // sent type needs its own case first.
        default:
            return fail(QStringLiteral("variant type %1 not allowed").arg(type));
        }
    }

private:
    // Returns false so that callers can write `return fail(...)`. The first reason wins: an outer
    // level can't replace the one found inside it.
    bool fail(QString const& reason)
    {
        if (reason_.isEmpty())
            reason_ = reason;
        return false;
    }

    bool need(qsizetype n)
    {
        return left_ >= n || fail(QStringLiteral("field cut short: %1 bytes needed, %2 left").arg(n).arg(left_));
    }

    // The one place that moves p_, together with left_ and after need() has found the bytes
    // present, so p_ + left_ stays the end of the payload.
    bool skip(qsizetype n)
    {
        if (!need(n))
            return false;
        p_ += n;
        left_ -= n;
        return true;
    }

    bool u32(quint32& v)
    {
        if (!need(4))
            return false;
        v = peek_u32(p_);
        return skip(4);
    }

    // A container's element count, which its remaining bytes must be able to
    // hold: Qt reserves the count before reading a single element.
    bool count(quint32& n, int min_element_bytes)
    {
        if (!u32(n))
            return false;
        // Dividing avoids the overflow a multiplication could have. With 40 bytes left and 4 per
        // string, 10 elements pass and 11 are refused.
        if (qsizetype(n) > left_ / min_element_bytes)
            return fail(QStringLiteral("container of %1 elements in %2 bytes").arg(n).arg(left_));
        return true;
    }

    uchar const* p_;
    qsizetype left_;
    QString reason_;
};

QString scan_payload(uchar const* data, qsizetype size, bool with_command)
{
    scanner scan(data, size);
    // Fields missing at the end read as empty values.
    if (with_command && !scan.at_end() && !scan.string())
        return scan.reason();
    if (!scan.at_end() && !scan.variant(1))
        return scan.reason();
    return {};
}

// Each stream here passes through this before its first field, because version and byte order
// change how fields are laid out. A stream that skipped it could disagree with the scanner.
QDataStream& configure(QDataStream& stream)
{
    stream.setVersion(stream_version);
    stream.setByteOrder(QDataStream::BigEndian);
    return stream;
}

read_result error(QString const& reason)
{
    read_result r;
    r.state = read_state::error;
    r.reason = reason;
    return r;
}

// `bytes` counts from the start of the buffer; it is not the number still to arrive.
read_result need_more(qsizetype bytes)
{
    read_result r;
    r.state = read_state::need_more;
    r.size = bytes;
    return r;
}

// Length field of a QString or QByteArray at `offset`: its byte count (0 for
// a null one), or nullopt when the four bytes are not there yet.
std::optional<quint32> peek_length(uchar const* data, qsizetype size, qsizetype offset)
{
    if (size < offset + 4)
        return std::nullopt;
    quint32 n = peek_u32(data + offset);
    return n == null_length ? 0u : n;
}

// `size` covers the length field and the text. fromRawData doesn't copy, so `data` must stay valid
// while the stream reads; the returned QString owns its characters.
QString decode_string(char const* data, qsizetype size)
{
    QByteArray raw = QByteArray::fromRawData(data, int(size));
    QDataStream stream(raw);
    QString text;
    configure(stream) >> text;
    return text;
}

// Frame head: a QString, optionally a qint32, then the payload QByteArray.
// Returns the offset and byte count of the payload, or the state to report.
struct head {
    read_result early;  // used when not complete
    bool complete = false;
    qsizetype text_bytes = 0;
    qsizetype payload_offset = 0;
    qsizetype payload_bytes = 0;
};

// Finds the payload from the lengths alone. For marker ">" (2 bytes) with an id, the payload
// length sits at 4 + 2 + 4 = 10 and the payload at 14; with 20 payload bytes the frame takes 34.
// As the buffer grows, the caller is told 4, then 14, then 34. Oversized or odd lengths are
// refused as soon as they can be read, without waiting for the bytes they announce.
head peek_head(uchar const* data, qsizetype size, bool with_id, char const* text_name)
{
    head h;
    auto text = peek_length(data, size, 0);
    if (!text) {
        h.early = need_more(4);
        return h;
    }
    if (*text > max_marker_bytes) {
        h.early = error(QStringLiteral("%1 of %2 bytes (at most %3)").arg(QLatin1String(text_name)).arg(*text).arg(max_marker_bytes));
        return h;
    }
    if (*text & 1) {
        h.early = error(QStringLiteral("%1 of odd byte count %2").arg(QLatin1String(text_name)).arg(*text));
        return h;
    }
    qsizetype length_offset = 4 + qsizetype(*text) + (with_id ? 4 : 0);
    auto payload = peek_length(data, size, length_offset);
    if (!payload) {
        h.early = need_more(length_offset + 4);
        return h;
    }
    if (*payload > max_payload_bytes) {
        h.early = error(QStringLiteral("payload of %1 bytes (at most %2)").arg(*payload).arg(max_payload_bytes));
        return h;
    }
    h.text_bytes = *text;
    h.payload_offset = length_offset + 4;
    h.payload_bytes = *payload;
    qsizetype total = h.payload_offset + h.payload_bytes;
    if (size < total) {
        h.early = need_more(total);
        return h;
    }
    h.complete = true;
    return h;
}

// A payload that ends before its variant gives an invalid QVariant. Call it only on bytes that
// scan_payload has accepted.
QVariant decode_variant_after(QDataStream& stream)
{
    QVariant value;
    if (!stream.atEnd())
        stream >> value;
    return value;
}

}  // namespace

// The marker is decoded first, because is_call() decides whether the payload is scanned and read
// as starting with a command. An error result is built fresh, so it carries size 0 and none of the
// decoded fields.
read_result read_frame(char const* data, qsizetype size)
{
    auto bytes = reinterpret_cast<uchar const*>(data);
    head h = peek_head(bytes, size, true, "marker");
    if (!h.complete)
        return h.early;

    read_result r;
    r.size = h.payload_offset + h.payload_bytes;
    r.marker = decode_string(data, 4 + h.text_bytes);
    r.id = qint32(peek_u32(bytes + 4 + h.text_bytes));

    bool call = r.is_call();
    QString refused = scan_payload(bytes + h.payload_offset, h.payload_bytes, call);
    if (!refused.isEmpty())
        return error(QStringLiteral("payload of %1 %2 refused: %3")
                         .arg(call ? QStringLiteral("call") : QStringLiteral("reply"))
                         .arg(r.id)
                         .arg(refused));

    // Wraps the caller's buffer without copying. The int cast can't overflow, since peek_head caps
    // the payload at 64 MiB.
    QByteArray raw = QByteArray::fromRawData(data + h.payload_offset, int(h.payload_bytes));
    QDataStream stream(raw);
    configure(stream);
    if (call && !stream.atEnd())
        stream >> r.command;
    r.value = decode_variant_after(stream);
    r.state = read_state::frame;
    return r;
}

// Here the command stands outside the payload and there is no id, so the payload is scanned as a
// lone variant.
read_result read_legacy_frame(char const* data, qsizetype size)
{
    auto bytes = reinterpret_cast<uchar const*>(data);
    head h = peek_head(bytes, size, false, "command");
    if (!h.complete)
        return h.early;

    read_result r;
    r.size = h.payload_offset + h.payload_bytes;
    r.command = decode_string(data, 4 + h.text_bytes);
    QString refused = scan_payload(bytes + h.payload_offset, h.payload_bytes, false);
    // Both texts go into one arg() call, which fills the places in a single pass; with chained
    // calls a command containing "%2" would be taken for a placeholder.
    if (!refused.isEmpty())
        return error(QStringLiteral("payload of command '%1' refused: %2").arg(r.command, refused));

    QByteArray raw = QByteArray::fromRawData(data + h.payload_offset, int(h.payload_bytes));
    QDataStream stream(raw);
    configure(stream);
    r.value = decode_variant_after(stream);
    r.state = read_state::frame;
    return r;
}

QString check_payload(QByteArray const& payload, bool with_command)
{
    return scan_payload(reinterpret_cast<uchar const*>(payload.constData()), payload.size(), with_command);
}

QByteArray encode_variant(QVariant const& value)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    configure(stream) << value;
    return bytes;
}

// The map is wrapped in a QVariant so that its type id and null flag are written. Streamed bare,
// it would begin with its element count, which the scanner would take for a type id.
QByteArray encode_call_payload(QString const& command, QVariantMap const& args)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    configure(stream) << command << QVariant(args);
    return bytes;
}

// Streaming the QByteArray puts its length in front, the field peek_head reads. The size limits
// are applied on reading, so the caller has to keep within them for the frame to be accepted.
QByteArray encode_frame(QString const& marker, qint32 id, QByteArray const& payload)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    configure(stream) << marker << id << payload;
    return bytes;
}

QByteArray encode_legacy_frame(QString const& command, QByteArray const& payload)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    configure(stream) << command << payload;
    return bytes;
}

namespace {

// "0100007F:0966": the address as 32-bit words printed in host byte order,
// then the port.
bool parse_endpoint(QByteArray const& field, bool ipv6, QHostAddress& address, quint16& port)
{
    int colon = field.indexOf(':');
    int hex_digits = ipv6 ? 32 : 8;
    // Fixes the shape at 8 or 32 digits, a colon and 4 digits, so the mid() calls below stay
    // inside the field.
    if (colon != hex_digits || field.size() != colon + 5)
        return false;
    quint8 raw[16];
    for (int word = 0; word < hex_digits / 8; ++word) {
        bool ok = false;
        quint32 value = field.mid(word * 8, 8).toUInt(&ok, 16);
        if (!ok)
            return false;
        // Copying the word's memory undoes the host-order printing: on a little-endian machine
        // 0100007F becomes the bytes 7F 00 00 01, that is 127.0.0.1. The port is plain
        // hexadecimal: 0966 is 2406.
        std::memcpy(raw + word * 4, &value, 4);
    }
    bool ok = false;
    port = quint16(field.mid(colon + 1).toUInt(&ok, 16));
    if (!ok)
        return false;
    if (ipv6)
        address.setAddress(raw);
    else
        address.setAddress(quint32((raw[0] << 24) | (raw[1] << 16) | (raw[2] << 8) | raw[3]));
    return true;
}

}  // namespace

// Both ends have to match, because on loopback each side of a connection has its own line with the
// ends swapped. Pass the end of the wanted process as `local`.
std::optional<uint> socket_owner_in_table(QByteArray const& table, bool ipv6, QHostAddress const& local,
                                          quint16 local_port, QHostAddress const& remote, quint16 remote_port)
{
    auto const lines = table.split('\n');
    for (int i = 1; i < lines.size(); ++i) {  // the first line is the heading
        // sl, local, remote, state, queues, timer, retransmits, uid, timeout, inode
        auto const fields = lines[i].simplified().split(' ');
        // Also drops the empty piece after the final newline.
        if (fields.size() < 10)
            continue;
        QHostAddress a, b;
        quint16 a_port = 0, b_port = 0;
        if (!parse_endpoint(fields[1], ipv6, a, a_port) || !parse_endpoint(fields[2], ipv6, b, b_port))
            continue;
        if (a_port != local_port || b_port != remote_port
            || !a.isEqual(local, QHostAddress::TolerantConversion)
            || !b.isEqual(remote, QHostAddress::TolerantConversion))
            continue;
        // A socket that no process holds any more (closed, in TIME_WAIT)
        // shows inode 0 and uid 0: it has no owner to speak of.
        bool ok = false, inode_ok = false;
        uint uid = fields[7].toUInt(&ok);
        if (ok && fields[9].toULongLong(&inode_ok) != 0 && inode_ok)
            return uid;
    }
    return std::nullopt;
}

// Tries the IPv6 table too, because a connection between IPv4 addresses can belong to an IPv6
// socket and be listed there. A table that can't be opened is skipped, so nullopt can also mean
// that neither was readable.
std::optional<uint> socket_owner(QHostAddress const& local, quint16 local_port, QHostAddress const& remote,
                                 quint16 remote_port)
{
    for (bool ipv6 : {false, true}) {
        QFile file(ipv6 ? QStringLiteral("/proc/net/tcp6") : QStringLiteral("/proc/net/tcp"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Files under /proc report no size: read until the end.
        auto owner = socket_owner_in_table(file.readAll(), ipv6, local, local_port, remote, remote_port);
        if (owner)
            return owner;
    }
    return std::nullopt;
}

}  // namespace vg::ipc_wire
