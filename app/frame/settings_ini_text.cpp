// Qt's INI text of the settings, made in memory.
#include "frame/settings_file_parts.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QMap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QVariant>

#include <cstring>

namespace settings_file::detail {

// ---------------------------------------------------------------- Qt's text
//
// The text of a checked write is made in memory, as Qt 5's INI writer makes
// the text of a new file (sections and the keys of each in the order of
// their names, Qt's escapes, no text codec): no byte of it goes to a drive
// or into a shared folder before it is the file's, and nothing of it is
// left for anyone when a write is killed. Qt's own reader reads it back
// (read_through_qt) before it is written.

char const hex_digits[] = "0123456789ABCDEF";

void escaped_key(QString const& key, QByteArray& out)
{
    for (QChar const c : key) {
        ushort const ch = c.unicode();
        if (ch == '/') {
            out += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
                   ch == '-' || ch == '.') {
            out += char(ch);
        } else if (ch <= 0xFF) {
            out += '%';
            out += hex_digits[ch / 16];
            out += hex_digits[ch % 16];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += hex_digits[(ch >> shift) & 0xF];
        }
    }
}

void escaped_string(QString const& text, QByteArray& out)
{
    static char const controls[] = "\a\b\f\n\r\t\v";
    int const start = out.size();
    out.reserve(start + text.size() * 3 / 2);
    bool quoted = false;
    bool escape_next_if_digit = false;
    for (QChar const c : text) {
        uint const ch = c.unicode();
        quoted = quoted || ch == ';' || ch == ',' || ch == '=';
        // A digit after a numeric escape would be read as part of it.
        bool const hex_digit = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
        if (escape_next_if_digit && hex_digit) {
            out += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        char const* const control = ch != 0 && ch < 0x20 ? std::strchr(controls, int(ch)) : nullptr;
        escape_next_if_digit = ch == 0 || (control == nullptr && (ch <= 0x1F || ch >= 0x7F));
        if (control != nullptr)
            (out += '\\') += "abfnrtv"[control - controls];
        else if (ch == 0)
            out += "\\0";
        else if (ch == '"' || ch == '\\')
            (out += '\\') += char(ch);
        else if (escape_next_if_digit)
            out += "\\x" + QByteArray::number(ch, 16);
        else
            out += char(ch);
    }
    if (quoted || (start < out.size() && (out.at(start) == ' ' || out.at(out.size() - 1) == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

QString value_string(QVariant const& value)
{
    switch (value.userType()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray: {
        QByteArray const bytes = value.toByteArray();
        return QLatin1String("@ByteArray(") + QLatin1String(bytes.constData(), bytes.size()) + QLatin1Char(')');
    }
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Double:
    case QMetaType::QKeySequence: {
        QString text = value.toString();
        if (text.contains(QChar::Null))
            return QLatin1String("@String(") + text + QLatin1Char(')');
        if (text.startsWith(QLatin1Char('@')))
            text.prepend(QLatin1Char('@'));
        return text;
    }
    case QMetaType::QRect: {
        QRect const r = value.toRect();
        return QString::asprintf("@Rect(%d %d %d %d)", r.x(), r.y(), r.width(), r.height());
    }
    case QMetaType::QSize: {
        QSize const s = value.toSize();
        return QString::asprintf("@Size(%d %d)", s.width(), s.height());
    }
    case QMetaType::QPoint: {
        QPoint const p = value.toPoint();
        return QString::asprintf("@Point(%d %d)", p.x(), p.y());
    }
    default: {
        bool const date_time = value.userType() == QMetaType::QDateTime;
        QByteArray streamed;
        {
            QDataStream out(&streamed, QIODevice::WriteOnly);
            out.setVersion(date_time ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            out << value;
        }
        return QLatin1String(date_time ? "@DateTime(" : "@Variant(") +
               QLatin1String(streamed.constData(), streamed.size()) + QLatin1Char(')');
    }
    }
}

// A value as it stands in the text: two values that give the same text
// are written alike.
QByteArray value_text(QVariant const& value)
{
    QByteArray text;
    // A list of one item is written as a value of its own kind.
    if (value.userType() == QMetaType::QStringList ||
        (value.userType() == QMetaType::QVariantList && value.toList().size() != 1)) {
        QVariantList const items = value.toList();
        if (items.isEmpty())
            text += "@Invalid()";
        for (int n = 0; n < items.size(); ++n) {
            if (n != 0)
                text += ", ";
            escaped_string(value_string(items.at(n)), text);
        }
    } else {
        escaped_string(value_string(value), text);
    }
    return text;
}

// A key as a store of Qt's takes it: without slashes at its ends or
// doubled ones.
QString normalized_key(QString const& key)
{
    QString out;
    out.reserve(key.size());
    bool after_slash = true;
    for (QChar const c : key) {
        if (c == QLatin1Char('/')) {
            if (!after_slash)
                out += c;
            after_slash = true;
        } else {
            out += c;
            after_slash = false;
        }
    }
    if (out.endsWith(QLatin1Char('/')))
        out.chop(1);
    return out;
}

// Qt's INI text of the keys and values, as a new store of Qt's given them
// one after the other writes it (an empty key it does not take).
QByteArray ini_text(QSettings::SettingsMap const& map)
{
    QMap<QString, QSettings::SettingsMap> sections;
    QSettings::SettingsMap keys;
    for (auto i = map.constBegin(); i != map.constEnd(); ++i)
        if (!i.key().isEmpty())
            keys.insert(normalized_key(i.key()), i.value());
    for (auto i = keys.constBegin(); i != keys.constEnd(); ++i) {
        int const slash = i.key().indexOf(QLatin1Char('/'));
        if (slash == -1)
            sections[QString()].insert(i.key(), i.value());
        else
            sections[i.key().left(slash)].insert(i.key().mid(slash + 1), i.value());
    }
    QByteArray text;
    for (auto section = sections.constBegin(); section != sections.constEnd(); ++section) {
        QByteArray header;
        escaped_key(section.key(), header);
        if (header.isEmpty())
            header = "[General]";
        else if (qstricmp(header.constData(), "general") == 0)
            header = "[%General]";
        else
            header = '[' + header + ']';
        if (section != sections.constBegin())
            text += '\n';
        text += header + '\n';
        for (auto i = section.value().constBegin(); i != section.value().constEnd(); ++i) {
            escaped_key(i.key(), text);
            text += '=' + value_text(i.value()) + '\n';
        }
    }
    return text;
}

}  // namespace settings_file::detail
