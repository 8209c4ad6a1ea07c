#pragma once

#include <QCollatorSortKey>
#include <QVariant>
#include <QVector>

#include <optional>

#include <vector>

// One column of a result as keys that compare the way the grids order
// values: empty values first, dates as dates, decimals and integers as
// numbers, texts by the workstation's collation with numbers inside them by
// value. Read once per column, so a million rows sort, filter and group on
// plain numbers or collation keys instead of QVariants. A column whose
// values are of mixed kinds keeps its values and compares them one by one,
// as the grid always did.
class ColumnKeys
{
public:
    // cells: a result's cells, row after row, width to a row (shared, so a
    // thread of its own may read them while the set is replaced).
    ColumnKeys(const QVector<QVariant> &cells, int width, int rows, int column);

    int rows() const { return int(m_null.size()); }
    // Numbers, dates or integers, or nothing but empty values.
    bool hasNumbers() const { return m_kind == Kind::Numbers; }
    bool isNull(int row) const { return m_null[size_t(row)] != 0; }
    // -1, 0 or 1, as rows a and b of the result compare.
    int compare(int a, int b) const;
    // The rows in order; equal values keep the result's own order.
    std::vector<int> sorted(Qt::SortOrder order) const;

    // A value as a key of this column, to compare with its rows' keys; none
    // when the column's keys are not numbers or the value is of another kind.
    std::optional<qint64> keyOf(const QVariant &value) const;
    // A row's number key, when hasNumbers() and the row is not empty.
    qint64 number(int row) const { return m_numbers[size_t(row)]; }
    // compare() of a row with such a key.
    int compareKey(int row, qint64 key) const { return m_numbers[size_t(row)] < key ? -1 : (m_numbers[size_t(row)] > key ? 1 : 0); }

    // The order of two raw values the grids use; the keys agree with it.
    static int compareValues(const QVariant &a, const QVariant &b);

private:
    enum class Kind { Numbers, Texts, Values };
    Kind m_kind = Kind::Numbers;
    QMetaType m_type; // of the values behind number keys
    int m_scale = 0;  // of decimal keys
    std::vector<char> m_null;
    std::vector<qint64> m_numbers;
    std::vector<QCollatorSortKey> m_texts;
    std::vector<QVariant> m_values;
};
