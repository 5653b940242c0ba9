#pragma once
// Writes a QString to a standard stream as its UTF-8 bytes, so that file
// paths can go into console texts.

#include <QString>

#include <ostream>

inline std::ostream& operator<<(std::ostream& out, QString const& text)
{
    QByteArray const bytes = text.toUtf8();
    return out.write(bytes.constData(), bytes.size());
}
