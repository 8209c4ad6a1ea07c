/*
 * Builds the main window and runs its work: choosing a company, searching its notes, showing one
 * note as a card, exporting the list and saving XML files. The constructor creates the controls
 * and connects their signals to the handlers. Choosing a company closes dm->ClientDataSet and
 * fills the company texts; a search opens it again, and the grid, card, export and batch read from
 * it. Pending messages run inside the long steps, so these share m_longStepRunning, which keeps a
 * second one from starting on the same data.
 */
#include "untPrincipal.h"

#include "AccountWatch.h"
#include "Assets.h"
#include "BusyAnimation.h"
#include "FileDialogs.h"
#include "GridTable.h"
#include "TableExport.h"
#include "XmlFiles.h"
#include "untBrowser.h"
#include "untConferencia.h"
#include "untRelNotas.h"
#include "CachedDataSet.h"
#include "Application.h"
#include "ClickableImage.h"
#include "DataGrid.h"
#include "Danfe.h"
#include "NoteGrid.h"
#include "DateEdit.h"
#include "DirectoryEdit.h"
#include "EnterAsTab.h"
#include "EscapeWatch.h"
#include "Failure.h"
#include "FitLabel.h"
#include "FocusReturn.h"
#include "Fonts.h"
#include "LongWork.h"
#include "LookupComboBox.h"
#include "MessageBox.h"
#include "NumberFormat.h"
#include "Settings.h"
#include "ReportPreview.h"
#include "SqlConnection.h"
#include "SqlQuery.h"
#include "Statements.h"
#include "StatusBar.h"
#include "untDm.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QDateTime>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QScopeGuard>

// The chosen company's folder name, set when a company is read and used by the XML batch. Despite
// the name it may hold letters A to Z as well as digits.
QString CnpjDigitos;
TfrmPrincipal *frmPrincipal = nullptr;

namespace {

// Creates a named child that its parent owns. With w left at -1 the widget is only moved and keeps
// its own size, which label() and the radio buttons then set through adjustSize(); whoever passes
// w must pass h too.
template<typename W>
W *make(QWidget *parent, const char *name, int x, int y, int w = -1, int h = -1)
{
    auto *widget = new W(parent);
    widget->setObjectName(QLatin1String(name));
    if (w < 0)
        widget->move(x, y);
    else
        widget->setGeometry(x, y, w, h);
    return widget;
}

QLabel *label(QWidget *parent, const char *name, int x, int y, const QString &text)
{
    auto *l = make<QLabel>(parent, name, x, y);
    l->setText(text);
    l->adjustSize();
    return l;
}

QPushButton *button(QWidget *parent, const char *name, int x, int y, int w, int h, const QString &text,
                    const QString &hint)
{
    auto *b = make<QPushButton>(parent, name, x, y, w, h);
    b->setText(text);
    b->setToolTip(hint);
    b->setAutoDefault(false);
    return b;
}

QFrame *whitePanel(QWidget *parent, const char *name, int x, int y, int w, int h)
{
    auto *p = make<QFrame>(parent, name, x, y, w, h);
    // A child widget does not paint its own background by default, so without this the white set
    // below would not show and the window would be seen through the card.
    p->setAutoFillBackground(true);
    QPalette pal = p->palette();
    pal.setColor(QPalette::Window, Qt::white);
    p->setPalette(pal);
    p->setFrameShape(QFrame::NoFrame);
    p->hide();
    return p;
}

// The card's dark-blue frame, 2 pixels wide.
QFrame *cardFrame(QWidget *parent, int x, int y, int w, int h)
{
    auto *f = make<QFrame>(parent, "frame", x, y, w, h);
    // The selector works through the object name "frame" given above and keeps the border off
    // other widgets; renaming the frame would lose the border.
    f->setStyleSheet(QStringLiteral("QFrame#frame { border: 2px solid rgb(0, 0, 185); background: transparent; }"));
    // The frame covers almost the whole card, so it lets mouse events through to what lies
    // beneath.
    f->setAttribute(Qt::WA_TransparentForMouseEvents);
    return f;
}

// The cards' banner, drawn here so the build needs no picture file.
QLabel *banner(QWidget *parent, int x, int y)
{
    QPixmap pix(565, 73);
    QPainter p(&pix);
    QLinearGradient g(0, 0, 565, 0);
    g.setColorAt(0, QColor(0, 0, 128));
    g.setColorAt(1, QColor(90, 120, 200));
    p.fillRect(pix.rect(), g);
    p.setPen(Qt::white);
    p.setFont(uiFont(QStringLiteral("Verdana"), 16, true));
    p.drawText(QRect(16, 0, 549, 46), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Tavrel"));
    p.setFont(uiFont(QStringLiteral("Verdana"), 9));
    p.drawText(QRect(16, 40, 549, 28), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Nota Fiscal Eletrônica - Consulta e Arquivamento"));
    // Painting ends before the pixmap goes to the label, so the label gets the finished picture
    // and can share its data.
    p.end();
    auto *l = make<QLabel>(parent, "banner", x, y, 565, 73);
    l->setPixmap(pix);
    return l;
}

ClickableImage *picture(QWidget *parent, const char *name, int x, int y, int size, QStyle::StandardPixmap icon,
                        const QString &hint)
{
    auto *img = make<ClickableImage>(parent, name, x, y, size, size);
    // The icon is 8 pixels smaller than the widget, which leaves a margin: a picture of size 45
    // asks for a pixmap of 37.
    img->setPixmap(parent->style()->standardIcon(icon).pixmap(size - 8, size - 8));
    img->setToolTip(hint);
    return img;
}

// What the company texts show until a company is chosen.
const QString kDesignEmpresa = QStringLiteral("Empresa Vinculada");
const QString kDesignEmitente = QStringLiteral("EMITENTE");
const QString kDesignDoc = QStringLiteral("CNPJ:");
const QString kDesignEnd = QStringLiteral("ENDEREÇO:");

// The notice's button: as wide as its caption needs, one line high.
constexpr int kConferenciaWidth = 150;

// A search that takes more than a second says how long it has waited and,
// once the driver reports them, how many rows have come; the waiting text
// comes back when it ends.
class SearchProgress
{
public:
    // Takes the panel's present text as the waiting text, so the caller must set that text before
    // creating this object.
    explicit SearchProgress(QLabel *panel) : m_panel(panel), m_waiting(panel->text())
    {
        m_clock.start();
        // Four ticks a second, although the text counts whole seconds: the number then lags by
        // about a quarter of a second at the most while events run.
        m_timer.setInterval(250);
        // No context object is needed: the timer is a member, so this connection ends together
        // with the object the lambda points to.
        QObject::connect(&m_timer, &QTimer::timeout, [this] { show(); });
        m_timer.start();
        // The sender does not belong to this object, so the connection is kept and cut in the
        // destructor. Otherwise a later signal would call into an object that is gone.
        m_rowsSignal = QObject::connect(dm->ConectaSite, &SqlConnection::rowsReceived, [this](int rows) {
            m_rows = rows;
            show();
        });
    }
    ~SearchProgress()
    {
        QObject::disconnect(m_rowsSignal);
        m_panel->setText(m_waiting);
    }
    SearchProgress(const SearchProgress &) = delete;
    SearchProgress &operator=(const SearchProgress &) = delete;

private:
    void show()
    {
        // The division drops the fraction: at 999 ms the result is 0 and the panel stays as it
        // was; at 2750 ms with 42 rows the waiting text is followed by "2 s - Registros Recebidos:
        // 00042".
        const qint64 seconds = m_clock.elapsed() / 1000;
        if (seconds < 1)
            return;
        QString text = m_waiting + QStringLiteral("%1 s").arg(seconds);
        if (m_rows > 0)
            text += QStringLiteral(" - Registros Recebidos: ") + NumberFormat::format(qint64(m_rows), u"00000");
        m_panel->setText(text);
    }

    QLabel *m_panel;
    const QString m_waiting;
    QElapsedTimer m_clock;
    QTimer m_timer;
    QMetaObject::Connection m_rowsSignal;
    int m_rows = 0;
};

// Marks a long step as running for its lifetime.
class RunningMark
{
public:
    // Marks do not nest: the flag is set without a look at its old value, and an inner mark would
    // clear it while the outer step still runs. Callers therefore test the flag and return before
    // they create one. The destructor also clears it on early returns and exceptions.
    explicit RunningMark(bool &flag) : m_flag(flag) { m_flag = true; }
    ~RunningMark() { m_flag = false; }
    RunningMark(const RunningMark &) = delete;
    RunningMark &operator=(const RunningMark &) = delete;

private:
    bool &m_flag;
};

// Only a to z change: accented letters stay as stored. For a value bound
// into a statement, which the server may compare byte by byte; what a
// window shows is upper-cased with the Unicode rules instead.
QString upperAscii(QString s)
{
    // In this range the capital lies 32 codes lower: "a" is 97 and "A" is 65.
    for (QChar &c : s)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    return s;
}

} // namespace

// Builds the bars, criteria, options, grid, notice and cards, then the tab order, signals, menu
// and timer. dm and its data sets must exist already, because the company list and the grid are
// bound to them here. The order counts: connections and tab order need the controls that the build
// methods create.
TfrmPrincipal::TfrmPrincipal(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmPrincipal"));
    frmPrincipal = this;
    // The lambda reads the texts each time the header is asked for, so it follows the chosen
    // company. The labels and the status bar are created further down, so the source must not be
    // called before then.
    setPortalHeaderSource([this] {
        return PortalHeader{StatusBar1->panel(0)->text(), StatusBar1->panel(2)->text(), lblContador->text(),
                            Label6->text()};
    });
    setWindowTitle(QStringLiteral("Orvane Tavrel"));
    setFont(uiFont(QStringLiteral("MS Sans Serif"), 8));
    // resizeEvent() uses controls that are created further down. It does not run at this point,
    // since Qt holds back the resize event of a hidden widget until it is shown.
    resize(designSize);
    // The criteria and the options sit at fixed places up to the design's
    // width; below 540 high a card, centred on the window, would cover
    // them. Smaller than this, some control could not be reached.
    setMinimumSize(designSize.width(), 540);
    setAutoFillBackground(true);
    setPalette(QApplication::palette());

    const QFont verdana = uiFont(QStringLiteral("Verdana"), 8);
    const QFont header = uiFont(QStringLiteral("Verdana"), 9, true);

    Shape1 = make<QFrame>(this, "Shape1", 0, 0, width(), 23);
    Shape1->setStyleSheet(QStringLiteral("background: rgb(0, 0, 128); border: none;"));
    lblContador = make<FitLabel>(this, "lblContador", 16, 4);
    lblContador->setText(QStringLiteral("Contador"));
    Shape2 = make<QFrame>(this, "Shape2", 0, 23, width(), 23);
    Shape2->setStyleSheet(QStringLiteral("background: rgb(0, 0, 128); border: none;"));
    Label6 = make<FitLabel>(this, "Label6", 16, 26);
    Label6->setText(kDesignEmpresa);
    for (FitLabel *l : {lblContador, Label6}) {
        l->setFont(header);
        l->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
        // Label6 shows a company name from the database; as plain text, a name with "<b>" in it
        // appears as written and is not taken for markup.
        l->setTextFormat(Qt::PlainText);
        l->raise();
    }

    GroupBox2 = make<QGroupBox>(this, "GroupBox2", 7, 49, 725, 97);
    GroupBox2->setFont(verdana);
    buildCriteria();
    GroupBox3 = make<QGroupBox>(this, "GroupBox3", 740, 49, 213, 97);
    GroupBox3->setTitle(QStringLiteral("Opções"));
    GroupBox3->setFont(verdana);
    buildOptions();

    GroupBox1 = make<QGroupBox>(this, "GroupBox1", 7, 152, 947, 363);
    GroupBox1->setTitle(QStringLiteral("Manutenção Nota Eletrônica / Cupom Eletrônico"));
    GroupBox1->setFont(verdana);
    cxgrd1 = new DataGrid(GroupBox1);
    NoteGrid::setup(cxgrd1, dm->ClientDataSet);
    auto *gridLayout = new QVBoxLayout(GroupBox1);
    gridLayout->setContentsMargins(2, 2, 2, 2);
    gridLayout->addWidget(cxgrd1);

    GroupBox4 = make<QGroupBox>(this, "GroupBox4", 8, 521, 948, 48);
    GroupBox4->setTitle(QStringLiteral("Informação"));
    GroupBox4->setFont(verdana);
    lbl1 = make<QLabel>(GroupBox4, "lbl1", 44, 12, 861, 16);
    lbl1->setText(QStringLiteral("Sr. Contador(a) Verifique a sequência das Notas Emitidas pelo seu Cliente. Caso "
                                 "Constate irregularidade ou falta da Numeração Subsequente, entre "));
    Label7 = make<QLabel>(GroupBox4, "Label7", 8, 29, 933, 16);
    Label7->setText(QStringLiteral("em contato com a Empresa para Verificar a Situação das Mesmas.  "));
    for (QLabel *l : {lbl1, Label7})
        l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The second line of the notice is short and centred: its right end is
    // free for the button, which leaves both lines as they are.
    btnConferencia = button(GroupBox4, "btnConferencia", 948 - 6 - kConferenciaWidth, 28, kConferenciaWidth, 18,
                            QStringLiteral("Conferência de Notas"),
                            QStringLiteral("Verificar a Numeração e os Documentos da Empresa (F5)"));
    // Label7 runs nearly the full width of the box and overlaps the button, which must lie on top
    // to be seen whole and to get its clicks.
    btnConferencia->raise();

    // Panel 0 receives the user and the time of access in FormShow(), panel 1 the progress and
    // results of searches and batches; panels 2 and 3 keep their key hints. The portal header
    // reads panels 0 and 2 by position, so a panel put in front shifts what it shows.
    StatusBar1 = new StatusBar({{300, true, QString()},
                                {400, false, QString()},
                                {100, false, QStringLiteral(" F2 - Detalhe NFE")},
                                {50, false, QStringLiteral(" F3 - Relação de NFE")}},
                               this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setGeometry(0, height() - 19, width(), 19);

    // Its animation starts with the first long step.
    Panel1 = createBusyPanel(this, QRect(355, 244, 253, 104), QPoint(1, 2), false, &RxGIFAnimator1);
    buildCards();

    setTabOrder(GroupBox2, GroupBox3);
    setTabOrder(GroupBox3, cxgrd1);
    setTabOrder(GroupBox3, GroupBox1);
    const QList<QWidget *> order{cxLookupComboBox1, ComboBox1, Edit1, DateEdit1, DateEdit2, cxButton1, cxButton2,
                                 ComboBox2, RadioButton3, RadioButton4, rb3, cxButton5, cxButton4, cxButton3};
    // setTabOrder() places one widget behind another, so the pairs are set from front to back; in
    // another order a later pair could pull a widget out of a link already made.
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    new EnterAsTab(this);

    connect(cxButton2, &QPushButton::clicked, this, guarded([this] { cxButton2Click(); }));
    connect(cxButton3, &QPushButton::clicked, this, guarded([this] { cxButton2Click(); }));
    connect(cxLookupComboBox1, &LookupComboBox::closeUp, this, guarded([this] { cxLookupComboBox1PropertiesCloseUp(); }));
    connect(SpeedButton1, &QToolButton::clicked, this, guarded([this] { SpeedButton1Click(); }));
    connect(cxButton1, &QPushButton::clicked, this, guarded([this] { cxButton1Click(); }));
    connect(cxButton4, &QPushButton::clicked, this, guarded([this] { cxButton4Click(); }));
    connect(cxButton5, &QPushButton::clicked, this, guarded([this] { cxButton5Click(); }));
    connect(Image2, &ClickableImage::clicked, this, guarded([this] { Image2Click(); }));
    connect(Image3, &ClickableImage::clicked, this, guarded([this] { Image3Click(); }));
    connect(Image7, &ClickableImage::clicked, this, guarded([this] { Image7Click(); }));
    connect(Image5, &ClickableImage::clicked, this, guarded([this] { Image5Click(); }));
    connect(Image6, &ClickableImage::clicked, this, guarded([this] { Image6Click(); }));
    connect(cxgrd1, &DataGrid::rowDoubleClicked, this, guarded([this] { cxgrdbtblvwGrid1DBTableView1DblClick(); }));
    // Where no note is, there is none to show, whatever the list holds.
    connect(cxgrd1, &DataGrid::emptyDoubleClicked, this,
            [] { Msg::information(QStringLiteral("Nenhum Registro Selecionado!")); });

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    DetalheNotaFiscalEletrnica1 = PopupMenu1->addAction(style()->standardIcon(QStyle::SP_DriveNetIcon),
                                                        QStringLiteral("Portal Nacional  Nota Fiscal Eletrônica"));
    DetalheNotaFiscalEletrnica1->setObjectName(QStringLiteral("DetalheNotaFiscalEletrnica1"));
    DetalhesNotaFiscal1 = PopupMenu1->addAction(style()->standardIcon(QStyle::SP_FileDialogDetailedView),
                                                QStringLiteral("Detalhes Nota Fiscal"));
    DetalhesNotaFiscal1->setObjectName(QStringLiteral("DetalhesNotaFiscal1"));
    VisualizarDANFE1 = PopupMenu1->addAction(assetIcon(QStringLiteral(":/assets/danfe-view.svg")),
                                             QStringLiteral("Visualizar DANFE"));
    VisualizarDANFE1->setObjectName(QStringLiteral("VisualizarDANFE1"));
    connect(DetalheNotaFiscalEletrnica1, &QAction::triggered, this, guarded([this] { DetalheNotaFiscalEletrnica1Click(); }));
    connect(DetalhesNotaFiscal1, &QAction::triggered, this, guarded([this] { DetalhesNotaFiscal1Click(); }));
    PopupMenu1->addSeparator();
    ConferenciadeNotas1 = PopupMenu1->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView),
                                                QStringLiteral("Conferência de Notas"));
    ConferenciadeNotas1->setObjectName(QStringLiteral("ConferenciadeNotas1"));
    connect(VisualizarDANFE1, &QAction::triggered, this, guarded([this] { VisualizarDANFE1Click(); }));
    connect(ConferenciadeNotas1, &QAction::triggered, this, guarded([this] { ConferenciadeNotas1Click(); }));
    connect(btnConferencia, &QPushButton::clicked, this, guarded([this] { ConferenciadeNotas1Click(); }));
    // popup() returns at once, unlike exec(), and takes a position in global coordinates, so the
    // signal has to deliver one.
    connect(cxgrd1, &DataGrid::contextMenuRequested, this, [this](const QPoint &p) { PopupMenu1->popup(p); });
    // Installed on the application so that eventFilter() sees keys meant for the child controls
    // before they get them; the window's own key events would only bring what the children leave
    // over.
    qApp->installEventFilter(this);
    FocusReturn::install();
    EscapeWatch::install();

    // Checks the signed-in account every 30 seconds. The timer also fires while a handler lets
    // pending messages run, so a handler must not count on dm->QryManut staying untouched across
    // such a point.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(30000);
    connect(Timer1, &QTimer::timeout, this, guarded([this] { Timer1Timer(); }));
    Timer1->start();

    FormCreate();
}

TfrmPrincipal::~TfrmPrincipal()
{
    // Only the window still registered clears the globals, so one that has taken over since keeps
    // its entry. The header source holds a pointer to this window and must go with it.
    if (frmPrincipal == this) {
        frmPrincipal = nullptr;
        setPortalHeaderSource({});
    }
}

void TfrmPrincipal::buildCriteria()
{
    QWidget *g = GroupBox2;
    Label5 = label(g, "Label5", 24, 12, QStringLiteral("Empresa Vinculada"));
    cxLookupComboBox1 = make<LookupComboBox>(g, "cxLookupComboBox1", 24, 29, 664, 21);
    cxLookupComboBox1->setToolTip(QStringLiteral("Empresa Vinculada"));
    // After this value() gives CNP_EMPRESA and text() gives NOME_CLIENTE. The handlers take an
    // empty text() to mean that no company is chosen, and pass value() on to the statements.
    cxLookupComboBox1->setDataSet(dm->qryEmpresa, QStringLiteral("CNP_EMPRESA"), QStringLiteral("NOME_CLIENTE"),
                                  {{QStringLiteral("CNP_EMPRESA"), QStringLiteral("CNPJ"), 150},
                                   {QStringLiteral("NOME_CLIENTE"), QStringLiteral("Descrição Empresa"), 380},
                                   {QStringLiteral("FONE"), QStringLiteral("Contato"), 120}});
    SpeedButton1 = make<QToolButton>(g, "SpeedButton1", 687, 28, 23, 22);
    SpeedButton1->setAutoRaise(true);
    // Keeps the button out of the tab chain and leaves the focus where it was when the button is
    // clicked.
    SpeedButton1->setFocusPolicy(Qt::NoFocus);
    SpeedButton1->setToolTip(QStringLiteral("Atualizar Empresas"));
    SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));

    Label1 = label(g, "Label1", 24, 53, QStringLiteral("Situação "));
    ComboBox1 = make<QComboBox>(g, "ComboBox1", 24, 69, 145, 21);
    // The search goes by position, not by text: 0 is approved, 1 cancelled and anything else both.
    // A new entry or another order needs the same change in cxButton1Click().
    ComboBox1->addItems({QStringLiteral("AUTORIZADAS"), QStringLiteral("CANCELADAS"), QStringLiteral("TODAS")});
    ComboBox1->setToolTip(QStringLiteral("Situação da Notas Fiscais"));

    Label2 = label(g, "Label2", 176, 53, QStringLiteral("Numero Nota"));
    Edit1 = make<QLineEdit>(g, "Edit1", 176, 68, 76, 21);
    // nNF runs to nine digits: a retail client passes 99999 within weeks.
    Edit1->setMaxLength(9);
    // Typed keys pass the key filter; a paste or a drop must still leave
    // nothing but digits, or the field refuses it whole.
    Edit1->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), Edit1));
    Edit1->installEventFilter(this);
    Edit1->setToolTip(QStringLiteral("Pesquisar por Número da Nota"));

    Label3 = label(g, "Label3", 261, 53, QStringLiteral("Data Inicial"));
    DateEdit1 = make<DateEdit>(g, "DateEdit1", 259, 68, 105, 21);
    DateEdit1->setToolTip(QStringLiteral("Informe a Data Inicial"));
    Label4 = label(g, "Label4", 370, 53, QStringLiteral("Data Final"));
    DateEdit2 = make<DateEdit>(g, "DateEdit2", 368, 68, 105, 21);
    DateEdit2->setToolTip(QStringLiteral("Informe a Data Final"));
    DateEdit2->setCalendarTitle(QStringLiteral("Selecione a Data"));
    DateEdit2->setCheckOnExit(true);

    Label9 = label(g, "Label9", 476, 53, QStringLiteral("Serie"));
    ComboBox2 = make<QComboBox>(g, "ComboBox2", 476, 69, 69, 21);
    // Position 0 stands for Nfe and any other for Nfce, both in cxButton1Click() and in
    // ConferenciadeNotas1Click().
    ComboBox2->addItems({QStringLiteral("NFE"), QStringLiteral("NFCE")});
    ComboBox2->setToolTip(QStringLiteral("Situação da Notas Fiscais"));

    cxButton1 = button(g, "cxButton1", 557, 63, 75, 25, QStringLiteral("Pesquisar"),
                       QStringLiteral("Pesquisar Registros Informados..."));
    cxButton2 = button(g, "cxButton2", 637, 63, 75, 25, QStringLiteral("Sair"), QStringLiteral("Sair do Sistema"));
}

void TfrmPrincipal::buildOptions()
{
    QWidget *g = GroupBox3;
    RadioButton3 = make<QRadioButton>(g, "RadioButton3", 16, 20);
    RadioButton3->setText(QStringLiteral(" Excel"));
    RadioButton3->setToolTip(QStringLiteral("Salvar Consulta Modo Excel"));
    // The three buttons share a parent, so Qt lets just one of them be checked; with one preset,
    // the export has a format from the start.
    RadioButton3->setChecked(true);
    RadioButton4 = make<QRadioButton>(g, "RadioButton4", 16, 46);
    RadioButton4->setText(QStringLiteral(" HTML"));
    RadioButton4->setToolTip(QStringLiteral("Salvar Consulta Modo HTML"));
    rb3 = make<QRadioButton>(g, "rb3", 16, 71);
    rb3->setText(QStringLiteral(" Texto"));
    rb3->setToolTip(QStringLiteral("Salvar Consulta Modo Texto"));
    for (QRadioButton *r : {RadioButton3, RadioButton4, rb3})
        r->adjustSize();
    cxButton5 = button(g, "cxButton5", 88, 10, 109, 25, QStringLiteral("Salvar XML"),
                       QStringLiteral("Salvar Arquivos Notas Fiscais"));
    cxButton4 = button(g, "cxButton4", 88, 38, 109, 25, QStringLiteral("Salvar Consulta"), QStringLiteral("Salvar Consulta"));
    cxButton3 = button(g, "cxButton3", 88, 66, 109, 25, QStringLiteral("Sair"), QStringLiteral("Sair do Sistema"));
}

// Builds two cards that stay hidden until a handler shows them: Panel2 shows one note, Panel3 asks
// for the folder of the XML batch. The positions fit the design size, and resizeEvent() shifts
// both cards with the window.
void TfrmPrincipal::buildCards()
{
    const QFont mono = uiFont(QStringLiteral("Lucida Console"), 8);

    Panel2 = whitePanel(this, "Panel2", 190, 175, 585, 241);
    cardFrame(Panel2, 3, 2, 579, 235);
    banner(Panel2, 10, 9);
    auto *issuer = make<QGroupBox>(Panel2, "GroupBoxEmitente", 16, 88, 553, 65);
    issuer->setTitle(QStringLiteral("Dados Emitente"));
    LBLEmitente = make<QLabel>(issuer, "LBLEmitente", 16, 16, 529, 14);
    LBLEmitente->setText(kDesignEmitente);
    lblDoc = make<QLabel>(issuer, "lblDoc", 16, 31, 529, 14);
    lblDoc->setText(kDesignDoc);
    LblEnd = make<QLabel>(issuer, "LblEnd", 16, 47, 529, 14);
    LblEnd->setText(kDesignEnd);

    auto *note = make<QGroupBox>(Panel2, "GroupBoxNota", 16, 158, 553, 69);
    note->setTitle(QStringLiteral("Dados da Nota Fiscal (Resumido)"));
    lblChave = make<QLabel>(note, "lblChave", 16, 17, 430, 14);
    lblChave->setText(QStringLiteral("CHAVE:"));
    lblValor = make<QLabel>(note, "lblValor", 16, 33, 210, 14);
    lblValor->setText(QStringLiteral("VALOR:"));
    lblDataHora = make<QLabel>(note, "lblDataHora", 228, 33, 220, 14);
    lblDataHora->setText(QStringLiteral("DATA/HORA:"));
    lblProtocolo = make<QLabel>(note, "lblProtocolo", 16, 50, 210, 14);
    lblProtocolo->setText(QStringLiteral("PROTOCOLO:"));
    lblRecibo = make<QLabel>(note, "lblRecibo", 228, 50, 220, 14);
    lblRecibo->setText(QStringLiteral("RECIBO:"));
    for (QLabel *l : {LBLEmitente, lblDoc, LblEnd, lblChave, lblValor, lblDataHora, lblProtocolo, lblRecibo}) {
        l->setFont(mono);
        // These labels show database values, which must appear as written even when they look like
        // markup.
        l->setTextFormat(Qt::PlainText);
    }
    Image2 = picture(note, "Image2", 453, 16, 45, QStyle::SP_DialogSaveButton, QStringLiteral("Clique Aqui para Salvar o XML"));
    Image3 = picture(note, "Image3", 505, 16, 41, QStyle::SP_DialogCloseButton, QStringLiteral("Fechar"));
    // The note box has no room left beside its two pictures; the third
    // sits on the banner's plain end, over the save picture.
    Image7 = make<ClickableImage>(Panel2, "Image7", 16 + 453, 9 + 14, 45, 45);
    Image7->setPixmap(assetIcon(QStringLiteral(":/assets/danfe-view.svg")).pixmap(37, 37));
    Image7->setToolTip(QStringLiteral("Visualizar DANFE"));

    Panel3 = whitePanel(this, "Panel3", 190, 219, 584, 150);
    cardFrame(Panel3, 3, 3, 579, 145);
    banner(Panel3, 10, 9);
    auto *batch = make<QGroupBox>(Panel3, "GroupBoxNotas", 16, 84, 553, 58);
    batch->setTitle(QStringLiteral("Notas Fiscais Eletrônicas"));
    auto *dirLabel = label(batch, "LabelDiretorio", 16, 24, QStringLiteral("Salvar No Diretório:"));
    dirLabel->setFont(uiFont(QStringLiteral("Verdana"), 7));
    dirLabel->adjustSize();
    DirectoryEdit1 = make<DirectoryEdit>(batch, "DirectoryEdit1", 120, 21, 313, 21);
    Image5 = picture(batch, "Image5", 450, 8, 45, QStyle::SP_DialogSaveButton,
                     QStringLiteral("Clique Aqui para Salvar Notas Fiscais Eletrônicas"));
    Image6 = picture(batch, "Image6", 502, 10, 41, QStyle::SP_DialogCloseButton, QStringLiteral("Fechar"));

    // The cards lie above the busy panel.
    Panel2->raise();
    Panel3->raise();
}

void TfrmPrincipal::FormCreate()
{
    dm->SetCxGridFilterDialogString();
}

void TfrmPrincipal::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The start-up work runs once, at the first showing by the program. Spontaneous events come
    // from the window system, for example when a minimised window is restored, and later calls of
    // show() stop at m_shown.
    if (m_shown || event->spontaneous())
        return;
    m_shown = true;
    // The screen's centre less the window's own centre is the corner that brings the two together.
    // The available geometry leaves out areas such as the task bar.
    if (QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    FormShow();
    cxLookupComboBox1->setFocus();
}

void TfrmPrincipal::FormShow()
{
    // One reading of the clock serves the status text and both dates, so they agree even when
    // midnight passes in between.
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale;
    StatusBar1->panel(0)->setText(QStringLiteral(" Usuário:  ") + dm->UsuarioLogado + QStringLiteral(" - Acesso: ")
                                  + locale.toString(now.date(), QLocale::ShortFormat) + u' '
                                  + now.time().toString(QStringLiteral("HH:mm:ss")));
    lblContador->setText(dm->StatusAcesso);
    // The preset period reaches from 15 days ago to today: on 20 March it runs from the 5th to the
    // 20th.
    DateEdit1->setDate(now.date().addDays(-15));
    DateEdit2->setDate(now.date());
}

void TfrmPrincipal::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // dx and dy are the growth over the design size. Full-width parts take all of dx, the grid box
    // takes dy as height, the notice moves down by it, and centred panels move by half of each.
    // The minimum width keeps dx at 0 or more, while dy is negative in a window lower than the
    // design.
    const int dx = width() - designSize.width();
    const int dy = height() - designSize.height();
    Shape1->setGeometry(0, 0, width(), 23);
    Shape2->setGeometry(0, 23, width(), 23);
    GroupBox1->setGeometry(7, 152, 947 + dx, 363 + dy);
    // The notice's lines and the button keep their places unless the
    // style's frame needs room: then they move by just what clears it, the
    // button below the first line (which runs under it), the box growing
    // upwards by what the button then lacks.
    const int underTitle = GroupBox4->contentsRect().top();
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1: in a box 48 high
    // whose contents end at row 45, the margin is 48 - 1 - 45 = 2.
    const int bottomMargin = GroupBox4->height() - 1 - GroupBox4->contentsRect().bottom();
    const int lineHeight = lbl1->fontMetrics().height();
    const int firstLine = std::max(12, underTitle);
    const int secondLine = std::max(29, firstLine + lineHeight);
    const int buttonTop = std::max(28, firstLine + lineHeight);
    // With the button at 28, 18 high and a margin of 2, the sum is 48 and nothing grows. If the
    // frame pushes the first line to 16 and a line is 16 high, the button goes to 32, extra
    // becomes 4, and the box starts 4 higher and is 4 taller, so its lower edge stays in place.
    const int extra = std::max(0, buttonTop + btnConferencia->height() + bottomMargin - 48);
    GroupBox4->setGeometry(8, 521 + dy - extra, 948 + dx, 48 + extra);
    lbl1->setGeometry(44, firstLine, 861 + dx, 16);
    Label7->setGeometry(8, secondLine, 933 + dx, 16);
    btnConferencia->move(GroupBox4->width() - 6 - kConferenciaWidth, buttonTop);
    // The card's lines likewise: each line at its place, or just below the
    // frame's top or the line above it.
    struct Line
    {
        // The labels that share one line. The list does not own its elements, which last only for
        // the call that passes them, so a Line must not be kept beyond it.
        std::initializer_list<QLabel *> labels;
        int y;
    };
    // Walks down the lines and gives each the larger of its design place and the end of the line
    // above. With contents starting at 20 and text 13 high, the issuer's lines at 16, 31 and 47
    // land at 20, 33 and 47. The first label's font sets the height for its whole line, so labels
    // on one line should share a font.
    const auto stack = [](QWidget *box, std::initializer_list<Line> lines) {
        int below = box->contentsRect().top();
        for (const Line &line : lines) {
            const int y = std::max(line.y, below);
            for (QLabel *l : line.labels)
                l->move(l->x(), y);
            below = y + (*line.labels.begin())->fontMetrics().height();
        }
    };
    stack(LBLEmitente->parentWidget(), {{{LBLEmitente}, 16}, {{lblDoc}, 31}, {{LblEnd}, 47}});
    stack(lblChave->parentWidget(), {{{lblChave}, 17}, {{lblValor, lblDataHora}, 33}, {{lblProtocolo, lblRecibo}, 50}});
    StatusBar1->setGeometry(0, height() - 19, width(), 19);
    // The panels keep their offset from the window's centre.
    Panel1->move(355 + dx / 2, 244 + dy / 2);
    Panel2->move(190 + dx / 2, 175 + dy / 2);
    Panel3->move(190 + dx / 2, 219 + dy / 2);
    // Pending events run here and may bring another resize before this one returns; that does no
    // damage to the layout because all parts are already placed.
    QCoreApplication::processEvents();
}

void TfrmPrincipal::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Qt sends this event when the window gains activation and when it loses it; the second test
    // picks the gain.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void TfrmPrincipal::FormActivate()
{
    QCoreApplication::processEvents();
}

void TfrmPrincipal::cxButton2Click()
{
    close();
}

// Switches the window to the company in the drop-down. It runs at every closing of the list, so
// picking the same company again also closes the note list and reads the record anew. With no
// company chosen, everything stays as it is.
void TfrmPrincipal::cxLookupComboBox1PropertiesCloseUp()
{
    if (cxLookupComboBox1->text().isEmpty())
        return;
    // Done even while an XML batch runs: the batch works on its own copies and learns of the
    // closing through the data set's signal, after which it leaves the cursor alone.
    dm->ClientDataSet->close();
    // The list is gone, and so is its count: the status bar must not speak
    // of rows the grid no longer holds.
    StatusBar1->panel(1)->clear();
    // Should the read fail, nothing of the previous company stays behind.
    resetCompanyTexts();

    SqlQuery *q = dm->QryManut;
    Statements::prepareCompanyRead(*q, cxLookupComboBox1->value());
    q->open();

    // Read every column before pending messages run: the account watch
    // reuses the same query.
    const Statements::CompanyRecord company = Statements::companyRecord(*q);
    // These names refer into company, which lives until the end of the method, and not to the
    // query.
    const QString &cnpj = company.cnpj;
    const QString &nome = company.nome;
    const QString &ie = company.inscricaoEstadual;
    const QString &endereco = company.endereco;
    const QString &numero = company.numero;
    const QString &bairro = company.bairro;
    const QString &cidade = company.cidade;
    const QString &uf = company.uf;

    Label6->setText(QStringLiteral("Empresa: ") + cnpj + QStringLiteral(" - ") + nome);
    LBLEmitente->setText(nome.toUpper());
    lblDoc->setText(QStringLiteral("CNPJ: ") + cnpj.toUpper() + QStringLiteral("     INSC. ESTADUAL: ") + ie.toUpper());
    // Two forms of the number are kept. This one has digits and letters only and names a folder;
    // CnpjEmpresa below keeps the punctuation and raises a to z. "12.abc" gives "12ABC" here and
    // "12.ABC" there.
    CnpjDigitos = XmlFiles::companyFolder(cnpj);
    LblEnd->setText(QStringLiteral("ENDEREÇO: ") + endereco.toUpper() + QStringLiteral(" Nº.: ") + numero.toUpper()
                    + QStringLiteral(" BAIRRO: ") + bairro.toUpper() + QStringLiteral(" CIDADE: ") + cidade.toUpper()
                    + u'/' + uf.toUpper());
    CnpjEmpresa = upperAscii(cnpj);
    QCoreApplication::processEvents();
}

// Puts back the state of no company read. The batch then gets companyFolder()'s fallback name, and
// ConferenciadeNotas1Click() takes an empty CnpjEmpresa as the sign to use the drop-down's value
// instead.
void TfrmPrincipal::resetCompanyTexts()
{
    Label6->setText(kDesignEmpresa);
    LBLEmitente->setText(kDesignEmitente);
    lblDoc->setText(kDesignDoc);
    LblEnd->setText(kDesignEnd);
    CnpjDigitos = XmlFiles::companyFolder(QString());
    CnpjEmpresa.clear();
}

void TfrmPrincipal::SpeedButton1Click()
{
    if (m_longStepRunning)
        return;
    const RunningMark running(m_longStepRunning);
    // The statement for the company list takes the user's name, so there is nothing to ask for
    // without one.
    if (dm->UsuarioLogado.isEmpty()) {
        Msg::warning(QStringLiteral("Usuário Logado no Sistema Não Encontrado!"));
        return;
    }
    try {
        SqlQuery *e = dm->qryEmpresa;
        Statements::prepareCompanies(*e, dm->UsuarioLogado);
        e->open();
        Msg::information(QStringLiteral("Consulta Efetuada Com Sucesso!"));
        cxLookupComboBox1->setFocus();
    } catch (const Failure &) {
        Msg::error(QStringLiteral("Não foiPossível Atualizar Empresas!\r\rContate Administrador!"));
    }
}

bool TfrmPrincipal::Edit1KeyPress(QChar key)
{
    // Codes 8 and 13 are Backspace and Enter. The comparison with "0" to "9" shuts out the digits
    // of other scripts, which QChar::isDigit() would let through.
    return key == QChar(8) || key == QChar(13) || (key >= u'0' && key <= u'9');
}

bool TfrmPrincipal::eventFilter(QObject *watched, QEvent *event)
{
    // QWindow objects get key events too, so isWidgetType() must come before the cast. A key that
    // nobody accepts is offered to the focus widget's parents in turn, and the comparison with
    // focusWidget() drops those repeats. Keys of other windows fail the window() test.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->window() == this && watched == QApplication::focusWidget()) {
        // The window sees the key first; the control still gets it.
        const int key = static_cast<QKeyEvent *>(event)->key();
        guarded([this, key] { FormKeyDown(key); })();
    }
    if (watched == Edit1 && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent *>(event)->text();
        // Keys without a character (arrows, Delete, shortcuts) go on as usual.
        if (text.size() == 1 && text[0].isPrint() && !Edit1KeyPress(text[0]))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmPrincipal::openReportWindow()
{
    // A fresh window every time; it frees itself and empties the reference.
    frmRelatorio = new TfrmRelatorio(this);
    frmRelatorio->exec();
}

void TfrmPrincipal::openPortalWindow(const QString &key)
{
    openPortalLookup(key);
}

void TfrmPrincipal::showBusy(bool shown)
{
    Panel1->setVisible(shown);
    if (shown) {
        // Needed at every showing, because the cards are raised above this panel when they are
        // built and again when they open.
        Panel1->raise();
        RxGIFAnimator1->start();
    }
}

// Searches the notes of the chosen company. The old list is closed only after all the checks have
// passed, so a refused criterion leaves the last result in the grid. From showBusy(true) on, both
// outcomes must take the busy panel away again.
void TfrmPrincipal::cxButton1Click()
{
    if (m_longStepRunning)
        return;
    const RunningMark running(m_longStepRunning);
    if (cxLookupComboBox1->text().isEmpty()) {
        Msg::warning(QStringLiteral("Empresa não Selecionada!"));
        cxLookupComboBox1->setFocus();
        return;
    }
    const QDate start = DateEdit1->date();
    const QDate end = DateEdit2->date();
    if (start.isNull()) {
        Msg::warning(QStringLiteral("Data Inicial Não Informada!"));
        DateEdit1->setFocus();
        return;
    }
    if (end.isNull()) {
        Msg::warning(QStringLiteral("Data Final Não Informada!"));
        DateEdit2->setFocus();
        return;
    }
    // Equal dates pass and ask for a single day.
    if (end < start) {
        Msg::warning(QStringLiteral("Data Inicial, Maior que a Data Final !"));
        DateEdit1->setFocus();
        return;
    }
    // Only 1 to 9 digits ever reach the statement as a number.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
    const QString numberText = Edit1->text();
    // An empty field leaves the number out of the criteria. Leading zeros are allowed and vanish
    // in the conversion: "00123" searches for 123. Nine digits are at most 999999999, so
    // toLongLong() cannot overflow.
    const bool byNumber = !numberText.isEmpty();
    if (byNumber && !digits.match(numberText).hasMatch()) {
        Msg::warning(QStringLiteral("Número da Nota Inválido!"));
        Edit1->setFocus();
        return;
    }

    showBusy(true);
    // showBusy() only requests a repaint; the panel appears once events run, which must happen
    // before the search takes over.
    QCoreApplication::processEvents();
    // SearchProgress takes this text as its base and appends the seconds and rows, so it must be
    // in place before that object is created.
    StatusBar1->panel(1)->setText(QStringLiteral("  Aguarde... Buscando Dados... "));
    QCoreApplication::processEvents();

    const int status = ComboBox1->currentIndex();
    QCoreApplication::processEvents();
    dm->ClientDataSet->close();

    Statements::NoteCriteria criteria;
    criteria.kind = ComboBox2->currentIndex() == 0 ? Statements::NoteKind::Nfe : Statements::NoteKind::Nfce;
    criteria.status = status == 0   ? Statements::NoteStatus::Approved
                      : status == 1 ? Statements::NoteStatus::Cancelled
                                    : Statements::NoteStatus::Both;
    criteria.start = start;
    criteria.end = end;
    if (byNumber)
        criteria.number = numberText.toLongLong();
    SqlQuery *q = dm->SQLDataSet1;
    Statements::prepareNoteSearch(*q, criteria);
    QCoreApplication::processEvents();
    // The company shown now: one chosen at a pending-message point above has
    // closed the list, and its notes are the ones to list.
    Statements::bindNoteCompany(*q, cxLookupComboBox1->value());

    QString failure;
    // Handlers are tried in order, so the two specific failures stand before the general one. They
    // pass on their own message, while any other Failure gets a fixed text.
    try {
        // This object is destroyed when the try block is left, before a handler runs. Its restored
        // waiting text therefore cannot overwrite the outcome written to the same panel further
        // down.
        const SearchProgress progress(StatusBar1->panel(1));
        dm->ClientDataSet->open();
    } catch (const TimeoutFailure &f) {
        failure = f.message();
    } catch (const CancelledFailure &f) {
        failure = QStringLiteral("Busca cancelada pelo usuário.\r\r") + f.message();
    } catch (const Failure &) {
        failure = QStringLiteral("Houve um erro durante o Processamento.!\r\rComunique ao Administrador.");
    }
    if (!failure.isEmpty()) {
        // The work has ended: the box comes over its end, not over the wait.
        showBusy(false);
        StatusBar1->panel(1)->setText(QStringLiteral(" Busca Não Efetuada."));
        Msg::error(failure);
        return;
    }
    const int rows = dm->ClientDataSet->recordCount();
    StatusBar1->panel(1)->setText(rows == 0 ? QStringLiteral(" Busca Efetuada Com Sucesso - Não Retornou Dados.")
                                            : QStringLiteral(" Busca Efetuada Com Sucesso - Total de Registros: ")
                                                  + NumberFormat::format(qint64(rows), u"00000"));
    QCoreApplication::processEvents();
    showBusy(false);
}

void TfrmPrincipal::Timer1Timer()
{
    checkSignedInAccount();
}

void TfrmPrincipal::cxButton4Click()
{
    if (m_longStepRunning)
        return;
    const RunningMark running(m_longStepRunning);
    if (dm->ClientDataSet->isEmpty()) {
        Msg::warning(QStringLiteral("Consulta não Retornou Dados!"));
        return;
    }
    // The values 0, 1 and 2 index filters, extensions and formats, so all three arrays must keep
    // this order, and a new format needs an entry in each.
    enum { Xls, Html, Txt } format = RadioButton3->isChecked() ? Xls : RadioButton4->isChecked() ? Html : Txt;
    static const char *const filters[] = {"Planilha de Cálculo Excel (*.xls) | *.xls", "Arquivos HTML (*.html) | *.html",
                                          "Arquivos Texto | *.txt"};
    static const char *const extensions[] = {"xls", "html", "txt"};
    FileDialogs::SaveRequest request;
    request.filter = QString::fromUtf8(filters[format]);
    request.title = QStringLiteral("Salvar - Tavrel");
    request.proposedName = m_lastExportName;
    const QString chosen = FileDialogs::getSaveFileName(this, request);
    if (chosen.isEmpty())
        return;
    // Remembered as chosen, before the extension is replaced, and proposed at the next export even
    // when the writing below fails. A cancelled dialog keeps the earlier name.
    m_lastExportName = chosen;

    // The format's extension replaces whatever extension the name had.
    const QFileInfo info(chosen);
    // Cuts at the last dot of the file name alone, so dots in folder names do not count. With HTML
    // chosen, "notas.2015.csv" becomes "notas.2015.html" and "notas" becomes "notas.html".
    const QString base = info.fileName().contains(u'.') ? info.fileName().left(info.fileName().lastIndexOf(u'.'))
                                                        : info.fileName();
    const QString target = info.dir().filePath(base + u'.' + QLatin1String(extensions[format]));

    // Copied from the grid, then written on a thread of its own: the window
    // keeps painting and the account watch keeps running meanwhile.
    static const TableExport::Format formats[] = {TableExport::Format::Xls, TableExport::Format::Html,
                                                  TableExport::Format::Text};
    TableExport::save(GridTable(*cxgrd1), formats[format], target, windowTitle());
    // The name of the file actually written, so the user finds it.
    Msg::information(QStringLiteral("Arquivo Salvo com Sucesso em ") + QDir::toNativeSeparators(target));
}

void TfrmPrincipal::cxgrdbtblvwGrid1DBTableView1DblClick()
{
    DataSet *notes = dm->ClientDataSet;
    // F2 and the menu lead here as well as a double click, so the list may be empty.
    if (notes->isEmpty()) {
        Msg::information(QStringLiteral("Nenhum Registro Selecionado!"));
        return;
    }
    if (notes->fieldByName(u"TIPO").asString() == QStringLiteral("CANCELADA")) {
        Msg::warning(QStringLiteral("Não Permitido.\r\rNota Fiscal Eletrônica CANCELADA"));
        return;
    }
    const QLocale locale;
    // The card's save and DANFE pictures work from this copy. recNo() counts from 0, as noteAt()
    // expects, and names the row that fieldByName() reads below, so the labels and the copy
    // describe the same note; no events may run between the two.
    m_cardNote = XmlFiles::noteAt(*notes, notes->recNo());
    lblChave->setText(QStringLiteral("CHAVE: ") + notes->fieldByName(u"CHAVE").asString());
    lblValor->setText(QStringLiteral("VALOR: R$ ") + NumberFormat::format(notes->fieldByName(u"VALOR").asDecimal(), u"0.00"));
    lblDataHora->setText(QStringLiteral("DATA/HORA: ") + locale.toString(notes->fieldByName(u"DATA").asDate(), QLocale::ShortFormat)
                         + u' ' + notes->fieldByName(u"HORA").asString());
    lblProtocolo->setText(QStringLiteral("PROTOCOLO: ") + notes->fieldByName(u"PROTOCOLO").asString());
    lblRecibo->setText(QStringLiteral("RECIBO: ") + notes->fieldByName(u"RECIBO").asString());
    QCoreApplication::processEvents();
    Panel2->show();
    Panel2->raise();
    QCoreApplication::processEvents();
}

void TfrmPrincipal::DetalhesNotaFiscal1Click()
{
    cxgrdbtblvwGrid1DBTableView1DblClick();
}

void TfrmPrincipal::Image3Click()
{
    Panel2->hide();
}

void TfrmPrincipal::FormKeyDown(int key)
{
    // Only leaves a request. During a batch this runs from inside the loop of Image5Click(), which
    // lets events through after each note and then looks at the flag.
    if (key == Qt::Key_Escape && m_batchRunning)
        m_stopBatch = true;
    if (key == Qt::Key_F2) {
        cxgrdbtblvwGrid1DBTableView1DblClick();
    } else if (key == Qt::Key_F3) {
        if (cxLookupComboBox1->text().isEmpty()) {
            Msg::warning(QStringLiteral("Empresa Não Selecionada!"));
            return;
        }
        openReportWindow();
    } else if (key == Qt::Key_F4) {
        VisualizarDANFE1Click();
    } else if (key == Qt::Key_F5) {
        ConferenciadeNotas1Click();
    }
}

void TfrmPrincipal::ConferenciadeNotas1Click()
{
    if (m_longStepRunning)
        return;
    if (cxLookupComboBox1->text().isEmpty()) {
        Msg::warning(QStringLiteral("Empresa Não Selecionada!"));
        return;
    }
    // One window at a time; it is modal, and a key repeated before it
    // shows must not open a second one.
    if (frmConferencia)
        return;
    Conferencia::Criteria criteria;
    // The drop-down's value as stored. The window also gets CnpjEmpresa, the form with a to z
    // raised, which is empty when reading the company failed; the stored value then takes its
    // place.
    criteria.cnpj = cxLookupComboBox1->value();
    criteria.kind = ComboBox2->currentIndex() == 0 ? Statements::NoteKind::Nfe : Statements::NoteKind::Nfce;
    criteria.start = DateEdit1->date();
    criteria.end = DateEdit2->date();
    // The window runs on its own while this one waits behind it; it frees
    // itself and empties the reference.
    auto *window = new TfrmConferencia(criteria, Label6->text(), CnpjEmpresa.isEmpty() ? criteria.cnpj : CnpjEmpresa, this);
    window->show();
}

// Works on the grid's current row, not on the card's note. Cancelled notes are let through, unlike
// in the card, because openDanfe() hands their state on in options.cancelada.
void TfrmPrincipal::VisualizarDANFE1Click()
{
    DataSet *notes = dm->ClientDataSet;
    if (notes->isEmpty()) {
        Msg::warning(QStringLiteral("Nenhum Registro Selecionado!"));
        return;
    }
    openDanfe(XmlFiles::noteAt(*notes, notes->recNo()));
}

void TfrmPrincipal::Image7Click()
{
    // The card's own note, whatever row the grid moved to since.
    if (m_cardNote)
        openDanfe(*m_cardNote);
}

// Lays out a note's document and shows it in a preview. It refuses a missing or empty document,
// reads the XML on the side, and opens the preview only when that raised no Failure.
void TfrmPrincipal::openDanfe(const XmlFiles::Note &note)
{
    if (m_longStepRunning)
        return;
    if (!note.hasXml || note.xml.isEmpty()) {
        Msg::warning(QStringLiteral("Esta Nota Fiscal não possui documento XML armazenado.\r\rNão é possível visualizar o DANFE."));
        return;
    }
    Danfe::Options options;
    options.cancelada = note.status == QStringLiteral("CANCELADA");
    ReportModel::Document doc;
    // Stays null while nothing has failed. The test below asks for null and not for empty, so a
    // failure whose message is empty but not null still stops the preview.
    QString refused;
    {
        // The inner block limits the mark to unpacking and layout: the flag is clear again before
        // the refusal or the preview is shown, however long that stays open.
        const RunningMark running(m_longStepRunning);
        // A note of a thousand items takes a moment: laid out aside while
        // the window keeps painting.
        const QByteArray xml = note.xml.unpack();
        try {
            // The lambda works on local variables by reference, so this call must not return
            // before the work has ended; doc is used right after it.
            LongWork::runAside([&doc, &xml, &options] { doc = Danfe::fromXml(xml, options); });
        } catch (const Failure &f) {
            refused = f.message();
        }
    }
    if (!refused.isNull()) {
        Msg::warning(refused);
        return;
    }
    ReportPreview::SaveOptions save;
    save.pdfOnly = true;
    // The key may hold characters that no file name can take: "35/15" is proposed as "35_15-Nfe".
    save.proposedName = XmlFiles::proposedName(note.key) + QStringLiteral("-Nfe");
    ReportPreview preview(std::move(doc), this, save);
    preview.exec();
}

void TfrmPrincipal::Image2Click()
{
    // The note the card shows, whatever row the grid moved to since.
    if (!m_cardNote)
        return;
    // A copy and not a reference: the file dialog lets events run, and another card opened in that
    // time would replace m_cardNote under this method.
    const XmlFiles::Note note = *m_cardNote;
    FileDialogs::SaveRequest request;
    request.title = QStringLiteral("Salvar XML Autorizado");
    request.filter = QStringLiteral("Arquivos XML (*.xml)|*.xml");
    request.defaultSuffix = QStringLiteral("xml");
    request.proposedName = XmlFiles::proposedName(note.key) + QStringLiteral("-Nfe");
    const QString path = FileDialogs::getSaveFileName(this, request);
    if (path.isEmpty())
        return;
    if (!note.hasXml) {
        Msg::warning(QStringLiteral("Esta Nota Fiscal não possui documento XML armazenado.\r\rNenhum arquivo foi salvo."));
        return;
    }
    // If the write throws, the success message and the hiding below are skipped, so the card stays
    // open with its note for another try.
    XmlFiles::write(path, note.xml.unpack());
    Msg::information(QStringLiteral("Arquivo Salvo com Sucesso!"));
    Panel2->hide();
}

void TfrmPrincipal::cxButton5Click()
{
    if (dm->ClientDataSet->isEmpty()) {
        Msg::warning(QStringLiteral("Nenhum Resultado!"));
        return;
    }
    Panel3->show();
    Panel3->raise();
}

void TfrmPrincipal::Image6Click()
{
    Panel3->hide();
}

// Saves the approved notes of the list as one XML file each. It first checks the folder and the
// list, then copies all rows and reads the pause, and only then starts to write. Events run after
// each note, which keeps the window alive and lets Escape in, so the loop relies on its copies and
// not on the list.
void TfrmPrincipal::Image5Click()
{
    if (m_longStepRunning)
        return;
    const RunningMark running(m_longStepRunning);
    // The folder as written when it exists: a name may end in a blank, and
    // its neighbour without the blank is another folder. Stray blanks typed
    // around an existing folder's name are forgiven.
    QString base = DirectoryEdit1->text();
    if (base.isEmpty() || !QFileInfo(base).isDir())
        base = base.trimmed();
    if (base.isEmpty() || !QFileInfo(base).isDir()) {
        Msg::warning(QStringLiteral("Diretório Inválido ou Não Existe!"));
        return;
    }
    DataSet *notes = dm->ClientDataSet;
    // The panel outlives the list when a company is chosen meanwhile.
    if (notes->isEmpty()) {
        Msg::warning(QStringLiteral("Nenhum Resultado!"));
        return;
    }

    // The batch writes the list and the company it started from: the window
    // stays usable, and a company chosen meanwhile closes the list.
    QList<XmlFiles::Note> batch;
    batch.reserve(notes->recordCount());
    for (int row = 0; row < notes->recordCount(); ++row)
        batch.append(XmlFiles::noteAt(*notes, row));
    const QString companyFolder = CnpjDigitos;
    bool listChanged = false;
    // Opening counts as well as closing, since a reopened list may hold other rows. Both lambdas
    // write to a local variable through a reference and must not outlive this method.
    const QMetaObject::Connection onClose = connect(notes, &DataSet::closed, this, [&listChanged] { listChanged = true; });
    const QMetaObject::Connection onOpen = connect(notes, &DataSet::opened, this, [&listChanged] { listChanged = true; });
    // Cuts both connections on every way out, early returns and exceptions included.
    const auto stopWatching = qScopeGuard([&] {
        disconnect(onClose);
        disconnect(onOpen);
    });
    // The list's cursor walks with the batch for as long as it is the same list.
    const auto follow = [&](int row) {
        // The row is capped because the loop moves on to row + 1 even after the last note: with 3
        // rows, follow(3) sets row 2.
        if (!listChanged)
            notes->setRecNo(std::min(row, notes->recordCount() - 1));
    };

    // Read before anything is written: a bad value is told as such.
    int pause = 100;
    try {
        pause = Settings::load(Settings::Password::Skip).xmlPauseMs;
    } catch (const Failure &f) {
        Msg::error(f.message());
        return;
    }

    int badKeys = 0;
    int noXml = 0;
    int written = 0;
    QString lastFolder;
    // Declared outside the try because the catch needs it to place the cursor on the note where
    // the work broke off.
    int row = 0;
    // Esc stops the batch after the file it is writing; the panel's text
    // comes back at the end.
    m_stopBatch = false;
    // Set after the stop request is cleared: FormKeyDown() heeds Escape only while this is true,
    // so an earlier Escape cannot end the new batch.
    m_batchRunning = true;
    QLabel *panel = StatusBar1->panel(1);
    const QString panelText = panel->text();
    // Belongs to the whole method, not to the try block, so it runs after the closing message: the
    // panel keeps its last count while that message is open, on success and on failure.
    const auto restore = qScopeGuard([&] {
        m_batchRunning = false;
        panel->setText(panelText);
    });
    // The panel counts files, as the final message does: a cancelled note,
    // a bad key or a note without XML is passed over, not counted.
    const auto writable = [](const XmlFiles::Note &note) {
        return note.status == QStringLiteral("APROVADA") && XmlFiles::isSafeKey(note.key) && note.hasXml;
    };
    // Counted beforehand with the same three tests that the loop makes; if they drift apart, the
    // panel's count no longer ends at its total. Of 10 notes, 2 cancelled and 1 approved without
    // XML leave "00007".
    const QString total
        = NumberFormat::format(qint64(std::count_if(batch.cbegin(), batch.cend(), writable)), u"00000");
    try {
        // The grid lets go first, so its sort or filter cannot steer the walk.
        cxgrd1->setFollowsCurrent(false);
        follow(0);
        showBusy(true);
        Panel3->hide();
        Panel1->raise();
        QCoreApplication::processEvents();
        const QDir baseDir(base);
        for (; row < batch.size(); ++row) {
            const XmlFiles::Note &note = batch.at(row);
            if (note.status == QStringLiteral("APROVADA")) {
                // The key goes into the path unchanged, so it has to pass here first. A bad key is
                // counted and not rewritten, because proposedName() can map two keys to one name:
                // "1/2" and "1:2" both give "1_2".
                if (!XmlFiles::isSafeKey(note.key)) {
                    ++badKeys;
                } else if (!note.hasXml) {
                    ++noXml;
                } else {
                    // For company folder "12ABC" and a note of March 2015 this is "12ABC/032015"
                    // below the chosen folder. mkpath() creates both levels and also succeeds when
                    // they exist, so it can be called for each note.
                    const QString month = companyFolder + u'/' + XmlFiles::monthFolder(note.date);
                    if (!baseDir.mkpath(month))
                        throw Failure(QStringLiteral("Não foi possível criar a pasta %1")
                                          .arg(QDir::toNativeSeparators(baseDir.filePath(month))));
                    const QString folder = baseDir.filePath(month);
                    // The file being written.
                    panel->setText(QStringLiteral(" Salvando XML ") + NumberFormat::format(qint64(written + 1), u"00000")
                                   + QStringLiteral(" de ") + total);
                    // Each document is unpacked just for its own write, so the batch does not hold
                    // all of them unpacked at once.
                    XmlFiles::write(folder + u'/' + note.key + QStringLiteral("-Nfe.xml"), note.xml.unpack());
                    // Set after the write has succeeded, like the count below, so the folder
                    // opened at the end is one that received a file; when nothing was written it
                    // stays empty and no folder is opened.
                    lastFolder = folder;
                    ++written;
                }
            }
            follow(row + 1);
            // The pace of the batch; the window goes on meanwhile, and Esc
            // is read even without a pause.
            if (pause > 0)
                waitLive(pause);
            else
                QCoreApplication::processEvents();
            if (m_stopBatch)
                break;
        }
        // The break skips ++row, so row is below the size exactly when Escape ended the loop. With
        // 5 notes a full run ends at 5, while Escape after the fifth leaves row at 4 and counts as
        // stopped.
        const bool stopped = row < batch.size();
        cxgrd1->setFollowsCurrent(true);
        showBusy(false);
        QString message = stopped ? QStringLiteral("Salvamento Interrompido pelo Usuário!\r\rArquivos XML Salvos: ")
                                        + NumberFormat::format(qint64(written), u"00000")
                                  : QStringLiteral("Arquivos XML Salvo com Sucesso!");
        if (badKeys > 0)
            message += QStringLiteral("\r\r%1 nota(s) com chave de acesso inválida como nome de arquivo não foram salvas.")
                           .arg(badKeys);
        if (noXml > 0)
            message += QStringLiteral("\r\r%1 nota(s) sem documento XML armazenado não foram salvas.").arg(noXml);
        Msg::information(message);
        if (!lastFolder.isEmpty())
            Shell::openFolder(QDir::toNativeSeparators(lastFolder));
        Panel3->hide();
    } catch (const Failure &) {
        // The cursor goes to the note that failed, provided the list is still the same. Files
        // written before the failure stay on disk.
        follow(row);
        Msg::error(QStringLiteral("Desculpe, houve um erro durante o Processamento!\r\rContate o Administrador - Tavrel - (00) 0000-0000"));
        cxgrd1->setFollowsCurrent(true);
        showBusy(false);
        Panel3->hide();
        QCoreApplication::processEvents();
    }
}

void TfrmPrincipal::DetalheNotaFiscalEletrnica1Click()
{
    // The field is read only when there is a current row; with an empty list the portal window
    // opens without a key.
    const QString key = dm->ClientDataSet->isEmpty() ? QString() : dm->ClientDataSet->fieldByName(u"CHAVE").asString();
    openPortalWindow(key);
}
