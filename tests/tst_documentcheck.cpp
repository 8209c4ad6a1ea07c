// Each stored document against its key, its row and its signature: the
// generator's note signed here, then one thing made wrong at a time, each
// found with its own words and absent from the good note; the key's check
// digit; a document of 64 MB or more read without a second copy; the check
// of many documents on all cores, and its stop.
#include "Conference.h"
#include "Danfe.h"
#include "NfceQrCode.h"
#include "DocumentCheck.h"
#include "NfeSigner.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace Conferencia;

namespace {

// The generator's NF-e: its key, protocol, issuer and total.
const QString kKey = QStringLiteral("43251133182946000175550010000482131704182652");
// The CNPJ that stands unmasked at characters 6 to 19 of kKey, written here with its mask.
// Findings print both CNPJs masked, so the expected texts need this form.
const QString kCompany = QStringLiteral("33.182.946/0001-75");
// A second company's CNPJ, used where the company has to differ from the issuer. protocol_data
// also finds it, unmasked, as a CNPJ inside the signed note.
const QString kOther = QStringLiteral("19.384.022/0001-20");
const QString kNotIcp = QStringLiteral("Certificado não emitido pela ICP-Brasil");
// checkDocument puts this finding last for a note of 64 MB or more. The content findings still
// come before it, since only the signature is skipped.
const QString kLarge = QStringLiteral("Assinatura não verificada: documento de 64 MB ou mais");

// The first 43 characters with the check digit the tax office computes.
QString withDigit(const QString &first43)
{
    // Weights run 2 to 9 from the right and start again at 2. For kKey the sum is 724, 724 % 11 is
    // 9, and 11 - 9 gives the final 2 of the key.
    int total = 0, weight = 2;
    for (qsizetype i = first43.size() - 1; i >= 0; --i) {
        // Subtracting the code of '0' also gives letters a value, so A counts 17 and E counts 21.
        // That lets the same loop compute the digit of a key with an alphanumeric CNPJ.
        total += (first43[i].unicode() - u'0') * weight;
        weight = weight == 9 ? 2 : weight + 1;
    }
    // Remainders 0 and 1 would give 11 and 10, which do not fit one digit, so both become 0.
    const int rest = total % 11;
    return first43 + QString::number(rest < 2 ? 0 : 11 - rest);
}

// kKey with a part replaced, and a right check digit.
QString keyWith(int at, const QString &part)
{
    // The old check digit is dropped first, because a changed part nearly always needs another
    // one. The part must end before position 43, or the result is no longer 44 characters long.
    // Useful offsets are 2 for year and month, 6 for the CNPJ, 20 for the model, 22 for the
    // series, 25 for the number and 35 for the code.
    QString k = kKey.left(43);
    k.replace(at, part.size(), part);
    return withDigit(k);
}

// Replaces every occurrence, so passing kKey changes both the Id of infNFe and the protocol's
// chNFe. To change one of them the search text must include what stands before it, as in Id="NFe
// or <chNFe>.
QByteArray replaced(QByteArray xml, const QString &from, const QString &to)
{
    // A missing text aborts the run. Without this a changed sample would leave the note untouched,
    // and the test would be judging the good note instead of the altered one.
    if (!xml.contains(from.toUtf8()))
        qFatal("text to replace not found: %s", qPrintable(from));
    return xml.replace(from.toUtf8(), to.toUtf8());
}

// Removes the first element that starts with open, up to and including close. An opening text
// without its '>' also matches a tag that carries attributes, as "<protNFe" does.
QByteArray without(QByteArray xml, const char *open, const char *close)
{
    const qsizetype a = xml.indexOf(open), b = xml.indexOf(close, a);
    if (a < 0 || b < 0)
        qFatal("element not found: %s", open);
    return xml.remove(a, b + qsizetype(std::strlen(close)) - a);
}

// A row that agrees with the generator's note in all its columns, so a test that changes one thing
// gets the findings of that thing alone. The XML is a parameter because many tests sign their own
// variant.
DocumentRow goodRow(const QByteArray &xml)
{
    // The values follow the order of the struct's fields: key, number, status, date, value,
    // protocol and XML. The number has a leading zero and the value a decimal comma, while the XML
    // writes 48213 and 3690.01, so the good row also covers those differences.
    return DocumentRow { kKey, QStringLiteral("048213"), QStringLiteral("APROVADA"), QDate(2025, 11, 18),
        QStringLiteral("3690,01"), QStringLiteral("143253749248213"), xml };
}

// The company, the model of the table and the folder of root certificates. With no folder the
// certificate chain is left unchecked, and chainChecked stays false.
DocumentContext goodContext()
{
    return DocumentContext { kCompany, QStringLiteral("55"), QString() };
}

// The process's peak of resident memory, in kB, since the last reset.
long peakKb()
{
    // Linux only: the kernel reports the peak as a line such as "VmHWM:   12345 kB". mid(6) drops
    // the label and the first word left is the number. Any failure gives -1, which the caller
    // tests for.
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Writing 5 to clear_refs makes the kernel set the peak back to the memory now resident. Without
// the reset, an earlier and higher peak would hide what the measured call uses.
bool resetPeak()
{
    FILE *f = std::fopen("/proc/self/clear_refs", "w");
    if (!f)
        return false;
    const bool ok = std::fputs("5", f) >= 0;
    // The text is buffered, so a refusal by the kernel may show only when fclose flushes it.
    // fclose stands first in the condition so that the file is closed even when fputs failed.
    return std::fclose(f) == 0 && ok;
}

} // namespace

// The test tables keep their values through Qt's meta-type system, which must know both structs
// for addColumn and QFETCH. The macro specialises a Qt template, so it stands outside the
// anonymous namespace.
Q_DECLARE_METATYPE(Conferencia::DocumentRow)
Q_DECLARE_METATYPE(Conferencia::DocumentContext)

class TestDocumentCheck : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // The certificates made in initTestCase. m_signer and m_alnumSigner sign notes, the two sefaz
    // credentials sign protocols, and the two authorities issue them. Their files are made under
    // m_dir, so they last only as long as that folder.
    NfeSigner::Credential m_ca, m_otherCa, m_signer, m_alnumSigner, m_sefaz, m_otherSefaz;
    // Folders that hold one root certificate, of m_ca and of m_otherCa. A test passes one as
    // icpRootsDir to decide which chains are accepted.
    QString m_roots, m_otherRoots;
    QByteArray m_sample; // as the generator writes it, with a placeholder signature
    // The good note, signed by m_signer and authorised. Tests derive changed copies from it and
    // leave it as it is, since later tests start from the same bytes.
    QByteArray m_signed;

    // Signed by the issuer and authorised as signed: the protocol's digVal
    // is the signature's digest.
    QByteArray sign(const QByteArray &xml) const { return NfeSigner::authorised(NfeSigner::sign(xml, m_signer)); }

    // Makes a folder of installed roots with a single certificate and returns its path. The name
    // must be new on each call, because QFile::copy refuses to overwrite an existing file and the
    // run would then abort.
    QString rootsWith(const QString &name, const NfeSigner::Credential &ca) const
    {
        const QString dir = m_dir.filePath(name);
        QDir().mkpath(dir);
        if (!QFile::copy(ca.certificate, dir + QStringLiteral("/raiz.pem")))
            qFatal("could not copy the root");
        return dir;
    }

private slots:
    // QTest runs this before the data functions, which is why they can build their tables from
    // m_sample, m_signed and the credentials. A failure here skips the remaining tests.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The validity runs from 2020 to 2040 and so covers the note's issue date, 18 November
        // 2025.
        const QDateTime from(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC), to(QDate(2040, 1, 1), QTime(0, 0), Qt::UTC);
        m_ca = NfeSigner::make(
            m_dir.filePath(QStringLiteral("ca")), NfeSigner::authority(QStringLiteral("AC TESTE"), from, to));
        m_otherCa = NfeSigner::make(
            m_dir.filePath(QStringLiteral("outra")), NfeSigner::authority(QStringLiteral("AC OUTRA"), from, to));
        // Carries the issuer's own CNPJ, the same one as in the note and in kKey. It is issued
        // under m_ca, so its chain is complete when m_roots is the installed folder.
        m_signer = NfeSigner::make(m_dir.filePath(QStringLiteral("emitente")),
            NfeSigner::eCnpj(QStringLiteral("33182946000175"), from, to), &m_ca);
        // The issuer for the note with an alphanumeric CNPJ, whose certificate must carry the same
        // 14 characters as the note's emitente.
        m_alnumSigner = NfeSigner::make(m_dir.filePath(QStringLiteral("alfanumerico")),
            NfeSigner::eCnpj(QStringLiteral("12ABC34501DE35"), from, to), &m_ca);
        // The authority's own certificates, under the same root and under another.
        m_sefaz = NfeSigner::make(m_dir.filePath(QStringLiteral("sefaz")),
            NfeSigner::eCnpj(QStringLiteral("87958674000181"), from, to), &m_ca);
        // Has the same CNPJ as m_sefaz but comes from m_otherCa. When a test fails with one and
        // not with the other, only the root can be the reason.
        m_otherSefaz = NfeSigner::make(m_dir.filePath(QStringLiteral("outra-sefaz")),
            NfeSigner::eCnpj(QStringLiteral("87958674000181"), from, to), &m_otherCa);
        m_roots = rootsWith(QStringLiteral("raizes"), m_ca);
        m_otherRoots = rootsWith(QStringLiteral("outras-raizes"), m_otherCa);
        m_sample = demoSample("nfe-4.00");
        // Most replacements search for kKey, so a sample with another key is caught here, before
        // any table is built.
        QVERIFY(m_sample.contains(kKey.toLatin1()));
        m_signed = sign(m_sample);
    }

    void keyCheckDigit_data()
    {
        QTest::addColumn<QString>("chave");
        QTest::addColumn<bool>("valid");
        QTest::newRow("the generator's note") << kKey << true;
        // Letters weigh in by their code minus 48: A is 17, B 18, C 19, D 20 and E 21. The sum is
        // 863, the remainder 5 and the digit 6.
        QTest::newRow("an alphanumeric CNPJ") << "41250612ABC34501DE35550010000000011019695486" << true;
        QTest::newRow("another state and model") << "52060433009911002506550120000007800267301615" << true;
        // The sum of the first 43 characters is 572, which is 52 times 11, so the remainder is 0.
        QTest::newRow("remainder 0 gives 0") << "43251133182946000175550010000482131110000020" << true;
        // The sum is 584 and the remainder 1. 11 - 1 would be 10, so the digit is 0, and the next
        // row makes sure that 1 is not accepted in its place.
        QTest::newRow("remainder 1 gives 0") << "43251133182946000175550010000482131110000080" << true;
        QTest::newRow("remainder 1 is not 1") << "43251133182946000175550010000482131110000081" << false;
        QTest::newRow("digit one off") << "43251133182946000175550010000482131704182653" << false;
        // The neighbours 1 and 7 have weights 2 and 9, so the swap lowers the sum from 724 to 682.
        // That is a multiple of 11 and asks for digit 0, not 2.
        QTest::newRow("two digits swapped") << "43251133182946000175550010000482137104182652" << false;
        QTest::newRow("a letter of the CNPJ changed") << "41250612ABC34501DF35550010000000011019695486" << false;
        QTest::newRow("a lower-case letter") << "41250612abc34501DE35550010000000011019695486" << false;
        // A letter stands in the eight-digit code near the end. Letters are allowed in the first
        // 12 characters of the CNPJ only, and the next row tries one in its last two.
        QTest::newRow("a letter outside the CNPJ") << "412506123BC34501DE35550010000000011019695A86" << false;
        QTest::newRow("a letter in the CNPJ's check digits") << "41250612ABC34501DEA5550010000000011019695486" << false;
        QTest::newRow("43 characters") << kKey.left(43) << false;
        QTest::newRow("45 characters") << kKey + u'0' << false;
        QTest::newRow("blank") << QString() << false;
    }
    void keyCheckDigit()
    {
        QFETCH(QString, chave);
        QFETCH(bool, valid);
        QCOMPARE(keyCheckDigitValid(chave), valid);
    }

    // One row for each thing made wrong, with the complete list of findings expected. The lists
    // are compared whole and in order, so a new check that also fires on one of these notes breaks
    // its row. The two flags tell whether the signature and the certificate chain were examined.
    void findings_data()
    {
        QTest::addColumn<DocumentRow>("row");
        QTest::addColumn<DocumentContext>("context");
        QTest::addColumn<QStringList>("findings");
        QTest::addColumn<bool>("signatureChecked");
        QTest::addColumn<bool>("chainChecked");

        const DocumentRow good = goodRow(m_signed);
        const DocumentContext context = goodContext();
        // Changes a copy of the good row and keeps its XML unless the change replaces it. Fits
        // changes to the stored columns, to the protocol or to a document that is not meant to
        // verify.
        auto row = [&](const std::function<void(DocumentRow &)> &change) {
            DocumentRow r = good;
            change(r);
            return r;
        };
        // For changes inside the signed part: the altered XML is signed and authorised again, so
        // the expected finding does not come with one about the signature. The second argument
        // adjusts the row to match and may be left out, since an empty std::function tests false.
        auto signedRow = [&](const QByteArray &xml, const std::function<void(DocumentRow &)> &change = {}) {
            DocumentRow r = good;
            r.xml = sign(xml);
            if (change)
                change(r);
            return r;
        };
        // The same idea for the context: a copy with one setting changed, while the note stays
        // good.
        auto with = [&](const std::function<void(DocumentContext &)> &change) {
            DocumentContext c = context;
            change(c);
            return c;
        };

        // Good notes: nothing found, the chain left as information.
        QTest::newRow("good") << good << context << QStringList {} << true << false;
        // Stored values are read with a comma or a dot as the decimal mark, and with grouping
        // dots. 3690.01, 3.690,01 and 3690,01 are the same amount.
        QTest::newRow("good: value with a dot") << row([](DocumentRow &r) { r.valor = QStringLiteral("3690.01"); })
                                                << context << QStringList {} << true << false;
        QTest::newRow("good: value with grouping") << row([](DocumentRow &r) { r.valor = QStringLiteral("3.690,01"); })
                                                   << context << QStringList {} << true << false;
        // 3690,005 rounds up to 3690,01, so the comparison is made in whole cents.
        QTest::newRow("good: three decimals that round to the XML's cents")
            << row([](DocumentRow &r) { r.valor = QStringLiteral("3690,005"); }) << context << QStringList {} << true
            << false;
        QTest::newRow("good: company without its mask")
            << good << with([](DocumentContext &c) { c.companyCnpj = QStringLiteral("33182946000175"); })
            << QStringList {} << true << false;
        // 150 also counts as authorised. The status can be rewritten after signing without a
        // signature finding, because the issuer's signature does not cover the protocol.
        QTest::newRow("good: cStat 150") << row(
            [&](DocumentRow &r) { r.xml = replaced(m_signed, "<cStat>100<", "<cStat>150<"); })
                                         << context << QStringList {} << true << false;
        // The status is held against 100 and 150 only for a note stored as approved. With any of
        // the approved spellings further down, the same 110 is a finding.
        QTest::newRow("good: cancelled note, cStat 110 not asked") << row([&](DocumentRow &r) {
            r.tipo = QStringLiteral("CANCELADA");
            r.xml = replaced(m_signed, "<cStat>100<", "<cStat>110<");
        }) << context << QStringList {} << true << false;
        const QString alnumKey = keyWith(6, QStringLiteral("12ABC34501DE35"));
        // The key, the issuer's CNPJ, the certificate and the company all change together, since
        // they are compared with one another. It signs with m_alnumSigner, so signedRow, which
        // uses m_signer, cannot be used here.
        QTest::newRow("good: alphanumeric CNPJ") << row([&](DocumentRow &r) {
            r.chave = alnumKey;
            r.xml = NfeSigner::authorised(NfeSigner::sign(
                replaced(replaced(m_sample, kKey, alnumKey), "<CNPJ>33182946000175<", "<CNPJ>12ABC34501DE35<"),
                m_alnumSigner));
        }) << with([](DocumentContext &c) { c.companyCnpj = QStringLiteral("12.ABC.345/01DE-35"); })
                                                 << QStringList {} << true << false;
        QTest::newRow("good: chain to the installed roots")
            << good << with([&](DocumentContext &c) { c.icpRootsDir = m_roots; }) << QStringList {} << true << true;
        // A failed chain still counts as checked: the second flag is true and the finding tells
        // the result. It is false only when no check was made.
        QTest::newRow("chain to no installed root")
            << good << with([&](DocumentContext &c) { c.icpRootsDir = m_otherRoots; }) << QStringList { kNotIcp }
            << true << true;

        // The key.
        QTest::newRow("no key") << row([](DocumentRow &r) { r.chave.clear(); }) << context
                                << QStringList { "Nota sem chave registrada",
                                       "Chave do XML (Id \"NFe" + kKey + "\") difere da chave registrada",
                                       "Chave do protocolo de autorização (" + kKey + ") difere da chave registrada" }
                                << true << false;
        const QString short43 = kKey.left(43);
        // The key is shortened in the XML as well, so the row and the document agree and only its
        // length is wrong. A key of the wrong length gets that one finding, with nothing about its
        // digit, CNPJ or month. The layout message cuts long values at 40 characters: "NFe" and 37
        // of the key.
        QTest::newRow("43 characters") << signedRow(
            replaced(m_sample, kKey, short43), [&](DocumentRow &r) { r.chave = short43; })
                                       << context
                                       << QStringList { "Chave com 43 caracteres (deveria ter 44)",
                                              "Fora do leiaute 4.00: atributo Id de infNFe com valor \"NFe"
                                                  + short43.left(37) + "…\" fora do formato do leiaute" }
                                       << true
                                       << false;
        // Position 30 lies inside the number, which runs from 25 to 33, where letters are not
        // allowed. The 8 of 48213 becomes X.
        const QString lettered = kKey.left(30) + u'X' + kKey.mid(31);
        QTest::newRow("a letter in the number")
            << signedRow(replaced(m_sample, kKey, lettered), [&](DocumentRow &r) { r.chave = lettered; }) << context
            << QStringList { "Chave com caracteres inválidos",
                   "Fora do leiaute 4.00: atributo Id de infNFe com valor \"NFe" + lettered.left(37)
                       + "…\" fora do formato do leiaute" }
            << true << false;
        const QString wrongDigit = kKey.left(43) + u'3';
        // Position 18 is the first of the CNPJ's two check digits, which stay numeric even in an
        // alphanumeric CNPJ.
        const QString letteredDigits = kKey.left(18) + u'A' + kKey.mid(19);
        QTest::newRow("a letter in the CNPJ's check digits")
            << signedRow(replaced(m_sample, kKey, letteredDigits), [&](DocumentRow &r) { r.chave = letteredDigits; })
            << context
            << QStringList { "Chave com caracteres inválidos",
                   "Fora do leiaute 4.00: atributo Id de infNFe com valor \"NFe" + letteredDigits.left(37)
                       + "…\" fora do formato do leiaute" }
            << true << false;
        // The key ends in 3 instead of 2. Its shape is still right, so no layout finding goes with
        // it.
        QTest::newRow("wrong check digit")
            << signedRow(replaced(m_sample, kKey, wrongDigit), [&](DocumentRow &r) { r.chave = wrongDigit; }) << context
            << QStringList { "Chave com dígito verificador inválido" } << true << false;

        // The key against its row.
        const QString otherCnpjKey = keyWith(6, QStringLiteral("19384022000120"));
        // Only the key changes. The emitente in the XML keeps the company's CNPJ, so there is one
        // finding here, while the next row, with another company, gets two.
        QTest::newRow("key CNPJ not the company's")
            << signedRow(replaced(m_sample, kKey, otherCnpjKey), [&](DocumentRow &r) { r.chave = otherCnpjKey; })
            << context
            << QStringList { "CNPJ da chave (19.384.022/0001-20) difere do CNPJ da empresa (33.182.946/0001-75)" }
            << true << false;
        QTest::newRow("note of another company")
            << good << with([](DocumentContext &c) { c.companyCnpj = kOther; })
            << QStringList { "CNPJ da chave (33.182.946/0001-75) difere do CNPJ da empresa (19.384.022/0001-20)",
                   "CNPJ do emitente no XML (33.182.946/0001-75) difere do CNPJ da empresa (19.384.022/0001-20)" }
            << true << false;
        const QString octoberKey = keyWith(2, QStringLiteral("2510"));
        // The key says October 2025 and DATA is 18 November 2025. The dhEmi of the XML still
        // agrees with DATA, so only the key's month is reported.
        QTest::newRow("key month not DATA's")
            << signedRow(replaced(m_sample, kKey, octoberKey), [&](DocumentRow &r) { r.chave = octoberKey; }) << context
            << QStringList { "Mês da chave (10/2025) difere do mês da data registrada (18/11/2025)" } << true << false;
        // With no date there is nothing to hold the key's month or dhEmi against, so a single
        // finding is expected.
        QTest::newRow("no DATA") << row([](DocumentRow &r) { r.data = QDate(); }) << context
                                 << QStringList { "Nota sem data registrada" } << true << false;
        QTest::newRow("model not the table's")
            << good << with([](DocumentContext &c) { c.expectedModel = QStringLiteral("65"); })
            << QStringList { "Modelo da chave (55) difere do modelo da tabela (65, NFC-e)" } << true << false;
        // 48214 is stored without its leading zero and printed as 048214, in the same width as the
        // key's number. The good row shows that zeros in front do not count as a difference.
        QTest::newRow("NUMERO not the key's")
            << row([](DocumentRow &r) { r.numero = QStringLiteral("48214"); }) << context
            << QStringList { "Número da chave (048213, série 001) difere do número registrado (048214)" } << true
            << false;
        QTest::newRow("NUMERO unreadable")
            << row([](DocumentRow &r) { r.numero = QStringLiteral("48.213"); }) << context
            << QStringList { "Número registrado ilegível (\"48.213\")" } << true << false;

        // The XML against the key and the row.
        QTest::newRow("no XML") << row([](DocumentRow &r) { r.xml.clear(); }) << context
                                << QStringList { "Nota sem XML armazenado" } << false << false;
        // The line number is part of the text. It is 1 in the rows that use it because their
        // documents are on one line as far as the error.
        const QString malformed = QStringLiteral("XML mal formado (linha 1): o arquivo está corrompido ou incompleto");
        QTest::newRow("not well formed") << row([](DocumentRow &r) { r.xml = "<nfeProc><NFe></nfeProc>"; }) << context
                                         << QStringList { malformed } << false << false;
        QTest::newRow("cut short") << row([&](DocumentRow &r) { r.xml = m_sample.left(m_sample.size() / 2); })
                                   << context << QStringList { malformed } << false << false;
        // "&ltda;" is a reference to an entity named ltda, not the predefined "&lt;" followed by
        // text. XML allows no undeclared entity, so the document is not well formed.
        QTest::newRow("undeclared entity")
            << row([&](DocumentRow &r) { r.xml = replaced(m_sample, "Filhos Ltda", "Filhos &ltda;"); }) << context
            << QStringList { malformed } << false << false;
        const QString dtd = QStringLiteral("XML recusado: traz uma declaração DOCTYPE (DTD), que uma NF-e não usa");
        // Entity a is ten characters and each of b to k repeats the one before it ten times, so
        // &k; would expand to 10^11 characters. The expected answer is the DOCTYPE refusal, with
        // no expansion needed.
        QByteArray bomb = "<?xml version=\"1.0\"?><!DOCTYPE nfeProc [<!ENTITY a \"aaaaaaaaaa\">";
        for (char c = 'b'; c <= 'k'; ++c)
            bomb += QByteArray("<!ENTITY ") + c + " \"" + QByteArray("&").append(char(c - 1)).append(';').repeated(10)
                + "\">";
        bomb += "]><nfeProc>&k;</nfeProc>";
        QTest::newRow("entity expansion bomb")
            << row([&](DocumentRow &r) { r.xml = bomb; }) << context << QStringList { dtd } << false << false;
        // The address is on the local machine, and the row expects the same refusal as for an
        // internal DTD, so the test needs no server.
        QTest::newRow("external DTD") << row([&](DocumentRow &r) {
            r.xml = replaced(
                m_sample, "?><nfeProc", "?><!DOCTYPE nfeProc SYSTEM \"http://127.0.0.1:9/nfe.dtd\"><nfeProc");
        }) << context << QStringList { dtd }
                                      << false << false;
        // libxml2 compares a tag's attributes pair by pair: many thousands
        // held it for minutes before the reader counted them.
        QTest::newRow("a tag of 100000 attributes")
            << row([&](DocumentRow &r) {
                   QByteArray attributes;
                   for (int i = 0; i < 100000; ++i)
                       attributes += " a" + QByteArray::number(i) + "=\"\"";
                   // The names a0 to a99999 all differ, because a repeated attribute would make
                   // the document malformed and give another finding. The limit in the message is
                   // 256 attributes.
                   r.xml = replaced(m_sample, "<infCpl>", "<x" + attributes + "/><infCpl>");
               })
            << context
            << QStringList { "XML excede o limite de leitura (elemento com mais de 256 atributos): a nota não pôde ser "
                             "conferida" }
            << false << false;
        QTest::newRow("not a note") << row([](DocumentRow &r) { r.xml = "<cteProc><CTe/></cteProc>"; }) << context
                                    << QStringList { "XML não é de uma NF-e nem de uma NFC-e (elemento \"cteProc\")" }
                                    << false << false;
        // infNFeSupl begins with the name infNFe, so this also makes sure that the group is
        // matched by its full name and not by a prefix.
        QTest::newRow("no infNFe") << row([](DocumentRow &r) {
            r.xml = "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFeSupl/></NFe>";
        }) << context
                                   << QStringList { "XML sem o grupo da nota (infNFe)",
                                          "XML sem o protocolo de autorização (protNFe)" }
                                   << false << false;
        const QString otherKey = keyWith(35, QStringLiteral("11111111"));
        // The search text includes Id=" so the protocol's chNFe keeps the registered key. Only the
        // XML's own Id is then reported.
        QTest::newRow("Id not the key") << signedRow(replaced(m_sample, "Id=\"NFe" + kKey, "Id=\"NFe" + otherKey))
                                        << context
                                        << QStringList { "Chave do XML (Id \"NFe" + otherKey
                                               + "\") difere da chave registrada" }
                                        << true << false;
        // The XML writes 1 and 48213 where the key has 001 and 000048213, so the parts are
        // compared as numbers. The message prints both sides as they were written.
        QTest::newRow("XML number not the key's")
            << signedRow(replaced(m_sample, "<nNF>48213<", "<nNF>48214<")) << context
            << QStringList { "Modelo, série e número do XML (55/1/48214) diferem dos da chave (55/001/000048213)" }
            << true << false;
        // Two checks see the same gap: the layout meets dhSaiEnt where dhEmi belongs, and the
        // comparison with DATA has no date to read. The layout finding comes first.
        QTest::newRow("no dhEmi") << signedRow(without(m_sample, "<dhEmi>", "</dhEmi>")) << context
                                  << QStringList { "Fora do leiaute 4.00: dhSaiEnt em ide onde o leiaute pede dhEmi",
                                         "Data de emissão do XML ausente ou ilegível" }
                                  << true << false;
        // The 19th is still in November, so the key's month agrees and only the full date of dhEmi
        // differs.
        QTest::newRow("dhEmi not DATA") << row([](DocumentRow &r) {
            r.data = QDate(2025, 11, 19);
        }) << context << QStringList { "Data de emissão do XML (18/11/2025) difere da data registrada (19/11/2025)" }
                                        << true << false;
        QTest::newRow("no vNF") << signedRow(without(m_sample, "<vNF>", "</vNF>")) << context
                                << QStringList { "Fora do leiaute 4.00: vTotTrib em ICMSTot onde o leiaute pede vNF",
                                       "XML sem o valor total da nota (vNF)" }
                                << true << false;
        // A grouping dot and decimal comma are accepted in VALOR but not in the XML, where the
        // layout fixes the dot as the decimal mark. An unreadable total is reported as such and
        // not compared with VALOR.
        QTest::newRow("vNF unreadable") << signedRow(replaced(m_sample, "<vNF>3690.01<", "<vNF>3.690,01<")) << context
                                        << QStringList { "Fora do leiaute 4.00: vNF em ICMSTot com valor \"3.690,01\" "
                                                         "fora do formato do leiaute",
                                               "Valor do XML ilegível (\"3.690,01\")" }
                                        << true << false;
        QTest::newRow("VALOR unreadable")
            << row([](DocumentRow &r) { r.valor = QStringLiteral("R$ 3690,01"); }) << context
            << QStringList { "Valor registrado ilegível (\"R$ 3690,01\")" } << true << false;
        QTest::newRow("vNF not VALOR") << signedRow(replaced(m_sample, "<vNF>3690.01<", "<vNF>1234.50<"),
            [](DocumentRow &r) {
                r.valor = QStringLiteral("1234,00");
            }) << context << QStringList { "Valor do XML (1.234,50) difere do valor registrado (1.234,00)" }
                                       << true << false;
        // One cent is enough for a finding, so the comparison allows no tolerance beyond the
        // rounding to cents.
        QTest::newRow("vNF not VALOR by a cent")
            << row([](DocumentRow &r) { r.valor = QStringLiteral("3690.02"); }) << context
            << QStringList { "Valor do XML (3.690,01) difere do valor registrado (3.690,02)" } << true << false;

        // The protocol, outside what is signed.
        QTest::newRow("no protNFe") << row([&](DocumentRow &r) { r.xml = without(m_signed, "<protNFe", "</protNFe>"); })
                                    << context << QStringList { "XML sem o protocolo de autorização (protNFe)" } << true
                                    << false;
        QTest::newRow("chNFe not the key")
            << row([&](DocumentRow &r) { r.xml = replaced(m_signed, "<chNFe>" + kKey, "<chNFe>" + otherKey); })
            << context
            << QStringList { "Chave do protocolo de autorização (" + otherKey + ") difere da chave registrada" } << true
            << false;
        QTest::newRow("cStat 110 on an approved note")
            << row([&](DocumentRow &r) { r.xml = replaced(m_signed, "<cStat>100<", "<cStat>110<"); }) << context
            << QStringList { "Protocolo com situação 110 (uso denegado): a nota não consta como autorizada (esperado 100 ou 150)" }
            << true << false;
        // The status as the office's database compares it: case and blanks aside.
        for (const char *tipo : { "Aprovada", " APROVADA " })
            QTest::addRow("cStat 110 on a note stored as \"%s\"", tipo) << row([&](DocumentRow &r) {
                r.tipo = QString::fromLatin1(tipo);
                r.xml = replaced(m_signed, "<cStat>100<", "<cStat>110<");
            }) << context
                << QStringList { "Protocolo com situação 110 (uso denegado): a nota não consta como autorizada (esperado 100 ou 150)" }
                << true << false;
        QTest::newRow("nProt not PROTOCOLO")
            << row([](DocumentRow &r) { r.protocolo = QStringLiteral("143253749248214"); }) << context
            << QStringList { "Protocolo do XML (143253749248213) difere do protocolo registrado "
                             "(143253749248214)" }
            << true << false;

        // The signature's own findings come through.
        QTest::newRow("changed after signing") << row([&](DocumentRow &r) {
            r.xml = replaced(m_signed, "<xProd>Cimento CP II 50kg<", "<xProd>Cimento CP V 50kg<");
        }) << context << QStringList { "Assinatura inválida: o documento foi alterado depois de assinado" }
                                               << true << false;
    }
    // Runs one row of the table. The key, number and date must also come back as they were given,
    // because a result is matched to its note by them.
    void findings()
    {
        QFETCH(DocumentRow, row);
        QFETCH(DocumentContext, context);
        QFETCH(QStringList, findings);
        QFETCH(bool, signatureChecked);
        QFETCH(bool, chainChecked);
        const DocumentResult r = checkDocument(row, context);
        QCOMPARE(r.findings, findings);
        QCOMPARE(r.signatureChecked, signatureChecked);
        QCOMPARE(r.chainChecked, chainChecked);
        QCOMPARE(r.chave, row.chave);
        QCOMPARE(r.numero, row.numero);
        QCOMPARE(r.data, row.data);
    }

    // The protocol binds the note: its digVal is the digest of what the
    // authority authorised, its status must authorise use, and its own
    // signature, when it carries one, must verify under the roots. The
    // issuer who changes an authorised note and signs it again with its
    // own valid certificate is found by the digest alone.
    void protocol_data()
    {
        // Rows give the whole XML, since all of them use the good row. The roots folder is filled
        // only where the protocol's own signature has to be judged.
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("roots");
        QTest::addColumn<QStringList>("findings");
        QTest::addColumn<bool>("proven"); // the authority's signature verified
        const QString altered = QStringLiteral(
            "Documento alterado depois da autorização: o protocolo autorizou outro conteúdo (digVal difere)");
        const QString badProtocol = QStringLiteral(
            "Protocolo de autorização com assinatura inválida: o protocolo não é o que a SEFAZ assinou");
        // Changed after the authorisation and signed again by the issuer:
        // a valid signature over content the protocol did not authorise.
        const auto resigned = [&](const char *from, const char *to) {
            // Signs without authorising again, so the protocol keeps the digVal of the note as it
            // was first signed. Calling the class's own sign here would renew the digVal and hide
            // the change.
            return NfeSigner::sign(replaced(m_signed, from, to), m_signer);
        };
        const QByteArray stamped = NfeSigner::signProtocol(m_signed, m_sefaz);

        QTest::newRow("genuína") << m_signed << QString() << QStringList {} << false;
        QTest::newRow("genuína, protocolo assinado pela SEFAZ") << stamped << m_roots << QStringList {} << true;
        QTest::newRow("reassinada: outro destinatário")
            << resigned("<CNPJ>19384022000120<", "<CNPJ>60412398000155<") << QString() << QStringList { altered }
            << false;
        QTest::newRow("reassinada: outro vICMS") << resigned("<vICMS>552.24<", "<vICMS>452.24<") << QString()
                                                 << QStringList { altered } << false;
        // The new total disagrees with both the row and the digVal. The comparison with the row is
        // expected first and the protocol's finding last.
        QTest::newRow("reassinada: outro valor")
            << resigned("<vNF>3690.01<", "<vNF>3190.01<") << QString()
            << QStringList { "Valor do XML (3.190,01) difere do valor registrado (3.690,01)", altered } << false;
        QTest::newRow("digVal trocado")
            << replaced(m_signed, "<digVal>", "<digVal>AAAA") << QString() << QStringList { altered } << false;
        QTest::newRow("sem digVal") << without(m_signed, "<digVal>", "</digVal>") << QString()
                                    << QStringList { "Protocolo sem digVal: não há como provar que a nota autorizada "
                                                     "é esta" }
                                    << false;
        QTest::newRow("cStat 302 de uso denegado")
            << replaced(m_signed, "<cStat>100<", "<cStat>302<") << QString()
            << QStringList { "Protocolo com situação 302 (uso denegado): a nota não consta como autorizada (esperado "
                             "100 ou 150)" }
            << false;
        // The protocol is signed with status 302, and the status is then rewritten to 100. The
        // number alone would pass, so it is the authority's signature that gives the change away.
        QTest::newRow("cStat 302 reescrito como 100 num protocolo assinado")
            << replaced(NfeSigner::signProtocol(replaced(m_signed, "<cStat>100<", "<cStat>302<"), m_sefaz),
                   "<cStat>302<", "<cStat>100<")
            << m_roots << QStringList { badProtocol } << false;
        // m_otherSefaz was issued by m_otherCa and the installed folder holds only the root of
        // m_ca. The signature itself is sound, but its chain ends at no installed root and the
        // protocol is not proven.
        QTest::newRow("assinatura do protocolo de outra raiz")
            << NfeSigner::signProtocol(m_signed, m_otherSefaz) << m_roots
            << QStringList { "Protocolo de autorização assinado por certificado não emitido pela ICP-Brasil" } << false;
        // m_signer is issued under the installed root, so both the signature and its chain hold.
        // What remains to tell it from the authority is that the signer is the note's own issuer.
        QTest::newRow("protocolo assinado pelo próprio emitente")
            << NfeSigner::signProtocol(m_signed, m_signer) << m_roots
            << QStringList { "Protocolo de autorização assinado pelo próprio emitente, não pela SEFAZ" } << false;
        // The search text runs on into <finNFe> so that only the tpAmb in that place changes. The
        // note is signed again, which leaves the test environment as the only finding.
        QTest::newRow("ambiente de homologação")
            << sign(replaced(m_sample, "<tpAmb>1</tpAmb><finNFe>", "<tpAmb>2</tpAmb><finNFe>")) << QString()
            << QStringList { "Nota emitida em ambiente de homologação — sem valor fiscal" } << false;
    }
    void protocol()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, roots);
        QFETCH(QStringList, findings);
        QFETCH(bool, proven);
        DocumentContext context = goodContext();
        context.icpRootsDir = roots;
        const DocumentResult r = checkDocument(goodRow(xml), context);
        QCOMPARE(r.findings, findings);
        QCOMPARE(r.protocolProven, proven);
        // A signature over what the protocol did not authorise, or with no
        // digest to hold it to, is never a sound one.
        if (!r.findings.filter(u"digVal").isEmpty() || !r.findings.filter(u"Protocolo de autorização").isEmpty())
            QVERIFY(!r.signatureValid);
        if (r.findings.isEmpty())
            QVERIFY(r.signatureValid);
    }

    // What the authority's schema refuses reads as a layout finding, never
    // as authentic and never as an alteration; the DANFE prints it as a
    // warning. Each note signed and authorised as it stands.
    void layout_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QStringList>("findings");
        const auto total = [](const char *value) { return QByteArray("<vNF>") + value + "</vNF>"; };
        // A second copy of the total group, cut out of the sample; 7 is the length of "<total>".
        // Its values equal the first, so only the repetition can be reported.
        const QByteArray totalGroup = "<total>" + m_sample.mid(m_sample.indexOf("<total>") + 7,
                                                      m_sample.indexOf("</total>") - m_sample.indexOf("<total>") - 7)
            + "</total>";
        const auto outside = [](const QString &what) { return QStringLiteral("Fora do leiaute 4.00: ") + what; };
        // When vNF is repeated the last one is the value compared, so 1,00 is held against the
        // row's 3.690,01.
        QTest::newRow("dois vNF") << sign(replaced(m_sample, "<vNF>3690.01</vNF>", "<vNF>3690.01</vNF><vNF>1.00</vNF>"))
                                  << QStringList { outside("vNF repetido em ICMSTot"),
                                         "Valor do XML (1,00) difere do valor registrado (3.690,01)" };
        QTest::newRow("segundo total") << sign(replaced(m_sample, "</total>", "</total>" + totalGroup))
                                       << QStringList { outside("total repetido em infNFe") };
        QTest::newRow("dois CNPJ do emitente")
            << sign(replaced(m_sample, "<CNPJ>33182946000175</CNPJ>",
                   "<CNPJ>33182946000175</CNPJ><CNPJ>33182946000175</CNPJ>"))
            << QStringList { outside("CNPJ repetido em emit") };
        // Values a loose reader takes for 3690.01; the minus sign is another value too.
        for (const char *value : { "+3690.01", " 3690.01 ", "0003690.010", "3690.014", "-3690.01" }) {
            // Four of the five values still amount to 3690.01 after trimming or rounding to cents,
            // for example 3690.014, so the layout finding is the only one that shows them. The
            // negative one also differs from the row.
            QStringList expected { outside(QStringLiteral("vNF em ICMSTot com valor \"%1\" fora do formato do leiaute")
                    .arg(QString::fromLatin1(value))) };
            if (value[0] == '-')
                expected << QStringLiteral("Valor do XML (-3.690,01) difere do valor registrado (3.690,01)");
            QTest::addRow("vNF \"%s\"", value)
                << sign(replaced(m_sample, "<vNF>3690.01</vNF>", QString::fromLatin1(total(value)))) << expected;
        }
    }
    // Layout findings must come first in the result. After that only the findings about the value
    // are compared; others are let through, except those that speak of an alteration.
    void layout()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QStringList, findings);
        const DocumentResult r = checkDocument(goodRow(xml), goodContext());
        QCOMPARE(r.findings.mid(0, 1), findings.mid(0, 1));
        QCOMPARE(r.findings.mid(1).filter(u"Valor do XML"), findings.mid(1));
        QVERIFY(!r.findings.join(u' ').contains(u"alterad"));
        // The DANFE warns with the same words, in its warning strip.
        bool warned = false;
        // The warning may be on any page and must equal the first finding word for word, so a
        // change of wording has to reach both the check and the DANFE.
        const ReportModel::Document danfe = Danfe::fromXml(xml, {});
        for (int p = 0; p < danfe.pageCount(); ++p)
            for (const ReportModel::Text &t : danfe.page(p).texts)
                warned = warned || t.text == findings.constFirst();
        QVERIFY(warned);
    }

    // The NFC-e's QR code lies outside the signature: one pointing at
    // another note is found although the signature still holds.
    void nfceQrCode()
    {
        const QByteArray sample = demoSample(QStringLiteral("nfce-4.00"));
        // The row is filled from the parsed note itself, so it agrees with the XML and the genuine
        // note has no findings.
        const Danfe::NfeDocument note = Danfe::parse(sample);
        const QDateTime from(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC), to(QDate(2040, 1, 1), QTime(0, 0), Qt::UTC);
        // The certificate is made for the CNPJ of this sample's issuer, because m_signer belongs
        // to the issuer of the NF-e sample.
        const NfeSigner::Credential issuer = NfeSigner::make(
            m_dir.filePath(QStringLiteral("nfce")), NfeSigner::eCnpj(note.emitente.cnpj, from, to), &m_ca);
        const QByteArray genuine = NfeSigner::authorised(NfeSigner::sign(sample, issuer));
        const DocumentContext context { note.emitente.cnpj, QStringLiteral("65"), QString() };
        const auto rowOf = [&](const QByteArray &xml) {
            return DocumentRow { note.chave, note.numero, QStringLiteral("APROVADA"),
                QDateTime::fromString(note.emissao, Qt::ISODate).date(), note.totais.nota, note.protocolo.numero,
                xml };
        };
        QCOMPARE(checkDocument(rowOf(genuine), context).findings, QStringList {});

        // Starts from kKey with number 999 and takes the first 22 characters (state, month, CNPJ
        // and model) from the NFC-e. The forged key therefore differs from the note's own only
        // after the model.
        const QString other = keyWith(25, QStringLiteral("000000999")).replace(0, 22, note.chave.left(22));
        QByteArray forged = genuine;
        const qsizetype qr = forged.indexOf("<qrCode>");
        QVERIFY(qr > 0);
        // The search for the key starts at <qrCode>, so the Id keeps its value and the signed part
        // is untouched. Both keys have 44 characters, so nothing else moves.
        forged.replace(forged.indexOf(note.chave.toLatin1(), qr), 44, other.toLatin1());
        const DocumentResult r = checkDocument(rowOf(forged), context);
        QVERIFY(r.signatureChecked);
        // The list must be exactly what the QR code check gives, which shows that the signature
        // added no finding. The next line makes sure the two lists are not both empty.
        QCOMPARE(r.findings, Danfe::qrCodeFindings(Danfe::parse(forged)));
        QVERIFY2(!r.findings.filter(QStringLiteral("QR Code de outra nota")).isEmpty(), qPrintable(r.findings.join(u'|')));
    }

    // With no roots folder the signature is checked and the chain is not. The note about it has
    // its own function and must stay out of the findings, or a genuine note would look faulty.
    void chainNoteIsInformation()
    {
        const DocumentResult r = checkDocument(goodRow(m_signed), goodContext());
        QVERIFY(r.signatureChecked && !r.chainChecked);
        QVERIFY(!r.findings.contains(chainNotCheckedNote()));
        QCOMPARE(chainNotCheckedNote(),
            QStringLiteral("Cadeia de certificação ICP-Brasil não verificada (raízes não instaladas)"));
    }

    // A note grown past 64 MB, by many items or by one huge text, built in
    // place; the content is read to its end, the signature is not verified,
    // and reading it holds no second copy.
    void largeDocument_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("piece");
        QTest::addColumn<QString>("layout"); // what such a note breaks of the layout
        // Repeats the first <det> of the note in front of <total>; 6 is the length of "</det>".
        // The copies share nItem "1", which is the layout finding expected.
        QTest::newRow("many items") << QByteArray("<total>")
                                    << m_sample.mid(m_sample.indexOf("<det "),
                                           m_sample.indexOf("</det>") + 6 - m_sample.indexOf("<det "))
                                    << QStringLiteral("Fora do leiaute 4.00: det repetido em infNFe (nItem \"1\"), "
                                                      "que o leiaute exige único");
        // The text goes in before the closing tag, so one infCpl element grows to about 64 MB
        // instead of many small ones.
        QTest::newRow("one huge text") << QByteArray("</infCpl>")
                                       << QByteArray(" Entregar no almoxarifado da obra.").repeated(4)
                                       << QStringLiteral("Fora do leiaute 4.00: infCpl com mais de 20000 bytes de "
                                                         "texto, além do que o leiaute admite");
    }
    void largeDocument()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, piece);
        QFETCH(QString, layout);
        const qsizetype at = m_signed.indexOf(before);
        QVERIFY(at > 0);
        constexpr qsizetype size = 64 * 1024 * 1024;
        QByteArray xml;
        // The loop below passes 64 MB by less than one piece, and the tail is shorter than
        // m_signed, so the buffer does not have to grow again. Growing it could hold two buffers
        // at once.
        xml.reserve(size + m_signed.size() + piece.size());
        xml.append(m_signed.constData(), at);
        while (xml.size() < size)
            xml.append(piece);
        xml.append(m_signed.constData() + at, m_signed.size() - at);
        QVERIFY(xml.size() >= size);

        // QByteArray shares its data, so the row holds the same bytes as xml and adds no second 64
        // MB.
        DocumentRow row = goodRow(xml);
        QVERIFY(resetPeak());
        // Taken after the document was built, so the 64 MB already in memory belongs to the
        // starting point. The check may add less than 16 MB, while one copy would add at least 64
        // MB.
        const long start = peakKb();
        QVERIFY(start > 0);
        QCOMPARE(checkDocument(row, goodContext()).findings, (QStringList { layout, kLarge }));
#if !defined(__SANITIZE_ADDRESS__)
        // The sanitizer keeps freed memory aside, so only a plain build can tell.
        QVERIFY2(peakKb() - start < 16 * 1024, qPrintable(QStringLiteral("%1 kB more").arg(peakKb() - start)));
#endif
        // The protocol comes after the padding: it was read.
        row.protocolo = QStringLiteral("1");
        const DocumentResult r = checkDocument(row, goodContext());
        QCOMPARE(r.findings,
            (QStringList { layout, "Protocolo do XML (143253749248213) difere do protocolo registrado (1)", kLarge }));
        QVERIFY(!r.signatureChecked);
        // The same address shows that the row's data was never detached, that is, nothing wrote to
        // the bytes and forced a copy.
        QCOMPARE(row.xml.constData(), xml.constData());
    }

    // The same genuine note saved with a byte-order mark, as UTF-16 or as
    // ISO-8859-1 reads clean every time, whatever the thread read before:
    // one at a time after a plain note, and 200 copies mixed with plain
    // ones on all cores.
    void encodings_data()
    {
        QTest::addColumn<QByteArray>("xml");
        const QByteArray declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
        QVERIFY(m_signed.startsWith(declaration));
        // The text without its declaration, so each variant can declare the encoding it is written
        // in. The signature can still hold, because XML canonicalisation turns the content into
        // UTF-8 before the digest.
        const QString body = QString::fromUtf8(m_signed.mid(declaration.size()));
        const auto utf16 = [&](bool little) {
            const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>") + body;
            // The length is given explicitly for the two bytes of the mark: FF FE for
            // little-endian and FE FF for big-endian.
            QByteArray out(little ? "\xFF\xFE" : "\xFE\xFF", 2);
            for (const QChar c : text) {
                // Writes each 16-bit unit by hand, independent of the machine's byte order. For ã,
                // U+00E3, little-endian gives E3 00 and big-endian 00 E3.
                const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
                out.append(little ? lo : hi).append(little ? hi : lo);
            }
            return out;
        };
        QTest::newRow("UTF-8 com BOM") << QByteArray("\xEF\xBB\xBF") + m_signed;
        QTest::newRow("UTF-16LE") << utf16(true);
        QTest::newRow("UTF-16BE") << utf16(false);
        // toLatin1 cannot keep a character outside Latin-1, so the sample's text has to stay
        // within that set or this row would no longer be the signed content.
        QTest::newRow("ISO-8859-1")
            << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>") + body.toLatin1();
    }
    void encodings()
    {
        QFETCH(QByteArray, xml);
        QVERIFY(xml != m_signed);
        // The plain note is read before each variant, so an encoding left over from one read would
        // show in the next. Three rounds also cover the way back from the variant to the plain
        // note.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(checkDocument(goodRow(m_signed), goodContext()).findings, QStringList {});
            const DocumentResult r = checkDocument(goodRow(xml), goodContext());
            QCOMPARE(r.findings, QStringList {});
            QVERIFY(r.signatureValid);
        }
        QList<DocumentRow> rows;
        for (int i = 0; i < 400; ++i)
            rows << goodRow(i % 2 ? xml : m_signed);
        std::atomic_bool stop { false };
        const QList<DocumentResult> results = checkDocuments(rows, goodContext(), stop, [](int) { });
        QCOMPARE(results.size(), rows.size());
        // Counts the notes with findings instead of stopping at the first, so a failure tells how
        // many of the 400 were refused.
        int refused = 0;
        for (const DocumentResult &r : results)
            refused += r.findings.isEmpty() ? 0 : 1;
        QCOMPARE(refused, 0);
    }

    void checksEveryDocumentInOrder()
    {
        QList<DocumentRow> rows;
        // Every third row holds the unsigned sample, whose placeholder signature gives other
        // findings than the signed note. The numbers run from 48200, so all but 48213 also get a
        // finding that names their own number, and a result in the wrong place is noticed.
        for (int i = 0; i < 300; ++i) {
            DocumentRow r = goodRow(i % 3 ? m_signed : m_sample);
            r.numero = QString::number(48200 + i);
            rows << r;
        }
        std::atomic_bool stop { false };
        // Atomic because the progress function may be called from a worker thread.
        std::atomic_int calls { 0 }, last { 0 };
        const QList<DocumentResult> results = checkDocuments(rows, goodContext(), stop, [&](int done) {
            ++calls;
            last = done;
        });
        QCOMPARE(results.size(), rows.size());
        for (int i = 0; i < rows.size(); ++i) {
            // The single check is the reference: running on all cores must give the same findings
            // for each row, in the order of the rows.
            const DocumentResult one = checkDocument(rows[i], goodContext());
            QCOMPARE(results[i].numero, rows[i].numero);
            QCOMPARE(results[i].findings, one.findings);
            QCOMPARE(results[i].signatureChecked, one.signatureChecked);
        }
        // Progress may come in larger steps than one note, so the number of calls is left open.
        // The last one must report all the rows.
        QCOMPARE(last.load(), rows.size());
        QVERIFY(calls >= 1);
    }

    void stopsEarly()
    {
        QList<DocumentRow> rows;
        for (int i = 0; i < 2000; ++i) {
            DocumentRow r = goodRow(m_signed);
            r.numero = QString::number(i);
            rows << r;
        }
        std::atomic_bool stop { false };
        // The stop is asked for at the first progress call. Notes already in work may still
        // finish, so the test wants at least one result and fewer than half of the 2000.
        const QList<DocumentResult> results = checkDocuments(rows, goodContext(), stop, [&](int) { stop = true; });
        QVERIFY(!results.isEmpty());
        QVERIFY2(results.size() < rows.size() / 2, qPrintable(QString::number(results.size())));
        // What was finished keeps the rows' order.
        for (int i = 1; i < results.size(); ++i)
            QVERIFY(results[i - 1].numero.toInt() < results[i].numero.toInt());

        // A stop set before the start gives no results at all. The empty progress function shows
        // that a caller may leave it out.
        std::atomic_bool stopped { true };
        QVERIFY(checkDocuments(rows, goodContext(), stopped, {}).isEmpty());
        // No rows give an empty list. By now stop has been set by the run above, so this call has
        // both reasons to return nothing.
        QVERIFY(checkDocuments({}, goodContext(), stop, {}).isEmpty());
    }
};

// Provides main, which runs the private slots. The moc file included after it is needed because
// the Q_OBJECT class is declared in a .cpp file and not in a header.
QTEST_MAIN(TestDocumentCheck)
#include "tst_documentcheck.moc"
