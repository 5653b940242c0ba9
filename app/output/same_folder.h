#pragma once
// Whether two folder texts name the same folder: links, "./" and ".." are
// resolved; folders that do not exist are compared as cleaned absolute paths.

#include <QString>

bool same_folder(QString const& a, QString const& b);
