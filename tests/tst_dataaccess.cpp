/*
 * Exercises the data access classes against a database server that m_server starts, covering
 * placeholder parsing, typed reads, streamed results, failures, privileges and transactions. One
 * server lasts for the whole run, while the schema is reset and the shared connection reopened
 * before each test. Tests that need rows insert them through m_server or its admin connection,
 * then read through a SqlQuery on m_conn, which is given its SQL first, then its values, and then
 * open() or execute(). Failures arrive as exceptions, which a small helper turns into text to
 * compare.
 */
#include "CachedDataSet.h"
#include "Failure.h"
#include "PackedBlob.h"
#include "SqlConnection.h"
#include "SqlQuery.h"
#include "Statements.h"
#include "TestFiles.h"
#include "TestServer.h"
#include "untDm.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

// QTest runs the private slots in order of declaration. A slot ending in _data fills a table for
// the slot of the same name without that ending, which then runs once per table row, with init()
// before each run.
class TestDataAccess : public QObject
{
    Q_OBJECT
    TestServer m_server;
    // Created once and owned by this object as its parent. The queries in the tests share it, so
    // closing it inside a test affects each query still open on it.
    SqlConnection *m_conn = nullptr;

    // Returns the message of the Failure that f throws, or an empty string if f returns normally.
    // A test that looks for a fragment in the result therefore also fails when nothing was thrown.
    // Exceptions of other types are not caught here.
    QString failureOf(const std::function<void()> &f)
    {
        try {
            f();
        } catch (const Failure &e) {
            return e.message();
        }
        return {};
    }

private slots:
    // The connection's constructor is given no server details, so the server is started and its
    // settings are written before the connection is made.
    void initTestCase()
    {
        m_server.start();
        m_server.writeSettings();
        m_conn = new SqlConnection(this);
    }

    // close() comes before open() because a test may leave the connection in either state:
    // closingConnectionClosesQueriesNotCopies() ends with it closed, others with it open. The
    // schema is reset first, so no rows carry over from one test to the next.
    void init()
    {
        m_server.resetSchema();
        m_conn->close();
        m_conn->open();
    }

    // A placeholder becomes a question mark and its name is listed in upper case, once per
    // occurrence, because each question mark needs its own value: ":X + :x" gives "? + ?" with X
    // listed twice. Colons in quotes, comments and :: casts are left alone.
    void positionalPlaceholders_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("plain") << "a = :A and b=:b_2" << "a = ? and b=?" << QStringList{"A", "B_2"};
        QTest::newRow("repeated") << ":X + :x" << "? + ?" << QStringList{"X", "X"};
        QTest::newRow("single quotes") << "':A' = :B" << "':A' = ?" << QStringList{"B"};
        QTest::newRow("double quotes") << "\"x:A\" <> :B" << "\"x:A\" <> ?" << QStringList{"B"};
        // The backslash stops the quote after "it" from ending the string, so :A is still inside
        // it and only :B is replaced.
        QTest::newRow("escaped quote") << "'it\\'s :A' = :B" << "'it\\'s :A' = ?" << QStringList{"B"};
        QTest::newRow("doubled quote") << "'a'':A' = :B" << "'a'':A' = ?" << QStringList{"B"};
        QTest::newRow("line comment") << "-- :A\n:B" << "-- :A\n?" << QStringList{"B"};
        QTest::newRow("block comment") << "/* :A */ :B" << "/* :A */ ?" << QStringList{"B"};
        QTest::newRow("time literal and cast") << "x::int, '10:30:00'" << "x::int, '10:30:00'" << QStringList{};
        // With no closing quote the string runs to the end of the statement, so :A stays text and
        // no name is listed.
        QTest::newRow("unterminated quote") << "x = ':A" << "x = ':A" << QStringList{};
    }
    void positionalPlaceholders()
    {
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        QFETCH(QStringList, names);
        QStringList got;
        // The names come back in the order of the question marks, which is the order in which
        // values have to be bound.
        QCOMPARE(SqlQuery::positional(sql, &got), expected);
        QCOMPARE(got, names);
    }

    void readsEveryTypeExactly()
    {
        // The explicit length is needed because the array holds a zero byte, at which a plain C
        // string would end. The 30 bytes are 21 of the XML header, the three raw bytes and the
        // first six of the tag.
        QByteArray xml("<?xml version=\"1.0\"?>\x00\xff\xfe<nfeProc/>", 30);
        QSqlQuery ins(m_server.admin());
        ins.prepare(QStringLiteral("INSERT INTO tavrel.DETALHE_NOTA (CNPJ, CHAVE, VALOR, TIPO, DATA, HORA, NUMERO, XML)"
                                   " VALUES ('11.222.333/0001-81', 'K', '1234,5', 'APROVADA', '2026-02-28', '23:59:59', '000123', ?)"));
        ins.addBindValue(xml);
        QVERIFY(ins.exec());

        SqlQuery q(m_conn);
        // VALOR is stored with a decimal comma, so it is turned into a point before the cast:
        // '1234,5' becomes 1234.50, which reads as 123450 with two decimals. The cast of NUMERO
        // drops the leading zeros, so '000123' reads as 123.
        q.setSql(QStringLiteral("SELECT CNPJ, CAST(replace(VALOR, ',', '.') AS DECIMAL(10,2)) AS VALOR, DATA, HORA,"
                                " CAST(NUMERO AS DECIMAL) AS NUMERO, XML FROM tavrel.DETALHE_NOTA WHERE CNPJ = :CNPJ"));
        // The name is bound in lower case against :CNPJ in the SQL, so parameter names have to
        // match in any case. The field lookup below relies on the same for column names.
        q.bindText(QStringLiteral("cnpj"), QStringLiteral("11.222.333/0001-81"));
        q.open();
        QCOMPARE(q.recordCount(), 1);
        QCOMPARE(q.fieldByName(u"cnpj").asString(), QStringLiteral("11.222.333/0001-81"));
        QCOMPARE(q.fieldByName(u"VALOR").asDecimal(), Decimal(123450, 2));
        QCOMPARE(q.fieldByName(u"DATA").asDate(), QDate(2026, 2, 28));
        QCOMPARE(q.fieldByName(u"HORA").asString(), QStringLiteral("23:59:59"));
        QCOMPARE(q.fieldByName(u"NUMERO").asInteger(), qint64(123));
        QCOMPARE(q.fieldByName(u"XML").asBlob(), xml);
        // An unknown column has to throw rather than give an empty field, so that a misspelt name
        // cannot pass for a NULL.
        QVERIFY_THROWS_EXCEPTION(Failure, q.fieldByName(u"NOPE"));
    }

    void bindsDatesAndNumbers()
    {
        m_server.execAll({
            "INSERT INTO tavrel.DETALHE_NOTA (CNPJ, DATA, NUMERO) VALUES ('A', '2026-01-31', '000123')",
            "INSERT INTO tavrel.DETALHE_NOTA (CNPJ, DATA, NUMERO) VALUES ('A', '2026-02-01', '000124')",
            "INSERT INTO tavrel.DETALHE_NOTA (CNPJ, DATA, NUMERO) VALUES ('A', '2026-02-02', '000123')",
        });
        SqlQuery q(m_conn);
        // Both date bounds are inclusive. Only the first row passes: the second has number 124 and
        // the third lies a day after DATAF. The number is bound as 123 although the rows were
        // given '000123'.
        q.setSql(QStringLiteral("SELECT DATA FROM tavrel.DETALHE_NOTA WHERE DATA >= :DATAI AND DATA <= :DATAF"
                                " AND NUMERO = :NUMERO ORDER BY DATA"));
        q.bindDate(QStringLiteral("DATAI"), QDate(2026, 1, 31));
        q.bindDate(QStringLiteral("DATAF"), QDate(2026, 2, 1));
        q.bindNumber(QStringLiteral("NUMERO"), 123);
        q.open();
        QCOMPARE(q.recordCount(), 1);
        QCOMPARE(q.fieldByName(u"DATA").asDate(), QDate(2026, 1, 31));
    }

    // Each text would change the statement if it were pasted into the SQL. Bound as a value, it is
    // merely a login that matches no row.
    void hostileTextStaysAValue()
    {
        m_server.exec("INSERT INTO tavrel.ORVANE (LOGIN, SENHA, SITUACAO) VALUES ('A', 'B', 'ATIVO')");
        SqlQuery q(m_conn);
        q.setSql(QStringLiteral("SELECT LOGIN FROM tavrel.ORVANE WHERE LOGIN = :L AND SENHA = :S"));
        for (const QString &evil : {QStringLiteral("' OR '1'='1"), QStringLiteral("A' -- "), QStringLiteral("\" OR \"\"=\""),
                                    QStringLiteral("A'; DELETE FROM tavrel.ORVANE; --"), QStringLiteral(":S")}) {
            // The same query is bound and opened again without being closed, so each open() has to
            // use the new values. The text ":S" checks that a bound value is not itself searched
            // for placeholders.
            q.bindText(QStringLiteral("L"), evil);
            q.bindText(QStringLiteral("S"), evil);
            q.open();
            QVERIFY2(q.isEmpty(), qPrintable(evil));
        }
        // The row is still there, so the DELETE inside one of the texts never ran as a statement.
        QCOMPARE(m_server.scalar("SELECT COUNT(*) FROM tavrel.ORVANE").toInt(), 1);
    }

    // The search reads its rows as the server sends them; what it gets is
    // exactly what Qt's own buffered reading of the same statement gets,
    // NULLs, odd statuses, bad values and the largest documents included.
    void streamedSearchMatchesTheBufferedOne()
    {
        const QByteArray large = demoSample(QStringLiteral("nfe-100"));
        QByteArray huge = large;
        while (huge.size() < 6 * 1024 * 1024)
            huge += large; // grows the column's room well past its start
        // Random bytes stand for a document that is not text and hardly compresses.
        QByteArray binary(300, '\0');
        for (int i = 0; i < binary.size(); ++i)
            binary[i] = char(QRandomGenerator::global()->bounded(256));
        // The values of one inserted row, apart from its company and key. A null member is stored
        // as SQL NULL.
        struct Row
        {
            QVariant valor, tipo, data, hora, protocolo, numero, recibo, xml;
        };
        const QVariant null;
        // The checks at the end address rows 1 to 4 by their index in this list, so they count on
        // the search returning this order, from the latest date to the earliest. Row 1 has a NULL
        // document and row 2 an empty one, and the two must stay distinct.
        const QList<Row> rows{
            {"3690,01", "APROVADA", "2026-11-18", "14:32:05", "143253749248213", "048213", "R1", large},
            {null, "APROVADA", "2026-11-17", null, null, "1", null, null},
            {"10", "CANCELADA", "2026-11-16", "08:00:00", "P", null, "R3", QByteArray("")},
            {"123456789,00", "CANCELADA", "2026-11-15", "09:00:00", "P", "000000009", "R4", binary},
            {"abc", "APROVADA", "2026-11-14", "10:00:00", "P", "12a", "R5", huge},
            {"0,005", "APROVADA", "2026-11-13", "11:00:00", "P", "7", "R6", large + "<!-- outra -->"},
            // Statuses as the database's collation compares them.
            {"1", "aprovada", "2026-11-12", "11:00:00", "P", "8", "R7", null},
            {"1", " APROVADA", "2026-11-11", "11:00:00", "P", "9", "R8", null},
            {"1", "CANCELADA ", "2026-11-10", "11:00:00", "P", "10", "R9", null},
        };
        QSqlQuery ins(m_server.admin());
        ins.prepare(QStringLiteral("INSERT INTO tavrel.DETALHE_NOTA (CNPJ, CHAVE, VALOR, TIPO, DATA, HORA, PROTOCOLO,"
                                   " NUMERO, RECIBO, XML) VALUES ('C', ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const Row &r = rows[i];
            // A null is bound as a typed null of the column's kind. An empty QByteArray is not
            // null, so row 2 stores an empty document rather than NULL.
            for (const QVariant &v : {QVariant(QStringLiteral("K%1").arg(i)), r.valor, r.tipo, r.data, r.hora, r.protocolo,
                                      r.numero, r.recibo})
                ins.addBindValue(v.isNull() ? QVariant(QMetaType::fromType<QString>()) : v);
            ins.addBindValue(r.xml.isNull() ? QVariant(QMetaType::fromType<QByteArray>()) : r.xml);
            QVERIFY2(ins.exec(), qPrintable(ins.lastError().text()));
        }

        Statements::NoteCriteria criteria;
        criteria.status = Statements::NoteStatus::Both;
        criteria.start = QDate(2026, 11, 1);
        criteria.end = QDate(2026, 11, 30);
        SqlQuery q(m_conn);
        Statements::prepareNoteSearch(q, criteria);
        Statements::bindNoteCompany(q, QStringLiteral("C"));
        Tdm module;
        // The result comes with its cells already converted for the field definitions of
        // ClientDataSet. loadTyped() below takes cells in that form, so typed is checked first.
        const SqlConnection::Result streamed = q.fetch(module.ClientDataSet);
        QVERIFY(streamed.typed);

        // The same statement through Qt's driver, which stores the whole
        // result before the first row.
        QStringList names;
        QSqlQuery buffered(m_server.admin());
        // With this policy Qt hands numbers over as text, so decimals are not rounded through a
        // double before the comparison.
        buffered.setNumericalPrecisionPolicy(QSql::HighPrecision);
        QVERIFY(buffered.prepare(SqlQuery::positional(q.sql(), &names)));
        const QHash<QString, QVariant> values{{"CNPJ", "C"}, {"APROVADA", "APROVADA"}, {"CANCELADA", "CANCELADA"},
                                              {"DATAI", criteria.start}, {"DATAF", criteria.end}};
        // positional() lists upper-case names, one per question mark, so looking each up in turn
        // binds the values in the right order.
        for (const QString &n : names)
            buffered.addBindValue(values.value(n));
        QVERIFY2(buffered.exec(), qPrintable(buffered.lastError().text()));
        QStringList columns;
        for (int i = 0; i < buffered.record().count(); ++i)
            columns << buffered.record().fieldName(i);
        // The cells lie in one flat list, row after row: with 8 columns, column 3 of row 2 would
        // be at 2 * 8 + 3 = 19.
        QVector<QVariant> cells;
        int count = 0;
        while (buffered.next()) {
            for (int i = 0; i < columns.size(); ++i)
                cells << buffered.value(i);
            ++count;
        }
        QCOMPARE(streamed.columns, columns);
        QCOMPARE(streamed.rows, count);
        // The first six rows have exact statuses and dates in range, so they must be found; the
        // last three depend on the collation. Without this check two empty results would count as
        // equal.
        QVERIFY(count >= 6);

        DataSet mine, theirs;
        // Both sets get the same definitions before loading, so a difference can come only from
        // how the rows were read.
        mine.setFieldDefs(module.ClientDataSet->fieldDefs());
        theirs.setFieldDefs(module.ClientDataSet->fieldDefs());
        mine.loadTyped(QVector<QVariant>(streamed.cells), streamed.rows);
        theirs.load(columns, std::move(cells), count);
        for (int r = 0; r < count; ++r) {
            for (int c = 0; c < mine.fieldCount(); ++c) {
                const QString at = QStringLiteral("row %1, %2").arg(r).arg(mine.fieldDefs()[c].name);
                // Nulls are compared on their own, since a null and an empty value may show the
                // same text.
                QCOMPARE(mine.value(r, c).isNull(), theirs.value(r, c).isNull());
                QVERIFY2(mine.displayText(r, c) == theirs.displayText(r, c), qPrintable(at));
            }
            const Field xml = mine.field(r, u"XML");
            QCOMPARE(xml.asBlob(), theirs.field(r, u"XML").asBlob());
        }
        // Each document is kept packed, and comes back byte for byte.
        const PackedBlob kept = mine.field(4, u"XML").asPacked();
        // size() is the length of the document once unpacked. As huge is one document repeated, it
        // has to pack to less than a quarter of that.
        QCOMPARE(kept.size(), huge.size());
        QVERIFY2(kept.packedSize() < huge.size() / 4, qPrintable(QString::number(kept.packedSize())));
        QCOMPARE(kept.unpack(), huge);
        QCOMPARE(mine.field(3, u"XML").asBlob(), binary);
        QCOMPARE(mine.field(2, u"XML").asBlob(), QByteArray(""));
        QVERIFY(mine.field(1, u"XML").isNull());
    }

    // A server that dies while its rows are on the way fails the selection
    // with the client library's words, and nothing of it is kept.
    void serverKilledMidStream()
    {
        // 30000 rows of 8000 characters make about 240 MB, enough that rows are still on the way
        // when the server is killed at the first report.
        constexpr int Rows = 30000;
        m_server.exec(QStringLiteral("INSERT INTO tavrel.DETALHE_NOTA (CNPJ, NUMERO, XML) SELECT 'K', seq,"
                                     " REPEAT('x', 8000) FROM seq_1_to_%1").arg(Rows));
        SqlQuery q(m_conn);
        q.setSql(QStringLiteral("SELECT NUMERO, XML FROM tavrel.DETALHE_NOTA WHERE CNPJ = 'K'"));
        int received = 0;
        // The kill happens inside open(), at the first report of received rows. Later reports only
        // update the count, as received is no longer 0.
        const auto watch = connect(m_conn, &SqlConnection::rowsReceived, this, [&](int rows) {
            if (received == 0)
                m_server.kill();
            received = rows;
        });
        const QString failure = failureOf([&] { q.open(); });
        // The handler refers to local variables, so it must be cut off before they go out of
        // scope.
        disconnect(watch);
        QVERIFY2(received > 0, qPrintable(failure));
        QVERIFY2(received < Rows, qPrintable(QString::number(received)));
        QVERIFY2(failure.contains(QStringLiteral("Lost connection")) || failure.contains(QStringLiteral("gone away")),
                 qPrintable(failure));
        QVERIFY(!q.isOpen());
        // The server is shared by the whole run, so it has to be up again before the next init().
        m_server.start();
    }

    void failuresCarryServerTextAndLeaveSetClosed()
    {
        SqlQuery q(m_conn);
        q.setSql(QStringLiteral("SELECT 1 AS X"));
        // A successful open comes first, so the failed one below also has to discard the rows the
        // query already held.
        q.open();
        QVERIFY(!q.isEmpty());

        q.setSql(QStringLiteral("SELECT * FROM tavrel.NAO_EXISTE"));
        QVERIFY(failureOf([&] { q.open(); }).contains(QStringLiteral("NAO_EXISTE")));
        QVERIFY(!q.isOpen());
        QVERIFY(q.isEmpty());

        q.setSql(QStringLiteral("SELEC 1"));
        QVERIFY(failureOf([&] { q.open(); }).contains(QStringLiteral("SQL syntax")));

        // A placeholder without a bound value fails with its name in the message, instead of being
        // sent as NULL.
        q.setSql(QStringLiteral("SELECT :A AS X"));
        QVERIFY(failureOf([&] { q.open(); }).contains(QStringLiteral("'A'")));
    }

    void programAccountHasLeastPrivilege_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("update") << "UPDATE tavrel.ORVANE SET SITUACAO = 'ATIVO'";
        QTest::newRow("delete") << "DELETE FROM tavrel.DETALHE_NOTA";
        QTest::newRow("insert note") << "INSERT INTO tavrel.DETALHE_NOTA (CNPJ) VALUES ('x')";
        QTest::newRow("update log") << "UPDATE tavrel.LOG_CONTADOR SET USUARIO = 'x'";
        QTest::newRow("other schema") << "SELECT * FROM mysql.user";
        QTest::newRow("drop") << "DROP TABLE tavrel.LOG_CONTADOR";
    }
    // Each statement must be refused for lack of rights, not for another reason, hence the check
    // for "denied". Inserting into LOG_CONTADOR is not in the table because the program may do
    // that, as transactionCommitsOrRollsBack() shows.
    void programAccountHasLeastPrivilege()
    {
        QFETCH(QString, sql);
        SqlQuery q(m_conn);
        q.setSql(sql);
        QVERIFY(failureOf([&] { q.execute(); }).contains(QStringLiteral("denied")));
    }

    void transactionCommitsOrRollsBack()
    {
        SqlQuery q(m_conn);
        q.setSql(QStringLiteral("INSERT INTO tavrel.LOG_CONTADOR (USUARIO) VALUES (:U)"));
        q.bindText(QStringLiteral("U"), QStringLiteral("KEEP"));
        m_conn->startTransaction();
        q.execute();
        m_conn->commit();

        q.bindText(QStringLiteral("U"), QStringLiteral("DROP"));
        m_conn->startTransaction();
        q.execute();
        m_conn->rollback();

        // GROUP_CONCAT joins the users of all rows, so a result of just KEEP proves both that the
        // first insert was kept and that the second left nothing.
        QCOMPARE(m_server.scalar("SELECT GROUP_CONCAT(USUARIO) FROM tavrel.LOG_CONTADOR").toString(), QStringLiteral("KEEP"));
    }

    void closingConnectionClosesQueriesNotCopies()
    {
        SqlQuery src(m_conn);
        src.setSql(QStringLiteral("SELECT '1234.5' AS VALOR, 'x' AS EXTRA"));
        CachedDataSet copy(&src);
        copy.setFieldDefs({FieldDef{QStringLiteral("VALOR"), FieldType::Decimal, 12, 2, QStringLiteral("#,###,##0.00")}});
        // Opening the copy runs the source query, takes over its rows and leaves the source
        // closed. The text '1234.5' becomes a decimal with two places, shown as 1.234,50; the
        // column EXTRA has no definition and does not stop the copy.
        copy.open();
        QVERIFY(!src.isOpen());
        QCOMPARE(copy.recordCount(), 1);
        QCOMPARE(copy.displayText(0, 0), QStringLiteral("1.234,50"));

        SqlQuery other(m_conn);
        other.setSql(QStringLiteral("SELECT 1 AS X"));
        other.open();
        // Closing the connection closes the query that reads through it, but not the copy, which
        // holds its own rows. Opening the query again then has to fail rather than reconnect
        // silently.
        m_conn->close();
        QVERIFY(!other.isOpen());
        QVERIFY(copy.isOpen());
        QVERIFY(failureOf([&] { other.open(); }).contains(QStringLiteral("fechada")));
    }

    void cachedCopyMissingColumnStaysClosed()
    {
        SqlQuery src(m_conn);
        src.setSql(QStringLiteral("SELECT 1 AS X"));
        CachedDataSet copy(&src);
        // The source has no column Y, so the copy must fail as a whole instead of opening with an
        // empty field.
        copy.setFieldDefs({FieldDef{QStringLiteral("Y")}});
        QVERIFY(!failureOf([&] { copy.open(); }).isEmpty());
        QVERIFY(!copy.isOpen());
        QVERIFY(copy.isEmpty());
    }

    void navigation()
    {
        SqlQuery q(m_conn);
        // A query that was never opened counts as empty and at its end, so a loop over it does
        // nothing.
        QVERIFY(q.isEmpty());
        QVERIFY(q.eof());
        q.setSql(QStringLiteral("SELECT 1 AS N UNION ALL SELECT 2 UNION ALL SELECT 3"));
        q.open();
        QStringList seen;
        for (q.first(); !q.eof(); q.next())
            seen << q.fieldByName(u"N").asString();
        QCOMPARE(seen, (QStringList{"1", "2", "3"}));
        // A result without rows still leaves the query open, unlike a failed one; isOpen() is what
        // tells the two apart.
        q.setSql(QStringLiteral("SELECT 1 AS N FROM DUAL WHERE 1 = 0"));
        q.open();
        QVERIFY(q.isOpen());
        QVERIFY(q.isEmpty());
        QCOMPARE(q.recordCount(), 0);
    }
};

// No test here needs a window, so a core application is enough. The .moc file is included below
// because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestDataAccess)
#include "tst_dataaccess.moc"
