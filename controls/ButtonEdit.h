#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

// A text edit with a small button at its right, the shape of the date and
// folder fields. The edit takes the focus for the whole field.
class ButtonEdit : public QWidget
{
    Q_OBJECT
public:
    QString text() const;
    void setText(const QString &text);
    QLineEdit *lineEdit() const { return m_edit; }
    QToolButton *button() const { return m_button; }

protected:
    ButtonEdit(const QString &buttonName, const QString &buttonHint, QWidget *parent);

    QLineEdit *m_edit;
    QToolButton *m_button;
};
