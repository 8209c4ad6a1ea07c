#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QFrame;
class QTimer;
class TBusyAnimation;
class TShader;

// Office and accountant of the signed-in account, set by the sign-in.
extern QString Escritorio;
extern QString NomeContador;

// The sign-in window, shown modally before any other.
class TFrmLogin : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmLogin(QWidget *parent = nullptr);

    TShader *shdr1;
    QLabel *lbl1;
    TShader *shdr2;
    QLabel *lbl2;
    QLabel *img1;
    QLabel *img2;
    QLabel *sLabelFX1;
    QLabel *sLabelFX2;
    QLineEdit *cxtxtdtLogin;
    QLineEdit *cxtxtdtSenha;
    QPushButton *btnSpbLogin;
    QPushButton *cxButton2;
    QFrame *Panel1;
    TBusyAnimation *RxGIFAnimator1;
    QTimer *tmr1;

    void FormCreate();
    // Sees every character typed in the window before the focused control;
    // a Key set to null goes no further.
    void FormKeyPress(QChar &Key);
    void cxtxtdtLoginEnter();
    void cxtxtdtLoginExit();
    void cxtxtdtSenhaEnter();
    void cxtxtdtSenhaExit();
    void cxtxtdtLoginKeyPress(QChar &Key);
    void cxtxtdtSenhaKeyPress(QChar &Key);
    void btnSpbLoginClick();
    void cxButton2Click();
    void tmr1Timer();

    // True while a sign-in runs; a close asked meanwhile waits for its end.
    bool isWorking() const { return m_working; }

    void done(int result) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void resetWindow();
    void focusMovedTo(QWidget *widget);

    QWidget *m_entered = nullptr; // the edit whose Enter handler ran last

    bool m_working = false;
    bool m_closePending = false;
};
