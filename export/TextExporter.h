#pragma once

#include "TableSource.h"

#include <QIODevice>
#include <QString>

// Writes a table as plain text: the captions, then one line per row, the
// columns separated by a tab. UTF-8 without a byte order mark; lines end with
// CR LF because the offices open these files in Windows' Notepad, whose older
// versions show a file of bare LFs as one long line. A tab, CR or LF inside a
// text becomes a blank, so every line stays one row and every tab a column
// boundary.
class TextExporter
{
public:
    bool write(QIODevice *device, const TableSource &table);
    QString errorString() const { return m_error; }

private:
    QString m_error;
};
