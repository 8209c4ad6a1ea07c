#pragma once

#include <QFont>
#include <QStringList>

// The program's fonts by the names its windows ask for, with close
// fallbacks for machines that lack them.
inline QFont uiFont(const QString &family, int pixelOrPointSize, bool bold = false, bool pixels = false)
{
    QFont f;
    QStringList families{family};
    if (family == QLatin1String("Lucida Console") || family == QLatin1String("Courier New"))
        families << QStringLiteral("DejaVu Sans Mono") << QStringLiteral("Liberation Mono") << QStringLiteral("Monospace");
    else
        families << QStringLiteral("DejaVu Sans") << QStringLiteral("Liberation Sans") << QStringLiteral("Sans Serif");
    f.setFamilies(families);
    if (pixels)
        f.setPixelSize(pixelOrPointSize);
    else
        f.setPointSize(pixelOrPointSize);
    f.setBold(bold);
    return f;
}
