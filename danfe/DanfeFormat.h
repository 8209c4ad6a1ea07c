#pragma once

#include <QString>

// How the DANFE writes the XML's values: Brazilian numbers, masked
// documents, dates as the issuer's clock showed them.
namespace Danfe::Format {

// "1234.5" -> "1.234,50"; empty stays empty; text that is not a number is
// shown as it is.
QString money(const QString &xmlDecimal);
// A stored value that is no number ("NaN", "-inf", "1e308") as printed:
// the stored text, marked.
QString invalid(const QString &xmlDecimal);
// Empty, or a number the DANFE prints as such.
bool isValue(const QString &xmlDecimal);
// The decimals the XML gives: "2.5000" -> "2,5000", "1500" -> "1.500".
QString decimal(const QString &xmlDecimal);
// The decimals the value needs: the stored ones without the zeros that
// end them, but never fewer than `fewest`, and never rounded:
// "159.9000000000" -> "159,90" and "0.0125" -> "0,0125" with 2. Text that
// is not a number is shown as it is.
QString needed(const QString &xmlDecimal, int fewest);
// A product's unit value (vUnCom, up to ten decimals): two at least.
inline QString unitValue(const QString &xmlDecimal) { return needed(xmlDecimal, 2); }
// A product's quantity (qCom, up to four decimals): four at least.
inline QString quantity(const QString &xmlDecimal) { return needed(xmlDecimal, 4); }
// "3526..." -> "3526 0312 ..." (groups of four).
QString keyGroups(const QString &key);
// 14 characters: 00.000.000/0000-00 (letters allowed, as the alphanumeric
// CNPJ has them); 11 digits: 000.000.000-00; anything else as it is.
QString cnpjCpf(const QString &value);
// 8 digits: 00000-000.
QString cep(const QString &value);
// "2026-03-01T10:15:30-03:00" -> "01/03/2026 10:15:30"; the date part
// alone for a date; anything unreadable as it is.
QString dateTime(const QString &iso);
QString date(const QString &iso);
QString time(const QString &iso);
// modFrete as the DANFE names it, e.g. "0 - Por conta do Remetente".
QString freightModality(const QString &digit);
// tPag as its name, e.g. "01" -> "Dinheiro".
QString paymentForm(const QString &code);

} // namespace Danfe::Format
