#pragma once

#include "TableSource.h"

#include <QString>

class QIODevice;

// A table saved to a file as a spreadsheet, a web page or a text, the way
// a window saves its grid: the table is copied first (TableSnapshot), then
// written on a thread of its own while the window keeps painting and its
// timers keep running; the call returns when the file is complete.
namespace TableExport {

enum class Format { Xls, Html, Text };

// Replaces the file whole or not at all (writeFileSafely); any failure
// throws Failure with the reason. title is the web page's (HtmlExporter).
void save(const TableSource &table, Format format, const QString &path, const QString &title = QString());

// The format's writer straight on the table and device, where the caller is;
// false with *error set when it fails.
bool writeTo(QIODevice *device, const TableSource &table, Format format, const QString &title, QString *error);

} // namespace TableExport
