// The EFD cross-check on files made here, with no database: the stored
// notes are the generator's NF-e, changed where a row needs it, and each
// file books them as a bookkeeping program following the Guia Prático
// would, then with one thing made as the row says. Each row names the
// kinds of finding it must give, and no others.
#include "DocumentCheck.h"
#include "FiscalSummary.h"
#include "NfeDocument.h"
#include "Danfe.h"
#include "SpedCheck.h"
#include "TestFiles.h"

#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace Conferencia;

namespace {

// The key carries the note's identity by position: state 43, year and month 2511, the issuer's
// CNPJ in 14 characters, model 55, series 001, number 000048213, then nine more characters and the
// check digit 2. The number starts at index 25, which a later row uses to make a sibling key.
const QString kKey = QStringLiteral("43251133182946000175550010000482131704182652");
// Goes into the 0000 record, and is the same CNPJ that stands inside kKey. Change both together.
const QByteArray kCnpj = "33182946000175";

// The first 43 characters with the check digit that makes the key valid.
QString withDigit(const QString &first43)
{
    // Tries the ten digits against the program's own keyCheckDigitValid, so the test holds no
    // second copy of the check digit's arithmetic. If none fits, qFatal ends the run, which is why
    // no return follows the loop.
    for (char16_t d = u'0'; d <= u'9'; ++d)
        if (keyCheckDigitValid(first43 + QChar(d)))
            return first43 + QChar(d);
    qFatal("no check digit for %s", qPrintable(first43));
}

QByteArray amount(const Decimal &d)
{
    return d.rescaled(2).toPlainString(u',').toLatin1();
}

// A total the note does not have becomes an empty field, not 0,00. The EFD tells the two apart,
// and so do the rows below.
QByteArray amount(const std::optional<Decimal> &d)
{
    return d ? amount(*d) : QByteArray();
}

QByteArray record(const QList<QByteArray> &fields)
{
    // The pipes at both ends belong to the layout. A line split at its pipes therefore has an
    // empty piece before the first field and another after the last.
    return '|' + fields.join('|') + '|';
}

// A stored note: its row and the facts the check reads of its XML.
struct Stored
{
    DocumentRow row;
    Fiscal::NoteFacts facts;
};

// Only the XML and the status vary; key, number, date and value of the row stay fixed. Some rows
// change vNF to 3590.01 or 3730.01 while the row still has 3690,01, and expect no finding. An XML
// with another key cannot come through here, since its facts must be usable.
Stored stored(const QByteArray &xml, const QString &tipo = QStringLiteral("APROVADA"))
{
    Stored s;
    s.row = DocumentRow { kKey, QStringLiteral("048213"), tipo, QDate(2025, 11, 18), QStringLiteral("3690,01"),
        QStringLiteral("143253749248213"), xml };
    s.facts = Fiscal::factsOf(xml, kKey);
    // Stops at once when an edited sample can no longer be read, so that a bad edit is reported as
    // such and not as a wrong finding of the check.
    if (!s.facts.usable())
        qFatal("the test's note has no usable facts: %s", qPrintable(s.facts.problem));
    return s;
}

using Fields = QList<QByteArray>;
using Change = std::function<void(Fields &)>;

// The C100 a bookkeeping program writes for the note, as the Guia has it.
Fields c100Of(const Fiscal::NoteFacts &f)
{
    // Indexes the totals by the enum and goes through the optional overload of amount, so a total
    // missing from the note leaves its field empty.
    const auto t = [&f](Fiscal::Total total) { return amount(f.totals[size_t(total)]); };
    const QByteArray day = f.emissao.toString(QStringLiteral("ddMMyyyy")).toLatin1();
    // A field's index here is its number in the Guia less one: 5 is COD_SIT, 8 the key, 9 DT_DOC,
    // 11 VL_DOC, 14 VL_ABAT_NT, 21 VL_ICMS. The changes below address fields by these indexes, so
    // a field added or removed here shifts them all. Model 55 and kKey are fixed, and a note with
    // another model or key must overwrite fields 4 and 8.
    return { "C100", f.tipo.toLatin1(), "0", "", "55", "00", f.serie.toLatin1(), f.numero.toLatin1(), kKey.toLatin1(),
        day, day, t(Fiscal::Nota), "0", t(Fiscal::Desconto), "", t(Fiscal::Produtos), "0", t(Fiscal::Frete),
        t(Fiscal::Seguro), t(Fiscal::Outras), t(Fiscal::BaseIcms), t(Fiscal::Icms), t(Fiscal::BaseIcmsSt),
        t(Fiscal::IcmsSt), t(Fiscal::Ipi), t(Fiscal::Pis), t(Fiscal::Cofins), "", "" };
}

// Its C190: one per combination, a Simples Nacional item under its CSOSN.
QList<Fields> c190Of(const Fiscal::NoteFacts &f)
{
    QList<Fields> out;
    for (const Fiscal::Combination &c : f.combinations) {
        // Four characters are the origin digit and a CSOSN of three, and the origin is dropped:
        // 0102 is booked as 102. A CST of three, such as 000, already includes its origin and
        // stays whole.
        const QString cst = c.key.cst.size() == 4 ? c.key.cst.right(3) : c.key.cst;
        // Indexes the changes below rely on: 2 is the CFOP, 3 the rate, 4 the operation's value, 5
        // and 6 the ICMS base and tax, 7 and 8 those of the ST, 10 the IPI.
        out << Fields { "C190", cst.toLatin1(), c.key.cfop.toLatin1(), amount(c.key.aliquota), amount(c.sums.operacao),
            amount(c.sums.baseIcms), amount(c.sums.icms), amount(c.sums.baseIcmsSt), amount(c.sums.icmsSt), "0,00",
            amount(c.sums.ipi), "" };
    }
    return out;
}

// Holds the period and the body records; text() puts the opening and closing records around them.
// The order of lines matters, because a C190 belongs to the C100 before it.
struct Efd
{
    // The default period is the whole of November 2025, the month of the stored note's date,
    // 18/11/2025. Dates are written ddMMyyyy.
    QByteArray inicio = "01112025", fim = "30112025";
    QList<QByteArray> lines;

    QByteArray text() const
    {
        QList<QByteArray> all { record({ "0000", "017", "0", inicio, fim, "FERRAGENS GAUCHA", kCnpj, "", "RS",
            "0962318457", "4314902", "", "", "A", "0" }) };
        all << lines;
        // The closing record counts every line of the file, itself included. The size is taken
        // before the record is appended, hence the one added: 0000 and three body lines make 4,
        // and the record says 5.
        all << record({ "9999", QByteArray::number(all.size() + 1) });
        return all.join("\r\n") + "\r\n";
    }
};

// The note booked clean, then changed: the C100's fields, and its C190's.
void book(Efd &efd, const Fiscal::NoteFacts &f, const Change &c100 = {}, const Change &c190 = {}, bool withC190 = true)
{
    // The C100 change runs once and the C190 change once for each combination, on copies of the
    // fields. An empty function means no change, so a call with neither books the note exactly as
    // c100Of and c190Of give it.
    Fields d = c100Of(f);
    if (c100)
        c100(d);
    efd.lines << record(d);
    if (!withC190)
        return;
    for (Fields s : c190Of(f)) {
        if (c190)
            c190(s);
        efd.lines << record(s);
    }
}

// Only the identification, as the Guia books a cancelled, denied or voided document.
void bookBare(Efd &efd, const char *codSit, bool withKey = true)
{
    // Model, status, series, number and, if wanted, the key are filled in; dates and values stay
    // empty, and no C190 follows.
    efd.lines << record({ "C100", "1", "0", "", "55", codSit, "1", "48213", withKey ? kKey.toLatin1() : QByteArray(),
        "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "" });
}

QByteArray replacedAll(QByteArray xml, const QByteArray &from, const QByteArray &to)
{
    // An edit that finds nothing to replace ends the run. Otherwise the row would quietly test the
    // unchanged sample and could pass without touching its rule.
    if (!xml.contains(from))
        qFatal("not in the note: %s", from.constData());
    return xml.replace(from, to);
}

QByteArray replacedOnce(QByteArray xml, const QByteArray &from, const QByteArray &to)
{
    // Changes the first occurrence only, in document order. For a tag that appears both in the
    // items and in the totals, that is the one in the items, which come first.
    const qsizetype at = xml.indexOf(from);
    if (at < 0)
        qFatal("not in the note: %s", from.constData());
    return xml.replace(at, from.size(), to);
}

} // namespace

// Lets QTest carry a list of Stored in a data column. The macro has to stand outside any
// namespace, so it comes after the anonymous one is closed.
Q_DECLARE_METATYPE(Stored)

class TestSpedCheck : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QByteArray m_note; // the generator's NF-e: an exit, four items of ICMS 00 and a service

    // Shorthand for the tests that need no state rule: the default SpedRules apply.
    SpedResult run(const Efd &efd, const QList<Stored> &notes) { return runText(efd.text(), notes); }

    SpedResult runText(const QByteArray &text, const QList<Stored> &notes, const SpedRules &rules = {})
    {
        // Each run truncates and rewrites the same file in the temporary directory, so nothing of
        // an earlier run remains.
        const QString path = m_dir.filePath(QStringLiteral("efd.txt"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) < 0)
            qFatal("could not write the file");
        // Closing flushes the buffered text; Sped::read opens the file by its path and would
        // otherwise miss what is still in the buffer.
        f.close();
        StoredNotes stored;
        std::vector<Fiscal::NoteFacts> nfe, nfce;
        // The row and the facts of a note go into lists of the same model in the same step, so
        // both lists keep the same order. Everything that is not model 65 counts as an NF-e.
        for (const Stored &s : notes) {
            const bool roll = s.facts.modelo == u"65";
            (roll ? stored.nfce : stored.nfe) << s.row;
            (roll ? nfce : nfe).push_back(s.facts);
        }
        return crossCheck(Sped::read(path), stored, nfe, nfce, rules);
    }

    // Keeps the order and the repeats, so a comparison with the expected list also fails on a
    // finding given twice or in another place.
    static QStringList kinds(const SpedResult &r)
    {
        QStringList out;
        for (const SpedFinding &f : r.findings)
            out << f.tipo;
        return out;
    }

    // The findings with their texts, one to a line, for the message of a failed test.
    static QString listed(const SpedResult &r)
    {
        QStringList out;
        for (const SpedFinding &f : r.findings)
            out << f.tipo + QStringLiteral(": ") + f.texto;
        return out.join(u'\n');
    }

    // The note with FCP in each ICMS00 item: 2% and 1,00 each.
    QByteArray xmlWithFcp() const
    {
        QByteArray xml = m_note;
        int items = 0;
        // The insertion lies after the tag just found, so searching on from one character past it
        // stays correct although the text has grown.
        for (qsizetype at = xml.indexOf("<ICMS00>"); at >= 0; at = xml.indexOf("<ICMS00>", at + 1)) {
            const qsizetype end = xml.indexOf("</ICMS00>", at);
            xml.insert(end, "<pFCP>2.0000</pFCP><vFCP>1.00</vFCP>");
            ++items;
        }
        // By now each item's vFCP is 1.00, so the only one still at 0.00 is the note's total. With
        // four ICMS00 items it becomes 4.00, and the total agrees with the items.
        return replacedOnce(xml, "<vFCP>0.00</vFCP>", "<vFCP>" + QByteArray::number(items) + ".00</vFCP>");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_note = demoSample(QStringLiteral("nfe-4.00"));
    }

    void rules_data()
    {
        QTest::addColumn<QByteArray>("efd");
        QTest::addColumn<QList<Stored>>("notes");
        QTest::addColumn<QStringList>("expected"); // the kinds, in order
        QTest::addColumn<bool>("fcpInIcms");        // sped/fcp_no_icms

        const Stored note = stored(m_note);
        const Fiscal::NoteFacts &f = note.facts;
        // The file is rendered to bytes when the row is added, so an Efd changed afterwards does
        // not affect a row already made. The file's rule for FCP is off unless a row asks for it.
        const auto row = [](const char *name, const Efd &efd, const QList<Stored> &notes, const QStringList &kinds,
                             bool fcpInIcms = false) { QTest::newRow(name) << efd.text() << notes << kinds << fcpInIcms; };
        const QString situacao = SpedKind::situacao(), campos = SpedKind::campos();
        {
            Efd efd;
            book(efd, f);
            row("limpa", efd, { note }, {});
        }
        {
            // A voided number has no key and no note (and is booked only up to 2022).
            Efd efd;
            efd.inicio = "01112022";
            efd.fim = "30112022";
            bookBare(efd, "05", false);
            // The pipes in the pattern keep it to the number field. The voided number must not be
            // that of the sample note.
            efd.lines.last().replace("|48213|", "|48300|");
            row("05 sem chave em 2022", efd, {}, {});
        }
        {
            Efd efd;
            // Empty PIS and COFINS are accepted even though the note has these totals: they count
            // as not informed, not as zero.
            book(efd, f, [](Fields &d) { d[25] = d[26] = ""; });
            row("PIS e COFINS vazios", efd, { note }, {});
        }
        {
            // An own entry (a return) without the credit: ICMS left empty, the
            // C190 with no rate and no ICMS.
            const QByteArray xml = replacedAll(
                replacedOnce(m_note, "<tpNF>1</tpNF>", "<tpNF>0</tpNF>"), "<CFOP>5102</CFOP>", "<CFOP>1202</CFOP>");
            const Stored entry = stored(xml);
            Efd efd;
            // Only the ICMS, ST and IPI fields lose their values. The document's value and the
            // C190 operation value stay as in the note, so the missing credit alone has to be
            // accepted.
            book(
                efd, entry.facts, [](Fields &d) { d[20] = d[21] = d[22] = d[23] = d[24] = ""; },
                [](Fields &s) { s[3] = ""; s[5] = s[6] = s[7] = s[8] = s[10] = "0,00"; });
            row("entrada sem crédito", efd, { entry }, {});
        }
        {
            // ICMS desonerado deducted from vNF (Zona Franca), booked in VL_ABAT_NT.
            QByteArray xml = replacedOnce(m_note, "<vICMS>", "<vICMSDeson>100.00</vICMSDeson><vICMS>");
            // The total falls by what was deducted, 3690.01 - 100.00 = 3590.01, and field 14 of
            // the C100 accounts for the difference.
            xml = replacedOnce(xml, "<vNF>3690.01</vNF>", "<vNF>3590.01</vNF>");
            const Stored zfm = stored(xml);
            Efd efd;
            book(efd, zfm.facts, [](Fields &d) { d[14] = "100,00"; });
            row("ICMS desonerado", efd, { zfm }, {});
        }
        {
            // IPI devolvido, which the bookkeeping puts in VL_OUT_DA.
            QByteArray xml = replacedOnce(m_note, "</det>", "<impostoDevol><pDevol>100.00</pDevol><IPI><vIPIDevol>40.00</vIPIDevol></IPI></impostoDevol></det>");
            // The returned IPI raises the total, 3690.01 + 40.00 = 3730.01. The item, the note's
            // total and the total of returned IPI are all changed, so the XML agrees with itself.
            xml = replacedOnce(xml, "<vNF>3690.01</vNF>", "<vNF>3730.01</vNF>");
            xml = replacedOnce(xml, "<vIPIDevol>0.00</vIPIDevol>", "<vIPIDevol>40.00</vIPIDevol>");
            const Stored devolvido = stored(xml);
            Efd efd;
            book(efd, devolvido.facts, [](Fields &d) { d[19] = "40,00"; });
            row("IPI devolvido", efd, { devolvido }, {});
        }
        {
            // A Simples Nacional issuer: CSOSN 102, no ICMS.
            QByteArray xml = m_note;
            xml.replace(QByteArray("<CRT>3</CRT>"), QByteArray("<CRT>1</CRT>"));
            // Searches from the start each time; the loop ends because each pass removes one
            // ICMS00 group and the text put in its place does not contain that tag. The 9 is the
            // length of the closing tag.
            for (qsizetype at; (at = xml.indexOf("<ICMS00>")) >= 0;) {
                const qsizetype end = xml.indexOf("</ICMS00>", at) + 9;
                xml.replace(at, end - at, "<ICMSSN102><orig>0</orig><CSOSN>102</CSOSN></ICMSSN102>");
            }
            const Stored simples = stored(xml);
            Efd efd;
            book(efd, simples.facts);
            row("CSOSN", efd, { simples }, {});
        }
        {
            Efd efd;
            book(efd, f, {}, [](Fields &s) { s[3] = "17,000000000000000000001"; });
            // Both C190 are left out with their finding; the note's combinations then miss them.
            row("21 casas decimais", efd, { note },
                { SpedKind::arquivo(), SpedKind::arquivo(), SpedKind::c190(), SpedKind::c190() });
        }
        // The 05 is booked without a key, leaving model, series and number to tie it to the note.
        // A lone situacao finding shows that it was tied, since otherwise the note would also be
        // reported as not booked.
        for (const char *codSit : { "04", "05" }) {
            Efd efd;
            efd.inicio = "01112022";
            efd.fim = "30112022";
            bookBare(efd, codSit, QByteArray(codSit) == "04");
            QTest::addRow("autorizada escriturada %s em 2022", codSit)
                << efd.text() << QList<Stored> { note } << QStringList { situacao } << false;
        }
        {
            Efd efd;
            // Code 04 agrees with a denied note, so no situacao is expected. The finding is about
            // the field itself, in a file of 2025.
            bookBare(efd, "04");
            row("denegada escriturada 04 em 2025", efd, { stored(m_note, QStringLiteral("DENEGADA")) }, { campos });
        }
        {
            Efd efd;
            book(efd, f);
            row("denegada escriturada 00", efd, { stored(m_note, QStringLiteral("DENEGADA")) }, { situacao });
        }
        // None of these three codes means cancelled, so each contradicts the stored status,
        // although the values booked are right.
        for (const char *codSit : { "08", "06", "07" }) {
            Efd efd;
            book(efd, f, [codSit](Fields &d) { d[5] = codSit; });
            QTest::addRow("cancelada escriturada %s", codSit)
                << efd.text() << QList<Stored> { stored(m_note, QStringLiteral("CANCELADA")) }
                << QStringList { situacao } << false;
        }
        {
            Efd efd;
            // Many fields are filled that should be empty, yet two findings are expected, not one
            // per field.
            book(efd, f, [](Fields &d) { d[5] = "02"; });
            row("cancelada 02 com valores e C190", efd, { stored(m_note, QStringLiteral("CANCELADA")) },
                { campos, campos });
        }
        {
            Efd efd;
            bookBare(efd, "02");
            row("cancelada 02 como o Guia manda", efd, { stored(m_note, QStringLiteral("CANCELADA")) }, {});
        }
        {
            Efd efd;
            bookBare(efd, "03");
            row("cancelada 03 lida como cancelada", efd, { stored(m_note, QStringLiteral("CANCELADA")) }, {});
        }
        {
            Efd efd;
            book(efd, f, [](Fields &d) { d[5] = "06"; });
            row("complementar 06 de nota autorizada", efd, { note }, {});
        }
        {
            // The file has no documents at all: a cancelled note still has to be booked.
            Efd efd;
            row("cancelada não escriturada", efd, { stored(m_note, QStringLiteral("CANCELADA")) },
                { SpedKind::naoEscriturada() });
        }
        {
            Efd efd;
            book(efd, f, [](Fields &d) { d[1] = "0"; });
            row("IND_OPER 0 para nota de saída", efd, { note }, { SpedKind::operacao() });
        }
        {
            Efd efd;
            // The value is outside the layout, so the C100 is refused, and the note it would have
            // booked is then reported as not booked. One fault gives two findings.
            book(efd, f, [](Fields &d) { d[2] = "2"; });
            row("IND_EMIT 2", efd, { note }, { SpedKind::arquivo(), SpedKind::naoEscriturada() });
        }
        {
            Efd efd;
            // The file is October's and the note November's. The C100 still finds its note by the
            // key, so only the period is reported.
            efd.inicio = "01102025";
            efd.fim = "31102025";
            book(efd, f);
            row("outro mês", efd, { note }, { SpedKind::periodo() });
        }
        {
            Efd efd;
            // First and last day are the note's own date, so both ends of the period must count as
            // inside it.
            efd.inicio = efd.fim = "18112025";
            book(efd, f);
            row("período de um dia", efd, { note }, {});
        }
        {
            // A row whose XML is another note's: its values are not taken.
            Stored other = stored(m_note);
            // Swaps the nine digits of the number at index 25, 000048213 for 000048214, keeps the
            // nine characters after it, and computes a new check digit. The facts are taken by
            // hand because stored() would end the run on a key that does not match the XML.
            other.row.chave = withDigit(kKey.left(34).replace(25, 9, QStringLiteral("000048214")) + kKey.mid(34, 9));
            other.facts = Fiscal::factsOf(m_note, other.row.chave);
            Efd efd;
            book(efd, f, [&other](Fields &d) { d[8] = other.row.chave.toLatin1(); d[7] = "48214"; });
            row("XML de outra chave", efd, { other }, { SpedKind::xml() });
        }
        {
            // FCP of 2% inside the ICMS, as RJ books it: right only where the
            // state has it.
            QByteArray xml = xmlWithFcp();
            const Stored fcp = stored(xml);
            Efd efd;
            // With 1,00 of FCP in each of four items, VL_ICMS is booked 4,00 above the note's
            // ICMS.
            book(
                efd, fcp.facts, [&fcp](Fields &d) { d[21] = amount(*fcp.facts.totals[Fiscal::Icms] + fcp.facts.fcp); },
                [&fcp](Fields &s) {
                    // Finds the combination by its CFOP and adds the FCP rate and value to the
                    // ICMS ones. Combinations without FCP, such as the service's, stay as they
                    // are.
                    for (const Fiscal::Combination &c : fcp.facts.combinations)
                        if (s[2] == c.key.cfop.toLatin1() && c.sums.fcp != Decimal()) {
                            s[3] = amount(c.key.aliquota + c.aliquotaFcp);
                            s[6] = amount(c.sums.icms + c.sums.fcp);
                        }
                });
            row("FCP no ICMS, com a regra do estado", efd, { fcp }, {}, true);
            row("FCP no ICMS, sem a regra", efd, { fcp }, { SpedKind::valor(), SpedKind::c190(), SpedKind::c190() });
        }
        {
            // An NFC-e: the Guia leaves its ST, IPI, PIS and COFINS empty
            // (C100 exceção 9), so whatever stands there is not compared.
            const QByteArray xml = demoSample(QStringLiteral("nfce-4.00"));
            const Danfe::NfeDocument doc = Danfe::parse(xml);
            Stored roll;
            roll.row = DocumentRow { doc.chave, doc.numero, QStringLiteral("APROVADA"),
                QDate::fromString(doc.emissao.left(10), Qt::ISODate), doc.totais.nota, doc.protocolo.numero, xml };
            roll.facts = Fiscal::factsOf(xml, doc.chave);
            QVERIFY(roll.facts.usable());
            Efd efd;
            const QByteArray day = roll.facts.emissao.toString(QStringLiteral("ddMMyyyy")).toLatin1();
            // The period is the month of the sample's own date: the day is replaced by 01, and the
            // end is the first day plus a month less a day, so 01/11 gives 01/12 and then 30/11.
            efd.inicio = "01" + day.mid(2);
            efd.fim = QDate(roll.facts.emissao.year(), roll.facts.emissao.month(), 1)
                          .addMonths(1)
                          .addDays(-1)
                          .toString(QStringLiteral("ddMMyyyy"))
                          .toLatin1();
            Fields d = c100Of(roll.facts);
            // c100Of writes model 55 and kKey, so both are replaced by the NFC-e's own before the
            // record is added.
            d[4] = "65";
            d[8] = doc.chave.toLatin1();
            d[22] = d[23] = d[24] = d[25] = d[26] = "99,99";
            efd.lines << record(d);
            for (const Fields &s : c190Of(roll.facts))
                efd.lines << record(s);
            row("NFC-e com ST, IPI, PIS e COFINS preenchidos", efd, { roll }, {});
        }
        {
            // Keys of no stored note, booked twice: the second time is a
            // duplicate, whether the CNPJ in it is of digits or letters.
            Efd efd;
            book(efd, f);
            // Both keys get a valid check digit, so that the key's form is not what gets reported.
            // They are booked as cancelled, which needs no values and no C190.
            for (const QString &unknown : { withDigit(QStringLiteral("4325113318294600017555001000099999170418265")),
                     withDigit(QStringLiteral("43251112ABC34501DE3555001000099999170418265")) })
                for (int twice = 0; twice < 2; ++twice)
                    efd.lines << record({ "C100", "1", "0", "", "55", "02", "1", "99999", unknown.toLatin1(), "", "",
                        "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "" });
            row("chave sem nota escriturada duas vezes", efd, { note },
                { SpedKind::semNota(), SpedKind::chaveDuplicada(), SpedKind::semNota(), SpedKind::chaveDuplicada() });
        }
        const QByteArray icms = amount(*f.totals[Fiscal::Icms]);
        {
            Efd efd;
            book(efd, f);
            // With no credits, adjustments or deductions, the debits, the balance and the ICMS to
            // pay are all the same amount, the note's ICMS.
            efd.lines << record({ "E110", icms, "0,00", "0,00", "0,00", "0,00", "0,00", "0,00", "0,00", "0,00", icms,
                "0,00", icms, "0,00", "0,00" });
            row("E110 certo", efd, { note }, {});
        }
        {
            Efd efd;
            book(efd, f);
            // The record agrees with itself, 1234,56 less nothing, so only the comparison with the
            // documents' ICMS can fail.
            efd.lines << record({ "E110", "1234,56", "0,00", "0,00", "0,00", "0,00", "0,00", "0,00", "0,00", "0,00",
                "1234,56", "0,00", "1234,56", "0,00", "0,00" });
            row("E110 errado", efd, { note }, { SpedKind::apuracao(), SpedKind::apuracao() });
        }
    }
    void rules()
    {
        QFETCH(QByteArray, efd);
        QFETCH(QList<Stored>, notes);
        QFETCH(QStringList, expected);
        QFETCH(bool, fcpInIcms);
        const SpedResult result = runText(efd, notes, SpedRules { fcpInIcms });
        // The lists must be equal in order and number, so a finding too many fails the row as much
        // as one missing.
        QVERIFY2(kinds(result) == expected, qPrintable(listed(result)));
    }

    // The rules kept honest as they grow: the demo's NF-e of one company
    // and month, booked clean, give no finding; then, in each of a few
    // hundred seeded files, one planted fault gives exactly its kinds, on
    // the key it was planted on.
    void generatedFiles()
    {
        // The month with the most NF-e of one issuer.
        QHash<QString, QList<Stored>> groups;
        for (const QByteArray &xml : demoNotes()) {
            const Danfe::NfeDocument doc = Danfe::parse(xml);
            if (doc.modelo != u"55" || !doc.protocolo.present)
                continue;
            Stored s;
            s.row = DocumentRow { doc.chave, doc.numero, QStringLiteral("APROVADA"),
                QDate::fromString(doc.emissao.left(10), Qt::ISODate), doc.totais.nota, doc.protocolo.numero, xml };
            s.facts = Fiscal::factsOf(xml, doc.chave);
            // Groups by the issuer's CNPJ and the first seven characters of the date, year and
            // month as in 2025-11, because one EFD file covers one establishment and one month.
            if (s.facts.usable())
                groups[doc.emitente.cnpj + doc.emissao.left(7)].append(s);
        }
        QList<Stored> notes;
        for (const QList<Stored> &g : std::as_const(groups))
            if (g.size() > notes.size())
                notes = g;
        // A guard on the demo data: with only a few notes, the seeds would keep hitting the same
        // ones.
        QVERIFY2(notes.size() >= 10, qPrintable(QString::number(notes.size())));
        const QDate month(notes[0].facts.emissao.year(), notes[0].facts.emissao.month(), 1);

        // Books every note of the month and hands each to plant with its index. The callback may
        // change the C100, change the C190 list, or clear keep to leave the note out with its
        // C190.
        const auto fileOf = [&](const std::function<void(int, Fields &, QList<Fields> &, bool &)> &plant) {
            Efd efd;
            efd.inicio = month.toString(QStringLiteral("ddMMyyyy")).toLatin1();
            efd.fim = month.addMonths(1).addDays(-1).toString(QStringLiteral("ddMMyyyy")).toLatin1();
            for (int i = 0; i < notes.size(); ++i) {
                Fields d = c100Of(notes[i].facts);
                d[8] = notes[i].row.chave.toLatin1();
                QList<Fields> summaries = c190Of(notes[i].facts);
                bool keep = true;
                plant(i, d, summaries, keep);
                if (!keep)
                    continue;
                efd.lines << record(d);
                for (const Fields &s : summaries)
                    efd.lines << record(s);
            }
            return efd;
        };
        // The unplanted file must be clean first. Otherwise the findings below could not be put
        // down to the planted fault.
        const SpedResult clean = run(fileOf([](int, Fields &, QList<Fields> &, bool &) {}), notes);
        QVERIFY2(clean.findings.isEmpty(), qPrintable(listed(clean)));

        // The kinds are what one planting must give, complete and in order; the name appears in
        // failure messages.
        struct Fault
        {
            const char *name;
            QStringList kinds;
            std::function<void(Fields &, QList<Fields> &, bool &)> plant;
        };
        const QList<Fault> faults {
            { "VL_ICMS", { SpedKind::valor() }, [](Fields &d, QList<Fields> &, bool &) { d[21] = "99999,99"; } },
            { "DT_DOC", { SpedKind::data() }, [](Fields &d, QList<Fields> &, bool &) { d[9] = "01011999"; } },
            { "SER", { SpedKind::serieNumero() }, [](Fields &d, QList<Fields> &, bool &) { d[6] = "999"; } },
            // Booked as the Guia books a cancelled note, but the note is authorised.
            { "cancelada", { SpedKind::situacao() },
                [](Fields &d, QList<Fields> &s, bool &) {
                    d[5] = "02";
                    d[3] = "";
                    // Clears everything after the key and drops the C190, so the record is a
                    // proper 02 and no campos finding joins the one on the status.
                    for (int i = 9; i < d.size(); ++i)
                        d[i] = "";
                    s.clear();
                } },
            { "IND_OPER", { SpedKind::operacao() },
                [](Fields &d, QList<Fields> &, bool &) { d[1] = d[1] == "1" ? "0" : "1"; } },
            { "sem C100", { SpedKind::naoEscriturada() }, [](Fields &, QList<Fields> &, bool &keep) { keep = false; } },
            { "C190 a menos", { SpedKind::c190(), SpedKind::c190() },
                [](Fields &, QList<Fields> &s, bool &) { s.removeLast(); } },
        };
        for (int seed = 0; seed < 300; ++seed) {
            // The seed fixes both the note and the fault, drawn in that order, so a seed named in
            // a failure repeats it. Adding a fault or a demo note changes what each seed plants.
            QRandomGenerator random { quint32(seed) };
            const int at = random.bounded(int(notes.size()));
            const Fault &fault = faults[random.bounded(int(faults.size()))];
            // A fault that needs what the note lacks is not planted on it.
            if (QByteArray(fault.name) == "C190 a menos" && c190Of(notes[at].facts).size() < 2)
                continue;
            const SpedResult r = run(fileOf([&](int i, Fields &d, QList<Fields> &s, bool &keep) {
                if (i == at)
                    fault.plant(d, s, keep);
            }), notes);
            QStringList found;
            for (const SpedFinding &f : r.findings) {
                // The finding must also be on the right document: the right kind on another note's
                // key still fails.
                QVERIFY2(f.chave == notes[at].row.chave,
                    qPrintable(QStringLiteral("seed %1, %2: %3").arg(seed).arg(QLatin1String(fault.name), listed(r))));
                found << f.tipo;
            }
            QVERIFY2(found == fault.kinds,
                qPrintable(QStringLiteral("seed %1, %2: %3").arg(seed).arg(QLatin1String(fault.name), listed(r))));
        }
    }

    // A file of garbage, or of one document with a huge count of C190, keeps
    // only so many findings, and says how many more there were.
    void findingsCapped()
    {
        const Stored note = stored(m_note);
        Efd efd;
        book(efd, note.facts);
        // The CFOPs run from 6000 to 6998 and then repeat, all under the one C100, so the records
        // are both unknown to the note and duplicated.
        for (int i = 0; i < 100000; ++i)
            efd.lines << record({ "C190", "000", QByteArray::number(6000 + i % 999), "1,00", "1,00", "0,00", "0,00",
                "0,00", "0,00", "0,00", "0,00", "" });
        const SpedResult r = run(efd, { note });
        // The one above the limit is the closing line that counts what was left out, so it must be
        // the last.
        QCOMPARE(r.findings.size(), Sped::MaxFindings + 1);
        QVERIFY2(r.findings.last().texto.startsWith(QStringLiteral("Mais ")), qPrintable(r.findings.last().texto));
        QVERIFY(r.findings.last().texto.contains(QStringLiteral("omitidos")));
    }

    // The summary's three totals of the period's debits.
    void apuracaoTotals()
    {
        const Stored note = stored(m_note);
        Efd efd;
        book(efd, note.facts);
        // The debits are set to 100,00 whatever the note's ICMS is, so that the total read from
        // E110 can be told from the two that come from the documents.
        efd.lines << record({ "E110", "100,00", "0,00", "0,00", "0,00", "0,00", "0,00", "0,00", "0,00", "0,00",
            "100,00", "0,00", "100,00", "0,00", "0,00" });
        const SpedResult r = run(efd, { note });
        QVERIFY(r.apuracao.presente);
        // Decimal takes the unscaled number and its scale: 10000 with 2 decimals is 100,00.
        QCOMPARE(r.apuracao.debitos, Decimal(10000, 2));
        // Both the file's and the database's total must equal the one note's ICMS. Rescaling both
        // sides leaves only the value to compare.
        QCOMPARE(r.apuracao.arquivo.rescaled(2), note.facts.totals[Fiscal::Icms]->rescaled(2));
        QCOMPARE(r.apuracao.banco.rescaled(2), note.facts.totals[Fiscal::Icms]->rescaled(2));
    }
};

// Runs the tests without a GUI application. The moc output is included after it because the
// Q_OBJECT class is declared in a .cpp.
QTEST_GUILESS_MAIN(TestSpedCheck)
#include "tst_spedcheck.moc"
