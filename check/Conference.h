#pragma once

#include "DocumentCheck.h"
#include "Numbering.h"
#include "Statements.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>

class SqlConnection;

// The check of a company's period as the window runs it: its own
// statements over every status (not the grid's list), then the numbering
// and the documents.
namespace Conferencia {

struct Criteria
{
    QString cnpj; // the chosen company, as the search binds it
    Statements::NoteKind kind = Statements::NoteKind::Nfe;
    QDate start;
    QDate end;
};

struct PeriodRows
{
    QList<NoteRow> notes;          // every note of the period, every status
    QList<DocumentRow> documents;  // the same notes with their XML
    QHash<QString, qint64> lastBefore; // seriesKey() -> highest number before the period
};

// Runs the period's statement and the look-back (one statement) on the
// connection; throws Failure. Waits as every statement of the program does
// (the window keeps painting).
PeriodRows loadPeriod(SqlConnection &connection, const Criteria &criteria);

// Checks every document on all cores. progress(done) is called from the
// worker threads, at most every few milliseconds; setting stop ends the
// work early (the results then hold only the documents finished). Blocks
// the calling thread: call it off the GUI thread.
QList<DocumentResult> checkDocuments(const QList<DocumentRow> &documents, const DocumentContext &context,
                                     const std::atomic_bool &stop, const std::function<void(int done)> &progress);

} // namespace Conferencia
