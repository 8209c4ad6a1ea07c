#pragma once

#include "Decimal.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// The numbering check of a company's notes in a period, per model and
// series: what is missing, cancelled only, issued twice, left in another
// status, or numbered differently in the key and in its row. Pure: the
// rows come from the database, the findings go to the window.
namespace Conferencia {

// One note as its table holds it (every status).
struct NoteRow
{
    QString chave;
    QString numero; // NUMERO, as stored
    QString tipo;   // TIPO: APROVADA, CANCELADA, or anything else
    QDate data;
    QString valor;  // VALOR, as stored ("1234,50" or "1234.50")
};

enum class FindingKind {
    Missing,        // a range of numbers not issued
    CancelledOnly,  // present only as cancelled
    Duplicate,      // present more than once, under different keys
    OtherStatus,    // neither approved nor cancelled
    NumberMismatch, // NUMERO differs from the key's number, or the key is unreadable
    StartsWithGap,  // numbers missing between the last one before the period and the first in it
};

struct NumberingFinding
{
    QString modelo; // "55" or "65", from the key
    QString serie;  // three digits, from the key
    FindingKind kind = FindingKind::Missing;
    qint64 first = 0; // the number, or the range's first
    qint64 last = 0;  // the range's last (= first for one number)
    QStringList chaves; // the keys concerned, when any
    QString text;       // worded for the accountant, e.g. "001234 a 001240 — 7 números"
};

struct SeriesSummary
{
    QString modelo;
    QString serie;
    qint64 first = 0;
    qint64 last = 0;
    int issued = 0;    // distinct numbers present
    int missing = 0;   // numbers absent between first and last
    int cancelled = 0; // notes cancelled
    Decimal approvedTotal; // sum of VALOR of the approved notes
    std::optional<qint64> lastBefore; // highest number issued before the period
    bool startsWithGap = false;
};

struct NumberingResult
{
    QList<SeriesSummary> series; // ordered by model, then series
    QList<NumberingFinding> findings; // ordered by model, series, number
};

// The key of a series in lastBefore: modelo + '/' + serie, e.g. "55/001".
QString seriesKey(const QString &modelo, const QString &serie);

NumberingResult checkNumbering(const QList<NoteRow> &rows, const QHash<QString, qint64> &lastBefore);

// The number a text of 1 to 18 decimal digits writes; nullopt for
// anything else (blanks included).
std::optional<qint64> digitsValue(QStringView text);

} // namespace Conferencia
