/*
 * Answers item views straight from the data set and keeps no copy of the cells. Opening and
 * closing the set each reset the model, so loading an open set resets it twice, with no rows in
 * between. The set is held through a QPointer, hence the null checks once it is destroyed.
 */
#include "DataSetModel.h"

#include "DataSet.h"

DataSetModel::DataSetModel(DataSet *set, QObject *parent) : QAbstractTableModel(parent), m_set(set)
{
    // The whole content changes at once, so a reset is the honest signal.
    connect(set, &DataSet::opened, this, [this] { beginResetModel(); endResetModel(); });
    connect(set, &DataSet::closed, this, [this] { beginResetModel(); endResetModel(); });
}

int DataSetModel::rowCount(const QModelIndex &parent) const
{
    // A cell of a table has no children, so a valid parent has no rows.
    return parent.isValid() || !m_set ? 0 : m_set->recordCount();
}

int DataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_set ? 0 : m_set->fieldCount();
}

QVariant DataSetModel::data(const QModelIndex &index, int role) const
{
    if (!m_set || !index.isValid() || index.row() >= m_set->recordCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return m_set->displayText(index.row(), index.column());
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(m_set->fieldDefs().at(index.column()).alignment);
    case SortRole:
    // Gives the stored variant rather than its display text, so a numeric value keeps its type.
    case RawRole:
        return m_set->value(index.row(), index.column());
    default:
        return {};
    }
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || !m_set || section >= m_set->fieldCount())
        return {};
    return m_set->fieldDefs().at(section).name;
}
