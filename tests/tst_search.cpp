/*
 * Drives the main window's note search end to end: the real form clicks its button against a test
 * database server, and the results are read back from the shared data set, the grid, the status
 * bar and the recorded message boxes. Before each test function or data row the schema is rebuilt
 * and seeded, a user is logged in and one company is chosen; afterwards the window is destroyed.
 * The server, the data module `dm` and the box recorder live for the whole run. Expected lists
 * hold note keys in result order, so they depend directly on the seeded days, times and statuses.
 */
#include "BoxAnswerer.h"
#include "CachedDataSet.h"
#include "Clicks.h"
#include "DataGrid.h"
#include "DateEdit.h"
#include "FakeHttp.h"
#include "LookupComboBox.h"
#include "NoteGrid.h"
#include "Session.h"
#include "SqlQuery.h"
#include "StatusBar.h"
#include "TestServer.h"
#include "untDm.h"
#include "untLogin.h"
#include "untPrincipal.h"

#include <QClipboard>
#include <QPushButton>
#include <QSignalSpy>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>

namespace {

// The searches run for kCompany. kOther owns the single note X1, dated today and authorised, so a
// search that ignored the company would show it in nearly all the expected lists.
const QString kCompany = QStringLiteral("11.111.111/0001-11");
const QString kOther = QStringLiteral("22.222.222/0001-22");

// Gives the date `offset` days from today as yyyy-MM-dd; negative values lie in the past. Seeding
// relative to today keeps the notes inside or outside the search period whatever day the tests
// run.
QString day(int offset) { return QDate::currentDate().addDays(offset).toString(Qt::ISODate); }

} // namespace

// Qt Test runs the private slots in declaration order, with init() and cleanup() around each
// function and each data row. A slot ending in _data supplies the rows for the slot of the same
// name.
class TestSearch : public QObject
{
    Q_OBJECT
    TestServer m_server;
    // Answers the address that init() writes to the settings as network/echo_host, so the login
    // gets a fixed reply from this process.
    FakeHttp m_echo;
    // Records title and text of the message boxes shown. It is created once and shared by the
    // tests, so init() empties it after the login and only boxes from the test body are counted.
    BoxAnswerer *m_boxes = nullptr;
    // Owned by the test: init() creates it, and cleanup() deletes it and resets the pointer.
    TfrmPrincipal *m_main = nullptr;

    // One note row: key, value text, status, day offset, time, number, receipt.
    static QString note(const char *chave, const char *valor, const char *tipo, int offset, const char *hora,
                        const char *numero, const char *recibo, const QString &cnpj = kCompany)
    {
        // The multi-argument arg() fills all nine places in one pass, so a percent sign inside a
        // value is not expanded again. %2 is used twice: key T1 also gives protocol PT1. The last
        // value is a hexadecimal literal, the bytes of "<x" followed by the key, so T1 becomes
        // 0x3c785431, which reads back as "<xT1".
        return QStringLiteral("('%1', '%2', '%3', '%4', '%5', '%6', 'P%2', '%7', '%8', 0x3c78%9)")
            .arg(cnpj, QLatin1String(chave), QLatin1String(valor), QLatin1String(tipo), day(offset), QLatin1String(hora),
                 QLatin1String(numero), QLatin1String(recibo), QByteArray(chave).toHex());
    }

    // Callers check the results straight after this click without waiting, so the search has to be
    // complete, message box included, by the time the click returns.
    void search() { QTest::mouseClick(m_main->cxButton1, Qt::LeftButton); }

    // Collects the keys from the data set and not from the grid, so the order is that of the query
    // result even when the grid is sorted differently. Rows are read by index, with no call here
    // that moves the current record.
    QStringList keys()
    {
        QStringList k;
        DataSet *l = dm->ClientDataSet;
        for (int r = 0; r < l->recordCount(); ++r)
            k << l->field(r, u"CHAVE").asString();
        return k;
    }

private slots:
    void initTestCase()
    {
        // The server has to run before init() resets the schema on it. The data module is a child
        // of the test object, while the box recorder has no parent and is deleted in
        // cleanupTestCase().
        m_server.start();
        dm = new Tdm(this);
        m_boxes = new BoxAnswerer;
    }

    void cleanupTestCase() { delete m_boxes; }

    void init()
    {
        // Starting from a fresh schema means rows added by one test, such as those of
        // sevenRowsCount(), cannot reach the next.
        m_server.resetSchema();
        const QString cols = QStringLiteral("(CNPJ, CHAVE, VALOR, TIPO, DATA, HORA, PROTOCOLO, NUMERO, RECIBO, XML)");
        // T notes are dated today, Y yesterday, O1 20 days back and N9 40 days back, so the
        // default period shows T and Y only. Values use a decimal comma, and numbers come with and
        // without leading zeros. Y2 has the status in mixed case and appears in no expected list,
        // not even with all statuses chosen. A change to any row here shifts the expected keys and
        // counts below.
        m_server.execAll({
            "INSERT INTO tavrel.ORVANE (id_codigo, LOGIN, SENHA, NOME_CONTADOR, ESCRITORIO, SITUACAO) VALUES"
            " (1, 'JOAO', 'S1', 'João', 'Alfa', 'ATIVO')",
            QStringLiteral("INSERT INTO tavrel.CADASTRO (CNPJ_CPF, NOME_CLIENTE) VALUES ('%1', 'Um'), ('%2', 'Dois')")
                .arg(kCompany, kOther),
            QStringLiteral("INSERT INTO tavrel.VINCULO (id_contador, CNP_EMPRESA) VALUES (1, '%1'), (1, '%2')").arg(kCompany, kOther),
            QStringLiteral("INSERT INTO tavrel.DETALHE_NOTA ") + cols + QStringLiteral(" VALUES ")
                + QStringList{note("T1", "1234,5", "APROVADA", 0, "09:00:00", "000123", "R1"),
                              note("T2", "9,9", "APROVADA", 0, "15:30:00", "000124", "-"),
                              note("T3", "100", "CANCELADA", 0, "12:00:00", "000125", "R3"),
                              note("Y1", "0,01", "APROVADA", -1, "23:59:59", "7", "R4"),
                              note("Y2", "50,00", "Cancelada", -1, "08:00:00", "8", "R5"),
                              note("O1", "1,00", "APROVADA", -20, "10:00:00", "9", "R6"),
                              note("X1", "2,00", "APROVADA", 0, "10:00:00", "10", "R7", kOther),
                              note("N9", "5,00", "APROVADA", -40, "10:00:00", "123456789", "R9")}
                      .join(u','),
            QStringLiteral("INSERT INTO tavrel.DETALHE_NOTA_NFCE ") + cols + QStringLiteral(" VALUES ")
                + note("C1", "3,5", "APROVADA", 0, "11:00:00", "000001", "R8"),
        });
        // The settings and the canned reply must be in place before the main window is shown,
        // since the login happens inside showMainForJoao().
        m_server.writeSettings({{"network/echo_host", QString::fromLatin1(m_echo.hostPort())}});
        m_echo.setAnswer({200, "OK", "text/plain", "1.2.3.4"});
        m_main = Session::showMainForJoao();
        QVERIFY(m_main);
        // Choosing the company is a precondition of a search; the "no company" row below undoes it
        // to reach that message.
        QVERIFY(Session::chooseCompany(m_main, kCompany));
        QCOMPARE(m_main->cxLookupComboBox1->value(), kCompany);
        m_boxes->clear();
    }

    // Qt Test also calls this after a failed check, so the window goes away even when a test ends
    // early.
    void cleanup()
    {
        delete m_main;
        m_main = nullptr;
    }

    // Each row breaks one input and names the expected message and the widget that must get the
    // focus. An end date before the start sends the focus to the start date.
    void checksStopTheSearch_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        QTest::newRow("no company") << 0 << "Empresa não Selecionada!" << "cxLookupComboBox1";
        QTest::newRow("null start") << 1 << "Data Inicial Não Informada!" << "DateEdit1";
        QTest::newRow("null end") << 2 << "Data Final Não Informada!" << "DateEdit2";
        QTest::newRow("end before start") << 3 << "Data Inicial, Maior que a Data Final !" << "DateEdit1";
    }
    void checksStopTheSearch()
    {
        QFETCH(int, mode);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        // Typing 30/12/1899 is how a test reaches a date that counts as missing. Emptying both
        // fields is different: bothDatesEmptiedMeanToday() shows that it gives today's notes and
        // no message.
        if (mode == 0)
            m_main->cxLookupComboBox1->setCurrentIndex(-1);
        else if (mode == 1)
            m_main->DateEdit1->setText(QStringLiteral("30/12/1899"));
        else if (mode == 2)
            m_main->DateEdit2->setText(QStringLiteral("30/12/1899"));
        else
            m_main->DateEdit2->setDate(m_main->DateEdit1->date().addDays(-1));
        // A marker text: if it is still there after the click, the stopped search did not touch
        // the status bar.
        m_main->StatusBar1->panel(1)->setText(QStringLiteral("antes"));
        search();
        // The count comes first because a failed QCOMPARE leaves the function, so boxes[0] is read
        // only when a box exists.
        QCOMPARE(m_boxes->boxes.size(), 1);
        QCOMPARE(m_boxes->boxes[0].title, QStringLiteral("Aviso"));
        QCOMPARE(m_boxes->boxes[0].text, message);
        QWidget *f = m_main->focusWidget();
        QVERIFY(f);
        // A compound editor may hand the focus to an inner child, so the parent's name is accepted
        // as well.
        QVERIFY2(f->objectName() == focus || f->parentWidget()->objectName() == focus, qPrintable(f->objectName()));
        QVERIFY(!dm->ClientDataSet->isOpen());
        QCOMPARE(m_main->StatusBar1->panel(1)->text(), QStringLiteral("antes"));
        QVERIFY(m_main->Panel1->isHidden());
    }

    // The from and to columns are day offsets, and both ends count: -1 to -1 still finds Y1.
    // Status 0 gives authorised notes, 1 cancelled, 2 both. O1, at -20, appears only when the
    // start moves back to -30.
    void statusAndPeriod_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("authorised, default period") << 0 << -15 << 0 << QStringList{"T2", "T1", "Y1"};
        QTest::newRow("cancelled") << 1 << -15 << 0 << QStringList{"T3"};
        // Newest first goes by day and then by time: T2 at 15:30, T3 at 12:00, T1 at 09:00, then
        // Y1, which is later in the day but from yesterday.
        QTest::newRow("all, newest first") << 2 << -15 << 0 << QStringList{"T2", "T3", "T1", "Y1"};
        QTest::newRow("same day") << 2 << -1 << -1 << QStringList{"Y1"};
        QTest::newRow("long period") << 0 << -30 << 0 << QStringList{"T2", "T1", "Y1", "O1"};
    }
    void statusAndPeriod()
    {
        QFETCH(int, status);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, expected);
        m_main->ComboBox1->setCurrentIndex(status);
        m_main->DateEdit1->setDate(QDate::currentDate().addDays(from));
        m_main->DateEdit2->setDate(QDate::currentDate().addDays(to));
        search();
        QVERIFY(m_boxes->boxes.isEmpty());
        QCOMPARE(keys(), expected);
        // The count is shown with five digits. The four fixed zeros fit results of one to nine
        // rows, for example 3 becomes 00003; a data row expecting ten or more would need real
        // padding.
        QCOMPARE(m_main->StatusBar1->panel(1)->text(),
                 QStringLiteral(" Busca Efetuada Com Sucesso - Total de Registros: 0000%1").arg(expected.size()));
        QVERIFY(m_main->Panel1->isHidden());
        // The grid shows the list, first row current.
        QCOMPARE(m_main->cxgrd1->shownRowCount(), expected.size());
        // Record numbers start at zero, so 0 is the first record and matches view row 0.
        QCOMPARE(dm->ClientDataSet->recNo(), 0);
        QCOMPARE(m_main->cxgrd1->view()->currentIndex().row(), 0);
    }

    void bothDatesEmptiedMeanToday()
    {
        m_main->DateEdit1->setText(QString());
        // Text that is no date behaves like an empty field. With both ends falling on today, Y1
        // from yesterday drops out although all statuses are chosen.
        m_main->DateEdit2->setText(QStringLiteral("não é data"));
        m_main->ComboBox1->setCurrentIndex(2);
        search();
        QCOMPARE(keys(), (QStringList{"T2", "T3", "T1"}));
    }

    // The number is compared by value, not as text: 123 finds the stored 000123, and 00007 finds
    // the stored 7. Characters other than digits are dropped one by one while typing, and input
    // stops at nine digits, so 00000001245 leaves 000000012, which no note has.
    void number_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("123 finds 000123") << "123" << "123" << QStringList{"T1"};
        QTest::newRow("leading zeros") << "00007" << "00007" << QStringList{"Y1"};
        QTest::newRow("letters dropped as typed") << "1a2b3" << "123" << QStringList{"T1"};
        QTest::newRow("sixth to ninth digits kept") << "0000123" << "0000123" << QStringList{"T1"};
        QTest::newRow("tenth digit refused") << "00000001245" << "000000012" << QStringList{};
        QTest::newRow("sql characters dropped") << "1' OR 1=1 --" << "111" << QStringList{};
    }
    void number()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QStringList, expected);
        QTest::keyClicks(m_main->Edit1, typed);
        QCOMPARE(m_main->Edit1->text(), shown);
        search();
        QVERIFY(m_boxes->boxes.isEmpty());
        QCOMPARE(keys(), expected);
    }

    // nNF runs to nine digits; a retail client's later notes are found by
    // their number too.
    void nineDigitNumber()
    {
        QTest::mouseClick(m_main->Edit1, Qt::LeftButton);
        QTest::keyClicks(m_main->Edit1, QStringLiteral("1234567890"));
        QCOMPARE(m_main->Edit1->text(), QStringLiteral("123456789"));
        // N9 is 40 days old, so the start date has to move back past it; the number alone does not
        // lift the period.
        m_main->DateEdit1->setDate(QDate::currentDate().addDays(-45));
        search();
        QVERIFY(m_boxes->boxes.isEmpty());
        QCOMPARE(keys(), QStringList{"N9"});
        QCOMPARE(m_main->cxgrd1->displayText(0, 5), QStringLiteral("123456789"));
    }

    // The company list opened and closed with Esc, unchanged, empties the
    // grid; its count leaves the status bar with it.
    void escOnTheCompanyListClearsTheCount()
    {
        m_main->ComboBox1->setCurrentIndex(2);
        search();
        QCOMPARE(m_main->StatusBar1->panel(1)->text(),
            QStringLiteral(" Busca Efetuada Com Sucesso - Total de Registros: 00004"));
        LookupComboBox *list = m_main->cxLookupComboBox1;
        // The spy must exist before the list opens, or a close signal sent early would be missed.
        QSignalSpy closed(list, &LookupComboBox::closeUp);
        Clicks::openList(list);
        QTest::keyClick(list->view(), Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return closed.count() > 0; }, 10000));
        // The value is the same as before, so it is the closing of the list, not a change of
        // company, that closes the data set and empties the grid.
        QCOMPARE(list->value(), kCompany);
        QVERIFY(!dm->ClientDataSet->isOpen());
        QCOMPARE(m_main->cxgrd1->shownRowCount(), 0);
        QCOMPARE(m_main->StatusBar1->panel(1)->text(), QString());
    }

    void pastedTextMustBeDigits_data()
    {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("result");
        QTest::newRow("digits") << "124" << "124";
        // Pasting is stricter than typing: one wrong character rejects the whole text, whereas
        // typed letters are merely skipped, as in the 1a2b3 row of number_data().
        QTest::newRow("not a number") << "12a" << "";
        QTest::newRow("sql") << "1;DROP" << "";
        // The field keeps its first nine characters, still all digits.
        QTest::newRow("too long") << "1234567890123" << "123456789";
    }
    void pastedTextMustBeDigits()
    {
        QFETCH(QString, pasted);
        QFETCH(QString, result);
        QGuiApplication::clipboard()->setText(pasted);
        m_main->Edit1->setFocus();
        m_main->Edit1->paste();
        QCOMPARE(m_main->Edit1->text(), result);
    }

    void nfceReadsItsOwnTable()
    {
        // Index 1 reads DETALHE_NOTA_NFCE, where C1 is the only row. A mix-up of the tables would
        // show T1 or T2, which match the same period and status.
        m_main->ComboBox2->setCurrentIndex(1);
        search();
        QCOMPARE(keys(), QStringList{"C1"});
    }

    void noRows()
    {
        // Days -5 to -3 fall in the gap between Y1 and O1. An empty result still leaves the data
        // set open, unlike a failed search, which leaves it closed.
        m_main->DateEdit1->setDate(QDate::currentDate().addDays(-5));
        m_main->DateEdit2->setDate(QDate::currentDate().addDays(-3));
        search();
        QVERIFY(m_boxes->boxes.isEmpty());
        QVERIFY(dm->ClientDataSet->isOpen());
        QCOMPARE(dm->ClientDataSet->recordCount(), 0);
        QCOMPARE(m_main->StatusBar1->panel(1)->text(), QStringLiteral(" Busca Efetuada Com Sucesso - Não Retornou Dados."));
    }

    void valuesConvertedOnTheServer()
    {
        m_main->ComboBox1->setCurrentIndex(0);
        QTest::keyClicks(m_main->Edit1, QStringLiteral("123"));
        search();
        DataSet *l = dm->ClientDataSet;
        // The seeded text "1234,5" arrives as a number with two decimals: 123450 at scale 2 is
        // 1234.50, which the grid shows as 1.234,50. Likewise the number is the integer 123 in the
        // data set, while the grid shows 000123.
        QCOMPARE(l->fieldByName(u"VALOR").asDecimal(), Decimal(123450, 2));
        QCOMPARE(l->fieldByName(u"NUMERO").asInteger(), qint64(123));
        QCOMPARE(l->fieldByName(u"XML").asBlob(), QByteArray("<xT1"));
        QCOMPARE(m_main->cxgrd1->displayText(0, 0), QStringLiteral("T1"));
        QCOMPARE(m_main->cxgrd1->displayText(0, 1), QStringLiteral("1.234,50"));
        QCOMPARE(m_main->cxgrd1->displayText(0, 2), QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
        QCOMPARE(m_main->cxgrd1->displayText(0, 3), QStringLiteral("09:00:00"));
        QCOMPARE(m_main->cxgrd1->displayText(0, 5), QStringLiteral("000123"));
        const QStringList captions{"Chave NFE/NFCE", "Valor", "Data", "Hora", "Protocolo", "Numero", "Recibo"};
        for (int c = 0; c < captions.size(); ++c)
            QCOMPARE(m_main->cxgrd1->view()->model()->headerData(c, Qt::Horizontal).toString(), captions[c]);
    }

    void serverGoneBeforeTheSearch()
    {
        // A first successful search opens the data set, so the checks further down prove that the
        // failed one closes it and clears the grid instead of leaving old rows on show.
        search();
        QVERIFY(dm->ClientDataSet->isOpen());
        m_server.kill();
        search();
        // Restarted before the checks, because a failing check returns at once and the next init()
        // needs a running server.
        m_server.start();
        QCOMPARE(m_boxes->boxes.size(), 1);
        QCOMPARE(m_boxes->boxes[0].title, QStringLiteral("Erro"));
        QCOMPARE(m_boxes->boxes[0].text, QStringLiteral("Houve um erro durante o Processamento.!\r\rComunique ao Administrador."));
        QVERIFY(!dm->ClientDataSet->isOpen());
        QCOMPARE(m_main->cxgrd1->shownRowCount(), 0);
        // The status bar tells the end of the work, not the wait.
        QCOMPARE(m_main->StatusBar1->panel(1)->text(), QStringLiteral(" Busca Não Efetuada."));
        QVERIFY(m_main->Panel1->isHidden());
    }

    void rowColours()
    {
        m_main->ComboBox1->setCurrentIndex(2);
        search(); // T2 (receipt "-"), T3, T1, Y1
        DataGrid *g = m_main->cxgrd1;
        // The tooltip colour comes from the palette in use, so the expected value follows the
        // platform style; the other colours are fixed.
        const QColor green(192, 220, 192), tip = QApplication::palette().color(QPalette::ToolTipBase);
        const QColor grey(234, 234, 234), dark(54, 54, 54);
        // Row 0 is current: light grey even though its receipt is "-".
        QCOMPARE(g->colorsAt(0).background, grey);
        QCOMPARE(g->colorsAt(0).text, dark);
        QCOMPARE(g->colorsAt(1).background, tip);
        QCOMPARE(g->colorsAt(2).background, green);
        QCOMPARE(g->colorsAt(1).text, dark);
        // Moving on: the "-" row turns red with white text.
        g->view()->setCurrentIndex(g->view()->model()->index(3, 0));
        QCOMPARE(g->colorsAt(0).background, QColor(255, 0, 0));
        QCOMPARE(g->colorsAt(0).text, QColor(Qt::white));
        QCOMPARE(g->colorsAt(3).background, grey);

        // What is painted is what the rule says, focus or not.
        m_main->Edit1->setFocus();
        // Grabbing the viewport, not the whole view, makes the image share its origin with
        // visualRect(). The sample is taken two pixels in from the right edge of the date cell, at
        // mid height, to hit background rather than text. Image and widget coordinates agree only
        // at a device pixel ratio of 1.
        const QImage img = g->view()->viewport()->grab().toImage();
        auto pixel = [&](int row) {
            const QRect r = g->view()->visualRect(g->view()->model()->index(row, 2));
            return QColor(img.pixel(r.right() - 2, r.center().y()));
        };
        QCOMPARE(pixel(0), QColor(255, 0, 0));
        QCOMPARE(pixel(1), tip);
        QCOMPARE(pixel(2), green);
        QCOMPARE(pixel(3), grey);
    }

    void currentRowFollowsBothWays()
    {
        m_main->ComboBox1->setCurrentIndex(2);
        search();
        DataGrid *g = m_main->cxgrd1;
        // Until the grid is sorted, view rows and record numbers are the same. After the sort they
        // differ, and the link has to translate: record 0 is found at view row 1.
        g->view()->setCurrentIndex(g->view()->model()->index(2, 0));
        QCOMPARE(dm->ClientDataSet->recNo(), 2);
        dm->ClientDataSet->setRecNo(1);
        QCOMPARE(g->view()->currentIndex().row(), 1);
        g->sortByColumn(1, Qt::AscendingOrder);
        dm->ClientDataSet->setRecNo(0); // T2, 9,90: second by value after Y1
        QCOMPARE(g->view()->currentIndex().row(), 1);
        QCOMPARE(g->displayText(g->view()->currentIndex().row(), 0), QStringLiteral("T2"));
    }

    void sortingByValueNotText_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::addColumn<QStringList>("expected");
        // As text "100,00" < "1.234,50" < "9,90"; as numbers the other way.
        QTest::newRow("valor ascending") << 1 << int(Qt::AscendingOrder) << QStringList{"Y1", "T2", "T3", "T1"};
        QTest::newRow("valor descending") << 1 << int(Qt::DescendingOrder) << QStringList{"T1", "T3", "T2", "Y1"};
        // By value 7 comes before 123. Compared as the stored text, "000123" would come before "7"
        // and Y1 would end up last.
        QTest::newRow("numero ascending") << 5 << int(Qt::AscendingOrder) << QStringList{"Y1", "T1", "T2", "T3"};
        // T2 and T1 share a date and keep their order from the list, T2 first, so this row also
        // expects equal values to stay in place.
        QTest::newRow("data ascending") << 2 << int(Qt::AscendingOrder) << QStringList{"O1", "Y1", "T2", "T1"};
    }
    void sortingByValueNotText()
    {
        QFETCH(int, column);
        QFETCH(int, order);
        QFETCH(QStringList, expected);
        // The date case uses authorised notes and a start 30 days back so that O1 joins the list
        // and three different days are sorted.
        m_main->ComboBox1->setCurrentIndex(column == 2 ? 0 : 2);
        if (column == 2)
            m_main->DateEdit1->setDate(QDate::currentDate().addDays(-30));
        search();
        // The date column is sorted by a real click on its header, five pixels inside the section.
        // `order` is not used on this path; the row expects the ascending order that a first click
        // gives.
        if (column == 2)
            QTest::mouseClick(m_main->cxgrd1->view()->header()->viewport(), Qt::LeftButton, {},
                              QPoint(m_main->cxgrd1->view()->header()->sectionViewportPosition(2) + 5, 5));
        else
            m_main->cxgrd1->sortByColumn(column, Qt::SortOrder(order));
        QStringList shown;
        for (int r = 0; r < m_main->cxgrd1->shownRowCount(); ++r)
            shown << m_main->cxgrd1->displayText(r, 0);
        QCOMPARE(shown, expected);
        // The list itself keeps its own order.
        QCOMPARE(dm->ClientDataSet->field(0, u"CHAVE").asString(), QStringLiteral("T2"));
    }

    void sevenRowsCount()
    {
        QStringList rows;
        // Two days back is a day without seeded notes, so the period from -2 to -2 holds exactly
        // these seven rows, S0 to S6. The temporary behind qPrintable() lives until the statement
        // ends, long enough for note() to copy the key into its result.
        for (int i = 0; i < 7; ++i)
            rows << note(qPrintable(QStringLiteral("S%1").arg(i)), "1", "APROVADA", -2, "10:00:00", "1", "R");
        m_server.exec(QStringLiteral("INSERT INTO tavrel.DETALHE_NOTA (CNPJ, CHAVE, VALOR, TIPO, DATA, HORA, PROTOCOLO, NUMERO, RECIBO, XML) VALUES ")
                      + rows.join(u','));
        m_main->DateEdit1->setDate(QDate::currentDate().addDays(-2));
        m_main->DateEdit2->setDate(QDate::currentDate().addDays(-2));
        search();
        QCOMPARE(m_main->StatusBar1->panel(1)->text(), QStringLiteral(" Busca Efetuada Com Sucesso - Total de Registros: 00007"));
    }
};

// Supplies main() with an application object, which the widgets need. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestSearch)
#include "tst_search.moc"
