#pragma once

#include "Decimal.h"
#include "PackedBlob.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>

enum class FieldType { Text, Integer, Decimal, Date, Blob };

// One declared column: its type decides how driver values are held, its
// display settings how grids and reports show them.
struct FieldDef
{
    QString name;
    FieldType type = FieldType::Text;
    int size = 0;      // characters of a text, digits of a decimal
    int scale = 0;     // decimals of a decimal
    QString displayFormat;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    bool required = false;
};

class DataSet;

// Read access to one column of the current row.
class Field
{
public:
    Field(const DataSet *set, int column, int row) : m_set(set), m_column(column), m_row(row) {}

    bool isNull() const;
    QString asString() const;
    QDate asDate() const;
    Decimal asDecimal() const; // throws Failure when the value is not a number
    qint64 asInteger() const;
    QByteArray asBlob() const;       // the original bytes of a packed blob
    PackedBlob asPacked() const;     // a blob as kept, still packed
    QVariant value() const;
    QString displayText() const;
    const FieldDef &def() const;

private:
    const DataSet *m_set;
    int m_column;
    int m_row;
};

// A complete result held in memory: typed fields, every row, a current row.
// A closed set counts as empty.
class DataSet : public QObject
{
    Q_OBJECT
public:
    explicit DataSet(QObject *parent = nullptr);

    // Declared fields decide the types; without them the driver's values are
    // kept as they come and the accessors convert on reading.
    void setFieldDefs(QList<FieldDef> defs);
    const QList<FieldDef> &fieldDefs() const { return m_defs; }
    bool hasDeclaredFields() const { return m_declared; }

    bool isOpen() const { return m_open; }
    bool isEmpty() const { return !m_open || m_rowCount == 0; }
    int recordCount() const { return m_open ? m_rowCount : 0; }
    int fieldCount() const { return int(m_defs.size()); }

    virtual void close();

    void first();
    void next();
    bool eof() const;
    int recNo() const { return m_current; } // 0-based; -1 when empty
    void setRecNo(int row);

    int fieldIndex(QStringView name) const; // case-insensitive, -1 if absent
    Field fieldByName(QStringView name) const; // current row; throws Failure
    Field field(int row, QStringView name) const;
    QVariant value(int row, int column) const { return m_cells.at(qsizetype(row) * m_defs.size() + column); }
    // Every cell, row after row; a copy shares them, and stays whole when
    // the set is closed or loaded again.
    const QVector<QVariant> &cells() const { return m_cells; }
    QString displayText(int row, int column) const;

    // Replaces the content with the given rows, converting each value to the
    // declared type of its column (columns matched by name).
    void load(const QStringList &columnNames, QVector<QVariant> &&cells, int rowCount);
    // Takes the complete result of another set, converting as load() does.
    void takeFrom(DataSet &source);

    // The cells of a result in the declared types, as load() converts them.
    // Reads nothing but the declarations, so another thread may call it
    // while the set stays as it is. Throws Failure.
    QVector<QVariant> typedCells(const QStringList &columnNames, QVector<QVariant> &&cells, int rowCount) const;

    // The same conversion row by row, for a result converted as it
    // arrives; blobs are packed against the result's first one. Made from
    // the declarations only, like typedCells. Throws Failure.
    class Typer
    {
    public:
        Typer(const DataSet &set, const QStringList &columnNames);
        // Appends the row's fieldCount() typed values.
        void append(const QVariant *row, QVector<QVariant> &typed);

    private:
        const QList<FieldDef> &m_defs;
        const DataSet &m_set;
        QVector<int> m_source;
        PackedBlob::Packer m_packer;
    };
    // Takes cells already in the declared types, from typedCells().
    void loadTyped(QVector<QVariant> &&typed, int rowCount);

signals:
    void opened();
    void closed();
    void currentChanged(int row);

protected:
    QVariant convert(const QVariant &raw, const FieldDef &def) const;

private:
    // The rows become the set's content, open at the first row; it was
    // closed just before.
    void adopt(QVector<QVariant> &&cells, int rowCount);

    QList<FieldDef> m_defs;
    bool m_declared = false;
    QVector<QVariant> m_cells;
    int m_rowCount = 0;
    int m_current = -1;
    bool m_open = false;
    bool m_eof = true;

    friend class Field;
};

namespace FieldConvert {
QString toText(const QVariant &v);
QDate toDate(const QVariant &v);
std::optional<Decimal> toDecimal(const QVariant &v);
} // namespace FieldConvert
