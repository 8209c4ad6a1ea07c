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
    "  -h, --help    mostra esta ajuda e sai\n"
    "  --version     mostra a versão e sai\n"
    "\n"
    "Aceita também as opções comuns dos programas Qt, como -platform <nome>\n"
    "e -style <nome>.\n"
    "\n"
    "Configuração: o arquivo indicado pela variável TAVREL_SETTINGS,\n"
    "ou ~/.config/tavrel/tavrel.ini.\n";

// The options Qt's application object takes away itself (with one dash or
// two), those of the first list followed by a value, as "-style Fusion";
// the style ones also as "-style=Fusion". A desktop's session manager
// passes -session.
const char *const kQtWithValue[] = {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
                                    "qwindowicon", "qwindowtitle", "session", "style", "stylesheet", "display", "name",
                                    "geometry", "title"};
const char *const kQtWithEquals[] = {"style", "stylesheet"};
const char *const kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// How many arguments from argv[i] are a Qt option: 0 when it is none, -1
// when its value is missing.
int qtOption(int argc, char **argv, int i)
{
    const char *arg = argv[i];
    if (arg[0] != '-')
        return 0;
    arg += arg[1] == '-' ? 2 : 1;
    for (const char *name : kQtFlags)
        if (std::strcmp(arg, name) == 0)
            return 1;
    for (const char *name : kQtWithValue)
        if (std::strcmp(arg, name) == 0)
            return i + 1 < argc ? 2 : -1;
    for (const char *name : kQtWithEquals)
        if (std::strncmp(arg, name, std::strlen(name)) == 0 && arg[std::strlen(name)] == '=')
            return 1;
    return 0;
}

int refuse(const char *reason, const char *arg)
{
    std::fprintf(stderr, "tavrel: %s: %s\n\n%s", reason, arg, kUsage);
    return 2;
}

// Answered before anything touches the window system, so that they work
// without a display: 0 after --help or --version, 2 for an argument the
// program does not know, -1 to go on. *configure tells --configurar.
int answerCommandLine(int argc, char **argv, bool *configure)
{
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--version") == 0) {
            std::printf("Tavrel %s\n", TAVREL_VERSION);
            return 0;
        }
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(arg, "--configurar") == 0) {
            *configure = true;
            continue;
        }
        const int taken = qtOption(argc, argv, i);
        if (taken < 0)
            return refuse("a opção precisa de um valor", arg);
        if (taken == 0)
            return refuse(arg[0] == '-' ? "opção desconhecida" : "argumento inesperado", arg);
        i += taken - 1;
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    // Read before the application object, which takes Qt's options away.
    bool configure = false;
    if (const int answered = answerCommandLine(argc, argv, &configure); answered >= 0)
        return answered;
    prepareWebEngine();
    Application app(argc, argv);
    loadQtTranslations();
    return runProgram(configure);
}
