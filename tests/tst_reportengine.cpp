// The issued-notes report without a database: its rows are put straight
// into the data module's report list, so these tests look at the layout,
// the values and totals, the saved formats, the preview and printing.

#include "BandReport.h"
#include "CachedDataSet.h"
#include "Clicks.h"
#include "Failure.h"
#include "ReportExport.h"
#include "ReportPreview.h"
#include "NumberFormat.h"
#include "ReportRender.h"
#include "SafeFile.h"
#include "Ticks.h"
#include "XlsWriter.h"
#include "tst_report_support.h"
#include "untDm.h"
#include "untRelNotas.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <optional>

using namespace ReportTest;
using ReportModel::Document;

namespace {

const QStringList kHeaders{"Chave", "Valor(R$)", "Tipo", "Data", "Hora", "Protocolo", "Numero", "Recibo"};

// Paper and bands as the report lays them out, in pixels of 1/96 inch.
constexpr qreal kMargin = 5 * 96 / 25.4;
constexpr qreal kPaperHeight = 210 * 96 / 25.4;
constexpr qreal kFooterTop = kPaperHeight - kMargin - 48;

QString key(int i) { return QStringLiteral("K%1").arg(i, 6, 10, QChar(u'0')); }

// Report rows: one per value text, keys K000000, K000001, ...
void loadRows(const QStringList &valores, const QString &recibo = QStringLiteral("R1"))
{
    QVector<QVariant> cells;
    for (int i = 0; i < valores.size(); ++i)
        cells << key(i) << valores.at(i) << QStringLiteral("APROVADA") << QDate(2024, 5, 2) << QStringLiteral("10:00:00")
              << QStringLiteral("135240000000001") << QStringLiteral("000123") << recibo;
    dm->ClientDataSet3->load({"CHAVE", "VALOR", "TIPO", "DATA", "HORA", "PROTOCOLO", "NUMERO", "RECIBO"},
                             std::move(cells), int(valores.size()));
}

void loadRows(int count) { loadRows(QStringList(count, QStringLiteral("1,00"))); }

const ReportModel::Text *findText(const ReportModel::Page &page, const QString &text)
{
    for (const ReportModel::Text &t : page.texts)
        if (t.text == text)
            return &t;
    return nullptr;
}

// The texts of the summary band's line, left to right, from the last page
// as the document lays it out.
QList<ReportModel::Text> summaryLine(const Document &doc)
{
    const ReportModel::Page last = doc.page(doc.pageCount() - 1);
    const ReportModel::Text *total = findText(last, QStringLiteral("Total"));
    QList<ReportModel::Text> line;
    if (total)
        for (const ReportModel::Text &t : last.texts)
            if (qAbs(t.box.top() - total->box.top()) < 1)
                line << t;
    std::sort(line.begin(), line.end(), [](auto &a, auto &b) { return a.box.left() < b.box.left(); });
    return line;
}

// The value total and the count as the summary band printed them.
QStringList summaryOf(const Document &doc)
{
    QStringList out;
    for (const auto &t : summaryLine(doc))
        out << t.text;
    return out;
}

// Runs work on a thread with no event loop and waits for it: the way to
// get what the code gives when nothing can run in between.
void withoutEventLoop(const std::function<void()> &work)
{
    std::unique_ptr<QThread> thread(QThread::create(work));
    thread->start();
    thread->wait();
}

// The run's date and time, the only texts that differ between two layouts
// of one report made a moment apart, taken over from another layout.
void takeRunMoment(Document &doc, const Document &from)
{
    QList<ReportModel::Text> &texts = doc.pages.first().texts;
    const QList<ReportModel::Text> &source = from.pages.first().texts;
    for (qsizetype i = 0; i < texts.size() && i < source.size(); ++i)
        if (texts.at(i).column == 7 && qAbs(texts.at(i).box.top() - (kMargin + 47)) < 0.01)
            texts[i] = source.at(i);
}

// Everything a layout placed, written out: every text with its box and
// style, every rectangle, line and picture of every page.
QByteArray placed(const Document &doc)
{
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    QString error;
    if (!ReportExport::writeHtml(&buf, doc, &error))
        qFatal("%s", qPrintable(error));
    return buf.data();
}

// A PDF without what changes from one writing to the next: the moment it
// was written.
QByteArray steadyPdf(const QByteArray &pdf)
{
    static const QRegularExpression moment(QStringLiteral("/CreationDate \\(D:[^)]*\\)"));
    QString text = QString::fromLatin1(pdf);
    text.replace(moment, QStringLiteral("/CreationDate (D:0)"));
    return text.toLatin1();
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A detail band slow enough (about 0.2 s over the long report) that the
// event loop surely gets its turns while the pages are counted.
class SlowDetail
{
public:
    explicit SlowDetail(TfrmRelatorio *form) : m_band(form->findChild<ReportBand *>(QStringLiteral("rlbDetalhe")))
    {
        if (!m_band)
            qFatal("no detail band");
        m_band->beforePrint = [](bool &) { QThread::usleep(20); };
    }
    ~SlowDetail() { m_band->beforePrint = nullptr; }

private:
    ReportBand *m_band;
};

// A report of 10,000 rows: 313 pages.
constexpr int kLongRows = 10000;
constexpr int kLongPages = 313;

} // namespace

class TestReportEngine : public QObject
{
    Q_OBJECT
    TfrmRelatorio *m_form = nullptr;
    QTemporaryDir m_dir;

    Document prepare()
    {
        ValorTotalNotas = Decimal();
        TotalRegistrosNotas = 0;
        return m_form->RLReport1->prepare();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        dm = new Tdm(this);
    }

    void init() { m_form = new TfrmRelatorio; }
    void cleanup()
    {
        delete m_form;
        QVERIFY(!frmRelatorio);
    }

    // Rows per page: the title band takes room on the first page only, the
    // summary goes to a page of its own (with the column headers) when the
    // last page is full.
    void pageBreaks_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QList<int>>("perPage");
        QTest::addColumn<bool>("summaryAlone");
        QTest::newRow("one row") << 1 << QList<int>{1} << false;
        QTest::newRow("summary just fits") << 28 << QList<int>{28} << false;
        QTest::newRow("summary pushed over") << 29 << QList<int>{29, 0} << true;
        QTest::newRow("one row on page 2") << 30 << QList<int>{29, 1} << false;
        QTest::newRow("second page full") << 61 << QList<int>{29, 32, 0} << true;
        QTest::newRow("four pages") << 100 << QList<int>{29, 32, 32, 7} << false;
    }
    void pageBreaks()
    {
        QFETCH(int, rows);
        QFETCH(QList<int>, perPage);
        QFETCH(bool, summaryAlone);
        loadRows(rows);
        const Document doc = held(prepare());
        QCOMPARE(doc.pages.size(), perPage.size());
        QStringList keys;
        for (int p = 0; p < doc.pages.size(); ++p) {
            const ReportModel::Page &page = doc.pages.at(p);
            const bool first = p == 0;
            const qreal headerTop = kMargin + (first ? 71 : 0);
            QCOMPARE(textsBetween(page, headerTop, headerTop + 24), kHeaders);
            QCOMPARE(bool(findText(page, QStringLiteral("Relação de Notas Emitidas"))), first);
            QCOMPARE(textsBetween(page, kFooterTop + 19, kFooterTop + 22), (QStringList{"Página:", QString::number(p + 1)}));
            int onPage = 0;
            for (const ReportModel::Text &t : page.texts)
                if (t.text.startsWith(u'K')) {
                    ++onPage;
                    keys << t.text;
                    QVERIFY2(t.box.top() - 2 + 21 <= kFooterTop + 0.01, qPrintable(t.text));
                }
            QCOMPARE(onPage, perPage.at(p));
            // The frame around the printable area.
            QVERIFY(std::any_of(page.rects.begin(), page.rects.end(), [](const ReportModel::Rect &r) {
                return !r.fill.isValid() && qAbs(r.rect.top() - kMargin) < 0.01
                       && qAbs(r.rect.bottom() - (kPaperHeight - kMargin)) < 0.01;
            }));
            QCOMPARE(bool(findText(page, QStringLiteral("Total Registros"))), p + 1 == doc.pages.size());
        }
        QStringList expected;
        for (int i = 0; i < rows; ++i)
            expected << key(i);
        QCOMPARE(keys, expected);
        const ReportModel::Text *total = findText(doc.pages.last(), QStringLiteral("Total"));
        QVERIFY(total);
        QVERIFY(total->box.top() + 19 <= kFooterTop);
        if (summaryAlone)
            QCOMPARE(total->box.top(), kMargin + 24 + 5);
    }

    void valueOfOneRow_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("printed");
        QTest::newRow("decimal comma") << "1234,5" << "1.234,50";
        QTest::newRow("cents") << "0,01" << "0,01";
        QTest::newRow("whole number") << "1000000" << "1.000.000,00";
        QTest::newRow("blanks around") << " 7,25 " << "7,25";
        QTest::newRow("negative") << "-3,10" << "-3,10";
        QTest::newRow("half a cent rounds up") << "0,005" << "0,01";
        QTest::newRow("four decimals") << "12,3456" << "12,35";
        QTest::newRow("letters") << "abc" << "0,00";
        QTest::newRow("empty") << "" << "0,00";
        QTest::newRow("decimal point") << "12.50" << "0,00";
        QTest::newRow("thousands separator") << "1.234,56" << "0,00";
        QTest::newRow("two commas") << "1,2,3" << "0,00";
    }
    void valueOfOneRow()
    {
        QFETCH(QString, stored);
        QFETCH(QString, printed);
        loadRows({stored});
        const Document doc = held(prepare());
        const ReportModel::Text *value = findText(doc.pages.first(), printed);
        QVERIFY2(value, qPrintable(pageTexts(doc.pages.first()).join(u'|')));
        QCOMPARE(value->box.right(), kMargin + 437);
        // A row that does not convert adds nothing but still counts.
        QCOMPARE(summaryOf(doc), (QStringList{"Total", printed, "Total Registros", "001"}));
    }

    void totalOfKnownSet()
    {
        loadRows({"1234,5", "9,9", "abc", "0,01", "100", "250000,00", "-0,41"});
        const Document doc = prepare();
        QCOMPARE(summaryOf(doc), (QStringList{"Total", "251.344,00", "Total Registros", "007"}));
        QCOMPARE(NumberFormat::format(ValorTotalNotas, u"0.00"), QStringLiteral("251344,00"));
        QCOMPARE(TotalRegistrosNotas, 7);
    }

    void countForms_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("total");
        QTest::newRow("none") << 0 << "000" << "0,00";
        QTest::newRow("one") << 1 << "001" << "1,00";
        QTest::newRow("twelve") << 12 << "012" << "12,00";
        QTest::newRow("999") << 999 << "999" << "999,00";
        QTest::newRow("1000") << 1000 << "1000" << "1.000,00";
        QTest::newRow("1234") << 1234 << "1234" << "1.234,00";
    }
    void countForms()
    {
        QFETCH(int, rows);
        QFETCH(QString, count);
        QFETCH(QString, total);
        loadRows(rows);
        const Document doc = prepare();
        QCOMPARE(summaryOf(doc), (QStringList{"Total", total, "Total Registros", count}));
        // Right-aligned: whatever the width, the edges stay.
        const auto line = summaryLine(doc);
        QCOMPARE(line.size(), 4);
        QCOMPARE(line.at(1).box.right(), kMargin + 436);
        QCOMPARE(line.at(3).box.right(), kMargin + 1052);
    }

    void titleBand()
    {
        loadRows(1);
        m_form->rllTituloRelatorio->setText(QStringLiteral("Notas Fiscais Eletrônicas - Empresa: X"));
        const Document doc = held(prepare());
        const ReportModel::Page &page = doc.pages.first();
        const ReportModel::Text *runTitle = findText(page, QStringLiteral("Notas Fiscais Eletrônicas - Empresa: X"));
        QVERIFY(runTitle);
        QCOMPARE(runTitle->box.center().x(), kMargin + 500);
        QCOMPARE(runTitle->box.top(), kMargin + 47);
        const QStringList line = textsBetween(page, kMargin + 46, kMargin + 48);
        QCOMPARE(line.size(), 4);
        QCOMPARE(line.at(1), QStringLiteral("Data/Hora:"));
        QCOMPARE(QDate::fromString(line.at(2), QStringLiteral("dd/MM/yyyy")), QDate::currentDate());
        QVERIFY(QTime::fromString(line.at(3), QStringLiteral("HH:mm:ss")).isValid());
        QCOMPARE(page.pictures.size(), 1);
        QCOMPARE(page.pictures.first().rect, QRectF(kMargin + 11, kMargin + 4, 83, 62));
    }

    // A company with a long name: the run title is shortened with an
    // ellipsis before it reaches the logo or "Data/Hora:".
    void longRunTitleStopsShort()
    {
        loadRows(1);
        const QString title = QStringLiteral("Notas Fiscais Eletrônicas - Empresa: 12.345.678/0001-95 - ")
            + QStringLiteral("Comércio de Materiais de Construção e Ferragens ").repeated(3);
        m_form->rllTituloRelatorio->setText(title);
        const Document doc = held(prepare());
        const ReportModel::Page &page = doc.pages.first();
        const ReportModel::Text *dataHora = findText(page, QStringLiteral("Data/Hora:"));
        QVERIFY(dataHora);
        const ReportModel::Text *runTitle = nullptr;
        for (const ReportModel::Text &t : page.texts)
            if (t.text.startsWith(QStringLiteral("Notas Fiscais Eletrônicas - Empresa: 12.345.678/0001-95")))
                runTitle = &t;
        QVERIFY(runTitle);
        QVERIFY2(runTitle->text.endsWith(QChar(0x2026)), qPrintable(runTitle->text));
        QVERIFY(runTitle->box.right() < dataHora->box.left());
        QVERIFY(runTitle->box.left() > kMargin + 11 + 83);
        QCOMPARE(runTitle->box.center().x(), kMargin + 500);
    }

    // Texts that each format must escape, read back by readers that are
    // not the writers. The spreadsheet keeps every text as it is.
    void escaping_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("rtf");
        QTest::addColumn<bool>("inPdf");
        QTest::newRow("backslash and braces") << "a\\b{c}d" << "a\\b{c}d" << "a\\b{c}d" << true;
        QTest::newRow("accents") << "Ação É ü ç" << "Ação É ü ç" << "Ação É ü ç" << true;
        QTest::newRow("markup") << "<b>&amp;\"'</b>" << "<b>&amp;\"'</b>" << "<b>&amp;\"'</b>" << true;
        QTest::newRow("beyond Latin-1") << "€ 1,00 – ok" << "€ 1,00 – ok" << "€ 1,00 – ok" << true;
        QTest::newRow("beyond the BMP") << "nota 😀 fim" << "nota 😀 fim" << "nota 😀 fim" << false;
        QTest::newRow("line break") << "linha\nfim" << "linha\uFFFDfim" << "linha fim" << false;
    }
    void escaping()
    {
        QFETCH(QString, text);
        QFETCH(QString, html);
        QFETCH(QString, rtf);
        QFETCH(bool, inPdf);
        loadRows({"1,00"}, text);
        m_form->RLReport1->setTitle(text);
        const Document doc = prepare();
        const QString base = m_dir.filePath(QStringLiteral("esc"));
        for (const auto &f : ReportExport::formats())
            ReportExport::save(doc, f.format, base + u'.' + f.suffixes.first());

        QFile h(base + QStringLiteral(".htm"));
        QVERIFY(h.open(QIODevice::ReadOnly));
        QString error;
        const QStringList texts = htmlTexts(h.readAll(), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(texts.contains(html), qPrintable(texts.join(u'|')));

        QFile r(base + QStringLiteral(".rtf"));
        QVERIFY(r.open(QIODevice::ReadOnly));
        const RtfText read = readRtf(r.readAll());
        QVERIFY(read.balanced);
        QVERIFY(read.asciiOnly);
        QCOMPARE(read.title, rtf);
        QVERIFY(std::any_of(read.lines.begin(), read.lines.end(), [&](const QStringList &l) { return l.contains(rtf); }));

        const auto sheets = readXls(base + QStringLiteral(".xls"), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(sheets.size(), 1);
        QVERIFY(std::any_of(sheets[0].begin(), sheets[0].end(), [&](const QStringList &row) {
            return row.size() == 8 && row.first() == key(0) && row.last() == text;
        }));

        if (inPdf)
            QVERIFY(pdfText(base + QStringLiteral(".pdf")).contains(text));
    }

    // The RTF page by page: a page break before every page but the first,
    // each line's texts in order.
    void rtfPages()
    {
        loadRows(40);
        const Document doc = prepare();
        QBuffer buf;
        buf.open(QIODevice::WriteOnly);
        QVERIFY(ReportExport::writeRtf(&buf, doc, nullptr));
        const QByteArray rtf = buf.data();
        QCOMPARE(rtf.count("\\pagebb"), doc.pageCount() - 1);
        const RtfText read = readRtf(rtf);
        QVERIFY(read.lines.contains(kHeaders));
        QVERIFY(read.lines.contains((QStringList{"Total", "40,00", "Total Registros", "040"})));
        QVERIFY(read.lines.contains((QStringList{key(39), "1,00", "APROVADA", "02/05/2024", "10:00:00", "135240000000001",
                                                 "000123", "R1"})));
    }

    // The spreadsheet: pages one after another on one sheet, each text in
    // its column, the summary and footer lines with their pages.
    void xlsLayout()
    {
        loadRows({"1234,5", "abc"});
        const Document doc = prepare();
        const QString path = m_dir.filePath(QStringLiteral("layout.xls"));
        ReportExport::save(doc, ReportExport::Format::Xls, path);
        QString error;
        const auto sheets = readXls(path, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(sheets.size(), 1);
        const QList<QStringList> &rows = sheets.first();
        const qsizetype header = rows.indexOf(kHeaders);
        QCOMPARE(header, 3); // after the three lines of the title band
        QCOMPARE(rows.at(header + 1).mid(0, 3), (QStringList{key(0), "1.234,50", "APROVADA"}));
        QCOMPARE(rows.at(header + 2).mid(0, 3), (QStringList{key(1), "0,00", "APROVADA"}));
        QCOMPARE(rows.at(header + 3), (QStringList{"Total", "1.234,50", "", "", "", "", "Total Registros", "002"}));
        // "Página:" shares the line of the maker's address, 2 pixels above it.
        QVERIFY(std::any_of(rows.begin(), rows.end(), [](const QStringList &r) {
            return r.size() == 8 && r.at(0).startsWith(u"Rua ") && r.at(6) == u"Página:" && r.at(7) == u"1";
        }));
    }

    void xlsManySheets()
    {
        // More lines than a sheet holds go on to a second sheet, whole pages.
        loadRows(70000);
        const Document doc = prepare();
        const auto sheets = ReportExport::xlsSheets(doc);
        QCOMPARE(sheets.size(), 2);
        int keys = 0;
        for (const XlsSheet &s : sheets) {
            int maxRow = 0;
            for (const XlsCell &c : s.cells) {
                maxRow = std::max(maxRow, c.row);
                if (c.column == 0 && c.text.startsWith(u'K'))
                    ++keys;
            }
            QVERIFY(maxRow < XlsWriter::MaxRows);
        }
        QCOMPARE(keys, 70000);
        // The second sheet starts with a page's column headers.
        const auto &first = sheets.at(1).cells.first();
        QCOMPARE(first.row, 0);
        QCOMPARE(first.text, QStringLiteral("Chave"));
    }

    void previewNavigation()
    {
        loadRows(100);
        ReportPreview preview(prepare());
        preview.show();
        preview.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&preview));
        QCOMPARE(preview.pageCount(), 4);
        QCOMPARE(preview.lblPaginas->text(), QStringLiteral(" de 4"));
        QCOMPARE(preview.currentPage(), 0);
        QVERIFY(!preview.btnAnterior->isEnabled());
        QTest::mouseClick(preview.btnProxima, Qt::LeftButton);
        QCOMPARE(preview.currentPage(), 1);
        QCOMPARE(preview.edtPagina->value(), 2);
        QTest::mouseClick(preview.btnUltima, Qt::LeftButton);
        QCOMPARE(preview.currentPage(), 3);
        QVERIFY(!preview.btnProxima->isEnabled());
        QTest::keyClick(&preview, Qt::Key_PageUp);
        QCOMPARE(preview.currentPage(), 2);
        QTest::mouseClick(preview.btnPrimeira, Qt::LeftButton);
        QCOMPARE(preview.currentPage(), 0);
        preview.edtPagina->setValue(3);
        QCOMPARE(preview.currentPage(), 2);
        QTest::keyClick(&preview, Qt::Key_PageDown);
        QCOMPARE(preview.currentPage(), 3);

        const int hundred = preview.cbxZoom->findText(QStringLiteral("100%"));
        QVERIFY(hundred >= 0);
        preview.cbxZoom->setCurrentIndex(hundred);
        emit preview.cbxZoom->activated(hundred);
        QCOMPARE(preview.zoom(), 1.0);
        const QSize shown = preview.scroll->widget()->size();
        preview.setZoom(2.0);
        QCOMPARE(preview.scroll->widget()->width() - 24, 2 * (shown.width() - 24));
        QTest::keyClick(&preview, Qt::Key_Escape);
        QVERIFY(!preview.isVisible());
    }

    // The pages are laid out again whenever they are shown or written: in
    // whatever order a person pages through them, each comes out as the
    // one pass over the rows made it, and the running total and count
    // that the summary prints are those of that pass, not added to again.
    void pagesShownAgainAddNothing()
    {
        QStringList values;
        for (int i = 0; i < kLongRows; ++i)
            values << QStringLiteral("%1,%2").arg(i % 997).arg(i % 100, 2, 10, QChar(u'0'));
        loadRows(values);
        ReportPreview preview(prepare());
        const int count = TotalRegistrosNotas;
        const QString total = NumberFormat::format(ValorTotalNotas, u"0.00");
        QCOMPARE(count, kLongRows);
        preview.show();
        QVERIFY(QTest::qWaitForWindowExposed(&preview));
        for (const Qt::Key key : {Qt::Key_End, Qt::Key_PageUp, Qt::Key_PageUp, Qt::Key_Home, Qt::Key_End}) {
            QTest::keyClick(&preview, key);
            preview.grab(); // painted, as the screen would
        }
        QCOMPARE(preview.currentPage(), kLongPages - 1);
        QCOMPARE(TotalRegistrosNotas, count);
        QCOMPARE(NumberFormat::format(ValorTotalNotas, u"0.00"), total);

        const Document &doc = preview.document();
        Document backwards = doc;
        backwards.source.reset();
        for (int p = doc.pageCount() - 1; p >= 0; --p)
            backwards.pages.prepend(doc.page(p));
        QVERIFY(placed(backwards) == placed(held(doc)));
        QCOMPARE(summaryOf(doc), (QStringList{"Total", NumberFormat::format(ValorTotalNotas, u"#,###,##0.00"),
                                              "Total Registros", QString::number(kLongRows)}));
        QCOMPARE(TotalRegistrosNotas, count);
    }

    // "Salvar": the format comes from the filter the user picks (its suffix
    // added when none was typed) or from the suffix typed.
    void saveThroughTheDialog_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("magic");
        QTest::newRow("web page") << "Página da Web" << "saida" << "saida.htm" << QByteArray("<!DOCTYPE html>");
        QTest::newRow("pdf") << "Documento PDF" << "saida" << "saida.pdf" << QByteArray("%PDF-");
        QTest::newRow("spreadsheet") << "Planilha Excel" << "saida" << "saida.xls" << QByteArray("\xD0\xCF\x11\xE0", 4);
        QTest::newRow("rich text") << "Formato RichText" << "saida" << "saida.rtf" << QByteArray("{\\rtf1");
        QTest::newRow("suffix typed wins") << "Página da Web" << "outro.pdf" << "outro.pdf" << QByteArray("%PDF-");
    }
    void saveThroughTheDialog()
    {
        QFETCH(QString, filter);
        QFETCH(QString, typed);
        QFETCH(QString, file);
        QFETCH(QByteArray, magic);
        QTemporaryDir dir;
        loadRows(3);
        ReportPreview preview(prepare());
        preview.show();
        QStringList offered;
        ModalWatcher watcher([&](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            if (!dialog)
                return;
            offered = dialog->nameFilters();
            dialog->setDirectory(dir.path());
            const QString missing = Clicks::saveWithKeys(dialog, filter, typed);
            QVERIFY2(missing.isEmpty(), qPrintable(missing));
        });
        QTest::mouseClick(preview.btnSalvar, Qt::LeftButton);
        QCOMPARE(offered, (QStringList{"Página da Web (*.htm *.html)", "Documento PDF (*.pdf)",
                                       "Planilha Excel (*.xls)", "Formato RichText (*.rtf)"}));
        QFile f(dir.filePath(file));
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(QDir(dir.path()).entryList().join(u' ')));
        QVERIFY(f.readAll().startsWith(magic));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{file});
    }

    // Where the PDF puts the words, as poppler reads them: inside their
    // grey bands, at their anchors, whichever way the painter drew them.
    void pdfPlacesTextsInTheirBands()
    {
        loadRows({"1234,5", "0,01"});
        const Document doc = prepare();
        const QString path = m_dir.filePath(QStringLiteral("bbox.pdf"));
        ReportExport::save(doc, ReportExport::Format::Pdf, path);
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
        QVERIFY(p.waitForFinished(60000));
        const QString html = QString::fromUtf8(p.readAllStandardOutput());
        QHash<QString, QRectF> words; // in pixels
        const QRegularExpression word(
            QStringLiteral("xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]+)<"));
        for (auto it = word.globalMatch(html); it.hasNext();) {
            const auto m = it.next();
            const qreal k = 96.0 / 72.0;
            words.insert(m.captured(5), QRectF(QPointF(m.captured(1).toDouble() * k, m.captured(2).toDouble() * k),
                                               QPointF(m.captured(3).toDouble() * k, m.captured(4).toDouble() * k)));
        }
        const qreal header = kMargin + 71 + 2; // the grey rectangle of the column headers
        for (const char *w : {"Chave", "Recibo"}) {
            QVERIFY2(words.contains(QLatin1String(w)), w);
            QVERIFY(words[QLatin1String(w)].top() > header && words[QLatin1String(w)].bottom() < header + 19);
        }
        QCOMPARE(qRound(words[QStringLiteral("Chave")].left()), qRound(kMargin + 24));
        const qreal summary = kMargin + 71 + 24 + 2 * 21 + 2;
        QVERIFY(words[QStringLiteral("Total")].top() > summary && words[QStringLiteral("Total")].bottom() < summary + 19);
        // Right-aligned: the value's right edge, less the glyph's own side bearing.
        QVERIFY(qAbs(words[QStringLiteral("1.234,50")].right() - (kMargin + 437)) < 2);
        QVERIFY(qAbs(words[QStringLiteral("1.234,51")].right() - (kMargin + 436)) < 2);
        QVERIFY(qAbs(words[QStringLiteral("002")].right() - (kMargin + 1052)) < 2);
    }

    // A long report is laid out with the event loop getting its turns (a
    // timer of the window ticks meanwhile), into the very pages a layout
    // without them gives.
    void longLayoutKeepsTheWindowLive()
    {
        loadRows(kLongRows);
        Document direct;
        withoutEventLoop([&] { direct = held(prepare()); });
        Document doc;
        {
            const SlowDetail slow(m_form);
            const Ticks ticks;
            doc = prepare();
            QVERIFY2(ticks.count() > 0, "no timer ran while the pages were laid out");
        }
        doc = held(doc);
        QCOMPARE(doc.pageCount(), kLongPages);
        QCOMPARE(summaryOf(doc), (QStringList{"Total", "10.000,00", "Total Registros", "10000"}));
        takeRunMoment(doc, direct);
        QVERIFY(placed(doc) == placed(direct));
    }

    // Rows that change while the pages are counted (in one of the turns the
    // event loop gets), or after, before a page is drawn from them, end in
    // a failure, not a report of two lists.
    void rowsChangingDuringLayoutAreRefused_data()
    {
        QTest::addColumn<bool>("afterward");
        QTest::newRow("while counting the pages") << false;
        QTest::newRow("before the PDF is written") << true;
    }
    void rowsChangingDuringLayoutAreRefused()
    {
        QFETCH(bool, afterward);
        loadRows(kLongRows);
        std::optional<SlowDetail> slow;
        if (!afterward)
            slow.emplace(m_form);
        QString message;
        try {
            if (!afterward)
                QTimer::singleShot(0, this, [] { loadRows(5); });
            const Document doc = prepare();
            if (afterward) {
                loadRows(5);
                ReportExport::save(doc, ReportExport::Format::Pdf, m_dir.filePath(QStringLiteral("mudou.pdf")));
            }
        } catch (const Failure &f) {
            message = f.message();
        }
        slow.reset();
        QCOMPARE(message, afterward ? QStringLiteral("Os dados do relatório mudaram depois da preparação.")
                                    : QStringLiteral("Os dados do relatório mudaram durante a preparação."));
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("mudou.pdf"))));
    }

    // Saving and printing a long report: the timer ticks while the file is
    // written and while the pages go to the printer, and the file is the
    // one the writer gives when nothing runs in between.
    void longReportSavedAndPrinted_data()
    {
        QTest::addColumn<bool>("print");
        QTest::newRow("saved as PDF") << false;
        QTest::newRow("printed to a PDF printer") << true;
    }
    void longReportSavedAndPrinted()
    {
        QFETCH(bool, print);
        loadRows(kLongRows);
        const Document doc = prepare();
        const QString path = m_dir.filePath(QStringLiteral("longo.pdf"));
        const QString directPath = m_dir.filePath(QStringLiteral("longo-direto.pdf"));
        QFile::remove(path);
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        {
            const Ticks ticks;
            if (print)
                QVERIFY(ReportRender::print(printer, doc));
            else
                ReportExport::save(doc, ReportExport::Format::Pdf, path);
            QVERIFY2(ticks.count() > 0, "no timer ran while the PDF was written");
        }
        QPrinter directPrinter(QPrinter::HighResolution);
        directPrinter.setOutputFormat(QPrinter::PdfFormat);
        directPrinter.setOutputFileName(directPath);
        bool directOk = false;
        QString error;
        withoutEventLoop([&] {
            if (print) {
                directOk = ReportRender::print(directPrinter, doc);
            } else {
                QFile f(directPath);
                directOk = f.open(QIODevice::WriteOnly) && ReportRender::writePdf(&f, doc, &error);
            }
        });
        QVERIFY2(directOk, qPrintable(error));
        const QByteArray written = fileBytes(path);
        QVERIFY(written.startsWith("%PDF-"));
        QVERIFY(steadyPdf(written) == steadyPdf(fileBytes(directPath)));
        QCOMPARE(pdfPageCount(path), kLongPages);
        QVERIFY(pdfText(path, kLongPages, kLongPages).contains(QStringLiteral("Total Registros")));
    }

    // A file that cannot be written fails with the reason, from the thread
    // the writing ran on to the caller, word for word as the file's own
    // writing gives it; nothing is left behind.
    void saveFailureReachesTheCaller_data()
    {
        QTest::addColumn<int>("format");
        for (const ReportExport::FormatInfo &i : ReportExport::formats())
            QTest::newRow(qPrintable(i.suffixes.first())) << int(i.format);
    }
    void saveFailureReachesTheCaller()
    {
        QFETCH(int, format);
        loadRows(3);
        const Document doc = prepare();
        const QString path = m_dir.filePath(QStringLiteral("sem-pasta/relatorio.saida"));
        QString expected, message;
        try {
            writeFileSafely(path, [](QIODevice *, QString *) { return true; });
        } catch (const Failure &f) {
            expected = f.message();
        }
        QVERIFY(expected.startsWith(QStringLiteral("Não foi possível salvar o arquivo")));
        try {
            ReportExport::save(doc, ReportExport::Format(format), path);
        } catch (const Failure &f) {
            message = f.message();
        }
        QCOMPARE(message, expected);
        QVERIFY(!QFileInfo::exists(path));
    }

    void printOpensTheSystemDialog()
    {
        loadRows(40);
        ReportPreview preview(prepare());
        preview.show();
        int minPage = -1, maxPage = -1;
        bool seen = false;
        ModalWatcher watcher([&](QWidget *w) {
            auto *dialog = qobject_cast<QPrintDialog *>(w);
            if (!dialog)
                return;
            seen = true;
            minPage = dialog->minPage();
            maxPage = dialog->maxPage();
            dialog->reject();
        });
        QTest::mouseClick(preview.btnImprimir, Qt::LeftButton);
        QVERIFY(seen);
        QCOMPARE(minPage, 1);
        QCOMPARE(maxPage, 2);
        QVERIFY(preview.isVisible());
    }

    void printToPdfPrinter_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("firstNumber");
        QTest::newRow("every page") << 0 << 0 << 4 << 1;
        QTest::newRow("pages 2 to 3") << 2 << 3 << 2 << 2;
        QTest::newRow("range past the end") << 4 << 9 << 1 << 4;
    }
    void printToPdfPrinter()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, pages);
        QFETCH(int, firstNumber);
        loadRows(100);
        const Document doc = prepare();
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        const QString path = m_dir.filePath(QStringLiteral("impresso.pdf"));
        printer.setOutputFileName(path);
        if (from > 0) {
            printer.setPrintRange(QPrinter::PageRange);
            printer.setFromTo(from, to);
        }
        QVERIFY(ReportRender::print(printer, doc));
        QCOMPARE(pdfPageCount(path), pages);
        const QString first = pdfText(path, 1, 1);
        QVERIFY(first.contains(QRegularExpression(QStringLiteral("Página:\\s+%1\\b").arg(firstNumber))));
        QVERIFY(first.contains(QStringLiteral("Chave")));
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {path});
        info.waitForFinished();
        // A4 turned on its side.
        const auto size = QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+) pts \\(A4\\)"))
                              .match(QString::fromUtf8(info.readAllStandardOutput()));
        QVERIFY(size.hasMatch());
        QVERIFY(size.captured(1).toDouble() > size.captured(2).toDouble());
    }
};

QTEST_MAIN(TestReportEngine)
#include "tst_reportengine.moc"
