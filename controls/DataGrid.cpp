#include "DataGrid.h"

#include "DataSet.h"

#include <QCollator>
#include <QEvent>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

GridColumn::GridColumn(const QString &name, const QString &caption, const QString &field, int width, QObject *parent)
    : QObject(parent), caption(caption), field(field), width(width)
{
    setObjectName(name);
}

// --- model -------------------------------------------------------------------

GridModel::GridModel(QObject *parent) : QAbstractTableModel(parent) {}

void GridModel::setSource(DataSet *set, const QList<GridColumn *> &columns)
{
    beginResetModel();
    if (m_set)
        disconnect(m_set, nullptr, this, nullptr);
    m_set = set;
    m_columns = columns;
    rebind();
    endResetModel();
    // A data set is replaced whole, never edited, so a reset says it all.
    auto reset = [this] {
        beginResetModel();
        rebind();
        endResetModel();
    };
    connect(set, &DataSet::opened, this, reset);
    connect(set, &DataSet::closed, this, reset);
}

void GridModel::rebind()
{
    m_fields.clear();
    for (GridColumn *c : std::as_const(m_columns))
        m_fields << (m_set ? m_set->fieldIndex(c->field) : -1);
}

int GridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_set ? 0 : m_set->recordCount();
}

int GridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant GridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_set || index.row() >= m_set->recordCount())
        return {};
    const int field = m_fields.value(index.column(), -1);
    if (field < 0)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return m_set->displayText(index.row(), field);
    case SortRole:
        return m_set->value(index.row(), field);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(m_set->fieldDefs().at(field).alignment);
    default:
        return {};
    }
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < m_columns.size())
        return m_columns[section]->caption;
    return {};
}

// --- sorting -----------------------------------------------------------------

int GridSortModel::compare(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
    if (a.metaType() == QMetaType::fromType<Decimal>() && b.metaType() == QMetaType::fromType<Decimal>()) {
        const auto c = a.value<Decimal>() <=> b.value<Decimal>();
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (a.metaType().id() == QMetaType::QDate && b.metaType().id() == QMetaType::QDate) {
        const QDate x = a.toDate(), y = b.toDate();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.metaType().id() == QMetaType::LongLong && b.metaType().id() == QMetaType::LongLong) {
        const qlonglong x = a.toLongLong(), y = b.toLongLong();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    static const QCollator collator = [] {
        QCollator c;
        c.setNumericMode(true);
        return c;
    }();
    return collator.compare(a.toString(), b.toString());
}

bool GridSortModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const int c = compare(left.data(GridModel::SortRole), right.data(GridModel::SortRole));
    // Equal values keep the list's own order (newest first).
    return c != 0 ? c < 0 : left.row() < right.row();
}

// --- drawing -----------------------------------------------------------------

class DataGridDelegate : public QStyledItemDelegate
{
public:
    explicit DataGridDelegate(DataGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const DataGrid::Colors colors = m_grid->colorsAt(index.row());
        option->backgroundBrush = colors.background;
        option->palette.setColor(QPalette::Text, colors.text);
        option->palette.setColor(QPalette::HighlightedText, colors.text);
        option->palette.setColor(QPalette::Highlight, colors.background);
        // The callback's colours are the whole story: no selection overlay.
        option->state &= ~QStyle::State_Selected;
    }

private:
    DataGrid *m_grid;
};

// --- grid --------------------------------------------------------------------

DataGrid::DataGrid(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new QTreeView(this);
    m_view->setRootIsDecorated(false);
    m_view->setUniformRowHeights(true);
    m_view->setItemsExpandable(false);
    m_view->setAllColumnsShowFocus(true);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setAlternatingRowColors(false);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setItemDelegate(new DataGridDelegate(this));
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView *header = m_view->header();
    header->setSectionsMovable(true);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(-1, Qt::AscendingOrder);
    layout->addWidget(m_view);

    m_model = new GridModel(this);
    m_proxy = new GridSortModel(this);
    m_proxy->setSourceModel(m_model);
    m_proxy->setSortRole(GridModel::SortRole);
    m_proxy->setDynamicSortFilter(false);
    m_view->setModel(m_proxy);
    m_view->setSortingEnabled(true);

    m_view->viewport()->installEventFilter(this);
    connect(m_view, &QTreeView::doubleClicked, this, [this](const QModelIndex &i) {
        if (i.isValid())
            emit rowDoubleClicked();
    });
    connect(m_view, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { emit contextMenuRequested(m_view->viewport()->mapToGlobal(p)); });
    connect(header, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        if (m_fitting || logical >= m_columns.size())
            return;
        m_columns[logical]->width = std::max(10, size);
        fitColumns();
    });
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &cur) {
        DataSet *set = dataSet();
        if (!set || !cur.isValid())
            return;
        set->setRecNo(m_proxy->mapToSource(cur).row());
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        // A new list shows its own order from its first row.
        m_proxy->sort(-1);
        m_view->header()->setSortIndicator(-1, Qt::AscendingOrder);
        if (dataSet())
            syncFromDataSet(dataSet()->recNo());
        fitColumns();
    });
}

GridColumn *DataGrid::addColumn(const QString &name, const QString &caption, const QString &field, int width)
{
    auto *c = new GridColumn(name, caption, field, width, this);
    m_columns << c;
    if (dataSet())
        m_model->setSource(dataSet(), m_columns);
    return c;
}

void DataGrid::setDataSet(DataSet *set)
{
    if (dataSet())
        disconnect(dataSet(), nullptr, this, nullptr);
    m_model->setSource(set, m_columns);
    connect(set, &DataSet::currentChanged, this, [this](int row) {
        if (m_follow)
            syncFromDataSet(row);
    });
    fitColumns();
}

void DataGrid::syncFromDataSet(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    const QModelIndex target = m_proxy->mapFromSource(m_model->index(row, 0));
    if (target.row() != m_view->currentIndex().row())
        m_view->setCurrentIndex(target);
}

void DataGrid::sortByColumn(int column, Qt::SortOrder order)
{
    m_view->sortByColumn(column, order);
}

int DataGrid::shownRowCount() const { return m_proxy->rowCount(); }

int DataGrid::dataRowAt(int place) const
{
    return m_proxy->mapToSource(m_proxy->index(place, 0)).row();
}

QString DataGrid::displayText(int place, int column) const
{
    return m_proxy->index(place, column).data().toString();
}

DataGrid::Colors DataGrid::colorsAt(int place) const
{
    const bool current = m_view->currentIndex().isValid() && m_view->currentIndex().row() == place;
    if (m_customDraw)
        return m_customDraw(dataRowAt(place), place, current);
    return {palette().color(QPalette::Base), palette().color(QPalette::Text)};
}

void DataGrid::fitColumns()
{
    const int available = m_view->viewport()->width();
    int total = 0;
    for (GridColumn *c : std::as_const(m_columns))
        total += c->width;
    if (available <= 0 || total <= 0)
        return;
    m_fitting = true;
    int used = 0;
    for (int i = 0; i < m_columns.size(); ++i) {
        const bool last = i == m_columns.size() - 1;
        const int w = last ? available - used : m_columns[i]->width * available / total;
        m_view->header()->resizeSection(i, std::max(w, 10));
        used += w;
    }
    m_fitting = false;
}

bool DataGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view->viewport() && event->type() == QEvent::Resize)
        fitColumns();
    return QWidget::eventFilter(watched, event);
}
