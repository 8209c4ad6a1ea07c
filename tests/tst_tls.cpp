// The connection to the database over TLS: with the server's CA set the
// sign-in works and the link is encrypted; with another CA, or without TLS
// settings, a server that insists on TLS is not reached; with the CA set, a
// server that offers no TLS is not used in plain text. Certificates are made
// here with openssl, never kept.
#include "Failure.h"
#include "SqlConnection.h"
#include "SqlQuery.h"
#include "TestFiles.h"
#include "TestServer.h"

#include <QTemporaryDir>
#include <QTest>

class TestTls : public QObject
{
    Q_OBJECT
    QTemporaryDir m_certs;
    TestServer m_server;

    QString tryConnect(const QMap<QString, QString> &tls, QString *cipher = nullptr)
    {
        m_server.writeSettings(tls);
        SqlConnection c;
        try {
            c.open();
            SqlQuery q(&c);
            q.setSql(QStringLiteral("SHOW SESSION STATUS LIKE 'Ssl_cipher'"));
            q.open();
            if (cipher)
                *cipher = q.fieldByName(u"Value").asString();
            return {};
        } catch (const Failure &f) {
            return f.message();
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(makeServerAuthority(m_certs.path(), QStringLiteral("good")));
        QVERIFY(makeServerAuthority(m_certs.path(), QStringLiteral("other")));
        m_server.setExtraArgs({"--ssl-ca=" + m_certs.filePath("good-ca.pem"), "--ssl-cert=" + m_certs.filePath("good-server.pem"),
                               "--ssl-key=" + m_certs.filePath("good-server.key"), "--require-secure-transport=ON"});
        m_server.start();
    }

    void rightAuthorityConnectsEncrypted()
    {
        QString cipher;
        const QString error = tryConnect({{"database/ssl_ca", m_certs.filePath("good-ca.pem")}}, &cipher);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(!cipher.isEmpty(), "the session is not encrypted");
    }

    void otherAuthorityIsRefused()
    {
        const QString error = tryConnect({{"database/ssl_ca", m_certs.filePath("other-ca.pem")}});
        QVERIFY2(!error.isEmpty(), "a server with a certificate from another CA was accepted");
    }

    void withoutTlsTheServerRefuses()
    {
        const QString error = tryConnect({});
        QVERIFY2(!error.isEmpty(), "a plain connection reached a server that requires TLS");
    }

    void withCaAServerWithoutTlsIsRefused()
    {
        TestServer plain;
        plain.setExtraArgs({"--skip-ssl"});
        plain.start();
        plain.writeSettings({{"database/ssl_ca", m_certs.filePath("good-ca.pem")}});
        SqlConnection c;
        QString error;
        try {
            c.open();
        } catch (const Failure &f) {
            error = f.message();
        }
        QVERIFY2(error.contains(QStringLiteral("cifrada (TLS)")), qPrintable("plain connection used: " + error));
        QVERIFY(!c.isOpen());
    }
};

QTEST_GUILESS_MAIN(TestTls)
#include "tst_tls.moc"
