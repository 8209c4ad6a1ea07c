#pragma once

#include <QStringList>

// Everything below a folder, as paths relative to it, sorted: what a test
// compares to the tree it expects. Hidden and special entries count too,
// so a stray temporary file cannot pass unseen.
QStringList filesUnder(const QString &dir, bool withFolders = true);
