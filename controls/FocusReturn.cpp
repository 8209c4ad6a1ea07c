#include "FocusReturn.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

void FocusReturn::install()
{
    static FocusReturn *watcher = nullptr;
    if (watcher || !qApp)
        return;
    watcher = new FocusReturn(qApp);
    qApp->installEventFilter(watcher);
}

bool FocusReturn::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Show && event->type() != QEvent::Hide)
        return false;
    if (!watched->isWidgetType())
        return false;
    auto *window = static_cast<QWidget *>(watched);
    if (!window->isWindow() || !window->isModal())
        return false;

    if (event->type() == QEvent::Show) {
        // The window it belongs to, or else the one the person was in.
        QWidget *parent = window->parentWidget();
        QWidget *below = parent && parent->window()->isVisible() ? parent->window() : QApplication::activeWindow();
        if (below && below != window)
            m_covered.insert(window, Covered { below, below->focusWidget() });
        return false;
    }

    // Once the modal window's caller has gone on, and only where nothing
    // took the activation meanwhile: a caller that put the focus on one of
    // its controls keeps it, since activating a window focuses its own
    // focus widget.
    const Covered covered = m_covered.take(window);
    QTimer::singleShot(0, this, [covered] {
        QWidget *below = covered.window;
        if (!below || !below->isVisible() || QApplication::activeModalWidget()
            || QApplication::activeWindow() == below)
            return;
        below->activateWindow();
        QApplication::setActiveWindow(below);
        QWidget *focus = covered.focus;
        if (!below->focusWidget() && focus && focus->window() == below && focus->isVisible() && focus->isEnabled())
            focus->setFocus(Qt::ActiveWindowFocusReason);
    });
    return false;
}
