#pragma once

#include <QPixmap>
#include <QString>

// A picture of the program's own, drawn from its SVG at the size the file
// gives it, e.g. assetPixmap(":/assets/login-emblem.svg").
QPixmap assetPixmap(const QString &path);
