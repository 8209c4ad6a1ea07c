#include "Application.h"
#include "Startup.h"
#include "WebEngineSetup.h"

#include <cstdio>
#include <cstring>

namespace {

const char kUsage[] =
    "Uso: tavrel [opção]\n"
    "\n"
    "  --configurar  abre a configuração da conexão antes do login\n"
    "  --help        mostra esta ajuda e sai\n"
    "  --version     mostra a versão e sai\n"
    "\n"
    "Configuração: o arquivo indicado pela variável TAVREL_SETTINGS,\n"
    "ou ~/.config/tavrel/tavrel.ini.\n";

// Answered before anything touches the window system, so that they work
// without a display; -1 when the command line asks for neither.
int answerCommandLine(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Tavrel %s\n", TAVREL_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    return -1;
}

bool asksConfiguration(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--configurar") == 0)
            return true;
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (const int answered = answerCommandLine(argc, argv); answered >= 0)
        return answered;
    // Read before the application object, which may take arguments away.
    const bool configure = asksConfiguration(argc, argv);
    prepareWebEngine();
    Application app(argc, argv);
    loadQtTranslations();
    return runProgram(configure);
}
