#include "BoxAnswerer.h"

#include <QAbstractButton>
#include <QApplication>

BoxAnswerer::BoxAnswerer()
{
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &BoxAnswerer::poll);
    m_timer.start();
}

void BoxAnswerer::poll()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || box->property("answered").toBool())
        return;
    box->setProperty("answered", true);
    QString text = box->text();
    text.replace(u'\n', u'\r');
    boxes.append({box->windowTitle(), text, box->icon()});
    if (whileOpen)
        whileOpen(box);
    const auto buttons = box->buttons();
    if (!buttons.isEmpty())
        buttons.first()->click();
}
