// Saving from the main window: the grid export and the notes' XML documents.
#include "BoxAnswerer.h"
#include "CachedDataSet.h"
#include "Clicks.h"
#include "DataGrid.h"
#include "DateEdit.h"
#include "DirectoryEdit.h"
#include "FakeHttp.h"
#include "FileDialogs.h"
#include "LookupComboBox.h"
#include "Session.h"
#include "SqlQuery.h"
#include "StatusBar.h"
#include "TestFiles.h"
#include "TestServer.h"
#include "untDm.h"
#include "untLogin.h"
#include "untPrincipal.h"
#include "Application.h"
#include "ClickableImage.h"
#include "WebEngineSetup.h"
#include "untBrowser.h"
#include "untRelNotas.h"

#include <QElapsedTimer>
#include <QComboBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

namespace {

// CNPJ in its punctuated form, as stored in CADASTRO and in the notes. The batch names its company
// folder with the digits alone, so this one becomes 12345678000195 in the expected trees.
const QString kCompany = QStringLiteral("12.345.678/0001-95");
const QString kOther = QStringLiteral("98.765.432/0001-10"); // linked, without notes

// One note to insert. The protocol and the number have no field here: insert() derives the first
// from the key and writes a constant for the second.
struct NoteRow
{
    QString key;
    const char *valor;
    const char *tipo;
    QDate date;
    const char *hora;
    const char *recibo;
    QByteArray xml; // null: no document
};

// Wraps the body in a small document. Since every body differs, comparing bytes also shows which
// note a file came from, not just that some document was written.
QByteArray doc(const char *body)
{
    // CRLF and UTF-8 bytes must arrive as stored.
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<nfeProc>") + body + "</nfeProc>\r\n";
}

// Decodes the whole file as UTF-8. A file that cannot be opened yields an empty text, which the
// callers' own comparisons then reject. The file is opened without text translation, so CRLF line
// ends stay visible to the caller.
QString readAll(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

} // namespace

// Drives the real main window against a test server. The server, the fake HTTP host, the data
// module and the dialog hooks live for the whole run, while the tables, the window and the
// recorded requests start afresh in init() for each data row. Tests either call the window's slots
// directly or send mouse and key events; the second way matters where focus or event processing is
// part of what is tested.
class TestSaving : public QObject
{
    Q_OBJECT
    TestServer m_server;
    // Stands in for the host named by network/echo_host, so opening the window does not depend on
    // an outside service.
    FakeHttp m_echo;
    // Collects the title and text of message boxes; tests count its entries to show that a step
    // reported exactly once.
    BoxAnswerer *m_boxes = nullptr;
    TfrmPrincipal *m_main = nullptr;
    // Each save request made through FileDialogs, in order. An empty list after a step shows that
    // no save dialog was asked for.
    QList<FileDialogs::SaveRequest> m_requests;
    // The path the replaced save dialog returns. Set it before the step that opens the dialog.
    QString m_answer;
    // Paths handed to the shell opener, recorded instead of being opened.
    QStringList m_opened;
    // The server's SELECT counter as last read by statementsSince(); the next call measures from
    // here.
    int m_selects = 0;

    // Adds the rows to one of the two note tables, all for kCompany. PROTOCOLO is "P-" plus the
    // first four characters of the key, so KDEZ1 gets P-KDEZ, the text later expected on the card
    // and in the export. A failed insert ends this helper and marks the test as failed, but the
    // calling function goes on.
    void insert(const QString &table, const QList<NoteRow> &rows)
    {
        for (const NoteRow &n : rows) {
            QSqlQuery q(m_server.admin());
            // A table name cannot be a bound value, so it is put into the statement text; the
            // values all go through placeholders, in the order of the column list.
            q.prepare(QStringLiteral("INSERT INTO tavrel.%1 (CNPJ, CHAVE, VALOR, TIPO, DATA, HORA, PROTOCOLO, NUMERO, RECIBO, XML)"
                                     " VALUES (?, ?, ?, ?, ?, ?, ?, '1', ?, ?)")
                          .arg(table));
            q.addBindValue(kCompany);
            q.addBindValue(n.key);
            q.addBindValue(QString::fromUtf8(n.valor));
            q.addBindValue(QString::fromLatin1(n.tipo));
            q.addBindValue(n.date);
            q.addBindValue(QString::fromLatin1(n.hora));
            q.addBindValue(QStringLiteral("P-") + n.key.left(4));
            q.addBindValue(QString::fromUtf8(n.recibo));
            // A null array becomes an SQL NULL that still carries the byte array type. An empty
            // but non-null array would instead be stored as an empty document, which is a
            // different case.
            q.addBindValue(n.xml.isNull() ? QVariant(QMetaType::fromType<QByteArray>()) : QVariant(n.xml));
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        }
    }

    // Runs a search as a person does, through the button. Kind 0 lists DETALHE_NOTA and kind 1
    // DETALHE_NOTA_NFCE. Status 1 lists cancelled notes only, while the default 2 lists approved
    // and cancelled ones together, giving four rows for kind 0 with the rows from init().
    void search(int kind = 0, int status = 2)
    {
        m_main->ComboBox2->setCurrentIndex(kind);
        m_main->ComboBox1->setCurrentIndex(status);
        // The whole of 2026 covers every date inserted by these tests, so the dates filter nothing
        // out.
        m_main->DateEdit1->setDate(QDate(2026, 1, 1));
        m_main->DateEdit2->setDate(QDate(2026, 12, 31));
        QTest::mouseClick(m_main->cxButton1, Qt::LeftButton);
    }

    // Statements the server ran since the last call, this call's own left out.
    int statementsSince()
    {
        // COM_SELECT counts SELECT statements for the whole server, not for one connection, so it
        // sees the application's statements and also those made by stored(). Read the count before
        // calling stored().
        const int now = m_server.scalar("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS"
                                        " WHERE VARIABLE_NAME = 'COM_SELECT'").toInt();
        // The query above is a SELECT too and is taken off here. With 40 at the last call and two
        // statements since, the counter reads 43, and 43 - 40 - 1 gives 2. The first result in a
        // test has no useful baseline, so tests call this once and drop the result before the step
        // they measure.
        const int ran = now - m_selects - 1;
        m_selects = now;
        return ran;
    }

    // Opens the batch panel and names the folder as a person does.
    void prepareBatch(const QString &folder)
    {
        // Needs an open, non-empty result: without one the button shows a message and the panel
        // stays hidden, as batchPanelNeedsAResult checks.
        QTest::mouseClick(m_main->cxButton5, Qt::LeftButton);
        QVERIFY(m_main->Panel3->isVisible());
        QLineEdit *edit = m_main->DirectoryEdit1->lineEdit();
        // Typed keys are inserted into the text already there, so the field is emptied first.
        edit->clear();
        QTest::keyClicks(edit, folder);
    }

    // What a person can do on the window while a long step runs.
    void interfere(const QString &how)
    {
        // The names come from the data rows of batchWritesTheListItStartedFrom and
        // searchRunsOnceAtATime. A name with no branch here ends in QFAIL, so a misspelt row
        // cannot pass by doing nothing.
        if (how == QLatin1String("choose another company")) {
            QVERIFY(Session::chooseCompany(m_main, kOther));
        } else if (how == QLatin1String("click Pesquisar")) {
            QTest::mouseClick(m_main->cxButton1, Qt::LeftButton);
        } else if (how == QLatin1String("Enter held on Pesquisar")) {
            m_main->cxButton1->setFocus();
            for (int i = 0; i < 3; ++i) {
                // The last argument marks the event as an auto-repeat, which is what a held key
                // produces. QTest's key functions send ordinary presses, so the event is built by
                // hand.
                QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
                // Sent straight to the focus widget and handled before the call returns, so the
                // three repeats arrive in one go within the running step.
                QApplication::sendEvent(QApplication::focusWidget(), &repeat);
            }
        } else if (how == QLatin1String("refresh the companies")) {
            QTest::mouseClick(m_main->SpeedButton1, Qt::LeftButton);
        } else if (how == QLatin1String("export")) {
            QTest::mouseClick(m_main->cxButton4, Qt::LeftButton);
        } else if (how == QLatin1String("batch again")) {
            // A second batch takes two clicks, the one that opens the panel and the one that
            // starts the writing.
            QTest::mouseClick(m_main->cxButton5, Qt::LeftButton);
            QTest::mouseClick(m_main->Image5, Qt::LeftButton);
        } else {
            QFAIL(qPrintable(how));
        }
    }

    // Reads the document through the admin connection, so the expected bytes do not pass through
    // the application's own data set. The union lets one call serve both tables, with the key
    // bound once for each half. Only the first row is used, and an unknown key gives an empty
    // array.
    QByteArray stored(const QString &key)
    {
        QSqlQuery q(m_server.admin());
        q.prepare(QStringLiteral("SELECT XML FROM tavrel.DETALHE_NOTA WHERE CHAVE = ? UNION ALL"
                                 " SELECT XML FROM tavrel.DETALHE_NOTA_NFCE WHERE CHAVE = ?"));
        q.addBindValue(key);
        q.addBindValue(key);
        q.exec();
        q.next();
        return q.value(0).toByteArray();
    }

    // Lets a Python script parse the workbook, so the check does not rely on the code that wrote
    // it. The script prints a JSON object whose "sheets" array is returned. If it fails or prints
    // something else, the array is empty and the caller's size check fails.
    QJsonArray readXls(const QString &path)
    {
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(TAVREL_SOURCE_DIR "/tests/read_xls.py"), path});
        p.waitForFinished(60000);
        return QJsonDocument::fromJson(p.readAllStandardOutput()).object().value(QStringLiteral("sheets")).toArray();
    }

private slots:
    // Runs once before all tests. The server must be up and the data module must exist before
    // init() opens the first main window.
    void initTestCase()
    {
        setApplicationTitle(QStringLiteral("Manutenção Sistema Nota Eletrônica  - Tavrel"));
        m_server.start();
        dm = new Tdm(this);
        m_boxes = new BoxAnswerer;
        // Replaces the save dialog for the whole run: the request is recorded and m_answer is
        // returned at once. A real dialog would wait for a person and block the run.
        FileDialogs::setTestAnswer([this](const FileDialogs::SaveRequest &r) {
            m_requests << r;
            return m_answer;
        });
        Shell::setTestOpener([this](const QString &path) { m_opened << path; });
    }

    // Both hooks capture this object, so they are removed before it is destroyed.
    void cleanupTestCase()
    {
        FileDialogs::setTestAnswer({});
        Shell::setTestOpener({});
        delete m_boxes;
    }

    // Builds the state every test starts from. The order matters: tables before rows, settings and
    // echo answer before the window opens, and the records cleared last, so that messages from
    // signing in or choosing the company are not counted against the test.
    void init()
    {
        m_server.resetSchema();
        // JOAO is linked to both companies through VINCULO. Without the second link, the tests
        // that switch company in the middle of a step could not choose kOther.
        m_server.execAll({
            "INSERT INTO tavrel.ORVANE (id_codigo, LOGIN, SENHA, NOME_CONTADOR, ESCRITORIO, SITUACAO) VALUES"
            " (1, 'JOAO', 'S1', 'João', 'Alfa', 'ATIVO')",
            QStringLiteral("INSERT INTO tavrel.CADASTRO (CNPJ_CPF, NOME_CLIENTE) VALUES ('%1', 'Padaria'), ('%2', 'Outra')")
                .arg(kCompany, kOther),
            QStringLiteral("INSERT INTO tavrel.VINCULO (id_contador, CNP_EMPRESA) VALUES (1, '%1'), (1, '%2')").arg(kCompany, kOther),
        });
        // The rows run from the newest date to the oldest, the order in which tests address them:
        // KDEZ1 is row 0, KNOV1 row 1, KNOV2 row 2 and KOUT1 row 3. KDEZ1 carries the awkward
        // values: a decimal comma, a thousands amount, and a receipt with markup characters,
        // quotes and a non-ASCII letter. KNOV2 is the only cancelled note.
        insert(QStringLiteral("DETALHE_NOTA"),
               {{QStringLiteral("KDEZ1"), "1234,5", "APROVADA", QDate(2026, 12, 5), "10:11:12", "a<b&\"c\" 'ç'", doc("dez1 ção")},
                {QStringLiteral("KNOV1"), "10", "APROVADA", QDate(2026, 11, 20), "09:00:00", "R2", doc("nov1")},
                {QStringLiteral("KNOV2"), "20", "CANCELADA", QDate(2026, 11, 10), "09:00:00", "-", doc("nov2")},
                {QStringLiteral("KOUT1"), "30", "APROVADA", QDate(2026, 10, 3), "08:00:00", "R4", doc("out1")}});
        // A single row in the other table, so a search of the wrong kind shows at once in the keys
        // and in the count.
        insert(QStringLiteral("DETALHE_NOTA_NFCE"),
               {{QStringLiteral("CNOV1"), "5", "APROVADA", QDate(2026, 11, 1), "12:00:00", "R5", doc("nfce")}});
        m_server.writeSettings({{"network/echo_host", QString::fromLatin1(m_echo.hostPort())}});
        m_echo.setAnswer({200, "OK", "text/plain", "1.2.3.4"});
        m_main = Session::showMainForJoao();
        QVERIFY(m_main);
        QVERIFY(Session::chooseCompany(m_main, kCompany));
        m_boxes->clear();
        m_requests.clear();
        m_opened.clear();
        m_answer.clear();
    }

    // Deletes the window after each data row, so no panel, result or typed folder carries over
    // into the next.
    void cleanup()
    {
        delete m_main;
        m_main = nullptr;
    }

    // --- grid export ---------------------------------------------------------

    void exportNeedsAResult_data()
    {
        QTest::addColumn<bool>("searchFirst");
        QTest::newRow("no search") << false;
        // Searches two days of 2020, where no note exists, so the result is open but holds no
        // rows.
        QTest::newRow("empty result") << true;
    }
    void exportNeedsAResult()
    {
        QFETCH(bool, searchFirst);
        if (searchFirst) {
            m_main->DateEdit1->setDate(QDate(2020, 1, 1));
            m_main->DateEdit2->setDate(QDate(2020, 1, 2));
            m_main->cxButton1Click();
            // Drops whatever the search itself reported; the single box counted below must be the
            // export's own.
            m_boxes->clear();
        }
        m_main->cxButton4Click();
        QCOMPARE(m_boxes->boxes.size(), 1);
        QCOMPARE(m_boxes->boxes[0].title, QStringLiteral("Aviso"));
        QCOMPARE(m_boxes->boxes[0].text, QStringLiteral("Consulta não Retornou Dados!"));
        QVERIFY(m_requests.isEmpty());
    }

    void exportNamesAndFormats_data()
    {
        // 0 is the spreadsheet, 1 HTML and 2 text, matched to the radio buttons in the test.
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("filter");
        QTest::newRow("html typed as txt") << 1 << "notas.txt" << "notas.html" << "Arquivos HTML (*.html) | *.html";
        QTest::newRow("xls without extension") << 0 << "notas" << "notas.xls" << "Planilha de Cálculo Excel (*.xls) | *.xls";
        // Only the last extension is replaced: a.b.xls becomes a.b.txt, not a.txt. A name with no
        // extension, as in the row above, just gains one.
        QTest::newRow("text over two dots") << 2 << "a.b.xls" << "a.b.txt" << "Arquivos Texto | *.txt";
    }
    void exportNamesAndFormats()
    {
        QFETCH(int, format);
        QFETCH(QString, typed);
        QFETCH(QString, written);
        QFETCH(QString, filter);
        search();
        m_boxes->clear();
        QTemporaryDir dir;
        m_answer = dir.filePath(typed);
        (format == 0 ? m_main->RadioButton3 : format == 1 ? m_main->RadioButton4 : m_main->rb3)->setChecked(true);
        m_main->cxButton4Click();
        QCOMPARE(m_requests.size(), 1);
        QCOMPARE(m_requests[0].title, QStringLiteral("Salvar - Tavrel"));
        QCOMPARE(m_requests[0].filter, filter);
        QVERIFY(!m_requests[0].confirmOverwrite);
        QVERIFY(QFile::exists(dir.filePath(written)));
        // Where the extension was changed, the name as typed must not exist as well; otherwise the
        // export would have left two files.
        QCOMPARE(QFile::exists(dir.filePath(typed)), typed == written);
        QCOMPARE(m_boxes->boxes.size(), 1);
        QCOMPARE(m_boxes->boxes[0].title, QStringLiteral("Informação"));
        QCOMPARE(m_boxes->boxes[0].text, QStringLiteral("Arquivo Salvo com Sucesso em ") + QDir::toNativeSeparators(dir.filePath(written)));
        // The next dialog proposes the name chosen last time.
        m_main->cxButton4Click();
        // The proposal is the name as chosen, notas.txt, and not the corrected notas.html that was
        // written.
        QCOMPARE(m_requests[1].proposedName, dir.filePath(typed));
    }

    // Exports one grouped list in all three formats and looks for the same row in each. The values
    // must be the grid's formatted texts, not the stored ones.
    void exportedTextsAreTheGridsTexts()
    {
        search();
        // Grouped by day and sorted: every note is still written, as shown.
        m_main->cxgrd1->groupBy(2);
        QTemporaryDir dir;
        m_main->rb3->setChecked(true);
        m_answer = dir.filePath(QStringLiteral("n.txt"));
        m_main->cxButton4Click();
        const QStringList lines = readAll(dir.filePath(QStringLiteral("n.txt"))).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        // One heading line and four notes. The day groups add no lines of their own.
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0], QStringLiteral("Chave NFE/NFCE\tValor\tData\tHora\tProtocolo\tNumero\tRecibo"));
        // The stored 1234,5 appears as 1.234,50 and the stored number 1 as 000001. Markup
        // characters stay untouched in the text format.
        QVERIFY(lines.contains(QStringLiteral("KDEZ1\t1.234,50\t05/12/2026\t10:11:12\tP-KDEZ\t000001\ta<b&\"c\" 'ç'")));

        m_main->RadioButton4->setChecked(true);
        m_answer = dir.filePath(QStringLiteral("n.html"));
        m_main->cxButton4Click();
        const QString html = readAll(dir.filePath(QStringLiteral("n.html")));
        // The apostrophe may be written as a decimal or a hexadecimal character reference; both
        // mean the same, so either is accepted.
        QVERIFY(html.contains(QStringLiteral("a&lt;b&amp;&quot;c&quot; &#39;ç&#39;")) || html.contains(QStringLiteral("a&lt;b&amp;&quot;c&quot; &#x27;ç&#x27;")));
        QVERIFY(!html.contains(QStringLiteral("a<b&")));
        // Five table rows, the heading and four notes, as in the text export.
        QCOMPARE(html.count(QStringLiteral("<tr")), 5);

        m_main->RadioButton3->setChecked(true);
        m_answer = dir.filePath(QStringLiteral("n.xls"));
        m_main->cxButton4Click();
        const QJsonArray sheets = readXls(dir.filePath(QStringLiteral("n.xls")));
        QCOMPARE(sheets.size(), 1);
        const QJsonArray rows = sheets[0].toObject().value(QStringLiteral("rows")).toArray();
        QCOMPARE(rows.size(), 5);
        QCOMPARE(rows[0].toArray()[6].toString(), QStringLiteral("Recibo"));
        QStringList cells;
        for (const QJsonValue &row : rows)
            cells << row.toArray()[0].toString() + u'|' + row.toArray()[1].toString() + u'|' + row.toArray()[6].toString();
        // Each entry joins columns 0, 1 and 6, which are key, value and receipt. The value is
        // compared as text, so the cell must hold 1.234,50 rather than a bare number.
        QVERIFY(cells.contains(QStringLiteral("KDEZ1|1.234,50|a<b&\"c\" 'ç'")));
        // In the grid's order: days ascending, as grouped.
        QCOMPARE(cells[1].section(u'|', 0, 0), QStringLiteral("KOUT1"));
    }

    // Two ways to fail: a target folder that does not exist, and a target name already taken by a
    // folder. Each must give one message and leave the disk as it was.
    void failedExportReportsAndWritesNothing()
    {
        search();
        QTemporaryDir dir;
        m_answer = dir.filePath(QStringLiteral("nao-existe/notas.xls"));
        m_main->cxButton4->click();
        QCOMPARE(m_boxes->boxes.size(), 1);
        QCOMPARE(m_boxes->boxes[0].title, applicationTitle());
        QVERIFY(m_boxes->boxes[0].text.contains(QStringLiteral("notas.xls")));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("nao-existe/notas.xls"))));

        // An existing good file stays when the new one cannot replace it.
        QDir(dir.path()).mkdir(QStringLiteral("ocupado.xls"));
        // A folder with something in it cannot be replaced by a file, so the export has to fail at
        // its final name. The file inside serves as the witness that nothing was removed on the
        // way.
        QFile keep(dir.filePath(QStringLiteral("ocupado.xls/keep")));
        keep.open(QIODevice::WriteOnly);
        keep.write("old");
        keep.close();
        m_boxes->clear();
        m_answer = dir.filePath(QStringLiteral("ocupado.xls"));
        m_main->cxButton4->click();
        QCOMPARE(m_boxes->boxes.size(), 1);
        QVERIFY(!m_boxes->boxes[0].text.startsWith(QStringLiteral("Arquivo Salvo")));
        QCOMPARE(readAll(dir.filePath(QStringLiteral("ocupado.xls/keep"))), QStringLiteral("old"));
    }

    // --- summary card and keys -----------------------------------------------

    void cardShowsTheCurrentNote()
    {
        search();
        m_main->cxgrdbtblvwGrid1DBTableView1DblClick();
        QVERIFY(m_boxes->boxes.isEmpty());
        QVERIFY(m_main->Panel2->isVisible());
        QCOMPARE(m_main->lblChave->text(), QStringLiteral("CHAVE: KDEZ1"));
        // The card writes the value without a thousands separator, 1234,50, unlike the grid's
        // 1.234,50.
        QCOMPARE(m_main->lblValor->text(), QStringLiteral("VALOR: R$ 1234,50"));
        QCOMPARE(m_main->lblDataHora->text(), QStringLiteral("DATA/HORA: 05/12/2026 10:11:12"));
        QCOMPARE(m_main->lblProtocolo->text(), QStringLiteral("PROTOCOLO: P-KDEZ"));
        QCOMPARE(m_main->lblRecibo->text(), QStringLiteral("RECIBO: a<b&\"c\" 'ç'"));
        // A snapshot: moving on leaves it as it was.
        dm->ClientDataSet->setRecNo(1);
        QCOMPARE(m_main->lblChave->text(), QStringLiteral("CHAVE: KDEZ1"));
        QTest::mouseClick(m_main->Image3, Qt::LeftButton);
        QVERIFY(m_main->Panel2->isHidden());
    }

    void cardRefusals_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        // Mode 0 makes no search, so there is no list and no current row. Mode 1 searches and
        // stands on the cancelled note.
        QTest::newRow("no list") << 0 << "Informação" << "Nenhum Registro Selecionado!";
        QTest::newRow("cancelled note") << 1 << "Aviso" << "Não Permitido.\r\rNota Fiscal Eletrônica CANCELADA";
    }
    void cardRefusals()
    {
        QFETCH(int, mode);
        QFETCH(QString, title);
        QFETCH(QString, text);
        if (mode == 1) {
            search();
            dm->ClientDataSet->setRecNo(2); // KNOV2, cancelled
            m_boxes->clear();
        }
        // F2 and the popup item both come here.
        QApplication::setActiveWindow(m_main);
        m_main->Edit1->setFocus();
        // The key and the menu item below are both tried in one run, hence the two boxes expected.
        // Only the first is compared in detail.
        QTest::keyClick(m_main->Edit1, Qt::Key_F2);
        m_main->DetalhesNotaFiscal1->trigger();
        QCOMPARE(m_boxes->boxes.size(), 2);
        QCOMPARE(m_boxes->boxes[0].title, title);
        QCOMPARE(m_boxes->boxes[0].text, text);
        QVERIFY(m_main->Panel2->isHidden());
    }

    // The key goes to Edit1, not to the grid, and must still open the card for the current row.
    void f2OpensTheCardAndStillReachesTheControl()
    {
        search();
        m_main->Edit1->setFocus();
        QApplication::setActiveWindow(m_main);
        QTest::keyClick(m_main->Edit1, Qt::Key_F2);
        QVERIFY(m_main->Panel2->isVisible());
    }

    void f3NeedsACompany()
    {
        // Undoes the company choice made in init(), which leaves F3 with nothing to report on.
        m_main->cxLookupComboBox1->setCurrentIndex(-1);
        QApplication::setActiveWindow(m_main);
        m_main->Edit1->setFocus();
        QTest::keyClick(m_main->Edit1, Qt::Key_F3);
        QCOMPARE(m_boxes->boxes.size(), 1);
        QCOMPARE(m_boxes->boxes[0].title, QStringLiteral("Aviso"));
        QCOMPARE(m_boxes->boxes[0].text, QStringLiteral("Empresa Não Selecionada!"));
    }

    // The key click at the end of each round returns only when the report window has closed, so
    // the window has to be closed from inside by a timer set beforehand. Two rounds show that
    // closing it leaves things ready for another.
    void f3OpensAFreshReportWindow()
    {
        QList<TfrmRelatorio *> seen;
        for (int round = 0; round < 2; ++round) {
            QApplication::setActiveWindow(m_main);
            m_main->Edit1->setFocus();
            QTimer::singleShot(50, m_main, [&] {
                // Recorded even when null, so a window that did not open fails the check below
                // instead of crashing here.
                seen << frmRelatorio;
                if (frmRelatorio)
                    QTest::keyClick(frmRelatorio, Qt::Key_Escape);
            });
            QTest::keyClick(m_main->Edit1, Qt::Key_F3);
            QVERIFY(frmRelatorio == nullptr);
        }
        QCOMPARE(seen.size(), 2);
        // The pointers are only tested against null. Comparing them would prove nothing, since a
        // second window may be given the address of the first, and by now neither should be used.
        QVERIFY(seen[0] && seen[1]);
        QVERIFY(m_boxes->boxes.isEmpty());
    }

    void portalItemTakesTheCurrentKey_data()
    {
        QTest::addColumn<bool>("withList");
        QTest::addColumn<QString>("key");
        // Unlike the card, the portal item accepts a cancelled note.
        QTest::newRow("current note, even cancelled") << true << "KNOV2";
        QTest::newRow("no list: empty key") << false << "";
    }
    void portalItemTakesTheCurrentKey()
    {
        QFETCH(bool, withList);
        QFETCH(QString, key);
        if (withList) {
            search();
            dm->ClientDataSet->setRecNo(2);
        }
        QString shownKey;
        // Triggering the item does not return until the portal window is closed, so the timer must
        // be set first. It copies the key before closing, because frmPortalNFE is null afterwards.
        QTimer::singleShot(50, m_main, [&] {
            if (frmPortalNFE) {
                shownKey = frmPortalNFE->ChaveAcesso;
                frmPortalNFE->close();
            }
        });
        m_main->DetalheNotaFiscalEletrnica1->trigger();
        QCOMPARE(shownKey, key);
        QVERIFY(frmPortalNFE == nullptr);
    }

    // --- one note's XML ------------------------------------------------------

    void singleSaveWritesTheStoredBytes()
    {
        search();
        Clicks::doubleClickRow(m_main->cxgrd1, 0);
        QTemporaryDir dir;
        m_answer = dir.filePath(QStringLiteral("escolhido.xml"));
        QTest::mouseClick(m_main->Image2, Qt::LeftButton);
        QCOMPARE(m_requests.size(), 1);
        QCOMPARE(m_requests[0].title, QStringLiteral("Salvar XML Autorizado"));
        QCOMPARE(m_requests[0].filter, QStringLiteral("Arquivos XML (*.xml)|*.xml"));
        // The proposed name has no extension; the xml part is passed separately as the default
        // suffix.
        QCOMPARE(m_requests[0].proposedName, QStringLiteral("KDEZ1-Nfe"));
        QCOMPARE(m_requests[0].defaultSuffix, QStringLiteral("xml"));
        QFile f(m_answer);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The file is read without text translation, so a changed line end or a re-encoded letter
        // shows as a difference.
        QCOMPARE(f.readAll(), stored(QStringLiteral("KDEZ1")));
        QCOMPARE(m_boxes->boxes.size(), 1);
        QCOMPARE(m_boxes->boxes[0].text, QStringLiteral("Arquivo Salvo com Sucesso!"));
        QVERIFY(m_main->Panel2->isHidden());
    }

    void singleSaveOfANoteWithoutXml()
    {
        // Changed before the search, so that the list loaded from the server already lacks the
        // document.
        m_server.exec("UPDATE tavrel.DETALHE_NOTA SET XML = NULL WHERE CHAVE = 'KDEZ1'");
        search();
        m_main->cxgrdbtblvwGrid1DBTableView1DblClick();
        QTemporaryDir dir;
        m_answer = dir.filePath(QStringLiteral("vazio.xml"));
        m_main->Image2Click();
        QVERIFY(!QFile::exists(m_answer));
        QCOMPARE(m_boxes->boxes.size(), 1);
        QCOMPARE(m_boxes->boxes[0].title, QStringLiteral("Aviso"));
        // The card stays open after the refusal, whereas a successful save closes it.
        QVERIFY(m_main->Panel2->isVisible());
    }

    // --- batch ---------------------------------------------------------------

    void batchPanelNeedsAResult()
    {
        m_main->cxButton5Click();
        QCOMPARE(m_boxes->boxes.size(), 1);
        QCOMPARE(m_boxes->boxes[0].text, QStringLiteral("Nenhum Resultado!"));
        QVERIFY(m_main->Panel3->isHidden());
    }

    void batchWritesTheMonthTree_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("sortAndFilter");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("opened");
        // Folders and files both appear, in sorted order. The month folder is month then year, so
        // 3 October 2026 gives 102026. KNOV2 is absent because cancelled notes are not written.
        // The folder opened at the end is that of the last note written, here October, as the list
        // runs from newest to oldest.
        const QStringList nfe{"12345678000195", "12345678000195/102026", "12345678000195/102026/KOUT1-Nfe.xml",
                              "12345678000195/112026", "12345678000195/112026/KNOV1-Nfe.xml", "12345678000195/122026",
                              "12345678000195/122026/KDEZ1-Nfe.xml"};
        QTest::newRow("nfe, three months") << 0 << false << nfe << "12345678000195/102026";
        QTest::newRow("grid sorted and filtered") << 0 << true << nfe << "12345678000195/102026";
        QTest::newRow("nfce") << 1 << false
                              << QStringList{"12345678000195", "12345678000195/112026", "12345678000195/112026/CNOV1-Nfe.xml"}
                              << "12345678000195/112026";
    }
    void batchWritesTheMonthTree()
    {
        QFETCH(int, kind);
        QFETCH(bool, sortAndFilter);
        QFETCH(QStringList, files);
        QFETCH(QString, opened);
        search(kind);
        if (sortAndFilter) {
            m_main->cxgrd1->sortByColumn(1, Qt::DescendingOrder);
            // The filter leaves only KNOV1 in view, yet the expected tree is unchanged: the batch
            // walks the data set, not the rows the grid happens to show.
            m_main->cxgrd1->chooseFilterDropDownEntry(1, m_main->cxgrd1->filterDropDownEntries(1).indexOf(QStringLiteral("10,00")));
            QCOMPARE(m_main->cxgrd1->shownRowCount(), 1);
        }
        QTemporaryDir dir;
        m_main->cxButton5Click();
        QVERIFY(m_main->Panel3->isVisible());
        m_main->DirectoryEdit1->setText(dir.path());
        // The second run writes into the tree left by the first. Existing folders and files must
        // be accepted, and no extra names may appear. The slot is called directly, so it does not
        // matter that the first run hid the panel.
        for (int run = 0; run < 2; ++run) {
            m_boxes->clear();
            m_opened.clear();
            m_main->Image5Click();
            QCOMPARE(filesUnder(dir.path()), files);
            for (const QString &f : files)
                if (f.endsWith(QStringLiteral(".xml")))
                    QCOMPARE(QFile(dir.filePath(f)).size(), stored(QFileInfo(f).fileName().chopped(8)).size());
            QCOMPARE(m_boxes->boxes.size(), 1);
            QCOMPARE(m_boxes->boxes[0].text, QStringLiteral("Arquivos XML Salvo com Sucesso!"));
            QCOMPARE(m_opened, QStringList{QDir::toNativeSeparators(dir.filePath(opened))});
            QVERIFY(m_main->Panel3->isHidden());
            QVERIFY(m_main->Panel1->isHidden());
            // The list ends on its last row, and the grid shows it.
            QCOMPARE(dm->ClientDataSet->recNo(), dm->ClientDataSet->recordCount() - 1);
        }
        // The last name in each expected list is a document, so its full content can be compared;
        // the loop above compares sizes only.
        QFile f(dir.filePath(files.last()));
        f.open(QIODevice::ReadOnly);
        QCOMPARE(f.readAll(), stored(QFileInfo(files.last()).fileName().chopped(8)));
    }

    // Status 1 leaves KNOV2 alone in the list. The batch then has nothing to write: it creates no
    // folder, opens none, and still ends with its usual message.
    void batchOfCancelledNotesOnly()
    {
        search(0, 1);
        QTemporaryDir dir;
        m_main->DirectoryEdit1->setText(dir.path());
        m_main->Image5Click();
        QCOMPARE(filesUnder(dir.path()), QStringList{});
        QCOMPARE(m_boxes->boxes.size(), 1);
        QCOMPARE(m_boxes->boxes[0].text, QStringLiteral("Arquivos XML Salvo com Sucesso!"));
        QVERIFY(m_opened.isEmpty());
    }

    void batchRefusesHostileKeysAndMissingDocuments()
    {
        // Four keys cannot serve as file names: two contain a slash, one a backslash and one is
        // empty. SEMXML has a usable key but no document. These make the 4 and the 1 in the
        // expected message, and the regular notes must be written all the same.
        insert(QStringLiteral("DETALHE_NOTA"),
               {{QStringLiteral("../../fora"), "1", "APROVADA", QDate(2026, 12, 1), "01:00:00", "R", doc("evil1")},
                {QStringLiteral("a/b"), "1", "APROVADA", QDate(2026, 12, 1), "02:00:00", "R", doc("evil2")},
                {QStringLiteral("c\\d"), "1", "APROVADA", QDate(2026, 12, 1), "03:00:00", "R", doc("evil3")},
                {QString(), "1", "APROVADA", QDate(2026, 12, 1), "04:00:00", "R", doc("evil4")},
                {QStringLiteral("SEMXML"), "1", "APROVADA", QDate(2026, 12, 1), "05:00:00", "R", QByteArray()}});
        search();
        QTemporaryDir outer;
        // The batch gets a folder one level below the one that is listed, so a file written beside
        // it would show. From base/12345678000195/122026, the key ../../fora would lead back up to
        // base itself, where the listing would also find it.
        const QString base = outer.filePath(QStringLiteral("base"));
        // The folder has to exist beforehand, since the batch refuses a missing one.
        QDir().mkpath(base);
        m_main->DirectoryEdit1->setText(base);
        m_main->Image5Click();
        QCOMPARE(filesUnder(outer.path()).filter(QStringLiteral(".xml")),
                 (QStringList{"base/12345678000195/102026/KOUT1-Nfe.xml", "base/12345678000195/112026/KNOV1-Nfe.xml",
                              "base/12345678000195/122026/KDEZ1-Nfe.xml"}));
        QCOMPARE(m_boxes->boxes.size(), 1);
        QCOMPARE(m_boxes->boxes[0].text,
                 QStringLiteral("Arquivos XML Salvo com Sucesso!\r\r4 nota(s) com chave de acesso inválida como nome de arquivo"
                                " não foram salvas.\r\r1 nota(s) sem documento XML armazenado não foram salvas."));
    }

    void batchFolderChecks_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("empty") << "";
        QTest::newRow("missing") << "/nao/existe/pasta";
        // A marker, not a path: the temporary folder is known only when the test runs, so the real
        // name is filled in there.
        QTest::newRow("a file") << "FILE";
    }
    void batchFolderChecks()
    {
        QFETCH(QString, folder);
        search();
        QTemporaryDir dir;
        if (folder == QLatin1String("FILE")) {
            folder = dir.filePath(QStringLiteral("arquivo"));
            QFile f(folder);
            // Opening for writing is enough to create the file.
            f.open(QIODevice::WriteOnly);
        }
        m_main->cxButton5Click();
        m_main->DirectoryEdit1->setText(folder);
        m_main->Image5Click();
        QCOMPARE(m_boxes->boxes.size(), 1);
        QCOMPARE(m_boxes->boxes[0].text, QStringLiteral("Diretório Inválido ou Não Existe!"));
        // The panel stays open after the refusal, so another folder can be entered.
        QVERIFY(m_main->Panel3->isVisible());
    }

    // The list runs from December down to October, so two files are already on disk when the third
    // month fails. They must remain, the panels must close and no folder is opened.
    void batchFailureKeepsWhatWasWritten()
    {
        search();
        QTemporaryDir dir;
        // A file where the oldest month's folder must go stops the batch there.
        QDir(dir.path()).mkpath(QStringLiteral("12345678000195"));
        QFile block(dir.filePath(QStringLiteral("12345678000195/102026")));
        block.open(QIODevice::WriteOnly);
        block.close();
        m_main->DirectoryEdit1->setText(dir.path());
        m_main->Image5Click();
        QCOMPARE(m_boxes->boxes.size(), 1);
        QCOMPARE(m_boxes->boxes[0].title, QStringLiteral("Erro"));
        QCOMPARE(m_boxes->boxes[0].text,
                 QStringLiteral("Desculpe, houve um erro durante o Processamento!\r\rContate o Administrador - Tavrel - (00) 0000-0000"));
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("12345678000195/122026/KDEZ1-Nfe.xml"))));
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("12345678000195/112026/KNOV1-Nfe.xml"))));
        QVERIFY(m_main->Panel1->isHidden());
        QVERIFY(m_main->Panel3->isHidden());
        QVERIFY(m_opened.isEmpty());
        // The list stays on the row where the loop stopped.
        QCOMPARE(dm->ClientDataSet->fieldByName(u"CHAVE").asString(), QStringLiteral("KOUT1"));
    }

    // --- under a person's hands ---------------------------------------------

    // The card is a snapshot: another row clicked after opening it does not
    // change the note its save picture writes.
    void cardSavesTheNoteItShows()
    {
        search();
        Clicks::doubleClickRow(m_main->cxgrd1, 0);
        QVERIFY(m_main->Panel2->isVisible());
        QCOMPARE(m_main->lblChave->text(), QStringLiteral("CHAVE: KDEZ1"));
        Clicks::clickRow(m_main->cxgrd1, 1);
        // Confirms that the click did move the current row; otherwise the saved file below would
        // prove nothing about the snapshot.
        QCOMPARE(dm->ClientDataSet->fieldByName(u"CHAVE").asString(), QStringLiteral("KNOV1"));
        QTemporaryDir dir;
        m_answer = dir.filePath(QStringLiteral("nota.xml"));
        QTest::mouseClick(m_main->Image2, Qt::LeftButton);
        QCOMPARE(m_requests.size(), 1);
        QCOMPARE(m_requests[0].proposedName, QStringLiteral("KDEZ1-Nfe"));
        QFile f(m_answer);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), stored(QStringLiteral("KDEZ1")));
    }

    // Whatever is done on the window while the batch runs, it writes the
    // list and the company folder it started from, once.
    void batchWritesTheListItStartedFrom_data()
    {
        QTest::addColumn<QString>("how");
        for (const char *how : {"choose another company", "click Pesquisar", "Enter held on Pesquisar",
                                "refresh the companies", "export", "batch again"})
            QTest::newRow(how) << QString::fromLatin1(how);
    }
    void batchWritesTheListItStartedFrom()
    {
        QFETCH(QString, how);
        search();
        QTemporaryDir dir;
        prepareBatch(dir.path());
        m_boxes->clear();
        // Sets the baseline, so the statements of the search are not counted as the batch's.
        statementsSince();
        // Runs at the batch's first pending-message point.
        QTimer::singleShot(0, this, [this, how] { interfere(how); });
        // Returns only when the batch has ended. The timer queued just before therefore fires
        // inside it, at a moment when the window is processing events.
        QTest::mouseClick(m_main->Image5, Qt::LeftButton);
        // Taken before the file checks, because each call of stored() runs a SELECT of its own.
        const int statements = statementsSince();

        const QStringList files{"12345678000195", "12345678000195/102026", "12345678000195/102026/KOUT1-Nfe.xml",
                                "12345678000195/112026", "12345678000195/112026/KNOV1-Nfe.xml", "12345678000195/122026",
                                "12345678000195/122026/KDEZ1-Nfe.xml"};
        QCOMPARE(filesUnder(dir.path()), files);
        for (const QString &f : files) {
            if (!f.endsWith(QStringLiteral(".xml")))
                continue;
            QFile file(dir.filePath(f));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), stored(QFileInfo(f).fileName().chopped(8)));
        }
        // One batch, one message, one folder opened; nothing else started.
        QStringList texts;
        for (const BoxAnswerer::Seen &b : std::as_const(m_boxes->boxes))
            texts << b.text;
        QCOMPARE(texts, QStringList{QStringLiteral("Arquivos XML Salvo com Sucesso!")});
        QCOMPARE(m_opened.size(), 1);
        // The "export" row would leave a save request here if its click had been acted on.
        QVERIFY(m_requests.isEmpty());
        const bool chose = how == QLatin1String("choose another company");
        // Choosing a company is the one action that takes effect: it costs one statement, changes
        // CnpjEmpresa and closes the list. The other rows cost none and leave the list open, which
        // shows that their clicks were dropped and not merely postponed. The files checked above
        // are the same in every case.
        QCOMPARE(statements, chose ? 1 : 0);
        QCOMPARE(m_main->CnpjEmpresa, chose ? kOther : kCompany);
        QCOMPARE(dm->ClientDataSet->isOpen(), !chose);
    }

    // A second start of a long step inside the search's pending-message
    // points is ignored: the server sees one statement.
    void searchRunsOnceAtATime_data()
    {
        QTest::addColumn<QString>("how");
        for (const char *how : {"click Pesquisar", "Enter held on Pesquisar", "refresh the companies", "export"})
            QTest::newRow(how) << QString::fromLatin1(how);
    }
    void searchRunsOnceAtATime()
    {
        QFETCH(QString, how);
        // Only the dates are set here. The click is left for the end, so that the timer is already
        // queued when the search begins.
        m_main->DateEdit1->setDate(QDate(2026, 1, 1));
        m_main->DateEdit2->setDate(QDate(2026, 12, 31));
        statementsSince();
        QTimer::singleShot(0, this, [this, how] { interfere(how); });
        QTest::mouseClick(m_main->cxButton1, Qt::LeftButton);
        QCOMPARE(statementsSince(), 1);
        QVERIFY2(m_boxes->boxes.isEmpty(), qPrintable(m_boxes->boxes.value(0).text));
        QVERIFY(m_requests.isEmpty());
        // The status box keeps its initial choice here, so the cancelled KNOV2 is left out: three
        // rows, not the four that search() lists.
        QCOMPARE(dm->ClientDataSet->recordCount(), 3);
    }

    // A company chosen at any of the search's pending-message points: the
    // list then holds that company's notes, never the previous one's.
    void companyChosenDuringTheSearch_data()
    {
        QTest::addColumn<int>("point");
        // Each value makes the choice one event-processing point later, so the change lands at a
        // different stage of the search.
        for (int point = 1; point <= 4; ++point)
            QTest::newRow(qPrintable(QStringLiteral("point %1").arg(point))) << point;
    }
    void companyChosenDuringTheSearch()
    {
        QFETCH(int, point);
        m_main->DateEdit1->setDate(QDate(2026, 1, 1));
        m_main->DateEdit2->setDate(QDate(2026, 12, 31));
        // Each pending-message point runs the timers due before it: a chain
        // of them reaches the point asked for.
        std::function<void(int)> at = [&](int left) {
            // With 3 asked for, the first timer queues a second, that one a third, and the third
            // chooses the company. The count is captured by value because the parameter is gone
            // when the timer fires. The function itself is captured by reference so that it can
            // queue the next link.
            QTimer::singleShot(0, this, [&, left] {
                if (left > 1)
                    at(left - 1);
                else
                    QVERIFY(Session::chooseCompany(m_main, kOther));
            });
        };
        at(point);
        QTest::mouseClick(m_main->cxButton1, Qt::LeftButton);
        // The chain may outlast the search, so the test waits for the change. The timers refer to
        // local variables, which must stay alive until the last one has run.
        QVERIFY(QTest::qWaitFor([&] { return m_main->CnpjEmpresa == kOther; }, 10000));
        QVERIFY(dm->ClientDataSet->isOpen());
        // kOther has no notes, so any row found here would belong to the previous company.
        QCOMPARE(dm->ClientDataSet->recordCount(), 0);
    }

    // The batch tells which file it writes, of the files it will write (the
    // cancelled note among them is passed over, not counted); Esc stops it
    // after the file it is on, and the message counts the files written,
    // each of them whole: the panel, the message and the disk agree.
    void batchProgressAndEsc()
    {
        search();
        QTemporaryDir dir;
        prepareBatch(dir.path());
        QLabel *panel = m_main->StatusBar1->panel(1);
        // Kept to check that the batch puts the panel's text back, both when interrupted and when
        // run to its end.
        const QString before = panel->text();
        QApplication::setActiveWindow(m_main);
        m_main->cxgrd1->view()->setFocus();
        QStringList seen;
        QTimer poll;
        // Polls the panel while the batch runs and keeps a text only when it differs from the last
        // one kept. The connection is stored because the second half of the test must run without
        // the Esc.
        const QMetaObject::Connection pressEsc = connect(&poll, &QTimer::timeout, this, [&] {
            if (seen.isEmpty() || seen.last() != panel->text())
                seen << panel->text();
            if (panel->text() == QStringLiteral(" Salvando XML 00002 de 00003") && QApplication::focusWidget()) {
                // Stopped before the key is sent, so a further tick cannot send Esc a second time.
                poll.stop();
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            }
        });
        // The interval is short so that each file's text stays up long enough to be caught.
        poll.start(5);
        QTest::mouseClick(m_main->Image5, Qt::LeftButton);
        poll.stop();
        QVERIFY2(seen.contains(QStringLiteral(" Salvando XML 00002 de 00003")), qPrintable(seen.join(u'|')));
        QCOMPARE(m_boxes->boxes.size(), 1);
        QCOMPARE(m_boxes->boxes[0].text, QStringLiteral("Salvamento Interrompido pelo Usuário!\r\rArquivos XML Salvos: 00002"));
        // With false, the listing holds files only, without folders. December and November were
        // written; October, the third, was not started.
        QCOMPARE(filesUnder(dir.path(), false), (QStringList{QStringLiteral("12345678000195/112026/KNOV1-Nfe.xml"),
                                                    QStringLiteral("12345678000195/122026/KDEZ1-Nfe.xml")}));
        QFile f(dir.filePath(QStringLiteral("12345678000195/122026/KDEZ1-Nfe.xml")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), stored(QStringLiteral("KDEZ1")));
        QCOMPARE(panel->text(), before);

        // Run to its end, it shows every file and then the usual message.
        disconnect(pressEsc);
        m_boxes->clear();
        seen.clear();
        // Keeps every reading, repeats included, since only the presence and the form of the texts
        // matter now.
        connect(&poll, &QTimer::timeout, this, [&] { seen << panel->text(); });
        poll.start(5);
        QTest::mouseClick(m_main->cxButton5, Qt::LeftButton);
        QTest::mouseClick(m_main->Image5, Qt::LeftButton);
        poll.stop();
        QVERIFY2(seen.contains(QStringLiteral(" Salvando XML 00003 de 00003")), qPrintable(seen.join(u'|')));
        // Of the three files it writes: never a fourth, never "of 4" (the
        // search's own status, about its 4 rows, may be polled around it).
        for (const QString &text : std::as_const(seen))
            if (text.startsWith(QStringLiteral(" Salvando XML")))
                QVERIFY2(text.endsWith(QStringLiteral(" de 00003")) && !text.contains(QStringLiteral("XML 00004")),
                    qPrintable(seen.join(u'|')));
        QCOMPARE(m_boxes->boxes.value(0).text, QStringLiteral("Arquivos XML Salvo com Sucesso!"));
        QCOMPARE(panel->text(), before);
    }

    // xml/pausa_ms sets the batch's pace: 0 writes without a pause, and a
    // value outside 0 to 1000 is told, with nothing written.
    void batchPauseSetting_data()
    {
        QTest::addColumn<QString>("pause");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("files");
        QTest::newRow("no pause") << "0" << "Arquivos XML Salvo com Sucesso!" << 3;
        QTest::newRow("longest pause") << "1000" << "Arquivos XML Salvo com Sucesso!" << 3;
        // One step below the range, one step above it, and a word that is not a number.
        for (const char *bad : {"-1", "1001", "cem"})
            QTest::addRow("bad value %s", bad)
                << QString::fromLatin1(bad) << "Pausa entre os arquivos XML (xml/pausa_ms) inválida em " << 0;
    }
    void batchPauseSetting()
    {
        QFETCH(QString, pause);
        QFETCH(QString, message);
        QFETCH(int, files);
        // The window is already open at this point, so the batch must take the pause from the
        // settings as they stand later, not from a value read when the window was built.
        m_server.writeSettings({{"network/echo_host", QString::fromLatin1(m_echo.hostPort())}, {"xml/pausa_ms", pause}});
        search();
        QTemporaryDir dir;
        prepareBatch(dir.path());
        QElapsedTimer clock;
        // Started after the folder has been typed, so the time measured belongs to the batch.
        clock.start();
        QTest::mouseClick(m_main->Image5, Qt::LeftButton);
        QCOMPARE(m_boxes->boxes.size(), 1);
        // Compares the beginning only, because the message for a bad value goes on after "em" with
        // text that is not fixed here.
        QVERIFY2(m_boxes->boxes[0].text.startsWith(message), qPrintable(m_boxes->boxes[0].text));
        QCOMPARE(filesUnder(dir.path(), false).size(), files);
        // Four rows with a second between each take three seconds at least.
        if (pause == u"1000")
            QVERIFY(clock.elapsed() >= 3000);
    }

    // The account watch is not a long step: it still reads the account
    // between the batch's rows.
    void accountWatchRunsDuringTheBatch()
    {
        search();
        QTemporaryDir dir;
        prepareBatch(dir.path());
        // Short enough for several ticks to fall within the batch.
        m_main->Timer1->setInterval(20);
        statementsSince();
        QTest::mouseClick(m_main->Image5, Qt::LeftButton);
        // Slowed down again before the counter is read, so that hardly a tick can fall after the
        // batch and be counted as part of it.
        m_main->Timer1->setInterval(30000);
        // The batch runs no SELECT of its own, as the zero expected in
        // batchWritesTheListItStartedFrom shows, so any statement counted here comes from the
        // timer.
        QVERIFY(statementsSince() > 0);
        QCOMPARE(filesUnder(dir.path(), false).size(), 3);
    }
};

int main(int argc, char **argv)
{
    // Set before anything of the web engine starts, since Chromium takes these flags from the
    // environment at start-up. They keep it from background traffic, proxies and first-run steps
    // during the tests.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-background-networking --no-proxy-server --no-first-run");
    // Comes before the application object, because Qt WebEngine needs its set-up done before
    // QApplication is constructed.
    prepareWebEngine();
    QApplication app(argc, argv);
    // Created after the application and so destroyed before it, which the data module it owns and
    // its other Qt members rely on.
    TestSaving t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_saving.moc"
