#include "FiscalSummary.h"

#include "Failure.h"
#include "NfeDocument.h"
#include "NumberFormat.h"

#include <QLocale>
#include <QSet>

namespace Fiscal {

namespace {

// What a figure needs of any value is short; nothing longer is kept, so a
// huge text in a note costs no copy.
constexpr qsizetype KeptOfEachValue = 256;

const QLocale &brazil()
{
    static const QLocale locale(QLocale::Portuguese, QLocale::Brazil);
    return locale;
}

Decimal cents(const Decimal &d)
{
    return d.rescaled(2);
}

int compareText(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseSensitive);
}

} // namespace

const std::array<const char *, TotalCount> TotalNames
    = { "vNF", "vDesc", "vProd", "vFrete", "vSeg", "vOutro", "vBC", "vICMS", "vBCST", "vST", "vIPI", "vPIS", "vCOFINS" };

bool operator<(const Key &a, const Key &b)
{
    if (const int c = compareText(a.cfop, b.cfop))
        return c < 0;
    if (const int c = compareText(a.cst, b.cst))
        return c < 0;
    return a.aliquota < b.aliquota;
}

bool operator==(const Key &a, const Key &b)
{
    return a.cfop == b.cfop && a.cst == b.cst && a.aliquota == b.aliquota;
}

QString describe(const Key &key)
{
    return QStringLiteral("CST %1, CFOP %2, alíquota %3")
        .arg(key.cst.isEmpty() ? QStringLiteral("(vazio)") : key.cst,
            key.cfop.isEmpty() ? QStringLiteral("(vazio)") : key.cfop, money(key.aliquota));
}

Sums &Sums::operator+=(const Sums &other)
{
    operacao += other.operacao;
    baseIcms += other.baseIcms;
    icms += other.icms;
    baseIcmsSt += other.baseIcmsSt;
    icmsSt += other.icmsSt;
    ipi += other.ipi;
    fcp += other.fcp;
    return *this;
}

std::optional<Decimal> xmlValue(const QString &text)
{
    if (text.isEmpty())
        return Decimal(0, 2);
    // The layout writes at most 15 digits before the point and a few after.
    if (text.size() > 32)
        return std::nullopt;
    std::optional<Decimal> d = Decimal::parse(text, u'.');
    if (!d || d->scale() > 10)
        return std::nullopt;
    return d;
}

QString money(const Decimal &value)
{
    return NumberFormat::format(value, u"#,##0.00", brazil());
}

QList<Combination> combinationsOf(const Danfe::NfeDocument &doc, QString *problem)
{
    std::map<Key, Combination> groups;
    try {
        for (const Danfe::Item &item : doc.itens) {
            struct Value
            {
                const char *name;
                const QString *text;
                Decimal value;
            };
            Value values[] = {
                { "vProd", &item.valorTotal, {} },
                { "vFrete", &item.frete, {} },
                { "vSeg", &item.seguro, {} },
                { "vOutro", &item.outras, {} },
                { "vICMSST", &item.icmsSt, {} },
                { "vFCPST", &item.fcpSt, {} },
                { "vIPI", &item.valorIpi, {} },
                { "vDesc", &item.desconto, {} },
                { "vBC", &item.baseIcms, {} },
                { "vICMS", &item.valorIcms, {} },
                { "vBCST", &item.baseIcmsSt, {} },
                { "pICMS", &item.aliquotaIcms, {} },
                { "vII", &item.ii, {} },
                { "vIPIDevol", &item.ipiDevolvido, {} },
                { "vICMSDeson", &item.icmsDesonerado, {} },
                { "vFCP", &item.fcp, {} },
                { "pFCP", &item.aliquotaFcp, {} },
            };
            for (Value &v : values) {
                const std::optional<Decimal> d = xmlValue(*v.text);
                if (!d) {
                    if (problem)
                        *problem = QStringLiteral("item %1: %2 \"%3\" não é um valor")
                                       .arg(item.numero, QLatin1String(v.name), v.text->left(40));
                    return {};
                }
                v.value = *d;
            }
            Combination one;
            one.key = Key { item.cfop.trimmed(), item.cst.trimmed(), cents(values[11].value) };
            one.items = 1;
            // The item's share of vNF, as the layout sums it (MOC 4.00, W16:
            // vNF = vProd − vDesc − vICMSDeson + vST + vFCPST + vFrete + vSeg
            // + vOutro + vII + vIPI + vIPIDevol), which is what the Guia
            // Prático's C190 VL_OPR adds up (3.1.8, C190 campo 05: goods,
            // accessory expenses, ST, FCP-ST and IPI, less the unconditional
            // discount and the abatimento não tributado, where a deducted
            // ICMS desonerado is booked).
            const bool deducted = item.deduzDesoneracao.trimmed() != u"0";
            one.sums.operacao = cents(values[0].value + values[1].value + values[2].value + values[3].value
                + values[4].value + values[5].value + values[6].value + values[12].value + values[13].value
                - values[7].value - (deducted ? values[14].value : Decimal()));
            one.sums.baseIcms = cents(values[8].value);
            one.sums.icms = cents(values[9].value);
            one.sums.baseIcmsSt = cents(values[10].value);
            one.sums.icmsSt = cents(values[4].value);
            one.sums.ipi = cents(values[6].value);
            one.sums.fcp = cents(values[15].value);
            one.aliquotaFcp = cents(values[16].value);
            auto [at, fresh] = groups.try_emplace(one.key, one);
            if (!fresh) {
                at->second.items += 1;
                at->second.sums += one.sums;
            }
        }
    } catch (const Failure &f) {
        // Sums beyond what 64 bits hold: no note carries them honestly.
        if (problem)
            *problem = f.message();
        return {};
    }
    QList<Combination> out;
    out.reserve(qsizetype(groups.size()));
    for (auto &[key, c] : groups)
        out.append(std::move(c));
    return out;
}

NoteFacts factsOf(const QByteArray &xml, const QString &chave)
{
    NoteFacts facts;
    if (xml.isEmpty()) {
        facts.problem = QStringLiteral("nota sem XML armazenado");
        return facts;
    }
    if (xml.size() > Danfe::MaxDocumentBytes) {
        facts.problem = QStringLiteral("XML de 64 MB ou mais");
        return facts;
    }
    Danfe::ReadOptions options;
    options.items = true;
    options.textLimit = KeptOfEachValue;
    const Danfe::Reading reading = Danfe::read(xml, options);
    // Only the one signed infNFe counts: anything the envelope could not
    // vouch for, or a note of another key, has no figures.
    if (reading.outcome == Danfe::Reading::Outcome::Doctype)
        facts.problem = QStringLiteral("XML com declaração DOCTYPE");
    else if (reading.outcome == Danfe::Reading::Outcome::Limit)
        facts.problem = QStringLiteral("XML excede o limite de leitura (%1)").arg(reading.limit);
    else if (reading.outcome == Danfe::Reading::Outcome::Malformed)
        facts.problem = QStringLiteral("XML mal formado (linha %1)").arg(reading.errorLine);
    else if (!reading.isNfe || !reading.hasInfNfe)
        facts.problem = QStringLiteral("XML não é de uma NF-e nem de uma NFC-e");
    else if (!reading.structure.isEmpty())
        facts.problem = reading.structure;
    else if (reading.id != QStringLiteral("NFe") + chave)
        facts.problem = QStringLiteral("XML de outra chave (Id \"%1\")").arg(reading.id.left(60));
    if (!facts.usable())
        return facts;

    const Danfe::NfeDocument &doc = reading.doc;
    facts.modelo = doc.modelo;
    facts.tipo = doc.tipo.trimmed();
    facts.serie = doc.serie;
    facts.numero = doc.numero;
    const QString day = doc.emissao.isEmpty() ? doc.dataEmissao : doc.emissao.left(10);
    facts.emissao = QDate::fromString(day, Qt::ISODate);

    const Danfe::Totals &t = doc.totais;
    const QString *texts[TotalCount] = { &t.nota, &t.desconto, &t.produtos, &t.frete, &t.seguro, &t.outras,
        &t.baseIcms, &t.icms, &t.baseIcmsSt, &t.icmsSt, &t.ipi, &t.pis, &t.cofins };
    for (int i = 0; i < TotalCount; ++i)
        if (const std::optional<Decimal> d = xmlValue(*texts[i]))
            facts.totals[size_t(i)] = cents(*d);
    facts.ipiDevolvido = xmlValue(t.ipiDevolvido).value_or(Decimal());
    facts.fcp = xmlValue(t.fcp).value_or(Decimal());
    QString problem;
    facts.combinations = combinationsOf(doc, &problem);
    if (!problem.isEmpty())
        facts.problem = problem;
    return facts;
}

void Summary::add(const NoteFacts &note)
{
    if (!note.usable()) {
        ++m_unusable;
        return;
    }
    QSet<QString> cfops;
    for (const Combination &c : note.combinations) {
        Line &line = m_lines[c.key];
        line.key = c.key;
        line.notes += 1;
        line.items += c.items;
        line.sums += c.sums;

        Line &cfop = m_cfops[c.key.cfop];
        cfop.key.cfop = c.key.cfop;
        if (!cfops.contains(c.key.cfop)) {
            cfops.insert(c.key.cfop);
            cfop.notes += 1;
        }
        cfop.items += c.items;
        cfop.sums += c.sums;

        m_total.items += c.items;
        m_total.sums += c.sums;
    }
    if (!note.combinations.isEmpty())
        m_total.notes += 1;
}

QList<Line> Summary::lines() const
{
    QList<Line> out;
    out.reserve(qsizetype(m_lines.size()));
    for (const auto &[key, line] : m_lines)
        out.append(line);
    return out;
}

QList<Line> Summary::cfopTotals() const
{
    QList<Line> out;
    for (const auto &[cfop, line] : m_cfops)
        out.append(line);
    return out;
}

} // namespace Fiscal
