// Esc while the search waits for a server that stopped answering: the wait
// ends at once with the cancellation's message, not at the time-out, and
// the next search connects again. The key comes from the display server,
// as a person's does (the waits hold the toolkit's own input back), so the
// test brings a display of its own and presses the key through it.

#include "Application.h"
#include "BoxAnswerer.h"
#include "CachedDataSet.h"
#include "FakeHttp.h"
#include "Session.h"
#include "StatusBar.h"
#include "TestServer.h"
#include "VirtualDesktop.h"
#include "untDm.h"
#include "untPrincipal.h"

#include <QApplication>
#include <QLabel>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {

const QString kCompany = QStringLiteral("12.345.678/0001-95");
// Long enough that a cut is never the time-out.
constexpr int kTimeoutS = 60;

} // namespace

class TestCancel : public QObject
{
    Q_OBJECT
    TestServer m_server;
    FakeHttp m_echo;
    BoxAnswerer *m_boxes = nullptr;

private slots:
    void initTestCase()
    {
        setApplicationTitle(QStringLiteral("Manutenção Sistema Nota Eletrônica  - Tavrel"));
        m_server.start();
        m_server.execAll(Session::joaoWithCompany(kCompany, QStringLiteral("Padaria")) + QStringList {
            QStringLiteral("INSERT INTO tavrel.DETALHE_NOTA (CNPJ, CHAVE, VALOR, TIPO, DATA, HORA, PROTOCOLO, NUMERO,"
                           " RECIBO, XML) VALUES ('%1', 'K1', '1,00', 'APROVADA', '2026-06-01', '10:00:00', 'P', '1',"
                           " 'R', '<x/>')")
                .arg(kCompany),
        });
        m_server.writeSettings({ { "network/echo_host", QString::fromLatin1(m_echo.hostPort()) },
            { "database/timeout_s", QString::number(kTimeoutS) } });
        m_echo.setAnswer({ 200, "OK", "text/plain", "1.2.3.4" });
        dm = new Tdm(this);
        m_boxes = new BoxAnswerer;
    }

    void cleanupTestCase()
    {
        m_server.resume();
        delete m_boxes;
    }

    void escCancelsTheSearch()
    {
        TfrmPrincipal *main = Session::openMainForYear2026(kCompany);
        QVERIFY(main);
        m_boxes->clear();
        main->activateWindow();
        QTRY_VERIFY(main->isActiveWindow());

        m_server.pause();
        // Esc pressed through the display server once the search waits.
        XInput input(QProcessEnvironment::systemEnvironment());
        QString why;
        bool pressed = false;
        QTimer press;
        press.setSingleShot(true);
        connect(&press, &QTimer::timeout, this, [&] { pressed = input.key({ QStringLiteral("Escape") }, &why); });
        bool waiting = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            if (!waiting && main->Panel1->isVisible()) {
                waiting = true;
                press.start(300);
            }
        });
        watch.start(20);
        QTest::mouseClick(main->cxButton1, Qt::LeftButton);
        watch.stop();
        QVERIFY2(pressed, qPrintable(why));

        // The message says it was cancelled, and stays until answered: the
        // toolkit's own copy of that Esc does not close it.
        QCOMPARE(m_boxes->boxes.size(), 1);
        QVERIFY2(m_boxes->boxes[0].text.startsWith(QStringLiteral("Busca cancelada pelo usuário.\r\r")),
            qPrintable(m_boxes->boxes[0].text));
        QVERIFY(m_boxes->boxes[0].text.contains(QStringLiteral("Operação cancelada pelo usuário (Esc)")));
        QCOMPARE(m_boxes->answered, 1);
        QVERIFY(!dm->ClientDataSet->isOpen());
        QCOMPARE(main->StatusBar1->panel(1)->text(), QStringLiteral(" Busca Não Efetuada."));
        QVERIFY(!main->Panel1->isVisible());

        // The next search opens the connection again and lists the note.
        m_server.resume();
        m_boxes->clear();
        QTest::mouseClick(main->cxButton1, Qt::LeftButton);
        QVERIFY2(m_boxes->boxes.isEmpty(), qPrintable(m_boxes->boxes.value(0).text));
        QCOMPARE(dm->ClientDataSet->recordCount(), 1);
        delete main;
    }
};

int main(int argc, char **argv)
{
    return runOnVirtualDisplay<TestCancel>(argc, argv);
}
#include "tst_cancel.moc"
