#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;
class QFrame;
class QTimer;

// Office and accountant of the signed-in account, set by the sign-in.
extern QString Escritorio;
extern QString NomeContador;

// The sign-in window, shown modally before any other.
class TFrmLogin : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmLogin(QWidget *parent = nullptr);

    QLineEdit *cxtxtdtLogin;
    QLineEdit *cxtxtdtSenha;
    QPushButton *btnSpbLogin;
    QPushButton *cxButton2;
    QFrame *Panel1;
    QTimer *tmr1;

    void btnSpbLoginClick();
    void cxButton2Click();

    // True while a sign-in runs; a close asked meanwhile waits for its end.
    bool isWorking() const { return m_working; }

    void done(int result) override;

private:
    void resetWindow();

    bool m_working = false;
    bool m_closePending = false;
};
