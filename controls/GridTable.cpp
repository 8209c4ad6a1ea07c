#include "GridTable.h"

#include "DataGrid.h"
#include "DataSet.h"

GridTable::GridTable(const DataGrid &grid) : m_grid(grid), m_columns(grid.visibleColumns()) {}

QString GridTable::caption(int column) const { return m_grid.columns().at(m_columns[column])->caption; }
int GridTable::rowCount() const { return m_grid.shownRowCount(); }
QString GridTable::text(int row, int column) const { return m_grid.displayText(row, m_columns[column]); }

Qt::Alignment GridTable::alignment(int column) const
{
    const DataSet *set = m_grid.dataSet();
    const int field = set ? set->fieldIndex(m_grid.columns().at(m_columns[column])->field) : -1;
    return field < 0 ? Qt::AlignLeft : set->fieldDefs().at(field).alignment & Qt::AlignHorizontal_Mask;
}

// The row's own style; the highlight of the current row is not part of it.
QColor GridTable::background(int row) const { return m_grid.rowStyle(row).background; }
QColor GridTable::foreground(int row) const { return m_grid.rowStyle(row).text; }
