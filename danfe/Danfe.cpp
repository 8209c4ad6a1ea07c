#include "Danfe.h"

#include "DanfeFormat.h"
#include "Failure.h"

namespace Danfe {

QString protocolKeyDiffering(const NfeDocument &doc)
{
    const QString other = doc.protocolo.chave.simplified();
    if (!doc.protocolo.present || other.isEmpty() || other == doc.chave)
        return {};
    // A key is 44 characters; whatever a hostile file puts there stays
    // one line of the header.
    constexpr qsizetype Longest = 60;
    return other.size() > Longest ? other.left(Longest) + QStringLiteral("…") : other;
}

bool hasInvalidValues(const NfeDocument &doc)
{
    const Totals &t = doc.totais;
    for (const QString *v : { &t.baseIcms, &t.icms, &t.icmsDesonerado, &t.fcp, &t.baseIcmsSt, &t.icmsSt, &t.fcpSt,
             &t.produtos, &t.frete, &t.seguro, &t.desconto, &t.ii, &t.ipi, &t.pis, &t.cofins, &t.outras, &t.nota,
             &t.tributos, &t.icmsUfDestino, &t.icmsUfRemetente, &t.fcpUfDestino, &t.ipiDevolvido, &t.baseIbsCbs,
             &t.ibsUf, &t.ibsMun, &t.ibs, &t.cbs, &t.notaComIbsCbs, &doc.issqn.servicos, &doc.issqn.base,
             &doc.issqn.iss, &doc.fatura.original, &doc.fatura.desconto, &doc.fatura.liquido, &doc.troco })
        if (!Format::isValue(*v))
            return true;
    for (const Item &i : doc.itens)
        for (const QString *v : { &i.quantidade, &i.valorUnitario, &i.valorTotal, &i.desconto, &i.baseIcms,
                 &i.valorIcms, &i.aliquotaIcms, &i.valorIpi, &i.aliquotaIpi })
            if (!Format::isValue(*v))
                return true;
    for (const Duplicata &d : doc.fatura.duplicatas)
        if (!Format::isValue(d.valor))
            return true;
    for (const Payment &p : doc.pagamentos)
        if (!Format::isValue(p.valor))
            return true;
    return false;
}

QString invalidValuesWarning()
{
    return QStringLiteral("Valores que não são números no XML: impressos como armazenados, com \"(valor inválido)\"");
}

ReportModel::Document fromXml(const QByteArray &xml, const Options &options)
{
    const NfeDocument doc = parse(xml);
    // Without the authorisation the note may never have been valid, and
    // its DANFE could pass for one that was.
    if (!doc.protocolo.present)
        throw Failure(QStringLiteral("A nota não tem o protocolo de autorização (protNFe); o DANFE só é gerado "
                                     "para notas autorizadas."));
    if (doc.isNfce())
        return nfcePages(doc, options);
    if (doc.modelo == QLatin1String("55"))
        return nfePages(doc, options);
    throw Failure(QStringLiteral("O documento não é uma NF-e nem uma NFC-e (modelo %1).").arg(doc.modelo));
}

} // namespace Danfe
