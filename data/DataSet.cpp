/*
 * Holds a query result in memory as one flat run of cells, row after row, with a cursor over the
 * rows. Rows enter through load(), loadTyped() or takeFrom(), which close the set first and end in
 * adopt(). With declared fields, a Typer picks each field's column by name and converts its
 * values; otherwise the driver's values stay and Field converts them on reading. The width of a
 * row is the number of definitions, so definitions and cells have to change together.
 */
#include "DataSet.h"

#include "Failure.h"
#include "NumberFormat.h"

#include <QDateTime>
#include <QLocale>

namespace FieldConvert {

// Text follows the default locale but without grouping: a Decimal of 123450 units at scale 2 reads
// "1234,50" where the comma is the decimal point. Bytes are taken as UTF-8, and null gives an
// empty string.
QString toText(const QVariant &v)
{
    if (v.isNull())
        return {};
    if (v.metaType() == QMetaType::fromType<Decimal>())
        return v.value<Decimal>().toPlainString(QLocale().decimalPoint().at(0));
    if (v.metaType().id() == QMetaType::QDate)
        return QLocale().toString(v.toDate(), QLocale::ShortFormat);
    if (v.metaType().id() == QMetaType::QByteArray)
        return QString::fromUtf8(v.toByteArray());
    return v.toString();
}

// Text has to be in ISO form; anything unreadable comes back as an invalid QDate, not as an
// exception.
QDate toDate(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::QDate:
        return v.toDate();
    case QMetaType::QDateTime:
        return v.toDateTime().date();
    default:
        return QDate::fromString(v.toString(), Qt::ISODate);
    }
}

std::optional<Decimal> toDecimal(const QVariant &v)
{
    if (v.metaType() == QMetaType::fromType<Decimal>())
        return v.value<Decimal>();
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return Decimal::fromInteger(v.toLongLong());
    // The parse uses a point whatever the locale, so text made by toText() under a comma locale
    // does not read back here.
    default:
        // Drivers hand exact decimals over as text with a point.
        return Decimal::parse(v.toString());
    }
}

} // namespace FieldConvert

bool Field::isNull() const { return value().isNull(); }
QVariant Field::value() const { return m_set->value(m_row, m_column); }
const FieldDef &Field::def() const { return m_set->m_defs.at(m_column); }
QString Field::asString() const { return FieldConvert::toText(value()); }
QDate Field::asDate() const { return FieldConvert::toDate(value()); }
QString Field::displayText() const { return m_set->displayText(m_row, m_column); }

// Null counts as zero, while a value that is present but not numeric throws.
Decimal Field::asDecimal() const
{
    const QVariant v = value();
    if (v.isNull())
        return Decimal();
    if (auto d = FieldConvert::toDecimal(v))
        return *d;
    throw Failure(QStringLiteral("'%1' não é um valor numérico válido").arg(v.toString()));
}

// Rounds half away from zero, so 2.5 gives 3; null gives 0 through asDecimal().
qint64 Field::asInteger() const { return asDecimal().rescaled(0).units(); }

QByteArray Field::asBlob() const
{
    const QVariant v = value();
    if (v.metaType() == QMetaType::fromType<PackedBlob>())
        return v.value<PackedBlob>().unpack();
    if (v.metaType().id() == QMetaType::QString)
        return v.toString().toUtf8();
    return v.toByteArray();
}

PackedBlob Field::asPacked() const
{
    const QVariant v = value();
    if (v.metaType() == QMetaType::fromType<PackedBlob>())
        return v.value<PackedBlob>();
    // Reached by sets without declared fields, whose blobs are still plain bytes or text.
    return PackedBlob::pack(asBlob());
}

DataSet::DataSet(QObject *parent) : QObject(parent) {}

void DataSet::setFieldDefs(QList<FieldDef> defs)
{
    // The old cells must go before the definitions change, since value() multiplies the row by the
    // number of definitions.
    close();
    m_defs = std::move(defs);
    m_declared = true;
}

void DataSet::close()
{
    const bool wasOpen = m_open;
    m_open = false;
    m_cells.clear();
    m_cells.squeeze();
    m_rowCount = 0;
    m_current = -1;
    m_eof = true;
    // Definitions derived from a result's column names go with that result; declared ones outlive
    // it and type the next load.
    if (!m_declared)
        m_defs.clear();
    // Emitted last, so a listener already finds the set empty; closing a closed set is silent.
    if (wasOpen)
        emit closed();
}

void DataSet::first()
{
    m_current = m_rowCount > 0 ? 0 : -1;
    m_eof = m_rowCount == 0;
    emit currentChanged(m_current);
}

void DataSet::next()
{
    if (m_eof)
        return;
    // Past the last row the cursor stays on it and only the end mark changes, without a signal.
    // With two rows, the calls go 0 to 1, then eof() with recNo() still 1.
    if (m_current + 1 >= m_rowCount) {
        m_eof = true;
        return;
    }
    ++m_current;
    emit currentChanged(m_current);
}

// A closed set is at its end, so a loop running until eof() does not enter it.
bool DataSet::eof() const { return !m_open || m_eof; }

void DataSet::setRecNo(int row)
{
    if (row < 0 || row >= m_rowCount || row == m_current)
        return;
    m_current = row;
    m_eof = false;
    emit currentChanged(m_current);
}

int DataSet::fieldIndex(QStringView name) const
{
    // When two columns share a name, the first one is found.
    for (int i = 0; i < m_defs.size(); ++i)
        if (m_defs[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

Field DataSet::fieldByName(QStringView name) const { return field(m_current, name); }

Field DataSet::field(int row, QStringView name) const
{
    const int column = fieldIndex(name);
    if (column < 0)
        throw Failure(QStringLiteral("Campo '%1' não encontrado").arg(name));
    if (!m_open || row < 0 || row >= m_rowCount)
        throw Failure(QStringLiteral("Nenhum registro disponível para o campo '%1'").arg(name));
    // The Field keeps a pointer and a position, not the value. It reads the set at each access, so
    // it must not be used after the set is closed or destroyed.
    return Field(this, column, row);
}

QString DataSet::displayText(int row, int column) const
{
    const QVariant v = value(row, column);
    if (v.isNull())
        return {};
    const FieldDef &def = m_defs.at(column);
    // The mask applies to whatever reads as a number, numeric text included; other values fall
    // through to plain text.
    if (!def.displayFormat.isEmpty()) {
        if (auto d = FieldConvert::toDecimal(v))
            return NumberFormat::format(*d, def.displayFormat);
    }
    return FieldConvert::toText(v);
}

QVariant DataSet::convert(const QVariant &raw, const FieldDef &def) const
{
    if (raw.isNull())
        return QVariant();
    switch (def.type) {
    case FieldType::Text:
        return FieldConvert::toText(raw);
    case FieldType::Date: {
        const QDate d = FieldConvert::toDate(raw);
        // An unreadable date becomes null, whereas an unreadable number below throws and stops the
        // load.
        return d.isValid() ? QVariant(d) : QVariant();
    }
    case FieldType::Decimal: {
        auto d = FieldConvert::toDecimal(raw);
        if (!d)
            throw Failure(QStringLiteral("Valor inválido para o campo %1: '%2'").arg(def.name, raw.toString()));
        // Values are held at the declared scale: "12.345" in a field of scale 2 is stored as 1235
        // units, that is 12.35.
        return QVariant::fromValue(d->rescaled(def.scale));
    }
    case FieldType::Integer: {
        auto d = FieldConvert::toDecimal(raw);
        if (!d)
            throw Failure(QStringLiteral("Valor inválido para o campo %1: '%2'").arg(def.name, raw.toString()));
        return QVariant::fromValue(d->rescaled(0).units());
    }
    case FieldType::Blob:
        return raw; // packed by the Typer, against its result's first document
    }
    return raw;
}

void DataSet::load(const QStringList &columnNames, QVector<QVariant> &&cells, int rowCount)
{
    // Closing comes before the conversion, so a Failure thrown by typedCells() leaves the set
    // closed and empty.
    close();
    if (m_declared) {
        adopt(typedCells(columnNames, std::move(cells), rowCount), rowCount);
        return;
    }
    for (const QString &n : columnNames)
        m_defs.append(FieldDef{n});
    // These definitions carry just a name, so their type stays Text whatever the cells hold.
    adopt(std::move(cells), rowCount);
}

QVector<QVariant> DataSet::typedCells(const QStringList &columnNames, QVector<QVariant> &&cells, int rowCount) const
{
    // Built before any row is read, so a missing column fails at once.
    Typer typer(*this, columnNames);
    const qsizetype width = columnNames.size();
    QVector<QVariant> typed;
    typed.reserve(qsizetype(rowCount) * m_defs.size());
    // The step is the width of the result, not of the declarations: with three result columns, row
    // 2 starts at cell 6.
    for (int r = 0; r < rowCount; ++r)
        typer.append(cells.constData() + r * width, typed);
    cells.clear();
    return typed;
}

// Keeps references to the set and its definitions, so the set must outlive the Typer and keep its
// declarations meanwhile.
DataSet::Typer::Typer(const DataSet &set, const QStringList &columnNames) : m_defs(set.m_defs), m_set(set)
{
    // Map each declared field to its column of the result.
    for (const FieldDef &def : m_defs) {
        qsizetype i = 0;
        while (i < columnNames.size() && columnNames[i].compare(def.name, Qt::CaseInsensitive) != 0)
            ++i;
        if (i == columnNames.size())
            throw Failure(QStringLiteral("Campo '%1' não encontrado no resultado").arg(def.name));
        // Fields ID and NAME against result columns name, x, id give the sources 2 and 0; x is
        // dropped.
        m_source.append(int(i));
    }
}

void DataSet::Typer::append(const QVariant *row, QVector<QVariant> &typed)
{
    for (qsizetype c = 0; c < m_defs.size(); ++c) {
        const QVariant &raw = row[m_source[c]];
        const FieldDef &def = m_defs[c];
        // Nulls and blobs already packed go through convert(), which leaves them as they are; the
        // rest share this Typer's one packer.
        const bool unpacked = def.type == FieldType::Blob && !raw.isNull()
            && raw.metaType() != QMetaType::fromType<PackedBlob>();
        if (!unpacked)
            typed.append(m_set.convert(raw, def));
        else
            typed.append(QVariant::fromValue(m_packer.pack(
                raw.metaType().id() == QMetaType::QString ? raw.toString().toUtf8() : raw.toByteArray())));
    }
}

// Needs declared fields, as close() drops the others, and cells in declaration order.
void DataSet::loadTyped(QVector<QVariant> &&typed, int rowCount)
{
    close();
    adopt(std::move(typed), rowCount);
}

void DataSet::adopt(QVector<QVariant> &&cells, int rowCount)
{
    m_cells = std::move(cells);
    m_rowCount = rowCount;
    m_open = true;
    m_current = rowCount > 0 ? 0 : -1;
    m_eof = rowCount == 0;
    // The whole state is in place before the signals, so their slots can read the first row.
    emit opened();
    emit currentChanged(m_current);
}

void DataSet::takeFrom(DataSet &source)
{
    QStringList names;
    for (const FieldDef &d : source.m_defs)
        names.append(d.name);
    // Names and cells are taken before source.close(), which would discard the cells and any
    // undeclared definitions.
    QVector<QVariant> cells = std::move(source.m_cells);
    const int rows = source.m_rowCount;
    source.close();
    load(names, std::move(cells), rows);
}
