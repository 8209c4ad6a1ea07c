#include "AccountWatch.h"

#include "Application.h"
#include "Failure.h"
#include "MessageBox.h"
#include "SqlConnection.h"
#include "SqlQuery.h"
#include "Statements.h"
#include "untDm.h"

void checkSignedInAccount()
{
    const QString lost = QStringLiteral("Desculpe, Houve um Erro Durante Sua Conexão!\rFaça Novamente o Login");
    // A tick inside another statement's wait skips: the next one reads the
    // account.
    if (dm->ConectaSite->busy())
        return;
    SqlQuery *q = dm->QryManut;
    try {
        Statements::prepareAccountRead(*q, dm->UsuarioLogado);
        q->open();
    } catch (const Failure &) {
        Msg::error(lost);
        requestProgramEnd();
    }
    // A query that did not open holds no row either.
    if (q->isEmpty()) {
        Msg::error(lost);
        requestProgramEnd();
        return;
    }
    if (q->fieldByName(u"SITUACAO").asString() != QStringLiteral("ATIVO")) {
        Msg::warning(QStringLiteral(
            "A T E N Ç Ã O!\r\rUsuário Temporariamente \"BLOQUEADO\".\r\rContate a Tavrel - Fone (00) 0000-0000"));
        requestProgramEnd();
    }
}
