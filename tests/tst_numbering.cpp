/*
 * Checks how gaps, duplicates and odd statuses in invoice numbering are found, first on rows built
 * in memory and then on rows loaded from a test database. Both paths end in checkNumbering, which
 * takes the period's notes and the last number of each series before it. Its result is flattened
 * into one text line per finding and per series, so a single list comparison covers content and
 * order together. The database tests share one fixture, filled once before they run, and their
 * expected counts and totals follow from the rows inserted there.
 */
#include "Conference.h"
#include "Numbering.h"
#include "SqlConnection.h"
#include "TestServer.h"

#include <QTest>

using namespace Conferencia;

namespace {

// The company under test and a second one whose rows must never show up in its results. Both are
// written with separators, as the CNPJ column holds them, while the key carries only the digits.
const QString kCompany = QStringLiteral("33.182.946/0001-75");
const QString kOther = QStringLiteral("19.384.022/0001-20");

// A key as the issuer's software writes it, check digit included.
QString key(const QString &cnpj, const QString &aamm, const char *modelo, int serie, qint64 numero, int cnf = 1)
{
    // The parts have fixed widths: 2 for the prefix, 4 for year and month, 14 for the company, 2
    // for the model, 3 for the series, 9 for the number, 1, and 8 for cnf. That makes 43
    // characters, and the check digit is the 44th. Padding never shortens, so a number above
    // 999999999 would make the key too long.
    QString k = QStringLiteral("43") + aamm;
    for (QChar c : cnpj)
        if (c.isLetterOrNumber())
            k += c;
    k += QLatin1String(modelo) + QString::number(serie).rightJustified(3, u'0')
        + QString::number(numero).rightJustified(9, u'0') + u'1' + QString::number(cnf).rightJustified(8, u'0');
    // Weights run 2 to 9 from the right and start over. For kCompany, 2511, model 55, series 1,
    // number 12 and cnf 1 the total is 464, which leaves 2 after division by 11, so the digit is
    // 9.
    int total = 0, weight = 2;
    for (qsizetype i = k.size() - 1; i >= 0; --i) {
        total += (k[i].unicode() - u'0') * weight;
        weight = weight == 9 ? 2 : weight + 1;
    }
    const int rest = total % 11;
    // A rest of 0 or 1 would give 11 or 10, which is no single digit, so both become 0.
    return k + QString::number(rest < 2 ? 0 : 11 - rest);
}

// The date and the key's 2511 agree on November 2025. The registered number is padded to six
// places, so 12 becomes 000012. A different cnf gives another key for the same number, which is
// how the tests make duplicates; leaving it alone repeats the key.
NoteRow note(qint64 numero, const char *tipo = "APROVADA", int serie = 1, const char *modelo = "55",
    const char *valor = "10,00", int cnf = 1)
{
    return NoteRow { key(kCompany, QStringLiteral("2511"), modelo, serie, numero, cnf),
        QString::number(numero).rightJustified(6, u'0'), QLatin1String(tipo), QDate(2025, 11, 10),
        QLatin1String(valor) };
}

QList<NoteRow> notes(std::initializer_list<qint64> numbers)
{
    QList<NoteRow> rows;
    for (qint64 n : numbers)
        rows << note(n);
    return rows;
}

const char *kindName(FindingKind k)
{
    // There is no default label, so a compiler that checks switches over enums can point out a
    // kind added later. The final return serves values outside the enum.
    switch (k) {
    case FindingKind::Missing:
        return "faltando";
    case FindingKind::CancelledOnly:
        return "cancelada";
    case FindingKind::Duplicate:
        return "duplicada";
    case FindingKind::OtherStatus:
        return "situação";
    case FindingKind::NumberMismatch:
        return "divergente";
    case FindingKind::StartsWithGap:
        return "início";
    }
    return "?";
}

// One line per finding: series, kind, range, text.
QStringList findingLines(const NumberingResult &r)
{
    QStringList out;
    // The range is written even for a single number, as in 8-8. The text is filled in last, so a
    // percent sign inside it cannot be taken for a placeholder.
    for (const NumberingFinding &f : r.findings)
        out << QStringLiteral("%1 %2 %3-%4 %5")
                   .arg(seriesKey(f.modelo, f.serie), QString::fromUtf8(kindName(f.kind)))
                   .arg(f.first)
                   .arg(f.last)
                   .arg(f.text);
    return out;
}

// One line per series: first..last, issued, missing, cancelled, approved total, look-back.
QStringList summaryLines(const NumberingResult &r)
{
    QStringList out;
    // A look-back of 0 prints as 0 and an absent one as a dash, so the two stay distinct. Totals
    // are brought to two decimals with a comma, whatever scale the values had.
    for (const SeriesSummary &s : r.series)
        out << QStringLiteral("%1 %2..%3 emitidos %4 faltam %5 canceladas %6 total %7 antes %8%9")
                   .arg(seriesKey(s.modelo, s.serie))
                   .arg(s.first)
                   .arg(s.last)
                   .arg(s.issued)
                   .arg(s.missing)
                   .arg(s.cancelled)
                   .arg(s.approvedTotal.rescaled(2).toPlainString(u','))
                   .arg(s.lastBefore ? QString::number(*s.lastBefore) : QStringLiteral("-"))
                   .arg(s.startsWithGap ? QStringLiteral(" com falta no início") : QString());
    return out;
}

using Hash = QHash<QString, qint64>;

} // namespace

// The macro specialises a Qt template, so it has to stand at global scope, outside the unnamed
// namespace and before the type is used as a test column.
Q_DECLARE_METATYPE(QList<Conferencia::NoteRow>)

class TestNumbering : public QObject
{
    Q_OBJECT
    TestServer m_server;
    // Opened in initTestCase and used by the tests that load from the database; those on rows in
    // memory do not touch it.
    SqlConnection *m_conn = nullptr;

    // A note row for the fixture: table, company, day, model, series,
    // number, status, value; NUMERO as given or the key's number.
    static QString insert(const char *table, const QString &cnpj, const QDate &day, const char *modelo, int serie,
        qint64 numero, const char *tipo, const char *valor, int cnf = 1, const QString &numeroText = {})
    {
        // The key takes its year and month from the row's own day, so DATA and CHAVE agree.
        const QString k = key(cnpj, day.toString(QStringLiteral("yyMM")), modelo, serie, numero, cnf);
        // Values are pasted between quotes, so callers must pass none that contains a quote. The
        // key fills two places, CHAVE and the XML, which lets a test match each document to its
        // note. The protocol holds the number without padding, as in P12.
        return QStringLiteral(
            "INSERT INTO tavrel.%1 (CNPJ, CHAVE, VALOR, TIPO, DATA, HORA, PROTOCOLO, NUMERO, RECIBO, XML)"
            " VALUES ('%2', '%3', '%4', '%5', '%6', '10:00:00', 'P%7', '%8', '-', '<nfeProc chave=\"%3\"/>')")
            .arg(QLatin1String(table), cnpj, k, QLatin1String(valor), QLatin1String(tipo), day.toString(Qt::ISODate))
            .arg(numero)
            .arg(numeroText.isNull() ? QString::number(numero).rightJustified(6, u'0') : numeroText);
    }

    static PeriodRows load(
        SqlConnection &c, Statements::NoteKind kind, const QString &cnpj, const QDate &start, const QDate &end)
    {
        return loadPeriod(c, Criteria { cnpj, kind, start, end });
    }

private slots:
    void initTestCase()
    {
        // The server has to run before its schema can be reset, and the schema has to exist before
        // the rows go in.
        m_server.start();
        m_server.writeSettings();
        m_conn = new SqlConnection(this);
        m_server.resetSchema();

        // November 2025 is the period. NF-e series 1: 1-3 in October, then
        // 4-20 on the nth, without 5-7, 9 only cancelled and 12 under two
        // keys. Series 2:
        // 1-3 in October, then from 6 (4 and 5 never issued), 9 denied, and
        // 10 in December. NFC-e series 1: 1-10 in October, 11-15 without 13,
        // 14 registered as 41. Another company fills every gap.
        const QDate oct(2025, 10, 20), nov(2025, 11, 1), dec(2025, 12, 2);
        QStringList sql;
        // Number 3 is cancelled, yet the tests expect a look-back of 3. If only approved notes
        // counted there, it would be 2 and 3 would be reported as missing.
        for (int n = 1; n <= 3; ++n)
            sql << insert("DETALHE_NOTA", kCompany, oct, "55", 1, n, n == 3 ? "CANCELADA" : "APROVADA", "1,00");
        for (int n = 4; n <= 20; ++n) {
            if (n >= 5 && n <= 7)
                continue;
            // Days are counted on from 1 November, so number 4 carries the 5th and number 20 the
            // 21st. Odd and even numbers use different decimal separators. The approved rows are
            // five odd ones at 100,50 and eight even ones at 1000.25, which with the 0,25 of the
            // second 12 give the 8504,75 expected for series 1.
            sql << insert("DETALHE_NOTA", kCompany, nov.addDays(n), "55", 1, n, n == 9 ? "CANCELADA" : "APROVADA",
                n % 2 ? "100,50" : "1000.25");
        }
        // The last argument changes cnf and so the key, which makes this a second note under
        // number 12 and not a repeated row.
        sql << insert("DETALHE_NOTA", kCompany, nov.addDays(12), "55", 1, 12, "APROVADA", "0,25", 2);
        // The December rows lie past the period's end. If the end date were ignored, series 1
        // would run to 21.
        sql << insert("DETALHE_NOTA", kCompany, dec, "55", 1, 21, "APROVADA", "1,00");
        for (int n = 1; n <= 3; ++n)
            sql << insert("DETALHE_NOTA", kCompany, oct, "55", 2, n, "APROVADA", "2,00");
        // These sit on the last day of the period, so they also prove that the end date is
        // included.
        for (int n = 6; n <= 9; ++n)
            sql << insert(
                "DETALHE_NOTA", kCompany, QDate(2025, 11, 30), "55", 2, n, n == 9 ? "DENEGADA" : "APROVADA", "3,00");
        sql << insert("DETALHE_NOTA", kCompany, dec, "55", 2, 10, "APROVADA", "2,00");
        for (int n = 1; n <= 15; ++n) {
            if (n == 13)
                continue;
            // Numbers from 11 fall on the first day of the period, which proves that the start
            // date is included. Only 14 passes its own registered number; the null string makes
            // the others use the key's.
            sql << insert("DETALHE_NOTA_NFCE", kCompany, n <= 10 ? oct : QDate(2025, 11, 1), "65", 1, n, "APROVADA",
                "5,5", 1, n == 14 ? QStringLiteral("41") : QString());
        }
        // The split at 30 gives the other company rows both before and inside November. If the
        // company were not filtered, the look-back would be 30 where the tests expect 3 or 10.
        for (int n = 1; n <= 50; ++n) {
            sql << insert("DETALHE_NOTA", kOther, n <= 30 ? oct : nov, "55", 1, n, "APROVADA", "9,00");
            sql << insert("DETALHE_NOTA", kOther, n <= 30 ? oct : nov, "55", 2, n, "APROVADA", "9,00");
            sql << insert("DETALHE_NOTA_NFCE", kOther, n <= 30 ? oct : nov, "65", 1, n, "APROVADA", "9,00");
        }
        m_server.execAll(sql);
        m_conn->open();
    }

    void checksTheTable_data()
    {
        QTest::addColumn<QList<NoteRow>>("rows");
        QTest::addColumn<Hash>("before");
        QTest::addColumn<QStringList>("findings");
        QTest::addColumn<QStringList>("summary");

        QTest::newRow("unbroken") << notes({ 3, 1, 2, 4 }) << Hash {} << QStringList {}
                                  << QStringList { "55/001 1..4 emitidos 4 faltam 0 canceladas 0 total 40,00 antes -" };
        // The missing numbers are 3 in 3-5, 1 at 8 and 1230 in 10-1239, together the 1234 of the
        // summary.
        QTest::newRow("gaps joined into ranges")
            << notes({ 1, 2, 6, 7, 9, 1240 }) << Hash {}
            << QStringList { "55/001 faltando 3-5 000003 a 000005 — 3 números", "55/001 faltando 8-8 000008 — 1 número",
                   "55/001 faltando 10-1239 000010 a 001239 — 1.230 números" }
            << QStringList { "55/001 1..1240 emitidos 6 faltam 1234 canceladas 0 total 60,00 antes -" };
        // A billion numbers apart: counted, never listed one by one.
        QTest::newRow("huge gap")
            << notes({ 1, 999999999 }) << Hash {}
            << QStringList { "55/001 faltando 2-999999998 000002 a 999999998 — 999.999.997 números" }
            << QStringList { "55/001 1..999999999 emitidos 2 faltam 999999997 canceladas 0 total 20,00 antes -" };

        // Number 3 has an approved and a cancelled row, so it gives no finding but still counts as
        // cancelled, next to 2. Its cancelled value of 7,00 stays out of the total.
        QList<NoteRow> cancelled = notes({ 1, 3 });
        cancelled << note(2, "CANCELADA") << note(3, "CANCELADA", 1, "55", "7,00");
        QTest::newRow("cancelled only, and cancelled then issued again")
            << cancelled << Hash {} << QStringList { "55/001 cancelada 2-2 000002 — somente cancelada" }
            << QStringList { "55/001 1..3 emitidos 3 faltam 0 canceladas 2 total 20,00 antes -" };

        // Issued counts distinct numbers while the total adds up rows: three numbers, but five
        // approved rows of 10,00 make 50,00. Number 2 is reported because its keys differ; number
        // 3 repeats the same key.
        QList<NoteRow> twice = notes({ 1, 2, 3 });
        twice << note(2, "APROVADA", 1, "55", "10,00", 7) << note(3);
        QTest::newRow("twice under two keys, a row repeated is no duplicate")
            << twice << Hash {}
            << QStringList { "55/001 duplicada 2-2 000002 — emitido 2 vezes, com chaves diferentes" }
            << QStringList { "55/001 1..3 emitidos 3 faltam 0 canceladas 0 total 50,00 antes -" };

        // Number 4 has an approved row and one with an empty status. Unlike a cancellation, the
        // odd status is reported although the number was approved.
        QList<NoteRow> other = notes({ 1, 4 });
        other << note(2, "DENEGADA") << note(3, "Cancelada") << note(4, "");
        // The status compares as the office's database does, without case.
        QTest::newRow("other statuses; a status in other letters is that status")
            << other << Hash {}
            << QStringList { "55/001 situação 2-2 000002 — situação \"DENEGADA\" (nem aprovada nem cancelada)",
                   "55/001 cancelada 3-3 000003 — somente cancelada",
                   "55/001 situação 4-4 000004 — sem situação registrada (nem aprovada nem cancelada)" }
            << QStringList { "55/001 1..4 emitidos 4 faltam 0 canceladas 1 total 20,00 antes -" };

        // With its last digit cut off, the key of 15 cannot be read, so that note belongs to no
        // series: its finding has an empty model and series, 15 counts as missing, and its 10,00
        // is not in the total. Notes 12 and 14 keep their place by their keys, whatever number was
        // registered.
        QList<NoteRow> mismatch = notes({ 11, 13 });
        NoteRow m = note(12);
        m.numero = QStringLiteral("000021");
        NoteRow unreadableNumber = note(14);
        unreadableNumber.numero = QStringLiteral("14A");
        NoteRow badKey = note(15);
        badKey.chave.chop(1);
        mismatch << m << unreadableNumber << badKey << note(16);
        QTest::newRow("the key's number counts")
            << mismatch << Hash {}
            << QStringList { QStringLiteral("/ divergente 15-15 Chave ilegível (%1): a nota de número 000015 fica fora "
                                            "da sequência")
                                 .arg(badKey.chave),
                   "55/001 divergente 12-12 Número registrado 000021 difere do número da chave 000012",
                   "55/001 divergente 14-14 Número registrado \"14A\" ilegível; vale o número da chave 000014",
                   "55/001 faltando 15-15 000015 — 1 número" }
            << QStringList { "55/001 11..16 emitidos 5 faltam 1 canceladas 0 total 50,00 antes -" };

        QTest::newRow("look-back: starts right after")
            << notes({ 4, 5 }) << Hash { { "55/001", 3 } } << QStringList {}
            << QStringList { "55/001 4..5 emitidos 2 faltam 0 canceladas 0 total 20,00 antes 3" };
        // The last number before the period is above the first one in it, so the difference is
        // negative and must not be read as a gap.
        QTest::newRow("look-back: overlapping numbers are no gap")
            << notes({ 4, 5 }) << Hash { { "55/001", 9 } } << QStringList {}
            << QStringList { "55/001 4..5 emitidos 2 faltam 0 canceladas 0 total 20,00 antes 9" };
        // The gap before the period sets the flag but is not added to the missing count, which
        // stays 0. Series 55/002 has a look-back but no notes here, so it gets no line at all.
        QTest::newRow("look-back: one number missing before")
            << notes({ 5, 6 }) << Hash { { "55/001", 3 }, { "55/002", 1 } }
            << QStringList { "55/001 início 4-4 Falta o número 000004 — 1 número antes do primeiro do período "
                             "(000005); o último "
                             "emitido antes dele é 000003" }
            << QStringList { "55/001 5..6 emitidos 2 faltam 0 canceladas 0 total 20,00 antes 3 com falta no início" };
        QTest::newRow("look-back: a range missing before")
            << notes({ 7 }) << Hash { { "55/001", 3 } }
            << QStringList { "55/001 início 4-6 Faltam os números 000004 a 000006 — 3 números antes do primeiro do "
                             "período "
                             "(000007); o último emitido antes dele é 000003" }
            << QStringList { "55/001 7..7 emitidos 1 faltam 0 canceladas 0 total 10,00 antes 3 com falta no início" };

        // Series 2 is added first, yet the expected lines are in order of model and series, so the
        // result must not follow the order of the rows. A look-back of 0 followed by number 1 is
        // no gap.
        QList<NoteRow> series;
        series << note(1, "APROVADA", 2) << note(3, "APROVADA", 2) << note(1) << note(2) << note(3)
               << note(1, "APROVADA", 1, "65") << note(4, "APROVADA", 1, "65");
        QTest::newRow("each model and series on its own")
            << series << Hash { { "55/002", 0 }, { "65/001", 5 } }
            << QStringList { "55/002 faltando 2-2 000002 — 1 número",
                   "65/001 faltando 2-3 000002 a 000003 — 2 números" }
            << QStringList { "55/001 1..3 emitidos 3 faltam 0 canceladas 0 total 30,00 antes -",
                   "55/002 1..3 emitidos 2 faltam 1 canceladas 0 total 20,00 antes 0",
                   "65/001 1..4 emitidos 2 faltam 2 canceladas 0 total 20,00 antes 5" };

        // A dot is the decimal separator in 10.25 but groups thousands in 1.000,00, where a comma
        // follows. Spaces around a value are ignored. The approved ones are 1234,50 + 10,25 +
        // 1000,00 + 0,01 = 2244,76.
        QList<NoteRow> values;
        values << note(1, "APROVADA", 1, "55", "1234,5") << note(2, "APROVADA", 1, "55", "10.25")
               << note(3, "APROVADA", 1, "55", "1.000,00") << note(4, "CANCELADA", 1, "55", "99,99")
               << note(5, "APROVADA", 1, "55", " 0,01 ") << note(6, "DENEGADA", 1, "55", "5,00");
        QTest::newRow("approved total with either separator")
            << values << Hash {}
            << QStringList { "55/001 cancelada 4-4 000004 — somente cancelada",
                   "55/001 situação 6-6 000006 — situação \"DENEGADA\" (nem aprovada nem cancelada)" }
            << QStringList { "55/001 1..6 emitidos 6 faltam 0 canceladas 1 total 2244,76 antes -" };

        // A look-back alone produces neither a finding nor a summary line.
        QTest::newRow("no notes") << QList<NoteRow> {} << Hash { { "55/001", 3 } } << QStringList {} << QStringList {};
    }
    void checksTheTable()
    {
        QFETCH(QList<NoteRow>, rows);
        QFETCH(Hash, before);
        QFETCH(QStringList, findings);
        QFETCH(QStringList, summary);
        const NumberingResult r = checkNumbering(rows, before);
        QCOMPARE(findingLines(r), findings);
        QCOMPARE(summaryLines(r), summary);
    }

    void duplicatesNameTheirKeys()
    {
        // The cancelled row has the same key as the first note. It must neither add a finding of
        // its own nor list that key twice, and the keys keep the order of the rows.
        const NoteRow a = note(12), b = note(12, "APROVADA", 1, "55", "1,00", 2);
        const NumberingResult r = checkNumbering({ a, b, note(12, "CANCELADA") }, {});
        QCOMPARE(r.findings.size(), 1);
        QCOMPARE(r.findings[0].kind, FindingKind::Duplicate);
        QCOMPARE(r.findings[0].chaves, (QStringList { a.chave, b.chave }));
    }

    void theFixturesPeriod()
    {
        const PeriodRows p
            = load(*m_conn, Statements::NoteKind::Nfe, kCompany, QDate(2025, 11, 1), QDate(2025, 11, 30));
        // Every status of both series in November, and nothing else.
        QCOMPARE(p.notes.size(), 15 + 4);
        // Notes and documents are parallel lists: the same index must mean the same note, which
        // the loop checks by key, XML and protocol.
        QCOMPARE(p.documents.size(), p.notes.size());
        for (int i = 0; i < p.notes.size(); ++i) {
            QCOMPARE(p.documents[i].chave, p.notes[i].chave);
            QCOMPARE(p.documents[i].document(), "<nfeProc chave=\"" + p.notes[i].chave.toLatin1() + "\"/>");
            QVERIFY(p.notes[i].data >= QDate(2025, 11, 1) && p.notes[i].data <= QDate(2025, 11, 30));
            // Reading the padded number as an integer drops its zeros, so 000012 matches P12.
            QCOMPARE(p.documents[i].protocolo, QStringLiteral("P%1").arg(p.notes[i].numero.toInt()));
        }
        // The whole hash is compared, so a series from the other document kind would fail here.
        QCOMPARE(p.lastBefore, (Hash { { "55/001", 3 }, { "55/002", 3 } }));

        const NumberingResult r = checkNumbering(p.notes, p.lastBefore);
        // Both keys are rebuilt from the values the fixture used, differing only in cnf and check
        // digit.
        const QString twelve = key(kCompany, QStringLiteral("2511"), "55", 1, 12),
                      twelveAgain = key(kCompany, QStringLiteral("2511"), "55", 1, 12, 2);
        QCOMPARE(findingLines(r),
            (QStringList { "55/001 faltando 5-7 000005 a 000007 — 3 números",
                "55/001 cancelada 9-9 000009 — somente cancelada",
                "55/001 duplicada 12-12 000012 — emitido 2 vezes, com chaves diferentes",
                "55/002 início 4-5 Faltam os números 000004 a 000005 — 2 números antes do primeiro do período "
                "(000006); o último emitido antes dele é 000003",
                "55/002 situação 9-9 000009 — situação \"DENEGADA\" (nem aprovada nem cancelada)" }));
        QCOMPARE(r.findings[2].chaves, (QStringList { twelve, twelveAgain }));
        // Series 1 starts right after the look-back's 3.
        QCOMPARE(summaryLines(r),
            (QStringList { "55/001 4..20 emitidos 14 faltam 3 canceladas 1 total 8504,75 antes 3",
                "55/002 6..9 emitidos 4 faltam 0 canceladas 0 total 9,00 antes 3 com falta no início" }));
    }

    void theFixturesNfce()
    {
        const PeriodRows p
            = load(*m_conn, Statements::NoteKind::Nfce, kCompany, QDate(2025, 11, 1), QDate(2025, 11, 30));
        // Four notes are left, 11, 12, 14 and 15, and at 5,5 each they make the 22,00 expected
        // below.
        QCOMPARE(p.notes.size(), 4);
        QCOMPARE(p.lastBefore, (Hash { { "65/001", 10 } }));
        const NumberingResult r = checkNumbering(p.notes, p.lastBefore);
        QCOMPARE(findingLines(r),
            (QStringList { "65/001 faltando 13-13 000013 — 1 número",
                "65/001 divergente 14-14 Número registrado 000041 difere do número da chave 000014" }));
        QCOMPARE(
            summaryLines(r), (QStringList { "65/001 11..15 emitidos 4 faltam 1 canceladas 0 total 22,00 antes 10" }));
    }

    void aPeriodStartingWithAGap()
    {
        // From the 8th: series 1's 4 falls before it, 5-7 were never issued.
        const PeriodRows p
            = load(*m_conn, Statements::NoteKind::Nfe, kCompany, QDate(2025, 11, 8), QDate(2025, 11, 30));
        QCOMPARE(p.lastBefore.value(QStringLiteral("55/001")), 4);
        const NumberingResult r = checkNumbering(p.notes, p.lastBefore);
        QCOMPARE(findingLines(r).first(),
            QStringLiteral("55/001 início 5-7 Faltam os números 000005 a 000007 — 3 números antes "
                           "do primeiro do período (000008); o último emitido antes dele é 000004"));
        // Number 4 now lies before the period, so its 1000,25 leaves the total: 8504,75 becomes
        // 7504,50. The numbers 5 to 7 move from missing to the gap at the start, so missing drops
        // from 3 to 0.
        QCOMPARE(summaryLines(r).first(),
            QStringLiteral("55/001 8..20 emitidos 13 faltam 0 canceladas 1 total 7504,50 antes 4 com falta no início"));
    }

    void theCompanyIsBoundNotSpliced_data()
    {
        QTest::addColumn<QString>("cnpj");
        // Pasted into a statement, this would turn the condition into one that is true for other
        // rows too.
        QTest::newRow("a quote") << kCompany + "' OR '1'='1";
        // Pasted in, this would match the real company and comment out the rest of its line. Bound
        // as a value, it equals no stored company, just like the unknown one in the next row.
        QTest::newRow("a comment") << kCompany + "'-- ";
        QTest::newRow("unknown") << QStringLiteral("00.000.000/0000-00");
    }
    void theCompanyIsBoundNotSpliced()
    {
        QFETCH(QString, cnpj);
        // The range covers every row of the fixture, so any match would show up among the notes.
        const PeriodRows p = load(*m_conn, Statements::NoteKind::Nfe, cnpj, QDate(2025, 1, 1), QDate(2025, 12, 31));
        QVERIFY(p.notes.isEmpty());
        // A period after the whole fixture puts its rows before the start, where a match could
        // only appear in the look-back. The first load cannot show that, since nothing precedes
        // January 2025.
        const PeriodRows later = load(*m_conn, Statements::NoteKind::Nfe, cnpj, QDate(2026, 1, 1), QDate(2026, 1, 31));
        QVERIFY(later.lastBefore.isEmpty());
    }
};

// No widget is used here, so an application without a GUI is enough and the tests run without a
// display.
QTEST_GUILESS_MAIN(TestNumbering)
#include "tst_numbering.moc"
