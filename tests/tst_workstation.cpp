#include "FakeHttp.h"
#include "Failure.h"
#include "VirtualDesktop.h"
#include "Waiting.h"
#include "Workstation.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <functional>

namespace {

// A timer on the GUI thread that notes what it could do while a network
// call was under way: how often it ticked, how many of those ticks ran in
// the call's own wait (waitUntil), and the longest
// gap between two ticks.
class GuiTicks
{
public:
    explicit GuiTicks(int intervalMs)
    {
        m_timer.setInterval(intervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }

    // Runs `call` with the timer going; what it returns is handed back.
    template <typename Call> auto during(Call call)
    {
        m_inCall = true;
        m_clock.start();
        m_lastTick = 0;
        m_timer.start();
        struct Stop
        {
            GuiTicks *t;
            ~Stop()
            {
                t->m_timer.stop();
                t->m_inCall = false;
            }
        } stop{this};
        return call();
    }

    std::function<void(int)> onTick; // given the tick's number within the call
    int ticks = 0;
    int ticksInCallLoop = 0;
    qint64 longestGapMs = 0;

private:
    void tick()
    {
        if (!m_inCall)
            return;
        ++ticks;
        if (waitingDepth() > 0)
            ++ticksInCallLoop;
        const qint64 now = m_clock.elapsed();
        longestGapMs = std::max(longestGapMs, now - m_lastTick);
        m_lastTick = now;
        if (onTick)
            onTick(ticks);
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastTick = 0;
    bool m_inCall = false;
};

// The window a person looks at while the call waits: it counts its paints
// and the clicks on its button that came inside the call's wait.
class Window : public QWidget
{
public:
    Window()
    {
        setWindowTitle(QStringLiteral("Entrar"));
        button.setText(QStringLiteral("Sair"));
        button.setGeometry(20, 20, 120, 40);
        resize(200, 100);
        QObject::connect(&button, &QPushButton::clicked, [this] {
            ++clicks;
            if (waitingDepth() > 0)
                ++clicksInCallLoop;
        });
    }

    void reset()
    {
        paintsInCallLoop = clicks = clicksInCallLoop = 0;
    }

    QPushButton button{this};
    int paintsInCallLoop = 0;
    int clicks = 0;
    int clicksInCallLoop = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (waitingDepth() > 0)
            ++paintsInCallLoop;
    }
};

} // namespace

class TestWorkstation : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    FakeHttp m_echo;
    Window m_window;

    // The configuration as a person writes it, pointing the echo service at
    // `echoHost`; the database is never reached here.
    void writeSettings(const QString &echoHost)
    {
        const QString path = m_dir.filePath(QStringLiteral("tavrel.ini"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[database]\nhost=\"127.0.0.1\"\nuser=\"tavrel_app\"\n[network]\necho_host=\"" + echoHost.toUtf8()
            + "\"\n");
        file.close();
        qputenv("TAVREL_SETTINGS", path.toUtf8());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_window.move(0, 0);
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
    }

    void echoWaitKeepsWindowRunning_data()
    {
        QTest::addColumn<QString>("host"); // before ":port"
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<int>("trickleMs");
        QTest::addColumn<QString>("expected");

        const QByteArray page = QStringLiteral("<html><body>Seu IP público: 203.0.113.7</body></html>\n").toUtf8();
        QTest::newRow("answers after 2 s") << "127.0.0.1" << page << 2000 << 0 << "203.0.113.7";
        // The echo host's name is looked up too, and that must not stop the
        // window either.
        QTest::newRow("host by name, answers after 2 s") << "localhost" << page << 2000 << 0 << "203.0.113.7";
        QTest::newRow("never answers")
            << "127.0.0.1" << page << 600000 << 0
            << QStringLiteral("Tempo de leitura esgotado (%1 ms)").arg(Workstation::echoReadTimeoutMs);
        QTest::newRow("answer trickles past the total bound")
            << "127.0.0.1" << QByteArray(64, '1') << 0 << 1000
            << QStringLiteral("Tempo total da requisição esgotado (%1 ms)").arg(Workstation::echoTotalTimeoutMs);
    }
    void echoWaitKeepsWindowRunning()
    {
        QFETCH(QString, host);
        QFETCH(QByteArray, body);
        QFETCH(int, delayMs);
        QFETCH(int, trickleMs);
        QFETCH(QString, expected);

        writeSettings(host + u':' + QString::number(m_echo.port()));
        m_echo.setAnswer({200, "OK", "text/html", body, delayMs, trickleMs});
        const int requests = m_echo.requestCount();

        // Each tick asks for a repaint; early in the wait the user clicks
        // "Sair", which must reach the button only when the call is over.
        GuiTicks ticks(10);
        QString why;
        ticks.onTick = [&](int n) {
            m_window.update();
            if (n == 20) {
                // The pointer must move for the click to go out, so it
                // never aims where the previous case left it.
                QPoint at = m_window.button.mapToGlobal(m_window.button.rect().center());
                if (QCursor::pos() == at)
                    at += QPoint(10, 0);
                XInput(QProcessEnvironment::systemEnvironment()).click(at, &why);
            }
        };
        m_window.reset();
        QElapsedTimer t;
        t.start();
        const QString ip = ticks.during([] { return IpExterno(); });
        const qint64 elapsed = t.elapsed();
        qInfo("%d ticks in %lld ms, %d of them in the call's own wait; longest gap %lld ms; %d paints", ticks.ticks,
            elapsed, ticks.ticksInCallLoop, ticks.longestGapMs, m_window.paintsInCallLoop);

        QCOMPARE(ip, expected);
        QCOMPARE(m_echo.requestCount(), requests + 1);
        QVERIFY(m_echo.lastRequestLine().startsWith("GET / HTTP/1.1"));
        // Every wait here lasts two seconds or more: a frozen GUI thread
        // would tick once at most, in the pending events handled at the end.
        QVERIFY2(ticks.ticksInCallLoop > 50, qPrintable(QString::number(ticks.ticksInCallLoop)));
        QVERIFY2(m_window.paintsInCallLoop > 10, qPrintable(QString::number(m_window.paintsInCallLoop)));
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QTRY_COMPARE(m_window.clicks, 1);
        QCOMPARE(m_window.clicksInCallLoop, 0);
        QVERIFY2(elapsed < Workstation::echoTotalTimeoutMs + 5000, "the echo request was not bounded");
    }

    void localAddressAsBefore()
    {
        // What the blocking lookup of the local host name gives here.
        const QString name = QHostInfo::localHostName();
        const QHostInfo reference = QHostInfo::fromName(name);
        QString expected;
        for (const QHostAddress &a : reference.addresses())
            if (expected.isEmpty() && a.protocol() == QAbstractSocket::IPv4Protocol)
                expected = a.toString();

        // This machine answers from its hosts file at once, so a timer that
        // is due all the time, and a repaint asked for just before, show
        // whether the call waits in an event loop: Qt's glib dispatcher runs
        // them in the same pass that delivers the answer.
        GuiTicks ticks(0);
        QString ip;
        QString failure;
        m_window.reset();
        m_window.update();
        ticks.during([&] {
            try {
                ip = IpLocal();
            } catch (const Failure &f) {
                failure = f.message();
            }
        });
        if (expected.isEmpty()) {
            QVERIFY2(failure.startsWith(QStringLiteral("Não foi possível obter o endereço IP local de '%1': ").arg(name)),
                qPrintable(failure));
        } else {
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            QCOMPARE(ip, expected);
        }
        QVERIFY2(ticks.ticksInCallLoop > 0, qPrintable(QString::number(ticks.ticks)));
        QVERIFY(m_window.paintsInCallLoop > 0);
    }
};

int main(int argc, char **argv)
{
    return runOnVirtualDisplay<TestWorkstation>(argc, argv);
}
#include "tst_workstation.moc"
