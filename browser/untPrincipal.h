#pragma once

#include <QMainWindow>

class QLabel;

// The main window, created only after a successful sign-in.
class TfrmPrincipal : public QMainWindow
{
    Q_OBJECT
public:
    explicit TfrmPrincipal(QWidget *parent = nullptr);

    QLabel *lblContador;
    QLabel *StatusBar1Panels[4];

    void FormShow();

protected:
    void showEvent(QShowEvent *event) override;
};
