#pragma once

#include <QFontMetricsF>
#include <QHash>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <vector>

// How the DANFE layouts measure text. A layout's time goes by the
// characters it measures, so they are counted here (tests and benches read
// the count through Danfe::measuredCharacters()). Only short texts are
// shaped whole; a long one is summed from its characters' widths, so no
// text reaches the font engine's fixed-point limit, past which an 8 MiB
// word once came back with a negative width.
namespace Danfe::TextMeasure {

// More characters than any line of a DANFE shows at its smallest size: a
// text longer than this is never measured whole.
constexpr qsizetype LongestLine = 1024;

// Where a text may be cut at or before `at` without parting a surrogate
// pair (at least 1 for a text of one code point or more).
qsizetype cutAt(QStringView text, qsizetype at);

// 2 at a surrogate pair, else 1: the characters a cut keeps together.
inline qsizetype codePointLength(QStringView text, qsizetype at)
{
    return text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate() ? 2 : 1;
}

// The advances of single characters in one font, each measured once: with
// kerning off (as the pages are drawn) a word's width is their sum, so a
// word too long for a line is cut in one pass over it.
class CharacterWidths
{
public:
    explicit CharacterWidths(const QFontMetricsF &metrics)
        : m_metrics(metrics)
    {
    }

    // The advance of the character (or surrogate pair) at `at`, and in
    // `length` how many code units it takes.
    qreal at(QStringView text, qsizetype at, qsizetype &length);

    // The advance of a whole text, as the sum of its characters'.
    qreal sum(QStringView text);

    // The word cut into the longest pieces that fit the width (a
    // character at least): full lines are appended to `lines`, and the
    // last, partly filled, is left in `line` with its width, for whatever
    // follows it. `line` may already hold the start of a line.
    void cut(QStringView word, qreal width, QStringList &lines, QString &line, qreal &lineWidth);

private:
    const QFontMetricsF &m_metrics;
    QHash<char32_t, qreal> m_known;
};

// The widths of texts in the styles of one document. Shaping is the
// costly part of a layout, and a note repeats its words, codes and values:
// a short text is shaped once and its width kept; a long one (a line of
// the additional data, rarely met again) is the sum of its characters'
// kept widths, which is what shaping it gives with kerning off.
class Widths
{
public:
    qreal of(const QString &text, int style, const QFontMetricsF &metrics);
    CharacterWidths &characters(int style, const QFontMetricsF &metrics);

    // Texts up to this long are shaped and kept.
    static constexpr qsizetype LongestKept = 64;

private:
    std::vector<QHash<QString, qreal>> m_known;
    std::vector<std::unique_ptr<CharacterWidths>> m_characters;
};

} // namespace Danfe::TextMeasure
