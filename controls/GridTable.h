#pragma once

#include "TableSource.h"

class DataGrid;

// The grid as the exporters read it: the visible columns in the user's
// order, every note as shown (groups expanded, the grid's sort and filter),
// the row colours of the grid.
class GridTable : public TableSource
{
public:
    explicit GridTable(const DataGrid &grid);

    int columnCount() const override { return int(m_columns.size()); }
    QString caption(int column) const override;
    int rowCount() const override;
    QString text(int row, int column) const override;
    Qt::Alignment alignment(int column) const override;
    QColor background(int row) const override;
    QColor foreground(int row) const override;

private:
    const DataGrid &m_grid;
    QList<int> m_columns;
};
