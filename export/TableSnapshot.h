#pragma once

#include "TableSource.h"

#include <vector>

// A copy of a table, taken on the thread that owns it (a grid's is the GUI
// thread), so that the copy can be written out on another thread while the
// table's owner goes on. The texts are kept end to end in one UTF-8 string,
// with each row's start and each cell's end within its row: a month of a
// million notes then costs about what its texts weigh, some 200 bytes a row.
//
// Copying a large grid takes a while, so the event loop gets its turns
// meanwhile (LongWork::Pump); a table whose number of rows changes in one
// of them is refused with a Failure rather than copied half old, half new.
class TableSnapshot : public TableSource
{
public:
    explicit TableSnapshot(const TableSource &source);

    int columnCount() const override { return int(m_captions.size()); }
    QString caption(int column) const override { return m_captions.at(column); }
    int rowCount() const override { return m_rows; }
    QString text(int row, int column) const override;
    Qt::Alignment alignment(int column) const override { return m_alignments.at(column); }
    QColor background(int row) const override { return m_background.at(size_t(row)); }
    QColor foreground(int row) const override { return m_foreground.at(size_t(row)); }

private:
    QStringList m_captions;
    QList<Qt::Alignment> m_alignments;
    int m_rows = 0;
    QByteArray m_texts;
    std::vector<qsizetype> m_rowStarts; // where each row's texts begin
    std::vector<quint32> m_ends;        // where each cell's text ends, from its row's start
    std::vector<QColor> m_background;
    std::vector<QColor> m_foreground;
};
