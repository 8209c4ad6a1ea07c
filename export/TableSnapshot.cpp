#include "TableSnapshot.h"

#include "Failure.h"
#include "LongWork.h"

TableSnapshot::TableSnapshot(const TableSource &source)
{
    const int columns = qMax(0, source.columnCount());
    m_rows = qMax(0, source.rowCount());
    for (int c = 0; c < columns; ++c) {
        m_captions.append(source.caption(c));
        m_alignments.append(source.alignment(c));
    }
    m_ends.reserve(size_t(m_rows) * size_t(columns));
    m_background.reserve(size_t(m_rows));
    m_foreground.reserve(size_t(m_rows));

    LongWork::Pump pump;
    for (int r = 0; r < m_rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            m_texts += source.text(r, c);
            m_ends.push_back(m_texts.size());
        }
        m_background.push_back(source.background(r));
        m_foreground.push_back(source.foreground(r));
        if (pump.poll() && (source.rowCount() != m_rows || source.columnCount() != columns))
            throw Failure(QStringLiteral("A consulta mudou enquanto era gravada; nada foi salvo."));
    }
}

QString TableSnapshot::text(int row, int column) const
{
    const size_t i = size_t(row) * size_t(m_captions.size()) + size_t(column);
    const qsizetype begin = i == 0 ? 0 : m_ends[i - 1];
    return m_texts.mid(begin, m_ends.at(i) - begin);
}
