#include "Workstation.h"

#include "Failure.h"
#include "Settings.h"
#include "Waiting.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSysInfo>
#include <QTimer>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// Runs the GUI thread's events until `done` is set or the bound runs out,
// whichever comes first. Painting and timers go on meanwhile; mouse and keys
// are held back, so the user cannot start anything else while the sign-in
// waits. True when done in time. The loop given is only the answers'
// receiver: a late answer, once it is gone, reaches nothing.
bool waitOnGuiThread(QEventLoop &, const bool &done, int boundMs)
{
    bool late = false;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [&late] { late = true; });
    bound.start(boundMs);
    waitUntil([&] { return done || late; }, QEventLoop::ExcludeUserInputEvents);
    return done;
}

} // namespace

QString NomeMaquina()
{
#ifdef Q_OS_WIN
    // The computer's NetBIOS name, which Windows keeps in capitals; the
    // access log has always recorded it that way there.
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (GetComputerNameW(name, &size))
        return QString::fromWCharArray(name, int(size)).left(15);
    return QSysInfo::machineHostName().toUpper().left(15);
#else
    return QSysInfo::machineHostName().left(15);
#endif
}

QString IpLocal()
{
    const QString name = QHostInfo::localHostName();
    QHostInfo info;
    bool answered = false;
    bool inTime = false;
    {
        QEventLoop loop;
        // The loop is the receiver: once it is gone, a late answer reaches
        // nothing.
        const int id = QHostInfo::lookupHost(name, &loop, [&](const QHostInfo &result) {
            info = result;
            answered = true;
            loop.quit();
        });
        inTime = waitOnGuiThread(loop, answered, Workstation::localLookupTimeoutMs);
        if (!inTime)
            QHostInfo::abortHostLookup(id);
    }
    if (inTime) {
        for (const QHostAddress &a : info.addresses()) {
            if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                QCoreApplication::processEvents();
                return a.toString();
            }
        }
    }
    QCoreApplication::processEvents();
    QString reason;
    if (!inTime)
        reason = QStringLiteral("a consulta não respondeu em %1 ms").arg(Workstation::localLookupTimeoutMs);
    else if (info.error() != QHostInfo::NoError)
        reason = info.errorString();
    else
        reason = QStringLiteral("nenhum endereço IPv4");
    throw Failure(QStringLiteral("Não foi possível obter o endereço IP local de '%1': %2").arg(name, reason));
}

namespace {

QString fetchEcho()
{
    QString host;
    try {
        host = Settings::load(Settings::Password::Skip).echoHost.trimmed();
    } catch (const Failure &f) {
        return f.message();
    }
    if (host.isEmpty())
        return QStringLiteral("Serviço de endereço externo (network/echo_host) não configurado");

    const QUrl url(QStringLiteral("http://%1/").arg(host), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.path().startsWith(u'/') || url.path() != QStringLiteral("/"))
        return QStringLiteral("Endereço do serviço de endereço externo inválido: %1").arg(host);

    // The manager resolves the host name itself, off the GUI thread; the
    // total bound below covers that lookup as well as the transfer.
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(url);
    request.setTransferTimeout(Workstation::echoReadTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    QNetworkReply *reply = manager.get(request);
    QString abortReason;
    bool finished = reply->isFinished();
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [&](qint64 received, qint64) {
        if (received > Workstation::echoMaxBody && abortReason.isEmpty()) {
            abortReason = QStringLiteral("Resposta do serviço de endereço externo grande demais");
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    if (!waitOnGuiThread(loop, finished, Workstation::echoTotalTimeoutMs)) {
        abortReason = QStringLiteral("Tempo total da requisição esgotado (%1 ms)").arg(Workstation::echoTotalTimeoutMs);
        reply->abort();
    }

    QString result;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!abortReason.isEmpty()) {
        result = abortReason;
    } else if (reply->error() == QNetworkReply::OperationCanceledError) {
        // The transfer time-out cancels the request.
        result = QStringLiteral("Tempo de leitura esgotado (%1 ms)").arg(Workstation::echoReadTimeoutMs);
    } else if (status >= 300 || (reply->error() != QNetworkReply::NoError && status > 0)) {
        result = QStringLiteral("HTTP/1.1 %1 %2")
                     .arg(status)
                     .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
    } else if (reply->error() != QNetworkReply::NoError) {
        result = reply->errorString();
    } else {
        const QByteArray body = reply->read(Workstation::echoMaxBody);
        for (const char c : body)
            if ((c >= '0' && c <= '9') || c == '.')
                result += QLatin1Char(c);
    }
    delete reply;
    return result;
}

} // namespace

QString IpExterno()
{
    QString result = fetchEcho();
    QCoreApplication::processEvents();
    return result;
}
