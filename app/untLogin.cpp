#include "untLogin.h"

#include "Application.h"
#include "Assets.h"
#include "BusyAnimation.h"
#include "Failure.h"
#include "Fonts.h"
#include "MessageBox.h"
#include "Shader.h"
#include "SqlConnection.h"
#include "SqlQuery.h"
#include "Statements.h"
#include "Workstation.h"
#include "untDm.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QValidator>

#include <cmath>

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

const QColor kWindowColor(0xE8, 0xE8, 0xE8);

// The maker's line in the footer band.
const QString kMakerLine = QStringLiteral("Rua Exemplo, 100 - Centro - Cidade/UF - Fone (00) 0000-0000");

QLabel *label(QWidget *parent, const char *name, const QString &text, const QRect &geometry, int pixels,
              Qt::Alignment alignment)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(geometry);
    l->setFont(uiFont(QStringLiteral("Verdana"), pixels, true, true));
    l->setAlignment(alignment);
    return l;
}

QGraphicsDropShadowEffect *dropShadow(QWidget *parent)
{
    auto *e = new QGraphicsDropShadowEffect(parent);
    e->setOffset(2, 2);
    e->setBlurRadius(5);
    e->setColor(QColor(0, 0, 0, 80));
    return e;
}

void setEditColor(QLineEdit *edit, const QColor &color)
{
    QPalette p = edit->palette();
    p.setColor(QPalette::Base, color);
    edit->setPalette(p);
}

// The character a key stands for; null for keys that type none.
QChar keyChar(const QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_Escape:
        return QChar(27);
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QChar(13);
    default:
        return e->text().isEmpty() ? QChar() : e->text().at(0);
    }
}

// A rectangle of the given size whose corners are quarters of an ellipse
// of cornerW x cornerH; a pixel belongs to it when its centre does.
QRegion roundedRegion(const QSize &size, int cornerW, int cornerH)
{
    const double rx = cornerW / 2.0, ry = cornerH / 2.0;
    QRegion region;
    const int h = size.height(), w = size.width();
    int y = 0;
    while (y < h) {
        const double cy = y + 0.5;
        const double dy = cy < ry ? ry - cy : (cy > h - ry ? cy - (h - ry) : 0.0);
        int inset = 0;
        if (dy > 0) {
            const double dx = rx * (1.0 - std::sqrt(std::max(0.0, 1.0 - (dy * dy) / (ry * ry))));
            inset = static_cast<int>(std::ceil(dx - 0.5));
        }
        // Rows between the corners are one rectangle.
        int rows = 1;
        if (dy == 0)
            while (y + rows < h && (y + rows + 0.5) <= h - ry)
                ++rows;
        if (w - 2 * inset > 0)
            region += QRect(inset, y, w - 2 * inset, rows);
        y += rows;
    }
    return region;
}

} // namespace

TFrmLogin::TFrmLogin(QWidget *parent) : QDialog(parent, Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FrmLogin"));
    setWindowTitle(QStringLiteral("Tavrel - System Login"));
    setFixedSize(335, 180);
    // Centred by hand: the toolkit's own placing allows for a frame this
    // window does not have.
    if (QScreen *s = QGuiApplication::primaryScreen()) {
        const QRect a = s->availableGeometry();
        move(a.x() + (a.width() - width()) / 2, a.y() + (a.height() - height()) / 2);
    }
    setFont(uiFont(QStringLiteral("MS Sans Serif"), 11, false, true));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kWindowColor);
    setPalette(pal);
    setAutoFillBackground(true);

    // Created bottom first: the pictures lie under everything else.
    img1 = new QLabel(this);
    img1->setObjectName(QStringLiteral("img1"));
    img1->setGeometry(-5, 21, 349, 132);
    img1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    img1->setPixmap(assetPixmap(QStringLiteral(":/assets/login-background.svg")));

    img2 = new QLabel(this);
    img2->setObjectName(QStringLiteral("img2"));
    img2->setGeometry(8, 29, 105, 118);
    img2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    img2->setPixmap(assetPixmap(QStringLiteral(":/assets/login-emblem.svg")));

    sLabelFX1 = label(this, "sLabelFX1", QStringLiteral("Login"), {106, 38, 82, 25}, 11, Qt::AlignLeft | Qt::AlignVCenter);
    sLabelFX2 = label(this, "sLabelFX2", QStringLiteral("Senha"), {107, 69, 82, 25}, 11, Qt::AlignLeft | Qt::AlignVCenter);

    shdr1 = new TShader(this);
    shdr1->setObjectName(QStringLiteral("shdr1"));
    shdr1->setGeometry(0, 0, width(), 28); // along the top
    shdr1->setFromColor(0x9C9C9C);
    shdr1->setToColor(clWhite);
    shdr1->setSteps(190);
    shdr1->setDirection(false);
    shdr1->setLocked(true);
    lbl1 = label(shdr1, "lbl1", QStringLiteral("Tavrel - Desenvolvimento de Sistemas"), {4, 4, 328, 20}, 11, Qt::AlignCenter);

    shdr2 = new TShader(this);
    shdr2->setObjectName(QStringLiteral("shdr2"));
    shdr2->setGeometry(0, height() - 27, width(), 27); // along the bottom
    shdr2->setFromColor(0x9C9C9C);
    shdr2->setToColor(clWhite);
    shdr2->setSteps(20);
    shdr2->setDirection(false);
    lbl2 = label(shdr2, "lbl2", kMakerLine, {3, 3, 328, 23}, 9, Qt::AlignCenter);

    auto *upper = new UpperCaseValidator(this);
    const QFont editFont = uiFont(QStringLiteral("Verdana"), 11, false, true);

    cxtxtdtLogin = new QLineEdit(this);
    cxtxtdtLogin->setObjectName(QStringLiteral("cxtxtdtLogin"));
    cxtxtdtLogin->setGeometry(160, 42, 153, 24);
    cxtxtdtLogin->setMaxLength(15);
    cxtxtdtLogin->setValidator(upper);
    cxtxtdtLogin->setToolTip(QStringLiteral("Informe o Nome de Usuário"));
    cxtxtdtLogin->setAlignment(Qt::AlignCenter);
    cxtxtdtLogin->setFont(editFont);
    cxtxtdtLogin->setGraphicsEffect(dropShadow(cxtxtdtLogin));

    cxtxtdtSenha = new QLineEdit(this);
    cxtxtdtSenha->setObjectName(QStringLiteral("cxtxtdtSenha"));
    cxtxtdtSenha->setGeometry(160, 71, 153, 24);
    cxtxtdtSenha->setMaxLength(10);
    cxtxtdtSenha->setValidator(upper);
    cxtxtdtSenha->setEchoMode(QLineEdit::Password);
    cxtxtdtSenha->setToolTip(QStringLiteral("Informe a Senha"));
    cxtxtdtSenha->setAlignment(Qt::AlignCenter);
    cxtxtdtSenha->setFont(editFont);
    cxtxtdtSenha->setGraphicsEffect(dropShadow(cxtxtdtSenha));
    setEditColor(cxtxtdtLogin, Qt::white);
    setEditColor(cxtxtdtSenha, Qt::white);

    btnSpbLogin = new QPushButton(QStringLiteral("Entrar"), this);
    btnSpbLogin->setObjectName(QStringLiteral("btnSpbLogin"));
    btnSpbLogin->setGeometry(160, 104, 75, 25);
    btnSpbLogin->setAutoDefault(false);
    btnSpbLogin->setFont(editFont);

    cxButton2 = new QPushButton(QStringLiteral("Sair"), this);
    cxButton2->setObjectName(QStringLiteral("cxButton2"));
    cxButton2->setGeometry(240, 104, 75, 25);
    cxButton2->setAutoDefault(false);
    cxButton2->setFont(editFont);

    Panel1 = createBusyPanel(this, QRect(39, 37, 254, 103), QPoint(2, 1), true, &RxGIFAnimator1);

    setTabOrder(cxtxtdtLogin, cxtxtdtSenha);
    setTabOrder(cxtxtdtSenha, btnSpbLogin);
    setTabOrder(btnSpbLogin, cxButton2);

    tmr1 = new QTimer(this);
    tmr1->setObjectName(QStringLiteral("tmr1"));
    tmr1->setInterval(100);
    connect(tmr1, &QTimer::timeout, this, guarded([this] { tmr1Timer(); }));
    tmr1->start();

    connect(btnSpbLogin, &QPushButton::clicked, this, guarded([this] { btnSpbLoginClick(); }));
    connect(cxButton2, &QPushButton::clicked, this, guarded([this] { cxButton2Click(); }));

    // Keys and focus changes of every control pass through the window first.
    installEventFilter(this);
    for (QWidget *w : findChildren<QWidget *>())
        w->installEventFilter(this);

    cxtxtdtLogin->setFocus();
    FormCreate();
}

void TFrmLogin::FormCreate()
{
    setMask(roundedRegion(size(), 25, 25));
}

void TFrmLogin::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The program's first window: typing goes to it straight away.
    activateWindow();
    cxtxtdtLogin->setFocus();
}

bool TFrmLogin::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        // A key the focused control ignores travels on to its parents; it
        // is looked at once, where it arrived first.
        QWidget *target = focusWidget() ? focusWidget() : this;
        if (watched != target)
            break;
        QChar key = keyChar(static_cast<QKeyEvent *>(event));
        if (key.isNull())
            break;
        bool swallowed = false;
        guarded([&] {
            FormKeyPress(key);
            if (!key.isNull() && watched == cxtxtdtLogin)
                cxtxtdtLoginKeyPress(key);
            else if (!key.isNull() && watched == cxtxtdtSenha)
                cxtxtdtSenhaKeyPress(key);
            else if (key == QChar(13) && (watched == btnSpbLogin || watched == cxButton2)) {
                // Enter presses the focused button, as Space does.
                key = QChar();
                static_cast<QPushButton *>(watched)->click();
            }
            swallowed = key.isNull();
        })();
        if (swallowed)
            return true;
        break;
    }
    case QEvent::FocusIn:
        if (watched->isWidgetType())
            focusMovedTo(static_cast<QWidget *>(watched));
        break;
    case QEvent::FocusOut: {
        // Leaving the window for a message box or a menu is no exit: the
        // control still holds the focus when the window comes back.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && watched == m_entered)
            focusMovedTo(nullptr);
        break;
    }
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void TFrmLogin::focusMovedTo(QWidget *widget)
{
    if (widget == m_entered)
        return;
    QWidget *left = m_entered;
    m_entered = widget;
    guarded([&] {
        if (left == cxtxtdtLogin)
            cxtxtdtLoginExit();
        else if (left == cxtxtdtSenha)
            cxtxtdtSenhaExit();
        if (widget == cxtxtdtLogin)
            cxtxtdtLoginEnter();
        else if (widget == cxtxtdtSenha)
            cxtxtdtSenhaEnter();
    })();
}

void TFrmLogin::FormKeyPress(QChar &Key)
{
    if (Key == QChar(27)) {
        Key = QChar();
        close();
    }
}

void TFrmLogin::cxtxtdtLoginEnter() { setEditColor(cxtxtdtLogin, kWindowColor); }
void TFrmLogin::cxtxtdtLoginExit() { setEditColor(cxtxtdtLogin, Qt::white); }
void TFrmLogin::cxtxtdtSenhaEnter() { setEditColor(cxtxtdtSenha, kWindowColor); }
void TFrmLogin::cxtxtdtSenhaExit() { setEditColor(cxtxtdtSenha, Qt::white); }

void TFrmLogin::cxtxtdtLoginKeyPress(QChar &Key)
{
    if (Key == QChar(13)) {
        Key = QChar();
        cxtxtdtSenha->setFocus();
    }
}

void TFrmLogin::cxtxtdtSenhaKeyPress(QChar &Key)
{
    if (Key == QChar(13)) {
        Key = QChar();
        btnSpbLogin->click();
    }
}

void TFrmLogin::tmr1Timer() { pump(); }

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
    Statements::prepareSignIn(*q, login, senha);

    try {
        pump();
        waitLive(300);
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
        Statements::AccessLogEntry entry;
        entry.usuario = login;
        entry.escritorio = Escritorio;
        entry.ip = IpLocal();
        entry.maquina = NomeMaquina();
        entry.ipExterno = IpExterno();
        entry.cpf = cpf;
        entry.cnpj = cnpj;
        Statements::prepareAccessLog(*q, entry);
        try {
            q->execute();
            pump();
            dm->ConectaSite->commit();
        } catch (const Failure &) {
            dm->ConectaSite->rollback();
        }

        SqlQuery *e = dm->qryEmpresa;
        Statements::prepareCompanies(*e, login);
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
