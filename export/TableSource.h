#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

// What the exporters read: a grid of displayed texts under column captions.
// The grid hands itself over through this interface, so an export of a large
// result reads the rows where they are instead of copying them first.
class TableSource
{
public:
    virtual ~TableSource() = default;

    virtual int columnCount() const = 0;
    virtual QString caption(int column) const = 0;
    virtual int rowCount() const = 0;
    // The text exactly as displayed; an empty text is an empty cell.
    virtual QString text(int row, int column) const = 0;

    virtual Qt::Alignment alignment(int column) const;
    // An invalid colour means "none": the reader's default applies.
    virtual QColor background(int row) const;
    virtual QColor foreground(int row) const;
};

// A table held in memory: for tests and for small tables built on the spot.
class MemoryTable : public TableSource
{
public:
    void addColumn(const QString &caption, Qt::Alignment alignment = Qt::AlignLeft);
    // Missing texts read as empty, extra ones are ignored.
    void addRow(const QStringList &texts, const QColor &background = {}, const QColor &foreground = {});

    int columnCount() const override;
    QString caption(int column) const override;
    int rowCount() const override;
    QString text(int row, int column) const override;
    Qt::Alignment alignment(int column) const override;
    QColor background(int row) const override;
    QColor foreground(int row) const override;

private:
    struct Column
    {
        QString caption;
        Qt::Alignment alignment;
    };
    struct Row
    {
        QStringList texts;
        QColor background;
        QColor foreground;
    };
    QList<Column> m_columns;
    QList<Row> m_rows;
};
