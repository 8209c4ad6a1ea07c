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
    };

    BoxAnswerer();

    QList<Seen> boxes;
    // Called while the box is still open, before it is answered.
    std::function<void(QMessageBox *)> whileOpen;

    void clear() { boxes.clear(); }

private:
    void poll();
    QTimer m_timer;
};
