/*
 * Turns a decimal into text by reading digit counts from the mask, then trimming, padding and
 * grouping the plain digits as strings. The sign is set aside first and put back last, so those
 * steps see digits alone; the integer overload goes through the same path.
 */
#include "NumberFormat.h"

namespace NumberFormat {

QString format(const Decimal &value, QStringView mask, const QLocale &locale)
{
    const qsizetype point = mask.indexOf(u'.');
    const QStringView intMask = point < 0 ? mask : mask.left(point);
    const QStringView fracMask = point < 0 ? QStringView() : mask.mid(point + 1);

    const bool grouping = intMask.contains(u',');
    const int minInt = int(intMask.count(u'0'));
    const int minFrac = int(fracMask.count(u'0'));
    // Optional places are produced, then trimmed: "0.0##" gives minFrac 1 and maxFrac 3, so 2.500
    // ends as 2.5.
    const int maxFrac = minFrac + int(fracMask.count(u'#'));

    const Decimal rounded = value.rescaled(maxFrac);
    QString plain = rounded.toPlainString(u'.');
    bool negative = plain.startsWith(u'-');
    if (negative)
        plain.remove(0, 1);

    QString intPart = plain.section(u'.', 0, 0);
    QString fracPart = maxFrac > 0 ? plain.section(u'.', 1, 1) : QString();
    while (fracPart.size() > minFrac && fracPart.endsWith(u'0'))
        fracPart.chop(1);

    // A mask without mandatory integer digits shows no leading zero.
    if (intPart == u"0" && minInt == 0)
        intPart.clear();
    if (intPart.size() < minInt)
        intPart.prepend(QString(minInt - intPart.size(), u'0'));
    // Zero under "#.##" has lost all its digits by here.
    if (intPart.isEmpty() && fracPart.isEmpty())
        intPart = QStringLiteral("0");
    // Must precede grouping, since a separator would break the all-zeros count.
    if (negative && intPart.count(u'0') == intPart.size() && fracPart.count(u'0') == fracPart.size())
        negative = false; // "-0,00" is not a number anyone wants to read

    if (grouping) {
        const QString sep = locale.groupSeparator();
        // Going right to left keeps the remaining positions valid: 1234567 takes separators at 4,
        // then 1.
        for (qsizetype pos = intPart.size() - 3; pos > 0; pos -= 3)
            intPart.insert(pos, sep);
    }

    QString out = intPart;
    if (!fracPart.isEmpty())
        out += locale.decimalPoint() + fracPart;
    if (negative)
        out.prepend(locale.negativeSign());
    return out;
}

QString format(qint64 value, QStringView mask, const QLocale &locale)
{
    return format(Decimal::fromInteger(value), mask, locale);
}

} // namespace NumberFormat
