#include "Application.h"

#include "Failure.h"
#include "MessageBox.h"

namespace {
QString g_title;
}

QString applicationTitle() { return g_title; }
void setApplicationTitle(const QString &title) { g_title = title; }

void reportUncaught() noexcept
{
    try {
        throw;
    } catch (const Failure &f) {
        Msg::uncaught(g_title, f.message());
    } catch (const std::exception &e) {
        Msg::uncaught(g_title, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        Msg::uncaught(g_title, QStringLiteral("Erro desconhecido"));
    }
}

void requestProgramEnd()
{
    Msg::setEndPending(true);
    // exit() also ends every nested loop (a box, a modal window) as soon as
    // control gets back to it.
    QCoreApplication::exit(0);
}

void clearProgramEnd() { Msg::setEndPending(false); }

Application::Application(int &argc, char **argv) : QApplication(argc, argv) {}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportUncaught();
        return false;
    }
}
