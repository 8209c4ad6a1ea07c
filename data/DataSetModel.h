#pragma once

#include <QAbstractTableModel>
#include <QPointer>

class DataSet;

// Shows a data set to item views: one row per record, one column per
// field; the display role gives the field's display text, SortRole the
// raw value (dates as dates, decimals as numbers). Follows the set's
// opening, closing and current row.
class DataSetModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Roles { SortRole = Qt::UserRole + 1, RawRole };

    explicit DataSetModel(DataSet *set, QObject *parent = nullptr);

    DataSet *dataSet() const { return m_set; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QPointer<DataSet> m_set;
};
