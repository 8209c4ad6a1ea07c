#pragma once

#include "DocumentCheck.h"
#include "FiscalSummary.h"
#include "SpedFile.h"

#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <functional>
#include <vector>

// The client's EFD ICMS/IPI against the notes the office holds: every C100
// of the client's own issue (models 55 and 65) against the stored note of
// its key, and its C190 against the note's items.
namespace Conferencia {

struct SpedFinding
{
    QString modelo;  // "55", "65", or empty for the file as a whole
    qint64 linha = 0; // the file's line; 0 where no line is at fault
    QString chave;
    QString numero;
    QString tipo;    // the kind, short, as the grid groups the findings
    QString texto;   // worded for the accountant
};

struct SpedModelSummary
{
    QString modelo;
    qint64 noBanco = 0;   // stored notes of the period, every status
    qint64 noArquivo = 0; // C100 of own issue
    qint64 emAmbos = 0;
    Decimal totalArquivo; // VL_DOC of the regular C100
    Decimal totalBanco;   // vNF of the approved notes
};

// The period's ICMS debits three ways (Guia Prático 3.1.8, E110 campo 02).
struct SpedApuracao
{
    bool presente = false; // the file has an E110
    Decimal debitos;       // VL_TOT_DEBITOS of its E110
    Decimal arquivo;       // VL_ICMS of the file's outgoing C190, C590, D190 and D590
    Decimal banco;         // vICMS of the period's approved outgoing notes
};

struct SpedResult
{
    Sped::Opening opening;
    QList<SpedFinding> findings;
    QList<SpedModelSummary> models; // NF-e, then NFC-e
    SpedApuracao apuracao;
    qint64 terceiros = 0;      // IND_EMIT 1: counted, not checked
    qint64 outrosModelos = 0;  // own issue of models other than 55 and 65
    qint64 lines = 0;
    bool complete = false;     // the file reached 9999
    bool stopped = false;      // the user stopped it: nothing was crossed
    // Findings per kind, in the order the kinds first appear.
    QList<QPair<QString, qint64>> byKind() const;
};

// The stored notes of the file's period, as the period's statement gives
// them for each table.
struct StoredNotes
{
    QList<DocumentRow> nfe;
    QList<DocumentRow> nfce;
};

// What the client's state prescribes beyond the Guia.
struct SpedRules
{
    // sped/fcp_no_icms: the FCP is booked inside the ICMS fields (rate,
    // base and value), as RJ has it (Resolução SEFAZ-RJ 253/2021).
    bool fcpInIcms = false;
};

// Crosses a file already read with the notes and their facts (one per
// row, in the rows' order).
SpedResult crossCheck(const Sped::Reading &file, const StoredNotes &notes, const std::vector<Fiscal::NoteFacts> &nfeFacts,
    const std::vector<Fiscal::NoteFacts> &nfceFacts, const SpedRules &rules = {});

enum class SpedPhase { Reading, Notes };

// Reads the file, the notes' XML on all cores, and crosses them. Throws
// Failure where the file is refused. progress comes from worker threads.
SpedResult checkSped(const QString &path, const StoredNotes &notes, const std::atomic_bool &stop,
    const std::function<void(SpedPhase phase, qint64 done, qint64 total)> &progress, const SpedRules &rules = {});

// Reads the facts of many notes on all cores; empty slots where stop cut
// the work short.
std::vector<std::optional<Fiscal::NoteFacts>> readFacts(
    const QList<DocumentRow> &rows, const std::atomic_bool &stop, const std::function<void(int done)> &progress);

// The summary of the period's approved notes.
Fiscal::Summary fiscalSummary(const QList<DocumentRow> &rows, const std::atomic_bool &stop,
    const std::function<void(int done)> &progress);

// The kind words of the findings.
namespace SpedKind {
QString arquivo();
QString naoEscriturada();
QString semNota();
QString situacao();
QString chaveDuplicada();
QString chaveInvalida();
QString chaveDivergente();
QString serieNumero();
QString data();
QString valor();
QString c190();
QString xml();
QString operacao();
QString campos();
QString periodo();
QString apuracao();
} // namespace SpedKind

} // namespace Conferencia
