#include "FakeHttp.h"

#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

class FakeHttpWorker : public QObject
{
public:
    FakeHttpWorker(FakeHttp *owner, QSemaphore *ready) : m_owner(owner), m_ready(ready) {}

    void startListening()
    {
        m_server = new QTcpServer(this);
        m_server->listen(QHostAddress::LocalHost, 0);
        m_owner->m_port = m_server->serverPort();
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server->nextPendingConnection())
                serve(s);
        });
        m_ready->release();
    }

private:
    void serve(QTcpSocket *s)
    {
        auto *buffer = new QByteArray;
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QObject::destroyed, s, [buffer] { delete buffer; });
        connect(s, &QTcpSocket::readyRead, this, [this, s, buffer] {
            buffer->append(s->readAll());
            if (!buffer->contains("\r\n\r\n") || buffer->isEmpty())
                return;
            {
                QMutexLocker lock(&m_owner->m_mutex);
                m_owner->m_lastRequestLine = buffer->left(buffer->indexOf("\r\n"));
            }
            buffer->clear();
            m_owner->m_requests++;
            const FakeHttp::Answer a = m_owner->answer();
            QTimer::singleShot(a.delayMs, s, [s, a] { respond(s, a); });
        });
    }

    static void respond(QTcpSocket *s, const FakeHttp::Answer &a)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + ' ' + a.reason + "\r\n"
            + "Content-Type: " + a.contentType + "\r\n"
            + "Content-Length: " + QByteArray::number(a.body.size()) + "\r\n"
            + "Connection: close\r\n\r\n";
        s->write(head);
        if (a.trickleMs <= 0) {
            s->write(a.body);
            s->disconnectFromHost();
            return;
        }
        auto *timer = new QTimer(s);
        auto pos = std::make_shared<qsizetype>(0);
        QObject::connect(timer, &QTimer::timeout, s, [s, a, pos, timer] {
            if (*pos >= a.body.size()) {
                timer->stop();
                s->disconnectFromHost();
                return;
            }
            s->write(a.body.mid((*pos)++, 1));
        });
        timer->start(a.trickleMs);
    }

    FakeHttp *m_owner;
    QSemaphore *m_ready;
    QTcpServer *m_server = nullptr;
};

FakeHttp::FakeHttp()
{
    QSemaphore ready;
    auto *worker = new FakeHttpWorker(this, &ready);
    worker->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, worker, &QObject::deleteLater);
    m_thread.start();
    QMetaObject::invokeMethod(worker, [worker] { worker->startListening(); });
    ready.acquire();
}

FakeHttp::~FakeHttp()
{
    m_thread.quit();
    m_thread.wait();
}

void FakeHttp::setAnswer(const Answer &answer)
{
    QMutexLocker lock(&m_mutex);
    m_answer = answer;
}

FakeHttp::Answer FakeHttp::answer() const
{
    QMutexLocker lock(&m_mutex);
    return m_answer;
}

QByteArray FakeHttp::lastRequestLine() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastRequestLine;
}
