#pragma once

#include <QCoreApplication>
#include <QEventLoop>

namespace Waiting {
inline thread_local int t_depth = 0;
}

// How many waits of waitUntil() the calling thread is inside now.
inline int waitingDepth() { return Waiting::t_depth; }

// Handles the calling thread's events until done() holds. Not an event loop
// of its own: once the program's end has been asked for, a new loop returns
// at once and would never see the answer it waits for.
template<typename Done>
void waitUntil(Done done, QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents)
{
    ++Waiting::t_depth;
    struct Leave
    {
        ~Leave() { --Waiting::t_depth; }
    } leave;
    while (!done())
        QCoreApplication::processEvents(flags | QEventLoop::WaitForMoreEvents);
}
