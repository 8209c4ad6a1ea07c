#include "DocumentCheck.h"

#include "Decimal.h"
#include "Failure.h"
#include "NfceQrCode.h"
#include "NfeDocument.h"
#include "NumberFormat.h"
#include "Signature.h"

#include <QLocale>


namespace Conferencia {

namespace {

// What a check compares is short (the longest, the NFC-e's QR code, has
// at most 600 characters in the layout); nothing longer is kept of any
// value, so even a document of hundreds of megabytes, or one huge text,
// costs no second copy.
constexpr qsizetype KeptOfEachValue = 1024;

int charValue(QChar c)
{
    return c.unicode() - u'0';
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

QString bare(QStringView text)
{
    QString out;
    for (QChar c : text)
        if (c.isLetterOrNumber())
            out += c.toUpper();
    return out;
}

QString maskedDocument(const QString &id)
{
    if (id.size() == 14)
        return QStringLiteral("%1.%2.%3/%4-%5")
            .arg(id.mid(0, 2), id.mid(2, 3), id.mid(5, 3), id.mid(8, 4), id.mid(12, 2));
    if (id.size() == 11)
        return QStringLiteral("%1.%2.%3-%4").arg(id.mid(0, 3), id.mid(3, 3), id.mid(6, 3), id.mid(9, 2));
    return id;
}

std::optional<qint64> numberOf(QStringView text)
{
    text = text.trimmed();
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qint64 v = 0;
    for (QChar c : text) {
        if (!isDigit(c))
            return std::nullopt;
        v = v * 10 + charValue(c);
    }
    return v;
}

QString numberText(qint64 n)
{
    return QString::number(n).rightJustified(6, u'0');
}

std::optional<Decimal> storedValue(const QString &valor)
{
    if (valor.contains(u',')) {
        QString text = valor;
        text.remove(u'.');
        return Decimal::parse(text, u',');
    }
    return Decimal::parse(valor, u'.');
}

QString money(const Decimal &d)
{
    static const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    return NumberFormat::format(d, u"#,###,##0.00", brazil);
}


const QString NoDigestText = QStringLiteral("Protocolo sem digVal: não há como provar que a nota autorizada é esta");
const QString AlteredText
    = QStringLiteral("Documento alterado depois da autorização: o protocolo autorizou outro conteúdo (digVal difere)");

// The same digest in base64, whatever blanks or line breaks each carries.
bool sameDigest(const QString &a, const QString &b)
{
    const auto bytes = [](const QString &text) {
        QByteArray t = text.toLatin1();
        t.removeIf([](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; });
        const auto decoded = QByteArray::fromBase64Encoding(t, QByteArray::AbortOnBase64DecodingErrors);
        return decoded ? decoded.decoded : QByteArray();
    };
    const QByteArray da = bytes(a);
    return !da.isEmpty() && da == bytes(b);
}

// The denials' codes, from the MOC's table of cStat (110, 301, 302, 303).
QString statusName(const QString &cStat)
{
    if (cStat == u"110" || cStat == u"301" || cStat == u"302" || cStat == u"303")
        return QStringLiteral(" (uso denegado)");
    return {};
}

QString modelName(const QString &modelo)
{
    return modelo == u"65" ? QStringLiteral("NFC-e") : QStringLiteral("NF-e");
}

QString issuerOf(const Danfe::NfeDocument &doc)
{
    return doc.emitente.cnpj.isEmpty() ? doc.emitente.cpf : doc.emitente.cnpj;
}

void checkKey(const DocumentRow &row, const DocumentContext &context, QStringList &findings)
{
    const QString &chave = row.chave;
    if (chave.isEmpty()) {
        findings << QStringLiteral("Nota sem chave registrada");
        return;
    }
    if (chave.size() != 44) {
        findings << QStringLiteral("Chave com %1 caracteres (deveria ter 44)").arg(chave.size());
        return;
    }
    if (!Danfe::keyCharactersValid(chave)) {
        findings << QStringLiteral("Chave com caracteres inválidos");
        return;
    }
    if (!keyCheckDigitValid(chave))
        findings << QStringLiteral("Chave com dígito verificador inválido");

    // A note issued by a person carries the CPF, zero-padded, in the CNPJ's place.
    QString company = bare(context.companyCnpj);
    const QString keyCnpj = chave.mid(6, 14);
    const QString companyInKey = company.size() == 11 ? QStringLiteral("000") + company : company;
    if (keyCnpj != companyInKey)
        findings << QStringLiteral("CNPJ da chave (%1) difere do CNPJ da empresa (%2)")
                        .arg(maskedDocument(keyCnpj), maskedDocument(company));

    const QString keyMonth = chave.mid(4, 2) + u'/' + QStringLiteral("20") + chave.mid(2, 2);
    if (!row.data.isValid())
        findings << QStringLiteral("Nota sem data registrada");
    else if (chave.mid(2, 4) != row.data.toString(QStringLiteral("yyMM")))
        findings << QStringLiteral("Mês da chave (%1) difere do mês da data registrada (%2)")
                        .arg(keyMonth, row.data.toString(QStringLiteral("dd/MM/yyyy")));

    const QString modelo = chave.mid(20, 2);
    if (modelo != context.expectedModel)
        findings << QStringLiteral("Modelo da chave (%1) difere do modelo da tabela (%2, %3)")
                        .arg(modelo, context.expectedModel, modelName(context.expectedModel));

    const qint64 keyNumber = *numberOf(QStringView(chave).mid(25, 9));
    const std::optional<qint64> registered = numberOf(row.numero);
    if (!registered)
        findings << QStringLiteral("Número registrado ilegível (\"%1\")").arg(row.numero);
    else if (*registered != keyNumber)
        findings << QStringLiteral("Número da chave (%1, série %2) difere do número registrado (%3)")
                        .arg(numberText(keyNumber), chave.mid(22, 3), numberText(*registered));
}

// False when the document is no note whose signature could be checked.
bool checkContent(
    const DocumentRow &row, const DocumentContext &context, const Danfe::Reading &reading, QStringList &findings)
{
    if (!reading.isNfe) {
        const bool nfeName = reading.root == u"nfeProc" || reading.root == u"NFe";
        findings << QStringLiteral("XML não é de uma NF-e nem de uma NFC-e (elemento \"%1\"%2)")
                        .arg(reading.root, nfeName ? QStringLiteral(" fora do namespace da NF-e") : QString());
        return false;
    }
    // What lies outside the layout's envelope may be a forged copy beside
    // the signed note: nothing of it is compared, and it is never valid.
    if (!reading.structure.isEmpty()) {
        findings << reading.structure;
        return false;
    }
    // A layout departure is named as such: only the signature and the
    // protocol can tell that a note was altered.
    if (!reading.layout.isEmpty())
        findings << reading.layout;
    const Danfe::NfeDocument &f = reading.doc;
    if (!reading.hasInfNfe) {
        findings << QStringLiteral("XML sem o grupo da nota (infNFe)");
    } else {
        if (reading.id != QStringLiteral("NFe") + row.chave)
            findings << QStringLiteral("Chave do XML (Id \"%1\") difere da chave registrada").arg(reading.id);

        if (row.chave.size() == 44 && Danfe::keyCharactersValid(row.chave)) {
            const bool same = f.modelo == row.chave.mid(20, 2)
                && numberOf(f.serie) == numberOf(QStringView(row.chave).mid(22, 3))
                && numberOf(f.numero) == numberOf(QStringView(row.chave).mid(25, 9));
            if (!same)
                findings << QStringLiteral("Modelo, série e número do XML (%1/%2/%3) diferem dos da chave (%4/%5/%6)")
                                .arg(f.modelo, f.serie, f.numero, row.chave.mid(20, 2), row.chave.mid(22, 3),
                                    row.chave.mid(25, 9));
        }

        const QString company = bare(context.companyCnpj);
        const QString issuer = issuerOf(f);
        if (bare(issuer) != company)
            findings << QStringLiteral("CNPJ do emitente no XML (%1) difere do CNPJ da empresa (%2)")
                            .arg(maskedDocument(issuer), maskedDocument(company));

        const QDateTime issued = QDateTime::fromString(f.emissao, Qt::ISODate);
        const QDate issuedDay = issued.isValid() ? issued.date() : QDate::fromString(f.dataEmissao, Qt::ISODate);
        if (!issuedDay.isValid())
            findings << QStringLiteral("Data de emissão do XML ausente ou ilegível");
        else if (row.data.isValid() && issuedDay != row.data)
            findings << QStringLiteral("Data de emissão do XML (%1) difere da data registrada (%2)")
                            .arg(issuedDay.toString(QStringLiteral("dd/MM/yyyy")),
                                row.data.toString(QStringLiteral("dd/MM/yyyy")));

        const QString &vnf = f.totais.nota;
        const std::optional<Decimal> xmlValue = Decimal::parse(vnf, u'.');
        const std::optional<Decimal> rowValue = storedValue(row.valor);
        if (vnf.isEmpty())
            findings << QStringLiteral("XML sem o valor total da nota (vNF)");
        else if (!xmlValue)
            findings << QStringLiteral("Valor do XML ilegível (\"%1\")").arg(vnf);
        if (!rowValue)
            findings << QStringLiteral("Valor registrado ilegível (\"%1\")").arg(row.valor);
        if (xmlValue && rowValue) {
            try {
                if (xmlValue->rescaled(2) != rowValue->rescaled(2))
                    findings << QStringLiteral("Valor do XML (%1) difere do valor registrado (%2)")
                                    .arg(money(*xmlValue), money(*rowValue));
            } catch (const Failure &) {
                findings << QStringLiteral("Valor do XML (%1) difere do valor registrado (%2)").arg(vnf, row.valor);
            }
        }
    }

    // The NFC-e's QR code and urlChave lie outside the signature.
    if (reading.hasInfNfe)
        findings << Danfe::qrCodeFindings(f);

    // Manual de Orientação do Contribuinte, tpAmb: 2 is the test environment.
    if (f.ambiente == u"2")
        findings << QStringLiteral("Nota emitida em ambiente de homologação — sem valor fiscal");

    const Danfe::Protocol &p = f.protocolo;
    if (!p.present) {
        findings << QStringLiteral("XML sem o protocolo de autorização (protNFe)");
        return reading.hasInfNfe;
    }
    if (p.chave != row.chave)
        findings << QStringLiteral("Chave do protocolo de autorização (%1) difere da chave registrada").arg(p.chave);
    // The protocol's digVal is the digest of the infNFe the authority
    // authorised (MOC, protNFe/infProt/digVal); a note signed again after
    // a change carries another digest.
    if (p.digestValue.isEmpty())
        findings << NoDigestText;
    else if (!sameDigest(p.digestValue, f.digestValue))
        findings << AlteredText;
    // A cancellation is an event of its own: a cancelled note keeps the
    // protocol that authorised it.
    if (row.tipo.trimmed().compare(u"APROVADA", Qt::CaseInsensitive) == 0 && p.status != u"100" && p.status != u"150")
        findings << QStringLiteral("Protocolo com situação %1%2: a nota não consta como autorizada (esperado 100 ou 150)")
                        .arg(p.status.isEmpty() ? QStringLiteral("em branco") : p.status, statusName(p.status));
    if (p.numero != row.protocolo.trimmed())
        findings
            << QStringLiteral("Protocolo do XML (%1) difere do protocolo registrado (%2)").arg(p.numero, row.protocolo);
    return reading.hasInfNfe;
}

} // namespace

QString protocolNotProvenNote()
{
    return QStringLiteral("Protocolo sem assinatura da SEFAZ: a autorização não pode ser comprovada sem consulta; "
                          "confirme a nota pela consulta no portal da NF-e");
}

QString chainNotCheckedNote()
{
    return QStringLiteral("Cadeia de certificação ICP-Brasil não verificada (raízes não instaladas)");
}

bool keyCheckDigitValid(const QString &chave)
{
    if (chave.size() != 44 || !Danfe::keyCharactersValid(chave))
        return false;
    int total = 0;
    int weight = 2;
    for (qsizetype i = 42; i >= 0; --i) {
        total += charValue(chave[i]) * weight;
        weight = weight == 9 ? 2 : weight + 1;
    }
    const int rest = total % 11;
    const int digit = rest < 2 ? 0 : 11 - rest;
    return charValue(chave[43]) == digit;
}

DocumentResult checkDocument(const DocumentRow &row, const DocumentContext &context)
{
    DocumentResult result;
    result.chave = row.chave;
    result.numero = row.numero;
    result.data = row.data;
    QStringList &findings = result.findings;

    checkKey(row, context, findings);

    const QByteArray xml = row.document();
    if (xml.isEmpty()) {
        findings << QStringLiteral("Nota sem XML armazenado");
        return result;
    }
    Danfe::ReadOptions options;
    options.items = false;
    options.textLimit = KeptOfEachValue;
    const Danfe::Reading reading = Danfe::read(xml, options);
    switch (reading.outcome) {
    case Danfe::Reading::Outcome::Doctype:
        findings << QStringLiteral("XML recusado: traz uma declaração DOCTYPE (DTD), que uma NF-e não usa");
        return result;
    case Danfe::Reading::Outcome::Malformed:
        findings << QStringLiteral("XML mal formado (linha %1): o arquivo está corrompido ou incompleto")
                        .arg(reading.errorLine);
        return result;
    case Danfe::Reading::Outcome::Limit:
        findings << QStringLiteral("XML excede o limite de leitura (%1): a nota não pôde ser conferida")
                        .arg(reading.limit);
        return result;
    case Danfe::Reading::Outcome::Read:
        break;
    }
    if (!checkContent(row, context, reading, findings))
        return result;

    // The signature needs the whole tree in memory; a document this large
    // would hold it twice.
    if (xml.size() > Danfe::MaxDocumentBytes) {
        findings << QStringLiteral("Assinatura não verificada: documento de 64 MB ou mais");
        return result;
    }
    // The issuer and the moment of issue the certificate is held to are
    // those of the one infNFe the envelope placed, which is the element
    // the signature must reference.
    const Danfe::NfeDocument &doc = reading.doc;
    QDateTime issuedAt = QDateTime::fromString(doc.emissao, Qt::ISODate);
    if (!issuedAt.isValid()) {
        const QDate day = QDate::fromString(doc.dataEmissao, Qt::ISODate);
        if (day.isValid())
            issuedAt = QDateTime(day, QTime(12, 0), Qt::OffsetFromUTC, -3 * 3600);
    }
    const Signature::Result signature = Signature::verify(xml, bare(issuerOf(doc)), issuedAt, context.icpRootsDir);
    findings << signature.findings;
    result.protocolProven = signature.protocol == Signature::Proof::Valid;
    result.signatureChecked = signature.present;
    // A signature that holds over what the protocol did not authorise is
    // no sign of an authentic note.
    result.signatureValid = signature.present && signature.findings.isEmpty() && !findings.contains(AlteredText)
        && !findings.contains(NoDigestText);
    result.chainChecked = signature.chain != Signature::Chain::NotChecked;
    return result;
}

} // namespace Conferencia
