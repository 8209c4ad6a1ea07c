#include "CachedDataSet.h"
#include "Failure.h"
#include "SqlConnection.h"
#include "SqlQuery.h"
#include "TestServer.h"

#include <QSqlQuery>
#include <QTest>

class TestDataAccess : public QObject
{
    Q_OBJECT
    TestServer m_server;
    SqlConnection *m_conn = nullptr;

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
    void initTestCase()
    {
        m_server.start();
        m_server.writeSettings();
        m_conn = new SqlConnection(this);
    }

    void init()
    {
        m_server.resetSchema();
        m_conn->close();
        m_conn->open();
    }

    void positionalPlaceholders_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("plain") << "a = :A and b=:b_2" << "a = ? and b=?" << QStringList{"A", "B_2"};
        QTest::newRow("repeated") << ":X + :x" << "? + ?" << QStringList{"X", "X"};
        QTest::newRow("single quotes") << "':A' = :B" << "':A' = ?" << QStringList{"B"};
        QTest::newRow("double quotes") << "\"x:A\" <> :B" << "\"x:A\" <> ?" << QStringList{"B"};
        QTest::newRow("escaped quote") << "'it\\'s :A' = :B" << "'it\\'s :A' = ?" << QStringList{"B"};
        QTest::newRow("doubled quote") << "'a'':A' = :B" << "'a'':A' = ?" << QStringList{"B"};
        QTest::newRow("line comment") << "-- :A\n:B" << "-- :A\n?" << QStringList{"B"};
        QTest::newRow("block comment") << "/* :A */ :B" << "/* :A */ ?" << QStringList{"B"};
        QTest::newRow("time literal and cast") << "x::int, '10:30:00'" << "x::int, '10:30:00'" << QStringList{};
        QTest::newRow("unterminated quote") << "x = ':A" << "x = ':A" << QStringList{};
    }
    void positionalPlaceholders()
    {
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        QFETCH(QStringList, names);
        QStringList got;
        QCOMPARE(SqlQuery::positional(sql, &got), expected);
        QCOMPARE(got, names);
    }

    void readsEveryTypeExactly()
    {
        QByteArray xml("<?xml version=\"1.0\"?>\x00\xff\xfe<nfeProc/>", 30);
        QSqlQuery ins(m_server.admin());
        ins.prepare(QStringLiteral("INSERT INTO tavrel.DETALHE_NOTA (CNPJ, CHAVE, VALOR, TIPO, DATA, HORA, NUMERO, XML)"
                                   " VALUES ('11.222.333/0001-81', 'K', '1234,5', 'APROVADA', '2026-02-28', '23:59:59', '000123', ?)"));
        ins.addBindValue(xml);
        QVERIFY(ins.exec());

        SqlQuery q(m_conn);
        q.setSql(QStringLiteral("SELECT CNPJ, CAST(replace(VALOR, ',', '.') AS DECIMAL(10,2)) AS VALOR, DATA, HORA,"
                                " CAST(NUMERO AS DECIMAL) AS NUMERO, XML FROM tavrel.DETALHE_NOTA WHERE CNPJ = :CNPJ"));
        q.bindText(QStringLiteral("cnpj"), QStringLiteral("11.222.333/0001-81"));
        q.open();
        QCOMPARE(q.recordCount(), 1);
        QCOMPARE(q.fieldByName(u"cnpj").asString(), QStringLiteral("11.222.333/0001-81"));
        QCOMPARE(q.fieldByName(u"VALOR").asDecimal(), Decimal(123450, 2));
        QCOMPARE(q.fieldByName(u"DATA").asDate(), QDate(2026, 2, 28));
        QCOMPARE(q.fieldByName(u"HORA").asString(), QStringLiteral("23:59:59"));
        QCOMPARE(q.fieldByName(u"NUMERO").asInteger(), qint64(123));
        QCOMPARE(q.fieldByName(u"XML").asBlob(), xml);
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
        q.setSql(QStringLiteral("SELECT DATA FROM tavrel.DETALHE_NOTA WHERE DATA >= :DATAI AND DATA <= :DATAF"
                                " AND NUMERO = :NUMERO ORDER BY DATA"));
        q.bindDate(QStringLiteral("DATAI"), QDate(2026, 1, 31));
        q.bindDate(QStringLiteral("DATAF"), QDate(2026, 2, 1));
        q.bindNumber(QStringLiteral("NUMERO"), 123);
        q.open();
        QCOMPARE(q.recordCount(), 1);
        QCOMPARE(q.fieldByName(u"DATA").asDate(), QDate(2026, 1, 31));
    }

    void hostileTextStaysAValue()
    {
        m_server.exec("INSERT INTO tavrel.ORVANE (LOGIN, SENHA, SITUACAO) VALUES ('A', 'B', 'ATIVO')");
        SqlQuery q(m_conn);
        q.setSql(QStringLiteral("SELECT LOGIN FROM tavrel.ORVANE WHERE LOGIN = :L AND SENHA = :S"));
        for (const QString &evil : {QStringLiteral("' OR '1'='1"), QStringLiteral("A' -- "), QStringLiteral("\" OR \"\"=\""),
                                    QStringLiteral("A'; DELETE FROM tavrel.ORVANE; --"), QStringLiteral(":S")}) {
            q.bindText(QStringLiteral("L"), evil);
            q.bindText(QStringLiteral("S"), evil);
            q.open();
            QVERIFY2(q.isEmpty(), qPrintable(evil));
        }
        QCOMPARE(m_server.scalar("SELECT COUNT(*) FROM tavrel.ORVANE").toInt(), 1);
    }

    void failuresCarryServerTextAndLeaveSetClosed()
    {
        SqlQuery q(m_conn);
        q.setSql(QStringLiteral("SELECT 1 AS X"));
        q.open();
        QVERIFY(!q.isEmpty());

        q.setSql(QStringLiteral("SELECT * FROM tavrel.NAO_EXISTE"));
        QVERIFY(failureOf([&] { q.open(); }).contains(QStringLiteral("NAO_EXISTE")));
        QVERIFY(!q.isOpen());
        QVERIFY(q.isEmpty());

        q.setSql(QStringLiteral("SELEC 1"));
        QVERIFY(failureOf([&] { q.open(); }).contains(QStringLiteral("SQL syntax")));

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

        QCOMPARE(m_server.scalar("SELECT GROUP_CONCAT(USUARIO) FROM tavrel.LOG_CONTADOR").toString(), QStringLiteral("KEEP"));
    }

    void closingConnectionClosesQueriesNotCopies()
    {
        SqlQuery src(m_conn);
        src.setSql(QStringLiteral("SELECT '1234.5' AS VALOR, 'x' AS EXTRA"));
        CachedDataSet copy(&src);
        copy.setFieldDefs({FieldDef{QStringLiteral("VALOR"), FieldType::Decimal, 12, 2, QStringLiteral("#,###,##0.00")}});
        copy.open();
        QVERIFY(!src.isOpen());
        QCOMPARE(copy.recordCount(), 1);
        QCOMPARE(copy.displayText(0, 0), QStringLiteral("1.234,50"));

        SqlQuery other(m_conn);
        other.setSql(QStringLiteral("SELECT 1 AS X"));
        other.open();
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
        copy.setFieldDefs({FieldDef{QStringLiteral("Y")}});
        QVERIFY(!failureOf([&] { copy.open(); }).isEmpty());
        QVERIFY(!copy.isOpen());
        QVERIFY(copy.isEmpty());
    }

    void navigation()
    {
        SqlQuery q(m_conn);
        QVERIFY(q.isEmpty());
        QVERIFY(q.eof());
        q.setSql(QStringLiteral("SELECT 1 AS N UNION ALL SELECT 2 UNION ALL SELECT 3"));
        q.open();
        QStringList seen;
        for (q.first(); !q.eof(); q.next())
            seen << q.fieldByName(u"N").asString();
        QCOMPARE(seen, (QStringList{"1", "2", "3"}));
        q.setSql(QStringLiteral("SELECT 1 AS N FROM DUAL WHERE 1 = 0"));
        q.open();
        QVERIFY(q.isOpen());
        QVERIFY(q.isEmpty());
        QCOMPARE(q.recordCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestDataAccess)
#include "tst_dataaccess.moc"
