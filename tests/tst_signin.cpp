/*
 * Drives the real login window with simulated clicks and typing against a test database server and
 * a fake HTTP echo service, then checks the outcome from outside. A sign-in is judged by the
 * message boxes it opened, the session fields in the global dm, the rows in LOG_CONTADOR and the
 * number of echo requests. Server, echo service, dm and box recorder last for the whole run, while
 * the schema, accounts, settings and window are renewed before each test row. Because the window
 * resets itself after a refusal, a hook samples its state while a box is still open.
 */
#include "BoxAnswerer.h"
#include "FakeHttp.h"
#include "SqlQuery.h"
#include "TestServer.h"
#include "Workstation.h"
#include "untDm.h"
#include "untLogin.h"

#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

namespace {

// Only the leading part of the box text: the tests match it with startsWith and then look for the
// reason in what follows, which differs from case to case.
const QString kConnect = QStringLiteral(
    "Não foi Possível Conectar ao Banco de Dados!\r\rContate a Tavrel - Fone (00) 0000-0000\r\rDescrição o Erro: \r");
const QString kGeneral = QStringLiteral(
    "Não foi possível Executar a Operação.\r\rContate a Tavrel - Fone (00) 0000-0000\r\rDescrição o Erro: \r");
// Unlike the two texts above, this one is compared in full, so nothing may follow it in the box.
const QString kBlocked = QStringLiteral(
    "A T E N Ç Ã O!\r\rUsuário Temporariamente \"BLOQUEADO\".\r\rContate a Tavrel - Fone (00) 0000-0000");

} // namespace

// Qt Test runs the private slots in order of declaration and takes the rows for a test from the
// slot of the same name ending in _data. Helpers stay out of the slots section so that they are
// not run as tests.
class TestSignIn : public QObject
{
    Q_OBJECT
    TestServer m_server;
    // Shared by all tests, so its request count is not assumed to start at zero: tests note the
    // count first and compare against that.
    FakeHttp m_echo;
    BoxAnswerer *m_boxes = nullptr;
    // A new window for each test row, null in between. The box hook outlives the window and
    // therefore checks this pointer.
    TFrmLogin *m_login = nullptr;
    // Both samples are overwritten at each box and not cleared between rows, so they mean
    // something only after a test has made sure that a box appeared.
    bool m_panelShownAtBox = false;
    bool m_inputsDisabledAtBox = false;

    void loadAccounts()
    {
        // Account 1 is the good one, with two linked companies. Accounts 2 to 6 share a password
        // and differ in SITUACAO, 7 has a login of three blanks and NULL names, and 8 has a
        // lower-case password. The third company is linked to account 2 only, so a company query
        // that ignored the account would return 3 rows for JOAO instead of 2.
        m_server.execAll({
            "INSERT INTO tavrel.ORVANE (id_codigo, LOGIN, SENHA, NOME_CONTADOR, ESCRITORIO, CPF, CNPJ, SITUACAO) VALUES"
            " (1, 'JOAO', 'SENHA1', 'João da Conceição', 'Escritório Alfa', '123.456.789-09', '11.222.333/0001-81', 'ATIVO'),"
            " (2, 'BLOQ', 'X', 'B', 'E', '1', '2', 'BLOQUEADO'),"
            " (3, 'MINUS', 'X', 'B', 'E', '1', '2', 'ativo'),"
            " (4, 'VAZIO', 'X', 'B', 'E', '1', '2', ''),"
            " (5, 'NULO', 'X', 'B', 'E', '1', '2', NULL),"
            " (6, 'ESPACO', 'X', 'B', 'E', '1', '2', 'ATIVO '),"
            " (7, '   ', 'BRANCO', NULL, NULL, NULL, NULL, 'ATIVO'),"
            " (8, 'MINUSCULA', 'senha', 'M', 'E', '1', '2', 'ATIVO')",
            "INSERT INTO tavrel.CADASTRO (CNPJ_CPF, NOME_CLIENTE, FONE) VALUES"
            " ('12.345.678/0001-95', 'Padaria São João', '(48) 3333-0001'),"
            " ('98.765.432/0001-98', 'Comércio Ágil', NULL),"
            " ('55.555.555/0001-55', 'Sem vínculo', NULL)",
            "INSERT INTO tavrel.VINCULO (id_contador, CNP_EMPRESA) VALUES"
            " (1, '12.345.678/0001-95'), (1, '98.765.432/0001-98'), (2, '55.555.555/0001-55')",
        });
    }

    // The seed data adds no log rows, so the count is the number of sign-ins that got as far as
    // the log.
    int logRows() { return m_server.scalar("SELECT COUNT(*) FROM tavrel.LOG_CONTADOR").toInt(); }

    // Callers check results as soon as this returns, so they count on the whole sign-in, boxes
    // included, finishing inside the click. The texts go in through setText and not as key
    // presses, which is why callers pass them in upper case already.
    void signIn(const QString &login, const QString &password)
    {
        m_login->cxtxtdtLogin->setText(login);
        m_login->cxtxtdtSenha->setText(password);
        QTest::mouseClick(m_login->btnSpbLogin, Qt::LeftButton);
    }

    // The state after a refused or failed sign-in: no session, and a window ready for another try.
    // A failing QVERIFY returns only from this helper; the test is marked as failed, but the
    // caller carries on with its own checks.
    void verifyReset()
    {
        QVERIFY(!dm->Logado);
        QVERIFY(dm->StatusAcesso.isEmpty());
        QVERIFY(m_login->cxtxtdtLogin->text().isEmpty());
        QVERIFY(m_login->cxtxtdtSenha->text().isEmpty());
        QVERIFY(m_login->cxtxtdtLogin->isEnabled());
        QVERIFY(m_login->cxtxtdtSenha->isEnabled());
        QVERIFY(m_login->btnSpbLogin->isEnabled());
        QVERIFY(m_login->Panel1->isHidden());
        // QWidget::focusWidget gives the child that last took focus within this window, so the
        // check does not need the window to be the active one on the desktop.
        QCOMPARE(m_login->focusWidget(), m_login->cxtxtdtLogin);
        QVERIFY(m_login->isVisible());
    }

private slots:
    void initTestCase()
    {
        m_server.start();
        // One instance serves the whole run, which is why init has to clear its session fields by
        // hand.
        dm = new Tdm(this);
        m_boxes = new BoxAnswerer;
        // Runs while a box is open. Afterwards the panel is hidden and the edits are enabled
        // again, as verifyReset demands, so this is the only moment to see the busy state.
        m_boxes->whileOpen = [this](QMessageBox *) {
            m_panelShownAtBox = m_login && m_login->Panel1->isVisible();
            m_inputsDisabledAtBox = m_login && !m_login->cxtxtdtLogin->isEnabled();
        };
    }

    void cleanupTestCase() { delete m_boxes; }

    void init()
    {
        m_server.resetSchema();
        loadAccounts();
        // Written for each row because echoFailuresDoNotStopSignIn points this setting elsewhere
        // or empties it.
        m_server.writeSettings({{"network/echo_host", QString::fromLatin1(m_echo.hostPort())}});
        // The address sits inside a sentence in an HTML page; success expects the address alone in
        // IP_EXTERNO.
        m_echo.setAnswer({200, "OK", "text/html", "<html><body>Current IP Address: 203.0.113.7</body></html>"});
        dm->Logado = false;
        dm->StatusAcesso.clear();
        m_boxes->clear();
        m_login = new TFrmLogin;
        m_login->show();
        // If the window never appears, init fails here and Qt Test skips the test function for
        // this row.
        QVERIFY(QTest::qWaitForWindowExposed(m_login));
    }

    void cleanup()
    {
        // Deleting the window also drops a pending single shot that has it as context. The pointer
        // is cleared next so that the hook cannot follow it to a deleted window.
        delete m_login;
        m_login = nullptr;
    }

    void emptyInputs_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        QTest::newRow("login") << "" << "SENHA1" << "Usuário não informado" << "cxtxtdtLogin";
        // With both fields empty, the message and focus must be those of the login, which fixes
        // the order of the two checks.
        QTest::newRow("both") << "" << "" << "Usuário não informado" << "cxtxtdtLogin";
        QTest::newRow("password") << "JOAO" << "" << "Senha não informada" << "cxtxtdtSenha";
    }
    void emptyInputs()
    {
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        // A leftover value, so that the check for an empty status further down proves that the
        // click cleared it.
        dm->StatusAcesso = QStringLiteral("old");
        const int requests = m_echo.requestCount();
        signIn(login, password);
        QCOMPARE(m_boxes->boxes.size(), 1);
        QCOMPARE(m_boxes->boxes[0].title, QStringLiteral("Informação"));
        QCOMPARE(m_boxes->boxes[0].icon, QMessageBox::Information);
        QCOMPARE(m_boxes->boxes[0].text, message);
        QCOMPARE(m_login->focusWidget()->objectName(), focus);
        // Nothing else changes: the texts stay, no busy panel was shown.
        QCOMPARE(m_login->cxtxtdtLogin->text(), login);
        QCOMPARE(m_login->cxtxtdtSenha->text(), password);
        QVERIFY(!m_panelShownAtBox);
        QVERIFY(dm->StatusAcesso.isEmpty());
        QCOMPARE(m_echo.requestCount(), requests);
    }

    void refused_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("panelDuringBox");
        const int err = QMessageBox::Critical, warn = QMessageBox::Warning;
        QTest::newRow("wrong password") << "JOAO" << "SENHA2" << err << "Usuário e/ou Senha Inválido!" << false;
        QTest::newRow("unknown login") << "NINGUEM" << "SENHA1" << err << "Usuário e/ou Senha Inválido!" << false;
        // Typed letters become upper case; the stored password is compared as stored.
        QTest::newRow("stored lower case") << "MINUSCULA" << "senha" << err << "Usuário e/ou Senha Inválido!" << false;
        // The quotes have to reach the lookup as plain text. Read as SQL, the OR condition would
        // hold for each account, and the outcome would no longer be that of an unknown login.
        QTest::newRow("injection") << "' OR '1'='1" << "' OR '1'='1" << err << "Usuário e/ou Senha Inválido!" << false;
        QTest::newRow("comment") << "JOAO'-- " << "X" << err << "Usuário e/ou Senha Inválido!" << false;
        // The panel column separates the two kinds of refusal: with a wrong login or password the
        // busy panel is not yet up when the box opens, while a blocked account is reported with
        // the panel showing.
        QTest::newRow("blocked") << "BLOQ" << "X" << warn << kBlocked << true;
        // Only the exact text 'ATIVO' lets an account in. This row and the next three hold
        // 'ativo', an empty text, NULL and 'ATIVO ' with a trailing blank, and each must count as
        // blocked. A comparison under a collation that ignores case or trailing blanks would let
        // some of them through.
        QTest::newRow("lower case ativo") << "MINUS" << "X" << warn << kBlocked << true;
        QTest::newRow("empty situacao") << "VAZIO" << "X" << warn << kBlocked << true;
        QTest::newRow("null situacao") << "NULO" << "X" << warn << kBlocked << true;
        QTest::newRow("trailing blank") << "ESPACO" << "X" << warn << kBlocked << true;
    }
    void refused()
    {
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(int, icon);
        QFETCH(QString, message);
        QFETCH(bool, panelDuringBox);
        const int requests = m_echo.requestCount();
        // Typed as the window would hold it: the edit upper-cases.
        m_login->cxtxtdtLogin->setText(login);
        m_login->cxtxtdtSenha->setText(QString());
        // Real key presses, unlike the setText in signIn, so that the upper-casing of typed
        // letters takes part: "senha" arrives as "SENHA" and no longer equals the stored password
        // of MINUSCULA.
        QTest::keyClicks(m_login->cxtxtdtSenha, password);
        QTest::mouseClick(m_login->btnSpbLogin, Qt::LeftButton);
        QCOMPARE(m_boxes->boxes.size(), 1);
        QCOMPARE(int(m_boxes->boxes[0].icon), icon);
        // The title follows from the icon and needs no column of its own: blocked rows give
        // "Aviso", the others "Erro".
        QCOMPARE(m_boxes->boxes[0].title, icon == QMessageBox::Warning ? QStringLiteral("Aviso") : QStringLiteral("Erro"));
        QCOMPARE(m_boxes->boxes[0].text, message);
        QCOMPARE(m_panelShownAtBox, panelDuringBox);
        QVERIFY(m_inputsDisabledAtBox);
        verifyReset();
        // A refusal leaves no log row and, as the next check shows, does not contact the echo
        // service either.
        QCOMPARE(logRows(), 0);
        QCOMPARE(m_echo.requestCount(), requests);
    }

    void success()
    {
        const int before = m_echo.requestCount();
        signIn(QStringLiteral("JOAO"), QStringLiteral("SENHA1"));
        // The description may be evaluated even when the check passes, so the conditional keeps
        // boxes[0] from being read on an empty list.
        QVERIFY2(m_boxes->boxes.isEmpty(), m_boxes->boxes.isEmpty() ? "" : qPrintable(m_boxes->boxes[0].text));
        QVERIFY(dm->Logado);
        QVERIFY(!m_login->isVisible());
        QCOMPARE(dm->UsuarioLogado, QStringLiteral("JOAO"));
        QCOMPARE(Escritorio, QStringLiteral("Escritório Alfa"));
        QCOMPARE(NomeContador, QStringLiteral("João da Conceição"));
        QCOMPARE(dm->StatusAcesso, QStringLiteral("Escritório: Escritório Alfa - Funcionário: João da Conceição"));

        // One request for the root document of the echo service.
        QCOMPARE(m_echo.requestCount(), before + 1);
        QVERIFY(m_echo.lastRequestLine().startsWith("GET / HTTP/1.1"));

        // Reads the row through the admin connection, not the application's own, so only what
        // other connections can see counts.
        QSqlQuery log(m_server.admin());
        QVERIFY(log.exec("SELECT USUARIO, ESCRITORIO, IP, MAQUINA, IP_EXTERNO, CPF, CNPJ FROM tavrel.LOG_CONTADOR"));
        QVERIFY(log.next());
        QCOMPARE(log.value(0).toString(), QStringLiteral("JOAO"));
        QCOMPARE(log.value(1).toString(), QStringLiteral("Escritório Alfa"));
        // The local address and machine name depend on where the tests run, so the expected values
        // come from calling the functions again.
        QCOMPARE(log.value(2).toString(), IpLocal());
        QCOMPARE(log.value(3).toString(), NomeMaquina());
        QCOMPARE(log.value(4).toString(), QStringLiteral("203.0.113.7"));
        QCOMPARE(log.value(5).toString(), QStringLiteral("123.456.789-09"));
        QCOMPARE(log.value(6).toString(), QStringLiteral("11.222.333/0001-81"));
        QVERIFY(!log.next());

        QVERIFY(dm->qryEmpresa->isOpen());
        QCOMPARE(dm->qryEmpresa->recordCount(), 2);
        QStringList companies;
        for (dm->qryEmpresa->first(); !dm->qryEmpresa->eof(); dm->qryEmpresa->next()) {
            QCOMPARE(dm->qryEmpresa->fieldByName(u"login").asString(), QStringLiteral("JOAO"));
            QCOMPARE(dm->qryEmpresa->fieldByName(u"NOME_CONTADOR").asString(), QStringLiteral("João da Conceição"));
            // A NULL FONE reads as an empty string, which is why the expected entry for the second
            // company ends in a bare separator.
            companies << dm->qryEmpresa->fieldByName(u"CNP_EMPRESA").asString() + u'|'
                    + dm->qryEmpresa->fieldByName(u"NOME_CLIENTE").asString() + u'|'
                    + dm->qryEmpresa->fieldByName(u"FONE").asString();
        }
        // The order of the rows is not part of what is tested, so both lists are compared sorted.
        companies.sort();
        QCOMPARE(companies, (QStringList{"12.345.678/0001-95|Padaria São João|(48) 3333-0001",
                                         "98.765.432/0001-98|Comércio Ágil|"}));
    }

    void blankLoginIsLookedUpUnchanged()
    {
        // Three blanks are not an empty login: they must pass the check for missing input and find
        // account 7 without being trimmed.
        signIn(QStringLiteral("   "), QStringLiteral("BRANCO"));
        QVERIFY(m_boxes->boxes.isEmpty());
        QVERIFY(dm->Logado);
        QCOMPARE(dm->UsuarioLogado, QStringLiteral("   "));
        // The NULL office and name turn into empty texts, which leaves two blanks before the dash
        // and one at the end.
        QCOMPARE(dm->StatusAcesso, QStringLiteral("Escritório:  - Funcionário: "));
        QCOMPARE(dm->qryEmpresa->recordCount(), 0);
    }

    void echoFailuresDoNotStopSignIn_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("expected"); // part of IP_EXTERNO
        QTest::newRow("refused") << 0 << "refused";
        // This row and the trickle row tell two limits apart. Here nothing arrives for 3.5
        // seconds, so the limit on waiting for data ends the request; in the other, data keeps
        // coming and the limit on the whole request has to end it.
        QTest::newRow("silent over 3 s") << 1 << "Tempo de leitura esgotado";
        QTest::newRow("status 500") << 2 << "HTTP/1.1 500 Internal Server Error";
        QTest::newRow("trickle") << 3 << "Tempo total da requisição esgotado";
        QTest::newRow("no echo host") << 4 << "não configurado";
    }
    void echoFailuresDoNotStopSignIn()
    {
        QFETCH(int, mode);
        QFETCH(QString, expected);
        switch (mode) {
        case 0:
            // A port with no listener, so the connection is refused at once instead of timing out.
            m_server.writeSettings({{"network/echo_host", QStringLiteral("127.0.0.1:%1").arg(freeLoopbackPort())}});
            break;
        case 1:
            m_echo.setAnswer({200, "OK", "text/plain", "1.2.3.4", 3500});
            break;
        case 2:
            m_echo.setAnswer({500, "Internal Server Error", "text/plain", "1.2.3.4"});
            break;
        case 3:
            m_echo.setAnswer({200, "OK", "text/plain", QByteArray(64, '1'), 0, 1000});
            break;
        case 4:
            m_server.writeSettings({{"network/echo_host", QString()}});
            break;
        }
        QElapsedTimer t;
        t.start();
        signIn(QStringLiteral("JOAO"), QStringLiteral("SENHA1"));
        QVERIFY(m_boxes->boxes.isEmpty());
        QVERIFY(dm->Logado);
        // On failure the column takes the error text in place of an address, so the cause ends up
        // in the log although the user sees no box.
        const QString ip = m_server.scalar("SELECT IP_EXTERNO FROM tavrel.LOG_CONTADOR").toString();
        QVERIFY2(ip.contains(expected), qPrintable(ip));
        // The clock covers the whole sign-in, not just the request; the extra 5 seconds leave room
        // for the database work and a slow machine.
        QVERIFY2(t.elapsed() < Workstation::echoTotalTimeoutMs + 5000, "the echo request was not bounded");
    }

    void logTableMissingIsSilent()
    {
        // A failing log insert must neither open a box nor stop the steps after it: the session
        // starts and both companies are loaded. The schema reset in init brings the table back for
        // the next test.
        m_server.exec("DROP TABLE tavrel.LOG_CONTADOR");
        signIn(QStringLiteral("JOAO"), QStringLiteral("SENHA1"));
        QVERIFY(m_boxes->boxes.isEmpty());
        QVERIFY(dm->Logado);
        QCOMPARE(dm->qryEmpresa->recordCount(), 2);
    }

    void companiesFailingAfterLogCommitted()
    {
        // Takes away a right needed only once the companies are read, so the login check and the
        // log row succeed first.
        m_server.exec("REVOKE SELECT ON tavrel.CADASTRO FROM 'tavrel_app'@'127.0.0.1'");
        signIn(QStringLiteral("JOAO"), QStringLiteral("SENHA1"));
        // Granted again before the first check, because a failing QCOMPARE leaves the function and
        // the right would stay revoked for later tests.
        m_server.exec("GRANT SELECT ON tavrel.CADASTRO TO 'tavrel_app'@'127.0.0.1'");
        QCOMPARE(m_boxes->boxes.size(), 1);
        QCOMPARE(m_boxes->boxes[0].icon, QMessageBox::Critical);
        QVERIFY(m_boxes->boxes[0].text.startsWith(kGeneral));
        QVERIFY2(m_boxes->boxes[0].text.contains(QStringLiteral("CADASTRO")), qPrintable(m_boxes->boxes[0].text));
        QVERIFY(m_panelShownAtBox);
        verifyReset();
        // What was done stays done: the committed row and the session names.
        QCOMPARE(logRows(), 1);
        QCOMPARE(dm->UsuarioLogado, QStringLiteral("JOAO"));
        QCOMPARE(Escritorio, QStringLiteral("Escritório Alfa"));

        m_boxes->clear();
        signIn(QStringLiteral("JOAO"), QStringLiteral("SENHA1"));
        QVERIFY(m_boxes->boxes.isEmpty());
        QVERIFY(dm->Logado);
        // One row from the failed attempt and one from this one: the retry neither replaces nor
        // reuses the first.
        QCOMPARE(logRows(), 2);
    }

    void connectionFailures_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("reason");
        QTest::newRow("server down") << 0 << "Can't connect";
        QTest::newRow("settings missing") << 1 << "não encontrado";
        QTest::newRow("wrong account password") << 2 << "Access denied";
    }
    void connectionFailures()
    {
        QFETCH(int, mode);
        QFETCH(QString, reason);
        if (mode == 0)
            m_server.stop();
        else if (mode == 1)
            qputenv("TAVREL_SETTINGS", "/nonexistent/tavrel.ini");
        else
            m_server.writeSettings({{"database/password", QStringLiteral("not-the-password")}});

        signIn(QStringLiteral("JOAO"), QStringLiteral("SENHA1"));
        QCOMPARE(m_boxes->boxes.size(), 1);
        QCOMPARE(m_boxes->boxes[0].icon, QMessageBox::Critical);
        QVERIFY(m_boxes->boxes[0].text.startsWith(kConnect));
        QVERIFY2(m_boxes->boxes[0].text.contains(reason), qPrintable(m_boxes->boxes[0].text));
        // The box shows the reason given by the database layer, and that text must not carry the
        // account's password.
        QVERIFY(!m_boxes->boxes[0].text.contains(m_server.appPassword()));
        QVERIFY(m_panelShownAtBox);
        verifyReset();

        // Every attempt reconnects, so the next one works once the cause is gone.
        m_server.start();
        m_server.writeSettings({{"network/echo_host", QString::fromLatin1(m_echo.hostPort())}});
        m_boxes->clear();
        signIn(QStringLiteral("JOAO"), QStringLiteral("SENHA1"));
        QVERIFY(m_boxes->boxes.isEmpty());
        QVERIFY(dm->Logado);
        // A count of 1 shows that the failed attempt wrote no row of its own.
        QCOMPARE(logRows(), 1);
    }

    void reconnectsAfterServerRestart()
    {
        // The blocked account gets as far as the database yet leaves the window open, so a
        // connection has been used before the server is killed. The next attempt must not depend
        // on that old connection.
        signIn(QStringLiteral("BLOQ"), QStringLiteral("X"));
        QCOMPARE(m_boxes->boxes.size(), 1);
        m_server.kill();
        m_server.start();
        m_boxes->clear();
        signIn(QStringLiteral("JOAO"), QStringLiteral("SENHA1"));
        QVERIFY(m_boxes->boxes.isEmpty());
        QVERIFY(dm->Logado);
    }

    void sairBeforeSignIn()
    {
        // Set by hand so that the test can see the button clear it.
        dm->Logado = true;
        QTest::mouseClick(m_login->cxButton2, Qt::LeftButton);
        QVERIFY(!dm->Logado);
        QVERIFY(!m_login->isVisible());
    }

    void sairDuringSignInWaitsForItsEnd_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("session");
        QTest::newRow("then success") << "SENHA1" << true;
        QTest::newRow("then failure") << "ERRADA" << false;
    }
    void sairDuringSignInWaitsForItsEnd()
    {
        QFETCH(QString, password);
        QFETCH(bool, session);
        // The echo answer takes a second, so the click lands mid-way; a wrong
        // password fails before that, inside its message box.
        m_echo.setAnswer({200, "OK", "text/plain", "1.2.3.4", 1000});
        bool visibleAfterClick = false;
        bool working = false;
        // Fires only if events are processed while signIn is still running. The lambda writes to
        // locals of this function; with the window as context, a shot still pending is dropped
        // when cleanup deletes it.
        QTimer::singleShot(150, m_login, [&] {
            working = m_login->isWorking();
            QTest::mouseClick(m_login->cxButton2, Qt::LeftButton);
            // Read straight after the click: the window must still be there, since closing has to
            // wait until the sign-in is over.
            visibleAfterClick = m_login->isVisible();
        });
        signIn(QStringLiteral("JOAO"), password);
        QVERIFY(working);
        QVERIFY(visibleAfterClick);
        QVERIFY(!m_login->isVisible());
        // Leaving midway does not cancel a sign-in that succeeds: the window closes but the
        // session stands. In sairBeforeSignIn the same button ends the session.
        QCOMPARE(dm->Logado, session);
    }
};

// Supplies main with an application object and runs the slots. The include after it brings in the
// moc output, needed because a class with Q_OBJECT is defined in a source file and not in a
// header.
QTEST_MAIN(TestSignIn)
#include "tst_signin.moc"
