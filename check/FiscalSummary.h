#pragma once

#include "Decimal.h"

#include <QDate>
#include <QList>
#include <QString>

#include <array>
#include <map>
#include <optional>

namespace Danfe {
struct NfeDocument;
}

// The period's fiscal summary: a note's items grouped by CST, CFOP and
// ICMS rate, as the EFD's C190 records carry them. The summary tab and the
// EFD's C190 check share this one computation.
namespace Fiscal {

struct Key
{
    QString cfop;
    QString cst;       // origin plus CST (3 digits) or origin plus CSOSN (4)
    Decimal aliquota;  // pICMS, two decimals; zero where the item has none
};
bool operator<(const Key &a, const Key &b);
bool operator==(const Key &a, const Key &b);

// "CST 000, CFOP 5102, alíquota 18,00", as findings name a combination.
QString describe(const Key &key);

struct Sums
{
    // vProd + vFrete + vSeg + vOutro + vICMSST + vFCPST + vIPI + vII +
    // vIPIDevol − vDesc − vICMSDeson (where deducted from vNF)
    Decimal operacao;
    Decimal baseIcms;   // vBC
    Decimal icms;       // vICMS
    Decimal baseIcmsSt; // vBCST
    Decimal icmsSt;     // vICMSST
    Decimal ipi;        // vIPI
    Decimal fcp;        // vFCP, which some states book inside the ICMS
    Sums &operator+=(const Sums &other);
};

struct Combination
{
    Key key;
    Sums sums;
    qint64 items = 0;
    Decimal aliquotaFcp; // pFCP of the combination's first item
};

// The totals of a note that the EFD's C100 repeats, in the order of
// TotalNames; nullopt for a value that is present but not a number.
enum Total {
    Nota, Desconto, Produtos, Frete, Seguro, Outras, BaseIcms, Icms, BaseIcmsSt, IcmsSt, Ipi, Pis, Cofins, TotalCount
};
// The element of each total in the XML ("vNF", ...).
extern const std::array<const char *, TotalCount> TotalNames;

// What the checks need of one stored note, read once from the signed
// element.
struct NoteFacts
{
    QString problem; // why the XML's values cannot be used; empty when they can
    QString modelo, serie, numero;
    QString tipo;    // tpNF: "0" entrada, "1" saída
    Decimal ipiDevolvido; // ICMSTot/vIPIDevol, which the EFD may book in VL_OUT_DA
    Decimal fcp;          // ICMSTot/vFCP
    QDate emissao;   // the date of dhEmi as written (or dEmi)
    std::array<std::optional<Decimal>, TotalCount> totals {};
    QList<Combination> combinations; // ordered by key
    bool usable() const { return problem.isEmpty(); }
};

// The items of a note grouped; problem is set (and nothing grouped) when
// a value of an item is not a number.
QList<Combination> combinationsOf(const Danfe::NfeDocument &doc, QString *problem);

// Reads a stored XML with the check's safe reader. chave is the row's key:
// an XML whose infNFe is of another key has no usable facts.
NoteFacts factsOf(const QByteArray &xml, const QString &chave);

struct Line
{
    Key key;
    qint64 notes = 0;
    qint64 items = 0;
    Sums sums;
};

// The lines of many notes, with totals per CFOP and in all.
class Summary
{
public:
    void add(const NoteFacts &note);

    // Ordered by CFOP, CST and rate.
    QList<Line> lines() const;
    // One per CFOP, its key's CST empty; notes counts each note once.
    QList<Line> cfopTotals() const;
    Line total() const { return m_total; }
    qint64 unusable() const { return m_unusable; }

private:
    std::map<Key, Line> m_lines;
    std::map<QString, Line> m_cfops;
    Line m_total;
    qint64 m_unusable = 0;
};

// Parses an XML money or rate text ("1234.50"); an empty text is zero.
std::optional<Decimal> xmlValue(const QString &text);

// "1.234,56": how the findings and the tab show money.
QString money(const Decimal &value);

} // namespace Fiscal
