#pragma once

#include <QObject>
#include <QTimer>

// Counts the timeouts of a 10 ms timer on the GUI thread while it lives:
// work that keeps the event loop from running lets none through.
class Ticks
{
public:
    Q_DISABLE_COPY_MOVE(Ticks)
    Ticks()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { ++m_count; });
        m_timer.start();
    }
    int count() const { return m_count; }

private:
    QTimer m_timer;
    int m_count = 0;
};
