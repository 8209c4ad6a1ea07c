#include "GroupingModel.h"

#include "DataGrid.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

namespace {

// Orders the rows by one column's number keys with a counting sort, stable
// and in one pass, when they hold few distinct values (days, statuses);
// false, with order as it was, when they hold many.
bool countingSort(const ColumnKeys &keys, const std::vector<int> &resultRows, bool descending, std::vector<int> &order)
{
    const size_t rows = order.size();
    if (!keys.hasNumbers() || rows == 0)
        return false;
    const size_t most = rows / 4 + 1;
    std::unordered_map<qint64, int> bucketOf;
    std::vector<std::pair<qint64, int>> buckets; // key and bucket; the empty values' key is unused
    std::vector<int> bucketOfRow(rows);
    int empty = -1;
    for (size_t r = 0; r < rows; ++r) {
        const int result = resultRows[r];
        if (keys.isNull(result)) {
            if (empty < 0) {
                empty = int(buckets.size());
                buckets.push_back({0, empty});
            }
            bucketOfRow[r] = empty;
            continue;
        }
        const auto [it, added] = bucketOf.try_emplace(keys.number(result), int(buckets.size()));
        if (added) {
            if (buckets.size() >= most)
                return false;
            buckets.push_back({it->first, it->second});
        }
        bucketOfRow[r] = it->second;
    }
    // Empty values first, as compare() has them, and last when turned.
    std::sort(buckets.begin(), buckets.end(), [&](const auto &a, const auto &b) {
        const bool na = a.second == empty, nb = b.second == empty;
        if (na || nb)
            return descending ? nb && !na : na && !nb;
        return descending ? a.first > b.first : a.first < b.first;
    });
    std::vector<int> rank(buckets.size()), start(buckets.size() + 1, 0);
    for (size_t i = 0; i < buckets.size(); ++i)
        rank[size_t(buckets[i].second)] = int(i);
    for (size_t r = 0; r < rows; ++r)
        ++start[size_t(rank[size_t(bucketOfRow[r])]) + 1];
    for (size_t i = 1; i < start.size(); ++i)
        start[i] += start[i - 1];
    for (size_t r = 0; r < rows; ++r)
        order[size_t(start[size_t(rank[size_t(bucketOfRow[r])])]++)] = int(r);
    return true;
}

} // namespace

GroupingModel::GroupingModel(QObject *parent) : QAbstractItemModel(parent)
{
    rebuild();
}

void GroupingModel::setSource(QAbstractItemModel *source, int sortRole)
{
    beginResetModel();
    m_source = source;
    m_sortRole = sortRole;
    connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        if (!m_inReset)
            beginResetModel();
    });
    connect(source, &QAbstractItemModel::modelReset, this, [this] {
        if (!m_inReset) {
            rebuild();
            endResetModel();
        }
    });
    connect(source, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] {
        if (!m_inReset)
            beginResetModel();
    });
    connect(source, &QAbstractItemModel::layoutChanged, this, [this] {
        if (!m_inReset) {
            rebuild();
            endResetModel();
        }
    });
    rebuild();
    endResetModel();
}

void GroupingModel::resetAround(const std::function<void()> &change)
{
    beginResetModel();
    m_inReset = true;
    change();
    m_inReset = false;
    rebuild();
    endResetModel();
}

void GroupingModel::setGroupColumns(const QList<int> &columns)
{
    resetAround([&] { m_groups = columns; });
}

void GroupingModel::setCountSummary(int column, const QString &prefix)
{
    m_countColumn = column;
    m_countPrefix = prefix;
}

void GroupingModel::setKeys(KeysOf keys, ResultRowOf resultRow)
{
    m_keysOf = std::move(keys);
    m_resultRowOf = std::move(resultRow);
}

void GroupingModel::sort(int column, Qt::SortOrder order)
{
    m_sortColumn = column;
    m_sortOrder = order;
    // The source's own change of layout rebuilds the tree, once; a long
    // sort thus runs before any reset starts.
    if (m_source)
        m_source->sort(column, order);
}

int GroupingModel::flatSourceRow(int place) const
{
    if (m_flatIdentity)
        return place;
    auto *proxy = qobject_cast<QSortFilterProxyModel *>(m_source.data());
    return proxy ? proxy->mapToSource(proxy->index(place, 0)).row() : place;
}

void GroupingModel::rebuild()
{
    m_nodes.clear();
    m_sourceOfPlace.clear();
    m_groupOfPlace.clear();
    m_placeOfSource.clear();
    m_nodes.push_back(Node{});
    const int rows = m_source ? m_source->rowCount() : 0;
    auto *proxy = qobject_cast<QSortFilterProxyModel *>(m_source.data());
    const int sourceRows = proxy && proxy->sourceModel() ? proxy->sourceModel()->rowCount() : rows;
    // The grid's filter keeps its source's order: with every row kept, a
    // row is its source's own and needs no mapping.
    const bool identity = !proxy || (qobject_cast<GridFilterModel *>(proxy) && rows == sourceRows);
    m_flat = m_groups.isEmpty();
    if (m_flat) {
        m_flatRows = std::max(rows, 0);
        m_flatIdentity = identity;
        return;
    }
    m_placeOfSource.assign(size_t(std::max(sourceRows, 0)), -1);
    const auto sourceRowAt = [&](int r) { return identity ? r : proxy->mapToSource(proxy->index(r, 0)).row(); };

    // With the columns' keys, groups and counts compare plain keys;
    // without them, the values.
    std::vector<std::shared_ptr<const ColumnKeys>> typed;
    std::shared_ptr<const ColumnKeys> countKeys;
    std::vector<int> resultRows;
    if (m_keysOf && m_resultRowOf) {
        for (int c : std::as_const(m_groups))
            typed.push_back(m_keysOf(c));
        if (std::find(typed.begin(), typed.end(), nullptr) != typed.end())
            typed.clear();
        if (m_countColumn >= 0)
            countKeys = m_keysOf(m_countColumn);
        if (!typed.empty() || countKeys) {
            resultRows.resize(size_t(std::max(rows, 0)));
            for (int r = 0; r < rows; ++r)
                resultRows[size_t(r)] = m_resultRowOf(sourceRowAt(r));
        }
    }
    std::vector<std::vector<QVariant>> values;
    if (typed.empty()) {
        values.resize(size_t(std::max(rows, 0)));
        for (int r = 0; r < rows; ++r)
            for (int c : std::as_const(m_groups))
                values[size_t(r)].push_back(m_source->index(r, c).data(m_sortRole));
    }
    // How rows a and b compare at a level of grouping.
    const auto compareAt = [&](int a, int b, int l) {
        return typed.empty() ? GridFilterModel::compare(values[size_t(a)][size_t(l)], values[size_t(b)][size_t(l)])
                             : typed[size_t(l)]->compare(resultRows[size_t(a)], resultRows[size_t(b)]);
    };
    const auto turned = [&](int l) { return m_groups[l] == m_sortColumn && m_sortOrder == Qt::DescendingOrder; };

    // Rows in the proxy's order, then grouped by the group columns' values;
    // the sort is stable, so each group keeps the proxy's order.
    std::vector<int> order(size_t(std::max(rows, 0)));
    std::iota(order.begin(), order.end(), 0);
    const bool bucketed = typed.size() == 1 && countingSort(*typed[0], resultRows, turned(0), order);
    if (!bucketed) {
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            for (int l = 0; l < m_groups.size(); ++l) {
                const int c = compareAt(a, b, l);
                if (c != 0)
                    return turned(l) ? c > 0 : c < 0;
            }
            return false;
        });
    }

    auto addChild = [this](int parent, Node n) {
        n.parent = parent;
        n.row = int(m_nodes[size_t(parent)].children.size());
        m_nodes.push_back(std::move(n));
        const int id = int(m_nodes.size() - 1);
        m_nodes[size_t(parent)].children.push_back(id);
        return id;
    };

    const int levels = int(m_groups.size());
    std::vector<int> open(size_t(levels), -1);
    int previousRow = -1;
    m_sourceOfPlace.reserve(order.size());
    m_groupOfPlace.reserve(order.size());
    for (int r : order) {
        int differ = 0;
        if (previousRow >= 0)
            while (differ < levels && compareAt(previousRow, r, differ) == 0)
                ++differ;
        const int place = int(m_sourceOfPlace.size());
        // A new group from the first level that differs (every level at the first row).
        for (int l = differ; l < levels; ++l) {
            Node g;
            const int c = m_groups[l];
            g.label = m_source->headerData(c, Qt::Horizontal).toString() + QStringLiteral(" : ")
                + m_source->index(r, c).data().toString();
            if (l == levels - 1)
                g.first = place;
            open[size_t(l)] = addChild(l == 0 ? 0 : open[size_t(l - 1)], g);
        }
        previousRow = r;
        const int group = open.back();
        const int sourceRow = sourceRowAt(r);
        m_sourceOfPlace.push_back(sourceRow);
        m_groupOfPlace.push_back(group);
        ++m_nodes[size_t(group)].leaves;
        if (sourceRow >= 0 && size_t(sourceRow) < m_placeOfSource.size())
            m_placeOfSource[size_t(sourceRow)] = place;
        // The summary counts the rows whose summary column holds a value.
        const bool counted = m_countColumn < 0
            || (countKeys ? !countKeys->isNull(resultRows[size_t(r)])
                          : !m_source->index(r, m_countColumn).data(m_sortRole).isNull());
        for (int p = group; p > 0; p = m_nodes[size_t(p)].parent) {
            ++m_nodes[size_t(p)].count;
            if (counted)
                ++m_nodes[size_t(p)].counted;
        }
    }
    // The count summary belongs to the groups of its column only.
    for (size_t id = 1; id < m_nodes.size(); ++id) {
        Node &n = m_nodes[id];
        int level = 0;
        for (int p = n.parent; p > 0; p = m_nodes[size_t(p)].parent)
            ++level;
        if (level < levels && m_groups[level] == m_countColumn)
            n.label += QStringLiteral(" (") + m_countPrefix + QString::number(n.counted) + u')';
    }
}

int GroupingModel::placeOf(const QModelIndex &index) const
{
    if (!index.isValid())
        return -1;
    if (m_flat)
        return int(index.internalId()) - 1;
    return isLeafId(index.internalId()) ? placeOfId(index.internalId()) : -1;
}

int GroupingModel::sourceRowOf(const QModelIndex &index) const
{
    const int place = placeOf(index);
    return place < 0 ? -1 : leafSourceRow(place);
}

bool GroupingModel::isGroup(const QModelIndex &index) const
{
    return !m_flat && index.isValid() && !isLeafId(index.internalId());
}

QModelIndex GroupingModel::indexOfSourceRow(int sourceRow) const
{
    if (m_flat) {
        auto *proxy = qobject_cast<QSortFilterProxyModel *>(m_source.data());
        int place = sourceRow;
        if (!m_flatIdentity && proxy && proxy->sourceModel())
            place = proxy->mapFromSource(proxy->sourceModel()->index(sourceRow, 0)).row();
        if (place < 0 || place >= m_flatRows)
            return {};
        return createIndex(place, 0, quintptr(place + 1));
    }
    if (sourceRow < 0 || size_t(sourceRow) >= m_placeOfSource.size() || m_placeOfSource[size_t(sourceRow)] < 0)
        return {};
    const int place = m_placeOfSource[size_t(sourceRow)];
    const Node &g = m_nodes[size_t(m_groupOfPlace[size_t(place)])];
    return createIndex(place - g.first, 0, LeafTag | quintptr(place));
}

QModelIndex GroupingModel::index(int row, int column, const QModelIndex &parent) const
{
    if (m_flat) {
        if (parent.isValid() || row < 0 || row >= m_flatRows || column < 0 || column >= columnCount())
            return {};
        return createIndex(row, column, quintptr(row + 1));
    }
    if (row < 0 || column < 0 || column >= columnCount() || (parent.isValid() && isLeafId(parent.internalId())))
        return {};
    const int p = parent.isValid() ? int(parent.internalId()) : 0;
    if (p < 0 || size_t(p) >= m_nodes.size())
        return {};
    const Node &n = m_nodes[size_t(p)];
    if (n.first >= 0)
        return row < n.leaves ? createIndex(row, column, LeafTag | quintptr(n.first + row)) : QModelIndex();
    if (size_t(row) >= n.children.size())
        return {};
    return createIndex(row, column, quintptr(n.children[size_t(row)]));
}

QModelIndex GroupingModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || m_flat)
        return {};
    const int p = isLeafId(child.internalId()) ? m_groupOfPlace[size_t(placeOfId(child.internalId()))]
                                                : m_nodes[size_t(child.internalId())].parent;
    if (p <= 0)
        return {};
    return createIndex(m_nodes[size_t(p)].row, 0, quintptr(p));
}

int GroupingModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    if (m_flat)
        return parent.isValid() ? 0 : m_flatRows;
    if (parent.isValid() && isLeafId(parent.internalId()))
        return 0;
    const int p = parent.isValid() ? int(parent.internalId()) : 0;
    const Node &n = m_nodes[size_t(p)];
    return n.first >= 0 ? n.leaves : int(n.children.size());
}

int GroupingModel::columnCount(const QModelIndex &) const
{
    return m_source ? m_source->columnCount() : 0;
}

QVariant GroupingModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_source)
        return {};
    if (m_flat) {
        if (role == IsGroupRole)
            return false;
        const int sourceRow = flatSourceRow(int(index.internalId()) - 1);
        auto *proxy = qobject_cast<QSortFilterProxyModel *>(m_source.data());
        return proxy ? proxy->sourceModel()->index(sourceRow, index.column()).data(role)
                     : m_source->index(sourceRow, index.column()).data(role);
    }
    if (!isLeafId(index.internalId())) {
        const Node &n = m_nodes[size_t(index.internalId())];
        if (role == IsGroupRole)
            return true;
        if (role == GroupCountRole)
            return n.count;
        if (role == Qt::DisplayRole && index.column() == 0)
            return n.label;
        return {};
    }
    if (role == IsGroupRole)
        return false;
    const int sourceRow = m_sourceOfPlace[size_t(placeOfId(index.internalId()))];
    auto *proxy = qobject_cast<QSortFilterProxyModel *>(m_source.data());
    if (!proxy)
        return m_source->index(sourceRow, index.column()).data(role);
    return proxy->sourceModel()->index(sourceRow, index.column()).data(role);
}

QVariant GroupingModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return m_source ? m_source->headerData(section, orientation, role) : QVariant();
}

Qt::ItemFlags GroupingModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return isGroup(index) ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
