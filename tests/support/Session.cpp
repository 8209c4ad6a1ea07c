/*
 * Puts the program into a signed-in state the way a user would reach it. openMainForYear2026
 * builds on showMainForJoao, which builds on signIn, and then calls chooseCompany, so a failed
 * step ends the chain with a null result. The outcome of the login is read from the shared data
 * module dm. The caller owns the main window it gets back.
 */
#include "Session.h"

#include "Clicks.h"
#include "DateEdit.h"
#include "LookupComboBox.h"
#include "SqlQuery.h"
#include "untDm.h"
#include "untLogin.h"
#include "untPrincipal.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

namespace Session {

bool signIn(const QString &login, const QString &password)
{
    TFrmLogin window;
    window.cxtxtdtLogin->setText(login);
    window.cxtxtdtSenha->setText(password);
    window.btnSpbLoginClick();
    return dm->Logado;
}

TfrmPrincipal *showMainForJoao()
{
    if (!signIn(QStringLiteral("JOAO"), QStringLiteral("S1")))
        return nullptr;
    auto *main = new TfrmPrincipal;
    main->show();
    if (!QTest::qWaitForWindowExposed(main)) {
        // A null return would leave the caller nothing to delete, so the window goes here.
        delete main;
        return nullptr;
    }
    return main;
}

TfrmPrincipal *openMainForYear2026(const QString &cnpj)
{
    TfrmPrincipal *main = showMainForJoao();
    if (!main)
        return nullptr;
    if (!chooseCompany(main, cnpj)) {
        delete main;
        return nullptr;
    }
    main->DateEdit1->setDate(QDate(2026, 1, 1));
    main->DateEdit2->setDate(QDate(2026, 12, 31));
    return main;
}

bool chooseCompany(TfrmPrincipal *main, const QString &cnpj)
{
    LookupComboBox *c = main->cxLookupComboBox1;
    // An empty cnpj takes row 0 at once and the loop never runs; -1 means not found.
    int row = cnpj.isEmpty() && c->count() > 0 ? 0 : -1;
    // The same index serves the list and qryEmpresa, so both must keep the same row order.
    for (int i = 0; i < c->count() && row < 0; ++i)
        if (dm->qryEmpresa->field(i, u"CNP_EMPRESA").asString() == cnpj)
            row = i;
    // Made before the list opens, so that no closeUp is missed.
    QSignalSpy closed(c, &LookupComboBox::closeUp);
    Clicks::openList(c);
    if (row < 0)
        QTest::keyClick(c->view(), Qt::Key_Escape); // not listed: the person gives up
    else
        Clicks::clickListRow(c, row);
    // The choice runs once the list has closed and the value is in place.
    return QTest::qWaitFor([&] { return closed.count() > 0; }, 10000);
}

QStringList joaoWithCompany(const QString &cnpj, const QString &name)
{
    return {
        QStringLiteral("INSERT INTO tavrel.ORVANE (id_codigo, LOGIN, SENHA, NOME_CONTADOR, ESCRITORIO, SITUACAO) VALUES"
                       " (1, 'JOAO', 'S1', 'João', 'Alfa', 'ATIVO')"),
        QStringLiteral("INSERT INTO tavrel.CADASTRO (CNPJ_CPF, NOME_CLIENTE) VALUES ('%1', '%2')").arg(cnpj, name),
        QStringLiteral("INSERT INTO tavrel.VINCULO (id_contador, CNP_EMPRESA) VALUES (1, '%1')").arg(cnpj),
    };
}

} // namespace Session
