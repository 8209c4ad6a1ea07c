#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

// Writes a Compound File Binary container (version 3, 512-byte sectors)
// holding one stream beside the root storage: all an Excel 97-2003 workbook
// needs. Written here rather than taken from a library because no packaged
// one fits without dragging in a larger stack (libgsf brings GLib) for what
// is a fixed, small layout.
//
// The stream must be at least 4096 bytes long: shorter streams would belong
// in the mini stream, which this writer does not produce. Padding is the
// caller's business, because only the caller knows whether its format
// tolerates trailing zeros.
namespace CompoundFile {

constexpr qsizetype MinimumStreamSize = 4096;

bool write(QIODevice *device, const QString &streamName, const QByteArray &stream, QString *error);

} // namespace CompoundFile
