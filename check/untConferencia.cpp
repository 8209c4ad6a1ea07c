/*
 * Runs a company's note check for a period in a modal window and shows, saves and prints the
 * outcome in four tabs. A click on Verificar loads the rows in the window's thread, then hands
 * them by value to one worker thread, which fills m_outcome phase by phase. Meanwhile the two
 * sides share only atomic counters, the phase and the stop flag, which a timer polls for the
 * status bar. When the thread has ended, workerFinished reads m_outcome and fills the tabs.
 * m_running guards the whole run: it must be cleared before close() can succeed.
 */
#include "untConferencia.h"

#include "Application.h"
#include "BandReport.h"
#include "DataGrid.h"
#include "DataSet.h"
#include "DateEdit.h"
#include "Failure.h"
#include "FileDialogs.h"
#include "Fonts.h"
#include "GridTable.h"
#include "MessageBox.h"
#include "NumberFormat.h"
#include "ReportPreview.h"
#include "Settings.h"
#include "StatusBar.h"
#include "TableExport.h"
#include "untDm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

// Null while no such window exists. The constructor points it at the new window, and the
// destructor clears it only if it still points at the one being destroyed.
TfrmConferencia *frmConferencia = nullptr;

using namespace Conferencia;

namespace {

const QString kErro = QStringLiteral("Houve um Erro Durante o Processamento!\r\rErro: ");

// Money and counts read the Brazilian way whatever the workstation says:
// the summaries are what the accountant hands on.
const QLocale &brazil()
{
    // Built on first use and kept, so that formatting thousands of figures does not construct a
    // locale each time.
    static const QLocale locale(QLocale::Portuguese, QLocale::Brazil);
    return locale;
}

// Groups the thousands, so 1234567 reads 1.234.567. Use number() for a note's number, which must
// not be grouped.
QString count(qint64 n)
{
    return brazil().toString(n);
}
QString money(const Decimal &d)
{
    return QStringLiteral("R$ ") + NumberFormat::format(d, u"#,##0.00", brazil());
}
QString number(qint64 n)
{
    // Pads to six digits with zeros: 42 gives 000042. The width is a minimum, so 1234567 comes out
    // whole.
    return QStringLiteral("%1").arg(n, 6, 10, QChar(u'0'));
}
QString dateText(const QDate &d)
{
    // An invalid or null date gives an empty string here, not an error.
    return d.toString(QStringLiteral("dd/MM/yyyy"));
}

// A tax number's letters and digits, as both sides of a comparison.
QString bareDocument(const QString &text)
{
    // Drops punctuation and blanks and raises letters to upper case, so 11.222.333/4444-55 and
    // 11222333444455 compare equal. Letters are kept because a CNPJ may be alphanumeric.
    QString out;
    for (QChar c : text)
        if (c.isLetterOrNumber())
            out += c.toUpper();
    return out;
}

// Expects the output of bareDocument. The 14 characters are split 2, 3, 3, 4 and 2, so
// 11222333444455 becomes 11.222.333/4444-55. A text of another length is returned as it is, so
// that a malformed number in a message still shows what was read.
QString maskedCnpj(const QString &bare)
{
    if (bare.size() != 14)
        return bare;
    return QStringLiteral("%1.%2.%3/%4-%5")
        .arg(bare.mid(0, 2), bare.mid(2, 3), bare.mid(5, 3), bare.mid(8, 4), bare.mid(12, 2));
}

// The switch has no default on purpose of coverage: a compiler that warns about unhandled
// enumerators will point here when a kind is added. Until it has a case, such a kind gives an
// empty SITUACAO cell.
QString kindWord(FindingKind kind)
{
    switch (kind) {
    case FindingKind::Missing:
        return QStringLiteral("Faltante");
    case FindingKind::CancelledOnly:
        return QStringLiteral("Somente cancelada");
    case FindingKind::Duplicate:
        return QStringLiteral("Duplicada");
    case FindingKind::OtherStatus:
        return QStringLiteral("Outra situação");
    case FindingKind::NumberMismatch:
        return QStringLiteral("Número divergente");
    case FindingKind::StartsWithGap:
        return QStringLiteral("Início com lacuna");
    }
    return {};
}

// A model other than 55 and 65 is shown by its own code, so the text is never blank for a model
// that has one.
QString modelName(const QString &modelo)
{
    return modelo == u"65" ? QStringLiteral("NFC-e") : modelo == u"55" ? QStringLiteral("NF-e") : modelo;
}

// lastBefore is optional, and startsWithGap is read only when it holds a number: without an
// earlier note there is nothing to be in sequence with. The values go into the template in one
// arg() call, so a percent sign inside a series is not taken for a placeholder.
QString seriesLine(const SeriesSummary &s)
{
    QString lookBack;
    if (!s.lastBefore)
        lookBack = QStringLiteral("nenhuma nota antes do período");
    else
        lookBack
            = QStringLiteral("último antes do período: %1 (%2)")
                  .arg(number(*s.lastBefore),
                      s.startsWithGap ? QStringLiteral("começa com lacuna") : QStringLiteral("começa em sequência"));
    return QStringLiteral("%1 série %2: números %3 a %4; emitidos: %5; faltantes: %6; cancelados: %7; "
                          "valor das aprovadas: %8; %9.")
        .arg(modelName(s.modelo), s.serie, number(s.first), number(s.last), count(s.issued), count(s.missing),
            count(s.cancelled), money(s.approvedTotal), lookBack);
}

// The state's rules for the EFD; without a readable file, the Guia's.
SpedRules spedRulesSetting()
{
    // Evaluated in the window's thread, when startDocuments builds the worker's closure, so one
    // run keeps the same rules from start to end. A Failure while loading is swallowed and gives
    // default rules, because the check can go on without the settings.
    try {
        return SpedRules { Settings::load(Settings::Password::Skip).spedFcpInIcms };
    } catch (const Failure &) {
        return {};
    }
}

QString rootsDirSetting()
{
    try {
        return Settings::load(Settings::Password::Skip).icpRootsDir.trimmed();
    } catch (const Failure &) {
        // Without a readable file there is no folder of roots either.
        return {};
    }
}

// Returns the widget with its own type, so that creating, naming and assigning fit in one
// expression. The name must be Latin-1.
template<typename W> W *named(W *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QLabel *label(const char *name, const QString &text)
{
    return named(new QLabel(text), name);
}

QPushButton *button(const char *name, const QString &text, const QString &hint)
{
    auto *b = named(new QPushButton(text), name);
    b->setToolTip(hint);
    // Push buttons in a QDialog are auto-default, which would let a focused button take Enter for
    // itself. Turning that off leaves Enter to btnVerificar, the one button made default.
    b->setAutoDefault(false);
    return b;
}

// Where a column of a tab prints on the landscape page: left edge, width
// and whether it is a figure, aligned right.
struct PrintColumn
{
    qreal x;
    qreal width;
    bool right = false;
};

// One entry for each grid column, in the order in which buildTabs adds them. The arrays carry no
// length and btnImprimirClick indexes them by the grid's column count, so a column added to a grid
// needs an entry here too. Left edge plus width must stay within the page's 1083 units: the last
// entry ends at 788 + 292 = 1080.
const PrintColumn NumberingColumns[]
    = { { 8, 50 }, { 60, 45 }, { 108, 125 }, { 236, 115 }, { 354, 430 }, { 788, 292 } };
const PrintColumn DocumentColumns[] = { { 8, 290 }, { 300, 70 }, { 372, 72 }, { 446, 634 } };
const PrintColumn SpedColumns[]
    = { { 8, 30 }, { 40, 40, true }, { 82, 274 }, { 358, 48 }, { 408, 122 }, { 532, 548 } };
const PrintColumn SummaryColumns[] = { { 8, 80 }, { 90, 80 }, { 172, 70, true }, { 244, 56, true },
    { 302, 56, true }, { 360, 130, true }, { 492, 120, true }, { 614, 110, true }, { 726, 120, true },
    { 848, 110, true }, { 960, 116, true } };

ReportModel::TextStyle verdana(qreal points, bool bold)
{
    return ReportModel::TextStyle { QStringLiteral("Verdana"), points, bold, Qt::black };
}

} // namespace

TfrmConferencia::TfrmConferencia(
    const Criteria &criteria, const QString &companyCaption, const QString &companyCnpj, QWidget *parent)
    : QDialog(parent)
    , m_criteria(criteria)
    , m_companyCaption(companyCaption)
    , m_companyCnpj(companyCnpj)
{
    setObjectName(QStringLiteral("frmConferencia"));
    frmConferencia = this;
    // The window is deleted once a close is accepted, so it must be created with new. While a
    // check runs, closeEvent refuses the close, which keeps the object alive for the worker.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Conferência de Notas"));
    setWindowModality(Qt::ApplicationModal);
    setFont(uiFont(QStringLiteral("MS Sans Serif"), 8));
    resize(980, 650);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 0);
    layout->setSpacing(6);
    auto *top = new QHBoxLayout;
    buildCriteria();
    buildOptions();
    top->addWidget(GroupBox1, 1);
    top->addWidget(GroupBox2);
    layout->addLayout(top);
    buildTabs();
    layout->addWidget(PageControl1, 1);

    StatusBar1 = new StatusBar({ { 560, false, QString() }, { 200, false, QString() } }, this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFixedHeight(19);
    layout->addWidget(StatusBar1);

    // The worker only stores counters; this timer reads them every 50 ms. Twenty repaints a second
    // are enough for the eye, and a period with many thousands of notes does not flood the event
    // queue with one message per note.
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(50);
    connect(m_progressTimer, &QTimer::timeout, this, [this] { showProgress(); });

    connect(btnVerificar, &QPushButton::clicked, this, guarded([this] { btnVerificarClick(); }));
    connect(btnArquivoSped, &QPushButton::clicked, this, guarded([this] { btnArquivoSpedClick(); }));
    connect(btnSalvar, &QPushButton::clicked, this, guarded([this] { btnSalvarClick(); }));
    connect(btnImprimir, &QPushButton::clicked, this, guarded([this] { btnImprimirClick(); }));
    connect(btnFechar, &QPushButton::clicked, this, [this] { close(); });

    // The window sees every key before its controls do.
    qApp->installEventFilter(this);
}

TfrmConferencia::~TfrmConferencia()
{
    // The worker's closure uses this object's members, and a QThread must not be destroyed while
    // it runs. So the stop flag is set first, to shorten the wait, and the wait ends before any
    // member goes away.
    if (m_worker) {
        m_stop = true;
        m_worker->wait();
    }
    if (frmConferencia == this)
        frmConferencia = nullptr;
}

void TfrmConferencia::buildCriteria()
{
    GroupBox1 = named(new QGroupBox(QStringLiteral("Conferência")), "GroupBox1");
    GroupBox1->setFont(uiFont(QStringLiteral("Verdana"), 8));
    auto *grid = new QGridLayout(GroupBox1);
    lblEmpresa = label("lblEmpresa", m_companyCaption);
    // By default QLabel guesses whether a text is rich. A company name holding something like <b>
    // must appear as written.
    lblEmpresa->setTextFormat(Qt::PlainText);
    grid->addWidget(lblEmpresa, 0, 0, 1, 5);

    Label1 = label("Label1", QStringLiteral("Tipo"));
    cbxTipo = named(new QComboBox, "cbxTipo");
    // The order matters: index 0 is NF-e and index 1 is NFC-e, both in the line that sets the
    // initial choice and in btnVerificarClick, which turns the index back into a kind.
    cbxTipo->addItems({ QStringLiteral("NFE"), QStringLiteral("NFCE") });
    cbxTipo->setCurrentIndex(m_criteria.kind == Statements::NoteKind::Nfe ? 0 : 1);
    cbxTipo->setToolTip(QStringLiteral("Tipo das Notas Fiscais"));
    Label2 = label("Label2", QStringLiteral("Data Inicial"));
    DateEdit1 = named(new DateEdit, "DateEdit1");
    DateEdit1->setDate(m_criteria.start);
    DateEdit1->setToolTip(QStringLiteral("Informe a Data Inicial"));
    Label3 = label("Label3", QStringLiteral("Data Final"));
    DateEdit2 = named(new DateEdit, "DateEdit2");
    DateEdit2->setDate(m_criteria.end);
    DateEdit2->setToolTip(QStringLiteral("Informe a Data Final"));
    btnVerificar = button("btnVerificar", QStringLiteral("Verificar"),
        QStringLiteral("Verificar a Numeração e os Documentos do Período"));
    // Enter in a criterion runs the check.
    btnVerificar->setDefault(true);

    grid->addWidget(Label1, 1, 0);
    grid->addWidget(Label2, 1, 1);
    grid->addWidget(Label3, 1, 2);
    grid->addWidget(cbxTipo, 2, 0);
    grid->addWidget(DateEdit1, 2, 1);
    grid->addWidget(DateEdit2, 2, 2);
    grid->addWidget(btnVerificar, 2, 3);

    Label4 = label("Label4", QStringLiteral("Arquivo SPED"));
    edtArquivoSped = named(new QLineEdit, "edtArquivoSped");
    edtArquivoSped->setToolTip(QStringLiteral("EFD ICMS/IPI do cliente a conferir com as notas (opcional)"));
    edtArquivoSped->setClearButtonEnabled(true);
    btnArquivoSped = button("btnArquivoSped", QStringLiteral("..."), QStringLiteral("Escolher o Arquivo SPED"));
    grid->addWidget(Label4, 3, 0);
    grid->addWidget(edtArquivoSped, 3, 1, 1, 2);
    grid->addWidget(btnArquivoSped, 3, 3, Qt::AlignLeft);
    btnArquivoSped->setFixedWidth(28);
    grid->setColumnStretch(4, 1);
    cbxTipo->setMinimumWidth(80);
    DateEdit1->setMinimumWidth(110);
    DateEdit2->setMinimumWidth(110);
    btnVerificar->setMinimumWidth(90);
}

void TfrmConferencia::buildOptions()
{
    GroupBox2 = named(new QGroupBox(QStringLiteral("Opções")), "GroupBox2");
    GroupBox2->setFont(uiFont(QStringLiteral("Verdana"), 8));
    auto *grid = new QGridLayout(GroupBox2);
    rbExcel = named(new QRadioButton(QStringLiteral(" Excel")), "rbExcel");
    rbExcel->setToolTip(QStringLiteral("Salvar Modo Excel"));
    rbExcel->setChecked(true);
    rbHtml = named(new QRadioButton(QStringLiteral(" HTML")), "rbHtml");
    rbHtml->setToolTip(QStringLiteral("Salvar Modo HTML"));
    rbTexto = named(new QRadioButton(QStringLiteral(" Texto")), "rbTexto");
    rbTexto->setToolTip(QStringLiteral("Salvar Modo Texto"));
    btnSalvar = button("btnSalvar", QStringLiteral("Salvar"), QStringLiteral("Salvar a Aba Mostrada"));
    btnImprimir = button("btnImprimir", QStringLiteral("Imprimir"), QStringLiteral("Imprimir a Aba Mostrada"));
    btnFechar = button("btnFechar", QStringLiteral("Fechar"), QStringLiteral("Fechar a Conferência"));
    grid->addWidget(rbExcel, 0, 0);
    grid->addWidget(rbHtml, 1, 0);
    grid->addWidget(rbTexto, 2, 0);
    grid->addWidget(btnSalvar, 0, 1);
    grid->addWidget(btnImprimir, 1, 1);
    grid->addWidget(btnFechar, 2, 1);
}

void TfrmConferencia::buildTabs()
{
    PageControl1 = named(new QTabWidget, "PageControl1");
    PageControl1->setFont(uiFont(QStringLiteral("Verdana"), 8));

    // Builds one tab page: the grid takes the free height and the wrapped summary label sits below
    // it. The grid and label come back through the pointer parameters, so the members are set only
    // once page() has run; columns and data sets are attached afterwards. Summary text can hold
    // data from files, hence plain text, and can be selected with the mouse for copying.
    auto page
        = [](const char *name, DataGrid **grid, const char *gridName, QLabel **summary, const char *summaryName) {
              auto *w = named(new QWidget, name);
              auto *v = new QVBoxLayout(w);
              v->setContentsMargins(2, 2, 2, 2);
              *grid = named(new DataGrid(w), gridName);
              (*grid)->view()->setFont(uiFont(QStringLiteral("Verdana"), 8));
              *summary = label(summaryName, QString());
              (*summary)->setTextFormat(Qt::PlainText);
              (*summary)->setWordWrap(true);
              (*summary)->setTextInteractionFlags(Qt::TextSelectableByMouse);
              v->addWidget(*grid, 1);
              v->addWidget(*summary);
              return w;
          };

    tabNumeracao = page("tabNumeracao", &grdNumeracao, "grdNumeracao", &lblResumoNumeracao, "lblResumoNumeracao");
    tabDocumentos = page("tabDocumentos", &grdDocumentos, "grdDocumentos", &lblResumoDocumentos, "lblResumoDocumentos");
    PageControl1->addTab(tabNumeracao, QStringLiteral("Numeração"));
    PageControl1->addTab(tabDocumentos, QStringLiteral("Documentos"));

    Numeracao = named(new DataSet(this), "Numeracao");
    Numeracao->setFieldDefs({ FieldDef { QStringLiteral("MODELO") }, FieldDef { QStringLiteral("SERIE") },
        FieldDef { QStringLiteral("FAIXA") }, FieldDef { QStringLiteral("SITUACAO") },
        FieldDef { QStringLiteral("DESCRICAO") }, FieldDef { QStringLiteral("CHAVE") } });
    grdNumeracao->addColumn(QStringLiteral("colModelo"), QStringLiteral("Modelo"), QStringLiteral("MODELO"), 45);
    grdNumeracao->addColumn(QStringLiteral("colSerie"), QStringLiteral("Série"), QStringLiteral("SERIE"), 40);
    grdNumeracao->addColumn(QStringLiteral("colFaixa"), QStringLiteral("Número/Faixa"), QStringLiteral("FAIXA"), 120);
    grdNumeracao->addColumn(QStringLiteral("colSituacao"), QStringLiteral("Situação"), QStringLiteral("SITUACAO"), 130);
    grdNumeracao->addColumn(
        QStringLiteral("colDescricao"), QStringLiteral("Descrição"), QStringLiteral("DESCRICAO"), 290);
    grdNumeracao->addColumn(QStringLiteral("colChave"), QStringLiteral("Chave"), QStringLiteral("CHAVE"), 300);
    grdNumeracao->setDataSet(Numeracao);
    grdNumeracao->setGroupCountSummary(3, QStringLiteral("Registros: "));

    const FieldDef day { QStringLiteral("DATA"), FieldType::Date };
    Documentos = named(new DataSet(this), "Documentos");
    Documentos->setFieldDefs({ FieldDef { QStringLiteral("CHAVE") }, FieldDef { QStringLiteral("NUMERO") }, day,
        FieldDef { QStringLiteral("ACHADO") } });
    grdDocumentos->addColumn(QStringLiteral("colChave"), QStringLiteral("Chave"), QStringLiteral("CHAVE"), 340);
    grdDocumentos->addColumn(QStringLiteral("colNumero"), QStringLiteral("Número"), QStringLiteral("NUMERO"), 60);
    grdDocumentos->addColumn(QStringLiteral("colData"), QStringLiteral("Data"), QStringLiteral("DATA"), 80);
    grdDocumentos->addColumn(QStringLiteral("colAchado"), QStringLiteral("Achado"), QStringLiteral("ACHADO"), 440);
    grdDocumentos->setDataSet(Documentos);
    grdDocumentos->setGroupCountSummary(0, QStringLiteral("Achados: "));

    tabSped = page("tabSped", &grdSped, "grdSped", &lblResumoSped, "lblResumoSped");
    tabResumoFiscal = page("tabResumoFiscal", &grdResumoFiscal, "grdResumoFiscal", &lblResumoFiscal, "lblResumoFiscal");
    PageControl1->addTab(tabSped, QStringLiteral("SPED Fiscal"));
    PageControl1->addTab(tabResumoFiscal, QStringLiteral("Resumo Fiscal"));

    const auto right = Qt::AlignRight | Qt::AlignVCenter;
    const auto centre = Qt::AlignHCenter | Qt::AlignVCenter;
    FieldDef line { QStringLiteral("LINHA"), FieldType::Integer };
    line.alignment = right;
    SpedFiscal = named(new DataSet(this), "SpedFiscal");
    SpedFiscal->setFieldDefs({ FieldDef { QStringLiteral("MODELO") }, line, FieldDef { QStringLiteral("CHAVE") },
        FieldDef { QStringLiteral("NUMERO") }, FieldDef { QStringLiteral("TIPO") }, FieldDef { QStringLiteral("ACHADO") } });
    grdSped->addColumn(QStringLiteral("colModelo"), QStringLiteral("Modelo"), QStringLiteral("MODELO"), 45);
    grdSped->addColumn(QStringLiteral("colLinha"), QStringLiteral("Linha"), QStringLiteral("LINHA"), 55);
    grdSped->addColumn(QStringLiteral("colChave"), QStringLiteral("Chave"), QStringLiteral("CHAVE"), 300);
    grdSped->addColumn(QStringLiteral("colNumero"), QStringLiteral("Número"), QStringLiteral("NUMERO"), 60);
    grdSped->addColumn(QStringLiteral("colTipo"), QStringLiteral("Tipo"), QStringLiteral("TIPO"), 140);
    grdSped->addColumn(QStringLiteral("colAchado"), QStringLiteral("Achado"), QStringLiteral("ACHADO"), 420);
    grdSped->setDataSet(SpedFiscal);
    grdSped->setGroupCountSummary(4, QStringLiteral("Achados: "));

    auto amount = [&](const char *name) {
        FieldDef d { QLatin1String(name), FieldType::Decimal, 17, 2, QStringLiteral("#,##0.00") };
        d.alignment = right;
        return d;
    };
    auto counted = [&](const char *name) {
        FieldDef d { QLatin1String(name), FieldType::Integer };
        d.displayFormat = QStringLiteral("#,##0");
        d.alignment = right;
        return d;
    };
    FieldDef cfop { QStringLiteral("CFOP") }, cst { QStringLiteral("CST") };
    cfop.alignment = centre;
    cst.alignment = centre;
    ResumoFiscal = named(new DataSet(this), "ResumoFiscal");
    ResumoFiscal->setFieldDefs({ cfop, cst, amount("ALIQUOTA"), counted("NOTAS"), counted("ITENS"), amount("VL_OPR"),
        amount("BC_ICMS"), amount("ICMS"), amount("BC_ICMS_ST"), amount("ICMS_ST"), amount("IPI") });
    // The entries follow the order of SummaryColumns, which places the same columns on the printed
    // page.
    struct Column
    {
        const char *name, *caption, *field;
        int width;
    };
    static const Column columns[] = { { "colCfop", "CFOP", "CFOP", 90 }, { "colCst", "CST", "CST", 95 },
        { "colAliquota", "Alíquota ICMS", "ALIQUOTA", 85 }, { "colNotas", "Notas", "NOTAS", 60 },
        { "colItens", "Itens", "ITENS", 60 }, { "colOperacao", "Valor da Operação", "VL_OPR", 110 },
        { "colBaseIcms", "Base ICMS", "BC_ICMS", 100 }, { "colIcms", "ICMS", "ICMS", 90 },
        { "colBaseSt", "Base ICMS ST", "BC_ICMS_ST", 100 }, { "colSt", "ICMS ST", "ICMS_ST", 90 },
        { "colIpi", "IPI", "IPI", 80 } };
    // The captions go through fromUtf8 because some, such as Alíquota ICMS, hold accented letters.
    // Names and field names are plain ASCII, for which QLatin1String is enough.
    for (const Column &c : columns)
        grdResumoFiscal->addColumn(
            QLatin1String(c.name), QString::fromUtf8(c.caption), QLatin1String(c.field), c.width);
    grdResumoFiscal->setDataSet(ResumoFiscal);
}

void TfrmConferencia::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A spontaneous event comes from the window system, for instance when a minimised window is
    // restored. Only the first show made by the program centres the window and starts a check; a
    // later one must not throw the results away by checking again.
    if (!m_firstShow || event->spontaneous())
        return;
    m_firstShow = false;
    if (QScreen *screen = this->screen()) {
        // The frame's rectangle, title bar included, is centred, and move() also places the
        // frame's corner, so the two agree. If the window has no screen it stays where it was put.
        QRect r = frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
    // The first check runs once the window is on screen.
    QTimer::singleShot(0, this, guarded([this] { btnVerificarClick(); }));
}

void TfrmConferencia::closeEvent(QCloseEvent *event)
{
    if (m_running) {
        // The documents being checked finish first; the window goes then.
        m_stop = true;
        // workerFinished tests this flag, as does btnVerificarClick after its loading. Each clears
        // m_running first and then calls close() again, and this time the event is accepted.
        m_closeWhenDone = true;
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TfrmConferencia::keyPressEvent(QKeyEvent *event)
{
    // Keys that no control took: Esc is the window's.
    if (event->key() == Qt::Key_Escape) {
        // Esc is not passed on to QDialog, whose own handling rejects the dialog whether or not a
        // check is running. Other keys do go there, which is how Enter reaches the default button.
        FormKeyDown(event->key());
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TfrmConferencia::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sits on the application, so it sees the events of every window. The window() test
    // leaves Esc in other dialogs and popups to them. The focus test matters because an unhandled
    // key is delivered again to each parent widget: without it one Esc could be acted on several
    // times.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->window() == this && watched == QApplication::focusWidget()) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Escape) {
            guarded([this, key] { FormKeyDown(key); })();
            // The event is consumed even if FormKeyDown has just closed the window:
            // WA_DeleteOnClose deletes through the event loop, so the object still exists at this
            // point.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmConferencia::FormKeyDown(int key)
{
    if (key != Qt::Key_Escape)
        return;
    // During a run Esc asks for a stop and leaves the window open, so that what was checked so far
    // can be shown. A second Esc, once the run is over, closes it. This differs from closing
    // during a run, which also sets m_closeWhenDone.
    if (m_running) {
        m_stop = true;
        StatusBar1->panel(1)->setText(QStringLiteral(" Interrompendo..."));
    } else {
        close();
    }
}

void TfrmConferencia::setInputsEnabled(bool enabled)
{
    // btnFechar is left out, so that the window can still be asked to close during a run. The
    // casts give the braced list one element type, which the loop needs. Salvar and Imprimir are
    // disabled because the grids are emptied and refilled meanwhile.
    for (QWidget *w : { static_cast<QWidget *>(cbxTipo), static_cast<QWidget *>(DateEdit1),
             static_cast<QWidget *>(DateEdit2), static_cast<QWidget *>(btnVerificar), static_cast<QWidget *>(edtArquivoSped),
             static_cast<QWidget *>(btnArquivoSped), static_cast<QWidget *>(btnSalvar),
             static_cast<QWidget *>(btnImprimir) })
        w->setEnabled(enabled);
}

bool TfrmConferencia::readSpedOpening(Sped::Opening &opening)
{
    try {
        // m_spedPath must be set before this call. The file is opened before m_running is set and
        // before the old results are cleared, so a wrong file costs the user a message and leaves
        // the tabs as they were. On false the message has been shown already, and the caller just
        // returns.
        opening = Sped::readOpening(m_spedPath);
    } catch (const Failure &f) {
        Msg::warning(f.message());
        edtArquivoSped->setFocus();
        return false;
    }
    // The file must be the chosen company's: another client's EFD would
    // list every note as missing.
    if (bareDocument(opening.cnpj) != bareDocument(m_companyCnpj)) {
        Msg::warning(QStringLiteral("O arquivo SPED é do CNPJ %1, não da empresa selecionada")
                         .arg(maskedCnpj(bareDocument(opening.cnpj))));
        edtArquivoSped->setFocus();
        return false;
    }
    return true;
}

void TfrmConferencia::btnArquivoSpedClick()
{
    if (m_running)
        return;
    FileDialogs::OpenRequest request;
    request.title = QStringLiteral("Arquivo SPED - Tavrel");
    request.filter = QStringLiteral("Arquivo SPED (*.txt) | *.txt");
    request.startPath = edtArquivoSped->text().trimmed();
    const QString chosen = FileDialogs::getOpenFileName(this, request);
    // An empty answer means the dialog was cancelled, and the path typed before stays. The path is
    // shown with the platform's separators; btnVerificarClick turns them back before using it.
    if (!chosen.isEmpty())
        edtArquivoSped->setText(QDir::toNativeSeparators(chosen));
    edtArquivoSped->setFocus();
}

void TfrmConferencia::btnVerificarClick()
{
    // The first check is started by a timer and later ones by the button, so the method itself
    // refuses a second run while one is under way: there is one m_worker and one m_outcome.
    if (m_running)
        return;
    const QDate start = DateEdit1->date();
    const QDate end = DateEdit2->date();
    // Equal dates pass and mean a period of one day. An empty date field stops the check here as
    // well, before anything has been cleared or loaded.
    if (start.isNull() || end.isNull() || end < start) {
        Msg::warning(QStringLiteral("Data Inicial Maior que a Data Final!"));
        DateEdit1->setFocus();
        return;
    }
    // Works on a copy: the kind and the two dates come from the controls, the remaining fields
    // keep the values the window was opened with.
    Criteria criteria = m_criteria;
    criteria.kind = cbxTipo->currentIndex() == 0 ? Statements::NoteKind::Nfe : Statements::NoteKind::Nfce;
    criteria.start = start;
    criteria.end = end;

    // An empty path means a check without an EFD. The member is kept after the run because
    // showSped tests it to tell that case from a stopped or failed one.
    m_spedPath = QDir::fromNativeSeparators(edtArquivoSped->text().trimmed());
    Sped::Opening opening;
    if (!m_spedPath.isEmpty() && !readSpedOpening(opening))
        return;

    // Set before the loading, not when the thread starts, so that the handlers guarded by it and
    // closeEvent treat the queries as part of the run. Every way out from here on must clear it
    // again, or the window could neither check nor close.
    m_running = true;
    m_stop = false;
    m_done = 0;
    m_total = 0;
    m_phase = Documents;
    // The focus stays in the window, so that Esc reaches it.
    setFocus();
    setInputsEnabled(false);
    for (DataSet *set : { Numeracao, Documentos, SpedFiscal, ResumoFiscal })
        set->close();
    for (QLabel *summary : { lblResumoNumeracao, lblResumoDocumentos, lblResumoSped, lblResumoFiscal })
        summary->clear();
    // Both period texts are fixed now, from the values being checked. The date fields can be
    // edited after the run, and a printout must still name the period its rows belong to.
    m_periodText = QStringLiteral("%1 - Período: %2 a %3").arg(cbxTipo->currentText(), dateText(start), dateText(end));
    m_spedPeriodText = m_spedPath.isEmpty()
        ? QString()
        : QStringLiteral("Período do arquivo SPED: %1 a %2").arg(dateText(opening.inicio), dateText(opening.fim));
    StatusBar1->panel(0)->setText(QStringLiteral(" Aguarde... Buscando Notas do Período... "));
    StatusBar1->panel(1)->clear();

    PeriodRows rows;
    std::optional<StoredNotes> spedNotes;
    try {
        rows = loadPeriod(*dm->ConectaSite, criteria);
        if (!m_spedPath.isEmpty() && !m_closeWhenDone) {
            // The file's own period, both models, every status.
            StatusBar1->panel(0)->setText(QStringLiteral(" Aguarde... Buscando Notas do Período do Arquivo SPED... "));
            StoredNotes notes;
            for (const auto kind : { Statements::NoteKind::Nfe, Statements::NoteKind::Nfce }) {
                QList<DocumentRow> &target = kind == Statements::NoteKind::Nfe ? notes.nfe : notes.nfce;
                // When the file covers exactly the period and model being checked, the rows just
                // loaded serve again and one query is saved. For example, an NF-e check of 01/03
                // to 31/03 against a file of those dates queries only the NFC-e. The assignment is
                // cheap, as a QList shares its data until one copy is changed.
                if (kind == criteria.kind && opening.inicio == start && opening.fim == end) {
                    target = rows.documents;
                    continue;
                }
                Criteria period = criteria;
                period.kind = kind;
                period.start = opening.inicio;
                period.end = opening.fim;
                target = loadPeriod(*dm->ConectaSite, period).documents;
            }
            // Whether this optional holds a value is what tells the worker to check the EFD. It
            // stays empty without a file or when a close was already asked for.
            spedNotes = std::move(notes);
        }
    } catch (const Failure &f) {
        // The window must leave the running state before either way out: close() would otherwise
        // be refused by closeEvent. A pending close wins over the message, as the user no longer
        // waits for a result.
        m_running = false;
        setInputsEnabled(true);
        StatusBar1->panel(0)->clear();
        if (m_closeWhenDone) {
            close();
            return;
        }
        Msg::warning(kErro + f.message());
        return;
    }
    if (m_closeWhenDone) {
        m_running = false;
        close();
        return;
    }
    DocumentContext context;
    context.companyCnpj = m_companyCnpj;
    // Follows the kind being checked, not the EFD: the documents phase covers rows.documents only,
    // which are of one model.
    context.expectedModel = criteria.kind == Statements::NoteKind::Nfe ? QStringLiteral("55") : QStringLiteral("65");
    context.icpRootsDir = rootsDirSetting();
    startDocuments(std::move(rows), context, std::move(spedNotes));
}

void TfrmConferencia::startDocuments(
    PeriodRows rows, const DocumentContext &context, std::optional<StoredNotes> spedNotes)
{
    // Set before the thread starts and left alone by it. workerFinished compares it with the
    // number of results to tell whether the documents phase was cut short.
    m_total = int(rows.documents.size());
    // Cleared here, then written by the worker alone, and read again only after workerFinished has
    // waited for the thread. That order is what lets it do without a lock. m_stop is deliberately
    // not reset here: an Esc pressed during the loading still counts.
    m_outcome = Outcome();
    StatusBar1->panel(1)->setText(QStringLiteral(" Esc - Interromper a Verificação"));
    showProgress();
    // The numbering goes first and shows at once; the documents, the
    // fiscal summary and the EFD follow on all cores. The window keeps
    // taking input meanwhile: Esc stops them.
    m_worker.reset(QThread::create(
        [this, rows = std::move(rows), context, spedNotes = std::move(spedNotes), path = m_spedPath, rules = spedRulesSetting()] {
            // No exception may leave the thread's function, as that would end the program.
            // Failures are turned into texts in m_outcome, which the window's thread shows later.
            try {
                const NumberingResult numbering = checkNumbering(rows.notes, rows.lastBefore);
                // Widgets may be touched only in the window's thread, so the result is copied into
                // a queued call. It is posted before the thread's finished signal, so the
                // numbering tab is filled before workerFinished runs, and it appears even if a
                // later phase is stopped or fails.
                QMetaObject::invokeMethod(
                    this, [this, numbering] { showNumbering(numbering); }, Qt::QueuedConnection);
                m_outcome.results = checkDocuments(rows.documents, context, m_stop,
                    [this](int done) { m_done.store(done, std::memory_order_relaxed); });
                if (!m_stop) {
                    // The counters are reset before the phase changes, so that the new phase does
                    // not start from the old one's figures. The total counts the APROVADA rows
                    // only, as the summary is about authorised notes: with 100 rows of which 90
                    // are approved, the status runs up to 90.
                    m_phaseDone = 0;
                    m_phaseTotal = std::count_if(rows.documents.cbegin(), rows.documents.cend(),
                        [](const DocumentRow &r) { return r.tipo == u"APROVADA"; });
                    m_phase = Summary;
                    Fiscal::Summary summary = fiscalSummary(rows.documents, m_stop, [this](int done) {
                        m_phaseDone.store(done, std::memory_order_relaxed);
                    });
                    // A stop during the calculation leaves sums of only part of the notes. Those
                    // are dropped, the optional stays empty, and showSummary says that the summary
                    // was not calculated.
                    if (!m_stop)
                        m_outcome.summary = std::move(summary);
                }
                if (spedNotes && !m_stop) {
                    m_phaseDone = 0;
                    m_phaseTotal = 0;
                    m_phase = SpedReading;
                    // A Failure from the EFD is caught here, apart from the others, so that the
                    // documents and the summary already computed are still shown. The outer
                    // handlers store failure, which makes workerFinished skip those tabs
                    // altogether.
                    try {
                        m_outcome.sped = checkSped(
                            path, *spedNotes, m_stop,
                            [this](SpedPhase phase, qint64 done, qint64 total) {
                                // The total is stored with each call because its unit changes with
                                // the phase: bytes while the file is being read, notes afterwards.
                                // Relaxed order is enough, as these figures feed only the status
                                // text.
                                m_phaseTotal.store(total, std::memory_order_relaxed);
                                m_phaseDone.store(done, std::memory_order_relaxed);
                                m_phase.store(phase == SpedPhase::Reading ? SpedReading : SpedNotes,
                                    std::memory_order_relaxed);
                            },
                            rules);
                    } catch (const Failure &f) {
                        m_outcome.spedFailure = f.message();
                    }
                }
            } catch (const Failure &f) {
                m_outcome.failure = f.message();
            } catch (const std::exception &e) {
                m_outcome.failure = QString::fromLocal8Bit(e.what());
            }
        }));
    m_worker->setObjectName(QStringLiteral("Conferencia"));
    // Connected before start(), since a short run could otherwise finish before anyone listens.
    // With this as the context, the handler runs in the window's thread, where it may touch
    // widgets and m_outcome.
    connect(m_worker.get(), &QThread::finished, this, guarded([this] { workerFinished(); }));
    m_progressTimer->start();
    m_worker->start();
}

void TfrmConferencia::showProgress()
{
    // These two counters serve the summary and both EFD phases in turn. The documents phase has
    // its own, m_done and m_total, so it does not read them.
    const qint64 done = m_phaseDone.load(std::memory_order_relaxed);
    const qint64 total = m_phaseTotal.load(std::memory_order_relaxed);
    QString text;
    switch (m_phase.load(std::memory_order_relaxed)) {
    case Documents:
        text = QStringLiteral(" Verificando documento %1 de %2")
                   .arg(count(m_done.load(std::memory_order_relaxed)), count(m_total));
        break;
    case Summary:
        text = QStringLiteral(" Resumo fiscal: nota %1 de %2").arg(count(done), count(total));
        break;
    case SpedReading:
        // Bytes are rounded to the nearest million by adding half of one first: 1499999 shows as 1
        // and 1500000 as 2. A file under 500000 bytes therefore reads 0 MB.
        text = QStringLiteral(" Lendo o arquivo SPED: %1 de %2 MB")
                   .arg(count((done + 500000) / 1000000), count((total + 500000) / 1000000));
        break;
    case SpedNotes:
        text = QStringLiteral(" Conferindo o arquivo SPED: nota %1 de %2").arg(count(done), count(total));
        break;
    }
    StatusBar1->panel(0)->setText(text);
}

void TfrmConferencia::showNumbering(const NumberingResult &result)
{
    QStringList names { QStringLiteral("MODELO"), QStringLiteral("SERIE"), QStringLiteral("FAIXA"),
        QStringLiteral("SITUACAO"), QStringLiteral("DESCRICAO"), QStringLiteral("CHAVE") };
    // The cells lie in one flat vector, row after row, in the order of names. Each pass must
    // append exactly six values and count one row, or the columns after it would shift.
    QVector<QVariant> cells;
    int rows = 0;
    for (const NumberingFinding &f : result.findings) {
        // A range of one number is written once: 7 to 7 gives 000007, 7 to 12 gives 000007 a
        // 000012.
        const QString range
            = f.first == f.last ? number(f.first) : number(f.first) + QStringLiteral(" a ") + number(f.last);
        // A key to a row: a duplicate's keys each get their own line.
        const QStringList keys = f.chaves.isEmpty() ? QStringList { QString() } : f.chaves;
        // A finding without keys, such as a gap, was given a single empty key above, so it still
        // gets its row. Three keys give three rows with the same range and text.
        for (const QString &key : keys) {
            cells << f.modelo << f.serie << range << kindWord(f.kind) << f.text << key;
            ++rows;
        }
    }
    Numeracao->load(names, std::move(cells), rows);

    QStringList lines;
    for (const SeriesSummary &s : result.series)
        lines << seriesLine(s);
    if (lines.isEmpty())
        lines << QStringLiteral("Nenhuma nota no período.");
    lblResumoNumeracao->setText(lines.join(u'\n'));
}

void TfrmConferencia::workerFinished()
{
    m_progressTimer->stop();
    // finished is emitted while the thread is still winding down, and destroying a QThread that
    // has not ended aborts the program. The wait is short, and after it everything the worker
    // wrote can be read here.
    m_worker->wait();
    m_worker.reset();
    // True only if the documents themselves were cut short: a stop after 40 of 100 gives true. A
    // stop during the summary or the EFD finds 100 of 100 and gives false, so the documents tab is
    // not labelled incomplete when it is complete.
    const bool interrupted = m_stop.load() && m_outcome.results.size() < m_total;
    // Must come before the close() below, which closeEvent refuses while this is set.
    m_running = false;
    setInputsEnabled(true);
    StatusBar1->panel(1)->clear();
    if (m_closeWhenDone) {
        close();
        return;
    }
    // A whole-run failure ends here, and the documents, summary and EFD tabs stay empty. Only the
    // numbering may already be on screen, from its own queued call.
    if (!m_outcome.failure.isNull()) {
        StatusBar1->panel(0)->clear();
        Msg::warning(kErro + m_outcome.failure);
        return;
    }
    showDocuments(m_outcome.results, interrupted);
    showSummary(m_outcome.summary);
    showSped(m_outcome.sped, m_outcome.spedFailure);
    // Has to follow showDocuments, which writes the same panel and reports completion when the
    // stop came in a later phase.
    if (m_stop.load())
        StatusBar1->panel(0)->setText(QStringLiteral(" Verificação Interrompida pelo Usuário"));
    // Comes last, so that the box appears over tabs already filled and the user can judge the rest
    // of the check by them.
    if (!m_outcome.spedFailure.isEmpty())
        Msg::warning(m_outcome.spedFailure);
}

void TfrmConferencia::showDocuments(const QList<DocumentResult> &results, bool interrupted)
{
    // Holds pointers into results, which saves copying each result with its findings. They stay
    // valid because the list is not changed while this method runs.
    QList<const DocumentResult *> found;
    int sound = 0;
    int chainUnchecked = 0; // signatures verified, chains not
    int protocolUnproven = 0; // protocols without the authority's signature
    for (const DocumentResult &r : results) {
        // Counted only where the signature could be checked. A note for which that was not
        // possible is not also counted as one whose protocol is unproven; the chain count below
        // follows the same rule.
        if (r.signatureChecked && !r.protocolProven)
            ++protocolUnproven;
        if (!r.findings.isEmpty())
            found << &r;
        if (r.signatureValid)
            ++sound;
        if (r.signatureChecked && !r.chainChecked)
            ++chainUnchecked;
    }
    // In number order, whatever order the workers finished in.
    std::stable_sort(found.begin(), found.end(), [](const DocumentResult *a, const DocumentResult *b) {
        // The numbers are texts, so they are compared as integers: 20 comes before 100, which a
        // comparison of texts would reverse. A text that is not a number counts as 0 and comes
        // first. Notes with equal numbers, for instance of different series, are ordered by key.
        const qint64 na = a->numero.toLongLong(), nb = b->numero.toLongLong();
        return na != nb ? na < nb : a->chave < b->chave;
    });
    QVector<QVariant> cells;
    int rows = 0;
    // One row for each finding, with the note's data repeated. A note with three findings gives
    // three rows but counts once in the summary's number of notes with findings.
    for (const DocumentResult *r : std::as_const(found))
        for (const QString &finding : r->findings) {
            cells << r->chave << r->numero << QVariant(r->data) << finding;
            ++rows;
        }
    Documentos->load(
        { QStringLiteral("CHAVE"), QStringLiteral("NUMERO"), QStringLiteral("DATA"), QStringLiteral("ACHADO") },
        std::move(cells), rows);

    QString summary = QStringLiteral("Notas verificadas: %1; com achados: %2; assinaturas válidas: %3.")
                          .arg(count(results.size()), count(found.size()), count(sound));
    if (chainUnchecked > 0)
        summary += u' ' + chainNotCheckedNote() + QStringLiteral(": %1.").arg(count(chainUnchecked));
    if (protocolUnproven > 0)
        summary += u' ' + protocolNotProvenNote() + QStringLiteral(": %1.").arg(count(protocolUnproven));
    if (interrupted)
        summary = QStringLiteral("Verificação interrompida pelo usuário: %1 de %2 notas verificadas.\n")
                      .arg(count(results.size()), count(m_total))
            + summary;
    lblResumoDocumentos->setText(summary);
    StatusBar1->panel(0)->setText(interrupted
            ? QStringLiteral(" Verificação Interrompida pelo Usuário")
            : QStringLiteral(" Verificação Concluída - Notas Verificadas: ") + count(results.size()));
}

struct TfrmConferencia::Tab
{
    DataGrid *grid;
    QLabel *summary;
    const char *fileName; // what saving and printing propose
    // Points at the first element of one of the print tables above; the length is implied by the
    // grid's column count.
    const PrintColumn *columns;
    QString period;       // what the printout's title names
};

TfrmConferencia::Tab TfrmConferencia::currentTab() const
{
    // The numbering tab is the fallback at the end, so a tab added to the window needs its own
    // test here. Otherwise saving and printing would take the numbering grid for it.
    QWidget *shown = PageControl1->currentWidget();
    if (shown == tabDocumentos)
        return { grdDocumentos, lblResumoDocumentos, "Documentos", DocumentColumns, m_periodText };
    if (shown == tabSped)
        return { grdSped, lblResumoSped, "SPED", SpedColumns, m_spedPeriodText };
    if (shown == tabResumoFiscal)
        return { grdResumoFiscal, lblResumoFiscal, "ResumoFiscal", SummaryColumns, m_periodText };
    return { grdNumeracao, lblResumoNumeracao, "Numeracao", NumberingColumns, m_periodText };
}

DataGrid *TfrmConferencia::currentGrid() const
{
    return currentTab().grid;
}

void TfrmConferencia::btnSalvarClick()
{
    if (m_running)
        return;
    DataGrid *grid = currentGrid();
    if (grid->shownRowCount() == 0) {
        Msg::warning(QStringLiteral("Nenhum Registro para Salvar!"));
        return;
    }
    // As the main window saves its grid: the format chosen beside, the
    // name asked for, the format's extension on it.
    enum { Xls, Html, Txt } format = rbExcel->isChecked() ? Xls : rbHtml->isChecked() ? Html : Txt;
    // The filters, the extensions and the formats further down are indexed by the same value, so
    // the three arrays must keep the order Excel, HTML, text.
    static const char *const filters[]
        = { "Planilha de Cálculo Excel (*.xls) | *.xls", "Arquivos HTML (*.html) | *.html", "Arquivos Texto | *.txt" };
    static const char *const extensions[] = { "xls", "html", "txt" };
    FileDialogs::SaveRequest request;
    request.filter = QString::fromUtf8(filters[format]);
    request.title = QStringLiteral("Salvar - Tavrel");
    request.proposedName = m_lastExportName.isEmpty()
        ? QStringLiteral("Conferencia-") + QLatin1String(currentTab().fileName)
        : m_lastExportName;
    const QString chosen = FileDialogs::getSaveFileName(this, request);
    if (chosen.isEmpty())
        return;
    // The name is remembered as chosen, not with the extension put on below. It is proposed again
    // whatever tab or format is picked next, and the extension is then replaced to suit.
    m_lastExportName = chosen;

    const QFileInfo info(chosen);
    // The text after the last dot gives way to the chosen format's extension: notas.v2.xls saved
    // as HTML becomes notas.v2.html, and notas alone becomes notas.html.
    const QString base
        = info.fileName().contains(u'.') ? info.fileName().left(info.fileName().lastIndexOf(u'.')) : info.fileName();
    const QString target = info.dir().filePath(base + u'.' + QLatin1String(extensions[format]));
    static const TableExport::Format formats[]
        = { TableExport::Format::Xls, TableExport::Format::Html, TableExport::Format::Text };
    TableExport::save(
        GridTable(*grid), formats[format], target, windowTitle() + QStringLiteral(" - ") + currentTabName());
    Msg::information(QStringLiteral("Arquivo Salvo com Sucesso em ") + QDir::toNativeSeparators(target));
}

void TfrmConferencia::btnImprimirClick()
{
    if (m_running)
        return;
    const Tab tab = currentTab();
    DataGrid *grid = tab.grid;
    if (grid->shownRowCount() == 0) {
        Msg::warning(QStringLiteral("Nenhum Registro para Imprimir!"));
        return;
    }
    const PrintColumn *layout = tab.columns;
    const int columns = int(grid->columns().size());

    // The rows as the grid shows them: its sort and filter, groups open.
    DataSet rows;
    // The temporary data set has one field per grid column, named by position: C0, C1 and so on.
    // The detail band below binds to these names, so one routine prints every tab without knowing
    // its fields. The cells are the grid's display texts, formatted already.
    QStringList names;
    for (int c = 0; c < columns; ++c)
        names << QStringLiteral("C%1").arg(c);
    QVector<QVariant> cells;
    const int shown = grid->shownRowCount();
    // The count is widened before the multiplication, so that many rows times eleven columns is
    // not computed in int.
    cells.reserve(qsizetype(shown) * columns);
    for (int place = 0; place < shown; ++place)
        for (int c = 0; c < columns; ++c)
            cells << grid->displayText(place, c);
    rows.load(names, std::move(cells), shown);

    using Kind = ReportBand::Kind;
    using Shape = ReportShape::Kind;
    // The page's width in the same units as the PrintColumn tables; changing it means revising
    // their edges too.
    constexpr qreal width = 1083;
    const QColor grey(234, 234, 234);
    BandReport report;
    report.setPaper(QPageSize::A4, QPageLayout::Landscape);
    report.setMarginsMm(5);
    report.setFrame(true);
    const QString title = windowTitle() + QStringLiteral(" - ") + currentTabName();
    report.setTitle(title);
    // The report is given a pointer to the local data set. rows is declared before report and so
    // is destroyed after it, an order to keep.
    report.setDataSet(&rows);

    auto *head = new ReportBand(&report, QStringLiteral("rlbTitulo"), Kind::Title, 58);
    head->addText(QStringLiteral("rllTitulo"), 0, 6, title, verdana(10, true), Qt::AlignHCenter, width);
    head->addText(QStringLiteral("rllEmpresa"), 0, 26, m_companyCaption, verdana(8, true), Qt::AlignHCenter, width)
        ->setMaxWidth(width - 260);
    head->addText(QStringLiteral("rllPeriodo"), 0, 40, tab.period, verdana(8, false), Qt::AlignHCenter, width);
    head->addText(QStringLiteral("rllDataHora"), 900, 40, QStringLiteral("Data/Hora:"), verdana(7, true));
    head->addText(QStringLiteral("rlsData"), 958, 40, QString(), verdana(7, false))
        ->setSource(ReportText::Source::RunDate);
    head->addText(QStringLiteral("rlsHora"), 1020, 40, QString(), verdana(7, false))
        ->setSource(ReportText::Source::RunTime);

    auto *header = new ReportBand(&report, QStringLiteral("rlbCabecalho"), Kind::ColumnHeader, 22);
    header->addShape(QStringLiteral("rldCabecalho"), Shape::Rectangle, QRectF(4, 2, width - 8, 18))->setFill(grey);
    auto *detail = new ReportBand(&report, QStringLiteral("rlbDetalhe"), Kind::Detail, 16);
    for (int c = 0; c < columns; ++c) {
        const Qt::Alignment align = layout[c].right ? Qt::AlignRight : Qt::AlignLeft;
        // A figure needs a box to be aligned in, four units narrower than its column so that it
        // does not touch the next: a width of 40 gives a box of 36. Text aligned left starts at x
        // and needs none. The caption and the value share position, alignment and box, which keeps
        // them in line.
        const qreal box = layout[c].right ? layout[c].width - 4 : 0;
        ReportText *caption = header->addText(QStringLiteral("rllColuna%1").arg(c), layout[c].x, 5,
            grid->columns().at(c)->caption, verdana(7, true), align, box);
        caption->setColumn(c);
        ReportText *value = detail->addText(
            QStringLiteral("rldColuna%1").arg(c), layout[c].x, 2, QString(), verdana(7, false), align, box);
        value->setField(names[c]);
        value->setColumn(c);
        value->setMaxWidth(layout[c].width - 4);
    }

    // A summary line too long for the page is wrapped at its blanks.
    constexpr qsizetype MostPerLine = 110;
    QStringList lines;
    for (const QString &line : tab.summary->text().split(u'\n')) {
        QString current;
        for (const QString &word : line.split(u' ')) {
            // The 1 is the blank that would join the word. With 105 characters so far, a word of 4
            // makes 110 and stays, while one of 5 would make 111 and starts a new line. A single
            // word longer than the limit is not split, and the test for an empty line keeps it
            // from leaving a blank line before it.
            if (!current.isEmpty() && current.size() + 1 + word.size() > MostPerLine) {
                lines << current;
                current.clear();
            }
            current += (current.isEmpty() ? QString() : QStringLiteral(" ")) + word;
        }
        lines << current;
    }
    // The height follows the wrapped lines, which is why they are worked out first. Three lines
    // give 10 + 45 = 55 units, with the lines placed at 8, 23 and 38.
    auto *summary = new ReportBand(&report, QStringLiteral("rlbResumo"), Kind::Summary, 10 + 15 * lines.size());
    summary->addShape(QStringLiteral("rldResumo"), Shape::TopLine, QRectF(4, 4, width - 8, 0));
    for (int i = 0; i < lines.size(); ++i)
        summary->addText(QStringLiteral("rllResumo%1").arg(i), 8, 8 + 15 * i, lines[i], verdana(7, true))
            ->setMaxWidth(width - 16);

    auto *footer = new ReportBand(&report, QStringLiteral("rlbRodape"), Kind::Footer, 26);
    footer->addShape(QStringLiteral("rldRodape"), Shape::TopLine, QRectF(0, 0, width, 0));
    footer->addText(
        QStringLiteral("rllRodape"), 8, 8, QStringLiteral("Tavrel - Conferência de Notas"), verdana(6, true));
    footer->addText(QStringLiteral("rllPagina"), 960, 8, QStringLiteral("Página:"), verdana(7, true));
    footer->addText(QStringLiteral("rlsPagina"), 1010, 8, QString(), verdana(7, false))
        ->setSource(ReportText::Source::PageNumber);

    ReportPreview::SaveOptions save;
    save.proposedName = QStringLiteral("Conferencia-") + QLatin1String(tab.fileName);
    ReportPreview preview(report.prepare(), this, save);
    preview.exec();
}

QString TfrmConferencia::currentTabName() const
{
    return PageControl1->tabText(PageControl1->currentIndex());
}

void TfrmConferencia::showSummary(const std::optional<Fiscal::Summary> &summary)
{
    // Empty when the run was stopped before the summary was complete. The grid was already cleared
    // at the start of the run, so only the label needs a text.
    if (!summary) {
        lblResumoFiscal->setText(QStringLiteral("Resumo fiscal não calculado: verificação interrompida pelo usuário."));
        return;
    }
    QVector<QVariant> cells;
    int rows = 0;
    // Appends the eleven cells of a row in the order of the names passed to load() below. The
    // total rows pass an empty QVariant as the rate, so that cell stays blank instead of showing
    // zero.
    auto add = [&](const QString &cfop, const QString &cst, const QVariant &rate, const Fiscal::Line &line) {
        cells << cfop << cst << rate << QVariant(line.notes) << QVariant(line.items)
              << QVariant::fromValue(line.sums.operacao) << QVariant::fromValue(line.sums.baseIcms)
              << QVariant::fromValue(line.sums.icms) << QVariant::fromValue(line.sums.baseIcmsSt)
              << QVariant::fromValue(line.sums.icmsSt) << QVariant::fromValue(line.sums.ipi);
        ++rows;
    };
    // Each CFOP's lines, then its total; the total of all at the end.
    const QList<Fiscal::Line> lines = summary->lines();
    const QList<Fiscal::Line> cfops = summary->cfopTotals();
    // Advances through lines once, across all the CFOPs, so both lists must come in the same CFOP
    // order; a line out of order would stop the advance and be left out. Two lines of 5102 and one
    // of 5405 give two rows, the total of 5102, one row, the total of 5405 and the grand total:
    // six rows.
    qsizetype next = 0;
    for (const Fiscal::Line &cfop : cfops) {
        for (; next < lines.size() && lines[next].key.cfop == cfop.key.cfop; ++next)
            add(lines[next].key.cfop, lines[next].key.cst, QVariant::fromValue(lines[next].key.aliquota), lines[next]);
        add(cfop.key.cfop, QStringLiteral("Total do CFOP"), QVariant(), cfop);
    }
    const Fiscal::Line total = summary->total();
    // Without any CFOP the grid stays empty and gets no row of zeros. The text below still uses
    // the total and then reports zeros.
    if (!cfops.isEmpty())
        add(QStringLiteral("Total geral"), QString(), QVariant(), total);
    ResumoFiscal->load({ QStringLiteral("CFOP"), QStringLiteral("CST"), QStringLiteral("ALIQUOTA"),
                           QStringLiteral("NOTAS"), QStringLiteral("ITENS"), QStringLiteral("VL_OPR"),
                           QStringLiteral("BC_ICMS"), QStringLiteral("ICMS"), QStringLiteral("BC_ICMS_ST"),
                           QStringLiteral("ICMS_ST"), QStringLiteral("IPI") },
        std::move(cells), rows);

    QString text
        = QStringLiteral("Notas autorizadas: %1; itens: %2; valor da operação: %3; ICMS: %4; ICMS ST: %5; IPI: %6.")
              .arg(count(total.notes), count(total.items), money(total.sums.operacao), money(total.sums.icms),
                  money(total.sums.icmsSt), money(total.sums.ipi));
    if (summary->unusable() > 0)
        text += QStringLiteral("\nNotas fora do resumo por XML ilegível ou sem valores: %1 (ver a aba Documentos).")
                    .arg(count(summary->unusable()));
    lblResumoFiscal->setText(text);
}

void TfrmConferencia::showSped(const std::optional<SpedResult> &result, const QString &failure)
{
    // The order of the tests matters: without a file the result is empty too, and would be
    // reported as interrupted; after a failure it is empty as well, and the reason must be shown
    // instead.
    if (m_spedPath.isEmpty()) {
        lblResumoSped->setText(QStringLiteral(
            "Nenhum arquivo SPED informado: escolha a EFD ICMS/IPI do cliente e clique em Verificar."));
        return;
    }
    if (!failure.isEmpty()) {
        lblResumoSped->setText(failure);
        return;
    }
    if (!result || result->stopped) {
        lblResumoSped->setText(QStringLiteral("Conferência do arquivo SPED interrompida pelo usuário."));
        return;
    }
    QVector<QVariant> cells;
    for (const SpedFinding &f : result->findings)
        cells << f.modelo << (f.linha > 0 ? QVariant(f.linha) : QVariant()) << f.chave << f.numero << f.tipo
              << f.texto;
    SpedFiscal->load({ QStringLiteral("MODELO"), QStringLiteral("LINHA"), QStringLiteral("CHAVE"),
                         QStringLiteral("NUMERO"), QStringLiteral("TIPO"), QStringLiteral("ACHADO") },
        std::move(cells), int(result->findings.size()));

    QStringList lines;
    const Sped::Opening &o = result->opening;
    // The name comes from the file as written. Because the values are filled in by one arg() call,
    // a percent sign in it cannot disturb the values after it.
    lines << QStringLiteral("Arquivo %1: %2, CNPJ %3; período do arquivo (registro 0000): %4 a %5.")
                 .arg(QFileInfo(m_spedPath).fileName(), o.nome, maskedCnpj(bareDocument(o.cnpj)),
                     dateText(o.inicio), dateText(o.fim));
    for (const SpedModelSummary &m : result->models)
        lines << QStringLiteral("%1: no banco %2; no arquivo %3; em ambos %4; VL_DOC no arquivo %5; vNF no banco %6.")
                     .arg(modelName(m.modelo), count(m.noBanco), count(m.noArquivo), count(m.emAmbos),
                         money(m.totalArquivo), money(m.totalBanco));
    lines << QStringLiteral("Documentos de terceiros (IND_EMIT 1), não conferidos: %1; de outros modelos: %2.")
                 .arg(count(result->terceiros), count(result->outrosModelos));
    const SpedApuracao &a = result->apuracao;
    // Without the period's own assessment there is nothing to set the sums against, so the text
    // says so and gives only the other two figures. Printing a zero for it would look like a
    // declared amount.
    lines << (a.presente ? QStringLiteral("Débitos do ICMS: apuração (E110) %1; saídas escrituradas %2; notas de "
                                          "saída autorizadas do banco %3.")
                               .arg(money(a.debitos), money(a.arquivo), money(a.banco))
                         : QStringLiteral("Débitos do ICMS: o arquivo não tem o registro E110; saídas escrituradas "
                                          "%1; notas de saída autorizadas do banco %2.")
                               .arg(money(a.arquivo), money(a.banco)));
    QStringList kinds;
    for (const auto &[kind, n] : result->byKind())
        kinds << QStringLiteral("%1: %2").arg(kind, count(n));
    lines << (kinds.isEmpty() ? QStringLiteral("Nenhum achado.")
                              : QStringLiteral("Achados por tipo: ") + kinds.join(QStringLiteral("; ")) + u'.');
    lblResumoSped->setText(lines.join(u'\n'));
}
