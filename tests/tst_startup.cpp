#include "BoxAnswerer.h"
#include "FakeHttp.h"
#include "Startup.h"
#include "TestServer.h"
#include "untDm.h"
#include "untLogin.h"
#include "StatusBar.h"
#include "untPrincipal.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "AccountWatch.h"

// Watches which windows of the program were shown.
class ShowSpy : public QObject
{
public:
    QStringList shown;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Show && o->isWidgetType() && static_cast<QWidget *>(o)->isWindow()
            && !o->objectName().isEmpty())
            shown << o->objectName();
        return false;
    }
};

class TestStartup : public QObject
{
    Q_OBJECT
    TestServer m_server;
    FakeHttp m_echo;
    ShowSpy m_spy;

    template<typename T>
    static T *visible(const char *name)
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String(name) && w->isVisible())
                return qobject_cast<T *>(w);
        return nullptr;
    }

    // Runs fn on the login window once it is up.
    static void onLogin(std::function<void(TFrmLogin *)> fn)
    {
        auto *poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [poll, fn] {
            if (auto *login = visible<TFrmLogin>("FrmLogin"); login && !QApplication::activePopupWidget()) {
                poll->deleteLater();
                poll->stop();
                fn(login);
            }
        });
        poll->start(20);
    }

private slots:
    void initTestCase()
    {
        m_server.start();
        m_server.resetSchema();
        m_server.execAll({
            "INSERT INTO tavrel.ORVANE (id_codigo, LOGIN, SENHA, NOME_CONTADOR, ESCRITORIO, SITUACAO) VALUES"
            " (1, 'ANA', 'S1', 'Ana Lúcia', 'Contábil Sul', 'ATIVO'),"
            " (2, 'VAZIA', 'S2', '', '', 'ATIVO')",
        });
        m_server.writeSettings({{"network/echo_host", QString::fromLatin1(m_echo.hostPort())}});
        m_echo.setAnswer({200, "OK", "text/plain", "10.0.0.1"});
        qApp->installEventFilter(&m_spy);
    }

    void init() { m_spy.shown.clear(); }

    void leavingWithoutSessionEndsQuietly_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("Sair") << 0;
        QTest::newRow("Esc") << 1;
        QTest::newRow("close request") << 2;
    }
    void leavingWithoutSessionEndsQuietly()
    {
        QFETCH(int, how);
        BoxAnswerer boxes;
        onLogin([how](TFrmLogin *login) {
            if (how == 0)
                QTest::mouseClick(login->cxButton2, Qt::LeftButton);
            else if (how == 1)
                QTest::keyClick(login->cxtxtdtLogin, Qt::Key_Escape);
            else
                login->close();
        });
        QCOMPARE(runProgram(), 0);
        QCOMPARE(m_spy.shown, QStringList{"FrmLogin"});
        QVERIFY(boxes.boxes.isEmpty());
        QCOMPARE(m_server.scalar("SELECT COUNT(*) FROM tavrel.LOG_CONTADOR").toInt(), 0);
    }

    void failedAttemptThenSairShowsNothingElse()
    {
        BoxAnswerer boxes;
        onLogin([](TFrmLogin *login) {
            login->cxtxtdtLogin->setText(QStringLiteral("ANA"));
            login->cxtxtdtSenha->setText(QStringLiteral("ERRADA"));
            QTimer::singleShot(0, login, [login] { QTest::mouseClick(login->btnSpbLogin, Qt::LeftButton); });
            QTimer::singleShot(0, login, [login] {
                QTimer::singleShot(0, login, [login] { QTest::mouseClick(login->cxButton2, Qt::LeftButton); });
            });
        });
        QCOMPARE(runProgram(), 0);
        QCOMPARE(boxes.boxes.size(), 1);
        QVERIFY(!m_spy.shown.contains(QStringLiteral("frmPrincipal")));
    }

    void sessionOpensMainWindow_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("header");
        QTest::newRow("full names") << "ANA" << "S1" << "Escritório: Contábil Sul - Funcionário: Ana Lúcia";
        QTest::newRow("empty names") << "VAZIA" << "S2" << "Escritório:  - Funcionário: ";
    }
    void sessionOpensMainWindow()
    {
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(QString, header);
        BoxAnswerer boxes;
        QString shownHeader, panel0;
        onLogin([&](TFrmLogin *w) {
            w->cxtxtdtLogin->setText(login);
            w->cxtxtdtSenha->setText(password);
            QTimer::singleShot(0, w, [w] { QTest::mouseClick(w->btnSpbLogin, Qt::LeftButton); });
        });
        auto *poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [&, poll] {
            if (auto *main = visible<TfrmPrincipal>("frmPrincipal")) {
                poll->stop();
                shownHeader = main->lblContador->text();
                panel0 = main->StatusBar1->panel(0)->text();
                main->close();
            }
        });
        poll->start(20);
        QCOMPARE(runProgram(), 0);
        delete poll;
        QVERIFY(boxes.boxes.isEmpty());
        QCOMPARE(m_spy.shown, (QStringList{"FrmLogin", "frmPrincipal"}));
        QCOMPARE(shownHeader, header);
        // " Usuário:  ANA - Acesso: 30/12/2026 14:05:09"
        const QRegularExpression re(QStringLiteral("^ Usuário:  %1 - Acesso: (\\d\\d/\\d\\d/\\d{4}) \\d\\d:\\d\\d:\\d\\d$")
                                        .arg(QRegularExpression::escape(login)));
        const auto m = re.match(panel0);
        QVERIFY2(m.hasMatch(), qPrintable(panel0));
        QCOMPARE(m.captured(1), QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
    }

    // The account watch ends the program: the box of each case, answered or
    // closed by itself, and runProgram() returning without a hang.
    void watchEndsTheProgram_data()
    {
        QTest::addColumn<int>("cause");
        QTest::addColumn<int>("boxes");
        QTest::addColumn<int>("answered");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("text");
        const QString lost = QStringLiteral("Desculpe, Houve um Erro Durante Sua Conexão!\rFaça Novamente o Login");
        QTest::newRow("blocked") << 0 << 1 << 1 << int(QMessageBox::Warning)
                                 << "A T E N Ç Ã O!\r\rUsuário Temporariamente \"BLOQUEADO\".\r\rContate a Tavrel - Fone (00) 0000-0000";
        QTest::newRow("deleted") << 1 << 1 << 1 << int(QMessageBox::Critical) << lost;
        QTest::newRow("login changed") << 2 << 1 << 1 << int(QMessageBox::Critical) << lost;
        // The failed read shows its box; the one for the empty result opens
        // after the end was asked for and closes by itself.
        QTest::newRow("server stopped") << 3 << 2 << 1 << int(QMessageBox::Critical) << lost;
    }
    void watchEndsTheProgram()
    {
        QFETCH(int, cause);
        QFETCH(int, boxes);
        QFETCH(int, answered);
        QFETCH(int, icon);
        QFETCH(QString, text);
        BoxAnswerer answerer;
        onLogin([](TFrmLogin *w) {
            w->cxtxtdtLogin->setText(QStringLiteral("ANA"));
            w->cxtxtdtSenha->setText(QStringLiteral("S1"));
            QTimer::singleShot(0, w, [w] { QTest::mouseClick(w->btnSpbLogin, Qt::LeftButton); });
        });
        bool stillShownAfterTick = false;
        auto *poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [&, poll] {
            auto *main = visible<TfrmPrincipal>("frmPrincipal");
            if (!main)
                return;
            poll->stop();
            if (cause == 0)
                m_server.exec("UPDATE tavrel.ORVANE SET SITUACAO = 'BLOQUEADO' WHERE LOGIN = 'ANA'");
            else if (cause == 1)
                m_server.exec("DELETE FROM tavrel.ORVANE WHERE LOGIN = 'ANA'");
            else if (cause == 2)
                m_server.exec("UPDATE tavrel.ORVANE SET LOGIN = 'ANA2' WHERE LOGIN = 'ANA'");
            else
                m_server.kill();
            main->Timer1Timer();
            // The handler has finished; the end comes with the message loop.
            stillShownAfterTick = main->isVisible();
        });
        poll->start(20);
        QCOMPARE(runProgram(), 0);
        delete poll;
        QVERIFY(stillShownAfterTick);
        QCOMPARE(answerer.boxes.size(), boxes);
        QCOMPARE(answerer.answered, answered);
        for (const auto &b : answerer.boxes) {
            QCOMPARE(int(b.icon), icon);
            QCOMPARE(b.text, text);
        }
        if (boxes == 2) {
            QVERIFY(!answerer.boxes[0].closedByItself);
            QVERIFY(answerer.boxes[1].closedByItself);
        }

        // Put the account back for the next case.
        m_server.start();
        m_server.execAll({"DELETE FROM tavrel.ORVANE WHERE LOGIN IN ('ANA', 'ANA2')",
                          "INSERT INTO tavrel.ORVANE (id_codigo, LOGIN, SENHA, NOME_CONTADOR, ESCRITORIO, SITUACAO) VALUES"
                          " (1, 'ANA', 'S1', 'Ana Lúcia', 'Contábil Sul', 'ATIVO')"});
    }

    void timerRunsEveryThirtySeconds()
    {
        BoxAnswerer answerer;
        int interval = 0;
        bool active = false;
        onLogin([](TFrmLogin *w) {
            w->cxtxtdtLogin->setText(QStringLiteral("ANA"));
            w->cxtxtdtSenha->setText(QStringLiteral("S1"));
            QTimer::singleShot(0, w, [w] { QTest::mouseClick(w->btnSpbLogin, Qt::LeftButton); });
        });
        auto *poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [&, poll] {
            if (auto *main = visible<TfrmPrincipal>("frmPrincipal")) {
                poll->stop();
                interval = main->Timer1->interval();
                active = main->Timer1->isActive() && main->Timer1->remainingTime() > 29000;
                main->close();
            }
        });
        poll->start(20);
        QCOMPARE(runProgram(), 0);
        delete poll;
        QCOMPARE(interval, 30000);
        QVERIFY(active);
        QVERIFY(answerer.boxes.isEmpty());
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
