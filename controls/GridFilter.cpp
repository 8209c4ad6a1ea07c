#include "GridFilter.h"

#include "DataGrid.h"

#include <QLocale>

using namespace GridText;

QList<FilterOp> GridFilter::operators()
{
    return {FilterOp::Equals,      FilterOp::NotEquals,  FilterOp::Less,          FilterOp::LessEqual,
            FilterOp::Greater,     FilterOp::GreaterEqual, FilterOp::Like,        FilterOp::NotLike,
            FilterOp::Between,     FilterOp::NotBetween, FilterOp::IsBlank,       FilterOp::IsNotBlank,
            FilterOp::BeginsWith,  FilterOp::NotBeginsWith, FilterOp::EndsWith,   FilterOp::NotEndsWith,
            FilterOp::Contains,    FilterOp::NotContains};
}

QString GridFilter::opText(FilterOp op)
{
    switch (op) {
    case FilterOp::Equals: return text(OpEquals);
    case FilterOp::NotEquals: return text(OpNotEquals);
    case FilterOp::Less: return text(OpLess);
    case FilterOp::LessEqual: return text(OpLessEqual);
    case FilterOp::Greater: return text(OpGreater);
    case FilterOp::GreaterEqual: return text(OpGreaterEqual);
    case FilterOp::Like: return text(OpLike);
    case FilterOp::NotLike: return text(OpNotLike);
    case FilterOp::Between: return text(OpBetween);
    case FilterOp::NotBetween: return text(OpNotBetween);
    case FilterOp::IsBlank: return text(OpIsBlank);
    case FilterOp::IsNotBlank: return text(OpIsNotBlank);
    case FilterOp::BeginsWith: return text(OpBeginsWith);
    case FilterOp::NotBeginsWith: return text(OpNotBeginsWith);
    case FilterOp::EndsWith: return text(OpEndsWith);
    case FilterOp::NotEndsWith: return text(OpNotEndsWith);
    case FilterOp::Contains: return text(OpContains);
    case FilterOp::NotContains: return text(OpNotContains);
    }
    return {};
}

std::optional<QDate> GridFilter::parseDateWord(const QString &typed, const QDate &today)
{
    const QString t = typed.trimmed();
    auto starts = [&t](Id id) {
        const QString word = text(id);
        return !word.isEmpty() && t.startsWith(word, Qt::CaseInsensitive);
    };
    if (starts(WordToday) || starts(WordNow))
        return today;
    if (starts(WordYesterday))
        return today.addDays(-1);
    if (starts(WordTomorrow))
        return today.addDays(1);
    if (starts(WordBom))
        return QDate(today.year(), today.month(), 1);
    if (starts(WordEom))
        return QDate(today.year(), today.month(), today.daysInMonth());
    // A weekday is that day of the current week, which starts on Sunday.
    const Id days[] = {WordSunday, WordMonday, WordTuesday, WordWednesday, WordThursday, WordFriday, WordSaturday};
    const QDate sunday = today.addDays(-(today.dayOfWeek() % 7));
    for (int i = 0; i < 7; ++i)
        if (starts(days[i]))
            return sunday.addDays(i);
    return std::nullopt;
}

std::optional<QVariant> GridFilter::parseValue(const QString &typed, const FieldDef &field)
{
    const QString t = typed.trimmed();
    const QLocale locale;
    switch (field.type) {
    case FieldType::Text:
    case FieldType::Blob:
        return QVariant(typed);
    case FieldType::Date: {
        if (auto word = parseDateWord(t))
            return QVariant(*word);
        QString format = locale.dateFormat(QLocale::ShortFormat);
        if (!format.contains(QStringLiteral("yyyy")))
            format.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
        const QDate d = locale.toDate(t, format);
        if (d.isValid())
            return QVariant(d);
        return std::nullopt;
    }
    case FieldType::Decimal:
    case FieldType::Integer: {
        QString plain = t;
        plain.remove(locale.groupSeparator());
        auto d = Decimal::parse(plain, locale.decimalPoint().at(0));
        if (!d || (field.type == FieldType::Integer && d->scale() > 0))
            return std::nullopt;
        if (field.type == FieldType::Integer)
            return QVariant::fromValue(d->units());
        return QVariant::fromValue(*d);
    }
    }
    return std::nullopt;
}

namespace {

// '%' stands for any series of characters, '_' for any single one, case
// ignored. Both texts are walked once, falling back to the last '%' on a
// mismatch, so no typed pattern can stall the grid: a regular expression
// built from a long run of '%' backtracked for minutes on every row.
bool likeMatches(const QString &pattern, const QString &text)
{
    const QList<uint> p = pattern.toCaseFolded().toUcs4();
    const QList<uint> t = text.toCaseFolded().toUcs4();
    qsizetype pi = 0, ti = 0, star = -1, mark = 0;
    while (ti < t.size()) {
        if (pi < p.size() && p[pi] == u'%') {
            star = pi++;
            mark = ti;
        } else if (pi < p.size() && (p[pi] == u'_' || p[pi] == t[ti])) {
            ++pi;
            ++ti;
        } else if (star >= 0) {
            pi = star + 1;
            ti = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == u'%')
        ++pi;
    return pi == p.size();
}

} // namespace

namespace {

// A comparison's outcome from how the value compares with the condition's
// value (and, for a range, with its upper bound).
bool compared(FilterOp op, int cmp, const std::function<int()> &upper)
{
    switch (op) {
    case FilterOp::Equals: return cmp == 0;
    case FilterOp::NotEquals: return cmp != 0;
    case FilterOp::Less: return cmp < 0;
    case FilterOp::LessEqual: return cmp <= 0;
    case FilterOp::Greater: return cmp > 0;
    case FilterOp::GreaterEqual: return cmp >= 0;
    case FilterOp::Between:
    case FilterOp::NotBetween: {
        const bool in = cmp >= 0 && upper() <= 0;
        return op == FilterOp::Between ? in : !in;
    }
    default:
        return true;
    }
}

} // namespace

bool GridFilter::matches(const FilterCondition &c, const QVariant &raw, const QString &display)
{
    return matches(c, raw, [&display] { return display; });
}

bool GridFilter::matches(const FilterCondition &c, const QVariant &raw, const std::function<QString()> &shown)
{
    // The displayed text costs a formatting; only text conditions need it.
    const bool typed = !c.byDisplay
        && (c.op == FilterOp::Equals || c.op == FilterOp::NotEquals || c.op == FilterOp::Less || c.op == FilterOp::LessEqual
            || c.op == FilterOp::Greater || c.op == FilterOp::GreaterEqual || c.op == FilterOp::Between
            || c.op == FilterOp::NotBetween);
    const QString display = typed ? QString() : shown();
    switch (c.op) {
    case FilterOp::IsBlank:
        return raw.isNull() || display.isEmpty();
    case FilterOp::IsNotBlank:
        return !(raw.isNull() || display.isEmpty());
    case FilterOp::Like:
    case FilterOp::NotLike: {
        const bool m = likeMatches(c.text, display);
        return c.op == FilterOp::Like ? m : !m;
    }
    case FilterOp::BeginsWith:
        return display.startsWith(c.text, Qt::CaseInsensitive);
    case FilterOp::NotBeginsWith:
        return !display.startsWith(c.text, Qt::CaseInsensitive);
    case FilterOp::EndsWith:
        return display.endsWith(c.text, Qt::CaseInsensitive);
    case FilterOp::NotEndsWith:
        return !display.endsWith(c.text, Qt::CaseInsensitive);
    case FilterOp::Contains:
        return display.contains(c.text, Qt::CaseInsensitive);
    case FilterOp::NotContains:
        return !display.contains(c.text, Qt::CaseInsensitive);
    default:
        break;
    }
    if (c.byDisplay) {
        const bool eq = display == c.text;
        return c.op == FilterOp::NotEquals ? !eq : eq;
    }
    // Comparisons: an empty value is never inside a range.
    if (raw.isNull())
        return c.op == FilterOp::NotEquals || c.op == FilterOp::NotBetween;
    return compared(c.op, GridFilterModel::compare(raw, c.value), [&] { return GridFilterModel::compare(raw, c.value2); });
}

std::optional<bool> GridFilter::matchesKey(const FilterCondition &c, const ColumnKeys &keys, int row)
{
    if (c.byDisplay || !keys.hasNumbers())
        return std::nullopt;
    const bool null = keys.isNull(row);
    switch (c.op) {
    // A number or a date is never shown blank.
    case FilterOp::IsBlank:
        return null;
    case FilterOp::IsNotBlank:
        return !null;
    case FilterOp::Equals:
    case FilterOp::NotEquals:
    case FilterOp::Less:
    case FilterOp::LessEqual:
    case FilterOp::Greater:
    case FilterOp::GreaterEqual:
    case FilterOp::Between:
    case FilterOp::NotBetween:
        break;
    default:
        return std::nullopt;
    }
    const std::optional<qint64> key = keys.keyOf(c.value);
    const std::optional<qint64> key2 = needsSecondValue(c.op) ? keys.keyOf(c.value2) : std::optional<qint64>(0);
    if (!key || !key2)
        return std::nullopt;
    // Comparisons: an empty value is never inside a range.
    if (null)
        return c.op == FilterOp::NotEquals || c.op == FilterOp::NotBetween;
    return compared(c.op, keys.compareKey(row, *key), [&] { return keys.compareKey(row, *key2); });
}

bool GridFilter::joined(const ColumnFilter &f, const std::function<bool(const FilterCondition &)> &one)
{
    const bool first = one(f.first);
    if (!f.second)
        return first;
    return f.orJoin ? (first || one(*f.second)) : (first && one(*f.second));
}

bool GridFilter::accepts(const Value &raw, const Text &display) const
{
    for (auto it = m_columns.cbegin(); it != m_columns.cend(); ++it) {
        const QVariant v = raw(it.key());
        std::optional<QString> cached;
        const std::function<QString()> d = [&] {
            if (!cached)
                cached = display(it.key());
            return *cached;
        };
        if (!joined(*it, [&](const FilterCondition &c) { return matches(c, v, d); }))
            return false;
    }
    return true;
}

QString GridFilter::describe(const std::function<QString(int column)> &caption) const
{
    if (m_columns.isEmpty())
        return text(FilterEmpty);
    auto one = [](const QString &cap, const FilterCondition &c) {
        QString s = cap + u' ' + opText(c.op);
        if (needsSecondValue(c.op))
            s += u' ' + c.text + u' ' + text(WordAnd) + u' ' + c.text2;
        else if (needsValue(c.op))
            s += u' ' + c.text;
        return s;
    };
    QStringList parts;
    for (auto it = m_columns.cbegin(); it != m_columns.cend(); ++it) {
        const QString cap = caption(it.key());
        QString s = one(cap, it->first);
        if (it->second)
            s = u'(' + s + u' ' + text(it->orJoin ? WordOr : WordAnd) + u' ' + one(cap, *it->second) + u')';
        parts << s;
    }
    return parts.join(u' ' + text(WordAnd) + u' ');
}
