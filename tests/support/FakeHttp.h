#pragma once

#include <QByteArray>
#include <QMutex>
#include <QThread>
#include <atomic>

// A small HTTP server on 127.0.0.1 in its own thread, for the address-echo
// service and other peers the program talks to. Each request gets the
// configured answer, optionally after a delay or one byte per interval.
class FakeHttp
{
public:
    struct Answer
    {
        int status = 200;
        QByteArray reason = "OK";
        QByteArray contentType = "text/plain";
        QByteArray body;
        int delayMs = 0;   // before the headers
        int trickleMs = 0; // > 0: body sent one byte per interval
    };

    FakeHttp();
    ~FakeHttp();

    int port() const { return m_port; }
    QByteArray hostPort() const { return "127.0.0.1:" + QByteArray::number(m_port); }

    void setAnswer(const Answer &answer);
    Answer answer() const;
    int requestCount() const { return m_requests.load(); }
    QByteArray lastRequestLine() const;

private:
    friend class FakeHttpWorker;
    QThread m_thread;
    int m_port = 0;
    mutable QMutex m_mutex;
    Answer m_answer;
    QByteArray m_lastRequestLine;
    std::atomic<int> m_requests{0};
};
