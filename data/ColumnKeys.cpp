/*
 * Turns one column of a result into an array of comparable keys and sorts row numbers by them. The
 * constructor first scans the column for a single type and the largest decimal scale, then fills
 * one of three stores: integers, collation keys or the values themselves. Comparing and sorting go
 * by the store chosen, and empty values are kept in a separate flag per row. Nothing changes after
 * construction.
 */
#include "ColumnKeys.h"

#include "Decimal.h"
#include "Failure.h"

#include <QCollator>
#include <QDate>

#include <algorithm>
#include <numeric>

namespace {

// Numeric mode puts "item 2" before "item 10". Sort keys and direct comparisons both take their
// collator from here, so they agree on the order.
QCollator gridCollator()
{
    QCollator c;
    c.setNumericMode(true);
    return c;
}

// Compares instead of subtracting, since the difference of two distant qint64 values can overflow.
int sign(qint64 a, qint64 b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

} // namespace

// Values of two different types, or of a type not handled here, are compared as text.
int ColumnKeys::compareValues(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
    if (a.metaType() == QMetaType::fromType<Decimal>() && b.metaType() == QMetaType::fromType<Decimal>()) {
        const auto c = a.value<Decimal>() <=> b.value<Decimal>();
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (a.metaType().id() == QMetaType::QDate && b.metaType().id() == QMetaType::QDate)
        return sign(a.toDate().toJulianDay(), b.toDate().toJulianDay());
    if (a.metaType().id() == QMetaType::LongLong && b.metaType().id() == QMetaType::LongLong)
        return sign(a.toLongLong(), b.toLongLong());
    // Built once per thread, because this runs for each pair compared in a sort.
    thread_local const QCollator collator = gridCollator();
    return collator.compare(a.toString(), b.toString());
}

ColumnKeys::ColumnKeys(const QVector<QVariant> &cells, int width, int rows, int column)
{
    // The product is taken in qsizetype: 50 million rows of 50 columns is 2.5 billion, past the
    // range of int.
    const auto at = [&](int r) -> const QVariant & { return cells.at(qsizetype(r) * width + column); };
    m_null.resize(size_t(std::max(rows, 0)));
    // One kind for the whole column, or its values as they are.
    QMetaType kind;
    bool mixed = false;
    // All decimals are brought to the largest scale in the column so that their units compare
    // directly: 1.5 and 1.25 become 150 and 125 at scale 2.
    int scale = 0;
    for (int r = 0; r < rows && !mixed; ++r) {
        const QVariant &v = at(r);
        if (v.isNull())
            continue;
        if (!kind.isValid())
            kind = v.metaType();
        else if (v.metaType() != kind)
            mixed = true;
        if (kind == QMetaType::fromType<Decimal>())
            scale = std::max(scale, v.value<Decimal>().scale());
    }
    // A column of nothing but empty values leaves kind invalid and counts as numbers; its rows are
    // then told apart by m_null alone.
    const bool numbers = kind == QMetaType::fromType<Decimal>() || kind.id() == QMetaType::QDate
        || kind.id() == QMetaType::LongLong || !kind.isValid();
    if (!mixed && numbers) {
        try {
            m_numbers.resize(size_t(std::max(rows, 0)));
            for (int r = 0; r < rows; ++r) {
                const QVariant &v = at(r);
                m_null[size_t(r)] = v.isNull();
                if (v.isNull())
                    continue;
                if (kind.id() == QMetaType::QDate)
                    m_numbers[size_t(r)] = v.toDate().toJulianDay();
                else if (kind.id() == QMetaType::LongLong)
                    m_numbers[size_t(r)] = v.toLongLong();
                else
                    m_numbers[size_t(r)] = v.value<Decimal>().rescaled(scale).units();
            }
            m_kind = Kind::Numbers;
            m_type = kind;
            m_scale = scale;
            return;
        } catch (const Failure &) {
            // Falls through to the last store, which keeps the values as they are and fills m_null
            // afresh.
            m_numbers.clear(); // a decimal past the range at the column's scale
        }
    }
    if (!mixed && kind.id() == QMetaType::QString) {
        const QCollator collator = gridCollator();
        m_texts.reserve(size_t(std::max(rows, 0)));
        for (int r = 0; r < rows; ++r) {
            const QVariant &v = at(r);
            m_null[size_t(r)] = v.isNull();
            // An empty value still gets a key, so that the index in m_texts stays the row number.
            m_texts.push_back(collator.sortKey(v.isNull() ? QString() : v.toString()));
        }
        m_kind = Kind::Texts;
        return;
    }
    m_values.reserve(size_t(std::max(rows, 0)));
    for (int r = 0; r < rows; ++r) {
        m_null[size_t(r)] = at(r).isNull();
        m_values.push_back(at(r));
    }
    m_kind = Kind::Values;
}

// A decimal finer than the column gives no key: at scale 2, 1.255 would be rounded and could seem
// equal to a row it differs from. A column with only empty values has no type to match, so it
// gives none either.
std::optional<qint64> ColumnKeys::keyOf(const QVariant &value) const
{
    if (m_kind != Kind::Numbers || !m_type.isValid() || value.metaType() != m_type)
        return std::nullopt;
    if (m_type.id() == QMetaType::QDate)
        return value.toDate().toJulianDay();
    if (m_type.id() == QMetaType::LongLong)
        return value.toLongLong();
    try {
        const Decimal d = value.value<Decimal>();
        // A key of finer scale than the column's would compare rounded.
        if (d.scale() > m_scale)
            return std::nullopt;
        return d.rescaled(m_scale).units();
    } catch (const Failure &) {
        return std::nullopt;
    }
}

int ColumnKeys::compare(int a, int b) const
{
    const bool na = m_null[size_t(a)] != 0, nb = m_null[size_t(b)] != 0;
    if (na || nb)
        return na == nb ? 0 : (na ? -1 : 1);
    switch (m_kind) {
    case Kind::Numbers:
        return sign(m_numbers[size_t(a)], m_numbers[size_t(b)]);
    case Kind::Texts: {
        const int c = m_texts[size_t(a)].compare(m_texts[size_t(b)]);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case Kind::Values:
        return compareValues(m_values[size_t(a)], m_values[size_t(b)]);
    }
    return 0;
}

// Descending order swaps the comparison instead of reversing the result, which would also reverse
// equal rows. For the keys 3, empty, 3 ascending gives rows 1, 0, 2 and descending 0, 2, 1.
std::vector<int> ColumnKeys::sorted(Qt::SortOrder order) const
{
    std::vector<int> rows(m_null.size());
    std::iota(rows.begin(), rows.end(), 0);
    const bool ascending = order == Qt::AscendingOrder;
    if (m_kind == Kind::Numbers) {
        // The common case on plain numbers, empty values as the smallest.
        const auto less = [&](int a, int b) {
            const bool na = m_null[size_t(a)] != 0, nb = m_null[size_t(b)] != 0;
            // Two empty rows are not less than each other either way, as stable_sort needs for
            // equal elements.
            if (na || nb)
                return ascending ? (na && !nb) : (nb && !na);
            return ascending ? m_numbers[size_t(a)] < m_numbers[size_t(b)] : m_numbers[size_t(a)] > m_numbers[size_t(b)];
        };
        std::stable_sort(rows.begin(), rows.end(), less);
        return rows;
    }
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
        const int c = compare(a, b);
        return ascending ? c < 0 : c > 0;
    });
    return rows;
}
