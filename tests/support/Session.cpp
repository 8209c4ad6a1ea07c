#include "Session.h"

#include "LookupComboBox.h"
#include "SqlQuery.h"
#include "untDm.h"
#include "untLogin.h"
#include "untPrincipal.h"

#include <QLineEdit>

namespace Session {

bool signIn(const QString &login, const QString &password)
{
    TFrmLogin window;
    window.cxtxtdtLogin->setText(login);
    window.cxtxtdtSenha->setText(password);
    window.btnSpbLoginClick();
    return dm->Logado;
}

void chooseCompany(TfrmPrincipal *main, const QString &cnpj)
{
    LookupComboBox *c = main->cxLookupComboBox1;
    c->showPopup();
    int row = cnpj.isEmpty() && c->count() > 0 ? 0 : -1;
    for (int i = 0; i < c->count() && row < 0; ++i)
        if (dm->qryEmpresa->field(i, u"CNP_EMPRESA").asString() == cnpj)
            row = i;
    c->setCurrentIndex(row);
    c->hidePopup();
}

} // namespace Session
