// The bytes of the request/reply channel: port rule, the documented example
// frames both ways, the frame reader's limits and the payload check.
#include "ipc/remote_support.h"

#include <vg/ipc/ipc_v2.h>
#include <vg/ipc/ipc_wire.h>

#include <QColor>
#include <QDataStream>
#include <QDate>
#include <QImage>
#include <QPoint>
#include <QUrl>

#include <gtest/gtest.h>

using namespace vg::ipc_wire;
using remote_test::hex;

namespace {

// All integers are big-endian: the marker's byte count and UTF-16 text (2, '<'), the id (7), the
// payload's byte count (5), then the payload, here an invalid QVariant of type id 0 with null flag
// 1. The head before the payload takes 4 + 2 + 4 + 4 = 14 bytes.
char const* const void_reply_7 = "00 00 00 02 00 3C 00 00 00 07 00 00 00 05 00 00 00 00 01";
// A call's payload opens with the command as a plain string without type id, then the argument map
// as a variant of type 8. 0x3C = 60 bytes: 14 for the command, 9 for type, null flag and element
// count, 14 for the key, 23 for the string variant.
char const* const query_call_1 =
    "00 00 00 02 00 3E 00 00 00 01 00 00 00 3C 00 00 00 0A 00 51 00 75 00 65 00 72 00 79 00 00 00 08 00 00 00 00 01 "
    "00 00 00 0A 00 56 00 61 00 6C 00 75 00 65 00 00 00 0A 00 00 00 00 0E 00 56 00 65 00 72 00 73 00 69 00 6F 00 6E";
char const* const version_reply_1 =
    "00 00 00 02 00 3C 00 00 00 01 00 00 00 13 00 00 00 0A 00 00 00 00 0A 00 32 00 2E 00 36 00 2E 00 37";

QByteArray u32(quint32 v)
{
    QByteArray b(4, 0);
    b[0] = char(v >> 24);
    b[1] = char(v >> 16);
    b[2] = char(v >> 8);
    b[3] = char(v);
    return b;
}

// A reply frame around raw payload bytes.
QByteArray reply_with(QByteArray const& payload, qint32 id = 3)
{
    // The length field follows the payload, so a refusal of such a frame points at the payload and
    // not at the head. The default id is the one quoted in "reply 3".
    return hex("00 00 00 02 00 3C") + u32(quint32(id)) + u32(quint32(payload.size())) + payload;
}

// `levels` lists, each holding the next; the innermost is empty.
QByteArray nested_lists(int levels)
{
    // Type 9 is a variant list. Each 9-byte unit opens a list of one element, and the next unit is
    // that element; levels = 1 leaves just the empty list. 50,000 levels take 450,000 bytes, well
    // under the payload limit, so it is the depth that refuses them.
    QByteArray one = hex("00 00 00 09 00 00 00 00 01");
    QByteArray bytes = one.repeated(levels - 1);
    bytes += hex("00 00 00 09 00 00 00 00 00");
    return bytes;
}

}  // namespace

// The expected ports fit 1025 + S mod 64511, where S is the 16-bit sum of the name's UTF-8 bytes
// taken as signed. "abc" gives 97 + 98 + 99 = 294, port 1319. The bytes C3 A4 give -61 - 92 =
// -153, which is 65383 in 16 bits; less 64511 that is 872, port 1897.
TEST(IpcWire, PortFromEndpointName)
{
    struct {
        QString name;
        quint16 port;
    } const cases[] = {
        {QStringLiteral("vg.halvern.ipc"), 2406},
        {QStringLiteral("abc"), 1319},
        {QString::fromUtf8("\xC3\xA4"), 1897},  // bytes count negative: S = 65383
        {QString(), 1025},
        {QString(508, QChar(0x7F)), 1030},       // S = 64516 wraps past 64511
        {QString(507, QChar(0x7F)) + QChar(0x79), 65535},  // S = 64510, the largest port
    };
    for (auto const& c : cases)
        EXPECT_EQ(vg::ipc_v2::name_to_port(c.name), c.port) << c.name.left(20).toStdString();
}

TEST(IpcWire, DocumentedFramesAreWrittenByteForByte)
{
    // Compared with literal bytes, because a mistake made alike in writer and reader would cancel
    // out in a round trip.
    EXPECT_EQ(encode_frame("<", 7, encode_variant(QVariant())), hex(void_reply_7));
    EXPECT_EQ(encode_frame(">", 1, encode_call_payload("Query", {{"Value", "Version"}})), hex(query_call_1));
    EXPECT_EQ(encode_frame("<", 1, encode_variant(QStringLiteral("2.6.7"))), hex(version_reply_1));
    EXPECT_EQ(encode_variant(true), hex("00 00 00 01 00 01"));
    EXPECT_EQ(encode_variant(-2), hex("00 00 00 02 00 FF FF FF FE"));
    // Type 0x43, null flag, colour model 1 (RGB), then alpha, red, green, blue and a padding word
    // of 16 bits each. Eight-bit components are multiplied by 257, so 128 becomes 0x8080.
    EXPECT_EQ(encode_variant(QColor(255, 128, 0)), hex("00 00 00 43 00 01 FF FF FF FF 80 80 00 00 00 00"));

    // Maps go in descending key order.
    QByteArray map = encode_variant(QVariantMap{{"Code", "c"}, {"Value", 1}});
    // 0x0056 is the 'V' of Value and 0x0043 the 'C' of Code, so Value has to come first.
    EXPECT_LT(map.indexOf(QByteArray::fromHex("0056")), map.indexOf(QByteArray::fromHex("0043")));
}

TEST(IpcWire, DocumentedFramesAreRead)
{
    read_result call = read_frame(hex(query_call_1));
    ASSERT_EQ(call.state, read_state::frame) << call.reason.toStdString();
    // The size covers the whole frame: 14 bytes of head and 60 of payload.
    EXPECT_EQ(call.size, 74);
    EXPECT_TRUE(call.is_call());
    EXPECT_EQ(call.id, 1);
    EXPECT_EQ(call.command, "Query");
    EXPECT_EQ(call.value.toMap(), (QVariantMap{{"Value", "Version"}}));

    read_result reply = read_frame(hex(version_reply_1));
    ASSERT_EQ(reply.state, read_state::frame);
    EXPECT_EQ(reply.size, 33);
    EXPECT_FALSE(reply.is_call());
    EXPECT_EQ(reply.value, QVariant(QStringLiteral("2.6.7")));

    read_result void_reply = read_frame(hex(void_reply_7));
    ASSERT_EQ(void_reply.state, read_state::frame);
    EXPECT_EQ(void_reply.id, 7);
    EXPECT_FALSE(void_reply.value.isValid());

    // A colour sent as an argument arrives as the same colour.
    read_result colour = read_frame(encode_frame(">", 4, encode_call_payload("SetMetadata", {{"Value", QColor(255, 128, 0)}})));
    ASSERT_EQ(colour.state, read_state::frame);
    EXPECT_EQ(colour.value.toMap().value("Value").value<QColor>(), QColor(255, 128, 0));
}

// Cut anywhere, a frame asks for more; whole, it is read once; followed by
// the next, only its own bytes are taken.
TEST(IpcWire, PartialFramesAskForMore)
{
    QByteArray frame = hex(query_call_1);
    for (int cut = 0; cut < frame.size(); ++cut) {
        read_result r = read_frame(frame.constData(), cut);
        ASSERT_EQ(r.state, read_state::need_more) << "cut at " << cut;
        // The announced size must exceed what is there, or a caller waiting for that many bytes
        // would make no progress. It must not pass the frame's end, or the caller would wait for
        // bytes of a frame that may not come.
        EXPECT_GT(r.size, cut);
        EXPECT_LE(r.size, frame.size());
    }
    // Once the lengths are known the whole size is announced.
    EXPECT_EQ(read_frame(frame.constData(), 14).size, 74);

    QByteArray two = frame + hex(void_reply_7);
    read_result first = read_frame(two);
    ASSERT_EQ(first.state, read_state::frame);
    EXPECT_EQ(first.size, 74);
    read_result second = read_frame(two.constData() + first.size, two.size() - first.size);
    ASSERT_EQ(second.state, read_state::frame);
    EXPECT_EQ(second.id, 7);
}

TEST(IpcWire, FramesBeyondTheLimitsAreRefusedFromTheirHead)
{
    // Two rows are used again by position after the loop, 5 (64 MiB) and 6 (null), so a row
    // inserted before them shifts both indices. The marker limit is tested with 1026 and not 1025
    // bytes, because an odd count is an error of its own.
    struct {
        char const* what;
        QByteArray bytes;
        read_state state;
        char const* reason;  // part of the reason, for errors
    } const cases[] = {
        {"odd marker byte count", hex("00 00 00 03 00 3C 00"), read_state::error, "odd byte count 3"},
        {"marker over 1 KiB", u32(1026), read_state::error, "marker of 1026 bytes"},
        {"marker of 1 KiB", u32(1024), read_state::need_more, ""},
        {"payload over 64 MiB", hex("00 00 00 02 00 3C 00 00 00 01") + u32(64 * 1024 * 1024 + 1), read_state::error,
         "payload of 67108865 bytes"},
        {"payload of 2 GiB", hex("00 00 00 02 00 3C 00 00 00 01 7F FF FF F0"), read_state::error, "payload of 2147483632"},
        {"payload of 64 MiB", hex("00 00 00 02 00 3C 00 00 00 01") + u32(64 * 1024 * 1024), read_state::need_more, ""},
        {"null marker and payload", hex("FF FF FF FF 00 00 00 09 FF FF FF FF"), read_state::frame, ""},
    };
    for (auto const& c : cases) {
        read_result r = read_frame(c.bytes);
        EXPECT_EQ(r.state, c.state) << c.what;
        // Rows without an error expect an empty reason, which any string contains, so there the
        // state alone decides.
        EXPECT_TRUE(r.reason.contains(QLatin1String(c.reason))) << c.what << ": " << r.reason.toStdString();
    }
    // Only the head is needed to see a 64 MiB payload coming.
    EXPECT_EQ(read_frame(cases[5].bytes).size, 14 + 64 * 1024 * 1024);
    // FF FF FF FF is Qt's byte count for a null string or byte array and has no bytes after it, so
    // this frame is complete after 12 bytes.
    EXPECT_FALSE(read_frame(cases[6].bytes).value.isValid());
}

TEST(IpcWire, PayloadCheck)
{
    QByteArray const bool_true = hex("00 00 00 01 00 01");
    // The call flag tells whether a command string precedes the value. Fields missing altogether
    // are accepted, while a field begun and cut short is not. Element counts are held against the
    // bytes left: three strings need at least 3 * 4 = 12 bytes for their own byte counts, so 8
    // bytes refuse them. A count of 2^31 would be negative as a signed 32-bit number and must be
    // reported unsigned.
    struct {
        char const* what;
        QByteArray payload;
        bool call;
        char const* reason;  // empty: accepted
    } const cases[] = {
        {"empty call: every field missing", {}, true, ""},
        {"call with its command only", hex("00 00 00 02 00 41"), true, ""},
        {"reply without a value", {}, false, ""},
        {"trailing bytes after the value", bool_true + "xyz", false, ""},
        {"32 levels", nested_lists(32), false, ""},
        {"33 levels", nested_lists(33), false, "deeper than 32"},
        {"50,000 levels", nested_lists(50000), false, "deeper than 32"},
        {"image", hex("00 00 00 46 00") + QByteArray(64, 0), false, "type 70 not allowed"},
        {"named user type", hex("00 00 00 7F 00 00 00 00 04 51 52 65 63"), false, "type 127 not allowed"},
        {"date", hex("00 00 00 0E 00 00 25 3D 8C"), false, "type 14 not allowed"},
        {"null flag 2", hex("00 00 00 01 02 01"), false, "null flag 2"},
        {"colour model 9", hex("00 00 00 43 00 09 FF FF FF FF 80 80 00 00 00 00"), false, "colour model 9"},
        {"odd string", hex("00 00 00 0A 00 00 00 00 03 00 41 00"), false, "odd byte count 3"},
        {"string cut short", hex("00 00 00 0A 00 00 00 00 0A 00 41"), false, "cut short"},
        {"type id cut short", hex("00 00 00"), false, "cut short"},
        {"command cut short", hex("00 00 00 04 00 41"), true, "cut short"},
        {"list claiming 2^31 elements", hex("00 00 00 09 00 80 00 00 00") + bool_true, false, "2147483648 elements"},
        {"string list claiming more than its bytes", hex("00 00 00 0B 00 00 00 00 03 00 00 00 00 00 00 00 00"), false,
         "3 elements in 8 bytes"},
        {"map of invalid values", hex("00 00 00 08 00 00 00 00 01 00 00 00 02 00 41 00 00 00 00 01"), false, ""},
        {"map with a disallowed value", hex("00 00 00 08 00 00 00 00 01 00 00 00 02 00 41 00 00 00 07 00 00 41"),
         false, "type 7 not allowed"},
    };
    for (auto const& c : cases) {
        QString reason = check_payload(c.payload, c.call);
        // Acceptance needs its own branch: contains("") holds for any text, so a refusal would
        // slip through the other one.
        if (*c.reason == 0)
            EXPECT_TRUE(reason.isEmpty()) << c.what << ": " << reason.toStdString();
        else
            EXPECT_TRUE(reason.contains(QLatin1String(c.reason))) << c.what << ": '" << reason.toStdString() << "'";
    }

    // A refused payload refuses its frame.
    read_result bomb = read_frame(reply_with(nested_lists(50000)));
    EXPECT_EQ(bomb.state, read_state::error);
    EXPECT_TRUE(bomb.reason.contains("reply 3")) << bomb.reason.toStdString();
}

// Every allowed type, as Qt writes it, passes the check, is read back equal,
// and loses its acceptance when its last byte is missing: the check walks
// exactly the bytes that Qt reads.
TEST(IpcWire, EveryAllowedTypeAsQtWritesIt)
{
    QVariantMap map{{"b", true}, {"a", QVariantList{1, "x", QVariant()}}};
    QVariantHash hash{{"k", 2.5}, {"l", QStringList{"p", "q"}}};
    // Null and empty strings are separate rows because Qt writes them differently, as byte count
    // FF FF FF FF and as 0. The colours take in several colour models, an invalid colour and
    // components outside 0 … 1.
    QVariant const values[] = {
        QVariant(true), QVariant(-7), QVariant(7u), QVariant(-(qlonglong(1) << 40)), QVariant(qulonglong(1) << 63),
        QVariant(0.1), QVariant(1.5f), QVariant::fromValue<long>(-3), QVariant::fromValue<ulong>(3),
        QVariant::fromValue<short>(-2), QVariant::fromValue<ushort>(2), QVariant::fromValue<char>('c'),
        QVariant::fromValue<signed char>(-5), QVariant::fromValue<uchar>(250), QVariant(QString()),
        QVariant(QString("")), QVariant(QString::fromUtf8("S\xC3\xA4tze")), QVariant(QByteArray()),
        QVariant(QByteArray("\0\1", 2)), QVariant(QStringList{"a", QString(), ""}), QVariant(QVariantList{}),
        QVariant(map), QVariant(hash), QVariant(QColor(255, 128, 0)), QVariant(QColor()),
        QVariant(QColor::fromHsv(200, 30, 40, 50)), QVariant(QColor::fromCmyk(1, 2, 3, 4)),
        QVariant(QColor::fromHsl(10, 20, 30)), QVariant(QColor::fromRgbF(1.5, 0.5, -0.25)),
    };
    for (QVariant const& v : values) {
        QByteArray payload = encode_variant(v);
        EXPECT_TRUE(check_payload(payload, false).isEmpty()) << v.typeName();
        // Trailing bytes are accepted, so passing alone would not expose a check that stops too
        // early. Without the last byte such a check would still pass; one that walks too far
        // already fails on the whole payload.
        EXPECT_FALSE(check_payload(payload.left(payload.size() - 1), false).isEmpty()) << v.typeName();
        read_result r = read_frame(reply_with(payload));
        ASSERT_EQ(r.state, read_state::frame) << v.typeName();
        EXPECT_EQ(r.value, v) << v.typeName();
        // QVariant's == may convert between numeric types, so 7 and 7u can compare equal; the type
        // needs its own comparison.
        EXPECT_EQ(r.value.userType(), v.userType()) << v.typeName();
    }
}

TEST(IpcWire, TypesOutsideTheAllowedOnesAreRefused)
{
    // Qt itself writes these values, so their bytes are well formed and the type is the ground for
    // refusal. The last one holds a point inside a map inside a list, which is found only by
    // descending into containers.
    QVariant const values[] = {
        QVariant(QChar('x')), QVariant(QDate(2024, 1, 2)), QVariant(QPoint(1, 2)), QVariant(QUrl("file:///x")),
        QVariant(QImage(2, 2, QImage::Format_ARGB32)), QVariant::fromValue(QByteArrayList{"a"}),
        QVariant(QVariantList{QVariantMap{{"deep", QVariant(QPoint(3, 4))}}}),
    };
    for (QVariant const& v : values)
        EXPECT_TRUE(check_payload(encode_variant(v), false).contains("not allowed")) << v.typeName();
}

TEST(IpcWire, LegacyFrames)
{
    // A legacy frame has neither marker nor id: it is the command string, the payload's byte count
    // and the payload. The command stays outside the payload, so the map is encoded alone.
    QByteArray payload = encode_variant(QVariantMap{{"Path", "/x"}});
    QByteArray frame = encode_legacy_frame("Load", payload);
    read_result r = read_legacy_frame(frame);
    ASSERT_EQ(r.state, read_state::frame);
    EXPECT_EQ(r.size, frame.size());
    EXPECT_EQ(r.command, "Load");
    EXPECT_EQ(r.value.toMap(), (QVariantMap{{"Path", "/x"}}));
    EXPECT_EQ(read_legacy_frame(frame.left(frame.size() - 1)).state, read_state::need_more);

    EXPECT_EQ(read_legacy_frame(u32(2048)).state, read_state::error);
    EXPECT_EQ(read_legacy_frame(hex("00 00 00 02 00 41") + u32(64 * 1024 * 1024 + 1)).state, read_state::error);
    read_result bomb = read_legacy_frame(encode_legacy_frame("Load", nested_lists(40)));
    EXPECT_EQ(bomb.state, read_state::error);
    EXPECT_TRUE(bomb.reason.contains("Load")) << bomb.reason.toStdString();
}

TEST(IpcWire, SocketOwnerFromTheKernelTable)
{
    // Server 127.0.0.1:2406 (0x0966), peer 127.0.0.1:40000 (0x9C40).
    QByteArray const tcp =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:0966 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1001 1 0 100 0 0 10 0\n"
        "   1: 0100007F:0966 0100007F:9C40 01 00000000:00000000 00:00000000 00000000     0        0 1002 1 0 20 4 30 10 -1\n"
        "   2: 0100007F:9C40 0100007F:0966 01 00000000:00000000 00:00000000 00000000 65534        0 1003 1 0 20 4 30 10 -1\n"
        "   3: 0100007F:9C41 0100007F:0966 06 00000000:00000000 03:00001000 00000000     0        0 0 3\n";
    QHostAddress const lo(QHostAddress::LocalHost);
    EXPECT_EQ(socket_owner_in_table(tcp, false, lo, 40000, lo, 2406), std::optional<uint>(65534));
    // Uid 0 is a found owner, root, and must stay distinct from nullopt. Row 0 has the same local
    // end but is the listener, with remote port 0, so the remote end has to match too.
    EXPECT_EQ(socket_owner_in_table(tcp, false, lo, 2406, lo, 40000), std::optional<uint>(0));
    EXPECT_EQ(socket_owner_in_table(tcp, false, lo, 40001, lo, 2406), std::nullopt);  // TIME_WAIT: nobody holds it
    EXPECT_EQ(socket_owner_in_table(tcp, false, lo, 40002, lo, 2406), std::nullopt);
    EXPECT_EQ(socket_owner_in_table(tcp, false, QHostAddress("127.0.0.2"), 40000, lo, 2406), std::nullopt);

    // IPv4-mapped addresses of the IPv6 table.
    QByteArray const tcp6 =
        "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0000000000000000FFFF00000100007F:9C40 0000000000000000FFFF00000100007F:0966 01 00000000:00000000 00:00000000 00000000  1000        0 2001 1 0 20 4 30 10 -1\n";
    EXPECT_EQ(socket_owner_in_table(tcp6, true, lo, 40000, lo, 2406), std::optional<uint>(1000));
    // The second line has eleven fields, enough to reach the uid in the eighth, but nothing
    // readable as an address.
    EXPECT_EQ(socket_owner_in_table("garbage\nmore garbage 1 2 3 4 5 6 7 8 9\n", false, lo, 40000, lo, 2406), std::nullopt);
}
