#include "untLogin.h"

#include "Application.h"
#include "Failure.h"
#include "MessageBox.h"
#include "SqlConnection.h"
#include "SqlQuery.h"
#include "Workstation.h"
#include "untDm.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QValidator>

QString Escritorio;
QString NomeContador;

namespace {

const QString kConnectFailed = QStringLiteral(
    "Não foi Possível Conectar ao Banco de Dados!\r\rContate a Tavrel - Fone (00) 0000-0000\r\rDescrição o Erro: \r");
const QString kGeneralFailure = QStringLiteral(
    "Não foi possível Executar a Operação.\r\rContate a Tavrel - Fone (00) 0000-0000\r\rDescrição o Erro: \r");
const QString kBlocked = QStringLiteral(
    "A T E N Ç Ã O!\r\rUsuário Temporariamente \"BLOQUEADO\".\r\rContate a Tavrel - Fone (00) 0000-0000");

// Letters become upper case however the text arrives: typed or pasted.
class UpperCaseValidator : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString &input, int &) const override
    {
        input = input.toUpper();
        return Acceptable;
    }
};

void pump() { QCoreApplication::processEvents(); }

} // namespace

TFrmLogin::TFrmLogin(QWidget *parent) : QDialog(parent, Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FrmLogin"));
    setWindowTitle(QStringLiteral("Tavrel - System Login"));
    setFixedSize(335, 180);

    auto *upper = new UpperCaseValidator(this);

    cxtxtdtLogin = new QLineEdit(this);
    cxtxtdtLogin->setObjectName(QStringLiteral("cxtxtdtLogin"));
    cxtxtdtLogin->setGeometry(160, 42, 153, 24);
    cxtxtdtLogin->setMaxLength(15);
    cxtxtdtLogin->setValidator(upper);
    cxtxtdtLogin->setToolTip(QStringLiteral("Informe o Nome de Usuário"));
    cxtxtdtLogin->setAlignment(Qt::AlignCenter);

    cxtxtdtSenha = new QLineEdit(this);
    cxtxtdtSenha->setObjectName(QStringLiteral("cxtxtdtSenha"));
    cxtxtdtSenha->setGeometry(160, 71, 153, 24);
    cxtxtdtSenha->setMaxLength(10);
    cxtxtdtSenha->setValidator(upper);
    cxtxtdtSenha->setEchoMode(QLineEdit::Password);
    cxtxtdtSenha->setToolTip(QStringLiteral("Informe a Senha"));
    cxtxtdtSenha->setAlignment(Qt::AlignCenter);

    btnSpbLogin = new QPushButton(QStringLiteral("Entrar"), this);
    btnSpbLogin->setObjectName(QStringLiteral("btnSpbLogin"));
    btnSpbLogin->setGeometry(160, 104, 75, 25);
    btnSpbLogin->setAutoDefault(false);

    cxButton2 = new QPushButton(QStringLiteral("Sair"), this);
    cxButton2->setObjectName(QStringLiteral("cxButton2"));
    cxButton2->setGeometry(240, 104, 75, 25);
    cxButton2->setAutoDefault(false);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(39, 37, 254, 103);
    Panel1->setAutoFillBackground(true);
    Panel1->setStyleSheet(QStringLiteral("#Panel1 { background: white; border: none; }"));
    Panel1->hide();

    setTabOrder(cxtxtdtLogin, cxtxtdtSenha);
    setTabOrder(cxtxtdtSenha, btnSpbLogin);
    setTabOrder(btnSpbLogin, cxButton2);

    tmr1 = new QTimer(this);
    tmr1->setObjectName(QStringLiteral("tmr1"));
    tmr1->setInterval(100);
    connect(tmr1, &QTimer::timeout, this, [] { pump(); });
    tmr1->start();

    connect(cxtxtdtLogin, &QLineEdit::returnPressed, this, guarded([this] { cxtxtdtSenha->setFocus(); }));
    connect(cxtxtdtSenha, &QLineEdit::returnPressed, this, guarded([this] { btnSpbLogin->click(); }));
    connect(btnSpbLogin, &QPushButton::clicked, this, guarded([this] { btnSpbLoginClick(); }));
    connect(cxButton2, &QPushButton::clicked, this, guarded([this] { cxButton2Click(); }));

    cxtxtdtLogin->setFocus();
}

void TFrmLogin::done(int result)
{
    // A close asked while the sign-in works takes effect when it returns.
    if (m_working) {
        m_closePending = true;
        return;
    }
    QDialog::done(result);
}

void TFrmLogin::cxButton2Click()
{
    dm->Logado = false;
    close();
}

void TFrmLogin::resetWindow()
{
    Panel1->hide();
    dm->Logado = false;
    cxtxtdtLogin->setEnabled(true);
    cxtxtdtSenha->setEnabled(true);
    btnSpbLogin->setEnabled(true);
    cxtxtdtLogin->clear();
    cxtxtdtSenha->clear();
    cxtxtdtLogin->setFocus();
}

void TFrmLogin::btnSpbLoginClick()
{
    if (m_working)
        return;
    dm->StatusAcesso.clear();

    const QString login = cxtxtdtLogin->text();
    const QString senha = cxtxtdtSenha->text();
    if (login.isEmpty()) {
        cxtxtdtLogin->setFocus();
        Msg::information(QStringLiteral("Usuário não informado"));
        return;
    }
    if (senha.isEmpty()) {
        cxtxtdtSenha->setFocus();
        Msg::information(QStringLiteral("Senha não informada"));
        return;
    }

    m_working = true;
    bool succeeded = false;
    // Whatever the outcome, a close asked during the work happens now.
    struct Finish
    {
        TFrmLogin *w;
        bool &succeeded;
        ~Finish()
        {
            w->m_working = false;
            if (succeeded || w->m_closePending) {
                w->m_closePending = false;
                w->close();
            }
        }
    } finish{this, succeeded};

    Panel1->show();
    Panel1->raise();
    pump();
    cxtxtdtSenha->setEnabled(false);
    cxtxtdtLogin->setEnabled(false);
    btnSpbLogin->setEnabled(false);
    pump();
    pump();

    try {
        dm->ConectaSite->close();
        dm->ConectaSite->open();
    } catch (const Failure &f) {
        Msg::error(kConnectFailed + f.message());
        resetWindow();
        return;
    }

    SqlQuery *q = dm->QryManut;
    q->close();
    q->clearSql();
    q->addSql(QStringLiteral("SELECT NOME_CONTADOR, CPF, CNPJ, SITUACAO, ESCRITORIO FROM tavrel.ORVANE"
                             " WHERE LOGIN = :LOGIN AND SENHA = :SENHA"));
    q->bindText(QStringLiteral("LOGIN"), login);
    q->bindText(QStringLiteral("SENHA"), senha);

    try {
        pump();
        QThread::msleep(300);
        pump();
        q->open();
        pump();

        if (q->isEmpty()) {
            pump();
            Panel1->hide();
            Msg::error(QStringLiteral("Usuário e/ou Senha Inválido!"));
            resetWindow();
            return;
        }
        if (q->fieldByName(u"SITUACAO").asString() != QStringLiteral("ATIVO")) {
            pump();
            Msg::warning(kBlocked);
            resetWindow();
            return;
        }

        Escritorio.clear();
        NomeContador.clear();
        dm->UsuarioLogado = login;
        Escritorio = q->fieldByName(u"ESCRITORIO").asString();
        NomeContador = q->fieldByName(u"NOME_CONTADOR").asString();
        const QString cpf = q->fieldByName(u"CPF").asString();
        const QString cnpj = q->fieldByName(u"CNPJ").asString();

        // The access log: a failed insert or commit is rolled back silently.
        dm->ConectaSite->startTransaction();
        q->close();
        q->clearSql();
        const QString ipLocal = IpLocal();
        const QString maquina = NomeMaquina();
        const QString ipExterno = IpExterno();
        q->addSql(QStringLiteral("INSERT INTO tavrel.LOG_CONTADOR (USUARIO, ESCRITORIO, IP, MAQUINA, IP_EXTERNO, CPF, CNPJ)"
                                 " VALUES (:USUARIO, :ESCRITORIO, :IP, :MAQUINA, :IP_EXTERNO, :CPF, :CNPJ)"));
        q->bindText(QStringLiteral("USUARIO"), login);
        q->bindText(QStringLiteral("ESCRITORIO"), Escritorio);
        q->bindText(QStringLiteral("IP"), ipLocal);
        q->bindText(QStringLiteral("MAQUINA"), maquina);
        q->bindText(QStringLiteral("IP_EXTERNO"), ipExterno);
        q->bindText(QStringLiteral("CPF"), cpf);
        q->bindText(QStringLiteral("CNPJ"), cnpj);
        try {
            q->execute();
            pump();
            dm->ConectaSite->commit();
        } catch (const Failure &) {
            dm->ConectaSite->rollback();
        }

        SqlQuery *e = dm->qryEmpresa;
        e->close();
        e->clearSql();
        e->addSql(Tdm::empresasSql());
        e->bindText(QStringLiteral("LOGIN"), login);
        e->open();

        dm->Logado = true;
        dm->StatusAcesso = QStringLiteral("Escritório: ") + Escritorio + QStringLiteral(" - ")
            + QStringLiteral("Funcionário: ") + NomeContador;
        succeeded = true;
    } catch (const Failure &f) {
        pump();
        Msg::error(kGeneralFailure + f.message());
        resetWindow();
    }
}
