/*
 * Exact decimal arithmetic on a qint64 count of units and a scale. Operands are brought to the
 * larger scale by rescaled() before they are added or compared. Results that do not fit throw
 * Failure through the checked helpers, while parse() reports bad or oversized text with an empty
 * optional.
 */
#include "Decimal.h"

#include "Failure.h"

namespace {

// 10^18 is the largest power of ten a qint64 holds.
constexpr int MostPowerOfTen = 18;

qint64 pow10(int n)
{
    if (n > MostPowerOfTen)
        throw Failure(QStringLiteral("Valor numérico fora do intervalo suportado"));
    qint64 p = 1;
    for (int i = 0; i < n; ++i)
        p *= 10;
    return p;
}

// The builtin reports the overflow, which in plain signed arithmetic would be undefined.
qint64 checkedMul(qint64 a, qint64 b)
{
    qint64 r;
    if (__builtin_mul_overflow(a, b, &r))
        throw Failure(QStringLiteral("Valor numérico fora do intervalo suportado"));
    return r;
}

qint64 checkedAdd(qint64 a, qint64 b)
{
    qint64 r;
    if (__builtin_add_overflow(a, b, &r))
        throw Failure(QStringLiteral("Valor numérico fora do intervalo suportado"));
    return r;
}

} // namespace

std::optional<Decimal> Decimal::parse(QStringView text, QChar decimalPoint)
{
    text = text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool negative = false;
    qsizetype i = 0;
    if (text[0] == u'-' || text[0] == u'+') {
        negative = text[0] == u'-';
        ++i;
    }
    qint64 units = 0;
    int scale = 0;
    bool seenPoint = false;
    bool seenDigit = false;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == decimalPoint && !seenPoint) {
            seenPoint = true;
            continue;
        }
        // A second separator also ends here, so "1.2.3" fails.
        if (c < u'0' || c > u'9')
            return std::nullopt;
        seenDigit = true;
        // More than 18 significant digits cannot be held exactly.
        if (__builtin_mul_overflow(units, qint64(10), &units)
            || __builtin_add_overflow(units, qint64(c.unicode() - u'0'), &units))
            return std::nullopt;
        // Trailing zeros count: "12.50" gives 1250 units at scale 2.
        if (seenPoint)
            ++scale;
    }
    if (!seenDigit)
        return std::nullopt;
    // The digits were gathered as a positive number, so the negation cannot overflow.
    return Decimal(negative ? -units : units, scale);
}

Decimal Decimal::rescaled(int scale) const
{
    if (scale == m_scale)
        return *this;
    if (scale > m_scale)
        return Decimal(checkedMul(m_units, pow10(scale - m_scale)), scale);
    // Dropping more digits than a qint64 has leaves nothing but, at the
    // very most, a rounding of the last one.
    if (m_scale - scale > MostPowerOfTen) {
        const quint64 magnitude = m_units < 0 ? quint64(0) - quint64(m_units) : quint64(m_units);
        // With 19 digits dropped, half of the last kept unit is 5 * 10^18, which a qint64 can
        // still reach; with more dropped, the result is zero.
        const bool roundsUp = m_scale - scale == MostPowerOfTen + 1 && magnitude >= 5000000000000000000ULL;
        return Decimal(roundsUp ? (m_units < 0 ? -1 : 1) : 0, scale);
    }
    const qint64 div = pow10(m_scale - scale);
    qint64 q = m_units / div;
    const qint64 r = m_units % div;
    // The remainder is below 10^18, so doubling it fits. For 1.25 at scale 1, 125 / 10 leaves 12
    // and 5, and 10 >= 10 rounds to 13.
    if (r != 0 && (r < 0 ? -r : r) * 2 >= div)
        q += m_units < 0 ? -1 : 1;
    return Decimal(q, scale);
}

QString Decimal::toPlainString(QChar decimalPoint) const
{
    const bool negative = m_units < 0;
    // Work on the magnitude as unsigned so the smallest qint64 survives.
    quint64 mag = negative ? quint64(0) - quint64(m_units) : quint64(m_units);
    QString digits = QString::number(mag);
    if (m_scale > 0) {
        // Pads so that a digit stands before the separator: 5 units at scale 3 become "0005", then
        // "0.005".
        if (digits.size() <= m_scale)
            digits.prepend(QString(m_scale - digits.size() + 1, u'0'));
        digits.insert(digits.size() - m_scale, decimalPoint);
    }
    if (negative)
        digits.prepend(u'-');
    return digits;
}

Decimal Decimal::operator+(const Decimal &other) const
{
    const int scale = std::max(m_scale, other.m_scale);
    return Decimal(checkedAdd(rescaled(scale).m_units, other.rescaled(scale).m_units), scale);
}

Decimal Decimal::operator-() const
{
    qint64 r;
    // The smallest qint64 has no positive counterpart and throws.
    if (__builtin_sub_overflow(qint64(0), m_units, &r))
        throw Failure(QStringLiteral("Valor numérico fora do intervalo suportado"));
    return Decimal(r, m_scale);
}

std::strong_ordering Decimal::operator<=>(const Decimal &other) const
{
    const int scale = std::max(m_scale, other.m_scale);
    // Equality follows the value, not the scale: 1.5 and 1.50 both compare as 150 units.
    return rescaled(scale).m_units <=> other.rescaled(scale).m_units;
}
