/*
 * Builds and runs a plain-text box with one OK button on behalf of the public calls, which differ
 * only in the icon and title they pass. Two file-level variables steer each box: the observer is
 * called first, and the pending flag then decides whether the box waits.
 */
#include "MessageBox.h"

#include <QApplication>
#include <QPushButton>

namespace Msg {

namespace {

// Looked at as each box is shown; setting it does not close a box that is already waiting.
bool g_endPending = false;
Observer g_observer;

void show(QMessageBox::Icon icon, const QString &title, const QString &text)
{
    QString shown = text;
    // Pairs go first: "a\r\nb" would otherwise become two line breaks instead of one.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    QMessageBox box(icon, title, shown, QMessageBox::NoButton, QApplication::activeWindow());
    box.setObjectName(QStringLiteral("MessageBox"));
    box.setTextFormat(Qt::PlainText);
    QPushButton *ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.setWindowModality(Qt::ApplicationModal);
    if (g_observer)
        g_observer(box, g_endPending);
    // No nested event loop runs on this path, so the caller continues at once.
    if (g_endPending) {
        box.show();
        box.close();
        return;
    }
    box.exec();
}

} // namespace

void setEndPending(bool pending) { g_endPending = pending; }
bool endPending() { return g_endPending; }
void setObserver(Observer observer) { g_observer = std::move(observer); }

QString caption(Kind kind)
{
    switch (kind) {
    case Kind::Information:
        return QStringLiteral("Informação");
    case Kind::Warning:
        return QStringLiteral("Aviso");
    case Kind::Error:
        return QStringLiteral("Erro");
    }
    return {};
}

void information(const QString &text) { show(QMessageBox::Information, caption(Kind::Information), text); }
void warning(const QString &text) { show(QMessageBox::Warning, caption(Kind::Warning), text); }
void error(const QString &text) { show(QMessageBox::Critical, caption(Kind::Error), text); }
void uncaught(const QString &title, const QString &text) { show(QMessageBox::Critical, title, text); }

} // namespace Msg
