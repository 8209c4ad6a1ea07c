#pragma once

#include "ColumnKeys.h"

#include <QAbstractItemModel>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

// Turns the grid's sorted and filtered rows into a tree: one level of group
// rows per grouped column (groups in the order of their values), the data
// rows below. Without grouped columns it is the flat list.
class GroupingModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Roles { IsGroupRole = Qt::UserRole + 10, GroupCountRole };

    explicit GroupingModel(QObject *parent = nullptr);

    void setSource(QAbstractItemModel *source, int sortRole);
    QAbstractItemModel *source() const { return m_source; }

    QList<int> groupColumns() const { return m_groups; }
    void setGroupColumns(const QList<int> &columns);
    // A column whose group rows show their count after the prefix.
    void setCountSummary(int column, const QString &prefix);

    // Typed keys of a column, with rows of the result, and the result's row
    // of each source row, when the source offers them: groups then compare
    // keys instead of values. Keys must be at hand (read beforehand), since
    // they are asked for while the tree is rebuilt.
    using KeysOf = std::function<std::shared_ptr<const ColumnKeys>(int column)>;
    using ResultRowOf = std::function<int(int sourceRow)>;
    void setKeys(KeysOf keys, ResultRowOf resultRow);

    // Runs a change of the source (filter, sort) as one reset of the tree.
    void resetAround(const std::function<void()> &change);

    // Data rows in tree order, every group expanded.
    int leafCount() const { return m_flat ? m_flatRows : int(m_sourceOfPlace.size()); }
    int leafSourceRow(int place) const { return m_flat ? flatSourceRow(place) : m_sourceOfPlace[size_t(place)]; }
    int placeOf(const QModelIndex &index) const;
    QModelIndex indexOfSourceRow(int sourceRow) const;
    int sourceRowOf(const QModelIndex &index) const;
    bool isGroup(const QModelIndex &index) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    // A group row. Data rows are no nodes: the groups of the last level hold
    // a run of places, and a data row's index carries its place with
    // LeafTag set, so a million rows make only their groups' nodes.
    struct Node
    {
        int parent = -1;
        int row = 0;        // place among its parent's children
        int count = 0;      // data rows below the group
        int counted = 0;    // of them, those with a value in the summary column
        int first = -1;     // last level: the place of its first data row
        int leaves = 0;     // last level: how many data rows it holds
        QString label;
        std::vector<int> children; // groups of the next level
    };
    static constexpr quintptr LeafTag = quintptr(1) << (sizeof(quintptr) * 8 - 2);
    static bool isLeafId(quintptr id) { return (id & LeafTag) != 0; }
    static int placeOfId(quintptr id) { return int(id & ~LeafTag); }

    void rebuild();
    // Without grouped columns the tree is the source's list itself: no node
    // is made per row (a million rows lay out at once), and a data row's
    // index carries its place plus one.
    int flatSourceRow(int place) const;

    QPointer<QAbstractItemModel> m_source;
    KeysOf m_keysOf;
    ResultRowOf m_resultRowOf;
    int m_sortRole = Qt::DisplayRole;
    QList<int> m_groups;
    int m_countColumn = -1;
    QString m_countPrefix;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    bool m_inReset = false;
    bool m_flat = false;
    bool m_flatIdentity = false; // every source row shown, in the source's order
    int m_flatRows = 0;
    std::vector<Node> m_nodes;          // the root, then every group
    std::vector<int> m_sourceOfPlace;   // source row of each data row, in tree order
    std::vector<int> m_groupOfPlace;    // last-level group of each data row
    std::vector<int> m_placeOfSource;   // place of each source row, -1 when filtered out
};
