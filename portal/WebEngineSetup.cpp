#include "WebEngineSetup.h"

#include <QCoreApplication>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

void prepareWebEngine()
{
#ifndef Q_OS_WIN
    // Only ever switched off here, never on: a setting the user made in the
    // environment is left as it is. Windows has no root, and its sandbox
    // runs for every user.
    if (webEngineSandboxOffFor(geteuid()))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
#endif
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}
