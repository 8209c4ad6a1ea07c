#pragma once

#include "Decimal.h"

#include <QDate>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

// The client's EFD ICMS/IPI (SPED Fiscal) as the cross-check needs it: the
// opening record 0000 and every C100 with its C190 records. Read as a
// stream, a line at a time, so that a file of several hundred megabytes
// takes little memory. The file is never trusted: a line the layout does
// not allow is a finding with its line number, and the reading goes on.
namespace Sped {

// A value of the file; nullopt where the field was left empty.
using Amount = std::optional<Decimal>;

struct Finding
{
    qint64 line = 0; // 1-based; 0 for the file as a whole
    QString text;    // worded for the accountant, in Portuguese
};

struct C190
{
    qint64 line = 0;
    QString cst;  // CST_ICMS: origin plus CST (3 digits) or CSOSN (4 digits)
    QString cfop;
    Amount aliquota; // ALIQ_ICMS
    Amount operacao; // VL_OPR
    Amount baseIcms; // VL_BC_ICMS
    Amount icms;     // VL_ICMS
    Amount baseIcmsSt; // VL_BC_ICMS_ST
    Amount icmsSt;   // VL_ICMS_ST
    Amount reducao;  // VL_RED_BC
    Amount ipi;      // VL_IPI
};

} // namespace Sped

// Both records hold only relocatable members: the lists of a large file
// then grow by realloc instead of moving each record, and take no second
// copy while they grow. Declared before QList<C190> is used below.
Q_DECLARE_TYPEINFO(Sped::C190, Q_RELOCATABLE_TYPE);

namespace Sped {

struct C100
{
    qint64 line = 0;
    QString indOper; // IND_OPER: 0 entrada, 1 saída
    QString indEmit; // IND_EMIT: 0 emissão própria, 1 terceiros
    QString codPart;
    QString codMod;  // COD_MOD: "55", "65", ...
    QString codSit;  // COD_SIT: "00" regular, "02" cancelado, ...
    QString serie;   // SER
    QString numero;  // NUM_DOC
    QString chave;   // CHV_NFE
    std::optional<QDate> dataDocumento; // DT_DOC; nullopt when empty
    std::optional<QDate> dataEntradaSaida; // DT_E_S
    Amount documento; // VL_DOC
    QString indPgto;
    Amount desconto;  // VL_DESC
    Amount abatimento; // VL_ABAT_NT
    Amount mercadorias; // VL_MERC
    QString indFrt;
    Amount frete;     // VL_FRT
    Amount seguro;    // VL_SEG
    Amount outras;    // VL_OUT_DA
    Amount baseIcms;  // VL_BC_ICMS
    Amount icms;      // VL_ICMS
    Amount baseIcmsSt; // VL_BC_ICMS_ST
    Amount icmsSt;    // VL_ICMS_ST
    Amount ipi;       // VL_IPI
    Amount pis;       // VL_PIS
    Amount cofins;    // VL_COFINS
    Amount pisSt;     // VL_PIS_ST
    Amount cofinsSt;  // VL_COFINS_ST
    QList<C190> c190;
};

} // namespace Sped

Q_DECLARE_TYPEINFO(Sped::C100, Q_RELOCATABLE_TYPE);

namespace Sped {

struct Opening // record 0000
{
    qint64 line = 0;
    QString cnpj; // digits (or the letters of an alphanumeric CNPJ) as written
    QString nome;
    QString uf;
    QDate inicio; // DT_INI
    QDate fim;    // DT_FIN
};

// Record E110, the period's own ICMS assessment.
struct Apuracao
{
    qint64 line = 0;
    Amount debitos; // VL_TOT_DEBITOS
};

struct Reading
{
    Opening opening;
    QList<Apuracao> apuracoes; // E110, in file order
    // VL_ICMS of the C590, D190 and D590 of outgoing documents that debit
    // the period (their C500, D100 or D500 has IND_OPER 1, COD_SIT not 01/07).
    Decimal outrosDebitos;
    bool hasOutrosDebitos = false;
    QList<C100> documents; // in file order
    QList<Finding> findings; // malformed lines and the like, in file order
    qint64 lines = 0;        // lines read up to and including 9999
    bool complete = false;   // the 9999 record was reached
    bool stopped = false;    // stop was set
};

// Reads the file at path. Throws Failure (a message for a box) when the
// file cannot be opened or read, when its first line is not a 0000 record,
// or when the 0000 record's CNPJ or dates are unusable; everything else is
// a finding. progress(bytesRead, totalBytes) is called every few megabytes;
// setting stop ends the reading early with stopped set.
Reading read(const QString &path, const std::atomic_bool *stop = nullptr,
             const std::function<void(qint64 done, qint64 total)> &progress = {});

// The same reading with each C100, its C190 with it, handed to sink as soon
// as it is complete instead of kept: documents stays empty, and the memory
// is that of one document whatever the file's size.
using DocumentSink = std::function<void(C100 &&document)>;
Reading stream(const QString &path, const DocumentSink &sink, const std::atomic_bool *stop = nullptr,
    const std::function<void(qint64 done, qint64 total)> &progress = {});

// The opening record alone, from the first line (at most MaxLineBytes are
// read), so that the CNPJ and the period can be checked before the long
// reading. Throws the same Failures as read().
Opening readOpening(const QString &path);

// The longest line the reader takes; a longer one is a finding, skipped.
constexpr qint64 MaxLineBytes = 64 * 1024;

// The file is read this many bytes at a time into one buffer, reused; a
// line may straddle two reads.
constexpr qint64 ChunkBytes = 1024 * 1024;

// At most this many findings are kept, and then one saying more were left
// out: a file of garbage must not fill the memory with its complaints.
constexpr qsizetype MaxFindings = 10000;

} // namespace Sped
