#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

class QWidget;

// When a modal window goes (a message box, the report, its preview, the
// Conferência), the window it covered becomes active again with the focus
// on the control that had it. A window manager may activate nothing, and
// then F3, F5 and Esc would reach no window until a click.
class FocusReturn : public QObject
{
public:
    // Watches every window of the application from now on; calling it
    // again changes nothing.
    static void install();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;

    struct Covered
    {
        QPointer<QWidget> window;
        QPointer<QWidget> focus;
    };
    QHash<QObject *, Covered> m_covered;
};
