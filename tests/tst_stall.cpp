// A server that stops answering, as a dropped link does: its process is
// paused, its connections stay open. Each step gives its message within the
// time-out, the window keeps painting while it waits, and the program goes
// on once the server answers again.
#include "Application.h"
#include "BoxAnswerer.h"
#include "BusyAnimation.h"
#include "CachedDataSet.h"
#include "DateEdit.h"
#include "FakeHttp.h"
#include "MessageBox.h"
#include "Session.h"
#include "SqlConnection.h"
#include "StatusBar.h"
#include "TestServer.h"
#include "Ticks.h"
#include "untDm.h"
#include "untLogin.h"
#include "untPrincipal.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

const QString kCompany = QStringLiteral("12.345.678/0001-95");
constexpr int kTimeoutS = 2;

// Paint events of one widget while it lives.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

} // namespace

class TestStall : public QObject
{
    Q_OBJECT
    TestServer m_server;
    FakeHttp m_echo;
    BoxAnswerer *m_boxes = nullptr;
    TfrmPrincipal *m_main = nullptr;

    void openMain()
    {
        m_main = Session::openMainForYear2026(kCompany);
        QVERIFY(m_main);
        m_boxes->clear();
    }

private slots:
    void initTestCase()
    {
        setApplicationTitle(QStringLiteral("Manutenção Sistema Nota Eletrônica  - Tavrel"));
        m_server.start();
        m_server.execAll(Session::joaoWithCompany(kCompany, QStringLiteral("Padaria")) + QStringList {
            QStringLiteral("INSERT INTO tavrel.DETALHE_NOTA (CNPJ, CHAVE, VALOR, TIPO, DATA, HORA, PROTOCOLO, NUMERO, RECIBO, XML)"
                           " VALUES ('%1', 'K1', '1,00', 'APROVADA', '2026-06-01', '10:00:00', 'P', '1', 'R', '<x/>')")
                .arg(kCompany),
        });
        m_server.writeSettings({{"network/echo_host", QString::fromLatin1(m_echo.hostPort())},
                                {"database/timeout_s", QString::number(kTimeoutS)}});
        m_echo.setAnswer({200, "OK", "text/plain", "1.2.3.4"});
        dm = new Tdm(this);
        m_boxes = new BoxAnswerer;
    }

    void cleanupTestCase() { delete m_boxes; }

    void cleanup()
    {
        m_server.resume();
        delete m_main;
        m_main = nullptr;
        clearProgramEnd();
        m_echo.setAnswer({200, "OK", "text/plain", "1.2.3.4"});
    }

    // The search fails within the bound while the window and its busy
    // animation go on; once the server answers, the next search reconnects.
    void searchAgainstAPausedServer()
    {
        openMain();
        if (QTest::currentTestFailed())
            return; // no main window to go on with
        QTest::mouseClick(m_main->cxButton1, Qt::LeftButton);
        QCOMPARE(dm->ClientDataSet->recordCount(), 1);

        m_server.pause();
        Ticks ticker;
        int firstFrame = -1;
        bool frameMoved = false;
        QTimer watchFrames;
        QStringList panelTexts;
        connect(&watchFrames, &QTimer::timeout, this, [&] {
            const QString text = m_main->StatusBar1->panel(1)->text();
            if (panelTexts.isEmpty() || panelTexts.last() != text)
                panelTexts << text;
            if (!m_main->Panel1->isVisible())
                return;
            const int frame = m_main->RxGIFAnimator1->currentFrame();
            if (firstFrame < 0)
                firstFrame = frame;
            else if (frame != firstFrame)
                frameMoved = true;
        });
        watchFrames.start(20);
        PaintCounter paints(m_main->RxGIFAnimator1);
        bool busyUnderTheBox = true;
        QString panelUnderTheBox;
        m_boxes->whileOpen = [&](QMessageBox *) {
            busyUnderTheBox = m_main->Panel1->isVisible();
            panelUnderTheBox = m_main->StatusBar1->panel(1)->text();
        };
        QElapsedTimer elapsed;
        elapsed.start();
        QTest::mouseClick(m_main->cxButton1, Qt::LeftButton);
        const qint64 waited = elapsed.elapsed();
        m_boxes->whileOpen = {};
        watchFrames.stop();
        // The animation was painted again and again while the search waited.
        QVERIFY2(paints.count > 5, qPrintable(QString::number(paints.count)));

        QVERIFY2(waited < (kTimeoutS + 5) * 1000, qPrintable(QString::number(waited)));
        // The box says the server did not answer within the bound, with
        // the driver's words after it; it comes once the wait has ended.
        QCOMPARE(m_boxes->boxes.size(), 1);
        const QString timedOut
            = QStringLiteral("O servidor do banco de dados não respondeu em %1 segundos.\r\rDetalhe: ").arg(kTimeoutS);
        QVERIFY2(m_boxes->boxes[0].text.startsWith(timedOut) && m_boxes->boxes[0].text.size() > timedOut.size(),
            qPrintable(m_boxes->boxes[0].text));
        QVERIFY(!busyUnderTheBox);
        QCOMPARE(panelUnderTheBox, QStringLiteral(" Busca Não Efetuada."));
        QVERIFY(!dm->ClientDataSet->isOpen());
        // A blocked thread would not have ticked at all while it waited.
        QVERIFY2(ticker.count() > 20, qPrintable(QString::number(ticker.count())));
        QVERIFY(frameMoved);
        // Past a second the wait says how long it has been; the end of the
        // work, not the wait, is what stays.
        const QString waiting = QStringLiteral("  Aguarde... Buscando Dados... ");
        QVERIFY2(panelTexts.contains(waiting + QStringLiteral("1 s")), qPrintable(panelTexts.join(u'|')));
        QCOMPARE(m_main->StatusBar1->panel(1)->text(), QStringLiteral(" Busca Não Efetuada."));
        QVERIFY(!m_main->Panel1->isVisible());

        m_server.resume();
        m_boxes->clear();
        QTest::mouseClick(m_main->cxButton1, Qt::LeftButton);
        QVERIFY2(m_boxes->boxes.isEmpty(), qPrintable(m_boxes->boxes.value(0).text));
        QCOMPARE(dm->ClientDataSet->recordCount(), 1);
    }

    // The account watch against a paused server: its box, then the end,
    // within the bound; a tick during another statement's wait skips.
    void watchAgainstAPausedServer()
    {
        openMain();
        if (QTest::currentTestFailed())
            return; // no main window to go on with
        m_server.pause();
        Ticks ticker;
        QElapsedTimer elapsed;
        elapsed.start();
        m_main->Timer1->setInterval(10);
        QVERIFY(QTest::qWaitFor([&] { return !m_boxes->boxes.isEmpty(); }, (kTimeoutS + 5) * 1000));
        m_main->Timer1->stop();
        QVERIFY2(elapsed.elapsed() < (kTimeoutS + 5) * 1000, qPrintable(QString::number(elapsed.elapsed())));
        QCOMPARE(m_boxes->boxes[0].title, QStringLiteral("Erro"));
        QCOMPARE(m_boxes->boxes[0].text,
                 QStringLiteral("Desculpe, Houve um Erro Durante Sua Conexão!\rFaça Novamente o Login"));
        QVERIFY(Msg::endPending());
        // The ticks that came while the first statement waited did not
        // queue statements of their own behind it: one failure, whose
        // second box closes by itself as the program ends.
        QCOMPARE(m_boxes->boxes.size(), 2);
        QVERIFY(m_boxes->boxes[1].closedByItself);
        QVERIFY(ticker.count() > 20);
    }

    // The sign-in against a paused server, before it connects and inside
    // the access log: its message within the bound, the inputs usable again.
    void signInAgainstAPausedServer_data()
    {
        QTest::addColumn<bool>("insideTheLog");
        QTest::addColumn<QString>("message");
        QTest::newRow("before connecting") << false << "Não foi Possível Conectar ao Banco de Dados!";
        QTest::newRow("inside the access log") << true << "Não foi possível Executar a Operação.";
    }
    void signInAgainstAPausedServer()
    {
        QFETCH(bool, insideTheLog);
        QFETCH(QString, message);
        m_boxes->clear();
        TFrmLogin login;
        login.show();
        QVERIFY(QTest::qWaitForWindowExposed(&login));
        QApplication::setActiveWindow(&login);
        login.cxtxtdtLogin->setFocus();
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("JOAO"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("S1"));
        // The echo request runs inside the open transaction: the server
        // stops once it has arrived.
        QTimer onEcho;
        if (insideTheLog) {
            m_echo.setAnswer({200, "OK", "text/plain", "1.2.3.4", 1500});
            const int before = m_echo.requestCount();
            connect(&onEcho, &QTimer::timeout, this, [&, before] {
                if (m_echo.requestCount() > before) {
                    onEcho.stop();
                    m_server.pause();
                }
            });
            onEcho.start(10);
        } else {
            m_server.pause();
        }
        Ticks ticker;
        QElapsedTimer elapsed;
        elapsed.start();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        const qint64 waited = elapsed.elapsed();
        // The echo's own wait comes on top inside the log.
        QVERIFY2(waited < (kTimeoutS + 5) * 1000 + (insideTheLog ? 1500 : 0), qPrintable(QString::number(waited)));
        QVERIFY(!dm->Logado);
        QCOMPARE(m_boxes->boxes.size(), 1);
        QVERIFY2(m_boxes->boxes[0].text.startsWith(message), qPrintable(m_boxes->boxes[0].text));
        QVERIFY(login.cxtxtdtLogin->isEnabled() && login.cxtxtdtSenha->isEnabled() && login.btnSpbLogin->isEnabled());
        QVERIFY2(ticker.count() > 20, qPrintable(QStringLiteral("%1 ticks in %2 ms: %3").arg(ticker.count()).arg(waited).arg(m_boxes->boxes[0].text)));

        m_server.resume();
        m_boxes->clear();
        m_echo.setAnswer({200, "OK", "text/plain", "1.2.3.4"});
        const bool signedIn = Session::signIn(QStringLiteral("JOAO"), QStringLiteral("S1"));
        QVERIFY2(signedIn, qPrintable(m_boxes->boxes.value(0).text));
    }
};

QTEST_MAIN(TestStall)
#include "tst_stall.moc"
