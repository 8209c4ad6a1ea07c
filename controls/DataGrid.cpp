/*
 * Shows the rows of a data set as a sortable, filterable, groupable tree. Rows pass through three
 * stacked models: GridModel reads the cells and holds the sort order, GridFilterModel drops the
 * rows the filter refuses, and GroupingModel feeds the view. A row therefore has three numbers,
 * its row in the data set, its place in the sort order and its place among the shown rows, and
 * they must be converted when crossing from one model to another. Column keys speed up sorting,
 * filtering and grouping; they are cached per field and read before a reset of the tree begins.
 * The current row travels both ways between view and data set.
 */
#include "DataGrid.h"

#include "LongWork.h"

#include "DataSet.h"
#include "FilterDialog.h"
#include "GridHeader.h"
#include "GroupingModel.h"

#include <QCollator>
#include <QEvent>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QListWidget>
#include <QToolButton>
#include <QHBoxLayout>
#include <QShowEvent>
#include <numeric>
#include <set>

GridColumn::GridColumn(const QString &name, const QString &captionText, const QString &fieldName, int startWidth,
                       QObject *parent)
    : QObject(parent), caption(captionText), field(fieldName), width(startWidth)
{
    setObjectName(name);
}

// --- model -------------------------------------------------------------------

GridModel::GridModel(QObject *parent) : QAbstractTableModel(parent) {}

void GridModel::setSource(DataSet *set, const QList<GridColumn *> &columns)
{
    beginResetModel();
    // addColumn() passes the same set again for each late column; without this disconnect, one
    // opening of the set would reset the model several times.
    if (m_set)
        disconnect(m_set, nullptr, this, nullptr);
    m_set = set;
    m_columns = columns;
    // Fields and order are renewed inside the reset, so whoever reads the model on modelReset
    // finds the new bindings and no order made for the old rows.
    rebind();
    forgetOrder();
    endResetModel();
    // A data set is replaced whole, never edited, so a reset says it all.
    auto reset = [this] {
        beginResetModel();
        rebind();
        forgetOrder();
        endResetModel();
    };
    connect(set, &DataSet::opened, this, reset);
    connect(set, &DataSet::closed, this, reset);
}

// An order or a key belongs to one particular list of rows; kept past a replacement, it could
// point beyond the end of a shorter list. The raised generation tells a keys() or sortRows() still
// waiting for its work that its result is out of date.
void GridModel::forgetOrder()
{
    m_order.clear();
    m_place.clear();
    m_keys.clear();
    ++m_generation;
}

namespace {

// Beyond this many rows, reading keys and sorting go to a thread of their
// own while the window repaints (input held back), as statements do.
constexpr int AsideRows = 20000;

// Callers capture locals by reference and use the result on the next line, so both branches must
// have finished the work on return. 19,999 rows are handled in place, 20,000 go aside.
void maybeAside(int rows, const std::function<void()> &work)
{
    if (rows >= AsideRows)
        LongWork::runAside(work);
    else
        work();
}

} // namespace

// The cache goes by field, so two columns on one field share their keys. The result is null for a
// column without a field and also when the list was replaced during the read, so callers must
// check it.
std::shared_ptr<const ColumnKeys> GridModel::keys(int column)
{
    const int field = m_fields.value(column, -1);
    if (field < 0 || !m_set)
        return {};
    if (const auto it = m_keys.find(field); it != m_keys.end())
        return it->second;
    // The cells are shared, not copied: a set replaced meanwhile keeps them whole.
    const QVector<QVariant> cells = m_set->cells();
    const int width = m_set->fieldCount(), rows = m_set->recordCount();
    // The list can be replaced while the keys are read aside. The number noted here reveals that
    // afterwards, and the outdated keys are then dropped instead of being cached for the new list.
    const int generation = m_generation;
    std::shared_ptr<const ColumnKeys> made;
    maybeAside(rows, [&] { made = std::make_shared<const ColumnKeys>(cells, width, rows, field); });
    if (generation != m_generation)
        return {};
    m_keys[field] = made;
    return made;
}

std::shared_ptr<const ColumnKeys> GridModel::cachedKeys(int column) const
{
    // A column without a field looks up -1, which keys() never stores, so it gets null like a
    // column not read yet.
    const auto it = m_keys.find(m_fields.value(column, -1));
    return it == m_keys.end() ? nullptr : it->second;
}

// Keeps m_fields parallel to m_columns, with -1 everywhere while there is no set. It has to run
// whenever the columns or the set change, since the other methods look up fields by column here.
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
    // The index counts places in the sort order, while the set knows only its own rows; from here
    // on row is the set's.
    const int row = dataRow(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return m_set->displayText(row, field);
    case SortRole:
        return m_set->value(row, field);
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

int GridFilterModel::compare(const QVariant &a, const QVariant &b)
{
    return ColumnKeys::compareValues(a, b);
}

// The base class's sort is not called, so the proxy keeps the source's order and rows are ordered
// in one place only.
void GridFilterModel::sort(int column, Qt::SortOrder order)
{
    if (auto *m = qobject_cast<GridModel *>(sourceModel()))
        m->sortRows(column, order);
}

// Sorts by building a permutation; the set's rows never move. Column -1, or a column without a
// field, leaves the permutation empty, which dataRow() and modelRow() read as the set's own order.
void GridModel::sortRows(int column, Qt::SortOrder order)
{
    std::vector<int> sorted;
    if (column >= 0 && m_fields.value(column, -1) >= 0 && m_set) {
        const int generation = m_generation;
        const std::shared_ptr<const ColumnKeys> k = keys(column);
        if (!k || generation != m_generation)
            return; // the list was replaced meanwhile: its own order stands
        // Equal values keep the list's own order (newest first) either way.
        maybeAside(k->rows(), [&] { sorted = k->sorted(order); });
        // Sorting aside also gives the list time to be replaced; an order for the old rows must
        // not be installed over the new ones.
        if (generation != m_generation)
            return;
    }
    emit layoutAboutToBeChanged();
    m_order = std::move(sorted);
    // m_place is the inverse of m_order and must change together with it. With m_order {2, 0, 1},
    // the set's row 2 comes first, and m_place becomes {1, 2, 0}: row 0 stands at place 1, row 1
    // at place 2, row 2 at place 0.
    m_place.assign(m_order.size(), 0);
    for (size_t i = 0; i < m_order.size(); ++i)
        m_place[size_t(m_order[i])] = int(i);
    emit layoutChanged();
}

// The flags go by the set's row, not by the sorted place, so they stay valid when the user sorts
// again. Filters of different columns are combined with "and": a row refused by one column is
// skipped for the rest.
std::vector<char> GridModel::accepted(const GridFilter &filter) const
{
    const int rows = m_set ? m_set->recordCount() : 0;
    std::vector<char> ok(size_t(rows), 1);
    for (auto it = filter.columns().cbegin(); it != filter.columns().cend(); ++it) {
        const int field = m_fields.value(it.key(), -1);
        if (field < 0)
            return {};
        const std::shared_ptr<const ColumnKeys> k = cachedKeys(it.key());
        const ColumnFilter &f = it.value();
        for (int r = 0; r < rows; ++r) {
            if (!ok[size_t(r)])
                continue;
            // The display text is made only if a condition asks for it, and at most once per row
            // and column even when both conditions do.
            std::optional<QString> shown;
            const auto one = [&](const FilterCondition &c) {
                // An empty answer means that the key cannot decide this condition; the raw value
                // and, if needed, the shown text then decide it.
                if (k)
                    if (const std::optional<bool> typed = GridFilter::matchesKey(c, *k, r))
                        return *typed;
                return GridFilter::matches(c, m_set->value(r, field), [&] {
                    if (!shown)
                        shown = m_set->displayText(r, field);
                    return *shown;
                });
            };
            ok[size_t(r)] = GridFilter::joined(f, one);
        }
    }
    return ok;
}

// Must follow each change of the filter, or the old flags would go on deciding. An empty filter
// leaves no flags, and filterAcceptsRow() then lets each row through.
void GridFilterModel::refilter()
{
    m_accepted.clear();
    if (auto *m = qobject_cast<GridModel *>(sourceModel()); m && !m_filter.isEmpty())
        m_accepted = m->accepted(m_filter);
    invalidate();
}

bool GridFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    if (m_filter.isEmpty())
        return true;
    if (!m_accepted.empty()) {
        // sourceRow is a sorted place and the flags go by the set's row, so it is translated
        // first: with the order {2, 0, 1}, place 0 asks flag 2.
        const int row = static_cast<const GridModel *>(sourceModel())->dataRow(sourceRow);
        return row >= 0 && size_t(row) < m_accepted.size() && m_accepted[size_t(row)];
    }
    // Reached when the flags are empty, for example after a new list made forgetAccepted() drop
    // them while the filter stayed. Each row is then judged by its cells, read through the model.
    QAbstractItemModel *src = sourceModel();
    return m_filter.accepts([&](int c) { return src->index(sourceRow, c).data(GridModel::SortRole); },
                            [&](int c) { return src->index(sourceRow, c).data().toString(); });
}

// --- drawing -----------------------------------------------------------------

class DataGridDelegate : public QStyledItemDelegate
{
public:
    explicit DataGridDelegate(DataGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

protected:
    // Runs for each cell drawn, so a custom colour callback must be quick. Group rows take the
    // button colours in bold; data rows ask colorsAt() with their place among the shown rows.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        DataGrid::Colors colors;
        if (m_grid->m_groups->isGroup(index)) {
            colors = {m_grid->palette().color(QPalette::Button), m_grid->palette().color(QPalette::ButtonText)};
            option->font.setBold(true);
        } else {
            colors = m_grid->colorsAt(m_grid->m_groups->placeOf(index));
        }
        option->backgroundBrush = colors.background;
        // The highlight roles get the same colours as the plain ones, so a selected row looks just
        // as the callback wants it.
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
    layout->setSpacing(0);

    m_groupBox = new GroupByBox(this);
    m_groupBox->setObjectName(QStringLiteral("groupByBox"));
    layout->addWidget(m_groupBox);

    m_view = new QTreeView(this);
    m_header = new GridHeader(m_view);
    m_view->setHeader(m_header);
    m_view->setRootIsDecorated(false);
    m_view->setUniformRowHeights(true);
    m_view->setAllColumnsShowFocus(true);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setAlternatingRowColors(false);
    // fitColumns() shares the viewport's width among the visible columns, so there is normally
    // nothing to scroll to sideways.
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setItemDelegate(new DataGridDelegate(this));
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    m_header->setSectionsMovable(true);
    m_header->setStretchLastSection(false);
    m_header->setSectionResizeMode(QHeaderView::Interactive);
    m_header->setSortIndicatorShown(true);
    // Enabling sorting below sorts at once by the indicated section; with -1 that request means
    // the set's own order instead of the first column.
    m_header->setSortIndicator(-1, Qt::AscendingOrder);
    layout->addWidget(m_view, 1);

    m_filterBar = new QWidget(this);
    m_filterBar->setObjectName(QStringLiteral("filterBar"));
    auto *bar = new QHBoxLayout(m_filterBar);
    bar->setContentsMargins(4, 1, 4, 1);
    m_clearFilter = new QToolButton(m_filterBar);
    m_clearFilter->setObjectName(QStringLiteral("clearFilter"));
    m_clearFilter->setText(QStringLiteral("✕"));
    m_clearFilter->setAutoRaise(true);
    m_clearFilter->setFocusPolicy(Qt::NoFocus);
    m_filterText = new QLabel(m_filterBar);
    m_filterText->setObjectName(QStringLiteral("filterText"));
    m_filterText->setTextFormat(Qt::PlainText);
    bar->addWidget(m_clearFilter);
    bar->addWidget(m_filterText, 1);
    layout->addWidget(m_filterBar);

    m_model = new GridModel(this);
    m_proxy = new GridFilterModel(this);
    m_proxy->setSourceModel(m_model);
    m_proxy->setSortRole(GridModel::SortRole);
    // The proxy does not filter again by itself when data changes; that happens in refilter() or
    // on a reset.
    m_proxy->setDynamicSortFilter(false);
    m_groups = new GroupingModel(this);
    m_groups->setSource(m_proxy, GridModel::SortRole);
    // The flags go before the rows are replaced, so the new list is never judged by the old one's
    // flags.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, m_proxy, &GridFilterModel::forgetAccepted);
    // The grouping is given cached keys only. Reading them on demand could send work aside in the
    // middle of its reset, so groupBy() reads them beforehand.
    m_groups->setKeys([this](int column) { return m_model->cachedKeys(column); },
                      [this](int sourceRow) { return m_model->dataRow(sourceRow); });
    m_view->setModel(m_groups);
    m_view->setSortingEnabled(true);

    m_view->viewport()->installEventFilter(this);
    connect(m_view, &QTreeView::doubleClicked, this, [this](const QModelIndex &i) {
        if (i.isValid() && !m_groups->isGroup(i))
            emit rowDoubleClicked();
    });
    connect(m_view, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { emit contextMenuRequested(m_view->viewport()->mapToGlobal(p)); });
    connect(m_header, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        // fitColumns() resizes sections itself and gets this signal for each one; without the
        // m_fitting test its computed sizes would overwrite the shares and start another fit.
        if (m_fitting || logical >= m_columns.size())
            return;
        m_columns[logical]->width = std::max(10, size);
        fitColumns();
    });
    connect(m_header, &GridHeader::filterButtonClicked, this,
            [this](int logical, const QPoint &pos) { openFilterDropDown(logical, pos); });
    connect(m_header, &GridHeader::ungroupRequested, this, &DataGrid::ungroup);
    connect(m_header, &GridHeader::customizeRequested, this, &DataGrid::openCustomization);
    connect(m_groupBox, &GroupByBox::groupRequested, this, &DataGrid::groupBy);
    connect(m_clearFilter, &QToolButton::clicked, this, &DataGrid::clearFilter);
    // Connected after setModel(), which creates the selection model. If the set answers setRecNo()
    // with currentChanged, syncFromDataSet() finds the row already current and the exchange ends
    // there.
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &cur) {
        DataSet *set = dataSet();
        const int row = m_groups->sourceRowOf(cur);
        if (set && row >= 0)
            set->setRecNo(m_model->dataRow(row));
    });
    // Connected after setModel(), so the view has done its own reset first. That reset forgets the
    // spanned rows and the current row, and both are restored here; span calls itself for groups
    // within groups.
    connect(m_groups, &QAbstractItemModel::modelReset, this, [this] {
        // Group rows span the whole width.
        std::function<void(const QModelIndex &)> span = [&](const QModelIndex &under) {
            for (int r = 0; r < m_groups->rowCount(under); ++r) {
                const QModelIndex i = m_groups->index(r, 0, under);
                if (m_groups->isGroup(i)) {
                    m_view->setFirstColumnSpanned(r, under, true);
                    span(i);
                }
            }
        };
        if (!m_groups->groupColumns().isEmpty())
            span(QModelIndex());
        m_view->setRootIsDecorated(!m_groups->groupColumns().isEmpty());
        if (dataSet())
            syncFromDataSet(dataSet()->recNo());
        fitColumns();
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        // A new list shows its own order from its first row.
        m_header->setSortIndicator(-1, Qt::AscendingOrder);
        m_groups->sort(-1, Qt::AscendingOrder);
    });
    filterChanged();
}

// The model holds its own copy of the column list, so a column added once a set is present must be
// handed over again. This resets the rows and puts them back in the set's own order.
GridColumn *DataGrid::addColumn(const QString &name, const QString &caption, const QString &field, int width)
{
    auto *c = new GridColumn(name, caption, field, width, this);
    m_columns << c;
    if (dataSet())
        m_model->setSource(dataSet(), m_columns);
    return c;
}

int DataGrid::columnOf(const QString &caption) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i]->caption == caption)
            return i;
    return -1;
}

QString DataGrid::captionOf(int column) const
{
    return column >= 0 && column < m_columns.size() ? m_columns[column]->caption : QString();
}

void DataGrid::setDataSet(DataSet *set)
{
    // Must come before setSource(), after which dataSet() is already the new set. Only the grid's
    // own connections are cut here; the model cuts its own.
    if (dataSet())
        disconnect(dataSet(), nullptr, this, nullptr);
    m_model->setSource(set, m_columns);
    connect(set, &DataSet::currentChanged, this, [this](int row) {
        if (m_follow)
            syncFromDataSet(row);
    });
    fitColumns();
}

void DataGrid::setGroupCountSummary(int column, const QString &prefix)
{
    m_groupCountColumn = column;
    m_groups->setCountSummary(column, prefix);
}

// row is the set's row. One hidden by the filter has no index in the tree, and the view then keeps
// its current row.
void DataGrid::syncFromDataSet(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    const QModelIndex target = m_groups->indexOfSourceRow(m_model->modelRow(row));
    if (!target.isValid())
        return;
    // Compared in column 0, so a current cell elsewhere in the same row counts as already there
    // and the view does not scroll.
    if (target != m_view->currentIndex().siblingAtColumn(0)) {
        m_view->setCurrentIndex(target);
        m_view->scrollTo(target);
    }
}

// An indicator that already stands as asked sends no signal when set again, so a repeated request
// is sorted directly.
void DataGrid::sortByColumn(int column, Qt::SortOrder order)
{
    // The header's indicator starts the view's one sort, as a click does;
    // QTreeView::sortByColumn would sort a second time.
    if (m_header->sortIndicatorSection() == column && m_header->sortIndicatorOrder() == order)
        m_groups->sort(column, order);
    else
        m_header->setSortIndicator(column, order);
}

void DataGrid::groupBy(int column)
{
    QList<int> groups = m_groups->groupColumns();
    if (column < 0 || column >= m_columns.size() || groups.contains(column))
        return;
    groups << column;
    // Keys are read before the tree's reset starts, off this thread when long.
    for (int c : std::as_const(groups))
        m_model->keys(c);
    // The count column's keys are needed as well, since the grouping sees only what is cached.
    if (m_groupCountColumn >= 0)
        m_model->keys(m_groupCountColumn);
    m_groups->setGroupColumns(groups);
    QStringList captions;
    for (int c : groups)
        captions << captionOf(c);
    m_groupBox->setGroups(captions, groups);
}

void DataGrid::ungroup(int column)
{
    QList<int> groups = m_groups->groupColumns();
    if (!groups.removeOne(column))
        return;
    m_groups->setGroupColumns(groups);
    QStringList captions;
    for (int c : groups)
        captions << captionOf(c);
    m_groupBox->setGroups(captions, groups);
}

QList<int> DataGrid::groupedColumns() const { return m_groups->groupColumns(); }

int DataGrid::shownRowCount() const { return m_groups->leafCount(); }

// Two steps: the grouping turns the shown place into a sorted place of the model, and the sort
// order turns that into the set's row.
int DataGrid::dataRowAt(int place) const { return m_model->dataRow(m_groups->leafSourceRow(place)); }

QString DataGrid::displayText(int place, int column) const
{
    // Straight from the set: an export reads every cell of a million rows.
    const DataSet *set = dataSet();
    const int field = m_model->fieldOf(column);
    if (!set || field < 0)
        return {};
    const int row = m_model->dataRow(m_groups->leafSourceRow(place));
    return row >= 0 && row < set->recordCount() ? set->displayText(row, field) : QString();
}

QList<int> DataGrid::visibleColumns() const
{
    QList<int> out;
    for (int v = 0; v < m_header->count(); ++v) {
        // Moving a header changes only its visual place; columns keep their logical number. If the
        // third of three columns is dragged to the front, the result is 2, 0, 1.
        const int logical = m_header->logicalIndex(v);
        if (!m_header->isSectionHidden(logical))
            out << logical;
    }
    return out;
}

DataGrid::Colors DataGrid::colorsAt(int place) const
{
    const QModelIndex cur = m_view->currentIndex();
    // Places are compared, not indexes, so each cell of the current row counts as current,
    // whichever column holds the cursor.
    const bool current = cur.isValid() && m_groups->placeOf(cur) == place;
    if (m_customDraw)
        return m_customDraw(dataRowAt(place), place, current);
    return {palette().color(QPalette::Base), palette().color(QPalette::Text)};
}

DataGrid::Colors DataGrid::rowStyle(int place) const
{
    if (m_customDraw)
        return m_customDraw(dataRowAt(place), place, false);
    return {palette().color(QPalette::Base), palette().color(QPalette::Text)};
}

// Freezing stops only the reaction to the set's currentChanged. A row chosen in the grid still
// becomes the set's current row, and a reset of the tree still shows the set's row.
void DataGrid::setFollowsCurrent(bool follows)
{
    m_follow = follows;
    if (follows && dataSet())
        syncFromDataSet(dataSet()->recNo());
}

void DataGrid::setColumnFilter(int column, const ColumnFilter &filter)
{
    // The column's keys are read before the tree's reset starts.
    m_model->keys(column);
    m_groups->resetAround([&] {
        m_proxy->filter().set(column, filter);
        m_proxy->refilter();
    });
    // Comes after the reset, because it counts and looks up the rows that are now shown.
    filterChanged();
}

// Filters of other columns stay. For them accepted() uses the cached keys, or the values when a
// new list has emptied the cache.
void DataGrid::clearColumnFilter(int column)
{
    m_groups->resetAround([&] {
        m_proxy->filter().clear(column);
        m_proxy->refilter();
    });
    filterChanged();
}

void DataGrid::clearFilter()
{
    m_groups->resetAround([&] {
        m_proxy->filter().clearAll();
        m_proxy->refilter();
    });
    filterChanged();
}

// Brings the current row, the filter's text, the clear button and the header's marks into line
// with the filter. If no row is left, the set's current row stays as it is.
void DataGrid::filterChanged()
{
    // A current note the filter hides gives way to the first one shown, so
    // what the user acts on is always a row they can see.
    if (dataSet() && shownRowCount() > 0 && !m_groups->indexOfSourceRow(m_model->modelRow(dataSet()->recNo())).isValid())
        dataSet()->setRecNo(dataRowAt(0));
    m_filterText->setText(m_proxy->filter().describe([this](int c) { return captionOf(c); }));
    m_clearFilter->setEnabled(!m_proxy->filter().isEmpty());
    QSet<int> filtered;
    for (auto it = m_proxy->filter().columns().cbegin(); it != m_proxy->filter().columns().cend(); ++it)
        filtered.insert(it.key());
    m_header->setFilteredColumns(filtered);
}

QStringList DataGrid::filterDropDownEntries(int column) const
{
    using namespace GridText;
    // chooseFilterDropDownEntry() acts on places 0 to 3 of this list, so the order here and its
    // cases must change together.
    QStringList entries{text(DropAll), text(DropCustom), text(DropBlanks), text(DropNonBlanks)};
    // Distinct shown texts, in the order of their values.
    struct Less
    {
        bool operator()(const std::pair<QVariant, QString> &a, const std::pair<QVariant, QString> &b) const
        {
            const int c = GridFilterModel::compare(a.first, b.first);
            // Equal values with different texts, such as 1 shown as "1.0" and "1.00", must not
            // count as the same, or the std::set would drop one of the entries.
            return c != 0 ? c < 0 : a.second < b.second;
        }
    };
    std::set<std::pair<QVariant, QString>, Less> values;
    QSet<QString> seen;
    // Goes through the model's rows before filtering, so values hidden by a filter can still be
    // chosen. Empty texts are left to the fixed entries. Where several values share one text, it
    // is listed once, at the place of the first value met.
    for (int r = 0; r < m_model->rowCount(); ++r) {
        const QModelIndex i = m_model->index(r, column);
        const QString shown = i.data().toString();
        if (shown.isEmpty() || seen.contains(shown))
            continue;
        seen.insert(shown);
        values.insert({i.data(GridModel::SortRole), shown});
    }
    for (const auto &v : values)
        entries << v.second;
    return entries;
}

void DataGrid::chooseFilterDropDownEntry(int column, int entry)
{
    const QStringList entries = filterDropDownEntries(column);
    if (entry < 0 || entry >= entries.size())
        return;
    switch (entry) {
    case 0:
        clearColumnFilter(column);
        return;
    case 1:
        openCustomFilter(column);
        return;
    case 2:
    case 3: {
        ColumnFilter f;
        f.first.op = entry == 2 ? FilterOp::IsBlank : FilterOp::IsNotBlank;
        setColumnFilter(column, f);
        return;
    }
    // Place 4 is the first distinct value. The entry is only a text, so the filter compares it
    // with the shown text, not the raw value; rows with different values but the same text all
    // match.
    default: {
        ColumnFilter f;
        f.first.op = FilterOp::Equals;
        f.first.text = entries[entry];
        f.first.byDisplay = true;
        setColumnFilter(column, f);
        return;
    }
    }
}

void DataGrid::openFilterDropDown(int column, const QPoint &globalPos)
{
    auto *popup = new QListWidget(this);
    popup->setWindowFlags(Qt::Popup);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setObjectName(QStringLiteral("filterDropDown"));
    popup->setUniformItemSizes(true);
    popup->addItems(filterDropDownEntries(column));
    connect(popup, &QListWidget::itemClicked, this, [this, popup, column](QListWidgetItem *item) {
        // The place is read before close(), which gives up the popup and its items for deletion.
        const int entry = popup->row(item);
        popup->close();
        chooseFilterDropDownEntry(column, entry);
    });
    // Four entries give a height of 86 pixels; from 15 entries on, the height stays at 300 and the
    // list scrolls.
    popup->resize(std::max(180, m_header->sectionSize(column)), std::min(300, 20 * popup->count() + 6));
    popup->move(globalPos);
    popup->show();
}

void DataGrid::openCustomFilter(int column)
{
    if (!dataSet() || m_model->fieldOf(column) < 0)
        return;
    const FieldDef field = dataSet()->fieldDefs().at(m_model->fieldOf(column));
    std::optional<ColumnFilter> current;
    // A filter already on the column is passed in as the dialog's starting point; cancelling
    // leaves it in force.
    if (m_proxy->filter().has(column))
        current = m_proxy->filter().columns().value(column);
    FilterDialog dialog(captionOf(column), field, current, this);
    if (dialog.exec() == QDialog::Accepted)
        setColumnFilter(column, dialog.result());
}

void DataGrid::openCustomization()
{
    QStringList captions;
    QList<bool> visible;
    for (int i = 0; i < m_columns.size(); ++i) {
        captions << m_columns[i]->caption;
        visible << !m_header->isSectionHidden(i);
    }
    // The dialog does not block the grid: each change of a tick takes effect at once, and the
    // dialog deletes itself when closed. Columns go by logical number, so moved headers do not
    // matter.
    auto *dialog = new ColumnCustomization(captions, visible, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &ColumnCustomization::visibilityChanged, this, [this](int column, bool shown) {
        m_header->setSectionHidden(column, !shown);
        fitColumns();
    });
    dialog->show();
}

// Treats the columns' widths as shares of the room available, not as pixels. Hidden columns take
// no part but keep their share for when they return. It does nothing without room or without a
// visible column, which also avoids dividing by zero.
void DataGrid::fitColumns()
{
    const int available = m_view->viewport()->width() - m_view->indentation() * int(!m_groups->groupColumns().isEmpty());
    int total = 0;
    QList<int> shown;
    for (int i = 0; i < m_columns.size(); ++i)
        if (!m_header->isSectionHidden(i)) {
            shown << i;
            total += m_columns[i]->width;
        }
    if (available <= 0 || total <= 0)
        return;
    m_fitting = true;
    int used = 0;
    for (int k = 0; k < shown.size(); ++k) {
        const int i = shown[k];
        const bool last = k == shown.size() - 1;
        // Whole-number division loses pixels, and the last column takes up the rest: shares of
        // 100, 50 and 50 in 405 pixels give 202, 101 and 102.
        const int w = last ? available - used : m_columns[i]->width * available / total;
        m_header->resizeSection(i, std::max(w, 10));
        used += w;
    }
    m_fitting = false;
}

// Only watches: events go on to the base class and are not swallowed here.
bool DataGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view->viewport() && event->type() == QEvent::Resize)
        fitColumns();
    // A new list does not call filterChanged() by itself; when the view is shown, a current row
    // hidden by a standing filter gives way to a visible one.
    if (watched == m_view->viewport() && event->type() == QEvent::Show)
        filterChanged();
    // The view's doubleClicked signal comes only for a valid index, so clicks on empty space are
    // caught here.
    if (watched == m_view->viewport() && event->type() == QEvent::MouseButtonDblClick
        && !m_view->indexAt(static_cast<QMouseEvent *>(event)->position().toPoint()).isValid())
        emit emptyDoubleClicked();
    return QWidget::eventFilter(watched, event);
}
