#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// Takes every Enter typed in one window before its controls see it: a push
// button is pressed, a radio button keeps its state, any other control
// passes the focus on as Tab would. The key is always consumed.
class EnterAsTab : public QObject
{
    Q_OBJECT
public:
    explicit EnterAsTab(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_window;
};
