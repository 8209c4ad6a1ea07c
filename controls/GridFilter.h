#pragma once

#include "ColumnKeys.h"
#include "DataSet.h"
#include "GridWording.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QVariant>
#include <functional>
#include <optional>

// Column filters of a grid, without any widget: conditions on raw values or
// displayed texts, joined per column by E/OU and across columns by "and".
enum class FilterOp {
    Equals, NotEquals, Less, LessEqual, Greater, GreaterEqual, Like, NotLike, Between, NotBetween,
    IsBlank, IsNotBlank, BeginsWith, NotBeginsWith, EndsWith, NotEndsWith, Contains, NotContains
};

struct FilterCondition
{
    FilterOp op = FilterOp::Equals;
    QVariant value;  // typed as the column's raw values
    QVariant value2; // the upper bound of Entre / Não Entre
    QString text;    // the value as the user wrote it, for the filter text
    QString text2;
    bool byDisplay = false; // compare with the displayed text (drop-down values)
};

struct ColumnFilter
{
    FilterCondition first;
    std::optional<FilterCondition> second;
    bool orJoin = false;
};

class GridFilter
{
public:
    // The operators a condition can take, in the order the dialog offers them.
    static QList<FilterOp> operators();
    static QString opText(FilterOp op);
    static bool needsValue(FilterOp op) { return op != FilterOp::IsBlank && op != FilterOp::IsNotBlank; }
    static bool needsSecondValue(FilterOp op) { return op == FilterOp::Between || op == FilterOp::NotBetween; }

    // Reads a typed value for a column of the given field: decimals with the
    // workstation's separators, dates in the short format or as the date
    // editor's words ("Hoje", "Agora", the weekdays...). Empty on failure.
    static std::optional<QVariant> parseValue(const QString &text, const FieldDef &field);
    static std::optional<QDate> parseDateWord(const QString &text, const QDate &today = QDate::currentDate());

    void set(int column, const ColumnFilter &filter) { m_columns.insert(column, filter); }
    void clear(int column) { m_columns.remove(column); }
    void clearAll() { m_columns.clear(); }
    bool isEmpty() const { return m_columns.isEmpty(); }
    bool has(int column) const { return m_columns.contains(column); }
    const QMap<int, ColumnFilter> &columns() const { return m_columns; }

    using Value = std::function<QVariant(int column)>;
    using Text = std::function<QString(int column)>;
    bool accepts(const Value &raw, const Text &display) const;
    static bool matches(const FilterCondition &c, const QVariant &raw, const QString &display);
    static bool matches(const FilterCondition &c, const QVariant &raw, const std::function<QString()> &display);
    // A column's conditions joined as the filter joins them, one() telling
    // each condition's outcome.
    static bool joined(const ColumnFilter &f, const std::function<bool(const FilterCondition &)> &one);
    // The same on a row by its column's number keys alone, when the
    // condition needs nothing else (no text, no displayed value); none
    // otherwise. Agrees with matches() wherever it answers.
    static std::optional<bool> matchesKey(const FilterCondition &c, const ColumnKeys &keys, int row);

    // The active filter in the program's wording; "<O filtro está vazio>"
    // (or its default) when nothing is set.
    QString describe(const std::function<QString(int column)> &caption) const;

private:
    QMap<int, ColumnFilter> m_columns;
};
