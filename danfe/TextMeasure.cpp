/*
 * Measures text for layout and cuts words that are too wide for a line. Short strings are looked
 * up per style and shaped whole on a miss, while longer ones are added up from per-character
 * widths, which also drive the cutting. The count of measured characters is kept per thread, so a
 * caller reads only its own thread's work.
 */
#include "TextMeasure.h"

#include "Danfe.h"

#include <algorithm>

namespace Danfe {

namespace {

thread_local qint64 measured = 0;

// A hostile note of distinct words must not fill the memory with them.
constexpr qsizetype MostKept = 65536;

} // namespace

qint64 measuredCharacters()
{
    return measured;
}

namespace TextMeasure {

// An index inside a surrogate pair moves back by one, but a text that opens with a pair and is cut
// at 1 gives 2, so the piece is not empty.
qsizetype cutAt(QStringView text, qsizetype at)
{
    at = std::clamp<qsizetype>(at, 0, text.size());
    if (at > 0 && at < text.size() && text.at(at - 1).isHighSurrogate() && text.at(at).isLowSurrogate())
        at = at > 1 ? at - 1 : at + 1;
    return at;
}

qreal CharacterWidths::at(QStringView text, qsizetype at, qsizetype &length)
{
    length = codePointLength(text, at);
    const char32_t c = length == 2 ? QChar::surrogateToUcs4(text.at(at), text.at(at + 1)) : text.at(at).unicode();
    // Counted before the lookup, so a kept width adds to the count too.
    ++measured;
    const auto found = m_known.constFind(c);
    if (found != m_known.constEnd())
        return *found;
    const qreal w = m_metrics.horizontalAdvance(text.mid(at, length).toString());
    m_known.insert(c, w);
    return w;
}

qreal CharacterWidths::sum(QStringView text)
{
    qreal total = 0;
    for (qsizetype i = 0, n = 1; i < text.size(); i += n)
        total += at(text, i, n);
    return total;
}

void CharacterWidths::cut(QStringView word, qreal width, QStringList &lines, QString &line, qreal &lineWidth)
{
    qsizetype from = 0; // where the part of the word on the current line starts
    for (qsizetype i = 0; i < word.size();) {
        qsizetype n = 1;
        const qreal w = at(word, i, n);
        // The second condition lets a character wider than the whole line stand alone; without it
        // i would never advance. With 4-wide characters and a width of 10, "abcde" gives the lines
        // "ab" and "cd" and leaves "e" in line with lineWidth 4.
        if (lineWidth + w > width && (i > from || !line.isEmpty())) {
            line += word.mid(from, i - from);
            lines << line;
            line.clear();
            lineWidth = 0;
            from = i;
        }
        lineWidth += w;
        i += n;
    }
    line += word.mid(from);
}

qreal Widths::of(const QString &text, int style, const QFontMetricsF &metrics)
{
    if (text.size() > LongestKept)
        return characters(style, metrics).sum(text);
    if (style >= int(m_known.size()))
        m_known.resize(style + 1);
    QHash<QString, qreal> &known = m_known[style];
    const auto found = known.constFind(text);
    if (found != known.constEnd())
        return *found;
    if (known.size() >= MostKept)
        known.clear();
    measured += text.size();
    const qreal w = metrics.horizontalAdvance(text);
    known.insert(text, w);
    return w;
}

CharacterWidths &Widths::characters(int style, const QFontMetricsF &metrics)
{
    if (style >= int(m_characters.size()))
        m_characters.resize(style + 1);
    // The metrics of the first call for a style are held by reference, so they must outlive this
    // object; later calls for that style do not replace them.
    if (!m_characters[style])
        m_characters[style] = std::make_unique<CharacterWidths>(metrics);
    return *m_characters[style];
}

} // namespace TextMeasure

} // namespace Danfe
