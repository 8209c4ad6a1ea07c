#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QWidget>
#include <functional>

class DataSet;
class QTreeView;
class DataGrid;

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

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void rebind();
    QPointer<DataSet> m_set;
    QList<GridColumn *> m_columns;
    QList<int> m_fields;
};

// Sorts by the raw values: dates as dates, decimals as numbers, texts by the
// workstation's collation; empty values first.
class GridSortModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    static int compare(const QVariant &a, const QVariant &b);

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
};

// A data grid: whole-row selection, no grid lines, no row indicator,
// columns that share the width, sorting by a header click, movable and
// resizable columns. Its current row is the data set's current row, both
// ways. The colours of each row come from a callback, as cells are drawn.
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
    void setDataSet(DataSet *set);
    DataSet *dataSet() const { return m_model->dataSet(); }
    void setCustomDrawCell(CustomDrawCell fn) { m_customDraw = std::move(fn); }

    QTreeView *view() const { return m_view; }
    GridSortModel *proxy() const { return m_proxy; }

    // Shown rows, in the grid's order.
    int shownRowCount() const;
    int dataRowAt(int place) const;
    QString displayText(int place, int column) const;
    Colors colorsAt(int place) const;

    // While frozen the grid does not follow the data set's current row.
    void setFollowsCurrent(bool follows) { m_follow = follows; }

    void sortByColumn(int column, Qt::SortOrder order);

signals:
    void rowDoubleClicked();
    void contextMenuRequested(const QPoint &globalPos);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitColumns();
    void syncFromDataSet(int row);

    QTreeView *m_view;
    GridModel *m_model;
    GridSortModel *m_proxy;
    QList<GridColumn *> m_columns;
    CustomDrawCell m_customDraw;
    bool m_follow = true;
    bool m_fitting = false;

    friend class DataGridDelegate;
};
