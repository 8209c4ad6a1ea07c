#include "LongWork.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <exception>
#include <memory>

namespace LongWork {

bool onEventLoopThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && app->thread() == QThread::currentThread();
}

Pump::Pump() : m_active(onEventLoopThread())
{
    m_clock.start();
}

bool Pump::yield()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    m_clock.restart();
    return true;
}

void runAside(const std::function<void()> &work)
{
    if (!onEventLoopThread()) {
        work();
        return;
    }
    std::exception_ptr failure;
    std::unique_ptr<QThread> thread(QThread::create([&work, &failure] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    thread->setObjectName(QStringLiteral("LongWork"));
    // The end of the work comes back as an event, which wakes the wait
    // below. No event loop of its own: once the program's end has been
    // asked for, a new loop returns at once, and the file must still be
    // finished rather than left half written.
    QObject waiter;
    bool finished = false;
    QObject::connect(thread.get(), &QThread::finished, &waiter, [&finished] { finished = true; }, Qt::QueuedConnection);
    thread->start();
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    thread->wait();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace LongWork
