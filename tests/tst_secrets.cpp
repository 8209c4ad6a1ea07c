// The two passwords stay secret: the database account's one from the
// settings file and the one typed at sign-in never reach the program's
// output, its message boxes, the files it writes, the access log or its
// error texts. Also: the embedded browser keeps its sandbox for a user who
// is not root.
#include "Application.h"
#include "BoxAnswerer.h"
#include "Session.h"
#include "CachedDataSet.h"
#include "DateEdit.h"
#include "DirectoryEdit.h"
#include "Failure.h"
#include "FakeHttp.h"
#include "FileDialogs.h"
#include "LookupComboBox.h"
#include "ReportExport.h"
#include "ReportPreview.h"
#include "SqlConnection.h"
#include "TestServer.h"
#include "VirtualDesktop.h"
#include "WebEngineSetup.h"
#include "tst_report_support.h"
#include "untDm.h"
#include "untLogin.h"
#include "untPrincipal.h"
#include "untRelNotas.h"

#include <QComboBox>
#include <QDirIterator>
#include <QLineEdit>
#include <QMutex>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <unistd.h>

namespace {

// Distinctive, so that any appearance is the secret and nothing else. The
// typed ones fit the password edit: ten characters, upper case.
const QString kDbPassword = QStringLiteral("CofreBanco-7Qz4Xk-Tavrel");
const QString kWrongDbPassword = QStringLiteral("ChaveErrada-5Vt8Lm-Tavrel");
const QString kTyped = QStringLiteral("ZK7QW3XPV9");
const QString kWrongTyped = QStringLiteral("WX9ZQ4KJP2");

struct Secret
{
    const char *name;
    const QString &value;
};
const Secret kSecrets[] = {
    {"the database password", kDbPassword},
    {"the wrong database password", kWrongDbPassword},
    {"the typed password", kTyped},
    {"the wrong typed password", kWrongTyped},
};

const QString kCompany = QStringLiteral("12.345.678/0001-95");
const QString kConnect = QStringLiteral("Não foi Possível Conectar ao Banco de Dados!");
const QString kGeneral = QStringLiteral("Não foi possível Executar a Operação.");
const QString kInvalid = QStringLiteral("Usuário e/ou Senha Inválido!");
const QString kBlocked = QStringLiteral("A T E N Ç Ã O!\r\rUsuário Temporariamente \"BLOQUEADO\".");

QByteArray asciiLower(QByteArray b)
{
    for (char &c : b)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return b;
}

QByteArray utf16(const QString &s, bool bigEndian)
{
    QByteArray out;
    for (QChar c : s) {
        const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xff);
        out.append(bigEndian ? hi : lo).append(bigEndian ? lo : hi);
    }
    return out;
}

// The names of the secrets found in the bytes, in any case, as UTF-8 (so
// also Latin-1 and ASCII) or UTF-16 of either byte order: the encodings the
// program's files, texts and streams use.
QStringList secretsIn(const QByteArray &bytes)
{
    // The secrets are ASCII, so lowering only ASCII letters is enough and
    // keeps every encoding's layout.
    const QByteArray hay = asciiLower(bytes);
    QStringList found;
    for (const Secret &s : kSecrets) {
        const QString lower = s.value.toLower();
        if (hay.contains(lower.toUtf8()) || hay.contains(utf16(lower, false)) || hay.contains(utf16(lower, true)))
            found << QLatin1String(s.name);
    }
    return found;
}
QStringList secretsIn(const QString &text) { return secretsIn(text.toUtf8()); }

QStringList filesBelow(const QString &dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    out.sort();
    return out;
}

// "file: secret" for every secret in every file below the folders; a PDF is
// read as text too, since its streams are compressed.
QStringList secretsInFiles(const QStringList &dirs, QStringList *scanned = nullptr)
{
    QStringList out;
    for (const QString &dir : dirs) {
        for (const QString &path : filesBelow(dir)) {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly)) {
                out << path + QStringLiteral(": unreadable");
                continue;
            }
            QStringList found = secretsIn(f.readAll());
            if (path.endsWith(QStringLiteral(".pdf")))
                found += secretsIn(ReportTest::pdfText(path));
            for (const QString &s : std::as_const(found))
                out << path + QStringLiteral(": ") + s;
            if (scanned)
                *scanned << path;
        }
    }
    return out;
}

// Every message the program sends through Qt's logging while the test runs,
// passed on to the test's own handler.
QMutex g_logMutex;
QStringList g_log;
QtMessageHandler g_previousHandler = nullptr;

void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker lock(&g_logMutex);
        g_log << QString::fromLatin1(context.category ? context.category : "") + u' ' + message;
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

QByteArray noteXml(const char *body)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<nfeProc>") + body + "</nfeProc>\r\n";
}

// The program's own environment: home and config folders of the test's, so
// whatever it writes there is looked at too.
void pointHomeAt(QProcessEnvironment *env, const QString &home)
{
    for (const char *sub : {"config", "data", "cache", "state", "runtime"})
        QDir().mkpath(home + u'/' + QLatin1String(sub));
    QFile::setPermissions(home + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const auto set = [&](const char *name, const QString &value) {
        if (env)
            env->insert(QLatin1String(name), value);
        else
            qputenv(name, value.toUtf8());
    };
    set("HOME", home);
    set("XDG_CONFIG_HOME", home + QStringLiteral("/config"));
    set("XDG_DATA_HOME", home + QStringLiteral("/data"));
    set("XDG_CACHE_HOME", home + QStringLiteral("/cache"));
    set("XDG_STATE_HOME", home + QStringLiteral("/state"));
    set("XDG_RUNTIME_DIR", home + QStringLiteral("/runtime"));
}

QString g_home; // the test process's home, set in main()

} // namespace

class TestSecrets : public QObject
{
    Q_OBJECT
    TestServer m_server;
    FakeHttp m_echo;
    BoxAnswerer *m_boxes = nullptr;
    TfrmPrincipal *m_main = nullptr;
    QTemporaryDir m_out; // every file the test has the program write
    QString m_answer;    // the save dialogs' answer

    void appGrants(const char *verb, const char *table)
    {
        m_server.exec(QStringLiteral("%1 SELECT ON tavrel.%2 %3 'tavrel_app'@'127.0.0.1'")
                          .arg(QLatin1String(verb), QLatin1String(table),
                               QLatin1String(qstrcmp(verb, "GRANT") == 0 ? "TO" : "FROM")));
    }

    void writeSettings(const QString &dbPassword)
    {
        m_server.writeSettings({{"database/password", dbPassword},
                                {"network/echo_host", QString::fromLatin1(m_echo.hostPort())}});
    }

    // Typed into the real window as a user would, then "Entrar".
    void signIn(TFrmLogin &login, const QString &user, const QString &password)
    {
        login.cxtxtdtLogin->setText(user);
        login.cxtxtdtSenha->clear();
        QTest::keyClicks(login.cxtxtdtSenha, password);
        QTest::mouseClick(login.btnSpbLogin, Qt::LeftButton);
    }

    int logRows() { return m_server.scalar("SELECT COUNT(*) FROM tavrel.LOG_CONTADOR").toInt(); }

    // Signs in and opens the main window on the company.
    bool openSession()
    {
        {
            TFrmLogin login;
            login.show();
            signIn(login, QStringLiteral("JOAO"), kTyped);
        }
        if (!dm->Logado)
            return false;
        m_main = new TfrmPrincipal;
        m_main->show();
        if (!QTest::qWaitForWindowExposed(m_main))
            return false;
        return Session::chooseCompany(m_main) && m_main->CnpjEmpresa == kCompany;
    }

    // xdotool on the virtual display; its output, empty when it failed.
    static QByteArray xdo(const QProcessEnvironment &xenv, const QStringList &args)
    {
        QString why;
        const QByteArray out = runTool(QStringLiteral("xdotool"), args, xenv, &why);
        // Only the command's name: the arguments may be what is typed.
        if (!why.isEmpty())
            qWarning("xdotool %s failed", qPrintable(args.value(0)));
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_out.isValid());
        g_previousHandler = qInstallMessageHandler(recordMessage);
        setApplicationTitle(QStringLiteral("Manutenção Sistema Nota Eletrônica  - Tavrel"));
        m_server.start();
        for (const char *host : {"localhost", "127.0.0.1"})
            m_server.exec(QStringLiteral("ALTER USER 'tavrel_app'@'%1' IDENTIFIED BY '%2'").arg(QLatin1String(host), kDbPassword));
        m_server.resetSchema();
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        m_server.execAll({
            QStringLiteral("INSERT INTO tavrel.ORVANE (id_codigo, LOGIN, SENHA, NOME_CONTADOR, ESCRITORIO, CPF, CNPJ, SITUACAO) VALUES"
                           " (1, 'JOAO', '%1', 'João', 'Alfa', '123.456.789-09', '11.222.333/0001-81', 'ATIVO'),"
                           " (2, 'BLOQ', '%1', 'B', 'E', '1', '2', 'BLOQUEADO')")
                .arg(kTyped),
            QStringLiteral("INSERT INTO tavrel.CADASTRO (CNPJ_CPF, NOME_CLIENTE) VALUES ('%1', 'Padaria')").arg(kCompany),
            QStringLiteral("INSERT INTO tavrel.VINCULO (id_contador, CNP_EMPRESA) VALUES (1, '%1')").arg(kCompany),
        });
        for (const char *table : {"DETALHE_NOTA", "DETALHE_NOTA_NFCE"}) {
            QSqlQuery q(m_server.admin());
            q.prepare(QStringLiteral("INSERT INTO tavrel.%1 (CNPJ, CHAVE, VALOR, TIPO, DATA, HORA, PROTOCOLO, NUMERO, RECIBO, XML)"
                                     " VALUES (?, ?, '1234,5', 'APROVADA', ?, '10:11:12', 'P1', '1', 'R1', ?)")
                          .arg(QLatin1String(table)));
            q.addBindValue(kCompany);
            q.addBindValue(QLatin1String(table).startsWith(QLatin1String("DETALHE_NOTA_")) ? QStringLiteral("CHOJE1") : QStringLiteral("KHOJE1"));
            q.addBindValue(today);
            q.addBindValue(noteXml("nota"));
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        }
        dm = new Tdm(this);
        m_boxes = new BoxAnswerer;
        FileDialogs::setTestAnswer([this](const FileDialogs::SaveRequest &) { return m_answer; });
        Shell::setTestOpener([](const QString &) {});
    }

    void cleanupTestCase()
    {
        FileDialogs::setTestAnswer({});
        Shell::setTestOpener({});
        delete m_boxes;
        qInstallMessageHandler(g_previousHandler);
    }

    void init()
    {
        // Whatever a case changed is put back first.
        writeSettings(kDbPassword);
        appGrants("GRANT", "ORVANE");
        appGrants("GRANT", "CADASTRO");
        dm->Logado = false;
        m_boxes->clear();
        QMutexLocker lock(&g_logMutex);
        g_log.clear();
    }

    void cleanup()
    {
        delete m_main;
        m_main = nullptr;
        for (const BoxAnswerer::Seen &b : std::as_const(m_boxes->boxes)) {
            const QStringList found = secretsIn(b.title + u'\n' + b.text);
            QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("a message box shows ") + found.join(QStringLiteral(", "))));
        }
        QMutexLocker lock(&g_logMutex);
        for (const QString &line : std::as_const(g_log)) {
            const QStringList found = secretsIn(line);
            QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("a logged message holds ") + found.join(QStringLiteral(", "))));
        }
    }

    // The search itself finds a secret in each form it looks for, and in a
    // file: the settings file the test wrote holds the database password.
    void searchFindsEveryForm_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("found");
        const QStringList db{"the database password"};
        QTest::newRow("utf-8") << ("x" + kDbPassword.toUtf8() + "y") << db;
        QTest::newRow("utf-16 little endian") << utf16(u'x' + kDbPassword, false) << db;
        QTest::newRow("utf-16 big endian") << utf16(kDbPassword + u'y', true) << db;
        QTest::newRow("other case") << kTyped.toLower().toUtf8() << QStringList{"the typed password"};
        QTest::newRow("two") << (kWrongTyped + u' ' + kWrongDbPassword).toUtf8()
                             << QStringList{"the wrong database password", "the wrong typed password"};
        QTest::newRow("cut short") << kDbPassword.chopped(1).toUtf8() << QStringList{};
    }
    void searchFindsEveryForm()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, found);
        QCOMPARE(secretsIn(bytes), found);
    }

    void searchReadsFiles()
    {
        const QStringList found = secretsInFiles({m_server.folder()});
        QVERIFY2(found.contains(m_server.folder() + QStringLiteral("/tavrel.ini: the database password")), qPrintable(found.join(u'\n')));
    }

    // Each way the sign-in fails, with its box; the cleanup looks at the
    // boxes' texts and at every message logged meanwhile.
    void signInFailures_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("reason");
        const int err = QMessageBox::Critical, warn = QMessageBox::Warning;
        QTest::newRow("wrong account password") << 1 << "JOAO" << kTyped << err << kConnect << "Access denied";
        QTest::newRow("wrong typed password") << 0 << "JOAO" << kWrongTyped << err << kInvalid << "";
        QTest::newRow("blocked account") << 0 << "BLOQ" << kTyped << warn << kBlocked << "";
        QTest::newRow("sign-in query refused") << 2 << "JOAO" << kTyped << err << kGeneral << "ORVANE";
        QTest::newRow("companies refused") << 3 << "JOAO" << kTyped << err << kGeneral << "CADASTRO";
    }
    void signInFailures()
    {
        QFETCH(int, mode);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(int, icon);
        QFETCH(QString, start);
        QFETCH(QString, reason);
        if (mode == 1)
            writeSettings(kWrongDbPassword);
        else if (mode == 2)
            appGrants("REVOKE", "ORVANE");
        else if (mode == 3)
            appGrants("REVOKE", "CADASTRO");
        TFrmLogin login;
        login.show();
        QVERIFY(QTest::qWaitForWindowExposed(&login));
        signIn(login, user, password);
        QVERIFY(!dm->Logado);
        QCOMPARE(m_boxes->boxes.size(), 1);
        QCOMPARE(int(m_boxes->boxes[0].icon), icon);
        QVERIFY2(m_boxes->boxes[0].text.startsWith(start), qPrintable(m_boxes->boxes[0].text));
        QVERIFY2(m_boxes->boxes[0].text.contains(reason), qPrintable(m_boxes->boxes[0].text));
    }

    // The connection's own failure and error texts, and what the
    // connection keeps once it has tried.
    void connectionTexts_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("opens");
        QTest::newRow("wrong account password") << kWrongDbPassword << false;
        QTest::newRow("right account password") << kDbPassword << true;
    }
    void connectionTexts()
    {
        QFETCH(QString, password);
        QFETCH(bool, opens);
        writeSettings(password);
        QString message, what;
        try {
            dm->ConectaSite->close();
            dm->ConectaSite->open();
        } catch (const Failure &f) {
            message = f.message();
            what = QString::fromUtf8(f.what());
        }
        QCOMPARE(dm->ConectaSite->isOpen(), opens);
        QCOMPARE(message.isEmpty(), opens);
        const SqlConnection::Trace trace = dm->ConectaSite->trace();
        QVERIFY(!trace.texts.isEmpty());
        for (const QString &text : QStringList{message, what} + trace.texts)
            QVERIFY2(secretsIn(text).isEmpty(), qPrintable(secretsIn(text).join(u',')));
        // Not kept once used, so no later text can be made from it.
        QVERIFY(!trace.passwordKept);
    }

    void accessLogRow()
    {
        const int before = logRows();
        TFrmLogin login;
        login.show();
        signIn(login, QStringLiteral("JOAO"), kTyped);
        QVERIFY(dm->Logado);
        QVERIFY(m_boxes->boxes.isEmpty());
        QCOMPARE(logRows(), before + 1);
        QSqlQuery q(m_server.admin());
        QVERIFY(q.exec(QStringLiteral("SELECT * FROM tavrel.LOG_CONTADOR")));
        while (q.next())
            for (int i = 0; i < q.record().count(); ++i)
                QVERIFY2(secretsIn(q.value(i).toByteArray()).isEmpty(), qPrintable(q.record().fieldName(i)));
    }

    // A session writes every kind of file it can: the grid in its three
    // formats, one note's XML, the batch of XML files and the report in its
    // four; then every file below the output and home folders is read.
    void filesWritten()
    {
        QVERIFY(openSession());
        m_main->ComboBox2->setCurrentIndex(0);
        m_main->ComboBox1->setCurrentIndex(2);
        m_main->DateEdit1->setDate(QDate::currentDate().addDays(-1));
        m_main->DateEdit2->setDate(QDate::currentDate());
        m_main->cxButton1Click();
        QCOMPARE(dm->ClientDataSet->recordCount(), 1);

        const QString dir = m_out.path();
        QStringList expected;
        const struct
        {
            QRadioButton *button;
            const char *name;
        } grid[] = {{m_main->RadioButton3, "grade.xls"}, {m_main->RadioButton4, "grade.html"}, {m_main->rb3, "grade.txt"}};
        for (const auto &g : grid) {
            g.button->setChecked(true);
            m_answer = dir + u'/' + QLatin1String(g.name);
            m_main->cxButton4Click();
            expected << m_answer;
        }

        m_main->cxgrdbtblvwGrid1DBTableView1DblClick();
        m_answer = dir + QStringLiteral("/nota.xml");
        m_main->Image2Click();
        expected << m_answer;

        m_main->cxButton5Click();
        m_main->DirectoryEdit1->setText(dir + QStringLiteral("/lote"));
        QDir().mkpath(dir + QStringLiteral("/lote"));
        m_main->Image5Click();
        expected << dir + QStringLiteral("/lote/12345678000195/") + QDate::currentDate().toString(QStringLiteral("MMyyyy"))
                + QStringLiteral("/KHOJE1-Nfe.xml");

        frmRelatorio = new TfrmRelatorio();
        frmRelatorio->show();
        ReportModel::Document doc;
        bool previewed = false;
        {
            ReportTest::ModalWatcher watcher([&](QWidget *w) {
                if (auto *preview = qobject_cast<ReportPreview *>(w)) {
                    previewed = true;
                    // Every page laid out now: the report's rows go with its window.
                    doc = ReportTest::held(preview->document());
                    preview->reject();
                }
            });
            QTest::mouseClick(frmRelatorio->cxButton3, Qt::LeftButton);
        }
        delete frmRelatorio;
        QVERIFY(previewed);
        for (const ReportExport::FormatInfo &i : ReportExport::formats()) {
            const QString path = dir + QStringLiteral("/relatorio.") + i.suffixes.first();
            ReportExport::save(doc, i.format, path);
            expected << path;
        }

        QStringList scanned;
        const QStringList found = secretsInFiles({dir, g_home}, &scanned);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
        for (const QString &path : std::as_const(expected))
            QVERIFY2(scanned.contains(path), qPrintable(path + QStringLiteral(" was not written")));
        // The boxes were the successes, not failures.
        for (const BoxAnswerer::Seen &b : std::as_const(m_boxes->boxes))
            QVERIFY2(b.icon == QMessageBox::Information, qPrintable(b.text));
    }

    // The real program, on a virtual display, driven by keys: each failed
    // sign-in with its box, then Esc. Its standard output and error, exit
    // and the files in its home folder are looked at.
    void realProgram()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QFAIL("Xvfb and xdotool are needed (scripts/install-deps.sh installs them)");
        VirtualDisplay x;
        QVERIFY2(x.start(), "the virtual X server did not start");
        QProcessEnvironment xenv = QProcessEnvironment::systemEnvironment();
        xenv.insert(QStringLiteral("DISPLAY"), x.display);

        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        pointHomeAt(&env, home.path());
        env.insert(QStringLiteral("DISPLAY"), x.display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // Widgets need no OpenGL; without it no graphics driver is loaded
        // and unloaded behind the leak checker's back.
        env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
        // The one settings file, which the test rewrites between attempts.
        env.insert(QStringLiteral("TAVREL_SETTINGS"), qEnvironmentVariable("TAVREL_SETTINGS"));

        const int rowsBefore = logRows();
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(TAVREL_EXE), {});
        QVERIFY(program.waitForStarted(10000));
        struct Stop
        {
            QProcess &p;
            ~Stop()
            {
                if (p.state() != QProcess::NotRunning) {
                    p.kill();
                    p.waitForFinished(5000);
                }
            }
        } stop{program};

        const auto window = [&](const QString &title) {
            return xdo(xenv, {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                                   QStringLiteral("--name"), u'^' + title + u'$'})
                .split('\n')
                .value(0);
        };
        const auto key = [&](const QByteArray &id, const QStringList &keys) {
            xdo(xenv, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::fromLatin1(id)});
            xdo(xenv, QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("20")} + keys);
        };
        const auto type = [&](const QString &text) {
            xdo(xenv, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
        };

        const QString loginTitle = QStringLiteral("Tavrel - System Login");
        struct Attempt
        {
            const char *cause;
            const QString &dbPassword; // the settings are read anew at each attempt
            bool refuseAccounts;
            QString user, password, box;
        };
        const Attempt attempts[] = {
            {"wrong account password", kWrongDbPassword, false, QStringLiteral("JOAO"), kTyped, QStringLiteral("Erro")},
            {"wrong typed password", kDbPassword, false, QStringLiteral("JOAO"), kWrongTyped, QStringLiteral("Erro")},
            {"blocked account", kDbPassword, false, QStringLiteral("BLOQ"), kTyped, QStringLiteral("Aviso")},
            {"sign-in query refused", kDbPassword, true, QStringLiteral("JOAO"), kTyped, QStringLiteral("Erro")},
        };
        for (const Attempt &a : attempts) {
            writeSettings(a.dbPassword);
            appGrants(a.refuseAccounts ? "REVOKE" : "GRANT", "ORVANE");
            const QByteArray login = window(loginTitle);
            QVERIFY2(!login.isEmpty(), a.cause);
            xdo(xenv, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::fromLatin1(login)});
            type(a.user);
            key(login, {QStringLiteral("Return")});
            type(a.password);
            key(login, {QStringLiteral("Return")});
            const QByteArray box = window(a.box);
            QVERIFY2(!box.isEmpty(), a.cause);
            key(box, {QStringLiteral("Return")});
            // xdotool's search fails once no such window is left.
            const auto boxGone = [&] {
                QString why;
                runTool(QStringLiteral("xdotool"),
                        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), u'^' + a.box + u'$'},
                        xenv, &why);
                return !why.isEmpty();
            };
            QVERIFY2(QTest::qWaitFor(boxGone, 30000), a.cause);
        }
        appGrants("GRANT", "ORVANE");
        key(window(loginTitle), {QStringLiteral("Escape")});
        QVERIFY2(program.waitForFinished(60000), "the program did not end on Esc");

        const QByteArray out = program.readAllStandardOutput();
        const QByteArray err = program.readAllStandardError();
        QVERIFY2(secretsIn(out).isEmpty(), qPrintable(QStringLiteral("standard output holds ") + secretsIn(out).join(u',')));
        QVERIFY2(secretsIn(err).isEmpty(), qPrintable(QStringLiteral("standard error holds ") + secretsIn(err).join(u',')));
        // A clean end, which under the sanitizers also means no finding.
        QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0, err.constData());
        const QStringList found = secretsInFiles({home.path()});
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
        // Every attempt failed before the access log.
        QCOMPARE(logRows(), rowsBefore);
    }

    // What the program's start leaves for the embedded browser: the sandbox
    // off for root only. This very program is started the way main() starts
    // the real one, as root and as "nobody".
    void sandboxForOtherUsers_data()
    {
        QTest::addColumn<bool>("asNobody");
        QTest::addColumn<QString>("disableSandbox");
        QTest::newRow("root") << false << "1";
        QTest::newRow("nobody") << true << "(unset)";
    }
    void sandboxForOtherUsers()
    {
        QFETCH(bool, asNobody);
        QFETCH(QString, disableSandbox);
        if (geteuid() != 0)
            QSKIP("only root can start a program as another user");
        // A copy any user may run, whatever the build folder's permissions.
        QTemporaryDir dir;
        const QString exe = dir.filePath(QStringLiteral("probe"));
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), exe));
        const auto all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
            | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
        QVERIFY(QFile::setPermissions(dir.path(), all) && QFile::setPermissions(exe, all));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
        env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu"));
        // The probe only prints; a leak check as another user is beside the point.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        env.remove(QStringLiteral("LSAN_OPTIONS"));
        const QStringList probe{exe, QStringLiteral("--webengine-environment")};
        QString why;
        const QByteArray out = asNobody
            ? runTool(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--")} + probe, env, &why)
            : runTool(exe, probe.mid(1), env, &why);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        const QStringList lines = QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines, (QStringList{QStringLiteral("uid ") + (asNobody ? QStringLiteral("65534") : QStringLiteral("0")),
                                     QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX=") + disableSandbox,
                                     QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu")}));
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--webengine-environment") == 0) {
        // What main() of the program leaves in the environment for the
        // browser, for this user.
        prepareWebEngine();
        const auto show = [](const char *name) {
            std::printf("%s=%s\n", name, qEnvironmentVariableIsSet(name) ? qgetenv(name).constData() : "(unset)");
        };
        std::printf("uid %u\n", unsigned(geteuid()));
        show("QTWEBENGINE_DISABLE_SANDBOX");
        show("QTWEBENGINE_CHROMIUM_FLAGS");
        return 0;
    }
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    g_home = home.path();
    pointHomeAt(nullptr, g_home);
    QApplication app(argc, argv);
    TestSecrets test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_secrets.moc"
