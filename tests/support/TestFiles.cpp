#include "TestFiles.h"

#include <QDir>
#include <QDirIterator>

QStringList filesUnder(const QString &dir, bool withFolders)
{
    QDir::Filters filters = QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
    if (withFolders)
        filters |= QDir::Dirs;
    QStringList out;
    QDirIterator it(dir, filters, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(dir).relativeFilePath(it.next());
    out.sort();
    return out;
}
