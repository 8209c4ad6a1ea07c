#include "Danfe.h"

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
