#pragma once

#include <QElapsedTimer>

#include <functional>

// Long work started from a window (laying out a report of thousands of
// rows, writing a PDF, exporting a large result) must not freeze it: every
// few milliseconds the event loop gets a turn, so the window repaints and
// the timers (the account watch, the busy animation) keep running. User
// input is held back meanwhile, so that no click starts something else on
// the data being worked on; it is delivered once the work is done.
namespace LongWork {

// Whether this is the thread of the application's event loop, the GUI's.
bool onEventLoopThread();

// Polled from a long loop on the GUI thread: once a slice of work has gone
// by, it lets the event loop run once. Off that thread it does nothing.
class Pump
{
public:
    static constexpr qint64 SliceMs = 10;

    Pump();
    // True when the event loop ran: whatever the loop reads may have
    // changed meanwhile and is to be checked again.
    bool poll() { return m_active && m_clock.hasExpired(SliceMs) && yield(); }

private:
    bool yield();
    QElapsedTimer m_clock;
    bool m_active;
};

// Runs work on a thread of its own while this one waits in the event loop
// (user input held back), and rethrows here whatever work threw. work must
// not touch widgets nor anything the GUI thread may change meanwhile. Off
// the GUI thread, work simply runs here.
void runAside(const std::function<void()> &work);

} // namespace LongWork
