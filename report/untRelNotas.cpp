#include "untRelNotas.h"

#include "Application.h"
#include "BandReport.h"
#include "BusyAnimation.h"
#include "CachedDataSet.h"
#include "DateEdit.h"
#include "Failure.h"
#include "Fonts.h"
#include "MessageBox.h"
#include "NumberFormat.h"
#include "ReportAssets.h"
#include "ReportPreview.h"
#include "SqlQuery.h"
#include "untDm.h"
#include "untPrincipal.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>

TfrmRelatorio *frmRelatorio = nullptr;
Decimal ValorTotalNotas;
int TotalRegistrosNotas = 0;

namespace {

// The maker's lines of the title and footer bands.
const QString kMaker = QStringLiteral("Tavrel - Desenvolvimento de Sistemas");
const QString kMakerAddress =
    QStringLiteral("Rua Exemplo, 100 - Centro - CEP 00000-000 - Cidade/UF - Fone (00) 0000-0000");
const QString kRights =
    QStringLiteral("© Tavrel - Desenvolvimento de Sistemas. Todos os direitos reservados. Reprodução proibida.");

const QString kErro = QStringLiteral("Houve um Erro Durante o Processamento!\r\rErro: ");

ReportModel::TextStyle verdana(qreal points, bool bold)
{
    return ReportModel::TextStyle{QStringLiteral("Verdana"), points, bold, Qt::black};
}

template<typename W>
W *make(QWidget *parent, const char *name, int x, int y, int w, int h)
{
    auto *widget = new W(parent);
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

QLabel *label(QWidget *parent, const char *name, int x, int y, const QString &text)
{
    auto *l = make<QLabel>(parent, name, x, y, 0, 0);
    l->setText(text);
    l->adjustSize();
    return l;
}

// The date field's own rule: only its empty mask (or nothing at all, which
// is how this field shows it) stands for "no date typed".
bool isEmptyMask(const QString &text)
{
    for (QChar c : text)
        if (c != u' ' && c != u'/')
            return false;
    return true;
}

// The null date of the date fields is day 0 of the platform, 30/12/1899;
// as such it is compared and sent to the server.
QDate dayOf(const DateEdit *edit)
{
    const QDate d = edit->date();
    return d.isNull() ? QDate(1899, 12, 30) : d;
}

} // namespace

TfrmRelatorio::TfrmRelatorio(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmRelatorio"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setWindowTitle(QStringLiteral("Relação de Notas Fiscais"));
    setModal(true);
    setFixedSize(385, 192);
    setFont(uiFont(QStringLiteral("MS Sans Serif"), 8));

    GroupBox1 = make<QGroupBox>(this, "GroupBox1", 8, 4, 369, 180);
    GroupBox1->setTitle(QStringLiteral("Detalhamento"));
    GroupBox1->setFont(uiFont(QStringLiteral("Verdana"), 8));
    QWidget *g = GroupBox1;

    Label3 = label(g, "Label3", 16, 22, QStringLiteral("Situação da Nota Fiscal Eletrônica"));
    ComboBox1 = make<QComboBox>(g, "ComboBox1", 16, 38, 337, 21);
    ComboBox1->addItems({QStringLiteral("NOTAS AUTORIZADAS"), QStringLiteral("NOTAS CANCELADAS")});
    ComboBox1->setCurrentIndex(0);

    Label1 = label(g, "Label1", 16, 72, QStringLiteral("Data Inicial"));
    DateEdit1 = make<DateEdit>(g, "DateEdit1", 16, 88, 121, 21);
    Label2 = label(g, "Label2", 176, 72, QStringLiteral("Data Final"));
    DateEdit2 = make<DateEdit>(g, "DateEdit2", 176, 88, 121, 21);

    cxButton3 = make<QPushButton>(g, "cxButton3", 198, 140, 75, 25);
    cxButton3->setText(QStringLiteral("Relatório"));
    cxButton4 = make<QPushButton>(g, "cxButton4", 278, 140, 75, 25);
    cxButton4->setText(QStringLiteral("Fechar"));
    for (QPushButton *b : {cxButton3, cxButton4}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    setTabOrder(DateEdit1, cxButton3);
    setTabOrder(cxButton3, DateEdit2);
    setTabOrder(DateEdit2, cxButton4);
    setTabOrder(cxButton4, ComboBox1);

    Panel1 = createBusyPanel(this, QRect(65, 44, 254, 103), QPoint(2, 1), true, &RxGIFAnimator1);

    // Leaving a date field rewrites a text that is no day as today, which
    // would let the run report on today while the user meant 31/02; the
    // text is put back so that the run refuses it (see eventFilter).
    for (DateEdit *field : {DateEdit1, DateEdit2})
        connect(field, &DateEdit::editingFinished, this, [this, field] {
            const QString typed = m_leftAs.take(field);
            if (!typed.isEmpty() && field->text() != typed)
                field->setText(typed);
        });

    connect(cxButton3, &QPushButton::clicked, this, guarded([this] { cxButton3Click(); }));
    connect(cxButton4, &QPushButton::clicked, this, guarded([this] { cxButton4Click(); }));

    // The window sees the keys before its controls do.
    for (QWidget *w : findChildren<QWidget *>())
        w->installEventFilter(this);

    buildReport();
}

TfrmRelatorio::~TfrmRelatorio()
{
    if (frmRelatorio == this)
        frmRelatorio = nullptr;
}

void TfrmRelatorio::buildReport()
{
    using Kind = ReportBand::Kind;
    using Shape = ReportShape::Kind;
    const auto bold8 = verdana(8, true);
    const auto plain8 = verdana(8, false);
    const auto bold7 = verdana(7, true);
    const auto plain7 = verdana(7, false);
    const auto bold6 = verdana(6, true);
    constexpr qreal width = 1083;
    const QColor grey(234, 234, 234);

    RLReport1 = new BandReport(this);
    RLReport1->setObjectName(QStringLiteral("RLReport1"));
    RLReport1->setPaper(QPageSize::A4, QPageLayout::Landscape);
    RLReport1->setMarginsMm(5);
    RLReport1->setFrame(true);
    RLReport1->setTitle(QStringLiteral("Relação de Notas Emitidas"));
    RLReport1->setDataSet(dm->ClientDataSet3);

    // Texts carry the spreadsheet column they belong to.
    auto text = [](ReportBand *band, const char *name, qreal x, qreal y, const QString &t,
                   const ReportModel::TextStyle &style, int column, Qt::Alignment align = Qt::AlignLeft,
                   qreal w = 0) {
        ReportText *r = band->addText(QLatin1String(name), x, y, t, style, align, w);
        r->setColumn(column);
        return r;
    };

    auto *title = new ReportBand(RLReport1, QStringLiteral("rlbTitulo"), Kind::Title, 71);
    title->addShape(QStringLiteral("rldMoldura"), Shape::Rectangle, QRectF(9, 2, 1064, 66));
    title->addPicture(QStringLiteral("rliLogo"), QRectF(11, 4, 83, 62), ReportAssets::logo);
    text(title, "rllEmpresa", 0, 7, kMaker, bold8, 0, Qt::AlignHCenter, width);
    text(title, "rllTitulo", 0, 27, QStringLiteral("Relação de Notas Emitidas"), bold8, 0, Qt::AlignHCenter, width);
    rllTituloRelatorio = text(title, "rllTituloRelatorio", 420, 47, QString(), bold8, 0, Qt::AlignHCenter, 160);
    // A long company name stops short of the logo and of "Data/Hora:".
    rllTituloRelatorio->setMaxWidth(2 * (856 - 8 - 500));
    // The period and status of the run, so that the printed pages say what
    // they cover: at the right of the title's line, above "Data/Hora:",
    // where the band has room without growing.
    rllPeriodo = text(title, "rllPeriodo", 640, 27, QString(), bold7, 5, Qt::AlignRight, 1064 - 640);
    rllPeriodo->setMaxWidth(1064 - 640);
    text(title, "rllDataHora", 856, 47, QStringLiteral("Data/Hora:"), bold7, 6);
    text(title, "rlsData", 920, 47, QString(), plain7, 7)->setSource(ReportText::Source::RunDate);
    text(title, "rlsHora", 992, 47, QString(), plain7, 7)->setSource(ReportText::Source::RunTime);

    auto *header = new ReportBand(RLReport1, QStringLiteral("rlbCabecalho"), Kind::ColumnHeader, 24);
    header->addShape(QStringLiteral("rldCabecalho"), Shape::Rectangle, QRectF(9, 2, 1064, 19))->setFill(grey);
    const struct { const char *name; qreal x; const char *caption; } headers[] = {
        {"rllChave", 24, "Chave"}, {"rllValor", 371, "Valor(R$)"}, {"rllTipo", 464, "Tipo"},
        {"rllData", 556, "Data"}, {"rllHora", 642, "Hora"}, {"rllProtocolo", 716, "Protocolo"},
        {"rllNumero", 852, "Numero"}, {"rllRecibo", 940, "Recibo"},
    };
    for (int i = 0; i < int(std::size(headers)); ++i)
        text(header, headers[i].name, headers[i].x, 5, QString::fromLatin1(headers[i].caption), bold8, i);

    auto *detail = new ReportBand(RLReport1, QStringLiteral("rlbDetalhe"), Kind::Detail, 21);
    const struct { const char *name; qreal x; const char *field; } fields[] = {
        {"rldChave", 28, "CHAVE"}, {"RLDBText5", 337, "VALOR"}, {"rldTipo", 464, "TIPO"},
        {"rldData", 560, "DATA"}, {"rldHora", 640, "HORA"}, {"rldProtocolo", 720, "PROTOCOLO"},
        {"rldNumero", 856, "NUMERO"}, {"rldRecibo", 944, "RECIBO"},
    };
    for (int i = 0; i < int(std::size(fields)); ++i) {
        const bool valor = i == 1;
        ReportText *t = text(detail, fields[i].name, fields[i].x, 2, QString(), plain8, i,
                             valor ? Qt::AlignRight : Qt::AlignLeft, valor ? 100 : 0);
        t->setField(QLatin1String(fields[i].field));
        if (valor)
            RLDBText5 = t;
    }
    RLDBText5->beforePrint = [this](QString &t, bool &printIt) { RLDBText5BeforePrint(t, printIt); };

    RLBand9 = new ReportBand(RLReport1, QStringLiteral("RLBand9"), Kind::Summary, 24);
    RLBand9->addShape(QStringLiteral("rldTotal"), Shape::Rectangle, QRectF(9, 2, 1064, 19))->setFill(grey);
    text(RLBand9, "rllTotal", 24, 5, QStringLiteral("Total"), bold8, 0);
    rllValorTotal = text(RLBand9, "rllValorTotal", 336, 5, QString(), bold8, 1, Qt::AlignRight, 100);
    text(RLBand9, "rllTotalRegistros", 888, 5, QStringLiteral("Total Registros"), bold8, 6);
    rllRegistros = text(RLBand9, "rllRegistros", 952, 5, QString(), bold8, 7, Qt::AlignRight, 100);
    RLBand9->beforePrint = [this](bool &printIt) { RLBand9BeforePrint(printIt); };

    auto *footer = new ReportBand(RLReport1, QStringLiteral("rlbRodape"), Kind::Footer, 48);
    footer->addShape(QStringLiteral("rldRodape"), Shape::TopLine, QRectF(0, 0, width, 0));
    text(footer, "rllRodape1", 0, 7, kMaker, bold6, 0, Qt::AlignHCenter, width);
    text(footer, "rllRodape2", 0, 18, kMakerAddress, bold6, 0, Qt::AlignHCenter, width);
    text(footer, "rllRodape3", 0, 32, kRights, bold6, 0, Qt::AlignHCenter, width);
    text(footer, "rllPagina", 933, 20, QStringLiteral("Página:"), bold7, 6);
    text(footer, "rlsPagina", 981, 20, QString(), plain7, 7)->setSource(ReportText::Source::PageNumber);
}

void TfrmRelatorio::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    if (QScreen *screen = this->screen()) {
        QRect r = frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
    FormShow();
}

void TfrmRelatorio::FormShow()
{
    const QDate today = QDate::currentDate();
    DateEdit1->setDate(today.addDays(-7));
    DateEdit2->setDate(today);
}

void TfrmRelatorio::closeEvent(QCloseEvent *event)
{
    QDialog::closeEvent(event);
    if (event->isAccepted())
        FormClose();
}

void TfrmRelatorio::FormClose()
{
    // WA_DeleteOnClose frees the window; its destructor empties the
    // reference, so the next F3 makes a new one.
}

void TfrmRelatorio::keyPressEvent(QKeyEvent *event)
{
    if (!event->text().isEmpty())
        FormKeyPress(event->text().at(0));
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TfrmRelatorio::eventFilter(QObject *watched, QEvent *event)
{
    // Seen before the field's own leave, which would rewrite the text.
    if (event->type() == QEvent::FocusOut) {
        for (DateEdit *field : {DateEdit1, DateEdit2}) {
            if (watched != field->lineEdit())
                continue;
            const QString t = field->text();
            if (isEmptyMask(t) || DateEdit::isDate(t))
                m_leftAs.remove(field);
            else
                m_leftAs.insert(field, t);
        }
    }
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        FormKeyPress(QChar(27));
        return true;
    }
    // Enter presses the focused button, as Space does.
    if (event->type() == QEvent::KeyPress && (watched == cxButton3 || watched == cxButton4)) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            static_cast<QPushButton *>(watched)->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmRelatorio::FormKeyPress(QChar key)
{
    if (key == QChar(27))
        close();
}

void TfrmRelatorio::cxButton4Click()
{
    close();
}

void TfrmRelatorio::showBusy(bool shown)
{
    Panel1->setVisible(shown);
    if (shown)
        Panel1->raise();
    QCoreApplication::processEvents();
}

void TfrmRelatorio::cxButton3Click()
{
    // The repaint below lets a second click through; one run at a time.
    if (m_running)
        return;
    const QString status = ComboBox1->currentIndex() == 0 ? QStringLiteral("APROVADA") : QStringLiteral("CANCELADA");
    if (isEmptyMask(DateEdit1->text())) {
        Msg::warning(QStringLiteral("Data Inicial Inválida!"));
        return;
    }
    if (refusedAsNoDay(DateEdit1, Label1))
        return;
    if (isEmptyMask(DateEdit2->text())) {
        Msg::warning(QStringLiteral("Data Final Inválida!"));
        return;
    }
    if (refusedAsNoDay(DateEdit2, Label2))
        return;
    const QDate start = dayOf(DateEdit1);
    const QDate end = dayOf(DateEdit2);
    if (end < start) {
        Msg::warning(QStringLiteral("Data Iicial Maior que Data Final!"));
        return;
    }

    m_running = true;
    struct Done
    {
        bool &flag;
        ~Done() { flag = false; }
    } done{m_running};

    showBusy(true);
    const QString company = frmPrincipal ? frmPrincipal->Label6->text() : QString();
    rllTituloRelatorio->setText(QStringLiteral("Notas Fiscais Eletrônicas - ") + company);
    // The status as the list shows it, less the "NOTAS" all its items begin with.
    QString shown = ComboBox1->currentText();
    if (shown.startsWith(QStringLiteral("NOTAS ")))
        shown = shown.mid(6);
    rllPeriodo->setText(QStringLiteral("Período: %1 a %2 — Situação: %3")
                            .arg(DateEdit::format(start), DateEdit::format(end), shown));
    ValorTotalNotas = Decimal();
    TotalRegistrosNotas = 0;

    try {
        SqlQuery *q = dm->SQLQuery3;
        q->close();
        dm->ClientDataSet3->close();
        q->bindText(QStringLiteral("CNPJ"), frmPrincipal ? frmPrincipal->CnpjEmpresa : QString());
        q->bindDate(QStringLiteral("DATAI"), start);
        q->bindDate(QStringLiteral("DATAF"), end);
        q->bindText(QStringLiteral("TIPO"), status);
        // Opening the cached rows runs the query once and takes its result.
        dm->ClientDataSet3->open();
        if (dm->ClientDataSet3->recordCount() == 0) {
            Msg::warning(QStringLiteral("Relatório Não Retornou Dados!"));
        } else {
            ReportPreview preview(RLReport1->prepare(), this);
            preview.exec();
        }
        showBusy(false);
    } catch (const Failure &f) {
        Msg::warning(kErro + f.message());
        showBusy(false);
    } catch (const std::exception &e) {
        Msg::warning(kErro + QString::fromLocal8Bit(e.what()));
        showBusy(false);
    }
}

// A text that names no day of the calendar (31/02/2026) is refused, naming
// the field as its label does, and the field gets the focus to be put right.
bool TfrmRelatorio::refusedAsNoDay(DateEdit *field, const QLabel *label)
{
    const QString t = field->text();
    if (isEmptyMask(t) || DateEdit::isDate(t))
        return false;
    Msg::warning(QStringLiteral("%1 inválida: %2 não existe no calendário.").arg(label->text(), t.trimmed()));
    field->lineEdit()->setFocus(Qt::OtherFocusReason);
    field->lineEdit()->selectAll();
    return true;
}

void TfrmRelatorio::RLDBText5BeforePrint(QString &text, bool &printIt)
{
    Q_UNUSED(printIt);
    // The stored value has the workstation's decimal separator; anything
    // else counts as nothing. The total adds what each row prints, to the
    // cent, so the column and its total always agree.
    const QChar point = QLocale().decimalPoint().at(0);
    const Decimal value = Decimal::parse(text, point).value_or(Decimal()).rescaled(2);
    // A page drawn again from the preview or a file adds nothing more.
    if (!RLReport1->replaying()) {
        ++TotalRegistrosNotas;
        ValorTotalNotas += value;
    }
    text = NumberFormat::format(value, u"#,##0.00");
}

void TfrmRelatorio::RLBand9BeforePrint(bool &printIt)
{
    Q_UNUSED(printIt);
    rllValorTotal->setText(NumberFormat::format(ValorTotalNotas, u"#,###,##0.00"));
    rllRegistros->setText(NumberFormat::format(qint64(TotalRegistrosNotas), u"000"));
}
