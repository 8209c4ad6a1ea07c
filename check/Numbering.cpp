/*
 * Sorts a period's notes into one sequence per model and series, then reports what breaks each
 * sequence. A first pass cuts model, series and number out of each key and turns every readable
 * row into an Entry; the entries are sorted, and a second pass walks them by series and, inside
 * it, by runs of equal numbers. Both loops find their groups by comparing neighbours, so they
 * depend on that sort. Findings from both passes share one list, which is put in order at the end.
 */
#include "Numbering.h"

#include "Failure.h"
#include "NumberFormat.h"

#include <QLocale>

#include <algorithm>
#include <limits>

namespace Conferencia {

namespace {

const QString kAprovada = QStringLiteral("APROVADA");
const QString kCancelada = QStringLiteral("CANCELADA");

// The status as an office's database compares it: without case or blanks
// around, so "Aprovada" is approved, as the search finds it.
bool isStatus(const QString &tipo, const QString &status)
{
    return tipo.trimmed().compare(status, Qt::CaseInsensitive) == 0;
}

// Numbers read as accountants see them on the DANFE: six digits at least.
QString numberText(qint64 n)
{
    // Padding never cuts: 1234567 keeps its seven digits.
    return QString::number(n).rightJustified(6, u'0');
}

QString countText(qint64 n)
{
    static const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    return n == 1 ? QStringLiteral("1 número")
                  : QStringLiteral("%1 números").arg(NumberFormat::format(n, u"#,##0", brazil));
}

QString rangeText(qint64 first, qint64 last)
{
    // Both ends belong to the range, hence the + 1: 1234 to 1240 gives 1240 - 1234 + 1 = 7.
    if (first == last)
        return QStringLiteral("%1 — %2").arg(numberText(first), countText(1));
    return QStringLiteral("%1 a %2 — %3").arg(numberText(first), numberText(last), countText(last - first + 1));
}

// VALOR is stored by hand or by other programs: "1234,50", "1234.50", or
// with a comma and dots grouping the thousands.
std::optional<Decimal> valueOf(const QString &valor)
{
    // A comma settles that dots are grouping, so "1.234,50" is parsed as "1234,50". Without one
    // the dot itself is the decimal separator.
    if (valor.contains(u',')) {
        QString text = valor;
        text.remove(u'.');
        return Decimal::parse(text, u',');
    }
    return Decimal::parse(valor, u'.');
}

struct Entry
{
    // The series has three digits, at most 999, so two pairs never share a value: 55/001 gives
    // 55001 and 65/001 gives 65001.
    int series; // model * 1000 + series, for a cheap order
    qint64 number;
    // Index into the caller's rows, through which the second pass gets back to the key, status and
    // value.
    int row;
};

} // namespace

QString seriesKey(const QString &modelo, const QString &serie)
{
    // Joined as given, so "1" and "001" make different keys; lastBefore must hold the series with
    // its zeros.
    return modelo + u'/' + serie;
}

// Only series with a readable note in rows get a summary; one known only from lastBefore yields
// nothing.
NumberingResult checkNumbering(const QList<NoteRow> &rows, const QHash<QString, qint64> &lastBefore)
{
    NumberingResult result;
    std::vector<Entry> entries;
    entries.reserve(size_t(rows.size()));

    // The key decides the series and the number: it is what the tax office
    // knows the note by. NUMERO is only compared with it; a note whose key
    // cannot be read stays out of the sequence.
    for (int i = 0; i < rows.size(); ++i) {
        const NoteRow &r = rows[i];
        const QStringView chave(r.chave);
        // Trimmed first because digitsValue refuses blanks. Comparing as numbers makes leading
        // zeros irrelevant: "000123" equals 123.
        const std::optional<qint64> registered = digitsValue(QStringView(r.numero).trimmed());
        std::optional<qint64> modelo, serie, numero;
        if (chave.size() == 44) {
            modelo = digitsValue(chave.mid(20, 2));
            serie = digitsValue(chave.mid(22, 3));
            numero = digitsValue(chave.mid(25, 9));
        }
        if (!modelo || !serie || !numero) {
            NumberingFinding f;
            f.kind = FindingKind::NumberMismatch;
            // Model and series stay empty here, so these findings sort ahead of those of any
            // series; 0 stands in when NUMERO is unreadable too.
            f.first = f.last = registered.value_or(0);
            f.chaves = QStringList { r.chave };
            f.text = registered
                ? QStringLiteral("Chave ilegível (%1): a nota de número %2 fica fora da sequência")
                      .arg(r.chave, numberText(*registered))
                : QStringLiteral("Chave ilegível (%1) e número \"%2\" ilegível: a nota fica fora da sequência")
                      .arg(r.chave, r.numero);
            result.findings.append(f);
            continue;
        }
        // An empty optional differs from any number, so an unreadable NUMERO also lands here.
        // There is no continue: the note still enters the sequence under its key's number.
        if (registered != numero) {
            NumberingFinding f;
            f.modelo = chave.mid(20, 2).toString();
            f.serie = chave.mid(22, 3).toString();
            f.kind = FindingKind::NumberMismatch;
            f.first = f.last = *numero;
            f.chaves = QStringList { r.chave };
            f.text = registered ? QStringLiteral("Número registrado %1 difere do número da chave %2")
                                      .arg(numberText(*registered), numberText(*numero))
                                : QStringLiteral("Número registrado \"%1\" ilegível; vale o número da chave %2")
                                      .arg(r.numero, numberText(*numero));
            result.findings.append(f);
        }
        entries.push_back(Entry { int(*modelo * 1000 + *serie), *numero, i });
    }

    // The row as last criterion leaves no ties, so the result is the same on every run although
    // std::sort is not stable.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (a.series != b.series)
            return a.series < b.series;
        if (a.number != b.number)
            return a.number < b.number;
        return a.row < b.row;
    });

    for (size_t s = 0; s < entries.size();) {
        size_t end = s;
        while (end < entries.size() && entries[end].series == entries[s].series)
            ++end;

        SeriesSummary sum;
        const QString &firstKey = rows[entries[s].row].chave;
        sum.modelo = firstKey.mid(20, 2);
        sum.serie = firstKey.mid(22, 3);
        sum.first = entries[s].number;
        sum.last = entries[end - 1].number;
        // Captures sum by reference and copies its model and series at each call, so both must be
        // filled in before the first use.
        auto finding = [&sum](FindingKind kind, qint64 first, qint64 last, QStringList chaves, QString text) {
            return NumberingFinding { sum.modelo, sum.serie, kind, first, last, std::move(chaves), std::move(text) };
        };

        const auto before = lastBefore.constFind(seriesKey(sum.modelo, sum.serie));
        if (before != lastBefore.constEnd()) {
            sum.lastBefore = *before;
            // With 100 before and 104 first, a = 101, b = 103 and 3 numbers are missing. These are
            // not added to sum.missing, which covers only gaps inside the period.
            if (*before + 1 < sum.first) {
                sum.startsWithGap = true;
                const qint64 a = *before + 1, b = sum.first - 1;
                const QString what = a == b
                    ? QStringLiteral("Falta o número %1").arg(numberText(a))
                    : QStringLiteral("Faltam os números %1 a %2").arg(numberText(a), numberText(b));
                result.findings.append(finding(FindingKind::StartsWithGap, a, b, {},
                    QStringLiteral("%1 — %2 antes do primeiro do período (%3); o último "
                                   "emitido antes dele é %4")
                        .arg(what, countText(b - a + 1), numberText(sum.first), numberText(*before))));
            }
        }

        // One below the first number, so that the first group never looks like a gap.
        qint64 previous = sum.first - 1;
        for (size_t g = s; g < end;) {
            size_t gEnd = g;
            while (gEnd < end && entries[gEnd].number == entries[g].number)
                ++gEnd;
            const qint64 n = entries[g].number;

            // After 10, a 14 reports 11 to 13 and adds 14 - 1 - 10 = 3.
            if (n > previous + 1) {
                result.findings.append(
                    finding(FindingKind::Missing, previous + 1, n - 1, {}, rangeText(previous + 1, n - 1)));
                // A gap of a billion numbers is counted, never enumerated.
                sum.missing
                    = int(std::min<qint64>(qint64(sum.missing) + (n - 1 - previous), std::numeric_limits<int>::max()));
            }
            previous = n;
            // Counted once per number, however many rows share it.
            ++sum.issued;

            QStringList keys;
            bool onlyCancelled = true;
            for (size_t k = g; k < gEnd; ++k) {
                const NoteRow &r = rows[entries[k].row];
                // Distinct keys only: the same key in two rows does not make the number a
                // duplicate.
                if (!keys.contains(r.chave))
                    keys.append(r.chave);
                if (isStatus(r.tipo, kCancelada)) {
                    ++sum.cancelled;
                } else {
                    // One row in any other status is enough to keep the number from being reported
                    // as cancelled only.
                    onlyCancelled = false;
                    if (isStatus(r.tipo, kAprovada)) {
                        // A value that does not parse is left out of the total without a finding.
                        if (const std::optional<Decimal> v = valueOf(r.valor)) {
                            try {
                                sum.approvedTotal += *v;
                            } catch (const Failure &) {
                                // A value beyond 18 digits is no sale; the total leaves it out.
                            }
                        }
                    } else {
                        result.findings.append(finding(FindingKind::OtherStatus, n, n, { r.chave },
                            r.tipo.trimmed().isEmpty()
                                ? QStringLiteral("%1 — sem situação registrada (nem aprovada nem cancelada)")
                                      .arg(numberText(n))
                                : QStringLiteral("%1 — situação \"%2\" (nem aprovada nem cancelada)")
                                      .arg(numberText(n), r.tipo)));
                    }
                }
            }
            if (keys.size() > 1)
                result.findings.append(finding(FindingKind::Duplicate, n, n, keys,
                    QStringLiteral("%1 — emitido %2 vezes, com chaves diferentes")
                        .arg(numberText(n))
                        .arg(keys.size())));
            if (onlyCancelled)
                result.findings.append(finding(FindingKind::CancelledOnly, n, n, keys,
                    QStringLiteral("%1 — somente cancelada").arg(numberText(n))));
            g = gEnd;
        }
        result.series.append(sum);
        s = end;
    }

    // Stable, so findings on the same number keep the order they were added in: mismatch, other
    // status, duplicate. Comparing model and series as text works because their digits have fixed
    // width.
    std::stable_sort(
        result.findings.begin(), result.findings.end(), [](const NumberingFinding &a, const NumberingFinding &b) {
            if (a.modelo != b.modelo)
                return a.modelo < b.modelo;
            if (a.serie != b.serie)
                return a.serie < b.serie;
            return a.first < b.first;
        });
    return result;
}

std::optional<qint64> digitsValue(QStringView text)
{
    // Eighteen nines still fit in a qint64, so the loop below needs no overflow check.
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qint64 v = 0;
    for (QChar c : text) {
        // Only ASCII digits pass; a sign, a blank or another script's digits refuse the whole
        // text.
        if (c < u'0' || c > u'9')
            return std::nullopt;
        v = v * 10 + (c.unicode() - u'0');
    }
    return v;
}

} // namespace Conferencia
