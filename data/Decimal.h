#pragma once

#include <QString>
#include <QStringView>
#include <compare>
#include <optional>

// Exact fixed-point number: money never goes through a binary float.
// The value is units / 10^scale.
class Decimal
{
public:
    Decimal() = default;
    Decimal(qint64 units, int scale) : m_units(units), m_scale(scale) {}
    static Decimal fromInteger(qint64 v) { return Decimal(v, 0); }

    // Parses an optional sign, digits and at most one decimal separator.
    // Blanks around the number are allowed; anything else fails.
    static std::optional<Decimal> parse(QStringView text, QChar decimalPoint = u'.');

    qint64 units() const { return m_units; }
    int scale() const { return m_scale; }

    // Rounds half away from zero when digits are dropped, as MySQL and the
    // formatting masks do.
    Decimal rescaled(int scale) const;

    // Plain text with the given separator and no grouping ("1234.50").
    QString toPlainString(QChar decimalPoint = u'.') const;

    Decimal operator+(const Decimal &other) const;
    Decimal &operator+=(const Decimal &other) { return *this = *this + other; }
    Decimal operator-() const;
    Decimal operator-(const Decimal &other) const { return *this + -other; }
    Decimal &operator-=(const Decimal &other) { return *this = *this - other; }
    std::strong_ordering operator<=>(const Decimal &other) const;
    bool operator==(const Decimal &other) const { return (*this <=> other) == 0; }

private:
    qint64 m_units = 0;
    int m_scale = 0;
};
