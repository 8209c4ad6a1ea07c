#pragma once

#include "Decimal.h"

#include <QLocale>
#include <QString>

// Formats numbers with the masks the program shows ("#,###,##0.00",
// "#,##0.00", "0.00", "000", "00000", "000000"): ',' asks for digit grouping,
// '0' for a mandatory digit, '#' for an optional one, '.' places the decimal
// separator. Separators come from the locale (the workstation's by default),
// so 1234.5 with "#,###,##0.00" reads "1.234,50" under Brazilian settings.
namespace NumberFormat {

QString format(const Decimal &value, QStringView mask, const QLocale &locale = QLocale());
QString format(qint64 value, QStringView mask, const QLocale &locale = QLocale());

} // namespace NumberFormat
