#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

// A folder field: a text edit with a button that opens the system's folder
// picker.
class DirectoryEdit : public QWidget
{
    Q_OBJECT
public:
    explicit DirectoryEdit(QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    QLineEdit *lineEdit() const { return m_edit; }
    QToolButton *button() const { return m_button; }

    void chooseFolder();

private:
    QLineEdit *m_edit;
    QToolButton *m_button;
};
