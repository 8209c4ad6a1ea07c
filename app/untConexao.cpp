#include "untConexao.h"

#include "Application.h"
#include "BusyAnimation.h"
#include "EnterAsTab.h"
#include "Failure.h"
#include "FileDialogs.h"
#include "MessageBox.h"
#include "SqlConnection.h"

#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kTestSucceeded = QStringLiteral("Conexão Efetuada Com Sucesso!");
const QString kTestFailed = QStringLiteral("Não foi Possível Conectar ao Banco de Dados!\r\rDescrição do Erro: \r");
const QString kSaveFailed = QStringLiteral("Não foi Possível Salvar a Configuração!\r\rDescrição do Erro: \r");
const QString kPasswordInFile =
    QStringLiteral("Senha gravada no arquivo de configuração (chaveiro do sistema indisponível)");

// The usual reasons a connection fails, told in the user's words before the
// driver's own text: by the client library's error number, or, without one,
// by the words the library and the server use.
struct Known
{
    QStringList codes;
    QStringList words;
    QString (*say)(const Settings &typed);
};

QString quoted(const QString &s) { return u'"' + s + u'"'; }

const Known kKnown[] = {
    {{QStringLiteral("2002"), QStringLiteral("2003")},
     {QStringLiteral("Can't connect to")},
     [](const Settings &s) {
         return QStringLiteral("O servidor %1 não atendeu na porta %2: confira o Servidor e a Porta, e se o banco de "
                               "dados está em execução nele.")
             .arg(quoted(s.dbHost), QString::number(s.dbPort));
     }},
    {{QStringLiteral("2005")},
     {QStringLiteral("Unknown server host"), QStringLiteral("Unknown MySQL server host")},
     [](const Settings &s) {
         return QStringLiteral("O servidor %1 não foi encontrado: confira o nome ou o endereço informado em Servidor.")
             .arg(quoted(s.dbHost));
     }},
    // Before 1045: its words are longer.
    {{QStringLiteral("1044")},
     {QStringLiteral("to database")},
     [](const Settings &s) {
         return QStringLiteral("O usuário %1 não tem acesso ao banco de dados %2, ou ele não existe: confira o Banco de "
                               "Dados.")
             .arg(quoted(s.dbUser), quoted(s.dbName));
     }},
    {{QStringLiteral("1045")},
     {QStringLiteral("Access denied for user")},
     [](const Settings &s) {
         return QStringLiteral("O servidor recusou o usuário %1 ou a senha: confira o Usuário e a Senha.")
             .arg(quoted(s.dbUser));
     }},
    {{QStringLiteral("1049")},
     {QStringLiteral("Unknown database")},
     [](const Settings &s) {
         return QStringLiteral("O banco de dados %1 não existe no servidor: confira o Banco de Dados.")
             .arg(quoted(s.dbName));
     }},
    {{QStringLiteral("2026")},
     {QStringLiteral("SSL connection error"), QStringLiteral("TLS/SSL error")},
     [](const Settings &) {
         return QStringLiteral("A conexão cifrada (TLS) com o servidor falhou: confira o Certificado CA, que deve ser "
                               "o da autoridade que assinou o certificado do servidor.");
     }},
};

QString inUserWords(const QString &code, const QString &detail, const Settings &typed)
{
    const Known *found = nullptr;
    for (const Known &k : kKnown)
        if (!found && !code.isEmpty() && k.codes.contains(code))
            found = &k;
    for (const Known &k : kKnown)
        for (const QString &w : k.words)
            if (!found && detail.contains(w, Qt::CaseInsensitive))
                found = &k;
    if (!found)
        return detail;
    return found->say(typed) + QStringLiteral("\r\rDetalhe: ") + detail;
}

QLineEdit *edit(QWidget *parent, const char *name, const QString &hint)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setToolTip(hint);
    e->setMinimumWidth(260);
    return e;
}

QLabel *label(QWidget *parent, const char *name, const QString &text, QLineEdit *buddy)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setBuddy(buddy);
    return l;
}

QPushButton *button(QWidget *parent, const char *name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    // Enter is the window's own key handling, not a default button.
    b->setAutoDefault(false);
    return b;
}

} // namespace

TfrmConexao::TfrmConexao(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmConexao"));
    setWindowTitle(QStringLiteral("Configuração da Conexão"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    edtServidor = edit(this, "edtServidor", QStringLiteral("Nome ou endereço do servidor do banco de dados"));
    edtPorta = edit(this, "edtPorta", QStringLiteral("Porta do servidor, de 1 a 65535"));
    edtBanco = edit(this, "edtBanco", QStringLiteral("Nome do banco de dados"));
    edtUsuario = edit(this, "edtUsuario", QStringLiteral("Usuário do banco de dados"));
    edtSenha = edit(this, "edtSenha", QStringLiteral("Senha do usuário do banco de dados"));
    edtSenha->setEchoMode(QLineEdit::Password);
    edtCertificadoCA = edit(this, "edtCertificadoCA",
                            QStringLiteral("Arquivo do certificado da autoridade (CA) que assina o do servidor; vazio: sem TLS"));
    lblServidor = label(this, "lblServidor", QStringLiteral("Servidor"), edtServidor);
    lblPorta = label(this, "lblPorta", QStringLiteral("Porta"), edtPorta);
    lblBanco = label(this, "lblBanco", QStringLiteral("Banco de Dados"), edtBanco);
    lblUsuario = label(this, "lblUsuario", QStringLiteral("Usuário"), edtUsuario);
    lblSenha = label(this, "lblSenha", QStringLiteral("Senha"), edtSenha);
    lblCertificadoCA = label(this, "lblCertificadoCA", QStringLiteral("Certificado CA (TLS)"), edtCertificadoCA);

    btnCertificadoCA = button(this, "btnCertificadoCA", QStringLiteral("..."));
    btnCertificadoCA->setToolTip(QStringLiteral("Escolher o arquivo do certificado CA"));
    btnTestar = button(this, "btnTestar", QStringLiteral("Testar Conexão"));
    btnSalvar = button(this, "btnSalvar", QStringLiteral("Salvar"));
    btnCancelar = button(this, "btnCancelar", QStringLiteral("Cancelar"));

    auto *fields = new QGridLayout;
    const std::pair<QLabel *, QLineEdit *> rows[] = {{lblServidor, edtServidor}, {lblPorta, edtPorta},
                                                     {lblBanco, edtBanco},       {lblUsuario, edtUsuario},
                                                     {lblSenha, edtSenha},       {lblCertificadoCA, edtCertificadoCA}};
    int row = 0;
    for (const auto &[l, e] : rows) {
        fields->addWidget(l, row, 0);
        fields->addWidget(e, row, 1);
        ++row;
    }
    fields->addWidget(btnCertificadoCA, row - 1, 2);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnTestar);
    buttons->addStretch();
    buttons->addWidget(btnSalvar);
    buttons->addWidget(btnCancelar);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    setFixedSize(sizeHint());

    // Over the fields while a test or a save waits.
    const QSize panel(254, 103);
    Panel1 = createBusyPanel(this, QRect(QPoint((width() - panel.width()) / 2, (height() - panel.height()) / 2), panel),
                             QPoint(2, 1), true, &RxGIFAnimator1);

    setTabOrder(edtServidor, edtPorta);
    setTabOrder(edtPorta, edtBanco);
    setTabOrder(edtBanco, edtUsuario);
    setTabOrder(edtUsuario, edtSenha);
    setTabOrder(edtSenha, edtCertificadoCA);
    setTabOrder(edtCertificadoCA, btnCertificadoCA);
    setTabOrder(btnCertificadoCA, btnTestar);
    setTabOrder(btnTestar, btnSalvar);
    setTabOrder(btnSalvar, btnCancelar);
    new EnterAsTab(this);

    connect(btnCertificadoCA, &QPushButton::clicked, this, guarded([this] { btnCertificadoCAClick(); }));
    connect(btnTestar, &QPushButton::clicked, this, guarded([this] { btnTestarClick(); }));
    connect(btnSalvar, &QPushButton::clicked, this, guarded([this] { btnSalvarClick(); }));
    connect(btnCancelar, &QPushButton::clicked, this, guarded([this] { btnCancelarClick(); }));

    QString passwordProblem;
    m_file = Settings::loadForEditing(&passwordProblem);
    edtServidor->setText(m_file.dbHost);
    edtPorta->setText(QString::number(m_file.dbPort));
    edtBanco->setText(m_file.dbName);
    edtUsuario->setText(m_file.dbUser);
    edtSenha->setText(m_file.dbPassword);
    edtCertificadoCA->setText(m_file.sslCa);
    if (!passwordProblem.isEmpty()) {
        edtSenha->setPlaceholderText(QStringLiteral("não foi possível ler a senha do chaveiro"));
        edtSenha->setToolTip(QStringLiteral("Não foi possível ler a senha do chaveiro do sistema: %1").arg(passwordProblem));
    }
    edtServidor->setFocus();
}

void TfrmConexao::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    activateWindow();
    edtServidor->setFocus();
}

void TfrmConexao::done(int result)
{
    // A close asked while a test or a save waits takes effect at its end.
    if (m_working) {
        m_closePending = true;
        return;
    }
    QDialog::done(result);
}

void TfrmConexao::setWorking(bool working)
{
    m_working = working;
    btnTestar->setEnabled(!working);
    btnSalvar->setEnabled(!working);
    Panel1->setVisible(working);
    if (working)
        Panel1->raise();
}

std::optional<Settings> TfrmConexao::typedValues()
{
    const auto refuse = [](QLineEdit *field, const QString &text) {
        field->setFocus();
        Msg::warning(text);
        return std::nullopt;
    };
    Settings s = m_file;
    s.dbHost = edtServidor->text().trimmed();
    if (s.dbHost.isEmpty())
        return refuse(edtServidor, QStringLiteral("Informe o Servidor!"));
    bool ok = false;
    s.dbPort = edtPorta->text().trimmed().toInt(&ok);
    if (!ok || s.dbPort < 1 || s.dbPort > 65535)
        return refuse(edtPorta, QStringLiteral("Porta inválida! Informe um número de 1 a 65535."));
    s.dbName = edtBanco->text().trimmed();
    if (s.dbName.isEmpty())
        return refuse(edtBanco, QStringLiteral("Informe o Banco de Dados!"));
    s.dbUser = edtUsuario->text().trimmed();
    if (s.dbUser.isEmpty())
        return refuse(edtUsuario, QStringLiteral("Informe o Usuário!"));
    s.dbPassword = edtSenha->text();
    s.sslCa = edtCertificadoCA->text().trimmed();
    if (!s.sslCa.isEmpty() && !QFileInfo(s.sslCa).isFile())
        return refuse(edtCertificadoCA, QStringLiteral("Arquivo do Certificado CA não encontrado:\r%1").arg(s.sslCa));
    // The driver splits its options at ';'.
    if (s.sslCa.contains(u';'))
        return refuse(edtCertificadoCA, QStringLiteral("O caminho do Certificado CA não pode conter ';'."));
    return s;
}

void TfrmConexao::btnCertificadoCAClick()
{
    FileDialogs::OpenRequest request;
    request.title = QStringLiteral("Selecione o Certificado CA");
    request.filter = QStringLiteral("Certificados | *.pem *.crt *.cer | Todos os arquivos | *");
    request.startPath = edtCertificadoCA->text().trimmed();
    const QString chosen = FileDialogs::getOpenFileName(this, request);
    if (!chosen.isEmpty())
        edtCertificadoCA->setText(chosen);
    edtCertificadoCA->setFocus();
}

void TfrmConexao::btnTestarClick()
{
    if (m_working)
        return;
    const std::optional<Settings> values = typedValues();
    if (!values)
        return;

    QString failure;
    setWorking(true);
    {
        // A connection of its own, on its own thread: the values are tried,
        // not saved, and the window keeps painting while the server answers.
        SqlConnection probe;
        try {
            probe.open(*values);
        } catch (const Failure &f) {
            failure = inUserWords(probe.trace().nativeCode, f.message(), *values);
        }
    }
    setWorking(false);
    btnTestar->setFocus();
    if (m_closePending) {
        m_closePending = false;
        reject();
        return;
    }
    if (failure.isEmpty())
        Msg::information(kTestSucceeded);
    else
        Msg::error(kTestFailed + failure);
}

void TfrmConexao::btnSalvarClick()
{
    if (m_working)
        return;
    const std::optional<Settings> values = typedValues();
    if (!values)
        return;

    QString failure;
    Settings::PasswordPlace place = Settings::PasswordPlace::File;
    setWorking(true);
    try {
        place = Settings::saveConnection(*values);
    } catch (const Failure &f) {
        failure = f.message();
    }
    setWorking(false);
    if (failure.isEmpty()) {
        m_closePending = false;
        // Where the password went is worth knowing: the file can be read by
        // whoever has the user's account. An empty one is no secret.
        if (place == Settings::PasswordPlace::File && !values->dbPassword.isEmpty())
            Msg::information(kPasswordInFile);
        accept();
        return;
    }
    if (m_closePending) {
        m_closePending = false;
        reject();
        return;
    }
    btnSalvar->setFocus();
    Msg::error(kSaveFailed + failure);
}

void TfrmConexao::btnCancelarClick() { reject(); }
