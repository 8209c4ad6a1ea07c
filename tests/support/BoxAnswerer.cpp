#include "BoxAnswerer.h"

#include <QAbstractButton>
#include <QApplication>

#include "MessageBox.h"

BoxAnswerer::BoxAnswerer()
{
    Msg::setObserver([this](QMessageBox &box, bool closesByItself) {
        QString text = box.text();
        text.replace(u'\n', u'\r');
        boxes.append({box.windowTitle(), text, box.icon(), closesByItself});
        if (whileOpen)
            whileOpen(&box);
    });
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
    const auto buttons = box->buttons();
    if (!buttons.isEmpty()) {
        ++answered;
        buttons.first()->click();
    }
}

BoxAnswerer::~BoxAnswerer()
{
    Msg::setObserver({});
}
