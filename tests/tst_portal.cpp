/*
 * Drives the portal lookup window against a fake HTTP server on the local machine, with a real web
 * engine loading the pages. A typical test sets the server's answer, opens the window, waits for
 * lookupFinished, then compares the outcome, the message boxes recorded and the page's state read
 * back through JavaScript. The tests share the global frmPortalNFE, the settings file and the box
 * recorder, so init() resets the answer, settings and boxes, and cleanup() closes any window left
 * over. main() must prepare the web engine before it creates the application.
 */
#include "Application.h"
#include "BoxAnswerer.h"
#include "BusyAnimation.h"
#include "FakeHttp.h"
#include "StatusBar.h"
#include "WebEngineSetup.h"
#include "untBrowser.h"
#include "untDm.h"
#include "untPrincipal.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <unistd.h>

using Outcome = TfrmPortalNFE::Outcome;

namespace {

// Whether the environment asked for no sandbox before main() prepared
// the web engine.
bool g_sandboxOffBefore = false;

// Chromium's first start (its processes, the GPU fallback) is slow on a
// loaded machine; a lookup itself is quick.
constexpr int kLookupTimeout = 90000;

// The tests find both inputs by these name attributes; the id attributes spell the same path with
// underscores instead of dollar signs.
const QByteArray kKeyName = "ctl00$ContentPlaceHolder3$chaveAcesso";
const QByteArray kFocusName = "ctl00$ContentPlaceHolder3$intercepta";
const QString kPageRequest = QStringLiteral("GET /portal/FormularioDePesquisa.aspx?tipoconsulta=completa HTTP/1.1");

// Builds the portal's form with either input left out on request. The extra field takes the focus
// by autofocus, so a test that later finds the focus on the second input knows the lookup moved it
// there.
QByteArray page(bool keyInput, bool focusInput)
{
    QByteArray body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Consulta</title></head><body>"
                      "<form id=\"aspnetForm\"><p>Consulta completa</p>";
    if (keyInput)
        body += "<label>Chave de Acesso <input type=\"text\" name=\"" + kKeyName
            + "\" id=\"ctl00_ContentPlaceHolder3_chaveAcesso\" size=\"60\"></label><br>";
    if (focusInput)
        body += "<label>Verifica\xc3\xa7\xc3\xa3o <input type=\"text\" name=\"" + kFocusName
            + "\" id=\"ctl00_ContentPlaceHolder3_intercepta\"></label>";
    // A field that comes first in the page but under another name.
    body += "<input type=\"text\" name=\"outro\" autofocus></form></body></html>";
    return body;
}

// A loopback port where nobody listens.
int closedPort()
{
    QTcpServer s;
    // Port 0 lets the system choose a free port. The server stops listening when s goes out of
    // scope, so a connection made after the return is refused.
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// The lookup runs its own message loop, so a test acts while it waits
// from a timer, as a user would from the keyboard.
class WhileLooking : public QObject
{
public:
    WhileLooking(TfrmPortalNFE *w, std::function<void()> act) : m_w(w), m_act(std::move(act))
    {
        // Polls every 10 ms until the lookup runs and its busy panel is showing, then acts once.
        // The timer stops before the action, because the action may process events and would
        // otherwise be started again. The guarded pointer covers a window that is freed before
        // that moment comes.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_w && m_w->lookupRunning() && m_w->Panel1->isVisible()) {
                m_timer.stop();
                seen = true;
                m_act();
            }
        });
        m_timer.start(10);
    }
    // Tells the test that the busy state really occurred; without it, an action that never ran
    // would go unnoticed.
    bool seen = false;

private:
    QPointer<TfrmPortalNFE> m_w;
    std::function<void()> m_act;
    QTimer m_timer;
};

} // namespace

// Holds what the tests share. The fake server and the temporary directory live as long as the test
// object, while the box recorder is created in initTestCase() and deleted in cleanupTestCase().
class TestPortal : public QObject
{
    Q_OBJECT
    FakeHttp m_portal;
    QTemporaryDir m_dir;
    BoxAnswerer *m_boxes = nullptr;

    // Rewrites the one settings file and points TAVREL_SETTINGS at it. Call it before opening a
    // window that should use the address. A failed QVERIFY here leaves only this helper, not the
    // calling test, though the test is still marked as failed.
    void writeSettings(const QString &portalBase)
    {
        const QString path = m_dir.filePath(QStringLiteral("tavrel.ini"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[database]\nhost=127.0.0.1\nuser=app\n[network]\nportal_base=" + portalBase.toUtf8() + "\n");
        f.close();
        qputenv("TAVREL_SETTINGS", path.toUtf8());
    }

    QString fakeBase() const { return QStringLiteral("http://") + QString::fromLatin1(m_portal.hostPort()); }

    // Opens the window as the popup item does, but not modally, so the
    // test can go on while it is up.
    TfrmPortalNFE *open(const QString &key, int waitLimitMs = TfrmPortalNFE::DefaultWaitMs)
    {
        // The key and the wait limit are set before show(), so they are in place when the lookup
        // starts. Callers attach their signal spy after this returns, so they depend on the lookup
        // not finishing inside this call.
        auto *w = new TfrmPortalNFE;
        frmPortalNFE = w;
        w->ChaveAcesso = key;
        w->waitLimitMs = waitLimitMs;
        w->show();
        w->activateWindow();
        return w;
    }

    static bool finish(QSignalSpy &spy, int count = 1)
    {
        // Waits for a total number of signals, not for new ones: count 2 means the second lookup
        // since the spy was made. Events are processed meanwhile, and the wait ends as soon as the
        // count is reached.
        return QTest::qWaitFor([&] { return spy.count() >= count; }, kLookupTimeout);
    }

    static QVariant eval(TfrmPortalNFE *w, const QString &script)
    {
        // The answer arrives asynchronously and may come after the wait below has given up. Shared
        // ownership keeps the result alive for the callback even when this function has returned.
        auto result = std::make_shared<std::pair<bool, QVariant>>();
        w->WebBrowser1->page()->runJavaScript(script, [result](const QVariant &v) {
            result->first = true;
            result->second = v;
        });
        // A timeout gives a text that no test expects, so the caller's comparison fails with a
        // readable value instead of an empty one.
        if (!QTest::qWaitFor([&] { return result->first; }, 20000))
            return QStringLiteral("<no answer>");
        return result->second;
    }

    static QVariant inputValue(TfrmPortalNFE *w)
    {
        // The empty object stands in for a missing input, so the script yields undefined instead
        // of raising an error.
        return eval(w, QStringLiteral("(document.getElementsByName('%1')[0] || {}).value").arg(QLatin1String(kKeyName)));
    }

    static void pressEsc(TfrmPortalNFE *w)
    {
        // Sends the key to the widget that has the focus, as a keyboard would. After a page has
        // loaded that may be a widget inside the web view, so this also checks that Esc gets from
        // there to the window. Without a focused widget in this window, the window itself receives
        // it.
        QWidget *target = QApplication::focusWidget();
        if (!target || target->window() != w)
            target = w;
        QTest::keyClick(target, Qt::Key_Escape);
    }

    // Esc ends the window; it frees itself and the reference is emptied.
    static void closesWithEsc(TfrmPortalNFE *w)
    {
        // The guard turns null when the window is destroyed, which may be some time after the key
        // press; w must not be used after that.
        QPointer<TfrmPortalNFE> guard(w);
        pressEsc(w);
        QVERIFY(QTest::qWaitFor([&] { return guard.isNull(); }, 20000));
        QCOMPARE(frmPortalNFE, nullptr);
    }

private slots:
    void initTestCase()
    {
        setApplicationTitle(QStringLiteral("Manutenção Sistema Nota Eletrônica  - Tavrel"));
        QVERIFY(m_dir.isValid());
        // Owned by the test object, which main() destroys before the application.
        dm = new Tdm(this);
        m_boxes = new BoxAnswerer;
    }

    void cleanupTestCase() { delete m_boxes; }

    void init()
    {
        // Also undoes what a previous test did to TAVREL_SETTINGS, such as pointing it at a
        // missing file.
        writeSettings(fakeBase());
        m_portal.setAnswer({200, "OK", "text/html; charset=utf-8", page(true, true)});
        m_boxes->clear();
        // pageFailures() installs a callback that refers to its own local variables; kept beyond
        // that test, it would reach into a dead stack frame.
        m_boxes->whileOpen = {};
    }

    void cleanup()
    {
        // A failed check returns from the test before its closing step, so the window can still be
        // open here. Closing it and waiting until it is freed keeps one failure from spreading to
        // the next test.
        if (frmPortalNFE) {
            QPointer<TfrmPortalNFE> guard(frmPortalNFE);
            frmPortalNFE->close();
            QVERIFY(QTest::qWaitFor([&] { return guard.isNull(); }, 20000));
        }
        // Some rows of header() create a main window. This runs after every test, so the pointer
        // has to be null again once the window is gone.
        delete frmPrincipal;
    }

    void sandboxOffOnlyForRoot_data()
    {
        QTest::addColumn<uint>("uid");
        QTest::addColumn<bool>("off");
        // Only uid 0 switches the sandbox off; the neighbouring uid 1 and the highest values guard
        // against a looser test such as a range of system accounts.
        QTest::newRow("root") << 0u << true;
        QTest::newRow("first user") << 1000u << false;
        QTest::newRow("system account") << 1u << false;
        QTest::newRow("nobody") << 65534u << false;
        QTest::newRow("highest uid") << 4294967294u << false;
    }
    void sandboxOffOnlyForRoot()
    {
        QFETCH(uint, uid);
        QFETCH(bool, off);
        QCOMPARE(webEngineSandboxOffFor(uid), off);
    }

    void preparedForThisUser()
    {
        QVERIFY(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
        // Root must end up with the variable set to 1. For other users the preparation must leave
        // the choice as it was, so the value is compared with the one main() saved before
        // preparing.
        const bool off = qgetenv("QTWEBENGINE_DISABLE_SANDBOX") == "1";
        if (geteuid() == 0)
            QVERIFY(off);
        else
            QCOMPARE(off, g_sandboxOffBefore);
    }

    void pageAddress_data()
    {
        // The base must be a bare http or https origin, with an optional port. An empty url column
        // means the address is refused: portalPageUrl() then returns a URL whose text is empty.
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("url");
        const QString path = QStringLiteral("/portal/FormularioDePesquisa.aspx?tipoconsulta=completa");
        QTest::newRow("https host") << "https://www.nfe.fazenda.gov.br" << "https://www.nfe.fazenda.gov.br" + path;
        // The slash is not doubled when the path is appended.
        QTest::newRow("trailing slash") << "https://www.nfe.fazenda.gov.br/" << "https://www.nfe.fazenda.gov.br" + path;
        QTest::newRow("blanks around") << "  https://portal.example.com \t" << "https://portal.example.com" + path;
        QTest::newRow("port") << "http://127.0.0.1:8080" << "http://127.0.0.1:8080" + path;
        QTest::newRow("empty") << "" << "";
        QTest::newRow("no scheme") << "www.nfe.fazenda.gov.br" << "";
        QTest::newRow("script") << "javascript:alert(1)" << "";
        QTest::newRow("file") << "file:///etc" << "";
        QTest::newRow("path") << "https://portal.example.com/outra" << "";
        QTest::newRow("query") << "https://portal.example.com?x=1" << "";
        QTest::newRow("fragment") << "https://portal.example.com#x" << "";
        // A user name before the host is refused even though the host itself would be acceptable.
        QTest::newRow("user") << "https://eu@portal.example.com" << "";
    }
    void pageAddress()
    {
        QFETCH(QString, base);
        QFETCH(QString, url);
        QCOMPARE(portalPageUrl(base).toString(), url);
    }

    void scriptLiteral_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("digits") << "35150812345678000195550010000012341000012345";
        QTest::newRow("empty") << "";
        // Holds what could end a string or a script early: both kinds of quote, a closing script
        // tag and U+2028, which JavaScript treats as a line terminator.
        QTest::newRow("script end") << QStringLiteral("\"';</script><script>window.hacked=1</script>\u2028");
        QTest::newRow("escapes") << QStringLiteral("\\\\u0022\\\"${x}`\u2029\r\n\t");
        QTest::newRow("accents and emoji") << QStringLiteral("çãé \U0001F600");
        // Built from a QChar so that the nul is really part of the text and does not end it.
        QTest::newRow("nul") << QString(QChar(0)) + QStringLiteral("a");
    }
    void scriptLiteral()
    {
        QFETCH(QString, text);
        const QString literal = jsStringLiteral(text);
        static const QRegularExpression safe(QStringLiteral("^\"([0-9A-Za-z]|\\\\u[0-9a-f]{4})*\"$"));
        QVERIFY2(safe.match(literal).hasMatch(), qPrintable(literal));
        // JSON reads \uXXXX as JavaScript does.
        const QJsonDocument doc = QJsonDocument::fromJson(('[' + literal + ']').toUtf8());
        // The form alone is not enough: the decoded text must equal the original, including the
        // nul and the surrogate pair.
        QCOMPARE(doc.array().at(0).toString(), text);
    }

    void fillsKeyAndFocus_data()
    {
        // Several keys contain code that would set window.hacked if the page ran any of it. The
        // key must reach the input unchanged and stay plain text.
        QTest::addColumn<QString>("key");
        QTest::newRow("44 digits") << "35150812345678000195550010000012341000012345";
        QTest::newRow("empty") << "";
        QTest::newRow("quotes and script end") << QStringLiteral("\"';</script><script>window.hacked=1</script>\u2028");
        QTest::newRow("ends the literal") << QStringLiteral("\"+(window.hacked=1)+\"');window.hacked=2;//");
        QTest::newRow("backslashes, template, accents")
            << QStringLiteral("\\\\u0041 ${window.hacked=1} `x` çãé \U0001F600");
    }
    void fillsKeyAndFocus()
    {
        QFETCH(QString, key);
        TfrmPortalNFE *w = open(key);
        QSignalSpy done(w, &TfrmPortalNFE::lookupFinished);
        // The action is empty; this watcher only proves that the busy panel was visible during the
        // lookup.
        WhileLooking busy(w, [] {});
        QVERIFY(finish(done));
        QVERIFY(busy.seen);
        // The first recorded signal, and its first argument, which carries the outcome.
        QCOMPARE(done.at(0).at(0).value<Outcome>(), Outcome::Filled);
        QCOMPARE(m_portal.lastRequestLine(), kPageRequest.toLatin1());
        QVERIFY(w->Panel1->isHidden());
        QVERIFY(m_boxes->boxes.isEmpty());

        QCOMPARE(inputValue(w).toString(), key);
        // The page gave its first focus to another field, so this name shows that the lookup moved
        // it.
        QCOMPARE(eval(w, QStringLiteral("document.activeElement.name")).toString(), QString::fromLatin1(kFocusName));
        QCOMPARE(eval(w, QStringLiteral("typeof window.hacked")).toString(), QStringLiteral("undefined"));
        // The served page has no script element, so one found here would have come from the key.
        QCOMPARE(eval(w, QStringLiteral("document.getElementsByTagName('script').length")).toInt(), 0);
        QCOMPARE(w->StatusBar1->panel(1)->text(), QStringLiteral("Consultando Nota Fiscal --> ") + key);
        QVERIFY(w->isVisible());
        closesWithEsc(w);
    }

    void pageFailures_data()
    {
        // Each row describes what the server does and what the user must then see. The last column
        // is the text expected in the key input; empty means it is not checked, since the page may
        // not have loaded.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<int>("trickleMs");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("value");

        const QString noKey = QStringLiteral("A página do Portal Nacional não possui o campo da Chave de Acesso.\r\r"
                                             "A chave não foi preenchida.");
        const QString noFocus = QStringLiteral("A Chave de Acesso foi preenchida, mas a página do Portal Nacional não "
                                               "possui o campo de confirmação.\r\rContinue a consulta na própria página.");
        const QString failed = QStringLiteral("Não foi possível abrir a página do Portal Nacional da Nota Fiscal "
                                              "Eletrônica.\r\rVerifique a conexão com a Internet e tente novamente.");
        // The 3 seconds come from the limit of 3000 ms that pageFailures() passes to open();
        // change both together.
        const QString slow = QStringLiteral("A página do Portal Nacional da Nota Fiscal Eletrônica não respondeu em 3 "
                                            "segundos.\r\rTente novamente mais tarde.");
        // The inputs would come last, after the padding.
        const QByteArray slowBody = "<html><body>" + QByteArray(4000, ' ') + page(true, true) + "</body></html>";

        QTest::newRow("no inputs") << 200 << page(false, false) << 0 << 0 << false << int(Outcome::NoKeyInput) << noKey << "";
        // A missing key input decides the outcome even when the second input is there.
        QTest::newRow("only the second input")
            << 200 << page(false, true) << 0 << 0 << false << int(Outcome::NoKeyInput) << noKey << "";
        // The key stays filled in although the lookup ends with a warning, so the user can go on
        // by hand.
        QTest::newRow("no second input")
            << 200 << page(true, false) << 0 << 0 << false << int(Outcome::NoFocusInput) << noFocus << "KEY";
        // The body has both inputs, yet the status 500 alone makes this a failed load and nothing
        // is filled in.
        QTest::newRow("server error page")
            << 500 << page(true, true) << 0 << 0 << false << int(Outcome::LoadFailed) << failed << "";
        QTest::newRow("connection refused") << 200 << QByteArray() << 0 << 0 << true << int(Outcome::LoadFailed)
                                            << failed << "";
        // Ten minutes without an answer, far beyond the 3-second limit.
        QTest::newRow("no answer") << 200 << page(true, true) << 600000 << 0 << false << int(Outcome::TimedOut)
                                   << slow << "";
        // Here the answer does begin, but it trickles in too slowly to complete. The limit
        // therefore has to cover the whole load, not just the wait for the first bytes.
        QTest::newRow("never finishes") << 200 << slowBody << 0 << 100 << false << int(Outcome::TimedOut) << slow << "";
    }
    void pageFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, delayMs);
        QFETCH(int, trickleMs);
        QFETCH(bool, refused);
        QFETCH(int, outcome);
        QFETCH(QString, message);
        QFETCH(QString, value);

        // Written before the window opens. The fake server is then never asked, so this row's
        // status and body do not matter.
        if (refused)
            writeSettings(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        m_portal.setAnswer({status, status == 200 ? "OK" : "Internal Server Error", "text/html; charset=utf-8", body,
                            delayMs, trickleMs});
        // Starts as true so that the check below fails if no box ever runs the callback.
        bool busyWhileBox = true;
        TfrmPortalNFE *w = nullptr;
        // The busy panel must be gone by the time the box is up. The callback reads w through a
        // reference, and w is assigned before the event loop can bring up a box.
        m_boxes->whileOpen = [&](QMessageBox *) { busyWhileBox = w->Panel1->isVisible(); };
        w = open(QStringLiteral("KEY"), 3000);
        QSignalSpy done(w, &TfrmPortalNFE::lookupFinished);
        QVERIFY(finish(done));
        QCOMPARE(int(done.at(0).at(0).value<Outcome>()), outcome);

        QCOMPARE(m_boxes->boxes.size(), 1);
        QCOMPARE(m_boxes->boxes[0].title, QStringLiteral("Aviso"));
        QCOMPARE(m_boxes->boxes[0].icon, QMessageBox::Warning);
        QCOMPARE(m_boxes->boxes[0].text, message);
        QVERIFY(!busyWhileBox);
        QVERIFY(w->Panel1->isHidden());
        QVERIFY(w->isVisible());
        if (!value.isEmpty())
            QCOMPARE(inputValue(w).toString(), value);

        // The window gets the focus back from its own box without looking
        // the note up again, and still closes with Esc.
        w->activateWindow();
        QVERIFY(QTest::qWaitFor([&] { return w->isActiveWindow(); }, 20000));
        // There is no signal for a lookup that does not start, so allow a moment for an unwanted
        // one to show itself.
        QTest::qWait(300);
        QVERIFY(!w->lookupRunning());
        QCOMPARE(done.count(), 1);
        closesWithEsc(w);
    }

    void noUsableAddress_data()
    {
        QTest::addColumn<bool>("settingsFile");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("message");
        QTest::newRow("no setting") << true << ""
                                    << "Endereço do Portal Nacional não configurado ou inválido (network/portal_base).";
        QTest::newRow("not a web address")
            << true << "javascript:alert(1)"
            << "Endereço do Portal Nacional não configurado ou inválido (network/portal_base).";
        // Only the beginning of the message is compared, because text follows the colon.
        QTest::newRow("no settings file") << false << "" << "Arquivo de configuração não encontrado: ";
    }
    void noUsableAddress()
    {
        QFETCH(bool, settingsFile);
        QFETCH(QString, base);
        QFETCH(QString, message);
        writeSettings(base);
        // Replaces the path that writeSettings() has just set; the next init() puts it back.
        if (!settingsFile)
            qputenv("TAVREL_SETTINGS", m_dir.filePath(QStringLiteral("missing.ini")).toUtf8());
        TfrmPortalNFE *w = open(QStringLiteral("KEY"));
        QSignalSpy done(w, &TfrmPortalNFE::lookupFinished);
        QVERIFY(finish(done));
        // The lookup still reports an outcome when there is no address to load, so waiting for the
        // signal works here as well.
        QCOMPARE(done.at(0).at(0).value<Outcome>(), Outcome::NoAddress);
        QCOMPARE(m_boxes->boxes.size(), 1);
        QCOMPARE(m_boxes->boxes[0].title, QStringLiteral("Aviso"));
        QVERIFY2(m_boxes->boxes[0].text.startsWith(message), qPrintable(m_boxes->boxes[0].text));
        QVERIFY(w->Panel1->isHidden());
        closesWithEsc(w);
    }

    void closeEndsTheWait_data()
    {
        QTest::addColumn<bool>("esc");
        QTest::newRow("Esc") << true;
        QTest::newRow("close box") << false;
    }
    void closeEndsTheWait()
    {
        QFETCH(bool, esc);
        // The answer is held back for ten minutes, so the lookup is still waiting when the window
        // is told to close.
        m_portal.setAnswer({200, "OK", "text/html", page(true, true), 600000});
        // A wait that would outlast the test: only the request can end it.
        TfrmPortalNFE *w = open(QStringLiteral("KEY"), 3600000);
        QPointer<TfrmPortalNFE> guard(w);
        QSignalSpy done(w, &TfrmPortalNFE::lookupFinished);
        // Runs from inside the lookup's own message loop, so the window is asked to close while
        // its lookup is still on the call stack.
        WhileLooking closer(w, [&] {
            if (esc)
                pressEsc(w);
            else
                w->close();
        });
        QVERIFY(QTest::qWaitFor([&] { return guard.isNull(); }, kLookupTimeout));
        QVERIFY(closer.seen);
        QCOMPARE(frmPortalNFE, nullptr);
        QVERIFY(m_boxes->boxes.isEmpty());
        // A lookup ended by closing the window reports no outcome and shows no box.
        QCOMPARE(done.count(), 0);
    }

    void otherKeysPassOn()
    {
        // An empty key still goes through the whole lookup, which leaves the focus on the second
        // input, where the typed characters should land.
        TfrmPortalNFE *w = open(QString());
        QSignalSpy done(w, &TfrmPortalNFE::lookupFinished);
        QVERIFY(finish(done));
        QWidget *target = QApplication::focusWidget();
        QVERIFY(target && target->window() == w);
        QTest::keyClicks(target, QStringLiteral("ab1"));
        // The page handles key events asynchronously, so the value is polled until all three
        // characters have arrived.
        QVERIFY(QTest::qWaitFor(
            [&] { return eval(w, QStringLiteral("document.activeElement.value")).toString() == u"ab1"; }, 20000));
        QVERIFY(w->isVisible());
        closesWithEsc(w);
    }

    // Coming back from another window of the program loads the page and
    // fills the key in anew, and what the user typed is lost; coming back
    // from another program changes nothing.
    void reactivation_data()
    {
        QTest::addColumn<bool>("ownWindow");
        QTest::newRow("another window of the program") << true;
        QTest::newRow("another program") << false;
    }
    void reactivation()
    {
        QFETCH(bool, ownWindow);
        TfrmPortalNFE *w = open(QStringLiteral("KEY"));
        QSignalSpy done(w, &TfrmPortalNFE::lookupFinished);
        QVERIFY(finish(done));
        // Changes the filled key so that the two cases differ: a new lookup restores KEY, while no
        // lookup leaves the typed text.
        eval(w, QStringLiteral("document.getElementsByName('%1')[0].value = 'typed'").arg(QLatin1String(kKeyName)));
        QCOMPARE(inputValue(w).toString(), QStringLiteral("typed"));

        QWidget other;
        if (ownWindow) {
            other.resize(200, 100);
            other.show();
            other.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&other));
        } else {
            // With no active window left in this program, the window loses activation as it does
            // when the user switches to another program.
            QApplication::setActiveWindow(nullptr);
            QVERIFY(QTest::qWaitFor([&] { return !w->isActiveWindow(); }, 20000));
        }
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        if (ownWindow) {
            // Waits for the second outcome in total; the first came from opening the window.
            QVERIFY(finish(done, 2));
            QCOMPARE(done.at(1).at(0).value<Outcome>(), Outcome::Filled);
            QCOMPARE(inputValue(w).toString(), QStringLiteral("KEY"));
        } else {
            QTest::qWait(300);
            QVERIFY(!w->lookupRunning());
            QCOMPARE(done.count(), 1);
            QCOMPARE(inputValue(w).toString(), QStringLiteral("typed"));
        }
        QVERIFY(m_boxes->boxes.isEmpty());
        closesWithEsc(w);
    }

    void header_data()
    {
        QTest::addColumn<bool>("mainWindow");
        QTest::addColumn<QString>("panel0");
        QTest::addColumn<QString>("panel2");
        QTest::addColumn<QString>("contador");
        QTest::addColumn<QString>("empresa");
        // The company text contains markup and an ampersand, which must appear literally.
        QTest::newRow("from the main window")
            << true << " Usuário:  JOAO - Acesso: 01/02/2024 10:00:00" << " F2 - Detalhe NFE"
            << "Escritório: Alfa - Funcionário: João" << "Empresa: 12.345.678/0001-95 - <b>Padaria</b> & Cia";
        QTest::newRow("company not chosen yet")
            << true << " Usuário:  JOAO - Acesso: 01/02/2024 10:00:00" << " F2 - Detalhe NFE"
            << "Escritório: Alfa - Funcionário: João" << "";
        // Without a main window, the labels keep the portal window's own design texts and the two
        // outer status panels stay empty.
        QTest::newRow("no main window") << false << "" << "" << "Contador" << "Empresa Vinculada";
    }
    void header()
    {
        QFETCH(bool, mainWindow);
        QFETCH(QString, panel0);
        QFETCH(QString, panel2);
        QFETCH(QString, contador);
        QFETCH(QString, empresa);
        if (mainWindow) {
            // The main window gets its captions before the portal window opens, since that is
            // where the expected texts come from.
            auto *main = new TfrmPrincipal;
            // Stopped so that it cannot fire while captions are being set and compared.
            main->Timer1->stop();
            main->StatusBar1->panel(0)->setText(panel0);
            main->lblContador->setText(contador);
            if (!empresa.isEmpty())
                main->Label6->setText(empresa);
            else
                empresa = main->Label6->text(); // its design text
        }
        TfrmPortalNFE *w = open(QStringLiteral("123"));
        QSignalSpy done(w, &TfrmPortalNFE::lookupFinished);
        QVERIFY(finish(done));
        QCOMPARE(w->StatusBar1->panelCount(), 3);
        QCOMPARE(w->StatusBar1->panel(0)->text(), panel0);
        QCOMPARE(w->StatusBar1->panel(1)->text(), QStringLiteral("Consultando Nota Fiscal --> 123"));
        QCOMPARE(w->StatusBar1->panel(2)->text(), panel2);
        QCOMPARE(w->lblContador->text(), contador);
        QCOMPARE(w->Label6->text(), empresa);
        // Plain text keeps the tags of the company name from being interpreted as formatting.
        QCOMPARE(w->Label6->textFormat(), Qt::PlainText);
        closesWithEsc(w);
    }

    void layout()
    {
        TfrmPortalNFE *w = open(QStringLiteral("KEY"));
        QSignalSpy done(w, &TfrmPortalNFE::lookupFinished);
        QVERIFY(finish(done));
        QCOMPARE(w->objectName(), QStringLiteral("frmPortalNFE"));
        QCOMPARE(w->windowTitle(), QStringLiteral("Portal Nacional da Nota Fiscal Eletônica"));
        QCOMPARE(w->size(), QSize(862, 666));
        // Equal minimum and maximum sizes make the window impossible to resize, which the fixed
        // positions below depend on.
        QCOMPARE(w->minimumSize(), w->maximumSize());
        QVERIFY(!(w->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(w->WebBrowser1->geometry(), QRect(5, 50, 852, 593));
        // Centred across the window: 304 plus half of 254 is 431, half of 862.
        QCOMPARE(w->Panel1->geometry(), QRect(304, 251, 254, 103));
        QCOMPARE(w->RxGIFAnimator1->geometry(), QRect(2, 1, 250, 100));
        QCOMPARE(w->Shape1->geometry(), QRect(0, 0, 862, 23));
        QCOMPARE(w->Shape2->geometry(), QRect(0, 23, 862, 23));
        QCOMPARE(w->lblContador->pos(), QPoint(16, 4));
        QCOMPARE(w->Label6->pos(), QPoint(16, 26));
        QCOMPARE(w->StatusBar1->geometry(), QRect(0, 647, 862, 19));
        QCOMPARE(w->StatusBar1->panel(0)->width(), 270);
        QCOMPARE(w->StatusBar1->panel(1)->width(), 430);
        // The last panel takes what the first two leave, from about 700 on. QRect::right() is left
        // + width - 1, so the edge of an 862-pixel bar is 861.
        QCOMPARE(w->StatusBar1->panel(2)->geometry().right(), 861);
        // The objects must also be found by name, not just through the members; a failure prints
        // the name that is missing.
        for (const char *name : {"Shape1", "Shape2", "lblContador", "Label6", "WebBrowser1", "Panel1",
                                 "RxGIFAnimator1", "StatusBar1"})
            QVERIFY2(w->findChild<QWidget *>(QLatin1String(name)), name);
        // The web engine does not keep the user's pages on disk.
        QVERIFY(w->WebBrowser1->page()->profile()->isOffTheRecord());
        closesWithEsc(w);
    }

    // The popup item: modal, a fresh window each time, the existing one
    // reused while it exists.
    void popupItemOpensModally()
    {
        QList<QString> seen;
        QList<bool> modal;
        QList<QPointer<TfrmPortalNFE>> windows;
        QList<quintptr> addresses;
        // openPortalLookup() does not return until the window is closed, so the steps are queued
        // beforehand and run inside its modal loop. The key is captured by value because the
        // parameter is gone by then; the lists are captured by reference and outlive the call.
        auto lookAndClose = [&](const QString &key) {
            QTimer::singleShot(0, [&, key] {
                // The input has to hold this call's key, so the steps do not begin on a page that
                // is still loading.
                if (!QTest::qWaitFor(
                        [&] { return frmPortalNFE && frmPortalNFE->isVisible() && inputValue(frmPortalNFE) == key; },
                        kLookupTimeout))
                    return;
                windows << frmPortalNFE;
                // Kept as a number because the guarded pointer becomes null with the window, and
                // the address is needed for a comparison after that.
                addresses << quintptr(frmPortalNFE);
                seen << inputValue(frmPortalNFE).toString();
                modal << (QApplication::activeModalWidget() == frmPortalNFE);
                pressEsc(frmPortalNFE);
            });
        };

        lookAndClose(QStringLiteral("FIRST"));
        openPortalLookup(QStringLiteral("FIRST"));
        QCOMPARE(frmPortalNFE, nullptr);
        // Polled, because the window may be freed a little after the call has returned.
        QTRY_VERIFY(windows.value(0).isNull());

        lookAndClose(QStringLiteral("SECOND"));
        const int before = m_portal.requestCount();
        openPortalLookup(QStringLiteral("SECOND"));
        QCOMPARE(frmPortalNFE, nullptr);
        // More requests than before show that the second opening loaded the page again instead of
        // showing the old one.
        QVERIFY(m_portal.requestCount() > before);

        // A window that already exists but has not been shown must be taken over by the call, then
        // freed on closing like one the call made itself.
        auto *existing = new TfrmPortalNFE;
        frmPortalNFE = existing;
        QPointer<TfrmPortalNFE> existingGuard(existing);
        lookAndClose(QStringLiteral("THIRD"));
        openPortalLookup(QStringLiteral("THIRD"));
        QCOMPARE(frmPortalNFE, nullptr);
        QVERIFY(existingGuard.isNull());

        QCOMPARE(seen, (QList<QString>{"FIRST", "SECOND", "THIRD"}));
        QCOMPARE(modal, (QList<bool>{true, true, true}));
        // The third window seen is the one created above, not a new one.
        QCOMPARE(addresses.value(2), quintptr(existing));
        QVERIFY(m_boxes->boxes.isEmpty());
    }
};

int main(int argc, char **argv)
{
    // Saved first, because preparing the web engine may change this variable and
    // preparedForThisUser() needs the earlier state.
    g_sandboxOffBefore = qgetenv("QTWEBENGINE_DISABLE_SANDBOX") == "1";
    // Chromium talks to nobody but the fake portal.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            "--disable-background-networking --disable-component-update --disable-sync --disable-domain-reliability"
            " --disable-client-side-phishing-detection --no-pings --dns-prefetch-disable --no-proxy-server"
            " --disable-breakpad --no-first-run");
    // Has to come before the application object: Qt requires the shared OpenGL contexts attribute
    // to be set by then. The Chromium flags above must likewise be in the environment before the
    // engine starts.
    prepareWebEngine();
    Application app(argc, argv);
    // Declared after the application, so it is destroyed first, together with the objects it owns.
    TestPortal test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_portal.moc"
