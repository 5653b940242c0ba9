/*
 * Compares two folders by canonical path, or by text when either is missing.
 */
#include "output/same_folder.h"

#include <QDir>
#include <QFileInfo>

bool same_folder(QString const& a, QString const& b)
{
    // An empty text would otherwise stand for the working directory.
    if (a.isEmpty() || b.isEmpty())
        return false;
    QString const ca = QFileInfo(a).canonicalFilePath();
    QString const cb = QFileInfo(b).canonicalFilePath();
    // Two missing folders both have empty canonical paths, which would match.
    if (ca.isEmpty() || cb.isEmpty())
        return QDir::cleanPath(QDir(a).absolutePath()) == QDir::cleanPath(QDir(b).absolutePath());
    return ca == cb;
}
