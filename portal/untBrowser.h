#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>

#include <functional>

class QEventLoop;
class QFrame;
class QLabel;
class QWebEngineProfile;
class QWebEngineView;
class StatusBar;
class TBusyAnimation;

// What the window copies from the main window each time it shows: the
// status bar's first and third panels and the two header lines.
struct PortalHeader
{
    QString statusLeft;
    QString statusRight;
    QString contador;
    QString empresa;
};
// The main window hands in how to read them; an empty function (no main
// window) leaves them blank. The portal does not depend on that window.
void setPortalHeaderSource(std::function<PortalHeader()> source);

class TfrmPortalNFE;
// The portal lookup window while it exists; at most one at a time.
extern TfrmPortalNFE *frmPortalNFE;

// The query page of the portal under the given base address (scheme and
// host); an empty address when the base is not an http(s) address with a
// host of its own.
QUrl portalPageUrl(const QString &base);

// A JavaScript string literal holding exactly the given text: everything
// but ASCII letters and digits is written as a \uXXXX escape, so no text
// can end the literal, the script or the line.
QString jsStringLiteral(const QString &text);

// Looks a note up on the national portal's query page in an embedded
// browser: loads the page, types the access key into its key input and
// puts the focus on its second input. Frees itself when closed.
class TfrmPortalNFE : public QDialog
{
    Q_OBJECT
public:
    // How a lookup ended.
    enum class Outcome {
        Filled,       // key set, focus on the second input
        NoFocusInput, // key set, the page has no second input
        NoKeyInput,   // the page has no key input; nothing set
        LoadFailed,   // the page did not load
        TimedOut,     // the page did not finish within the wait limit
        NoAddress,    // no usable portal address in the settings
        Interrupted,  // the window closed or the program is ending
    };
    Q_ENUM(Outcome)

    // How long a lookup waits for the page and its inputs.
    static constexpr int DefaultWaitMs = 30000;

    explicit TfrmPortalNFE(QWidget *parent = nullptr);
    ~TfrmPortalNFE() override;

    // The access key to look up; the opener sets it before showing.
    QString ChaveAcesso;
    int waitLimitMs = DefaultWaitMs;

    QFrame *Shape1;
    QFrame *Shape2;
    QLabel *lblContador;
    QLabel *Label6;
    QWebEngineView *WebBrowser1;
    QFrame *Panel1;
    TBusyAnimation *RxGIFAnimator1;
    StatusBar *StatusBar1;

    void FormShow();
    void FormActivate();
    bool lookupRunning() const { return m_running; }
    void done(int result) override;

    static constexpr QSize designSize{862, 666};

signals:
    void lookupFinished(TfrmPortalNFE::Outcome outcome);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void queueLookup();
    Outcome lookup();
    bool wait(QEventLoop &loop, int limitMs);
    void tell(Outcome outcome);

    QWebEngineProfile *m_profile;
    QEventLoop *m_loop = nullptr; // the running wait, if any
    QString m_addressProblem;     // why there was no address to open
    bool m_running = false;
    bool m_closePending = false;
    bool m_activationQueued = false;
    bool m_shownOnce = false;
    bool m_leftForOtherWindow = false;
};

// The grid popup's "Portal Nacional  Nota Fiscal Eletrônica": creates the
// window unless one exists, hands it the key and shows it modally; returns
// when it has closed.
void openPortalLookup(const QString &chave);
