/*
 * Copies a table row by row into one UTF-8 buffer with cell offsets, giving the event loop turns
 * between rows. text() then cuts each cell back out by those offsets, without going back to the
 * source.
 */
#include "TableSnapshot.h"

#include "Failure.h"
#include "LongWork.h"

#include <limits>

TableSnapshot::TableSnapshot(const TableSource &source)
{
    const int columns = qMax(0, source.columnCount());
    m_rows = qMax(0, source.rowCount());
    for (int c = 0; c < columns; ++c) {
        m_captions.append(source.caption(c));
        m_alignments.append(source.alignment(c));
    }
    m_rowStarts.reserve(size_t(m_rows));
    m_ends.reserve(size_t(m_rows) * size_t(columns));
    m_background.reserve(size_t(m_rows));
    m_foreground.reserve(size_t(m_rows));

    LongWork::Pump pump;
    for (int r = 0; r < m_rows; ++r) {
        // The first rows tell what the rest will weigh: one allocation, not
        // a string that doubles past its need.
        if (r == 1000)
            m_texts.reserve(m_texts.size() / 1000 * m_rows * 11 / 10);
        const qsizetype start = m_texts.size();
        m_rowStarts.push_back(start);
        for (int c = 0; c < columns; ++c) {
            m_texts += source.text(r, c).toUtf8();
            // Ends are 32-bit and count from the row's start, so the limit is on one row's bytes,
            // not the table's.
            if (m_texts.size() - start > qsizetype(std::numeric_limits<quint32>::max()))
                throw Failure(QStringLiteral("Uma linha da consulta é grande demais para ser gravada."));
            m_ends.push_back(quint32(m_texts.size() - start));
        }
        m_background.push_back(source.background(r));
        m_foreground.push_back(source.foreground(r));
        // The event loop has just run and may have resized the source, so this is checked before
        // another row is read.
        if (pump.poll() && (source.rowCount() != m_rows || source.columnCount() != columns))
            throw Failure(QStringLiteral("A consulta mudou enquanto era gravada; nada foi salvo."));
    }
}

QString TableSnapshot::text(int row, int column) const
{
    const size_t i = size_t(row) * size_t(m_captions.size()) + size_t(column);
    const qsizetype start = m_rowStarts.at(size_t(row));
    // A cell begins where its left neighbour ends: "ab", "", "é" give ends 2, 2, 4, so column 2 is
    // two bytes from offset 2.
    const qsizetype begin = start + (column == 0 ? 0 : qsizetype(m_ends[i - 1]));
    return QString::fromUtf8(m_texts.constData() + begin, start + qsizetype(m_ends.at(i)) - begin);
}
