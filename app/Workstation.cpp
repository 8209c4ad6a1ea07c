#include "Workstation.h"

#include "Failure.h"
#include "Settings.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSysInfo>
#include <QTimer>

QString NomeMaquina()
{
    return QSysInfo::machineHostName().left(15);
}

QString IpLocal()
{
    const QString name = QHostInfo::localHostName();
    const QHostInfo info = QHostInfo::fromName(name);
    for (const QHostAddress &a : info.addresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol) {
            QCoreApplication::processEvents();
            return a.toString();
        }
    }
    QCoreApplication::processEvents();
    const QString reason = info.error() != QHostInfo::NoError ? info.errorString()
                                                              : QStringLiteral("nenhum endereço IPv4");
    throw Failure(QStringLiteral("Não foi possível obter o endereço IP local de '%1': %2").arg(name, reason));
}

namespace {

QString fetchEcho()
{
    QString host;
    try {
        host = Settings::load().echoHost.trimmed();
    } catch (const Failure &f) {
        return f.message();
    }
    if (host.isEmpty())
        return QStringLiteral("Serviço de endereço externo (network/echo_host) não configurado");

    const QUrl url(QStringLiteral("http://%1/").arg(host), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.path().startsWith(u'/') || url.path() != QStringLiteral("/"))
        return QStringLiteral("Endereço do serviço de endereço externo inválido: %1").arg(host);

    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(url);
    request.setTransferTimeout(Workstation::echoReadTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    QNetworkReply *reply = manager.get(request);
    QString abortReason;
    QEventLoop loop;
    QTimer total;
    total.setSingleShot(true);
    QObject::connect(&total, &QTimer::timeout, reply, [&] {
        abortReason = QStringLiteral("Tempo total da requisição esgotado (%1 ms)").arg(Workstation::echoTotalTimeoutMs);
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [&](qint64 received, qint64) {
        if (received > Workstation::echoMaxBody && abortReason.isEmpty()) {
            abortReason = QStringLiteral("Resposta do serviço de endereço externo grande demais");
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    total.start(Workstation::echoTotalTimeoutMs);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    total.stop();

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
