#include "Failure.h"
#include "Settings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

class TestSettings : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    QString write(const QByteArray &content)
    {
        const QString path = m_dir.filePath(QStringLiteral("t.ini"));
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content);
        f.close();
        qputenv("TAVREL_SETTINGS", path.toUtf8());
        return path;
    }

private slots:
    void readsEveryKeyWithDefaults()
    {
        write("[database]\nhost=db.example.com\nuser=app\npassword=\"p;a#s=s\"\nssl_ca=/etc/ca.pem\n"
              "[network]\necho_host=echo.example.com:8080\nportal_base=https://portal.example.com\n");
        const Settings s = Settings::load();
        QCOMPARE(s.dbHost, QStringLiteral("db.example.com"));
        QCOMPARE(s.dbPort, 3306);
        QCOMPARE(s.dbName, QStringLiteral("tavrel"));
        QCOMPARE(s.dbUser, QStringLiteral("app"));
        QCOMPARE(s.dbPassword, QStringLiteral("p;a#s=s"));
        QCOMPARE(s.sslCa, QStringLiteral("/etc/ca.pem"));
        QVERIFY(s.sslCert.isEmpty());
        QCOMPARE(s.echoHost, QStringLiteral("echo.example.com:8080"));
        QCOMPARE(s.portalBase, QStringLiteral("https://portal.example.com"));
    }

    void refusesBadFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("create");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << QByteArray() << false << "não encontrado";
        QTest::newRow("no host") << QByteArray("[database]\nuser=app\n") << true << "database/host";
        QTest::newRow("no user") << QByteArray("[database]\nhost=h\n") << true << "database/user";
        QTest::newRow("bad port") << QByteArray("[database]\nhost=h\nuser=u\nport=abc\n") << true << "Porta";
        QTest::newRow("port out of range") << QByteArray("[database]\nhost=h\nuser=u\nport=70000\n") << true << "Porta";
    }
    void refusesBadFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, create);
        QFETCH(QString, reason);
        const QString path = write(content);
        if (!create)
            QFile::remove(path);
        try {
            Settings::load();
            QFAIL("no failure");
        } catch (const Failure &f) {
            QVERIFY2(f.message().contains(reason), qPrintable(f.message()));
        }
    }

    void unreadableFileIsReported()
    {
        if (geteuid() == 0)
            QSKIP("root reads every file; permissions cannot be tested as root");
        const QString path = write("[database]\nhost=h\nuser=u\n");
        QFile::setPermissions(path, QFileDevice::WriteOwner);
        QVERIFY_THROWS_EXCEPTION(Failure, Settings::load());
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
