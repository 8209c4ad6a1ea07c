#include "TableExport.h"

#include "HtmlExporter.h"
#include "LongWork.h"
#include "SafeFile.h"
#include "TableSnapshot.h"
#include "TextExporter.h"
#include "XlsWriter.h"

namespace TableExport {

bool writeTo(QIODevice *device, const TableSource &table, Format format, const QString &title, QString *error)
{
    switch (format) {
    case Format::Xls: {
        XlsWriter w;
        const bool ok = w.write(device, table);
        *error = w.errorString();
        return ok;
    }
    case Format::Html: {
        HtmlExporter w;
        const bool ok = w.write(device, table, title);
        *error = w.errorString();
        return ok;
    }
    case Format::Text: {
        TextExporter w;
        const bool ok = w.write(device, table);
        *error = w.errorString();
        return ok;
    }
    }
    return false;
}

namespace {

void write(const TableSource &table, Format format, const QString &path, const QString &title)
{
    writeFileSafely(path, [&](QIODevice *device, QString *error) { return writeTo(device, table, format, title, error); });
}

} // namespace

void save(const TableSource &table, Format format, const QString &path, const QString &title)
{
    // Off the GUI thread nobody waits on this one: the table is written
    // where it is.
    if (!LongWork::onEventLoopThread()) {
        write(table, format, path, title);
        return;
    }
    // The grid may only be read here; the writer gets the copy.
    const TableSnapshot snapshot(table);
    LongWork::runAside([&] { write(snapshot, format, path, title); });
}

} // namespace TableExport
