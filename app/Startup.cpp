#include "Startup.h"

#include "Application.h"
#include "Settings.h"
#include "untConexao.h"
#include "untDm.h"
#include "untLogin.h"
#include "untPrincipal.h"

#include <QApplication>
#include <memory>

int runProgram(bool configure)
{
    setApplicationTitle(QStringLiteral("Manutenção Sistema Nota Eletrônica  - Tavrel"));
    clearProgramEnd();

    // The login window must not end the program when it closes.
    QApplication::setQuitOnLastWindowClosed(false);
    dm = new Tdm(qApp);

    // Leaving the connection window unsaved ends the program as leaving
    // the sign-in does.
    bool connection = true;
    if (configure || !Settings::hasConnection()) {
        auto conexao = std::make_unique<TfrmConexao>();
        connection = conexao->exec() == QDialog::Accepted;
    }

    if (connection) {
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
