/*
 * Builds a fixed table of settings keys with QVariant values, turns a QVariant into comparable
 * text, and spells raw bytes as hex escapes. The table supplies the input for a round trip. The
 * text form takes a value from either side of it, so two results can be compared as plain strings.
 * The functions share no state and need no order of calls; each builds its result afresh, and
 * being inline they can be included from several test sources.
 */
#pragma once
// Values of every kind Qt's INI format stores in a settings file, for the
// tests that read and write it both ways against Qt, and a value as text
// that tells two values apart (kind, text and streamed bytes).

#include <QBitArray>
#include <QByteArray>
#include <QColor>
#include <QDataStream>
#include <QDateTime>
#include <QEasingCurve>
#include <QFont>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QKeySequence>
#include <QLine>
#include <QLocale>
#include <QMatrix4x4>
#include <QPair>
#include <QPolygon>
#include <QQuaternion>
#include <QRect>
#include <QRegExp>
#include <QRegularExpression>
#include <QStringList>
#include <QTextFormat>
#include <QTimeZone>
#include <QTransform>
#include <QUrl>
#include <QUuid>
#include <QVariant>
#include <QVector2D>
#include <QVector3D>
#include <QVector4D>

#include <limits>
#include <string>

namespace test_support {

// Returns a list, not a map, so rows keep the order written here. Keys are distinct, and a new row
// needs a key of its own or it would overwrite an earlier one when stored.
inline QList<QPair<QString, QVariant>> every_stored_kind()
{
    QByteArray binary;
    {
        // The stream writes big-endian: 4 + 2 bytes, then the rectangle as four 32-bit edges (10,
        // 20, 1609, 919, as right is 10 + 1600 - 1), 22 bytes in all.
        QDataStream out(&binary, QIODevice::WriteOnly);
        out << quint32(0x1d9d0cb) << quint16(3) << QRect(10, 20, 1600, 900);
    }
    // The NUL goes in as a char and the rest with an explicit length, so nothing depends on a
    // terminator. The 8 bytes mix unprintable ones with quote, backslash and separators, for a
    // total of 31.
    binary.append('\0').append("\xff\x01\"\\ ,;=", 8);
    // The amplitude differs from the default 1.0, so keeping only the curve type would show as a
    // difference.
    QEasingCurve bounce(QEasingCurve::OutBounce);
    bounce.setAmplitude(0.5);
    // Needs the system's time zone data: with an unknown zone the date-time is invalid. In January
    // this is 02:04:05.006 UTC.
    QDateTime const berlin(QDate(2020, 1, 2), QTime(3, 4, 5, 6), QTimeZone("Europe/Berlin"));
    // Some rows probe limits: NaN never equals itself, so it needs comparing by bytes, and the
    // digit after the NUL could be read as part of a hex escape. The last rows vary the key
    // instead of the type.
    return {
        {"bool", true},
        {"int", -42},
        {"uint", 4294967295u},
        {"longlong", qlonglong(-1234567890123LL)},
        {"ulonglong", qulonglong(18446744073709551615ULL)},
        {"double", 2.25},
        {"float", 37.5f},
        {"float_nan", std::numeric_limits<float>::quiet_NaN()},
        {"short", QVariant::fromValue<short>(-3)},
        {"uchar", QVariant::fromValue<uchar>(200)},
        {"char", QChar(0x263a)},
        {"string", QString::fromUtf8("/home/a b/Grüße, 日本;=x/")},
        {"string_blanks", "  lead and trail  "},
        {"string_at", "@at"},
        {"string_escapes", QString("quote\"back\\slash\ttab\nnl\r\a\b\f\v") + QChar(0x7f) + "1"},
        {"string_nul", QString("nul") + QChar(0) + "7x"},
        {"string_empty", ""},
        {"bytes", binary},
        {"strings", QStringList{"a", "b,c", "", " d ", "@e"}},
        {"strings_one", QStringList{"one"}},
        {"strings_none", QStringList{}},
        {"bytes_list", QVariant::fromValue(QByteArrayList{"a", "b"})},
        {"list", QVariantList{2.5f, QPointF(1, 2), "x", QVariantList{1, QSize(2, 3)}}},
        {"map", QVariantMap{{"a", 1}, {"b", QStringList{"x", "y"}}, {"c", QVariantList{QRect(1, 2, 3, 4)}}}},
        {"hash", QVariantHash{{"h", QColor(1, 2, 3)}}},
        {"invalid", QVariant()},
        {"point", QPoint(3, -4)},
        {"pointf", QPointF(1.5, -2.25)},
        {"rect", QRect(1, 2, 3, 4)},
        {"rectf", QRectF(1, 2, 3.5, 4)},
        {"size", QSize(5, 6)},
        {"sizef", QSizeF(5.5, 6)},
        {"line", QLine(1, 2, 3, 4)},
        {"linef", QLineF(1, 2, 3, 4.5)},
        {"date", QDate(2020, 1, 2)},
        {"time", QTime(13, 14, 15, 16)},
        {"datetime_local", QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7))},
        {"datetime_utc", QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC)},
        {"datetime_offset", QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::OffsetFromUTC, 3600)},
        {"datetime_zone", berlin},
        {"datetimes", QVariantList{berlin, 3}},
        {"url", QUrl("http://example.invalid/a?b=c")},
        {"locale", QLocale(QLocale::German, QLocale::Austria)},
        {"uuid", QUuid("{67c8770b-44f1-410a-ab9a-f9b5446f13ee}")},
        {"bits", QBitArray(10, true)},
        {"easing", bounce},
        {"regexp", QRegExp("a+[b]")},
        {"regular_expression", QRegularExpression("b+", QRegularExpression::CaseInsensitiveOption)},
        {"json_value", QJsonValue(3.5)},
        {"json_array", QJsonArray{1, "two"}},
        {"json_object", QJsonObject{{"k", true}}},
        {"json_document", QJsonDocument(QJsonObject{{"a", 1}})},
        {"font", QFont("FreeSans", 12)},
        {"color", QColor(10, 20, 30, 40)},
        {"polygon", QPolygon(QVector<QPoint>{QPoint(1, 2), QPoint(3, 4)})},
        {"polygonf", QPolygonF(QVector<QPointF>{QPointF(1.5, 2)})},
        {"key_sequence", QKeySequence("Ctrl+S")},
        {"text_length", QVariant::fromValue(QTextLength(QTextLength::FixedLength, 3))},
        {"transform", QTransform(1, 2, 3, 4, 5, 6)},
        {"matrix4x4", QMatrix4x4(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16)},
        {"vector2d", QVector2D(1, 2)},
        {"vector3d", QVector3D(1, 2, 3)},
        {"vector4d", QVector4D(1, 2, 3, 4)},
        {"quaternion", QQuaternion(1, 2, 3, 4)},
        {"Group/sub/key", "v"},
        {"General/key", "w"},
        {"key with space=%", 1},
        {QString::fromUtf8("ké€"), "x"},
    };
}

// A value as text, so that a failure shows what differs.
inline std::string shown(QVariant const& v)
{
    QByteArray bytes;
    {
        // Streaming the variant, not its content, also records type and null flag. The format is
        // the linked Qt's default, so compare texts made by the same Qt.
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << v;
    }
    // An invalid variant has a null type name, which std::string must not be given. Types without
    // a text form, such as QRect, leave the middle part empty and differ only in the hex.
    return std::string(v.typeName() != nullptr ? v.typeName() : "invalid") + " " + v.toString().toStdString() + " " +
           bytes.toHex().toStdString();
}

// Bytes as the INI text's escapes, each byte on its own ("\xNN"), for
// values made by hand.
inline QByteArray escaped(QByteArray const& bytes)
{
    QByteArray out;
    // The cast keeps 0xff as ff where char is signed. Small bytes get one digit (10 becomes \xa),
    // which stays unambiguous because the next byte starts with a backslash; a hex digit appended
    // after the result would not be.
    for (char const c : bytes)
        out += "\\x" + QByteArray::number(uchar(c), 16);
    return out;
}

}  // namespace test_support
