#pragma once

#include <QLabel>
#include <QMouseEvent>

// A picture that acts as a button: hand cursor, clicked() on release
// inside it.
class ClickableImage : public QLabel
{
    Q_OBJECT
public:
    explicit ClickableImage(QWidget *parent = nullptr) : QLabel(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setAlignment(Qt::AlignCenter);
    }

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QLabel::mouseReleaseEvent(event);
        if (rect().contains(event->position().toPoint()) && event->button() == Qt::LeftButton)
            emit clicked();
    }
};
