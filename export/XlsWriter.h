#pragma once

#include "TableSource.h"

#include <QIODevice>
#include <QList>
#include <QString>

// Writes Excel 97-2003 workbooks (.xls): BIFF8 records in a compound file,
// the format every spreadsheet program of the offices opens without asking.
// No Debian library writes BIFF8, so this small writer is our own; it writes
// texts only, which is all an export of displayed values needs.

// A text placed on a sheet; rows and columns count from 0.
struct XlsCell
{
    int row = 0;
    int column = 0;
    QString text;
    bool bold = false;
    // Only the horizontal part counts; none leaves Excel's "general".
    Qt::Alignment alignment = {};
};

struct XlsSheet
{
    // Made fit for Excel (at most 31 characters, none of []:*?/\, unique);
    // an empty name becomes "PlanN".
    QString name;
    // Any order; a later cell at the same position replaces an earlier one.
    QList<XlsCell> cells;
    // Widths in characters by column; a column without a positive width is
    // fitted to its texts.
    QList<int> columnWidths;
};

class XlsWriter
{
public:
    static constexpr int MaxRows = 65536;
    static constexpr int MaxColumns = 256;
    // Longer texts are cut: Excel holds no more in a cell.
    static constexpr int MaxTextLength = 32767;

    // The table's captions in bold, then its rows, every cell as its text.
    // A sheet holds at most MaxRows rows, so a larger table goes on as many
    // sheets "Plan1", "Plan2", ... as it needs, each starting with the
    // captions again.
    bool write(QIODevice *device, const TableSource &table);
    // A workbook of positioned texts; no sheet at all gives one empty sheet.
    bool write(QIODevice *device, const QList<XlsSheet> &sheets);

    QString errorString() const { return m_error; }

private:
    QString m_error;
};
