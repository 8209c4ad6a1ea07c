// The issued-notes report window against a real MariaDB: criteria and
// their messages, the rows it lists, totals and count, the preview and the
// saved files read back, and its failures.

#include "BandReport.h"
#include "BoxAnswerer.h"
#include "BusyAnimation.h"
#include "CachedDataSet.h"
#include "Clicks.h"
#include "DateEdit.h"
#include "FakeHttp.h"
#include "LookupComboBox.h"
#include "ReportExport.h"
#include "ReportPreview.h"
#include "SqlQuery.h"
#include "Session.h"
#include "TestServer.h"
#include "tst_report_support.h"
#include "untDm.h"
#include "untLogin.h"
#include "untPrincipal.h"
#include "untRelNotas.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace ReportTest;

namespace {

// The company most seeded notes belong to, and the one init() selects in the main window, so the
// report is expected to list this company's rows. note() uses it unless another CNPJ is passed.
const QString kCompany = QStringLiteral("11.111.111/0001-11");
// A second company linked to the same accountant. Its one note, X1, is approved and dated today,
// so it would show up in the lists and totals if the report did not filter by company.
const QString kOther = QStringLiteral("22.222.222/0001-22");
// The company line of the title band. The trailing "Um" is the NOME_CLIENTE that init() stores for
// kCompany, so the two texts must change together.
const QString kRunTitle = QStringLiteral("Notas Fiscais Eletrônicas - Empresa: 11.111.111/0001-11 - Um");
// Column titles in print order. The positions the tests read from a detail line follow this order:
// 1 is the value, 2 the status, 6 the number.
const QStringList kHeaders{"Chave", "Valor(R$)", "Tipo", "Data", "Hora", "Protocolo", "Numero", "Recibo"};

// Dates are offsets from today, negative for the past, so the seeded rows keep their place
// relative to the window's default period of -7 to 0 on whatever day the tests run.
QDate day(int offset) { return QDate::currentDate().addDays(offset); }
// Uses the default locale's short format, which is how the detail lines print the date.
// periodLine() uses a fixed format instead, so the two are not interchangeable.
QString shortDate(int offset) { return QLocale().toString(day(offset), QLocale::ShortFormat); }

// One note row: key, value text, status, day offset, time, number, receipt.
QString note(const QString &chave, const QString &valor, const char *tipo, int offset, const char *hora,
             const char *numero, const char *recibo, const QString &cnpj = kCompany)
{
    // The order of the values must match kCols. The value text is used twice: "1234,5" fills VALOR
    // and also gives the protocol "P1234,5", so each row's protocol can be foreseen. Texts go
    // between the quotes unescaped, so arguments must not contain an apostrophe.
    return QStringLiteral("('%1', '%2', '%3', '%4', '%5', '%6', 'P%3', '%7', '%8', 0x3c78)")
        .arg(cnpj, chave, valor, QLatin1String(tipo), day(offset).toString(Qt::ISODate), QLatin1String(hora),
             QLatin1String(numero), QLatin1String(recibo));
}

// Shared by the inserts into DETALHE_NOTA and DETALHE_NOTA_NFCE; both take the tuples that note()
// builds.
const QString kCols = QStringLiteral("(CNPJ, CHAVE, VALOR, TIPO, DATA, HORA, PROTOCOLO, NUMERO, RECIBO, XML)");

// The keys listed by a prepared report, in print order.
QStringList keysOf(const ReportModel::Document &doc)
{
    // A key is recognised by its place and shape: a text of column 0 made of one capital letter
    // and then digits. "T1" and "M0999" qualify, while "Chave" and "Total" do not. New fixture
    // keys must keep this shape or they will be missing from the result.
    QStringList keys;
    for (const ReportModel::Page &page : doc.pages)
        for (const ReportModel::Text &t : page.texts)
            if (t.column == 0 && QRegularExpression(QStringLiteral("^[A-Z]\\d+$")).match(t.text).hasMatch())
                keys << t.text;
    // Repeated keys are kept, so comparing this list with the expected one also catches a row
    // printed twice.
    return keys;
}

// Paper and bands as the report lays them out, in pixels of 1/96 inch.
constexpr qreal kMargin = 5 * 96 / 25.4;

// The line the title band prints for a run.
QString periodLine(const QDate &from, const QDate &to, const QString &status)
{
    // Must match the printed line character for character, including the dash, since the tests
    // look for a text equal to it. The status is the bare word, "AUTORIZADAS", without the "NOTAS
    // " of the combo box.
    return QStringLiteral("Período: %1 a %2 — Situação: %3")
        .arg(from.toString(QStringLiteral("dd/MM/yyyy")), to.toString(QStringLiteral("dd/MM/yyyy")), status);
}

// The line of texts whose first text is `first`, on any page.
QStringList lineStarting(const ReportModel::Document &doc, const QString &first)
{
    // Texts count as one line when their tops lie about a pixel from the top of the text found.
    // The first match in page order wins, so a key that occurred twice would give its first line.
    for (const ReportModel::Page &page : doc.pages)
        for (const ReportModel::Text &t : page.texts)
            if (t.text == first)
                return textsBetween(page, t.box.top() - 1, t.box.top() + 1);
    // An absent line gives an empty list. Callers then read cells with value(n), which yields an
    // empty string instead of failing on the index, so the comparison reports the missing line.
    return {};
}

} // namespace

// Drives the report window as a user would and checks what it prints. For each test, and each data
// row of it, init() rebuilds the database, opens the main window on kCompany and shows a fresh
// report window; cleanup() destroys both. Most tests set the criteria, call report() to click
// "Relatório", and then look at the document captured from the preview and at the message boxes
// that m_boxes gathered. The server, the box answerer and the echo server live for the whole run.
class TestReport : public QObject
{
    Q_OBJECT
    TestServer m_server;
    // Stands in for the address lookup: init() writes its host and port into the settings as
    // network/echo_host and gives it a fixed answer.
    FakeHttp m_echo;
    // Holds the message boxes met since the last clear(). Tests count them, so it must be cleared
    // after any step whose boxes are not under test.
    BoxAnswerer *m_boxes = nullptr;
    TfrmPrincipal *m_main = nullptr;
    // A guarded pointer, because the window deletes itself when closed. It turns null then, which
    // closing() waits for and which lets cleanup() delete it without checking.
    QPointer<TfrmRelatorio> m_form;
    QTemporaryDir m_dir;

    // What one click on "Relatório" led to. If no preview opened, both flags stay false and the
    // document stays empty.
    struct Run
    {
        bool previewed = false;
        // Whether the busy panel was still showing while the preview was open; after the run the
        // tests expect it hidden.
        bool busyWhilePreviewed = false;
        ReportModel::Document doc;
    };

    // Clicks "Relatório"; a preview that opens is looked at and closed.
    Run report()
    {
        Run run;
        // The watcher has to exist before the click, because the preview is modal and the click
        // does not return until it is closed. Other widgets it reports are passed over, so message
        // boxes are left to m_boxes.
        ModalWatcher watcher([&](QWidget *w) {
            auto *preview = qobject_cast<ReportPreview *>(w);
            if (!preview)
                return;
            run.previewed = true;
            run.busyWhilePreviewed = m_form->Panel1->isVisible();
            // Taken before the preview is rejected, as the tests read the document after the
            // preview has closed.
            run.doc = held(preview->document());
            // Closing the preview is what lets the click below return.
            preview->reject();
        });
        QTest::mouseClick(m_form->cxButton3, Qt::LeftButton);
        return run;
    }

    // Sets the dates directly, without going through the mask. Tests about what a person types use
    // typeInto() instead.
    void setPeriod(int from, int to)
    {
        m_form->DateEdit1->setDate(day(from));
        m_form->DateEdit2->setDate(day(to));
    }

    // Clicks into the field and types over it, digit by digit, as a person
    // fills the mask: "31022026" shows as 31/02/2026.
    void typeInto(DateEdit *field, const QString &digits)
    {
        QLineEdit *edit = field->lineEdit();
        // Keyboard focus belongs to the active window, so the field's window is made active before
        // the click and the focus check.
        QApplication::setActiveWindow(field->window());
        QTest::mouseClick(edit, Qt::LeftButton);
        // A failed check here leaves this helper, not the calling test; the test is marked as
        // failed but its next statements still run.
        QCOMPARE(QApplication::focusWidget(), edit);
        // Select all and Backspace empty the mask, and Home puts the cursor at its first position.
        // Without Home the digits could start in the middle, and "31022026" would not fill day,
        // month and year in that order.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClick(edit, Qt::Key_Home);
        QTest::keyClicks(edit, digits);
    }

    // Picks the status from the open list with the mouse.
    void chooseStatus(int index)
    {
        QComboBox *combo = m_form->ComboBox1;
        // Nothing to pick when the status is already current; the list is not opened at all.
        if (combo->currentIndex() == index)
            return;
        QTest::mouseClick(combo, Qt::LeftButton);
        QTRY_VERIFY(combo->view()->isVisible());
        // An open list ignores a release as quick as a double click.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        QAbstractItemView *view = combo->view();
        const QModelIndex item = view->model()->index(index, combo->modelColumn());
        // The click goes to the viewport because an item view receives its mouse events there, and
        // visualRect() is in the viewport's coordinates.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(item).center());
        QTRY_COMPARE(combo->currentIndex(), index);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_server.start();
        dm = new Tdm(this);
        // Created once, before any window is shown, and deleted in cleanupTestCase().
        m_boxes = new BoxAnswerer;
    }

    void cleanupTestCase() { delete m_boxes; }

    void init()
    {
        m_server.start(); // again after a test that killed it
        // Each test starts from an empty schema, so rows added or tables dropped by one test do
        // not reach the next.
        m_server.resetSchema();
        // Each row has a purpose. T1, T2, Y1 and B1 are the approved notes of the default period;
        // B1's value "abc" does not convert. T3 is cancelled, and Y2 is "Cancelada" in mixed case,
        // which must not match. O1 is eight days old, one day outside the default period. X1
        // belongs to the other company, and C1 and C2 are in the NFC-e table, which this report
        // does not read.
        m_server.execAll({
            "INSERT INTO tavrel.ORVANE (id_codigo, LOGIN, SENHA, NOME_CONTADOR, ESCRITORIO, SITUACAO) VALUES"
            " (1, 'JOAO', 'S1', 'João', 'Alfa', 'ATIVO')",
            QStringLiteral("INSERT INTO tavrel.CADASTRO (CNPJ_CPF, NOME_CLIENTE) VALUES ('%1', 'Um'), ('%2', 'Dois')")
                .arg(kCompany, kOther),
            QStringLiteral("INSERT INTO tavrel.VINCULO (id_contador, CNP_EMPRESA) VALUES (1, '%1'), (1, '%2')").arg(kCompany, kOther),
            QStringLiteral("INSERT INTO tavrel.DETALHE_NOTA ") + kCols + QStringLiteral(" VALUES ")
                + QStringList{note("T1", "1234,5", "APROVADA", 0, "09:00:00", "000123", "R1"),
                              note("T2", "9,9", "APROVADA", 0, "15:30:00", "000124", "-"),
                              note("T3", "100", "CANCELADA", 0, "12:00:00", "000125", "R3"),
                              note("Y1", "0,01", "APROVADA", -1, "23:59:59", "7", "R4"),
                              note("Y2", "50,00", "Cancelada", -1, "08:00:00", "8", "R5"),
                              note("B1", "abc", "APROVADA", -2, "08:00:00", "9", "R6"),
                              note("O1", "1,00", "APROVADA", -8, "10:00:00", "10", "R7"),
                              note("X1", "2,00", "APROVADA", 0, "10:00:00", "11", "R8", kOther)}
                      .join(u','),
            QStringLiteral("INSERT INTO tavrel.DETALHE_NOTA_NFCE ") + kCols + QStringLiteral(" VALUES ")
                + note("C1", "3,5", "APROVADA", 0, "11:00:00", "000001", "R9") + u','
                + note("C2", "4,5", "CANCELADA", 0, "11:00:00", "000002", "R10"),
        });
        // The settings and the answer are in place before the main window is shown, so that
        // nothing at startup uses another echo host.
        m_server.writeSettings({{"network/echo_host", QString::fromLatin1(m_echo.hostPort())}});
        m_echo.setAnswer({200, "OK", "text/plain", "1.2.3.4"});
        m_main = Session::showMainForJoao();
        QVERIFY(m_main);
        QVERIFY(Session::chooseCompany(m_main, kCompany));
        QCOMPARE(m_main->CnpjEmpresa, kCompany);
        // Closed on purpose: afterwards an open data set means that the run under test reached its
        // query, and a closed one that it stopped before.
        dm->ClientDataSet3->close();

        // The program-wide reference is set as well as m_form, because several tests check that
        // destroying the window empties it.
        frmRelatorio = new TfrmRelatorio();
        m_form = frmRelatorio;
        m_form->show();
        m_form->activateWindow();
        // The focus and keyboard checks need the window to be active, not merely visible.
        QVERIFY(QTest::qWaitForWindowActive(m_form));
        // Drops any boxes from login and from choosing the company, so the tests count their own
        // from zero.
        m_boxes->clear();
    }

    void cleanup()
    {
        // Already null after closing(), where the window has deleted itself; deleting null does
        // nothing. The report window goes before the main window.
        delete m_form;
        QVERIFY(!frmRelatorio);
        delete m_main;
        m_main = nullptr;
    }

    // Pins the look of the window before any input: texts, sizes, the default period of the last
    // seven days up to today, the hidden busy panel, the object names and the Tab order.
    void windowAsOpened()
    {
        TfrmRelatorio *f = m_form;
        QCOMPARE(f->objectName(), QStringLiteral("frmRelatorio"));
        QCOMPARE(f->windowTitle(), QStringLiteral("Relação de Notas Fiscais"));
        QCOMPARE(f->size(), QSize(385, 192));
        QVERIFY(f->isModal());
        QVERIFY(f->testAttribute(Qt::WA_DeleteOnClose));
        QCOMPARE(f->GroupBox1->title(), QStringLiteral("Detalhamento"));
        QCOMPARE(f->Label3->text(), QStringLiteral("Situação da Nota Fiscal Eletrônica"));
        QCOMPARE(f->Label1->text(), QStringLiteral("Data Inicial"));
        QCOMPARE(f->Label2->text(), QStringLiteral("Data Final"));
        QStringList items;
        for (int i = 0; i < f->ComboBox1->count(); ++i)
            items << f->ComboBox1->itemText(i);
        QCOMPARE(items, (QStringList{"NOTAS AUTORIZADAS", "NOTAS CANCELADAS"}));
        QCOMPARE(f->ComboBox1->currentIndex(), 0);
        QCOMPARE(f->DateEdit1->date(), day(-7));
        QCOMPARE(f->DateEdit2->date(), day(0));
        QCOMPARE(f->cxButton3->text(), QStringLiteral("Relatório"));
        QCOMPARE(f->cxButton4->text(), QStringLiteral("Fechar"));
        QCOMPARE(f->cxButton3->size(), QSize(75, 25));
        QVERIFY(f->cxButton3->geometry().right() < f->cxButton4->geometry().left());
        QVERIFY(f->Panel1->isHidden());
        QCOMPARE(f->Panel1->size(), QSize(254, 103));
        QCOMPARE(f->RxGIFAnimator1->size(), QSize(250, 100));
        QCOMPARE(f->RLReport1->objectName(), QStringLiteral("RLReport1"));
        QCOMPARE(f->RLBand9->objectName(), QStringLiteral("RLBand9"));
        QCOMPARE(f->RLDBText5->objectName(), QStringLiteral("RLDBText5"));

        // Focus order: start, "Relatório", end, "Fechar", status.
        f->DateEdit1->setFocus();
        QStringList order;
        for (int i = 0; i < 5; ++i) {
            QWidget *w = QApplication::focusWidget();
            // The widget with the focus may be an inner part, such as a date field's line edit.
            // The loop climbs to the date field itself or to a direct child of GroupBox1, whose
            // name is then recorded.
            while (w && w->objectName() != u"DateEdit1" && w->objectName() != u"DateEdit2" && w->parentWidget() != f->GroupBox1)
                w = w->parentWidget();
            order << (w ? w->objectName() : QString());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(order, (QStringList{"DateEdit1", "cxButton3", "DateEdit2", "cxButton4", "ComboBox1"}));
    }

    // The value is the object name of the widget that gets Esc, except "Fechar", which stands for
    // a click on that button.
    void closing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Esc in the start date") << "DateEdit1";
        QTest::newRow("Esc in the status list") << "ComboBox1";
        QTest::newRow("Esc on a button") << "cxButton3";
        QTest::newRow("Fechar") << "Fechar";
    }
    void closing()
    {
        QFETCH(QString, how);
        if (how == u"Fechar") {
            QTest::mouseClick(m_form->cxButton4, Qt::LeftButton);
        } else {
            QWidget *target = m_form->findChild<QWidget *>(how);
            QVERIFY(target);
            target->setFocus();
            // Sent to the widget that really has the focus, which can be a child of the target, so
            // the key must find its way up to the window as it would for a user.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        }
        // The window frees itself and empties the program-wide reference.
        QTRY_VERIFY(m_form.isNull());
        QVERIFY(!frmRelatorio);
        QVERIFY(m_boxes->boxes.isEmpty());
    }

    // One row per criterion that stops the run. The start is checked before the end, so with both
    // empty the one message is about the start. Messages are compared whole and must be spelled
    // exactly as the program shows them.
    void checksStopTheRun_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("message");
        const QString today = shortDate(0);
        const QString mask = QStringLiteral("  /  /    ");
        QTest::newRow("start empty") << "" << today << "Data Inicial Inválida!";
        QTest::newRow("start empty mask") << mask << today << "Data Inicial Inválida!";
        QTest::newRow("end empty") << today << "" << "Data Final Inválida!";
        QTest::newRow("end empty mask") << today << mask << "Data Final Inválida!";
        QTest::newRow("both empty") << mask << "" << "Data Inicial Inválida!";
        QTest::newRow("end a day before start") << today << shortDate(-1) << "Data Iicial Maior que Data Final!";
    }
    void checksStopTheRun()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, message);
        m_form->DateEdit1->setText(start);
        m_form->DateEdit2->setText(end);
        const Run run = report();
        QVERIFY(!run.previewed);
        QCOMPARE(m_boxes->boxes.size(), 1);
        QCOMPARE(m_boxes->boxes[0].title, QStringLiteral("Aviso"));
        QCOMPARE(m_boxes->boxes[0].text, message);
        // init() left the data set closed, so this shows that the check stopped the run before the
        // query.
        QVERIFY(!dm->ClientDataSet3->isOpen());
        QVERIFY(m_form->Panel1->isHidden());
        // An emptied field shows its empty mask.
        const QString mask = QStringLiteral("  /  /    ");
        // Only an emptied field changes its text, to the blank mask; other input must still be
        // there after the message.
        QCOMPARE(m_form->DateEdit1->text(), start.isEmpty() ? mask : start);
        QCOMPARE(m_form->DateEdit2->text(), end.isEmpty() ? mask : end);
    }

    // Statuses match exactly; the NF-e table only, whatever the main window
    // shows; the company and the period of the criteria.
    void rowsListed_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("total");
        QTest::addColumn<QString>("count");
        // Newest first, by date and then time: T2 at 15:30, T1 at 09:00, then Y1 and B1. The total
        // is 1234,50 + 9,90 + 0,01, with B1 counting as zero but still among the four rows.
        QTest::newRow("authorised") << 0 << 0 << -7 << 0 << QStringList{"T2", "T1", "Y1", "B1"} << "1.244,41" << "004";
        QTest::newRow("authorised, main window on NFC-e") << 0 << 1 << -7 << 0 << QStringList{"T2", "T1", "Y1", "B1"}
                                                          << "1.244,41" << "004";
        // Y2 also lies in the period, but its status is "Cancelada", so T3 alone is listed.
        QTest::newRow("cancelled") << 1 << 0 << -7 << 0 << QStringList{"T3"} << "100,00" << "001";
        QTest::newRow("cancelled, main window on NFC-e") << 1 << 1 << -7 << 0 << QStringList{"T3"} << "100,00" << "001";
        // Start and end are the same day and its notes are found, so both ends of the period are
        // included.
        QTest::newRow("one day") << 0 << 0 << -1 << -1 << QStringList{"Y1"} << "0,01" << "001";
        // Thirty days bring in O1, worth 1,00: the total goes from 1.244,41 to 1.245,41 and the
        // count from 004 to 005.
        QTest::newRow("longer period") << 0 << 0 << -30 << 0 << QStringList{"T2", "T1", "Y1", "B1", "O1"} << "1.245,41"
                                       << "005";
    }
    void rowsListed()
    {
        QFETCH(int, status);
        QFETCH(int, kind);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, keys);
        QFETCH(QString, total);
        QFETCH(QString, count);
        // Switches the main window between NF-e and NFC-e after the report window is open; the
        // rows expected are the same either way.
        m_main->ComboBox2->setCurrentIndex(kind);
        m_form->ComboBox1->setCurrentIndex(status);
        setPeriod(from, to);
        const Run run = report();
        QVERIFY(m_boxes->boxes.isEmpty());
        QVERIFY(run.previewed);
        QVERIFY(run.busyWhilePreviewed);
        QVERIFY(m_form->Panel1->isHidden());
        QCOMPARE(keysOf(run.doc), keys);
        // The total and the count share one printed line. The count is filled with zeros to three
        // digits.
        QCOMPARE(lineStarting(run.doc, QStringLiteral("Total")), (QStringList{"Total", total, "Total Registros", count}));
        QVERIFY(!lineStarting(run.doc, kRunTitle).isEmpty());
        const QString tipo = status == 0 ? QStringLiteral("APROVADA") : QStringLiteral("CANCELADA");
        for (const QString &k : keys)
            QCOMPARE(lineStarting(run.doc, k).value(2), tipo);
    }

    void detailLine()
    {
        setPeriod(-7, 0);
        const Run run = report();
        QVERIFY(run.previewed);
        // The stored "1234,5" prints with a thousands point and two decimals, while the protocol
        // "P1234,5" is text and stays as stored.
        QCOMPARE(lineStarting(run.doc, QStringLiteral("T1")),
                 (QStringList{"T1", "1.234,50", "APROVADA", shortDate(0), "09:00:00", "P1234,5", "000123", "R1"}));
        // A value that does not convert prints as zero.
        QCOMPARE(lineStarting(run.doc, QStringLiteral("B1")).value(1), QStringLiteral("0,00"));
        // The number as stored, not zero-filled.
        QCOMPARE(lineStarting(run.doc, QStringLiteral("Y1")).value(6), QStringLiteral("7"));
    }

    // Runs the report twice in one window. Sums carried over from the first run would print
    // 2.488,82 and 008 the second time.
    void totalsStartAfreshEachRun()
    {
        const Run first = report();
        const Run second = report();
        QVERIFY(first.previewed && second.previewed);
        QCOMPARE(lineStarting(second.doc, QStringLiteral("Total")), lineStarting(first.doc, QStringLiteral("Total")));
        // The equality above would also hold if neither document had a total line; the count rules
        // that out.
        QCOMPARE(lineStarting(second.doc, QStringLiteral("Total")).value(3), QStringLiteral("004"));
    }

    void thousandRowsOverManyPages()
    {
        QStringList rows;
        // Rows are a minute apart, from M0000 at 00:00:00 to M0999 at 16:39:00, so ordering by
        // time has one possible result. The text is zero-filled to four digits.
        for (int i = 0; i < 1000; ++i)
            rows << note(QStringLiteral("M%1").arg(i, 4, 10, QChar(u'0')), QStringLiteral("1,10"), "APROVADA", -3,
                         qPrintable(QTime(0, 0).addSecs(i * 60).toString(QStringLiteral("HH:mm:ss"))), "1", "R");
        m_server.exec(QStringLiteral("INSERT INTO tavrel.DETALHE_NOTA ") + kCols + QStringLiteral(" VALUES ") + rows.join(u','));
        // No seeded note is three days old, so the period holds the thousand new rows alone.
        setPeriod(-3, -3);
        const Run run = report();
        QVERIFY(run.previewed);
        // 1000 times 1,10. The count has four digits here, so the three-digit filling is a minimum
        // and does not cut it.
        QCOMPARE(lineStarting(run.doc, QStringLiteral("Total")),
                 (QStringList{"Total", "1.100,00", "Total Registros", "1000"}));
        // 29 rows beside the title, then 32 a page.
        QCOMPARE(run.doc.pages.size(), 32);
        QStringList expected;
        // Counts down because the newest time is printed first. Comparing the full list also shows
        // that no row is lost or repeated at a page break.
        for (int i = 999; i >= 0; --i)
            expected << QStringLiteral("M%1").arg(i, 4, 10, QChar(u'0'));
        QCOMPARE(keysOf(run.doc), expected);
        for (int p = 0; p < run.doc.pages.size(); ++p) {
            const QStringList texts = pageTexts(run.doc.pages.at(p));
            // On the first page seven texts of the title band come before the column titles; on
            // later pages the titles come first.
            QVERIFY2(texts.mid(p == 0 ? 7 : 0, kHeaders.size()) == kHeaders, qPrintable(QString::number(p)));
            const qsizetype at = texts.indexOf(QStringLiteral("Página:"));
            QVERIFY(at >= 0);
            QCOMPARE(texts.value(at + 1), QString::number(p + 1));
        }
    }

    // Saves the captured document and reads the file back. The patterns allow any run of blanks
    // between cells, since text extracted from a PDF does not keep the column spacing exactly.
    void pdfReadBack()
    {
        const Run run = report();
        QVERIFY(run.previewed);
        const QString path = m_dir.filePath(QStringLiteral("relatorio.pdf"));
        ReportExport::save(run.doc, ReportExport::Format::Pdf, path);
        QCOMPARE(pdfPageCount(path), 1);
        const QString text = pdfText(path);
        for (const QString &expected : {QStringLiteral("Relação de Notas Emitidas"), kRunTitle, QStringLiteral("Data/Hora:")})
            QVERIFY2(text.contains(expected), qPrintable(expected));
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("Total\\s+1\\.244,41\\s+Total Registros\\s+004"))));
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("Página:\\s+1"))));
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("T1\\s+1\\.234,50\\s+APROVADA"))));
    }

    void xlsReadBack()
    {
        const Run run = report();
        QVERIFY(run.previewed);
        const QString path = m_dir.filePath(QStringLiteral("relatorio.xls"));
        ReportExport::save(run.doc, ReportExport::Format::Xls, path);
        QString error;
        const auto sheets = readXls(path, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(sheets.size(), 1);
        const QList<QStringList> &rows = sheets.first();
        QVERIFY(rows.contains(kHeaders));
        QVERIFY(rows.contains((QStringList{"T2", "9,90", "APROVADA", shortDate(0), "15:30:00", "P9,9", "000124", "-"})));
        // The total line keeps the columns of the grid: empty cells fill the gap, so "Total
        // Registros" falls under "Numero" and the count under "Recibo".
        QVERIFY(rows.contains((QStringList{"Total", "1.244,41", "", "", "", "", "Total Registros", "004"})));
        QCOMPARE(rows.at(2).value(0), kRunTitle);
    }

    // A typed day that the calendar does not have is refused in the field
    // that holds it, before any query; the leave of the field does not make
    // it today.
    void impossibleDateRefused_data()
    {
        // Dates are the eight digits typed, day first. "field" names the date field that must be
        // refused and is empty when the dates are real; "message" is then empty too if a preview
        // is expected.
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("message");
        const QString from = day(-7).toString(QStringLiteral("ddMMyyyy"));
        const QString to = day(0).toString(QStringLiteral("ddMMyyyy"));
        QTest::newRow("31/02 as start") << "31022026" << to << "DateEdit1"
                                        << "Data Inicial inválida: 31/02/2026 não existe no calendário.";
        QTest::newRow("30/02 as end") << from << "30022026" << "DateEdit2"
                                      << "Data Final inválida: 30/02/2026 não existe no calendário.";
        QTest::newRow("32/12 as end") << from << "32122026" << "DateEdit2"
                                      << "Data Final inválida: 32/12/2026 não existe no calendário.";
        // 2026 is not a leap year, so 29/02 does not exist, and the end has day 00 and month 13.
        // The start is the one reported, in a single message.
        QTest::newRow("both impossible") << "29022026" << "00132026" << "DateEdit1"
                                         << "Data Inicial inválida: 29/02/2026 não existe no calendário.";
        // A real day with no notes: the statement runs and finds none.
        QTest::newRow("29/02 of a leap year") << "29022028" << "01032028" << ""
                                              << "Relatório Não Retornou Dados!";
        QTest::newRow("a real period") << from << to << "" << "";
    }
    void impossibleDateRefused()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, field);
        QFETCH(QString, message);
        typeInto(m_form->DateEdit1, start);
        typeInto(m_form->DateEdit2, end);
        // Read before the click, to compare afterwards: neither the move of the focus to the
        // button nor the refusal may alter what was typed.
        const QString shownStart = m_form->DateEdit1->text();
        const QString shownEnd = m_form->DateEdit2->text();
        const Run run = report();
        if (field.isEmpty()) {
            // Both dates exist, so the query must have run, whether or not it found notes.
            QVERIFY(dm->ClientDataSet3->isOpen());
            QCOMPARE(m_boxes->boxes.size(), message.isEmpty() ? 0 : 1);
            if (message.isEmpty()) {
                QVERIFY(run.previewed);
                QCOMPARE(keysOf(run.doc), (QStringList{"T2", "T1", "Y1", "B1"}));
            } else {
                QCOMPARE(m_boxes->boxes[0].text, message);
                QVERIFY(!run.previewed);
            }
            return;
        }
        QVERIFY(!run.previewed);
        QCOMPARE(m_boxes->boxes.size(), 1);
        QCOMPARE(m_boxes->boxes[0].title, QStringLiteral("Aviso"));
        QCOMPARE(m_boxes->boxes[0].text, message);
        QVERIFY(!dm->ClientDataSet3->isOpen());
        QVERIFY(m_form->Panel1->isHidden());
        auto *named = m_form->findChild<DateEdit *>(field);
        QVERIFY(named);
        // The window's focus, which the field has again once the box is gone.
        QCOMPARE(m_form->focusWidget(), named->lineEdit());
        // The fields still show what was typed, not today.
        QCOMPARE(m_form->DateEdit1->text(), shownStart);
        QCOMPARE(m_form->DateEdit2->text(), shownEnd);
        // Compares with the digits themselves as well, so a field that had already changed the
        // date while it was being left would not pass: "31022026" must read 31/02/2026.
        QCOMPARE(m_form->DateEdit1->text(), QStringLiteral("%1/%2/%3").arg(start.mid(0, 2), start.mid(2, 2), start.mid(4)));

        // Put right in the named field, the run goes on with the period typed.
        typeInto(named, day(field == u"DateEdit1" ? -7 : 0).toString(QStringLiteral("ddMMyyyy")));
        // When both dates were impossible, correcting the start leaves the end still wrong, so it
        // is typed again too.
        if (field == u"DateEdit1" && !DateEdit::isDate(m_form->DateEdit2->text()))
            typeInto(m_form->DateEdit2, day(0).toString(QStringLiteral("ddMMyyyy")));
        // Forgets the refusal just checked, so that any box found below comes from the second run.
        m_boxes->clear();
        const Run again = report();
        QVERIFY2(m_boxes->boxes.isEmpty(), qPrintable(m_boxes->boxes.value(0).text));
        QVERIFY(again.previewed);
        QVERIFY(pageTexts(again.doc.pages.first()).contains(periodLine(day(-7), day(0), QStringLiteral("AUTORIZADAS"))));
    }

    // The title band says which period and status the pages cover, in the
    // preview and in every format the preview saves, read back; it shares
    // the band with the other texts without touching any of them.
    void periodAndStatusPrinted_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("word");
        QTest::newRow("NOTAS AUTORIZADAS") << 0 << "AUTORIZADAS";
        QTest::newRow("NOTAS CANCELADAS") << 1 << "CANCELADAS";
    }
    void periodAndStatusPrinted()
    {
        QFETCH(int, status);
        QFETCH(QString, word);
        chooseStatus(status);
        QCOMPARE(m_form->ComboBox1->currentText(), QStringLiteral("NOTAS ") + word);
        // Thirty days back instead of the default seven, so the printed line has to come from the
        // fields and not from the window's initial period.
        typeInto(m_form->DateEdit1, day(-30).toString(QStringLiteral("ddMMyyyy")));
        typeInto(m_form->DateEdit2, day(0).toString(QStringLiteral("ddMMyyyy")));
        const QString expected = periodLine(day(-30), day(0), word);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        ReportModel::Document doc;
        QStringList offered;
        QStringList saved;
        bool previewed = false;
        const QList<ReportExport::FormatInfo> &formats = ReportExport::formats();
        // Index of the format being saved, shared by the loop and the save dialog's watcher. It is
        // set before each click on "Salvar", because the dialog is handled while that click is
        // still running.
        qsizetype saving = -1;
        {
            ModalWatcher watcher([&](QWidget *w) {
                auto *preview = qobject_cast<ReportPreview *>(w);
                if (!preview)
                    return;
                previewed = true;
                doc = held(preview->document());
                // The watcher's own timer does not fire again while this
                // runs: the save dialogs get a watcher of their own.
                ModalWatcher saver([&](QWidget *opened) {
                    auto *dialog = qobject_cast<QFileDialog *>(opened);
                    if (!dialog)
                        return;
                    // A check that fails leaves no dialog open behind it.
                    struct Closer
                    {
                        // The destructor also runs when a QVERIFY2 below returns early. A dialog
                        // left open would keep the click on "Salvar" from returning and hang the
                        // test; one already accepted is no longer visible and is left alone.
                        QFileDialog *box;
                        ~Closer()
                        {
                            if (box->isVisible())
                                box->reject();
                        }
                    } closer{dialog};
                    // The preview's "Salvar": the format picked from the
                    // dialog's list with the keys, the name typed.
                    offered = dialog->nameFilters();
                    // The file name typed has no path, so the dialog must already be in the
                    // temporary directory.
                    dialog->setDirectory(dir.path());
                    const QString file = QStringLiteral("periodo.") + formats.at(saving).suffixes.first();
                    const QString missing = Clicks::saveWithKeys(dialog, formats.at(saving).displayName, file);
                    QVERIFY2(missing.isEmpty(), qPrintable(missing));
                    // Added only after a save that went through, so the number of saved files
                    // checked below shows whether a format failed.
                    saved << dir.filePath(file);
                });
                for (saving = 0; saving < formats.size(); ++saving) {
                    // The save dialog of the previous round took the activation, so the preview is
                    // made active again before the next click.
                    QApplication::setActiveWindow(preview);
                    QTest::mouseClick(preview->btnSalvar, Qt::LeftButton);
                }
                preview->reject();
            });
            QTest::mouseClick(m_form->cxButton3, Qt::LeftButton);
        }
        QVERIFY2(m_boxes->boxes.isEmpty(), qPrintable(m_boxes->boxes.value(0).text));
        QVERIFY(previewed);
        // The dialog must offer one filter per known format, and each of them must have been
        // saved.
        QCOMPARE(offered.size(), formats.size());
        QCOMPARE(saved.size(), formats.size());

        // The preview's first page.
        const ReportModel::Page &first = doc.pages.first();
        QVERIFY2(pageTexts(first).contains(expected), qPrintable(pageTexts(first).join(u'|')));
        const ReportModel::Text *line = nullptr;
        for (const ReportModel::Text &t : first.texts)
            if (t.text == expected)
                line = &t;
        QVERIFY(line);
        // Inside the band's frame and clear of the logo and of every other
        // text of the band.
        const QRectF frame(kMargin + 9, kMargin + 2, 1064, 66);
        QVERIFY(frame.contains(line->box));
        for (const ReportModel::Picture &p : first.pictures)
            QVERIFY(!p.rect.intersects(line->box));
        const QRectF band(kMargin, kMargin, 1083, 71);
        for (const ReportModel::Text &t : first.texts) {
            if (!band.intersects(t.box))
                continue;
            // Compares pairs of texts that reach into the band, skipping empty ones, which print
            // nothing. Boxes that merely share an edge do not count as intersecting.
            for (const ReportModel::Text &u : first.texts)
                if (&t != &u && band.intersects(u.box) && !t.text.isEmpty() && !u.text.isEmpty())
                    QVERIFY2(!t.box.intersects(u.box), qPrintable(t.text + QStringLiteral(" / ") + u.text));
        }
        // Only the first page has the title band.
        for (qsizetype p = 1; p < doc.pages.size(); ++p)
            QVERIFY(!pageTexts(doc.pages.at(p)).contains(expected));

        // saved follows the order of formats, so the same index gives the file and the reader it
        // needs. The line must be found whole, as a single text or cell.
        for (qsizetype i = 0; i < formats.size(); ++i) {
            const QString &path = saved.at(i);
            QFile f(path);
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
            QString error;
            switch (formats.at(i).format) {
            case ReportExport::Format::Pdf:
                // Asks for page 1 alone, the page that carries the title band.
                QVERIFY2(pdfText(path, 1, 1).contains(expected), qPrintable(pdfText(path, 1, 1)));
                break;
            case ReportExport::Format::Html: {
                const QStringList texts = htmlTexts(f.readAll(), &error);
                QVERIFY2(error.isEmpty(), qPrintable(error));
                QVERIFY(texts.contains(expected));
                break;
            }
            case ReportExport::Format::Rtf: {
                const RtfText rtf = readRtf(f.readAll());
                QVERIFY(rtf.balanced && rtf.asciiOnly);
                QVERIFY(std::any_of(rtf.lines.begin(), rtf.lines.end(),
                                    [&](const QStringList &l) { return l.contains(expected); }));
                break;
            }
            case ReportExport::Format::Xls: {
                const auto sheets = readXls(path, &error);
                QVERIFY2(error.isEmpty(), qPrintable(error));
                QVERIFY(!sheets.isEmpty());
                QVERIFY(std::any_of(sheets.first().begin(), sheets.first().end(),
                                    [&](const QStringList &row) { return row.contains(expected); }));
                break;
            }
            }
        }
    }

    void noRows()
    {
        // A period long before the oldest seeded note, which is eight days old.
        setPeriod(-400, -300);
        const Run run = report();
        QVERIFY(!run.previewed);
        QCOMPARE(m_boxes->boxes.size(), 1);
        QCOMPARE(m_boxes->boxes[0].title, QStringLiteral("Aviso"));
        QCOMPARE(m_boxes->boxes[0].text, QStringLiteral("Relatório Não Retornou Dados!"));
        QVERIFY(m_form->Panel1->isHidden());
        // Open with no records: the query ran and found nothing, unlike the refused criteria,
        // which leave the data set closed.
        QVERIFY(dm->ClientDataSet3->isOpen());
        QCOMPARE(dm->ClientDataSet3->recordCount(), 0);
    }

    // Two ways for the query to fail: the server answers with an error that names the missing
    // table, or it does not answer at all. init() starts the server and rebuilds the schema for
    // the next test.
    void databaseFailure_data()
    {
        QTest::addColumn<bool>("killServer");
        QTest::addColumn<QString>("errorPart");
        QTest::newRow("table missing") << false << "DETALHE_NOTA";
        QTest::newRow("server gone") << true << "";
    }
    void databaseFailure()
    {
        QFETCH(bool, killServer);
        QFETCH(QString, errorPart);
        if (killServer)
            m_server.kill();
        else
            m_server.exec(QStringLiteral("DROP TABLE tavrel.DETALHE_NOTA"));
        const Run run = report();
        QVERIFY(!run.previewed);
        QCOMPARE(m_boxes->boxes.size(), 1);
        QCOMPARE(m_boxes->boxes[0].title, QStringLiteral("Aviso"));
        // The fixed opening of the message, with carriage returns as line breaks. The database's
        // own error text must follow it.
        const QString prefix = QStringLiteral("Houve um Erro Durante o Processamento!\r\rErro: ");
        const QString text = m_boxes->boxes[0].text;
        QVERIFY2(text.startsWith(prefix), qPrintable(text));
        QVERIFY2(text.size() > prefix.size() && text.contains(errorPart), qPrintable(text));
        QVERIFY(m_form->Panel1->isHidden());
        // After a failure the window stays open, with the busy panel hidden.
        QVERIFY(!m_form.isNull() && m_form->isVisible());
    }
};

// Supplies main() with the application object that the windows need.
QTEST_MAIN(TestReport)
#include "tst_report.moc"
