#pragma once

#include <QEvent>
#include <QLabel>

// A label placed by coordinates that keeps its size to its text, whenever
// the text or the font changes, so nothing it shows is cut off.
class FitLabel : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;

    void setText(const QString &text)
    {
        QLabel::setText(text);
        adjustSize();
    }

protected:
    void changeEvent(QEvent *event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            adjustSize();
    }
};
