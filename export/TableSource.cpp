/*
 * Gives sources plain defaults, left-aligned and uncoloured, and a table in memory that overrides
 * them with what its caller appended. Columns and rows sit in separate lists, so they may be added
 * in any order.
 */
#include "TableSource.h"

Qt::Alignment TableSource::alignment(int) const
{
    return Qt::AlignLeft;
}

QColor TableSource::background(int) const
{
    return {};
}

QColor TableSource::foreground(int) const
{
    return {};
}

void MemoryTable::addColumn(const QString &caption, Qt::Alignment alignment)
{
    m_columns.append({caption, alignment});
}

void MemoryTable::addRow(const QStringList &texts, const QColor &background, const QColor &foreground)
{
    m_rows.append({texts, background, foreground});
}

int MemoryTable::columnCount() const
{
    return int(m_columns.size());
}

QString MemoryTable::caption(int column) const
{
    return m_columns.at(column).caption;
}

int MemoryTable::rowCount() const
{
    return int(m_rows.size());
}

QString MemoryTable::text(int row, int column) const
{
    // value() gives an empty string past the end of the texts; the row itself must exist, as at()
    // requires a valid index.
    return m_rows.at(row).texts.value(column);
}

Qt::Alignment MemoryTable::alignment(int column) const
{
    return m_columns.at(column).alignment;
}

QColor MemoryTable::background(int row) const
{
    return m_rows.at(row).background;
}

QColor MemoryTable::foreground(int row) const
{
    return m_rows.at(row).foreground;
}
