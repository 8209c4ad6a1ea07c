#include "Application.h"
#include "Startup.h"
#include "WebEngineSetup.h"

int main(int argc, char **argv)
{
    prepareWebEngine();
    Application app(argc, argv);
    loadQtTranslations();
    return runProgram();
}
