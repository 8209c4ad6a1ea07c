#include "untPrincipal.h"

#include "untDm.h"

#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QShowEvent>
#include <QStatusBar>
#include <QVBoxLayout>

TfrmPrincipal::TfrmPrincipal(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmPrincipal"));
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    lblContador = new QLabel(central);
    lblContador->setObjectName(QStringLiteral("lblContador"));
    layout->addWidget(lblContador);
    layout->addStretch();
    setCentralWidget(central);

    auto *bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("StatusBar1"));
    for (int i = 0; i < 4; ++i) {
        StatusBar1Panels[i] = new QLabel(bar);
        StatusBar1Panels[i]->setObjectName(QStringLiteral("StatusBar1Panel%1").arg(i));
        bar->addWidget(StatusBar1Panels[i], i == 0 ? 2 : 1);
    }
    setStatusBar(bar);
    resize(900, 600);
}

void TfrmPrincipal::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TfrmPrincipal::FormShow()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale;
    StatusBar1Panels[0]->setText(QStringLiteral(" Usuário:  ") + dm->UsuarioLogado + QStringLiteral(" - Acesso: ")
                                 + locale.toString(now.date(), QLocale::ShortFormat) + u' '
                                 + now.time().toString(QStringLiteral("HH:mm:ss")));
    lblContador->setText(dm->StatusAcesso);
}
