#include "DocumentCheck.h"

#include "Decimal.h"
#include "Failure.h"
#include "NfeDocument.h"
#include "NumberFormat.h"
#include "Signature.h"

#include <QLocale>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace Conferencia {

namespace {

// Values of the document the checks compare, read in one streaming pass.
struct XmlFacts
{
    enum class Outcome { Read, NotWellFormed, HasDtd };
    Outcome outcome = Outcome::Read;
    int errorLine = 0;
    QByteArray root;
    bool hasInfNfe = false;
    bool hasProtocol = false;
    QByteArray id;
    QByteArray modelo, serie, numero, emissao, emissaoData;
    QByteArray emitenteCnpj, emitenteCpf;
    QByteArray valor;
    QByteArray protocoloChave, protocoloStatus, protocoloNumero;
};

// A SAX pass of libxml2 over the stored bytes, fed in slices: text is
// handed over in pieces and only the few wanted values are kept, so even a
// document of hundreds of megabytes, or one huge text node, costs no second
// copy. A DTD stops the pass before anything in it is used; no entity is
// declared, so none can be expanded, and nothing is fetched.
class FactsReader
{
public:
    explicit FactsReader(XmlFacts &facts)
        : m_facts(facts)
    {
    }

    void read(const QByteArray &xml)
    {
        static std::once_flag once;
        std::call_once(once, [] { xmlInitParser(); });

        xmlSAXHandler sax;
        std::memset(&sax, 0, sizeof sax);
        sax.initialized = XML_SAX2_MAGIC;
        sax.startElementNs = &FactsReader::onStart;
        sax.endElementNs = &FactsReader::onEnd;
        sax.characters = &FactsReader::onText;
        sax.internalSubset = &FactsReader::onDtd;
        sax.externalSubset = &FactsReader::onDtd;
        sax.serror = &FactsReader::onError; // the messages stay out of the terminal

        // The first bytes tell the encoding.
        const int head = int(std::min<qsizetype>(4, xml.size()));
        m_ctxt = xmlCreatePushParserCtxt(&sax, this, xml.constData(), head, nullptr);
        if (!m_ctxt) {
            m_facts.outcome = XmlFacts::Outcome::NotWellFormed;
            return;
        }
        xmlCtxtUseOptions(m_ctxt, XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR);
        constexpr qsizetype slice = 64 * 1024;
        bool ok = true;
        for (qsizetype at = head; ok && at < xml.size() && !m_dtd; at += slice)
            ok = xmlParseChunk(m_ctxt, xml.constData() + at, int(std::min(slice, xml.size() - at)), 0) == 0;
        if (ok && !m_dtd)
            xmlParseChunk(m_ctxt, nullptr, 0, 1);
        if (m_dtd)
            m_facts.outcome = XmlFacts::Outcome::HasDtd;
        else if (!m_ctxt->wellFormed || m_root.isEmpty()) {
            m_facts.outcome = XmlFacts::Outcome::NotWellFormed;
            m_facts.errorLine
                = m_ctxt->lastError.line > 0 ? m_ctxt->lastError.line : (m_ctxt->input ? m_ctxt->input->line : 0);
        }
        xmlFreeParserCtxt(m_ctxt);
        m_ctxt = nullptr;
    }

private:
    static FactsReader *self(void *ctx) { return static_cast<FactsReader *>(ctx); }

    // True when the open elements end with these names, innermost last.
    bool pathEnds(std::initializer_list<const char *> names) const
    {
        if (m_path.size() < names.size())
            return false;
        size_t i = m_path.size() - names.size();
        for (const char *n : names)
            if (std::strcmp(m_path[i++], n) != 0)
                return false;
        return true;
    }

    QByteArray *wanted()
    {
        XmlFacts &f = m_facts;
        if (m_path.size() < 2)
            return nullptr;
        const char *leaf = m_path.back();
        if (pathEnds({ "infNFe", "ide", leaf })) {
            if (!std::strcmp(leaf, "mod"))
                return &f.modelo;
            if (!std::strcmp(leaf, "serie"))
                return &f.serie;
            if (!std::strcmp(leaf, "nNF"))
                return &f.numero;
            if (!std::strcmp(leaf, "dhEmi"))
                return &f.emissao;
            if (!std::strcmp(leaf, "dEmi"))
                return &f.emissaoData;
        }
        if (pathEnds({ "infNFe", "emit", "CNPJ" }))
            return &f.emitenteCnpj;
        if (pathEnds({ "infNFe", "emit", "CPF" }))
            return &f.emitenteCpf;
        if (pathEnds({ "infNFe", "total", "ICMSTot", "vNF" }))
            return &f.valor;
        if (pathEnds({ "protNFe", "infProt", leaf })) {
            if (!std::strcmp(leaf, "chNFe"))
                return &f.protocoloChave;
            if (!std::strcmp(leaf, "cStat"))
                return &f.protocoloStatus;
            if (!std::strcmp(leaf, "nProt"))
                return &f.protocoloNumero;
        }
        return nullptr;
    }

    static void onStart(void *ctx, const xmlChar *localname, const xmlChar *, const xmlChar *, int, const xmlChar **,
        int nbAttributes, int, const xmlChar **attributes)
    {
        FactsReader *r = self(ctx);
        const char *name = reinterpret_cast<const char *>(localname);
        if (r->m_root.isEmpty()) {
            r->m_root = name;
            r->m_facts.root = name;
        }
        r->m_path.push_back(name);
        XmlFacts &f = r->m_facts;
        if (!f.hasInfNfe && r->pathEnds({ "NFe", "infNFe" })) {
            f.hasInfNfe = true;
            // Each attribute: local name, prefix, URI, value start, value end.
            for (int i = 0; i < nbAttributes; ++i) {
                const xmlChar **a = attributes + 5 * i;
                if (!a[1] && !std::strcmp(reinterpret_cast<const char *>(a[0]), "Id"))
                    f.id = QByteArray(reinterpret_cast<const char *>(a[3]), int(a[4] - a[3]));
            }
        }
        if (r->pathEnds({ "protNFe", "infProt" }))
            f.hasProtocol = true;
        QByteArray *target = r->wanted();
        // The first occurrence counts; its text is short in any real note.
        r->m_capture = target && target->isEmpty() && !r->m_taken.contains(target) ? target : nullptr;
        if (r->m_capture)
            r->m_taken.push_back(target);
    }

    static void onEnd(void *ctx, const xmlChar *, const xmlChar *, const xmlChar *)
    {
        FactsReader *r = self(ctx);
        if (!r->m_path.empty())
            r->m_path.pop_back();
        r->m_capture = nullptr;
    }

    static void onText(void *ctx, const xmlChar *text, int len)
    {
        FactsReader *r = self(ctx);
        constexpr qsizetype kept = 256;
        if (r->m_capture && r->m_capture->size() < kept)
            r->m_capture->append(
                reinterpret_cast<const char *>(text), int(std::min<qsizetype>(len, kept - r->m_capture->size())));
    }

    static void onDtd(void *ctx, const xmlChar *, const xmlChar *, const xmlChar *)
    {
        FactsReader *r = self(ctx);
        r->m_dtd = true;
        xmlStopParser(r->m_ctxt);
    }

    static void onError(void *, xmlErrorPtr) { }

    XmlFacts &m_facts;
    xmlParserCtxtPtr m_ctxt = nullptr;
    std::vector<const char *> m_path; // names live in the parser's dictionary
    QByteArray m_root;
    QByteArray *m_capture = nullptr;
    QList<QByteArray *> m_taken;
    bool m_dtd = false;
};

int charValue(QChar c)
{
    return c.unicode() - u'0';
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Digits everywhere; capital letters only in the CNPJ of an alphanumeric one.
bool keyCharactersValid(QStringView chave)
{
    for (qsizetype i = 0; i < chave.size(); ++i) {
        const QChar c = chave[i];
        if (!isDigit(c) && !(i >= 6 && i < 20 && c >= u'A' && c <= u'Z'))
            return false;
    }
    return true;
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

QString text(const QByteArray &utf8)
{
    return QString::fromUtf8(utf8).trimmed();
}

QString modelName(const QString &modelo)
{
    return modelo == u"65" ? QStringLiteral("NFC-e") : QStringLiteral("NF-e");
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
    if (!keyCharactersValid(chave)) {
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

// False when the document is no note at all: there is no signature to check.
bool checkContent(const DocumentRow &row, const DocumentContext &context, const XmlFacts &f, QStringList &findings)
{
    const QString root = QString::fromUtf8(f.root);
    if (root != u"nfeProc" && root != u"NFe") {
        findings << QStringLiteral("XML não é de uma NF-e nem de uma NFC-e (elemento \"%1\")").arg(root);
        return false;
    }
    if (!f.hasInfNfe) {
        findings << QStringLiteral("XML sem o grupo da nota (infNFe)");
    } else {
        const QString id = text(f.id);
        if (id != QStringLiteral("NFe") + row.chave)
            findings << QStringLiteral("Chave do XML (Id \"%1\") difere da chave registrada").arg(id);

        const QString modelo = text(f.modelo), serie = text(f.serie), numero = text(f.numero);
        if (row.chave.size() == 44 && keyCharactersValid(row.chave)) {
            const bool same = modelo == row.chave.mid(20, 2)
                && numberOf(serie) == numberOf(QStringView(row.chave).mid(22, 3))
                && numberOf(numero) == numberOf(QStringView(row.chave).mid(25, 9));
            if (!same)
                findings << QStringLiteral("Modelo, série e número do XML (%1/%2/%3) diferem dos da chave (%4/%5/%6)")
                                .arg(modelo, serie, numero, row.chave.mid(20, 2), row.chave.mid(22, 3),
                                    row.chave.mid(25, 9));
        }

        const QString company = bare(context.companyCnpj);
        const QString issuer = f.emitenteCnpj.isEmpty() ? text(f.emitenteCpf) : text(f.emitenteCnpj);
        if (bare(issuer) != company)
            findings << QStringLiteral("CNPJ do emitente no XML (%1) difere do CNPJ da empresa (%2)")
                            .arg(maskedDocument(issuer), maskedDocument(company));

        const QDateTime issued = QDateTime::fromString(text(f.emissao), Qt::ISODate);
        const QDate issuedDay = issued.isValid() ? issued.date() : QDate::fromString(text(f.emissaoData), Qt::ISODate);
        if (!issuedDay.isValid())
            findings << QStringLiteral("Data de emissão do XML ausente ou ilegível");
        else if (row.data.isValid() && issuedDay != row.data)
            findings << QStringLiteral("Data de emissão do XML (%1) difere da data registrada (%2)")
                            .arg(issuedDay.toString(QStringLiteral("dd/MM/yyyy")),
                                row.data.toString(QStringLiteral("dd/MM/yyyy")));

        const QString vnf = text(f.valor);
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

    if (!f.hasProtocol) {
        findings << QStringLiteral("XML sem o protocolo de autorização (protNFe)");
        return f.hasInfNfe;
    }
    const QString chNfe = text(f.protocoloChave);
    if (chNfe != row.chave)
        findings << QStringLiteral("Chave do protocolo de autorização (%1) difere da chave registrada").arg(chNfe);
    const QString cStat = text(f.protocoloStatus);
    if (row.tipo.trimmed().compare(u"APROVADA", Qt::CaseInsensitive) == 0 && cStat != u"100" && cStat != u"150")
        findings << QStringLiteral("Protocolo com situação %1: a nota não consta como autorizada (esperado 100 ou 150)")
                        .arg(cStat.isEmpty() ? QStringLiteral("em branco") : cStat);
    const QString nProt = text(f.protocoloNumero);
    if (nProt != row.protocolo.trimmed())
        findings
            << QStringLiteral("Protocolo do XML (%1) difere do protocolo registrado (%2)").arg(nProt, row.protocolo);
    return f.hasInfNfe;
}

} // namespace

QString chainNotCheckedNote()
{
    return QStringLiteral("Cadeia de certificação ICP-Brasil não verificada (raízes não instaladas)");
}

bool keyCheckDigitValid(const QString &chave)
{
    if (chave.size() != 44 || !keyCharactersValid(chave))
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

    if (row.xml.isEmpty()) {
        findings << QStringLiteral("Nota sem XML armazenado");
        return result;
    }
    XmlFacts facts;
    FactsReader(facts).read(row.xml);
    switch (facts.outcome) {
    case XmlFacts::Outcome::HasDtd:
        findings << QStringLiteral("XML recusado: traz uma declaração DOCTYPE (DTD), que uma NF-e não usa");
        return result;
    case XmlFacts::Outcome::NotWellFormed:
        findings << QStringLiteral("XML mal formado (linha %1): o arquivo está corrompido ou incompleto")
                        .arg(facts.errorLine);
        return result;
    case XmlFacts::Outcome::Read:
        break;
    }
    if (!checkContent(row, context, facts, findings))
        return result;

    // The signature needs the whole tree in memory; a document this large
    // would hold it twice.
    if (row.xml.size() > Danfe::MaxDocumentBytes) {
        findings << QStringLiteral("Assinatura não verificada: documento de 64 MB ou mais");
        return result;
    }
    QDateTime issuedAt = QDateTime::fromString(text(facts.emissao), Qt::ISODate);
    if (!issuedAt.isValid()) {
        const QDate day = QDate::fromString(text(facts.emissaoData), Qt::ISODate);
        if (day.isValid())
            issuedAt = QDateTime(day, QTime(12, 0), Qt::OffsetFromUTC, -3 * 3600);
    }
    const QString issuer = bare(text(facts.emitenteCnpj.isEmpty() ? facts.emitenteCpf : facts.emitenteCnpj));
    const Signature::Result signature = Signature::verify(row.xml, issuer, issuedAt, context.icpRootsDir);
    findings << signature.findings;
    result.signatureChecked = signature.present;
    result.signatureValid = signature.present && signature.findings.isEmpty();
    result.chainChecked = signature.chain != Signature::Chain::NotChecked;
    return result;
}

} // namespace Conferencia
