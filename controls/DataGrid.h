#pragma once

#include "ColumnKeys.h"
#include "GridFilter.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>

class DataSet;
class QTreeView;
class QLabel;
class QToolButton;
class DataGrid;
class GroupingModel;
class GridHeader;
class GroupByBox;

// One column of a grid: a field of the data set under a caption, with a
// starting width that acts as its share of the grid's width.
class GridColumn : public QObject
{
    Q_OBJECT
public:
    GridColumn(const QString &name, const QString &caption, const QString &field, int width, QObject *parent);

    QString caption;
    QString field;
    int width;
};

// The grid's columns over the rows of a data set, in the set's own order.
// DisplayRole is the field's display text; SortRole the raw value.
class GridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Roles { SortRole = Qt::UserRole + 1 };

    explicit GridModel(QObject *parent = nullptr);
    void setSource(DataSet *set, const QList<GridColumn *> &columns);
    DataSet *dataSet() const { return m_set; }
    int fieldOf(int column) const { return m_fields.value(column, -1); }

    // Rows in the grid's sort order: the data set's row at each place,
    // and back. Sorting keys are read once per sort, so 100,000 rows sort
    // in a blink; equal values keep the list's own order.
    void sortRows(int column, Qt::SortOrder order);
    int dataRow(int modelRow) const { return m_order.empty() ? modelRow : m_order[size_t(modelRow)]; }
    int modelRow(int dataRow) const { return m_place.empty() ? dataRow : m_place[size_t(dataRow)]; }
    // A column's keys, read once from the set and kept until it changes;
    // rows are the set's (dataRow). Null for a column without a field.
    std::shared_ptr<const ColumnKeys> keys(int column);
    // The same when already read; never reads.
    std::shared_ptr<const ColumnKeys> cachedKeys(int column) const;
    // Which rows of the set the filter keeps, by the columns' keys where
    // they tell and by the values otherwise; empty when a filtered column
    // has no field.
    std::vector<char> accepted(const GridFilter &filter) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void rebind();
    void forgetOrder();
    QPointer<DataSet> m_set;
    std::map<int, std::shared_ptr<const ColumnKeys>> m_keys; // by field
    int m_generation = 0; // counts the set's replacements
    QList<GridColumn *> m_columns;
    QList<int> m_fields;
    std::vector<int> m_order; // empty: the list's own order
    std::vector<int> m_place;
};

// Keeps the rows the grid's filter accepts; a sort request goes on to the
// grid's model. compare() is the order of raw values the whole grid uses:
// dates as dates, decimals as numbers, texts by the workstation's
// collation, empty values first.
class GridFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    static int compare(const QVariant &a, const QVariant &b);

    GridFilter &filter() { return m_filter; }
    const GridFilter &filter() const { return m_filter; }
    // Sorting is the source model's; this model only filters.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    // A full invalidation: removing rows range by range costs O(n²) on big
    // lists. The rows kept are worked out once, on the model's keys.
    void refilter();
    // Forgets the rows worked out: the list is being replaced.
    void forgetAccepted() { m_accepted.clear(); }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    GridFilter m_filter;
    std::vector<char> m_accepted; // by the set's row; empty: asked row by row
};

// A data grid over a data set: whole-row selection, no grid lines, no row
// indicator, columns that share the width; sorting by a header click,
// grouping by dragging a header into the box above the headers, filtering
// from each header's drop-down button, moving, resizing and hiding
// columns. Its current row is the data set's current row, both ways, and
// the colours of each data row come from a callback as cells are drawn.
// Everything works on the rows in memory.
class DataGrid : public QWidget
{
    Q_OBJECT
public:
    struct Colors
    {
        QColor background;
        QColor text;
    };
    // Row of the data set, its place among the shown rows, whether current.
    using CustomDrawCell = std::function<Colors(int dataRow, int place, bool current)>;

    explicit DataGrid(QWidget *parent = nullptr);

    GridColumn *addColumn(const QString &name, const QString &caption, const QString &field, int width);
    const QList<GridColumn *> &columns() const { return m_columns; }
    int columnOf(const QString &caption) const;
    void setDataSet(DataSet *set);
    DataSet *dataSet() const { return m_model->dataSet(); }
    void setCustomDrawCell(CustomDrawCell fn) { m_customDraw = std::move(fn); }
    // Group rows of this column show "prefix" and their number of rows.
    void setGroupCountSummary(int column, const QString &prefix);

    QTreeView *view() const { return m_view; }
    GridHeader *header() const { return m_header; }
    GroupByBox *groupByBox() const { return m_groupBox; }
    GroupingModel *grouping() const { return m_groups; }
    GridFilterModel *proxy() const { return m_proxy; }
    QLabel *filterText() const { return m_filterText; }

    // Data rows as shown, every group expanded, in the grid's order.
    int shownRowCount() const;
    int dataRowAt(int place) const;
    QString displayText(int place, int column) const;
    Colors colorsAt(int place) const;
    // The row's colours as if it were not the current one.
    Colors rowStyle(int place) const;
    // Visible columns, left to right as the user arranged them.
    QList<int> visibleColumns() const;

    void sortByColumn(int column, Qt::SortOrder order);
    void groupBy(int column);
    void ungroup(int column);
    QList<int> groupedColumns() const;

    void setColumnFilter(int column, const ColumnFilter &filter);
    void clearColumnFilter(int column);
    void clearFilter();
    const GridFilter &filter() const { return m_proxy->filter(); }
    // The entries of a column's filter drop-down: the four fixed ones, then
    // the column's distinct displayed values in value order.
    QStringList filterDropDownEntries(int column) const;
    // Acts on one entry of the drop-down (by its place in the list).
    void chooseFilterDropDownEntry(int column, int entry);
    void openFilterDropDown(int column, const QPoint &globalPos);
    void openCustomFilter(int column);
    void openCustomization();

    // While frozen the grid does not follow the data set's current row;
    // unfreezing shows the data set's current row again.
    void setFollowsCurrent(bool follows);

signals:
    void rowDoubleClicked();
    // A double click where no row is: an empty grid or below the last row.
    void emptyDoubleClicked();
    void contextMenuRequested(const QPoint &globalPos);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitColumns();
    void syncFromDataSet(int row);
    void filterChanged();
    QString captionOf(int column) const;

    QTreeView *m_view;
    GridHeader *m_header;
    GroupByBox *m_groupBox;
    QWidget *m_filterBar;
    QLabel *m_filterText;
    QToolButton *m_clearFilter;
    GridModel *m_model;
    GridFilterModel *m_proxy;
    GroupingModel *m_groups;
    int m_groupCountColumn = -1; // the column whose groups show a count
    QList<GridColumn *> m_columns;
    CustomDrawCell m_customDraw;
    bool m_follow = true;
    bool m_fitting = false;

    friend class DataGridDelegate;
};
