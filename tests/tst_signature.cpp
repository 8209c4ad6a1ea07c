// The XML signature of the notes: the generator's samples signed here with
// certificates made by openssl, read valid, then altered one way at a time,
// each alteration found with its own words; the certificate's CNPJ,
// validity and chain; hostile documents; many threads at once.
#include "DocumentCheck.h"
#include "Failure.h"
#include "NfeDocument.h"
#include "NfeSigner.h"
#include "Signature.h"
#include "XmlLimits.h"
#include "TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <latch>
#include <thread>
#include <vector>

using Signature::Chain;

namespace {

// The tests compare findings as complete texts, so a change of wording in the program has to be
// made here as well.
const QString Altered = QStringLiteral("Assinatura inválida: o documento foi alterado depois de assinado");
const QString Mismatch = QStringLiteral("Assinatura inválida: a assinatura não confere com o certificado");
const QString Unsigned = QStringLiteral("Documento sem assinatura digital");
const QString Expired = QStringLiteral("Certificado vencido na data de emissão");
const QString NotYetValid = QStringLiteral("Certificado ainda não válido na data de emissão");
const QString NotIcp = QStringLiteral("Certificado não emitido pela ICP-Brasil");
const QString Doctype = QStringLiteral("XML com declaração DOCTYPE (DTD) recusado: a assinatura não foi verificada");
const QString Malformed = QStringLiteral("XML malformado: a assinatura não pôde ser verificada");
const QString OtherReference = QStringLiteral("Assinatura inválida: a assinatura não se refere ao infNFe desta nota");
const QString Unreadable = QStringLiteral("Assinatura inválida: o certificado do documento não pôde ser lido");
const QString Unfollowed = QStringLiteral(
    "Assinatura inválida: a assinatura não pôde ser lida (algoritmo ou estrutura fora do padrão da NF-e)");
// This text and the next are only beginnings: each expected finding adds the detail, such as the
// element out of place, after the colon.
const QString Wrapped = QStringLiteral("Documento com estrutura fora do leiaute da NF-e (possível adulteração): ");
const QString OutsideStandard = QStringLiteral("Assinatura fora do padrão da NF-e: ");

// Midnight in UTC, the time zone in which certificates state their validity, so that dates read
// back compare equal whatever the machine's time zone.
QDateTime at(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(0, 0), Qt::UTC);
}

// The note's issuer and moment of issue, as the program's reader sees them.
struct Note
{
    QByteArray xml;
    QString cnpj;
    QDateTime issuedAt;
};

// Danfe::parse throws a Failure for a document outside the layout, as envelope() shows. The
// altered documents are therefore checked with the issuer and moment of issue of the genuine note,
// and not passed through here.
Note noteOf(const QByteArray &xml)
{
    const Danfe::NfeDocument d = Danfe::parse(xml);
    return { xml, d.emitente.cnpj, QDateTime::fromString(d.emissao, Qt::ISODate) };
}

// Only the first occurrence is replaced. A text that is not found stops the whole run, because a
// row that altered nothing would otherwise test something else than its name says.
QByteArray replacedOnce(const QByteArray &xml, const QByteArray &from, const QByteArray &to)
{
    const qsizetype i = xml.indexOf(from);
    if (i < 0)
        qFatal("text to replace not found: %s", from.constData());
    return QByteArray(xml).replace(i, from.size(), to);
}

// Returns what lies between the first opening text and the closing text after it. The opening may
// be half a tag: with "<infNFe " the result begins with the attributes, and callers put both ends
// back to get the whole element.
QByteArray between(const QByteArray &xml, const QByteArray &open, const QByteArray &close)
{
    const qsizetype start = xml.indexOf(open);
    const qsizetype end = start < 0 ? -1 : xml.indexOf(close, start + open.size());
    if (start < 0 || end < 0)
        qFatal("element not found: %s", open.constData());
    return xml.mid(start + open.size(), end - start - open.size());
}

// The same document written again by libxml2 with indentation.
QByteArray prettyPrinted(const QByteArray &xml)
{
    xmlDocPtr doc = xmlReadMemory(xml.constData(), int(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
    if (!doc)
        qFatal("document to pretty-print is malformed");
    xmlChar *out = nullptr;
    int size = 0;
    // The indentation adds white space inside infNFe and inside SignedInfo alike, so such a copy
    // fails both by its digest and by its signature.
    xmlDocDumpFormatMemoryEnc(doc, &out, &size, "UTF-8", 1);
    // The bytes are copied here, because the buffer belongs to libxml2 and has to go back through
    // xmlFree.
    QByteArray pretty(reinterpret_cast<const char *>(out), size);
    xmlFree(out);
    xmlFreeDoc(doc);
    return pretty;
}

// Turns the state into text for described() and for readable messages when a comparison fails.
// Without a default branch, a compiler can warn when an enumerator is added and not named here.
QString chainName(Chain c)
{
    switch (c) {
    case Chain::NotChecked:
        return QStringLiteral("NotChecked");
    case Chain::Trusted:
        return QStringLiteral("Trusted");
    case Chain::Untrusted:
        return QStringLiteral("Untrusted");
    }
    return {};
}

// Everything a result says, so results can be compared whole.
QString described(const Signature::Result &r)
{
    // The last five texts are filled in by one call of arg(), in a single pass, so a percent sign
    // followed by a digit in a finding is not mistaken for another place to fill.
    return QStringLiteral("present=%1 digest=%2 signature=%3 cnpj=%4 from=%5 to=%6 chain=%7 findings=[%8]")
        .arg(r.present)
        .arg(r.digestValid)
        .arg(r.signatureValid)
        .arg(r.certificateCnpj, r.notBefore.toString(Qt::ISODate), r.notAfter.toString(Qt::ISODate), chainName(r.chain),
            r.findings.join(QStringLiteral(" | ")));
}

} // namespace

// Lets Chain be stored in a QVariant, which the test table of chain_data() needs for its column.
Q_DECLARE_METATYPE(Chain)

class TestSignature : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before any other slot, the _data slots included, so these can already use
    // the certificates and signed notes made here.
    void initTestCase();
    void validNotes_data();
    void validNotes();
    void alterations_data();
    void alterations();
    void envelope_data();
    void envelope();
    void certificate_data();
    void certificate();
    void hostile_data();
    void hostile();
    void readLimits_data();
    void readLimits();
    void limitBoundaries_data();
    void limitBoundaries();
    void chain_data();
    void chain();
    void manyThreads();

private:
    // Only composes a path inside the temporary directory; nothing is created by it.
    QString folder(const QString &name) const { return m_dir.filePath(name); }
    QString roots(const QString &name, const QList<NfeSigner::Credential> &certs, bool der = false) const;
    Note signedNote(const QString &sampleName, const NfeSigner::Credential &signer, const QStringList &carried = {});

    // The certificate files that the credentials below refer to by path lie in here and go when
    // the test object does.
    QTemporaryDir m_dir;
    NfeSigner::Credential m_ca, m_otherCa, m_intermediate;
    // Asking value() for a name that is not there gives an empty credential and no error.
    // validNotes() relies on this for its rows without a signer.
    QHash<QString, NfeSigner::Credential> m_leaf; // by name
    // The genuine signed notes from which most altered documents are made. They are set once in
    // initTestCase() and only read afterwards.
    Note m_nfe, m_nfce;
};

// Makes a directory of root certificates as an installation would hold it, with the files numbered
// from 0: 0.pem, or 0.cer when der asks for the binary form. An empty list gives an empty
// directory, which chain_data() uses as a case of its own.
QString TestSignature::roots(const QString &name, const QList<NfeSigner::Credential> &certs, bool der) const
{
    // Each call needs a name not used before: QFile::copy does not overwrite, so a second 0.pem in
    // the same directory would stop the run.
    const QString dir = folder(QStringLiteral("roots-") + name);
    QDir().mkpath(dir);
    for (qsizetype i = 0; i < certs.size(); ++i) {
        const QString target
            = QStringLiteral("%1/%2.%3").arg(dir).arg(i).arg(der ? QStringLiteral("cer") : QStringLiteral("pem"));
        if (der) {
            QProcess p;
            p.start(QStringLiteral("openssl"),
                { QStringLiteral("x509"), QStringLiteral("-in"), certs[i].certificate, QStringLiteral("-outform"),
                    QStringLiteral("DER"), QStringLiteral("-out"), target });
            // The wait also returns false when openssl could not be started, so a machine without
            // it stops here with a message and not at some later check.
            if (!p.waitForFinished(60000) || p.exitCode() != 0)
                qFatal("openssl x509 -outform DER failed");
        } else if (!QFile::copy(certs[i].certificate, target)) {
            qFatal("could not copy %s", qPrintable(certs[i].certificate));
        }
    }
    return dir;
}

// Takes a sample through the full path: sign, then authorised(), then read back. The issuer and
// the moment of issue thus come from the finished document. The certificates in carried go into
// KeyInfo besides the signer's.
Note TestSignature::signedNote(
    const QString &sampleName, const NfeSigner::Credential &signer, const QStringList &carried)
{
    return noteOf(NfeSigner::authorised(NfeSigner::sign(demoSample(sampleName), signer, carried)));
}

void TestSignature::initTestCase()
{
    QVERIFY(m_dir.isValid());
    using NfeSigner::make;
    // The authorities are valid far longer than the certificates they issue, so a finding about
    // dates can only come from the signer's own certificate.
    const QDateTime from = at(2020, 1, 1), to = at(2040, 1, 1);
    m_ca = make(folder(QStringLiteral("ca")), NfeSigner::authority(QStringLiteral("AC TESTE RAIZ"), from, to));
    m_otherCa = make(folder(QStringLiteral("other-ca")), NfeSigner::authority(QStringLiteral("AC ESTRANHA"), from, to));
    // The last argument is the issuer: this authority is signed by m_ca, while the two above are
    // made without one.
    m_intermediate = make(folder(QStringLiteral("intermediate")),
        NfeSigner::authority(QStringLiteral("AC TESTE INTERMEDIARIA"), from, to), &m_ca);

    const Note nfe = noteOf(demoSample(QStringLiteral("nfe-4.00")));
    const Note nfce = noteOf(demoSample(QStringLiteral("nfce-4.00")));
    QCOMPARE(nfe.cnpj.size(), 14);
    // The two notes need different issuers, or the certificate of one would also pass for the
    // other.
    QVERIFY(nfe.cnpj != nfce.cnpj);
    const QDateTime valid = at(2025, 1, 1), validTo = at(2027, 12, 31);
    // Makes a certificate in a directory of its own and keeps it under the name by which the
    // tables refer to it.
    const auto leaf = [&](const QString &name, const NfeSigner::Request &r, const NfeSigner::Credential &issuer) {
        m_leaf.insert(name, make(folder(QStringLiteral("leaf-") + name), r, &issuer));
    };
    leaf(QStringLiteral("nfe"), NfeSigner::eCnpj(nfe.cnpj, valid, validTo), m_ca);
    leaf(QStringLiteral("nfce"), NfeSigner::eCnpj(nfce.cnpj, valid, validTo), m_ca);
    leaf(QStringLiteral("other"), NfeSigner::eCnpj(QStringLiteral("99888777000166"), valid, validTo), m_ca);
    // The subject's name carries the note's CNPJ and the otherName a different one. The cn-other
    // certificate below is the reverse.
    NfeSigner::Request altOther = NfeSigner::eCnpj(nfe.cnpj, valid, validTo);
    altOther.altNameCnpj = QStringLiteral("99888777000166");
    leaf(QStringLiteral("alt-other"), altOther, m_ca);
    // With an empty altNameCnpj the CNPJ stands in the subject's name alone.
    NfeSigner::Request nameOnly = NfeSigner::eCnpj(nfe.cnpj, valid, validTo);
    nameOnly.altNameCnpj.clear();
    leaf(QStringLiteral("name-only"), nameOnly, m_ca);
    NfeSigner::Request altOnly = NfeSigner::eCnpj(nfe.cnpj, valid, validTo);
    // A common name without a number, so the CNPJ is left in the otherName alone.
    altOnly.commonName = QStringLiteral("EMPRESA TESTE");
    leaf(QStringLiteral("alt-only"), altOnly, m_ca);
    // Starts from the request without a CNPJ in its name and clears the otherName too, so neither
    // place has one.
    NfeSigner::Request noCnpj = altOnly;
    noCnpj.altNameCnpj.clear();
    leaf(QStringLiteral("no-cnpj"), noCnpj, m_ca);
    NfeSigner::Request cnOther = NfeSigner::eCnpj(nfe.cnpj, valid, validTo);
    cnOther.commonName = QStringLiteral("OUTRA EMPRESA LTDA:99888777000166");
    leaf(QStringLiteral("cn-other"), cnOther, m_ca);
    // A day either side of the note's dhEmi (2025-11-18 14:32:05 -03:00):
    // only a check made at dhEmi, not at today's clock, tells them apart.
    const QDateTime issued = nfe.issuedAt.toUTC();
    // The note was issued at 17:32:05 UTC on 18 November 2025; this certificate ends 24 hours
    // before that. The next one, early, begins 24 hours after it, and only-at-issue spans just
    // those two days.
    leaf(QStringLiteral("expired"), NfeSigner::eCnpj(nfe.cnpj, at(2024, 11, 1), issued.addDays(-1)), m_ca);
    leaf(QStringLiteral("early"), NfeSigner::eCnpj(nfe.cnpj, issued.addDays(1), at(2027, 12, 31)), m_ca);
    leaf(QStringLiteral("only-at-issue"), NfeSigner::eCnpj(nfe.cnpj, issued.addDays(-1), issued.addDays(1)), m_ca);
    // Right CNPJ and right dates: only the authority behind it differs, so it can be told apart by
    // its chain alone.
    leaf(QStringLiteral("stranger"), NfeSigner::eCnpj(nfe.cnpj, valid, validTo), m_otherCa);
    // Leads to m_ca only through the intermediate, which a checker has to find in the document.
    leaf(QStringLiteral("chained"), NfeSigner::eCnpj(nfe.cnpj, valid, validTo), m_intermediate);

    // Comes last, because signing needs the certificates made above.
    m_nfe = signedNote(QStringLiteral("nfe-4.00"), m_leaf.value(QStringLiteral("nfe")));
    m_nfce = signedNote(QStringLiteral("nfce-4.00"), m_leaf.value(QStringLiteral("nfce")));
}

// A signed note reads valid, whatever its model or where its signature
// stands (after infNFe in the NF-e, after infNFeSupl in the NFC-e).
void TestSignature::validNotes_data()
{
    QTest::addColumn<QString>("sampleName");
    QTest::addColumn<QString>("signer");
    QTest::newRow("NF-e") << QStringLiteral("nfe-4.00") << QStringLiteral("nfe");
    QTest::newRow("NFC-e") << QStringLiteral("nfce-4.00") << QStringLiteral("nfce");
    // An empty signer makes validNotes() issue a certificate for whatever CNPJ this sample has.
    QTest::newRow("NF-e com IBS/CBS") << QStringLiteral("nfe-ibscbs") << QString();
    QTest::newRow("NF-e de 100 itens") << QStringLiteral("nfe-100") << QString();
    QTest::newRow("NF-e sem protocolo") << QStringLiteral("nfe-sem-protocolo") << QString();
}

void TestSignature::validNotes()
{
    QFETCH(QString, sampleName);
    QFETCH(QString, signer);
    const Note plain = noteOf(demoSample(sampleName));
    NfeSigner::Credential cert = m_leaf.value(signer);
    if (signer.isEmpty())
        cert = NfeSigner::make(folder(QStringLiteral("leaf-") + sampleName),
            NfeSigner::eCnpj(plain.cnpj, at(2025, 1, 1), at(2027, 12, 31)), &m_ca);
    // The document is verified as signed, without going through authorised() first: the signature
    // does not depend on the protocol.
    const QByteArray signedXml = NfeSigner::sign(plain.xml, cert);

    // Signed as the issuer's software does: the placeholder is replaced in
    // place, with the algorithms of the NF-e.
    QCOMPARE(signedXml.count("<Signature "), 1);
    QVERIFY(signedXml.contains("</infNFe><Signature ") || signedXml.contains("</infNFeSupl><Signature "));
    // The signature names what it covers by Id: the letters NFe followed by the access key. The
    // checks below reject a reference to anything else.
    QVERIFY(signedXml.contains("<Reference URI=\"#NFe" + Danfe::parse(plain.xml).chave.toLatin1() + "\">"));
    for (const char *algorithm :
        { "http://www.w3.org/TR/2001/REC-xml-c14n-20010315", "http://www.w3.org/2000/09/xmldsig#enveloped-signature",
            "http://www.w3.org/2000/09/xmldsig#rsa-sha1", "http://www.w3.org/2000/09/xmldsig#sha1" })
        QVERIFY2(signedXml.contains(QByteArray("Algorithm=\"") + algorithm + '"'), algorithm);
    QVERIFY(signedXml.contains("<KeyInfo><X509Data><X509Certificate>"));
    // The sample already has a SignatureValue, so finding the element would prove nothing; its
    // content has to have changed.
    QVERIFY(between(signedXml, "<SignatureValue>", "</SignatureValue>")
        != between(plain.xml, "<SignatureValue>", "</SignatureValue>"));

    // The empty last argument stands for no directory of roots, which is why the chain is expected
    // as NotChecked below.
    const Signature::Result r = Signature::verify(signedXml, plain.cnpj, plain.issuedAt, {});
    QVERIFY2(r.findings.isEmpty(), qPrintable(r.findings.join(QLatin1Char('\n'))));
    QVERIFY(r.present);
    QVERIFY(r.digestValid);
    QVERIFY(r.signatureValid);
    QCOMPARE(r.certificateCnpj, plain.cnpj);
    QCOMPARE(r.notBefore, at(2025, 1, 1));
    QCOMPARE(r.notAfter, at(2027, 12, 31));
    QCOMPARE(r.chain, Chain::NotChecked);
    // The issuer may be given masked, as CADASTRO holds it.
    const QString c = plain.cnpj;
    // Cuts the 14 digits into groups of 2, 3, 3, 4 and 2: 12345678000195 becomes
    // 12.345.678/0001-95. verify() has to compare the digits and not the punctuation.
    const QString masked = c.left(2) + '.' + c.mid(2, 3) + '.' + c.mid(5, 3) + '/' + c.mid(8, 4) + '-' + c.mid(12);
    QCOMPARE(Signature::verify(signedXml, masked, plain.issuedAt, {}).findings, QStringList());
}

// Each alteration of a signed note is told by its own words, and only by
// them; what lies outside infNFe is not signed and so changes nothing.
void TestSignature::alterations_data()
{
    // The two flags separate two steps. The digest covers infNFe, while the RSA signature covers
    // SignedInfo, where that digest is written. A change in infNFe alone therefore breaks the
    // digest and leaves the signature valid.
    QTest::addColumn<QString>("model");
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QStringList>("findings");
    QTest::addColumn<bool>("digestValid");
    QTest::addColumn<bool>("signatureValid");

    // Runs the same alterations on both models, because the signature stands in a different place
    // in each.
    for (const auto &[model, note] :
        { std::pair { QStringLiteral("NF-e"), &m_nfe }, std::pair { QStringLiteral("NFC-e"), &m_nfce } }) {
        const QByteArray xml = note->xml;
        // Names the row after the model and fills the first column; the caller adds the document,
        // the findings and the two flags.
        const auto row = [&](const char *name) -> QTestData & {
            return QTest::addRow("%s: %s", qPrintable(model), name) << model;
        };
        const QByteArray vNF = "<vNF>" + between(xml, "<vNF>", "</vNF>") + "</vNF>";
        row("vNF alterado") << replacedOnce(xml, vNF, "<vNF>1.00</vNF>") << QStringList { Altered } << false << true;
        // A digit more, or a space, inside infNFe.
        row("nNF alterado") << replacedOnce(xml, "<nNF>", "<nNF>1") << QStringList { Altered } << false << true;
        // White space in element content survives canonicalisation, so a single blank already
        // changes the digest.
        row("espaço dentro do infNFe") << replacedOnce(xml, "<ide>", "<ide> ") << QStringList { Altered } << false
                                       << true;
        row("cópia formatada") << prettyPrinted(xml) << QStringList { Altered, Mismatch } << false << false;
        const QByteArray value = between(xml, "<SignatureValue>", "</SignatureValue>");
        QByteArray changed = value;
        // Swaps one character between A and B: the text surely differs and is still valid base64,
        // so it is the RSA check that fails and not the decoding.
        changed[10] = changed[10] == 'A' ? 'B' : 'A';
        row("SignatureValue alterado") << replacedOnce(xml, value, changed) << QStringList { Mismatch } << true
                                       << false;
        const QByteArray digest = between(xml, "<DigestValue>", "</DigestValue>");
        QByteArray otherDigest = digest;
        otherDigest[3] = otherDigest[3] == 'A' ? 'B' : 'A';
        // The digest is itself part of the signed SignedInfo. Changing it makes it disagree with
        // infNFe and breaks the signature as well, hence two findings.
        row("DigestValue alterado") << replacedOnce(xml, digest, otherDigest) << QStringList { Altered, Mismatch }
                                    << false << false;
        // Overwrites 43 digits of the access key with nines and keeps the rest. The protocol is
        // not covered by the signature, so nothing is found.
        row("chave do protocolo alterada, fora do infNFe") << replacedOnce(
            xml, "<chNFe>" + between(xml, "<chNFe>", "</chNFe>").left(43), "<chNFe>" + QByteArray(43, '9'))
                                                           << QStringList() << true << true;
        const QByteArray signature = "<Signature " + between(xml, "<Signature ", "</Signature>") + "</Signature>";
        // Takes out the whole element, so this is a note that was never signed and not one with a
        // broken signature.
        row("sem assinatura") << replacedOnce(xml, signature, {}) << QStringList { Unsigned } << false << false;
        // The sample as generated has a Signature element, but what it holds as a certificate
        // cannot be read as one; that is reported differently from having no signature.
        row("assinatura fictícia do gerador")
            << demoSample(model == QLatin1String("NF-e") ? QStringLiteral("nfe-4.00") : QStringLiteral("nfce-4.00"))
            << QStringList { Unreadable } << false << false;
        // A copy of infNFe with another value put first, under the same Id:
        // whichever a reader took, the document is outside the layout.
        const QByteArray inf = "<infNFe " + between(xml, "<infNFe ", "</infNFe>") + "</infNFe>";
        // The forged copy comes first and the signed one remains intact behind it. The structure
        // is judged before any digest, so both flags stay false although the second infNFe is
        // genuine.
        row("infNFe falso antes do assinado") << replacedOnce(xml, inf, replacedOnce(inf, vNF, "<vNF>1.00</vNF>") + inf)
                                              << QStringList { Wrapped + "segundo elemento infNFe" } << false << false;
        const QByteArray uri = "URI=\"#" + between(xml, "URI=\"#", "\"") + "\"";
        // The finding is about what the reference points to, and the digest is not computed at
        // all.
        row("referência a outro Id") << replacedOnce(xml, uri, "URI=\"#outro\"") << QStringList { OtherReference }
                                     << false << false;
        // What xmlsec is not let to follow: other algorithms, an XPath
        // transform, a value that is not base64.
        row("método de assinatura fora do padrão")
            << replacedOnce(xml, "xmldsig#rsa-sha1", "xmldsig#hmac-sha1")
            << QStringList { OutsideStandard + "método de assinatura http://www.w3.org/2000/09/xmldsig#hmac-sha1" }
            << false << false;
        // Puts an XPath filter in place of the canonicalisation. A filter decides which nodes are
        // digested, so it must be refused and not run.
        row("transformação XPath na referência")
            << replacedOnce(xml, "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>",
                   "<Transform Algorithm=\"http://www.w3.org/TR/1999/REC-xpath-19991116\"><XPath>1</XPath></Transform>")
            << QStringList { OutsideStandard + "transformação XPath" } << false << false;
        // Percent signs are not in the base64 alphabet; the length stays the same, so only the
        // decoding can fail.
        row("SignatureValue que não é base64")
            << replacedOnce(xml, value, "%%%" + value.mid(3)) << QStringList { Unfollowed } << false << false;
        // Half a document is not well formed, so it is called malformed and not altered.
        row("truncado") << xml.left(xml.size() / 2) << QStringList { Malformed } << false << false;
    }
}

void TestSignature::alterations()
{
    QFETCH(QString, model);
    QFETCH(QByteArray, xml);
    QFETCH(QStringList, findings);
    QFETCH(bool, digestValid);
    QFETCH(bool, signatureValid);
    // The issuer and date come from the genuine note, since several of these documents could not
    // be parsed to get them.
    const Note &note = model == QLatin1String("NF-e") ? m_nfe : m_nfce;
    const Signature::Result r = Signature::verify(xml, note.cnpj, note.issuedAt, {});
    // The whole list is compared, so one finding too many fails as surely as one too few.
    QCOMPARE(r.findings, findings);
    QCOMPARE(r.digestValid, digestValid);
    QCOMPARE(r.signatureValid, signatureValid);
}

// Documents made as a forger would, around a genuine signature, and the
// writings of a genuine one that a sound verifier accepts. Each is judged
// alike by the signature, by the document check (whose row carries the
// forged value, as a forger would store it) and by the DANFE, which
// prints nothing from a document outside the layout.
void TestSignature::envelope_data()
{
    QTest::addColumn<QByteArray>("xml");
    // What the database row claims as the total. The forged rows claim the forged 1,00, so the
    // check cannot succeed by noticing a difference between row and document alone.
    QTest::addColumn<QString>("rowValue");
    QTest::addColumn<QStringList>("findings");
    QTest::addColumn<bool>("cryptoValid"); // digest and RSA signature as xmlsec computes them
    // Empty when Danfe::parse accepts the document. The DANFE reader judges the structure and not
    // the signature, so rows with odd algorithms are accepted here although the signature check
    // reports them.
    QTest::addColumn<QString>("danfeRefusal");

    const QByteArray xml = m_nfe.xml;
    const QByteArray plain = demoSample(QStringLiteral("nfe-4.00"));
    // A reference into m_leaf, so nothing may be inserted into the hash while it is in use, as its
    // values can then move. The index operator is used below for an existing name only, which
    // inserts nothing.
    const NfeSigner::Credential &signer = m_leaf[QStringLiteral("nfe")];
    // The total of the nfe-4.00 sample in Brazilian notation. It has to follow the sample, or the
    // document check would add a finding about the value to the genuine rows.
    const QString genuine = QStringLiteral("3690,01");
    const QString forgedValue = QStringLiteral("1,00");
    const QByteArray inf = "<infNFe " + between(xml, "<infNFe ", "</infNFe>") + "</infNFe>";
    const QByteArray vNF = "<vNF>" + between(xml, "<vNF>", "</vNF>") + "</vNF>";
    // Keeps the Id and every other field, so the copy differs from the signed element in its total
    // only.
    const QByteArray forged = replacedOnce(inf, vNF, "<vNF>1.00</vNF>");
    // The complete opening tag, so that rows can insert something directly after it, ahead of the
    // genuine content.
    const QByteArray procOpen = "<nfeProc " + between(xml, "<nfeProc ", ">") + ">";
    const QByteArray nfeOpen = "<NFe " + between(xml, "<NFe ", ">") + ">";
    const QByteArray signature = "<Signature " + between(xml, "<Signature ", "</Signature>") + "</Signature>";
    const QByteArray protocol = "<protNFe " + between(xml, "<protNFe ", "</protNFe>") + "</protNFe>";
    const auto wrapped = [](const char *what) { return QStringList { Wrapped + QString::fromUtf8(what) }; };
    const auto standard = [](const char *what) { return QStringList { OutsideStandard + QString::fromUtf8(what) }; };
    // Signs for real with options that depart from the default in one respect. The cryptography
    // then holds, and a refusal can only come from the rule on what the NF-e allows. The second
    // argument is the document to sign, the plain sample when left empty.
    const auto signedWith = [&](const std::function<void(NfeSigner::SignOptions &)> &choose,
                                const QByteArray &before = {}) {
        NfeSigner::SignOptions options;
        choose(options);
        return NfeSigner::authorised(NfeSigner::sign(before.isEmpty() ? plain : before, signer, options));
    };
    // Gives the protocol an Id, so that a signature can refer to it in place of infNFe.
    const QByteArray withProtocolId = replacedOnce(plain, "<infProt>", "<infProt Id=\"ID143253749248213\">");

    // Forged copies beside the signed infNFe: each reader once took the copy.
    QTest::newRow("cópia do infNFe num elemento estranho antes da NFe")
        << replacedOnce(xml, procOpen, procOpen + "<x:lote xmlns:x=\"urn:outro\">" + forged + "</x:lote>")
        << forgedValue << wrapped("segundo elemento infNFe") << false << wrapped("segundo elemento infNFe").first();
    // The copy is in another namespace and is refused with the same words: infNFe elements are
    // counted by their local name, whatever namespace they claim.
    QTest::newRow("a mesma cópia em outro namespace")
        << replacedOnce(xml, procOpen,
               procOpen + "<x:lote xmlns:x=\"urn:outro\">"
                   + QByteArray(forged).replace("<infNFe ", "<infNFe xmlns=\"urn:outro\" ") + "</x:lote>")
        << forgedValue << wrapped("segundo elemento infNFe") << false << wrapped("segundo elemento infNFe").first();
    // Loose copies of the fields, with no second infNFe to count. They are caught because nfeProc
    // may not contain an ide element.
    QTest::newRow("campos soltos de ide e total antes da NFe")
        << replacedOnce(xml, procOpen,
               procOpen + "<ide><mod>55</mod><serie>1</serie><nNF>48213</nNF></ide><total><ICMSTot><vNF>1.00</vNF>"
                          "</ICMSTot></total>")
        << forgedValue << wrapped("elemento ide no grupo nfeProc") << false
        << wrapped("elemento ide no grupo nfeProc").first();
    // The same copy one level further in, still ahead of the signed element.
    QTest::newRow("cópia num elemento estranho dentro da NFe, antes do infNFe")
        << replacedOnce(xml, nfeOpen, nfeOpen + "<x:lote xmlns:x=\"urn:outro\">" + forged + "</x:lote>")
        << forgedValue << wrapped("segundo elemento infNFe") << false << wrapped("segundo elemento infNFe").first();
    // Here the extra NFe comes after the signed one and has no infNFe, so neither its place nor
    // its content makes it acceptable.
    QTest::newRow("segunda NFe depois da assinada")
        << replacedOnce(xml, "</NFe>", "</NFe><NFe><infNFeSupl><qrCode>outra</qrCode></infNFeSupl></NFe>") << genuine
        << wrapped("segundo elemento NFe") << false << wrapped("segundo elemento NFe").first();

    // Everything else outside the layout's envelope.
    const QString repeatedId = Wrapped + "atributo Id \"NFe" + Danfe::parse(xml).chave + "\" repetido";
    // With one Id on two elements it would be open which of them the signature's reference means.
    QTest::newRow("Id do infNFe repetido no protocolo")
        << replacedOnce(xml, "<infProt>", "<infProt Id=\"NFe" + Danfe::parse(xml).chave.toLatin1() + "\">")
        << genuine << QStringList { repeatedId } << false << repeatedId;
    // libxml2 treats xml:id as an identifier without any schema or DTD, so it would be another way
    // to give an element a name a reference can reach.
    QTest::newRow("xml:id") << replacedOnce(xml, "<infProt>", "<infProt xml:id=\"p1\">") << genuine
                            << wrapped("atributo xml:id, que o leiaute não tem") << false
                            << wrapped("atributo xml:id, que o leiaute não tem").first();
    // The second signature is an exact copy of the valid one; its mere presence is enough for the
    // refusal.
    QTest::newRow("segunda assinatura na NFe")
        << replacedOnce(xml, "</Signature></NFe>", "</Signature>" + signature + "</NFe>") << genuine
        << wrapped("segundo elemento Signature no grupo NFe") << false
        << wrapped("segundo elemento Signature no grupo NFe").first();
    QTest::newRow("elemento estranho na NFe")
        << replacedOnce(xml, "</Signature></NFe>", "</Signature><x:nota xmlns:x=\"urn:outro\"/></NFe>") << genuine
        << wrapped("elemento x:nota no grupo NFe") << false << wrapped("elemento x:nota no grupo NFe").first();
    QTest::newRow("elemento estranho no nfeProc, depois do protocolo")
        << replacedOnce(xml, "</protNFe>", "</protNFe><extra/>") << genuine << wrapped("elemento extra no grupo nfeProc")
        << false << wrapped("elemento extra no grupo nfeProc").first();
    QTest::newRow("segundo protocolo") << replacedOnce(xml, "</protNFe>", "</protNFe>" + protocol) << genuine
                                       << wrapped("segundo elemento protNFe no grupo nfeProc") << false
                                       << wrapped("segundo elemento protNFe no grupo nfeProc").first();
    // Moves the signature ahead of what it signs. The finding names infNFe and not Signature,
    // because infNFe is the one met too late when the children are read in order.
    QTest::newRow("assinatura antes do infNFe")
        << replacedOnce(replacedOnce(xml, signature, {}), nfeOpen, nfeOpen + signature) << genuine
        << wrapped("elemento infNFe fora da ordem do leiaute no grupo NFe") << false
        << wrapped("elemento infNFe fora da ordem do leiaute no grupo NFe").first();
    // Only text with visible characters is refused here; the row with line breaks and blanks
    // between the same elements is accepted.
    QTest::newRow("texto solto na NFe") << replacedOnce(xml, "</infNFe>", "</infNFe>valor 1,00") << genuine
                                        << wrapped("texto solto no grupo NFe") << false
                                        << wrapped("texto solto no grupo NFe").first();
    // One complete text used for both readers: the signature check and the DANFE refuse with the
    // same words.
    const QString misplaced = QStringLiteral("Assinatura fora do lugar: está no grupo nfeProc, e não dentro da NFe, "
                                             "como pede o leiaute da NF-e; o documento não foi verificado");
    // Made by a real signing with the element placed under nfeProc, so its place is the only thing
    // wrong with it.
    QTest::newRow("assinatura no nfeProc")
        << signedWith([](NfeSigner::SignOptions &o) { o.placement = NfeSigner::Placement::InNfeProc; }) << genuine
        << QStringList { misplaced } << false << misplaced;

    // Signatures outside the NF-e's algorithms, signed for real.
    QTest::newRow("referência ao protocolo")
        << signedWith([](NfeSigner::SignOptions &o) { o.uri = "#ID143253749248213"; }, withProtocolId) << genuine
        << QStringList { OtherReference } << false << QString();
    // An empty URI covers the whole document, infNFe included. It is refused all the same, because
    // the reference has to name this note's infNFe.
    QTest::newRow("referência vazia (o documento todo)")
        << signedWith([](NfeSigner::SignOptions &o) { o.emptyUri = true; }) << genuine
        << QStringList { OtherReference } << false << QString();
    // KeyInfo is outside what is signed: anything there but the signer's
    // certificates would be one more thing to trust.
    QTest::newRow("nome de chave no KeyInfo")
        << replacedOnce(xml, "</X509Data>", "</X509Data><KeyName>emitente</KeyName>") << genuine
        << standard("conteúdo estranho em KeyInfo (KeyName)") << false << QString();
    // One reference is the note's own and the other points to the protocol; only a single one is
    // accepted.
    QTest::newRow("segunda referência")
        << signedWith([](NfeSigner::SignOptions &o) { o.secondUri = "#ID143253749248213"; }, withProtocolId)
        << genuine << standard("mais de uma referência (Reference)") << false << QString();
    using Kind = NfeSigner::Transform::Kind;
    // The filter drops infAdic before the digest is taken, so text there could be changed later
    // with the digest still matching. That is why the transform is refused even though the
    // signature computes.
    QTest::newRow("transformação XPath que deixa infAdic fora")
        << signedWith([](NfeSigner::SignOptions &o) {
               // The third member binds the prefix nfe used in the expression; without it the name
               // infAdic could not be resolved in the note's namespace.
               o.transforms.append({ Kind::XPath, "not(ancestor-or-self::nfe:infAdic)",
                   { { "nfe", "http://www.portalfiscal.inf.br/nfe" } } });
           })
        << genuine << standard("transformação XPath") << false << QString();
    QTest::newRow("transformação XSLT")
        << signedWith([](NfeSigner::SignOptions &o) {
               // Position 1 lies between the two default transforms, after the enveloped signature
               // and before the canonicalisation.
               o.transforms.insert(1,
                   { Kind::Xslt,
                       "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                       "<xsl:template match=\"/\"><xsl:copy-of select=\".\"/></xsl:template></xsl:stylesheet>",
                       {} });
           })
        << genuine << standard("transformação XSLT") << false << QString();
    // Removes the canonicalisation and leaves the enveloped transform alone. The list has to be
    // exactly the two, in their order.
    QTest::newRow("só a transformação enveloped")
        << signedWith([](NfeSigner::SignOptions &o) { o.transforms.removeLast(); }) << genuine
        << standard("transformações diferentes de enveloped-signature seguida de C14N") << false << QString();
    QTest::newRow("C14N exclusiva na referência")
        << signedWith([](NfeSigner::SignOptions &o) { o.transforms.last().kind = Kind::ExclusiveC14N; }) << genuine
        << standard("transformação http://www.w3.org/2001/10/xml-exc-c14n#") << false << QString();
    QTest::newRow("canonicalização com comentários")
        << signedWith([](NfeSigner::SignOptions &o) {
               o.canonicalization = NfeSigner::Canonicalization::InclusiveWithComments;
           })
        << genuine << standard("canonicalização http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments")
        << false << QString();
    QTest::newRow("HMAC em vez de RSA")
        << signedWith([&](NfeSigner::SignOptions &o) {
               // HMAC uses one shared secret and no key pair, so a valid value proves nothing
               // about the holder of the certificate. The certificate is still put into KeyInfo,
               // and the method alone has to lead to the refusal.
               o.signatureMethod = NfeSigner::SignatureMethod::HmacSha1;
               o.hmacSecret = "segredo";
               o.certificates = QStringList { signer.certificate };
           })
        << genuine << standard("método de assinatura http://www.w3.org/2000/09/xmldsig#hmac-sha1") << false
        << QString();
    // SHA-256 verifies, and is told apart as outside the layout.
    QTest::newRow("RSA-SHA256 com resumo SHA-256")
        << signedWith([](NfeSigner::SignOptions &o) {
               // Method and digest are both moved to SHA-256. This is the one row with a finding
               // whose cryptography is still expected to hold.
               o.signatureMethod = NfeSigner::SignatureMethod::RsaSha256;
               o.digest = NfeSigner::Digest::Sha256;
           })
        << genuine
        << QStringList { QStringLiteral(
               "Assinatura com SHA-256: conferida, mas fora do leiaute da NF-e, que usa RSA-SHA1") }
        << true << QString();

    // The genuine note, written in the ways a sound verifier accepts.
    const QStringList none;
    QTest::newRow("genuína") << xml << genuine << none << true << QString();
    // White space between the children of NFe lies outside the signed element, so the digest is
    // untouched, and the structure check lets it pass.
    QTest::newRow("genuína: espaços fora do infNFe")
        << replacedOnce(replacedOnce(replacedOnce(xml, "</infNFe><Signature", "</infNFe>\n    <Signature"), nfeOpen,
                            "\n  " + nfeOpen + "\n    "),
               "</NFe><protNFe", "</NFe>\n  <protNFe")
        << genuine << none << true << QString();
    // Signed with a plain line feed in the text; the next row turns it into CR LF afterwards. XML
    // parsers turn CR LF back into a line feed before anything is digested, so the signature still
    // holds.
    const QByteArray twoLines
        = NfeSigner::authorised(NfeSigner::sign(replacedOnce(plain, "<infCpl>", "<infCpl>Linha um\nLinha dois. "), signer));
    QTest::newRow("genuína: quebras de linha CRLF") << QByteArray(twoLines).replace("\n", "\r\n") << genuine << none
                                                   << true << QString();
    // The canonicalisation used by the NF-e leaves comments out, so even one inside infNFe does
    // not change the digest.
    QTest::newRow("genuína: comentários dentro e fora do infNFe")
        << replacedOnce(replacedOnce(xml, "<ide>", "<ide><!-- conferida -->"), nfeOpen, "<!-- lote 12 -->" + nfeOpen)
        << genuine << none << true << QString();
    // Canonicalisation replaces a CDATA section by its text, so both spellings digest alike.
    QTest::newRow("genuína: CDATA")
        << replacedOnce(xml, "<xNome>Construtora Horizonte Sul Ltda</xNome>",
               "<xNome><![CDATA[Construtora Horizonte Sul Ltda]]></xNome>")
        << genuine << none << true << QString();
    const QByteArray infOpen = "<infNFe " + between(xml, "<infNFe ", ">") + ">";
    // Canonicalisation sorts the attributes, so their written order has no effect.
    QTest::newRow("genuína: atributos em outra ordem")
        << replacedOnce(xml, infOpen,
               "<infNFe versao=\"4.00\" Id=\"" + between(infOpen, "Id=\"", "\"") + "\">")
        << genuine << none << true << QString();
    // Takes the sample's own signature out in two steps: emptying it leaves the fragment
    // "<Signature </Signature>", which is then removed as well.
    QString prefixed = QString::fromUtf8(replacedOnce(plain, between(plain, "<Signature ", "</Signature>"), {}))
                           .remove(QStringLiteral("<Signature </Signature>"));
    // Adds the prefix to opening and closing tags. The XML declaration is spared, as a question
    // mark and not a letter follows its bracket. The prefix has to be there before signing,
    // because canonicalisation keeps prefixes and a later change would alter the digest.
    prefixed.replace(QRegularExpression(QStringLiteral("<(/?)([A-Za-z])")), QStringLiteral("<\\1nfe:\\2"));
    prefixed.replace(QStringLiteral("xmlns=\"http://www.portalfiscal.inf.br/nfe\""),
        QStringLiteral("xmlns:nfe=\"http://www.portalfiscal.inf.br/nfe\""));
    QTest::newRow("genuína: prefixo nfe: ao assinar") << NfeSigner::authorised(NfeSigner::sign(prefixed.toUtf8(), signer)) << genuine << none
                                                     << true << QString();
    // The signer's certificate comes with the intermediate that issued it; a second certificate in
    // KeyInfo is no finding for the signature.
    QTest::newRow("genuína: intermediária no KeyInfo")
        << NfeSigner::authorised(
               NfeSigner::sign(plain, m_leaf[QStringLiteral("chained")], QStringList { m_intermediate.certificate }))
        << genuine << none << true << QString();
    // The root stands first, so the signer's certificate has to be recognised wherever it is in
    // the list and not simply taken as the first.
    QTest::newRow("genuína: raiz antes do certificado do emitente")
        << signedWith([&](NfeSigner::SignOptions &o) { o.certificates = { m_ca.certificate, signer.certificate }; })
        << genuine << none << true << QString();
}

// Shows one document to the signature check, the document check and the DANFE reader in turn, so
// that none of them accepts what another refuses without the table saying so.
void TestSignature::envelope()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, rowValue);
    QFETCH(QStringList, findings);
    QFETCH(bool, cryptoValid);
    QFETCH(QString, danfeRefusal);

    const Signature::Result r = Signature::verify(xml, m_nfe.cnpj, m_nfe.issuedAt, {});
    QCOMPARE(r.findings, findings);
    // The table has one column for both flags: it says whether everything computed holds, and not
    // which part failed.
    QCOMPARE(r.digestValid && r.signatureValid, cryptoValid);

    const Danfe::NfeDocument note = Danfe::parse(m_nfe.xml);
    // The row has the genuine note's key, number, date and protocol. Only the value and the XML
    // come from the table, so a finding can only be due to those.
    const Conferencia::DocumentRow row { note.chave, note.numero, QStringLiteral("APROVADA"),
        QDateTime::fromString(note.emissao, Qt::ISODate).date(), rowValue, note.protocolo.numero, xml };
    const Conferencia::DocumentResult checked
        = Conferencia::checkDocument(row, { note.emitente.cnpj, QStringLiteral("55"), QString() });
    // The check also holds the document to its layout, which these
    // departures from the NF-e's signature break as well; the signature's
    // own findings follow.
    static const QHash<QString, QString> layout {
        { QStringLiteral("referência vazia (o documento todo)"),
            QStringLiteral("atributo URI de Reference com valor \"\" fora do formato do leiaute") },
        { QStringLiteral("segunda referência"), QStringLiteral("Reference repetido em SignedInfo") },
        { QStringLiteral("nome de chave no KeyInfo"), QStringLiteral("KeyName não previsto em KeyInfo") },
        { QStringLiteral("transformação XPath que deixa infAdic fora"),
            QStringLiteral("Transform repetido em Transforms") },
        { QStringLiteral("transformação XSLT"),
            QStringLiteral("atributo Algorithm de Transform com valor \"http://www.w3.org/TR/1999/REC-xslt-19991…\" "
                           "fora do formato do leiaute") },
        { QStringLiteral("só a transformação enveloped"), QStringLiteral("falta Transform em Transforms") },
        { QStringLiteral("C14N exclusiva na referência"),
            QStringLiteral("atributo Algorithm de Transform com valor \"http://www.w3.org/2001/10/xml-exc-c14n#\" "
                           "fora do formato do leiaute") },
        { QStringLiteral("canonicalização com comentários"),
            QStringLiteral("atributo Algorithm de CanonicalizationMethod com valor "
                           "\"http://www.w3.org/TR/2001/REC-xml-c14n-2…\" fora do formato do leiaute") },
        { QStringLiteral("HMAC em vez de RSA"),
            QStringLiteral("atributo Algorithm de SignatureMethod com valor \"http://www.w3.org/2000/09/xmldsig#hmac-s…\" "
                           "fora do formato do leiaute") },
        { QStringLiteral("RSA-SHA256 com resumo SHA-256"),
            QStringLiteral("atributo Algorithm de SignatureMethod com valor "
                           "\"http://www.w3.org/2001/04/xmldsig-more#r…\" fora do formato do leiaute") },
        // The layout's texts hold no line break, and X509Data one certificate.
        { QStringLiteral("genuína: quebras de linha CRLF"),
            QStringLiteral("infCpl em infAdic com valor \"Linha um␣Linha dois. Pedido de compra 44…\" fora do formato "
                           "do leiaute") },
        { QStringLiteral("genuína: intermediária no KeyInfo"), QStringLiteral("X509Certificate repetido em X509Data") },
        { QStringLiteral("genuína: raiz antes do certificado do emitente"),
            QStringLiteral("X509Certificate repetido em X509Data") },
    };
    // The extra finding is looked up by the name of the row, so renaming a row means renaming its
    // entry too; an unknown name gives an empty text and so expects no departure. The tag is
    // UTF-8, which matters for the accented names.
    const QString departure = layout.value(QString::fromUtf8(QTest::currentDataTag()));
    QCOMPARE(checked.findings,
        departure.isEmpty() ? findings : QStringList { QStringLiteral("Fora do leiaute 4.00: ") + departure } + findings);
    // The document check calls a signature valid only without any finding. The SHA-256 row is
    // therefore false here although its digest and RSA value both hold.
    QCOMPARE(checked.signatureValid, findings.isEmpty());

    QString refusal;
    try {
        // A document that is accepted must still print the genuine total, so accepting a forged
        // one would show even if nothing were thrown.
        QCOMPARE(Danfe::parse(xml).totais.nota, note.totais.nota);
    } catch (const Failure &f) {
        refusal = f.message();
    }
    // The text stays empty when nothing was thrown, so this one comparison covers acceptance as
    // well as the exact words of a refusal.
    QCOMPARE(refusal, danfeRefusal);
}

// The certificate must be the issuer's, in the subject's CN and in the
// ICP-Brasil otherName, and valid when the note was issued.
void TestSignature::certificate_data()
{
    QTest::addColumn<QString>("signer");
    QTest::addColumn<QString>("certificateCnpj");
    QTest::addColumn<QStringList>("findings");

    const QString own = m_nfe.cnpj;
    QTest::newRow("CN e otherName do emitente") << QStringLiteral("nfe") << own << QStringList();
    // A CNPJ in only one of the two places is enough, as this row and the next show, as long as it
    // is the issuer's.
    QTest::newRow("só o CN, do emitente") << QStringLiteral("name-only") << own << QStringList();
    QTest::newRow("só o otherName, do emitente") << QStringLiteral("alt-only") << own << QStringList();
    QTest::newRow("outro CNPJ") << QStringLiteral("other") << QStringLiteral("99888777000166")
                                << QStringList { QStringLiteral("Certificado de outro CNPJ (99.888.777/0001-66)") };
    // The number reported is the one in the otherName, here the other company's, even though the
    // subject's name matches the issuer.
    QTest::newRow("CN do emitente, otherName de outro")
        << QStringLiteral("alt-other") << QStringLiteral("99888777000166")
        << QStringList { QStringLiteral("Certificado de outro CNPJ (99.888.777/0001-66)") };
    // The reverse case: the reported number is the issuer's own, from the otherName, yet the
    // finding names the CNPJ in the subject. Both places are checked and either can fail the
    // certificate.
    QTest::newRow("otherName do emitente, CN de outro")
        << QStringLiteral("cn-other") << own
        << QStringList { QStringLiteral("Certificado de outro CNPJ (99.888.777/0001-66)") };
    QTest::newRow("válido só na emissão") << QStringLiteral("only-at-issue") << own << QStringList();
    QTest::newRow("sem CNPJ") << QStringLiteral("no-cnpj") << QString()
                              << QStringList { QStringLiteral("Certificado sem o CNPJ do titular") };
    QTest::newRow("vencido na emissão") << QStringLiteral("expired") << own << QStringList { Expired };
    QTest::newRow("ainda não válido na emissão") << QStringLiteral("early") << own << QStringList { NotYetValid };
}

void TestSignature::certificate()
{
    QFETCH(QString, signer);
    QFETCH(QString, certificateCnpj);
    QFETCH(QStringList, findings);
    const Note note = signedNote(QStringLiteral("nfe-4.00"), m_leaf.value(signer));
    const Signature::Result r = Signature::verify(note.xml, note.cnpj, note.issuedAt, {});
    QCOMPARE(r.findings, findings);
    QCOMPARE(r.certificateCnpj, certificateCnpj);
    // Each row's note is signed correctly, so both flags stay true whatever is found about the
    // certificate: who signed is judged apart from whether the signature holds.
    QVERIFY(r.digestValid);
    QVERIFY(r.signatureValid);
}

// A DOCTYPE is refused before anything declared in it is used: no entity
// is expanded and no external DTD or entity is fetched from the network.
void TestSignature::hostile_data()
{
    // The prolog goes right after the XML declaration and the body to the start of infCpl, so an
    // entity declared in the one is used in the other.
    QTest::addColumn<QByteArray>("prolog");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("finding");

    // Each entity stands for ten of the one before it, up to a11. Expanded, that would be 10 to
    // the power of 11 copies of three letters, about 300 GB, so the test could only end in time if
    // nothing is expanded.
    QByteArray laughs = "<!ENTITY a0 \"rir\">";
    for (int i = 1; i < 12; ++i)
        laughs += QStringLiteral("<!ENTITY a%1 \"%2\">")
                      .arg(i)
                      .arg(QStringLiteral("&a%1;").arg(i - 1).repeated(10))
                      .toLatin1();
    QTest::newRow("entidades em cascata") << "<!DOCTYPE nfeProc [" + laughs + "]>" << QByteArray("&a11;") << Doctype;
    // PORT is replaced by the port of the server that hostile() starts.
    QTest::newRow("DTD externo pela rede")
        << QByteArray("<!DOCTYPE nfeProc SYSTEM \"http://127.0.0.1:PORT/nfe.dtd\">") << QByteArray() << Doctype;
    QTest::newRow("entidade externa pela rede")
        << QByteArray("<!DOCTYPE nfeProc [<!ENTITY ext SYSTEM \"http://127.0.0.1:PORT/ext.xml\">]>")
        << QByteArray("&ext;") << Doctype;
    // The same with a local file, which needs no network.
    QTest::newRow("entidade externa de arquivo")
        << QByteArray("<!DOCTYPE nfeProc [<!ENTITY f SYSTEM \"file:///etc/passwd\">]>") << QByteArray("&f;") << Doctype;
    // Has no DOCTYPE at all, so the refusal must come from the parser and carry the other finding.
    QTest::newRow("entidade não declarada") << QByteArray() << QByteArray("&ext;") << Malformed;
}

void TestSignature::hostile()
{
    QFETCH(QByteArray, prolog);
    QFETCH(QByteArray, body);
    QFETCH(QString, finding);
    // Listens on a free port of this machine. A parser that fetched the DTD or the entity would
    // connect to it, with no outside network needed to notice.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const QByteArray port = QByteArray::number(server.serverPort());

    QByteArray xml = m_nfe.xml;
    // Two characters past the start of the closing mark, so the prolog stands directly after the
    // declaration, where a DOCTYPE is allowed.
    const qsizetype declarationEnd = xml.indexOf("?>") + 2;
    xml.insert(declarationEnd, QByteArray(prolog).replace("PORT", port));
    xml = replacedOnce(xml, "<infCpl>", "<infCpl>" + body);
    const Signature::Result r = Signature::verify(xml, m_nfe.cnpj, m_nfe.issuedAt, {});
    QCOMPARE(r.findings, QStringList { finding });
    // Not even the presence of a signature is reported, since the refusal comes before the
    // signature is looked at.
    QVERIFY(!r.present);
    // Asked after verify() has returned: a connection made meanwhile would be waiting and be found
    // at once, so the 300 ms only allow for a late one.
    QVERIFY(!server.waitForNewConnection(300));
}

// A well-formed document beyond the reader's limits is not verified, and
// the finding names the limit reached: it is not called malformed.
void TestSignature::readLimits_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("finding");

    const QByteArray xml = m_nfe.xml;
    constexpr int Levels = 100000;
    // Opened and closed equally often, so the document is well formed and the depth is the only
    // reason to refuse it.
    const QByteArray nested = QByteArray("<x>").repeated(Levels) + QByteArray("</x>").repeated(Levels);
    QTest::newRow("100000 níveis de elementos no infCpl")
        << replacedOnce(xml, "<infCpl>", "<infCpl>" + nested)
        << QStringLiteral("Documento excede o limite de leitura (profundidade de 256 elementos): a assinatura não pôde "
                          "ser verificada");
    QTest::newRow("texto de 10000001 caracteres no infCpl")
        << replacedOnce(xml, "<infCpl>", "<infCpl>" + QByteArray(10000001, 'a'))
        << QStringLiteral("Documento excede o limite de leitura (texto de mais de 10000000 caracteres): a assinatura "
                          "não pôde ser verificada");
    // Builds the complete finding around the name of the limit, which is the only part that
    // differs from row to row.
    const auto limit = [](const char *what) {
        return QStringLiteral("Documento excede o limite de leitura (%1): a assinatura não pôde ser verificada")
            .arg(QString::fromUtf8(what));
    };
    // The opening tag of infCpl is replaced by one with an attribute, and its own closing tag
    // still matches.
    QTest::newRow("atributo de 10000001 caracteres no infCpl")
        << replacedOnce(xml, "<infCpl>", "<infCpl a=\"" + QByteArray(10000001, 'a') + "\">")
        << limit("atributo, comentário ou marca de mais de 10000000 caracteres");
    QTest::newRow("comentário de 10000001 caracteres no infCpl")
        << replacedOnce(xml, "<infCpl>", "<infCpl><!--" + QByteArray(10000001, 'a') + "-->")
        << limit("atributo, comentário ou marca de mais de 10000000 caracteres");
    // A CDATA section counts as text and is reported so, unlike a comment of the same length.
    QTest::newRow("CDATA de 10000001 caracteres no infCpl")
        << replacedOnce(xml, "<infCpl>", "<infCpl><![CDATA[" + QByteArray(10000001, 'a') + "]]>")
        << limit("texto de mais de 10000000 caracteres");
    // The names run from a0 to a256 and are all different, because a repeated attribute would make
    // the document malformed. A later control row cuts the list at its last blank and so uses 256,
    // exactly the limit.
    QByteArray attributes;
    for (int i = 0; i < 257; ++i)
        attributes += " a" + QByteArray::number(i) + "=\"\"";
    QTest::newRow("elemento de 257 atributos no infCpl")
        << replacedOnce(xml, "<infCpl>", "<infCpl><x" + attributes + "/>")
        << limit("elemento com mais de 256 atributos");
    // One character past the limit for names; the empty element is otherwise well formed.
    QTest::newRow("elemento de nome com 50001 caracteres no infCpl")
        << replacedOnce(xml, "<infCpl>", "<infCpl><" + QByteArray(50001, 'a') + "/>")
        << limit("nome de elemento de mais de 50000 caracteres");
    QTest::newRow("1000001 elementos vazios no infCpl")
        << replacedOnce(xml, "<infCpl>", "<infCpl>" + QByteArray("<x/>").repeated(1000001))
        << limit("mais de 1000000 elementos");
    // Under both limits, with what only looks like markup in a comment
    // and a CDATA section, and not well formed: the parser, not the count,
    // has the last word.
    QTest::newRow("controle: 256 atributos e marcas em comentário e CDATA")
        << replacedOnce(xml, "<infCpl>",
                        "<infCpl><x" + attributes.left(attributes.lastIndexOf(' ')) + "/><!--" +
                            QByteArray("<x a=\"\"/>").repeated(1000001) + "--><![CDATA[" +
                            QByteArray("<x/>").repeated(1000001) + "]]><y>")
        << Malformed;
    // Small enough for each limit, so only the parser can refuse it, and the finding must then
    // speak of a malformed document.
    QTest::newRow("controle: elemento não fechado no infCpl")
        << replacedOnce(xml, "<infCpl>", "<infCpl><x>") << Malformed;
}

void TestSignature::readLimits()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, finding);
    const Signature::Result r = Signature::verify(xml, m_nfe.cnpj, m_nfe.issuedAt, {});
    // One finding only: once a limit is reached, nothing further is judged and no flag is set.
    QCOMPARE(r.findings, QStringList { finding });
    QVERIFY(!r.present);
    QVERIFY(!r.digestValid);
    QVERIFY(!r.signatureValid);
}

// Each of the program's own limits, exactly at it and one past it, in
// notes signed after they were grown: at the limit the note reads valid,
// one past it is refused before any parser runs.
void TestSignature::limitBoundaries_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("finding"); // empty: the note reads valid
    const NfeSigner::Credential &signer = m_leaf[QStringLiteral("nfe")];
    const QByteArray plain = demoSample(QStringLiteral("nfe-4.00"));
    const auto limit = [](const QString &what) {
        return QStringLiteral("Documento excede o limite de leitura (%1): a assinatura não pôde ser verificada").arg(what);
    };
    // The content goes in before the signing, so the grown note has a digest of its own. At the
    // limit it can therefore read fully valid, and a refusal is due to the size alone.
    const auto grown = [&](const QByteArray &inCpl) {
        return NfeSigner::authorised(NfeSigner::sign(replacedOnce(plain, "<infCpl>", "<infCpl>" + inCpl), signer));
    };
    // What the signed note itself holds, counted as the pass counts.
    const QByteArray base = NfeSigner::sign(plain, signer);
    const auto count = [&base](const QByteArray &what) { return int(base.count(what)); };
    // Each element has one bracket that opens it. Taking away closing tags, declarations and
    // comments or the like leaves their number: an XML declaration followed by <a><b/></a> has 4
    // brackets, less 1 and less 1, which makes 2.
    const int elements = count("<") - count("</") - count("<?") - count("<!");
    const int namespaces = count("xmlns");

    const auto emptyElements = [](int n) { return QByteArray("<x/>").repeated(n); };
    const int mostElements = int(XmlLimits::MostElements);
    // Adds just as many empty elements as are left after the note's own, so the total is exactly
    // the limit; the next row has one more.
    QTest::newRow("elementos no limite") << grown(emptyElements(mostElements - elements)) << QString();
    QTest::newRow("elementos um além do limite")
        << grown(emptyElements(mostElements - elements + 1)) << limit(QStringLiteral("mais de 1000000 elementos"));

    // Nests n elements that each declare one new prefix. For n = 2 this is p0:x around p1:x,
    // closed in reverse order, since the inner one has to end first.
    const auto declarations = [](int n) {
        QByteArray out;
        for (int i = 0; i < n; ++i)
            out += "<p" + QByteArray::number(i) + ":x xmlns:p" + QByteArray::number(i) + "=\"urn:p" +
                QByteArray::number(i) + "\">";
        for (int i = n - 1; i >= 0; --i)
            out += "</p" + QByteArray::number(i) + ":x>";
        return out;
    };
    const int mostNamespaces = XmlLimits::MostNamespaces;
    QTest::newRow("declarações de namespace no limite") << grown(declarations(mostNamespaces - namespaces)) << QString();
    QTest::newRow("declarações de namespace um além do limite")
        << grown(declarations(mostNamespaces - namespaces + 1))
        << limit(QStringLiteral("mais de 16 declarações de namespace"));

    // infCpl lies five levels down: nfeProc, NFe, infNFe, infAdic, infCpl.
    // The innermost holds a text, so the writer keeps it open and closed.
    const auto nested = [](int levels) {
        return QByteArray("<x>").repeated(levels) + "a" + QByteArray("</x>").repeated(levels);
    };
    // With infCpl on level 5, adding MostDepth - 5 levels puts the innermost element exactly at
    // MostDepth.
    QTest::newRow("profundidade no limite") << grown(nested(XmlLimits::MostDepth - 5)) << QString();
    QTest::newRow("profundidade um além do limite")
        << grown(nested(XmlLimits::MostDepth - 5 + 1)) << limit(QStringLiteral("profundidade de 256 elementos"));

    // The certificates of KeyInfo: the signer's, then others that are
    // no certificate at all (the limit counts what is written).
    const QByteArray certificate = between(base, "<X509Certificate>", "</X509Certificate>");
    // Adds certificates after the signing, which KeyInfo allows because it is not covered by the
    // signature. The signer's own counts as the first distinct one, so the loop adds distinct - 1
    // others; copies repeats the signer's.
    const auto carrying = [&](int distinct, int copies) {
        QByteArray more;
        for (int i = 1; i < distinct; ++i)
            more += "<X509Certificate>" + QByteArray("outro certificado ").append(QByteArray::number(i)).toBase64()
                + "</X509Certificate>";
        more += QByteArray("<X509Certificate>" + certificate + "</X509Certificate>").repeated(copies);
        return NfeSigner::authorised(replacedOnce(base, "</X509Certificate>", "</X509Certificate>" + more));
    };
    const int mostCertificates = int(XmlLimits::MostCertificates);
    QTest::newRow("certificados no limite") << carrying(mostCertificates, 0) << QString();
    QTest::newRow("certificados um além do limite")
        << carrying(mostCertificates + 1, 0) << limit(QStringLiteral("mais de 10 certificados X509Certificate"));
    // Identical certificates count once, so tens of thousands of copies are still one and the note
    // has to read valid.
    QTest::newRow("47000 cópias do mesmo certificado") << carrying(1, 47000) << QString();
}

void TestSignature::limitBoundaries()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, finding);
    // The time is only printed, so that a slow case can be seen in the log; no bound is checked.
    QElapsedTimer clock;
    clock.start();
    const Signature::Result r = Signature::verify(xml, m_nfe.cnpj, m_nfe.issuedAt, {});
    qInfo("%s: %lld ms", QTest::currentDataTag(), clock.elapsed());
    QCOMPARE(r.findings, finding.isEmpty() ? QStringList {} : QStringList { finding });
    // Valid exactly when no finding is expected, so a note at the limit must pass the whole check
    // and not merely escape the refusal.
    QCOMPARE(r.signatureValid, finding.isEmpty());
}

// With the ICP-Brasil roots installed, the chain is checked against them
// (intermediates taken from the document); without them, never called valid.
void TestSignature::chain_data()
{
    // The directories of roots are made while the rows are built, each under a name of its own, as
    // roots() requires.
    QTest::addColumn<QString>("signer");
    QTest::addColumn<bool>("carryIntermediate");
    QTest::addColumn<QString>("rootsDir");
    QTest::addColumn<Chain>("chain");
    QTest::addColumn<QStringList>("findings");

    QTest::newRow("raiz instalada") << QStringLiteral("nfe") << false << roots(QStringLiteral("ca"), { m_ca })
                                    << Chain::Trusted << QStringList();
    QTest::newRow("raiz instalada em DER")
        << QStringLiteral("nfe") << false << roots(QStringLiteral("ca-der"), { m_ca }, true) << Chain::Trusted
        << QStringList();
    // The directory has a root, but not the one behind the signer, which must give Untrusted and
    // not NotChecked.
    QTest::newRow("outra raiz instalada")
        << QStringLiteral("nfe") << false << roots(QStringLiteral("other"), { m_otherCa }) << Chain::Untrusted
        << QStringList { NotIcp };
    QTest::newRow("emitido por AC desconhecida")
        << QStringLiteral("stranger") << false << roots(QStringLiteral("ca-2"), { m_ca }) << Chain::Untrusted
        << QStringList { NotIcp };
    // Only the root is installed; the link between it and the signer comes from the document. The
    // next row leaves that link out, and the same certificate is no longer accepted.
    QTest::newRow("intermediária no documento")
        << QStringLiteral("chained") << true << roots(QStringLiteral("ca-3"), { m_ca }) << Chain::Trusted
        << QStringList();
    QTest::newRow("intermediária ausente")
        << QStringLiteral("chained") << false << roots(QStringLiteral("ca-4"), { m_ca }) << Chain::Untrusted
        << QStringList { NotIcp };
    // The dates are reported once, as Expired, and do not turn the chain into Untrusted: an old
    // certificate of a known authority is still one of its certificates.
    QTest::newRow("vencido: só o vencimento")
        << QStringLiteral("expired") << false << roots(QStringLiteral("ca-5"), { m_ca }) << Chain::Trusted
        << QStringList { Expired };
    QTest::newRow("sem pasta de raízes") << QStringLiteral("nfe") << false << QString() << Chain::NotChecked
                                         << QStringList();
    // An empty directory has to give the same as none: with no root to compare against, the chain
    // is left unjudged and no finding is made.
    QTest::newRow("pasta de raízes vazia")
        << QStringLiteral("nfe") << false << roots(QStringLiteral("empty"), {}) << Chain::NotChecked << QStringList();
    QTest::newRow("AC desconhecida sem raízes")
        << QStringLiteral("stranger") << false << QString() << Chain::NotChecked << QStringList();
}

void TestSignature::chain()
{
    QFETCH(QString, signer);
    QFETCH(bool, carryIntermediate);
    QFETCH(QString, rootsDir);
    QFETCH(Chain, chain);
    QFETCH(QStringList, findings);
    const QStringList carried = carryIntermediate ? QStringList { m_intermediate.certificate } : QStringList();
    const Note note = signedNote(QStringLiteral("nfe-4.00"), m_leaf.value(signer), carried);
    // Makes sure the document really carries the intermediate in the one case and lacks it in the
    // other, or the expected chain would prove nothing.
    QCOMPARE(note.xml.count("<X509Certificate>"), carryIntermediate ? 2 : 1);
    const Signature::Result r = Signature::verify(note.xml, note.cnpj, note.issuedAt, rootsDir);
    // Compared by name, so that a failure prints the states in words.
    QCOMPARE(chainName(r.chain), chainName(chain));
    QCOMPARE(r.findings, findings);
    QVERIFY(r.digestValid);
    QVERIFY(r.signatureValid);
}

// Eight threads checking the same documents at once get what one thread
// gets, document by document.
void TestSignature::manyThreads()
{
    struct Case
    {
        Note note;
        QString rootsDir;
        // Filled by a single-threaded run below, before the threads start, and only read by them.
        QString expected;
    };
    const QByteArray vNF = "<vNF>" + between(m_nfe.xml, "<vNF>", "</vNF>") + "</vNF>";
    // Mixes valid, altered, reformatted and wrongly signed notes, with and without roots, so the
    // threads do different work at the same moment.
    QList<Case> cases {
        { m_nfe, {}, {} },
        { m_nfce, roots(QStringLiteral("threads"), { m_ca }), {} },
        { { replacedOnce(m_nfe.xml, vNF, "<vNF>1.00</vNF>"), m_nfe.cnpj, m_nfe.issuedAt }, {}, {} },
        { { prettyPrinted(m_nfce.xml), m_nfce.cnpj, m_nfce.issuedAt }, {}, {} },
        { signedNote(QStringLiteral("nfe-4.00"), m_leaf.value(QStringLiteral("other"))), {}, {} },
        { signedNote(QStringLiteral("nfe-4.00"), m_leaf.value(QStringLiteral("expired"))), {}, {} },
        { signedNote(QStringLiteral("nfe-4.00"), m_leaf.value(QStringLiteral("stranger"))),
            roots(QStringLiteral("threads-2"), { m_ca }), {} },
        { noteOf(demoSample(QStringLiteral("nfe-4.00"))), {}, {} },
    };
    QSet<QString> distinct;
    for (Case &c : cases) {
        c.expected = described(Signature::verify(c.note.xml, c.note.cnpj, c.note.issuedAt, c.rootsDir));
        distinct.insert(c.expected);
    }
    // No two cases may read alike. If they did, a result taken from another thread's document
    // could pass for the right one.
    QCOMPARE(distinct.size(), cases.size());

    constexpr int Threads = 8;
    constexpr int Rounds = 40;
    // Holds every thread until all eight have arrived, so they start checking together and not one
    // after another as they are created.
    std::latch start(Threads);
    // One list for each thread. A thread writes to its own only and the vector keeps its size, so
    // no lock is needed.
    std::vector<QStringList> wrong(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        // The thread number is captured by value, since the loop goes on changing it; the rest is
        // captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int round = 0; round < Rounds; ++round) {
                for (qsizetype i = 0; i < cases.size(); ++i) {
                    // Each thread walks the cases from another place.
                    const Case &c = cases[(i + t) % cases.size()];
                    // Thread 3 begins with case 3 and comes round to case 2 last. In total there
                    // are 8 threads x 40 rounds x 8 cases, which makes 2560 checks.
                    const QString got
                        = described(Signature::verify(c.note.xml, c.note.cnpj, c.note.issuedAt, c.rootsDir));
                    if (got != c.expected)
                        wrong[size_t(t)] << got + QStringLiteral(" instead of ") + c.expected;
                }
            }
        });
    }
    // All threads are joined before anything is judged. A failing QVERIFY2 returns at once, and
    // destroying a thread that is still joinable would end the program; only now may the lists be
    // read as well.
    for (std::thread &th : threads)
        th.join();
    for (const QStringList &w : wrong)
        QVERIFY2(w.isEmpty(), qPrintable(w.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestSignature)
#include "tst_signature.moc"
