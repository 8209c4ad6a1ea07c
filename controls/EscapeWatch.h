#pragma once

#include <QObject>

#include <atomic>
#include <memory>
#include <thread>

// Esc pressed while a statement waits for the server cuts the wait short.
// The waits hold the toolkit's input back until the answer, so the key is
// read on a connection of its own to the display server, on a thread of
// its own, which asks for the key presses of the program's windows; the
// same Esc, when the toolkit gets it after the wait, is dropped. Only under
// X11 (and XWayland); elsewhere a wait ends at its time-out.
class EscapeWatch : public QObject
{
public:
    // Watches from now on, where the display is X11; calling it again
    // changes nothing.
    static void install();
    ~EscapeWatch() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Display;
    EscapeWatch();
    void watchWindow(QObject *window);
    void run();

    std::unique_ptr<Display> m_display;
    std::thread m_thread;
    std::atomic<qint64> m_swallowUntil { 0 }; // the toolkit's copy of a cutting Esc is dropped until then
};
