#include "Application.h"

#include "Assets.h"
#include "Failure.h"
#include "MessageBox.h"
#include "Waiting.h"

#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTimer>
#include <QTranslator>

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

bool loadQtTranslations()
{
    // One translator at a time: a second call replaces the first.
    static QPointer<QTranslator> installed;
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
    }
    installed = translator;
    return QCoreApplication::installTranslator(translator);
}

void waitLive(int ms)
{
    bool done = false;
    QTimer::singleShot(ms, [&done] { done = true; });
    waitUntil([&done] { return done; });
}

Application::Application(int &argc, char **argv) : QApplication(argc, argv)
{
    // Every window of the program shows it, in its title bar and task bar.
    setWindowIcon(assetIcon(QStringLiteral(":/assets/tavrel.svg")));
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportUncaught();
        return false;
    }
}
