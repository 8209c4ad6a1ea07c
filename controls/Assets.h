#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// A picture of the program's own, drawn from its SVG at the size the file
// gives it, e.g. assetPixmap(":/assets/login-emblem.svg").
QPixmap assetPixmap(const QString &path);

// The same picture as an icon, drawn anew at every size asked of it.
QIcon assetIcon(const QString &path);
