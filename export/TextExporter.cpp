/*
 * Builds one line at a time in a reused string and hands it to DeviceWriter as UTF-8, captions
 * first; finish() then decides success.
 */
#include "TextExporter.h"

#include "DeviceWriter.h"

namespace {

void appendField(QString &line, const QString &text)
{
    // Characters are replaced one by one, so a CR LF inside a text becomes two blanks.
    for (QChar c : text)
        line += (c == u'\t' || c == u'\r' || c == u'\n') ? QChar(u' ') : c;
}

} // namespace

bool TextExporter::write(QIODevice *device, const TableSource &table)
{
    m_error.clear();
    const int columns = table.columnCount();
    // A negative count still yields the caption line.
    const int rows = qMax(0, table.rowCount());
    DeviceWriter out(device);
    QString line;
    // Row -1 stands for the captions.
    for (int r = -1; r < rows; ++r) {
        line.clear();
        for (int c = 0; c < columns; ++c) {
            if (c > 0)
                line += u'\t';
            appendField(line, r < 0 ? table.caption(c) : table.text(r, c));
        }
        line += u"\r\n";
        out.write(line.toUtf8());
    }
    if (!out.finish()) {
        m_error = out.errorString();
        return false;
    }
    return true;
}
