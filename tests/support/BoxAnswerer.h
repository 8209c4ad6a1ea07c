#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QTimer>
#include <functional>

// Answers the program's real message boxes as a user would: it watches for
// a modal box, records its caption, icon and text, lets the test look at
// the program while the box is up, then presses its button.
class BoxAnswerer : public QObject
{
public:
    struct Seen
    {
        QString title;
        QString text; // with '\r' line breaks, as the program wrote it
        QMessageBox::Icon icon;
        bool closedByItself; // opened while the program's end was pending
    };

    BoxAnswerer();
    ~BoxAnswerer() override;

    QList<Seen> boxes;
    int answered = 0; // boxes this answerer had to press "OK" on
    // Called while the box is still open, before it is answered.
    std::function<void(QMessageBox *)> whileOpen;

    void clear()
    {
        boxes.clear();
        answered = 0;
    }

private:
    void poll();
    QTimer m_timer;
};
