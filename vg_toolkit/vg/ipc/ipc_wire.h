#pragma once
// Bytes of the two IPC channels, apart from any socket.
//
// Every field is a QDataStream encoding, version 17 (Qt 5.6 to 5.9),
// big-endian, on the connection and inside every payload, both ways:
//   request/reply channel: marker (QString), id (qint32), payload (QByteArray);
//     a call's payload is a command (QString) and a QVariant holding the
//     argument map, a reply's payload one QVariant;
//   local-socket channel: command (QString), payload (QByteArray) holding one
//     QVariant with the argument map.
//
// The socket code appends what arrives to a buffer and hands it to one of
// the readers below, which say: a whole frame (its size and decoded fields),
// more bytes needed, or an error with its reason, after which the connection
// is closed. Lengths are peeked first, so a large payload is parsed once,
// when it is complete. A payload is scanned by our own checker before Qt
// decodes it: Qt decodes nested variants recursively and runs image decoders
// on peer bytes, so only plain value types and at most 32 levels get through.

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace vg::ipc_wire {

inline constexpr int stream_version = 17;                     // QDataStream::Qt_5_6
inline constexpr quint32 max_marker_bytes = 1024;             // also the local channel's command
inline constexpr quint32 max_payload_bytes = 64u * 1024 * 1024;
inline constexpr int max_nesting = 32;                        // variants inside variants
inline constexpr int max_queued = 10000;                      // received messages waiting to run

enum class read_state { frame, need_more, error };

struct read_result {
    read_state state = read_state::need_more;
    // frame: bytes the frame occupies; need_more: bytes needed at least.
    qsizetype size = 0;
    QString reason;  // error

    // Request/reply frame: marker and id; a call's command and arguments
    // (a value that is no map gives an empty map), a reply's value.
    // Local-socket frame: command and the decoded variant in `value`.
    QString marker;
    qint32 id = 0;
    QString command;
    QVariant value;
    bool is_call() const { return marker == QLatin1String(">"); }
};

// Reads one request/reply frame from the start of `data`.
read_result read_frame(char const* data, qsizetype size);
inline read_result read_frame(QByteArray const& bytes) { return read_frame(bytes.constData(), bytes.size()); }

// Reads one local-socket frame from the start of `data`.
read_result read_legacy_frame(char const* data, qsizetype size);
inline read_result read_legacy_frame(QByteArray const& bytes)
{
    return read_legacy_frame(bytes.constData(), bytes.size());
}

// Checks a payload before Qt reads it: `with_command` for a call's body
// (command, then one variant), otherwise one variant. Fields missing at the
// end read as empty; a field cut in the middle, a type outside the allowed
// ones, nesting deeper than max_nesting or a container that claims more
// elements than its bytes hold is refused. Empty reason: accepted.
QString check_payload(QByteArray const& payload, bool with_command);

// Writers.
QByteArray encode_variant(QVariant const& value);
QByteArray encode_call_payload(QString const& command, QVariantMap const& args);
QByteArray encode_frame(QString const& marker, qint32 id, QByteArray const& payload);
QByteArray encode_legacy_frame(QString const& command, QByteArray const& payload);

// Owner uid of the TCP socket whose own end is `local`:`local_port` and
// whose other end is `remote`:`remote_port`, found in the text of
// /proc/net/tcp (ipv6 false) or /proc/net/tcp6 (ipv6 true); nullopt when
// it is not listed or no process holds it any more.
std::optional<uint> socket_owner_in_table(QByteArray const& table, bool ipv6, QHostAddress const& local,
                                          quint16 local_port, QHostAddress const& remote, quint16 remote_port);
// The same over the live tables of this machine.
std::optional<uint> socket_owner(QHostAddress const& local, quint16 local_port, QHostAddress const& remote,
                                 quint16 remote_port);

}  // namespace vg::ipc_wire
