#include "BoxAnswerer.h"
#include "FakeHttp.h"
#include "Startup.h"
#include "TestServer.h"
#include "untDm.h"
#include "untLogin.h"
#include "untPrincipal.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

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
                panel0 = main->StatusBar1Panels[0]->text();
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
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
