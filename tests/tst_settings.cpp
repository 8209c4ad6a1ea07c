/*
 * Checks what Settings::load() makes of an ini file, and for which files it throws a Failure
 * instead. Each test has write() put its text into a fresh file in one temporary directory and
 * name that file in the TAVREL_SETTINGS environment variable, which is how load() finds it. That
 * variable is state shared by the whole process, so a test must call write() before load(), and a
 * load() reads the file written last. The table-driven tests take their rows from the _data slot
 * of the same name.
 */
#include "Failure.h"
#include "Settings.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

class TestSettings : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    // Raised by one before each use, so the names run t1.ini, t2.ini and on through all tests of a
    // run, which share one TestSettings object.
    int m_files = 0;

    // Each file under a new name: nothing read before can stand in for it.
    QString write(const QByteArray &content)
    {
        const QString path = m_dir.filePath(QStringLiteral("t%1.ini").arg(++m_files));
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content);
        f.close();
        // load() is given no path, so this variable leads it to the file. It stays set after the
        // test ends, until the next write().
        qputenv("TAVREL_SETTINGS", path.toUtf8());
        return path;
    }

private slots:
    // The first file leaves out the port, the database name, the client certificate and the
    // sections xml and sped, so one load shows read values and defaults side by side. The object s
    // keeps these values while further files are written and loaded below.
    void readsEveryKeyWithDefaults()
    {
        write("[database]\nhost=db.example.com\nuser=app\npassword=\"p;a#s=s\"\nssl_ca=/etc/ca.pem\n"
              "[network]\necho_host=echo.example.com:8080\nportal_base=https://portal.example.com\n"
              "[security]\nicp_roots_dir=/etc/icp-brasil\n");
        const Settings s = Settings::load();
        QCOMPARE(s.dbHost, QStringLiteral("db.example.com"));
        QCOMPARE(s.dbPort, 3306);
        QCOMPARE(s.dbName, QStringLiteral("tavrel"));
        QCOMPARE(s.dbUser, QStringLiteral("app"));
        // The surrounding pair of quotes is gone, while the semicolon, the hash and the second
        // equals sign inside it have neither ended the value nor begun a comment.
        QCOMPARE(s.dbPassword, QStringLiteral("p;a#s=s"));
        QCOMPARE(s.sslCa, QStringLiteral("/etc/ca.pem"));
        QVERIFY(s.sslCert.isEmpty());
        QCOMPARE(s.echoHost, QStringLiteral("echo.example.com:8080"));
        QCOMPARE(s.portalBase, QStringLiteral("https://portal.example.com"));
        QCOMPARE(s.icpRootsDir, QStringLiteral("/etc/icp-brasil"));
        // Without an [xml] section the pause is 100. The loop then takes both ends of the accepted
        // range, 0 and 1000; refusesBadFiles has -1 and 1001, one step outside it.
        QCOMPARE(s.xmlPauseMs, 100);
        for (const int pause : {0, 1000}) {
            write("[database]\nhost=h\nuser=u\n[xml]\npausa_ms=" + QByteArray::number(pause) + "\n");
            QCOMPARE(Settings::load().xmlPauseMs, pause);
        }
        // Still the first file's settings, where the key is absent: the rule is off unless the
        // next file's 1 turns it on.
        QVERIFY(!s.spedFcpInIcms);
        write("[database]\nhost=h\nuser=u\n[sped]\nfcp_no_icms=1\n");
        QVERIFY(Settings::load().spedFcpInIcms);
    }

    // Every value is read as the one text written after '=': only blanks
    // around it go, and a pair of double quotes around it.
    void valuesAsTyped_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("password");
        // Qt's own ini format would read an unquoted comma as a list of two values; here it is
        // plain text.
        QTest::newRow("comma") << QByteArray("password=a,b") << "a,b";
        QTest::newRow("comma and blank") << QByteArray("password=a, b") << "a, b";
        QTest::newRow("trailing comma") << QByteArray("password=ab,") << "ab,";
        QTest::newRow("semicolon") << QByteArray("password=a;b") << "a;b";
        QTest::newRow("equals sign") << QByteArray("password=a=b") << "a=b";
        QTest::newRow("double quote inside") << QByteArray("password=a\"b") << "a\"b";
        // This one character is both first and last in the value, yet no pair. Stripping quotes by
        // looking at the two ends alone, without asking for two characters, would leave an empty
        // password.
        QTest::newRow("lone double quote") << QByteArray("password=\"") << "\"";
        QTest::newRow("double quote first") << QByteArray("password=\"ab") << "\"ab";
        QTest::newRow("single quotes") << QByteArray("password='a,b'") << "'a,b'";
        QTest::newRow("quoted comma") << QByteArray("password=\"a,b\"") << "a,b";
        QTest::newRow("quoted semicolon and hash") << QByteArray("password=\"p;a#s=s\"") << "p;a#s=s";
        // Blanks are trimmed outside the quotes only, and not once more after the quotes are taken
        // off.
        QTest::newRow("quoted blanks kept") << QByteArray("password=\"  a b  \"") << "  a b  ";
        QTest::newRow("blanks around dropped") << QByteArray("password=   a b   ") << "a b";
        QTest::newRow("tab around dropped") << QByteArray("password=\tab\t") << "ab";
        QTest::newRow("blanks around the equals sign") << QByteArray("password = ab") << "ab";
        // Just one pair goes: from two quotes on either side of ab, one on either side remains.
        QTest::newRow("quotes kept inside quotes") << QByteArray("password=\"\"ab\"\"") << "\"ab\"";
        // A backslash escapes nothing, so it stays in the password together with the quote after
        // it.
        QTest::newRow("no escapes inside quotes") << QByteArray("password=\"a\\\"b\"") << "a\\\"b";
        QTest::newRow("backslash") << QByteArray("password=a\\b") << "a\\b";
        QTest::newRow("backslash and n") << QByteArray("password=a\\nb") << "a\\nb";
        QTest::newRow("hash inside") << QByteArray("password=a#b") << "a#b";
        // A semicolon begins a comment only as the first thing on a line, as in the comment rows
        // of fileShape; after the equals sign it belongs to the value.
        QTest::newRow("semicolon first") << QByteArray("password=;ab") << ";ab";
        QTest::newRow("percent") << QByteArray("password=a%20b") << "a%20b";
        // Qt's own ini format uses this notation for a stored byte array. It has to come through
        // as typed text.
        QTest::newRow("at sign first") << QByteArray("password=@ByteArray(ab)") << "@ByteArray(ab)";
        QTest::newRow("accents") << QByteArray("password=ação,1") << "ação,1";
        QTest::newRow("all of them") << QByteArray("password=a,b;c=d\"e") << "a,b;c=d\"e";
        QTest::newRow("quoted, blanks and comma") << QByteArray("password=\"  a,b  \"") << "  a,b  ";
        QTest::newRow("empty") << QByteArray("password=") << "";
        QTest::newRow("empty quotes") << QByteArray("password=\"\"") << "";
        // The test adds the line feed itself, so this line ends in CR LF and the CR must not
        // become part of the password.
        QTest::newRow("windows line end") << QByteArray("password=a,b\r") << "a,b";
    }
    // Puts the row's line between host and user, with another section behind them. A value that
    // swallowed the next line or cut the file short would thus show in dbUser or echoHost, even
    // where the password came out right.
    void valuesAsTyped()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, password);
        // The keys after it are still read, whatever the value holds.
        write("[database]\nhost=h\n" + line + "\nuser=app\n[network]\necho_host=e:1\n");
        const Settings s = Settings::load();
        QCOMPARE(s.dbPassword, password);
        QCOMPARE(s.dbUser, QStringLiteral("app"));
        QCOMPARE(s.echoHost, QStringLiteral("e:1"));
    }

    // What the program writes through QSettings in this format reads back
    // as written, whatever the value holds.
    void writtenValuesReadBack_data()
    {
        QTest::addColumn<QString>("password");
        for (const char *p : {"a,b", "a;b", "a=b", "a\"b", "\"ab\"", "  a b  ", "a\\b", "@ByteArray(ab)", "ação,1", ""})
            QTest::newRow(p) << QString::fromUtf8(p);
    }
    void writtenValuesReadBack()
    {
        QFETCH(QString, password);
        // The file starts empty; the call is made for its path and for pointing TAVREL_SETTINGS at
        // it, so that QSettings below writes the very file load() reads.
        const QString path = write(QByteArray());
        {
            // The block ends the QSettings object before load() runs, and sync() with the status
            // check makes a failed write show here and not as a wrong value later.
            QSettings ini(path, Settings::fileFormat());
            ini.setValue(QStringLiteral("database/host"), QStringLiteral("h"));
            ini.setValue(QStringLiteral("database/password"), password);
            ini.setValue(QStringLiteral("database/user"), QStringLiteral("app"));
            ini.setValue(QStringLiteral("network/echo_host"), QStringLiteral("e:1"));
            ini.sync();
            QCOMPARE(ini.status(), QSettings::NoError);
        }
        const Settings s = Settings::load();
        QCOMPARE(s.dbPassword, password);
        QCOMPARE(s.dbUser, QStringLiteral("app"));
        QCOMPARE(s.echoHost, QStringLiteral("e:1"));
    }

    // The file's shape: sections, comments, blank lines, a byte-order mark.
    void fileShape_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("port");
        QTest::newRow("as the demo writes it")
            << QByteArray("[database]\nhost=127.0.0.1\nport=3307\nname=tavrel\nuser=app\npassword=\"Ab12,Cd;34\"\n"
                          "[network]\necho_host=\nportal_base=https://www.nfe.fazenda.gov.br\n")
            << "127.0.0.1" << "Ab12,Cd;34" << 3307;
        // Covers a comment before the first section, a line of blanks only and an indented
        // comment. The password in that comment must stay unread, hence the empty one expected;
        // 3306 is the default for a file without a port.
        QTest::newRow("comments and blank lines")
            << QByteArray("; the office's server\n\n[database]\n# host=other\nhost=h\n   \nuser=app\n  ; password=x\n")
            << "h" << "" << 3306;
        // These three bytes are the UTF-8 byte-order mark. Left in place they would stand before
        // the bracket, and the first line would not read as a section.
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[database]\nhost=h\nuser=app\npassword=a,b\n") << "h"
                                         << "a,b" << 3306;
        QTest::newRow("windows line ends") << QByteArray("[database]\r\nhost=h\r\nuser=app\r\nport=3310\r\n") << "h" << ""
                                           << 3310;
        QTest::newRow("blanks in the section line") << QByteArray("[ database ]\nhost=h\nuser=app\n") << "h" << ""
                                                    << 3306;
        QTest::newRow("the last of two wins") << QByteArray("[database]\nhost=a\nhost=b\nuser=app\n") << "b" << ""
                                              << 3306;
        QTest::newRow("keys of another section are not these")
            << QByteArray("[database]\nhost=h\nuser=app\n[other]\npassword=x\nport=1\n") << "h" << "" << 3306;
        // The quotes have to come off before the text is turned into a number.
        QTest::newRow("quoted port") << QByteArray("[database]\nhost=h\nuser=app\nport=\"3311\"\n") << "h" << ""
                                     << 3311;
    }
    // The user is no column of the table, so each row's content has to set user=app.
    void fileShape()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, host);
        QFETCH(QString, password);
        QFETCH(int, port);
        write(content);
        const Settings s = Settings::load();
        QCOMPARE(s.dbHost, host);
        QCOMPARE(s.dbUser, QStringLiteral("app"));
        QCOMPARE(s.dbPassword, password);
        QCOMPARE(s.dbPort, port);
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
        // TCP ports end at 65535, so a text that is a proper number can still be refused.
        QTest::newRow("port out of range") << QByteArray("[database]\nhost=h\nuser=u\nport=70000\n") << true << "Porta";
        QTest::newRow("line without equals sign") << QByteArray("[database]\nhost=h\nsegredo123\nuser=u\n") << true
                                                  << "inválido na linha 3";
        QTest::newRow("key missing") << QByteArray("[database]\nhost=h\nuser=u\n=segredo123\n") << true
                                     << "inválido na linha 4";
        QTest::newRow("section not closed") << QByteArray("[database\nhost=h\nuser=u\n") << true << "inválido na linha 1";
        QTest::newRow("batch pause not a number") << QByteArray("[database]\nhost=h\nuser=u\n[xml]\npausa_ms=cem\n")
                                                << true << "xml/pausa_ms";
        QTest::newRow("batch pause below 0") << QByteArray("[database]\nhost=h\nuser=u\n[xml]\npausa_ms=-1\n") << true
                                           << "xml/pausa_ms";
        QTest::newRow("batch pause over 1000") << QByteArray("[database]\nhost=h\nuser=u\n[xml]\npausa_ms=1001\n")
                                             << true << "xml/pausa_ms";
        QTest::newRow("FCP rule neither 0 nor 1")
            << QByteArray("[database]\nhost=h\nuser=u\n[sped]\nfcp_no_icms=sim\n") << true << "sped/fcp_no_icms";
        // The byte E7 opens a three-byte UTF-8 sequence, but a line feed follows it, so the text
        // cannot be decoded.
        QTest::newRow("not utf-8") << QByteArray("[database]\nhost=h\nuser=u\npassword=segredo\xE7\n") << true
                                   << "UTF-8";
    }
    void refusesBadFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, create);
        QFETCH(QString, reason);
        const QString path = write(content);
        // The file is removed after write() so that TAVREL_SETTINGS names a path that surely does
        // not exist.
        if (!create)
            QFile::remove(path);
        try {
            Settings::load();
            QFAIL("no failure");
        } catch (const Failure &f) {
            QVERIFY2(f.message().contains(reason), qPrintable(f.message()));
            // The file's lines may hold the password: none is quoted back.
            QVERIFY2(!f.message().contains(QStringLiteral("segredo")), qPrintable(f.message()));
        }
    }

    // The file exists but its owner may only write it, which sets this case apart from the missing
    // file in refusesBadFiles.
    void unreadableFileIsReported()
    {
        if (geteuid() == 0)
            QSKIP("root reads every file; permissions cannot be tested as root");
        const QString path = write("[database]\nhost=h\nuser=u\n");
        QFile::setPermissions(path, QFileDevice::WriteOwner);
        QVERIFY_THROWS_EXCEPTION(Failure, Settings::load());
    }

    // The echo host and the portal are read without the password: an
    // unreachable keyring fails the connection only, never those readers.
    void otherKeysNeedNoKeyring()
    {
        // Points the session bus at a socket that does not exist, so the keyring is out of reach
        // even on a desktop where one runs. The variable must be set before the first load().
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(m_dir.filePath("no-bus")));
        write("[database]\nhost=h\nuser=u\npassword_store=keyring\n[network]\necho_host=echo.example.com\n");
        const Settings s = Settings::load(Settings::Password::Skip);
        QCOMPARE(s.echoHost, QStringLiteral("echo.example.com"));
        QVERIFY(s.dbPassword.isEmpty());
        // The same file fails once the password is asked for, which shows that Skip, and not some
        // leniency about the keyring, let the first load through.
        QVERIFY_THROWS_EXCEPTION(Failure, Settings::load());
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
