// How long the GUI thread stays blocked: a 10 ms timer ticks on it while
// each long step is driven through the real windows, and the longest time
// between two ticks is how long a person sees the window frozen. Prints one
// line per step (longest gap, total time); nothing is asserted.
#include "BoxAnswerer.h"
#include "CachedDataSet.h"
#include "ClickableImage.h"
#include "DataGrid.h"
#include "GridFilter.h"
#include "GridHeader.h"
#include "DateEdit.h"
#include "DirectoryEdit.h"
#include "FakeHttp.h"
#include "FileDialogs.h"
#include "ReportPreview.h"
#include "Session.h"
#include "SqlQuery.h"
#include "StatusBar.h"
#include "TestFiles.h"
#include "TestServer.h"
#include "untDm.h"
#include "untLogin.h"
#include "untPrincipal.h"
#include "untRelNotas.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

QTextStream out(stdout);

const QString kLogin = QStringLiteral("BENCH");
const QString kPassword = QStringLiteral("123");
// One company per step, so each list is exactly the size the step needs.
const QString kSearchCompany = QStringLiteral("11.111.111/0001-11"); // notes with 8 KB XML
const QString kReportCompany = QStringLiteral("22.222.222/0001-22"); // notes of December
const QString kExportCompany = QStringLiteral("33.333.333/0001-33"); // notes with small XML
const QString kBatchCompany = QStringLiteral("44.444.444/0001-44");  // notes with 8 KB XML
constexpr int kCompanies = 500;
constexpr int kSearchNotes = 20000;
constexpr int kSearchRuns = 5;
constexpr int kReportNotes = 10000;
// TAVREL_BENCH_ROWS sets the export's list, and the grid's steps on it: a
// retail month is a million.
const int kExportNotes = qEnvironmentVariableIsSet("TAVREL_BENCH_ROWS") ? qEnvironmentVariableIntValue("TAVREL_BENCH_ROWS")
                                                                        : 100000;
// TAVREL_BENCH_BATCH and TAVREL_BENCH_PAUSE (xml/pausa_ms) set the batch.
const int kBatchNotes = qEnvironmentVariableIsSet("TAVREL_BENCH_BATCH") ? qEnvironmentVariableIntValue("TAVREL_BENCH_BATCH")
                                                                        : 200;
constexpr int kEchoDelayMs = 2000;

// The longest time between two ticks of a 10 ms timer on the GUI thread,
// and between the last tick and the end of the step.
class GapMeter : public QObject
{
public:
    GapMeter()
    {
        m_clock.start();
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start();
    }

    void restart()
    {
        m_start = m_last = m_worstEnd = m_clock.nsecsElapsed();
        m_worst = 0;
    }

    double elapsedMs() const { return (m_clock.nsecsElapsed() - m_start) / 1e6; }

    struct Figures
    {
        double longestGapMs;
        double totalMs;
        double gapEndMs; // where in the step the longest gap ended
    };
    Figures stop()
    {
        tick();
        return {m_worst / 1e6, (m_last - m_start) / 1e6, (m_worstEnd - m_start) / 1e6};
    }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        if (now - m_last > m_worst) {
            m_worst = now - m_last;
            m_worstEnd = now;
        }
        m_last = now;
    }

    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_start = 0;
    qint64 m_last = 0;
    qint64 m_worst = 0;
    qint64 m_worstEnd = 0;
};

GapMeter *meter = nullptr;
BoxAnswerer *boxes = nullptr;

void print(const QString &name, const GapMeter::Figures &f)
{
    out << name.leftJustified(44) << "  longest gap " << QString::number(f.longestGapMs, 'f', 1).rightJustified(8)
        << " ms   total " << QString::number(f.totalMs, 'f', 1).rightJustified(9) << " ms   (gap ended at "
        << QString::number(f.gapEndMs, 'f', 0) << " ms)\n";
    out.flush();
}

// Runs the event loop until done() holds. QTest::qWaitFor sleeps between
// its rounds, which the meter would count as gaps of the program.
void waitUntil(const char *what, const std::function<bool()> &done, int timeoutMs = 300000)
{
    if (done())
        return;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start();
    limit.start(timeoutMs);
    loop.exec();
    if (!done())
        qFatal("timed out waiting for %s", what);
}

// Lets repaints and deferred deletions of the previous step finish before
// the next one is measured.
void settle()
{
    QEventLoop loop;
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
}

// The program's message box with this text (start) has been answered.
bool boxAnswered(const QString &textStart)
{
    for (const BoxAnswerer::Seen &b : std::as_const(boxes->boxes))
        if (b.text.startsWith(textStart))
            return boxes->answered >= boxes->boxes.size();
    return false;
}

// Any other message means the step did not do what it was timed for.
void checkBoxes(const char *step, const QString &expectedStart = {})
{
    for (const BoxAnswerer::Seen &b : std::as_const(boxes->boxes))
        if (expectedStart.isEmpty() || !b.text.startsWith(expectedStart))
            qFatal("%s: unexpected message \"%s\"", step, qPrintable(b.text));
}

// Hands the modal window on top (other than a message box, which the
// BoxAnswerer takes) to the step every 10 ms. A step that clicks something
// which opens another modal window posts the click, so the driver keeps
// running inside that window's loop.
class ModalDriver : public QObject
{
public:
    explicit ModalDriver(std::function<void(QWidget *)> step) : m_step(std::move(step))
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget *w = QApplication::activeModalWidget();
            if (w && w->isVisible() && !qobject_cast<QMessageBox *>(w))
                m_step(w);
        });
        m_timer.start();
    }

private:
    std::function<void(QWidget *)> m_step;
    QTimer m_timer;
};

void postClick(QWidget *w)
{
    QTimer::singleShot(0, w, [w] { QTest::mouseClick(w, Qt::LeftButton); });
}

void insertData(TestServer &server)
{
    // Every note row: the company, its key prefix, how many, days spread
    // from the first day, and the XML document's size.
    auto notes = [](const QString &cnpj, char keyPad, int count, const char *firstDay, int days, int xmlBytes) {
        return QStringLiteral("INSERT INTO tavrel.DETALHE_NOTA (CNPJ, CHAVE, VALOR, TIPO, DATA, HORA, PROTOCOLO, NUMERO, RECIBO, XML)"
                              " SELECT '%1', CONCAT('%2', LPAD(seq, 43, '0')), CONCAT(seq MOD 5000, ',', LPAD(seq MOD 100, 2, '0')),"
                              " 'APROVADA', DATE('%4') + INTERVAL (seq MOD %5) DAY, SEC_TO_TIME(seq MOD 86400),"
                              " LPAD(seq, 15, '1'), LPAD(seq, 6, '0'), LPAD(seq, 15, '2'),"
                              " CONCAT('<nfeProc>', REPEAT('x', %6), '</nfeProc>') FROM seq_1_to_%3")
            .arg(cnpj, QString(QLatin1Char(keyPad)))
            .arg(count)
            .arg(QLatin1String(firstDay))
            .arg(days)
            .arg(xmlBytes);
    };
    server.execAll({
        QStringLiteral("INSERT INTO tavrel.ORVANE (id_codigo, LOGIN, SENHA, NOME_CONTADOR, ESCRITORIO, CPF, CNPJ, SITUACAO)"
                       " VALUES (1, '%1', '%2', 'Contador Bench', 'Escritório Bench', '123.456.789-09',"
                       " '11.222.333/0001-81', 'ATIVO')")
            .arg(kLogin, kPassword),
        QStringLiteral("INSERT INTO tavrel.CADASTRO (CNPJ_CPF, NOME_CLIENTE, FONE, ENDERECO, CIDADE, UF) VALUES"
                       " ('%1', 'Busca', '(48) 3333-0001', 'Rua A', 'Florianópolis', 'SC'),"
                       " ('%2', 'Relatório', '(48) 3333-0002', 'Rua B', 'Florianópolis', 'SC'),"
                       " ('%3', 'Exportação', '(48) 3333-0003', 'Rua C', 'Florianópolis', 'SC'),"
                       " ('%4', 'Lote', '(48) 3333-0004', 'Rua D', 'Florianópolis', 'SC')")
            .arg(kSearchCompany, kReportCompany, kExportCompany, kBatchCompany),
        QStringLiteral("INSERT INTO tavrel.CADASTRO (CNPJ_CPF, NOME_CLIENTE, FONE)"
                       " SELECT CONCAT('90.', LPAD(seq, 3, '0'), '.000/0001-', LPAD(seq MOD 100, 2, '0')),"
                       " CONCAT('Empresa ', seq), '(48) 3333-9999' FROM seq_1_to_%1")
            .arg(kCompanies - 4),
        "INSERT INTO tavrel.VINCULO (id_contador, CNP_EMPRESA) SELECT 1, CNPJ_CPF FROM tavrel.CADASTRO",
        notes(kSearchCompany, '4', kSearchNotes, "2026-01-01", 365, 8192),
        notes(kReportCompany, '5', kReportNotes, "2026-12-01", 30, 16),
        notes(kExportCompany, '6', kExportNotes, "2026-01-01", 365, 16),
        notes(kBatchCompany, '7', kBatchNotes, "2026-01-01", 365, 8192),
    });
}

// The sign-in through its window, typed and clicked, with an address-echo
// service that answers only after 2 s.
void signIn(FakeHttp &echo)
{
    echo.setAnswer({200, "OK", "text/plain", "200.1.2.3", kEchoDelayMs});
    TFrmLogin login;
    login.show();
    QApplication::setActiveWindow(&login);
    if (!QTest::qWaitForWindowExposed(&login))
        qFatal("the sign-in window did not show");
    login.cxtxtdtLogin->setFocus();
    QTest::keyClicks(QApplication::focusWidget(), kLogin);
    login.cxtxtdtSenha->setFocus();
    QTest::keyClicks(QApplication::focusWidget(), kPassword);
    settle();
    boxes->clear();
    meter->restart();
    QTest::mouseClick(login.btnSpbLogin, Qt::LeftButton);
    waitUntil("the sign-in", [&] { return dm->Logado && !login.isVisible(); });
    print(QStringLiteral("sign-in, echo answering after %1 s").arg(kEchoDelayMs / 1000), meter->stop());
    checkBoxes("sign-in");
    if (echo.requestCount() != 1)
        qFatal("sign-in: the echo service was asked %d times", echo.requestCount());
    echo.setAnswer({200, "OK", "text/plain", "200.1.2.3"});
}

void choose(TfrmPrincipal &main, const QString &cnpj)
{
    if (!Session::chooseCompany(&main, cnpj) || main.CnpjEmpresa != cnpj)
        qFatal("could not choose %s", qPrintable(cnpj));
}

// Clicks "Pesquisar" for the whole year and waits for the result's text.
GapMeter::Figures search(TfrmPrincipal &main, int expected)
{
    main.DateEdit1->setDate(QDate(2026, 1, 1));
    main.DateEdit2->setDate(QDate(2026, 12, 31));
    settle();
    boxes->clear();
    bool opened = false;
    const auto c = QObject::connect(dm->ClientDataSet, &DataSet::opened, [&opened] { opened = true; });
    meter->restart();
    QTest::mouseClick(main.cxButton1, Qt::LeftButton);
    waitUntil("the search", [&] {
        return opened && main.Panel1->isHidden()
            && main.StatusBar1->panel(1)->text().startsWith(QStringLiteral(" Busca Efetuada"));
    });
    const GapMeter::Figures f = meter->stop();
    QObject::disconnect(c);
    checkBoxes("search");
    if (dm->ClientDataSet->recordCount() != expected)
        qFatal("search listed %d notes, not %d", dm->ClientDataSet->recordCount(), expected);
    return f;
}

void benchSearch(TfrmPrincipal &main)
{
    choose(main, kSearchCompany);
    // Several runs after an unmeasured one that warms the server's caches:
    // the total is compared between versions, so its median; the gap is the
    // worst of them.
    search(main, kSearchNotes);
    dm->ClientDataSet->close();
    QList<double> totals;
    QStringList runs;
    GapMeter::Figures worst{0, 0, 0};
    for (int run = 0; run < kSearchRuns; ++run) {
        const GapMeter::Figures f = search(main, kSearchNotes);
        totals << f.totalMs;
        runs << QStringLiteral("%1/%2@%3").arg(f.totalMs, 0, 'f', 0).arg(f.longestGapMs, 0, 'f', 0).arg(f.gapEndMs, 0, 'f', 0);
        if (f.longestGapMs > worst.longestGapMs)
            worst = f;
        dm->ClientDataSet->close();
    }
    std::sort(totals.begin(), totals.end());
    const double median = totals.at(kSearchRuns / 2);
    // The gap's place is within its own run, whose total may differ.
    print(QStringLiteral("search of %1 notes with 8 KB XML").arg(kSearchNotes), {worst.longestGapMs, median, worst.gapEndMs});
    out << "  search total, click to result shown: " << QString::number(median, 'f', 0) << " ms (median of " << kSearchRuns
        << " runs; total/longest gap@its end of each: " << runs.join(QStringLiteral(", ")) << " ms)\n";
    out.flush();
}

void benchRefresh(TfrmPrincipal &main)
{
    settle();
    boxes->clear();
    meter->restart();
    QTest::mouseClick(main.SpeedButton1, Qt::LeftButton);
    waitUntil("the company refresh", [] { return boxAnswered(QStringLiteral("Consulta Efetuada Com Sucesso!")); });
    print(QStringLiteral("company refresh, %1 linked companies").arg(kCompanies), meter->stop());
    checkBoxes("company refresh", QStringLiteral("Consulta Efetuada Com Sucesso!"));
    if (dm->qryEmpresa->recordCount() != kCompanies)
        qFatal("company refresh listed %d companies", dm->qryEmpresa->recordCount());
}

// F3 opens the report window; "Relatório" for December, "Salvar" in the
// preview as PDF, then "Fechar" on the preview and on the window.
void benchReport(TfrmPrincipal &main)
{
    choose(main, kReportCompany);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("relatorio.pdf"));
    QPointer<TfrmRelatorio> form;
    bool reportClicked = false;
    bool saveClicked = false;
    bool nameGiven = false;
    bool previewClosed = false;
    bool formClosed = false;
    int pages = 0;
    double previewShownMs = 0;
    double pdfWrittenMs = 0;
    ModalDriver driver([&](QWidget *w) {
        if (auto *f = qobject_cast<TfrmRelatorio *>(w)) {
            if (!reportClicked) {
                reportClicked = true;
                form = f;
                f->DateEdit1->setDate(QDate(2026, 12, 1));
                f->DateEdit2->setDate(QDate(2026, 12, 31));
                postClick(f->cxButton3);
            } else if (previewClosed && !formClosed && f->Panel1->isHidden()) {
                formClosed = true;
                postClick(f->cxButton4);
            }
        } else if (auto *p = qobject_cast<ReportPreview *>(w)) {
            if (!saveClicked) {
                saveClicked = true;
                previewShownMs = meter->elapsedMs();
                pages = p->pageCount();
                postClick(p->btnSalvar);
            } else if (nameGiven && !previewClosed && QFileInfo(pdf).size() > 0) {
                previewClosed = true;
                pdfWrittenMs = meter->elapsedMs();
                postClick(p->btnFechar);
            }
        } else if (auto *d = qobject_cast<QFileDialog *>(w)) {
            if (!nameGiven) {
                nameGiven = true;
                d->setDirectory(dir.path());
                d->selectFile(QFileInfo(pdf).fileName());
                QMetaObject::invokeMethod(d, "accept");
            }
        }
    });
    settle();
    boxes->clear();
    QApplication::setActiveWindow(&main);
    main.cxgrd1->setFocus();
    meter->restart();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3);
    waitUntil("the report", [&] { return formClosed && (!form || !form->isVisible()); });
    print(QStringLiteral("report of %1 rows, preview and PDF save").arg(kReportNotes), meter->stop());
    checkBoxes("report");
    // Seen by the driver's 10 ms rounds, so up to 10 ms late.
    out << "  (" << pages << " pages; preview seen after " << QString::number(previewShownMs, 'f', 0)
        << " ms, PDF of " << QFileInfo(pdf).size() / 1024 << " KB seen after " << QString::number(pdfWrittenMs, 'f', 0)
        << " ms)\n";
    out.flush();
}

// The grid export ("Salvar Consulta") of the whole list in each format.
void benchExport(TfrmPrincipal &main)
{
    choose(main, kExportCompany);
    search(main, kExportNotes);
    QTemporaryDir dir;
    QString answer;
    FileDialogs::setTestAnswer([&answer](const FileDialogs::SaveRequest &) { return answer; });
    const struct
    {
        QRadioButton *button;
        const char *suffix;
    } formats[] = {{main.RadioButton3, "xls"}, {main.RadioButton4, "html"}, {main.rb3, "txt"}};
    for (const auto &format : formats) {
        QTest::mouseClick(format.button, Qt::LeftButton);
        if (!format.button->isChecked())
            qFatal("export: the %s option was not chosen", format.suffix);
        answer = dir.filePath(QStringLiteral("notas.") + QLatin1String(format.suffix));
        settle();
        boxes->clear();
        meter->restart();
        QTest::mouseClick(main.cxButton4, Qt::LeftButton);
        waitUntil("the export", [] { return boxAnswered(QStringLiteral("Arquivo Salvo com Sucesso em")); });
        const GapMeter::Figures f = meter->stop();
        checkBoxes("export", QStringLiteral("Arquivo Salvo com Sucesso em"));
        print(QStringLiteral("export of %1 rows to .%2").arg(kExportNotes).arg(QLatin1String(format.suffix)), f);
        out << "  (" << QFileInfo(answer).size() / 1024 << " KB)\n";
        out.flush();
    }
    FileDialogs::setTestAnswer({});
    dm->ClientDataSet->close();
}

// A header clicked twice (one sort each way), a grouping by day and a
// filter on the value, on the export's list.
void benchGrid(TfrmPrincipal &main)
{
    choose(main, kExportCompany);
    search(main, kExportNotes);
    DataGrid *grid = main.cxgrd1;
    QHeaderView *header = grid->header();
    for (const char *caption : {"Valor", "Data"}) {
        const int column = grid->columnOf(QString::fromLatin1(caption));
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 3, header->height() / 2);
        for (const char *way : {"ascending", "descending"}) {
            settle();
            meter->restart();
            QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            const GapMeter::Figures f = meter->stop();
            print(QStringLiteral("sort of %1 rows by %2, %3 (header click)").arg(kExportNotes).arg(QLatin1String(caption), QLatin1String(way)), f);
        }
    }
    settle();
    meter->restart();
    grid->groupBy(grid->columnOf(QStringLiteral("Data")));
    print(QStringLiteral("group of %1 rows by Data").arg(kExportNotes), meter->stop());
    settle();
    meter->restart();
    grid->ungroup(grid->columnOf(QStringLiteral("Data")));
    print(QStringLiteral("ungroup of %1 rows").arg(kExportNotes), meter->stop());
    ColumnFilter f;
    f.first.op = FilterOp::Greater;
    f.first.value = QVariant::fromValue(Decimal(250000, 2));
    f.first.text = QStringLiteral("2.500,00");
    settle();
    meter->restart();
    grid->setColumnFilter(grid->columnOf(QStringLiteral("Valor")), f);
    print(QStringLiteral("filter of %1 rows by Valor > 2.500,00").arg(kExportNotes), meter->stop());
    settle();
    meter->restart();
    grid->clearFilter();
    print(QStringLiteral("filter cleared on %1 rows").arg(kExportNotes), meter->stop());
    dm->ClientDataSet->close();
}

// "Salvar XML", the folder typed, then the save picture.
void benchBatch(TfrmPrincipal &main)
{
    choose(main, kBatchCompany);
    search(main, kBatchNotes);
    QTemporaryDir dir;
    QStringList opened;
    Shell::setTestOpener([&opened](const QString &path) { opened << path; });
    QTest::mouseClick(main.cxButton5, Qt::LeftButton);
    if (!main.Panel3->isVisible())
        qFatal("batch: the folder panel did not open");
    QLineEdit *edit = main.DirectoryEdit1->lineEdit();
    edit->clear();
    QTest::keyClicks(edit, dir.path());
    settle();
    boxes->clear();
    meter->restart();
    QTest::mouseClick(main.Image5, Qt::LeftButton);
    waitUntil("the batch", [&] {
        return boxAnswered(QStringLiteral("Arquivos XML Salvo com Sucesso!")) && main.Panel1->isHidden();
    });
    const GapMeter::Figures f = meter->stop();
    print(QStringLiteral("batch XML save of %1 notes").arg(kBatchNotes), f);
    // The floor: as many files of the same size, each opened, written with
    // one fwrite and closed, into one folder.
    QTemporaryDir floorDir;
    const QByteArray bytes = QByteArray("<nfeProc>") + QByteArray(8192, 'x') + QByteArray("</nfeProc>");
    QElapsedTimer floorClock;
    floorClock.start();
    for (int i = 0; i < kBatchNotes; ++i) {
        FILE *file = std::fopen(qPrintable(floorDir.filePath(QStringLiteral("%1-Nfe.xml").arg(i))), "wb");
        if (!file)
            qFatal("batch floor: cannot write");
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file);
        std::fclose(file);
    }
    const double floorMs = double(floorClock.nsecsElapsed()) / 1e6;
    out << "  " << QString::number(kBatchNotes * 1000.0 / std::max(f.totalMs, 1.0), 'f', 0)
        << " notes a second; the same files written with one fwrite each: "
        << QString::number(kBatchNotes * 1000.0 / std::max(floorMs, 1e-3), 'f', 0) << " a second ("
        << QString::number(f.totalMs / std::max(floorMs, 1e-3), 'f', 1) << "x)\n";
    out.flush();
    checkBoxes("batch", QStringLiteral("Arquivos XML Salvo com Sucesso!"));
    Shell::setTestOpener({});
    const int written = int(filesUnder(dir.path(), false).size());
    if (written != kBatchNotes)
        qFatal("batch wrote %d files", written);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QElapsedTimer whole;
    whole.start();
    TestServer server;
    server.start();
    server.resetSchema();
    insertData(server);
    FakeHttp echo;
    server.writeSettings({{"network/echo_host", QString::fromLatin1(echo.hostPort())},
                          {"xml/pausa_ms", qEnvironmentVariable("TAVREL_BENCH_PAUSE", QStringLiteral("100"))}});
    dm = new Tdm(&app);
    boxes = new BoxAnswerer;
    meter = new GapMeter;
    out << "longest gap between ticks of a 10 ms timer on the GUI thread, per step\n";
    out.flush();

    signIn(echo);
    {
        TfrmPrincipal main;
        main.show();
        if (!QTest::qWaitForWindowExposed(&main))
            qFatal("the main window did not show");
        benchSearch(main);
        benchRefresh(main);
        benchReport(main);
        benchExport(main);
        benchGrid(main);
        benchBatch(main);
    }
    delete meter;
    delete boxes;
    out << "whole run " << whole.elapsed() / 1000 << " s\n";
    return 0;
}
