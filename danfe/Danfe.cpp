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

QString overlongTextsWarning(const NfeDocument &doc)
{
    // The largest each text may be in the note's layout; an authorised
    // note keeps to them, so a longer one was made or changed by hand.
    struct Limit
    {
        const char *tag;
        qsizetype most;
        QList<const QString *> texts;
    };
    QList<Limit> limits {
        { "xNome", 60, { &doc.emitente.nome, &doc.destinatario.nome, &doc.transporte.nome } },
        { "xFant", 60, { &doc.emitente.fantasia } },
        { "xLgr", 60, { &doc.emitente.endereco.logradouro, &doc.destinatario.endereco.logradouro } },
        { "nro", 60, { &doc.emitente.endereco.numero, &doc.destinatario.endereco.numero } },
        { "xCpl", 60, { &doc.emitente.endereco.complemento, &doc.destinatario.endereco.complemento } },
        { "xBairro", 60, { &doc.emitente.endereco.bairro, &doc.destinatario.endereco.bairro } },
        { "xMun", 60,
            { &doc.emitente.endereco.municipio, &doc.destinatario.endereco.municipio, &doc.transporte.municipio } },
        { "xEnder", 60, { &doc.transporte.endereco } },
        { "natOp", 60, { &doc.naturezaOperacao } },
        { "cProd", 60, {} },
        { "xProd", 120, {} },
        { "infAdProd", 500, {} },
        { "infAdFisco", 2000, { &doc.informacoesFisco } },
        { "infCpl", 5000, { &doc.informacoesComplementares } },
    };
    for (const Item &i : doc.itens) {
        limits[9].texts << &i.codigo;
        limits[10].texts << &i.descricao;
        limits[11].texts << &i.informacoes;
    }
    QStringList over;
    for (const Limit &limit : limits) {
        qsizetype longest = 0;
        for (const QString *text : limit.texts)
            longest = std::max(longest, text->size());
        if (longest > limit.most)
            over << QStringLiteral("%1 (%2 de %3 caracteres)")
                        .arg(QLatin1String(limit.tag))
                        .arg(longest)
                        .arg(limit.most);
    }
    if (over.isEmpty())
        return {};
    return QStringLiteral("Textos maiores do que o leiaute da nota admite: %1; onde não cabem, saem cortados")
        .arg(over.join(QStringLiteral(", ")));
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
