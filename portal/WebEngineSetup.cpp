#include "WebEngineSetup.h"

#include <QCoreApplication>

#include <unistd.h>

void prepareWebEngine()
{
    // Only ever switched off here, never on: a setting the user made in the
    // environment is left as it is.
    if (webEngineSandboxOffFor(geteuid()))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}
