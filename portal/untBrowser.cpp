#include "untBrowser.h"

#include "Application.h"
#include "BusyAnimation.h"
#include "Failure.h"
#include "Fonts.h"
#include "MessageBox.h"
#include "Settings.h"
#include "StatusBar.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <memory>

TfrmPortalNFE *frmPortalNFE = nullptr;

namespace {
std::function<PortalHeader()> &headerSource()
{
    static std::function<PortalHeader()> source;
    return source;
}
} // namespace

void setPortalHeaderSource(std::function<PortalHeader()> source)
{
    headerSource() = std::move(source);
}

namespace {

const QLatin1String kPagePath("/portal/FormularioDePesquisa.aspx");
const QLatin1String kPageQuery("tipoconsulta=completa");
const QLatin1String kKeyInput("ctl00$ContentPlaceHolder3$chaveAcesso");
const QLatin1String kFocusInput("ctl00$ContentPlaceHolder3$intercepta");

// Filling in takes the page's own DOM a moment; more means the page hangs.
constexpr int kScriptWaitMs = 5000;

// Fixed text; the three values go in only as string literals. The element
// is the first one named so, else the one with that identifier, as the
// portal's old form lookup found either.
const char kFillScript[] = R"JS((function (keyName, focusName, key) {
    function find(name) {
        return document.getElementsByName(name)[0] || document.getElementById(name);
    }
    var keyInput = find(keyName);
    if (!keyInput)
        return [false, false];
    keyInput.value = key;
    var focusInput = find(focusName);
    if (!focusInput)
        return [true, false];
    focusInput.focus();
    return [true, true];
})(%1, %2, %3))JS";

QFrame *band(QWidget *parent, const char *name, int y)
{
    auto *f = new QFrame(parent);
    f->setObjectName(QLatin1String(name));
    f->setGeometry(0, y, TfrmPortalNFE::designSize.width(), 23);
    f->setStyleSheet(QStringLiteral("background: rgb(0, 0, 128); border: none;"));
    return f;
}

QLabel *header(QWidget *parent, const char *name, int x, int y, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setFont(uiFont(QStringLiteral("Verdana"), 12, true, true));
    l->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    // Company names come from the database: never read as markup.
    l->setTextFormat(Qt::PlainText);
    l->move(x, y);
    l->adjustSize();
    return l;
}

// Whether the focus went to a window of the program that is neither this
// one nor one of its own boxes and dialogs; none at all means another
// program has it.
bool isOtherWindow(const QWidget *now, const QWidget *self)
{
    if (!now)
        return false;
    for (const QWidget *w = now; w; w = w->parentWidget())
        if (w == self)
            return false;
    return true;
}

QString message(TfrmPortalNFE::Outcome outcome, int waitLimitMs)
{
    using O = TfrmPortalNFE::Outcome;
    switch (outcome) {
    case O::NoFocusInput:
        return QStringLiteral("A Chave de Acesso foi preenchida, mas a página do Portal Nacional não possui o campo de "
                              "confirmação.\r\rContinue a consulta na própria página.");
    case O::NoKeyInput:
        return QStringLiteral("A página do Portal Nacional não possui o campo da Chave de Acesso.\r\r"
                              "A chave não foi preenchida.");
    case O::LoadFailed:
        return QStringLiteral("Não foi possível abrir a página do Portal Nacional da Nota Fiscal Eletrônica.\r\r"
                              "Verifique a conexão com a Internet e tente novamente.");
    case O::TimedOut:
        return QStringLiteral("A página do Portal Nacional da Nota Fiscal Eletrônica não respondeu em %1 segundos."
                              "\r\rTente novamente mais tarde.")
            .arg((waitLimitMs + 999) / 1000);
    case O::NoAddress:
    case O::Filled:
    case O::Interrupted:
        break;
    }
    return {};
}

} // namespace

QUrl portalPageUrl(const QString &base)
{
    QString trimmed = base.trimmed();
    while (trimmed.endsWith(u'/'))
        trimmed.chop(1);
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Only the scheme and host (and port) belong to the setting; anything
    // else would change the page the key is typed into.
    if (!url.isValid() || (scheme != u"https" && scheme != u"http") || url.host().isEmpty()
        || !url.userInfo().isEmpty() || !url.path().isEmpty() || url.hasQuery() || url.hasFragment())
        return {};
    QUrl page = url;
    page.setPath(kPagePath);
    page.setQuery(kPageQuery);
    return page;
}

QString jsStringLiteral(const QString &text)
{
    QString out;
    out.reserve(text.size() * 6 + 2);
    out += u'"';
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z'))
            out += c;
        else
            out += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
    }
    out += u'"';
    return out;
}

TfrmPortalNFE::TfrmPortalNFE(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmPortalNFE"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Portal Nacional da Nota Fiscal Eletônica"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setFixedSize(designSize);
    setSizeGripEnabled(false);
    setAutoFillBackground(true);
    setPalette(QApplication::palette());

    Shape1 = band(this, "Shape1", 0);
    Shape2 = band(this, "Shape2", 23);
    lblContador = header(this, "lblContador", 16, 4, QStringLiteral("Contador"));
    Label6 = header(this, "Label6", 16, 26, QStringLiteral("Empresa Vinculada"));

    // A profile of its own that keeps nothing on disk: every window is a
    // fresh browser and the program leaves no cookies or cache behind.
    m_profile = new QWebEngineProfile(this);
    WebBrowser1 = new QWebEngineView(this);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    WebBrowser1->setPage(new QWebEnginePage(m_profile, WebBrowser1));
    // Nothing shows a page icon; asking for one is a request to no purpose.
    WebBrowser1->settings()->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    WebBrowser1->setGeometry(5, 50, 852, 593);

    Panel1 = createBusyPanel(this, QRect(304, 251, 254, 103), QPoint(2, 1), true, &RxGIFAnimator1);

    StatusBar1 = new StatusBar({{270, true, QString()}, {430, false, QString()}, {0, false, QString()}}, this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setGeometry(0, designSize.height() - 19, designSize.width(), 19);

    for (QLabel *l : {lblContador, Label6})
        l->raise();

    // The window sees every key before its controls, the page included.
    qApp->installEventFilter(this);
}

TfrmPortalNFE::~TfrmPortalNFE()
{
    if (frmPortalNFE == this)
        frmPortalNFE = nullptr;
    // The page must go before the profile it belongs to.
    delete WebBrowser1;
}

void TfrmPortalNFE::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    FormShow();
    // A window shown modally is the program's focused window at once; the
    // first lookup does not wait for the window system, which may never
    // hand over the focus (focus-stealing rules, no window manager).
    if (!m_shownOnce) {
        m_shownOnce = true;
        queueLookup();
    }
}

void TfrmPortalNFE::FormShow()
{
    QString panel0;
    QString panel2;
    if (const auto &source = headerSource()) {
        const PortalHeader header = source();
        panel0 = header.statusLeft;
        panel2 = header.statusRight;
        lblContador->setText(header.contador);
        Label6->setText(header.empresa);
        lblContador->adjustSize();
        Label6->adjustSize();
    }
    StatusBar1->panel(0)->setText(panel0);
    StatusBar1->panel(1)->setText(QStringLiteral("Consultando Nota Fiscal --> ") + ChaveAcesso);
    StatusBar1->panel(2)->setText(panel2);
}

bool TfrmPortalNFE::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::WindowDeactivate:
        // Coming back from another window of the program looks the note up
        // again; coming back from a box or a dialog of this window (its
        // messages, the page's alerts) or from another program does not.
        m_leftForOtherWindow = isOtherWindow(QApplication::activeWindow(), this);
        break;
    case QEvent::WindowActivate:
        if (m_leftForOtherWindow) {
            m_leftForOtherWindow = false;
            queueLookup();
        }
        break;
    default:
        break;
    }
    return QDialog::event(event);
}

void TfrmPortalNFE::queueLookup()
{
    if (m_activationQueued || m_running)
        return;
    m_activationQueued = true;
    // Run from the message loop, not inside the toolkit's show or
    // activation, since the lookup processes messages itself.
    QMetaObject::invokeMethod(this, guarded([this] {
        m_activationQueued = false;
        FormActivate();
    }), Qt::QueuedConnection);
}

void TfrmPortalNFE::FormActivate()
{
    if (m_running || !isVisible())
        return;
    QPointer<TfrmPortalNFE> self(this);
    m_running = true;
    m_closePending = false;
    const Outcome outcome = lookup();
    if (!self)
        return;
    m_running = false;
    Panel1->hide();
    if (m_closePending) {
        m_closePending = false;
        close();
        return;
    }
    tell(outcome);
    if (self)
        emit lookupFinished(outcome);
}

TfrmPortalNFE::Outcome TfrmPortalNFE::lookup()
{
    QPointer<TfrmPortalNFE> self(this);
    Panel1->show();
    Panel1->raise();
    QCoreApplication::processEvents();
    if (!self || m_closePending || !isVisible())
        return Outcome::Interrupted;

    QUrl url;
    try {
        url = portalPageUrl(Settings::load(Settings::Password::Skip).portalBase);
    } catch (const Failure &f) {
        m_addressProblem = f.message();
        return Outcome::NoAddress;
    }
    if (url.isEmpty()) {
        m_addressProblem = QStringLiteral("Endereço do Portal Nacional não configurado ou inválido (network/portal_base).");
        return Outcome::NoAddress;
    }

    // What the page's signals report; shared, since a late answer may come
    // after the wait has given up.
    struct Reply
    {
        bool finished = false;
        bool loaded = false;
        bool answered = false;
        QVariant result;
    };
    const auto reply = std::make_shared<Reply>();
    bool timedOut = false;

    {
        QEventLoop loop;
        connect(WebBrowser1, &QWebEngineView::loadFinished, &loop, [reply, &loop](bool ok) {
            reply->finished = true;
            reply->loaded = ok;
            loop.quit();
        });
        WebBrowser1->load(url);
        timedOut = wait(loop, waitLimitMs);
    }
    if (!self || m_closePending || !isVisible())
        return Outcome::Interrupted;
    if (!reply->finished) {
        WebBrowser1->stop();
        // The loop also ends when the program is asked to end.
        return timedOut ? Outcome::TimedOut : Outcome::Interrupted;
    }
    if (!reply->loaded)
        return Outcome::LoadFailed;

    // Typing goes to the page from here on.
    WebBrowser1->setFocus();
    {
        QEventLoop loop;
        QPointer<QEventLoop> alive(&loop);
        const QString script = QString::fromLatin1(kFillScript)
                                   .arg(jsStringLiteral(kKeyInput), jsStringLiteral(kFocusInput),
                                        jsStringLiteral(ChaveAcesso));
        WebBrowser1->page()->runJavaScript(script, QWebEngineScript::MainWorld, [reply, alive](const QVariant &v) {
            reply->answered = true;
            reply->result = v;
            if (alive)
                alive->quit();
        });
        timedOut = wait(loop, std::min(waitLimitMs, kScriptWaitMs));
    }
    if (!self || m_closePending || !isVisible())
        return Outcome::Interrupted;
    if (!reply->answered)
        return timedOut ? Outcome::TimedOut : Outcome::Interrupted;
    const QVariantList found = reply->result.toList();
    if (found.size() != 2 || !found[0].toBool())
        return Outcome::NoKeyInput;
    return found[1].toBool() ? Outcome::Filled : Outcome::NoFocusInput;
}

// Runs the local loop until something quits it; true when the limit did.
bool TfrmPortalNFE::wait(QEventLoop &loop, int limitMs)
{
    QPointer<TfrmPortalNFE> self(this);
    bool expired = false;
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, [&expired, &loop] {
        expired = true;
        loop.quit();
    });
    limit.start(limitMs);
    m_loop = &loop;
    loop.exec();
    if (self)
        m_loop = nullptr;
    return expired;
}

void TfrmPortalNFE::tell(Outcome outcome)
{
    const QString text = outcome == Outcome::NoAddress ? m_addressProblem : message(outcome, waitLimitMs);
    if (!text.isEmpty())
        Msg::warning(text);
}

bool TfrmPortalNFE::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->window() == this
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmPortalNFE::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    // Hidden by any means: the wait has nothing left to wait for.
    if (m_loop)
        m_loop->quit();
}

void TfrmPortalNFE::done(int result)
{
    // Whatever ends the dialog while the lookup is on the stack waits for
    // it to unwind, as a close does.
    if (m_running) {
        m_closePending = true;
        if (m_loop)
            m_loop->quit();
        return;
    }
    QDialog::done(result);
}

void TfrmPortalNFE::closeEvent(QCloseEvent *event)
{
    if (m_running) {
        // The lookup is on the stack: let it unwind, then close.
        m_closePending = true;
        if (m_loop)
            m_loop->quit();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
    if (event->isAccepted() && frmPortalNFE == this)
        frmPortalNFE = nullptr;
}

void openPortalLookup(const QString &chave)
{
    if (!frmPortalNFE)
        frmPortalNFE = new TfrmPortalNFE;
    frmPortalNFE->ChaveAcesso = chave;
    // exec() frees the window itself once it has closed.
    frmPortalNFE->exec();
}
