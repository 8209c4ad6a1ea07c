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
    // The text as shown; for a masked edit, the mask with its blanks.
    QString text() const;
    void setText(const QString &text);
    QLineEdit *lineEdit() const { return m_edit; }
    QToolButton *button() const { return m_button; }

protected:
    // The field takes edit when given one, else a plain QLineEdit.
    ButtonEdit(const QString &buttonName, const QString &buttonHint, QWidget *parent, QLineEdit *edit = nullptr);

    QLineEdit *m_edit;
    QToolButton *m_button;
};
