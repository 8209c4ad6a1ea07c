#include "Startup.h"

#include "Application.h"
#include "untDm.h"
#include "untLogin.h"
#include "untPrincipal.h"

#include <QApplication>
#include <memory>

int runProgram()
{
    setApplicationTitle(QStringLiteral("Manutenção Sistema Nota Eletrônica  - Tavrel"));
    clearProgramEnd();

    // The login window must not end the program when it closes.
    QApplication::setQuitOnLastWindowClosed(false);
    dm = new Tdm(qApp);

    {
        auto login = std::make_unique<TFrmLogin>();
        login->exec();
    }

    int code = 0;
    if (dm->Logado) {
        auto main = std::make_unique<TfrmPrincipal>();
        QApplication::setQuitOnLastWindowClosed(true);
        main->show();
        code = QApplication::exec();
    }

    delete dm;
    dm = nullptr;
    return code;
}
