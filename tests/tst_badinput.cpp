// Bad input against the real program and a real MariaDB: text typed or
// pasted into every input, and database content that is hostile or broken.
// No input changes a statement or the tables, nothing is written outside
// the chosen folder, every file written for another program escapes what
// it carries, and what is shown is what is stored.
#include "Application.h"
#include "BoxAnswerer.h"
#include "Session.h"
#include "CachedDataSet.h"
#include "ClickableImage.h"
#include "DataGrid.h"
#include "DateEdit.h"
#include "DirectoryEdit.h"
#include "FakeHttp.h"
#include "FileDialogs.h"
#include "FilterDialog.h"
#include "LookupComboBox.h"
#include "NumberFormat.h"
#include "ReportExport.h"
#include "ReportPreview.h"
#include "SqlQuery.h"
#include "StatusBar.h"
#include "TestFiles.h"
#include "TestServer.h"
#include "tst_report_support.h"
#include "untBrowser.h"
#include "untDm.h"
#include "untLogin.h"
#include "untPrincipal.h"
#include "untRelNotas.h"

#include <QClipboard>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#if __has_include(<QJSEngine>)
#include <QJSEngine>
// Defined where the script engine's header is found. Without it the last check of
// escapedForEveryTarget drops out and the literal is judged by the character checks and
// decodeJsEscapes alone.
#define TAVREL_HAVE_JS 1
#endif

using namespace ReportTest;

namespace {

// Its digits, 12345678000195, name the company folder of the batch, and several tests spell that
// folder out in their expected paths, so this value cannot change alone.
const QString kCompany = QStringLiteral("12.345.678/0001-95");
// A tax number made of what ends a literal or starts a comment, and the
// LIKE wildcards.
const QString kOddCnpj = QStringLiteral("11'22\"33;--#/*%_");
// What kOddCnpj would match if its '%' and '_' were wildcards.
const QString kDecoyCnpj = QStringLiteral("11'22\"33;--#/*XY");
// An account whose login and password are made of the same characters.
const QString kOddLogin = QStringLiteral("A'B\"%_;--#/*");
// Ten characters, exactly what the password edit holds, and kOddLogin has twelve of the fifteen
// its edit holds. Neither has a lower-case letter, so length limit and upper-casing leave both as
// they are and the account can really sign in.
const QString kOddPassword = QStringLiteral("'%_;#--/*\"");

// Several tests write this date out by hand, as '2026-06-15' in their SQL and as the folder 062026
// in their expected paths. Change them together.
const QDate kDay(2026, 6, 15); // the day of the stored notes

// A null that still carries its type, so it is bound as SQL NULL and not as empty text.
// storedValues has a row for each of the two, since a search may treat them differently.
const QVariant kNullText = QVariant(QMetaType::fromType<QString>());
const QVariant kNullBytes = QVariant(QMetaType::fromType<QByteArray>());

// One note to insert, filled with values the search accepts, so a test sets just what it is about.
// nullColumns fills it by position with braces, in the order of the members here, which is not the
// column order of insertNote. As the members are all QVariant, a reordering would still compile
// and put values into the wrong columns.
struct NoteRow
{
    // The one member without a default: the tests find their notes again by this key, so each has
    // to choose its own.
    QVariant chave;
    // Stored as text with a decimal comma, the form the report reads. The server's conversion in
    // storedValues turns the comma into a point first.
    QVariant valor = QStringLiteral("1,00");
    QVariant tipo = QStringLiteral("APROVADA");
    QVariant data = kDay;
    QVariant hora = QStringLiteral("10:00:00");
    QVariant protocolo = QStringLiteral("P");
    QVariant numero = QStringLiteral("1");
    QVariant recibo = QStringLiteral("R");
    QVariant xml = QByteArray("<nfeProc/>");
    // A note belongs to a company through this text alone, so it has to equal the CNPJ_CPF of
    // CADASTRO character by character.
    QVariant cnpj = kCompany;
};

// The month level of the batch's folder tree: "062026".
QString monthFolderOf(const QDate &d)
{
    // Both numbers are padded with zeros: June 2026 gives "06" and "2026". Without the width the
    // month would be "6" and the folder "62026".
    return QStringLiteral("%1%2").arg(d.month(), 2, 10, QChar(u'0')).arg(d.year(), 4, 10, QChar(u'0'));
}

// Every text of a prepared report, in page order.
QStringList allTexts(const ReportModel::Document &doc)
{
    QStringList out;
    for (const ReportModel::Page &page : doc.pages)
        for (const ReportModel::Text &t : page.texts)
            out << t.text;
    return out;
}

// A file that is missing or cannot be opened gives an empty array, the same as an empty file. The
// callers compare with content that is not empty, so a file that was not written still fails the
// test.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Undoes the \uXXXX escapes of a script literal; anything else stays.
QString decodeJsEscapes(QStringView body)
{
    QString out;
    for (qsizetype i = 0; i < body.size(); ++i) {
        // The bound i + 5 < size makes sure all four hex digits are there. An escape cut short at
        // the end is copied as it stands, which then shows up as a difference from the stored key.
        if (body[i] == u'\\' && i + 5 < body.size() && body[i + 1] == u'u') {
            bool ok = false;
            const uint u = body.mid(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                out += QChar(char16_t(u));
                i += 5;
                continue;
            }
        }
        out += body[i];
    }
    return out;
}

// What a reader of each file gets back for a text the program wrote.
QString asGridHtml(QString s)
{
    // Control characters, apart from tab and the two line-end characters, turn into one blank
    // each, so the length stays the same: 'a' followed by NUL, U+0001, U+001F, U+007F and U+0085
    // is expected back as 'a' and five blanks.
    for (QChar &c : s) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || (u >= 0x7F && u <= 0x9F) || u == 0xFFFE
            || u == 0xFFFF)
            c = u' ';
    }
    // XML readers end every line with a line feed.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Has to follow the replacement of the pairs. If lone carriage returns went first, a CR LF
    // would become two line feeds, while a reader gives back one.
    s.replace(u'\r', u'\n');
    return s;
}

// The report's page is expected to differ from the grid's: what cannot be carried becomes U+FFFD
// instead of a blank, CR and LF are among it, and U+007F to U+009F are kept. So "here\r\nline" is
// expected with two U+FFFD between the words. A surrogate without its partner is replaced too.
QString asReportHtml(QString s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate())
            ++i; // a pair is one character
        else if ((c.unicode() < 0x20 && c != u'\t') || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF
            || c.isSurrogate())
            s[i] = QChar(0xFFFD);
    }
    return s;
}

// Tab and line ends separate columns and rows in the text export, so inside a value each becomes
// one blank, and a CR LF becomes two. Other control characters, NUL included, stay. The same form
// is expected of the lines read back from the rich text.
QString asPlainLine(QString s)
{
    for (QChar &c : s)
        if (c == u'\t' || c == u'\r' || c == u'\n')
            c = u' ';
    return s;
}

// Rows of <td> texts of the table body of a page, read with an XML reader.
QList<QStringList> htmlRows(const QByteArray &html, QString *error)
{
    QList<QStringList> rows;
    // Reading stops at the first error, and the rows gathered so far are returned with *error set.
    // A caption row outside the table body is not collected. The body flag is not taken back, so
    // the page is expected to have no further rows after the body.
    QXmlStreamReader xml(html);
    bool body = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"tbody")
            body = true;
        else if (body && xml.isStartElement() && xml.name() == u"tr")
            rows.append(QStringList());
        else if (body && xml.isStartElement() && xml.name() == u"td")
            rows.last().append(xml.readElementText());
    }
    // *error is left alone when the page is well-formed, so a caller that reuses its variable has
    // to pass it in empty.
    if (xml.hasError())
        *error = xml.errorString();
    return rows;
}

} // namespace

// The server, the data module and the test hooks live as long as the class, while init() rebuilds
// the tables before every data row and cleanup() drops the main window after it. Most tests follow
// one path: insert notes as the administrator, openMain(), choose(), act on the widgets, then look
// at boxes, data set, grid and files. A QVERIFY that fails inside a helper returns from that
// helper alone, which is why the tests ask QTest::currentTestFailed() right after openMain().
class TestBadInput : public QObject
{
    Q_OBJECT
    TestServer m_server;
    // Answers the program's HTTP request for its own address. init() writes its host and port into
    // the settings, so a sign-in depends on no outside service.
    FakeHttp m_echo;
    // Collects the message boxes the program raises, so that none waits for a person. Tests count
    // its list, so it has to be cleared right before the step whose box matters.
    BoxAnswerer *m_boxes = nullptr;
    // Null outside a test. openMain() creates the window and cleanup() deletes it, also after a
    // failed check, so a failing row leaves no window for the next one.
    TfrmPrincipal *m_main = nullptr;
    // What the program asked of the save dialog, in order. hostileKeys reads the proposed file
    // name from it.
    QList<FileDialogs::SaveRequest> m_requests;
    // The path the next save dialog returns. Empty stands for a cancelled dialog, so a test has to
    // set it before each export or single save.
    QString m_answer;
    // Receives the paths the program wants opened, in place of starting a viewer during the test.
    QStringList m_opened;

    // --- the server -------------------------------------------------------

    void insertNote(const NoteRow &n, const QString &table = QStringLiteral("DETALHE_NOTA"))
    {
        // The table's name is put into the text because a placeholder cannot stand for an
        // identifier. The values are bound, so quotes, NUL and broken bytes reach the table
        // exactly as the test wrote them.
        QSqlQuery q(m_server.admin());
        q.prepare(QStringLiteral(
            "INSERT INTO tavrel.%1 (CNPJ, CHAVE, VALOR, TIPO, DATA, HORA, PROTOCOLO, NUMERO, RECIBO, XML)"
            " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                      .arg(table));
        // The order here is that of the column list above, with the CNPJ first, and not that of
        // the members of NoteRow.
        for (const QVariant &v :
            { n.cnpj, n.chave, n.valor, n.tipo, n.data, n.hora, n.protocolo, n.numero, n.recibo, n.xml })
            q.addBindValue(v);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }

    // For statements whose values would be awkward to quote. On failure the message carries both
    // the server's error and the statement, and the failure ends this helper but not the calling
    // test.
    void adminExec(const QString &sql, const QVariantList &values)
    {
        QSqlQuery q(m_server.admin());
        q.prepare(sql);
        for (const QVariant &v : values)
            q.addBindValue(v);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text() + u'\n' + sql));
    }

    // The first row of the result, or an empty list when the statement fails or finds nothing.
    // Callers read it with value(i), which then gives an invalid variant, so a missing row shows
    // as a failed comparison and not as a crash.
    QVariantList adminRow(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery q(m_server.admin());
        // Keeps a DECIMAL in its exact digits instead of passing it through a double. storedValues
        // parses the text of the result and compares it exactly with what the program holds.
        q.setNumericalPrecisionPolicy(QSql::HighPrecision);
        q.prepare(sql);
        for (const QVariant &v : values)
            q.addBindValue(v);
        QVariantList row;
        if (q.exec() && q.next())
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i);
        return row;
    }

    // Every table and its content, as the server sees them; the access log
    // is left out, the sign-in writes to it.
    QString snapshot()
    {
        // The table names come first, so a dropped or added table changes the text even if no
        // checksum does. Tests take it before and after the step and compare the two strings.
        QStringList out;
        QSqlQuery q(m_server.admin());
        q.exec(QStringLiteral(
            "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'tavrel' ORDER BY 1"));
        while (q.next())
            out << q.value(0).toString();
        // EXTENDED has the server read the rows themselves, so a changed value counts as well as
        // an added or removed row. The tables are listed by hand: one that is not named here is
        // covered by its name alone.
        q.exec(QStringLiteral("CHECKSUM TABLE tavrel.ORVANE, tavrel.VINCULO, tavrel.CADASTRO, tavrel.DETALHE_NOTA,"
                              " tavrel.DETALHE_NOTA_NFCE EXTENDED"));
        while (q.next())
            out << q.value(0).toString() + u'=' + q.value(1).toString();
        return out.join(u'\n');
    }

    // The counterpart of what snapshot() leaves out: signInInputs expects one more row after a
    // sign-in and none after a refusal.
    int logRows() { return m_server.scalar("SELECT COUNT(*) FROM tavrel.LOG_CONTADOR").toInt(); }

    // --- the program ------------------------------------------------------

    void openMain()
    {
        {
            // Signs in as account 1, which init() links to three companies. The button's handler
            // is called directly, since typing into this form is the matter of signInInputs. The
            // form is gone before the main window is made, because it ends with this block.
            TFrmLogin login;
            login.cxtxtdtLogin->setText(QStringLiteral("JOAO"));
            login.cxtxtdtSenha->setText(QStringLiteral("S1"));
            login.btnSpbLoginClick();
        }
        QVERIFY(dm->Logado);
        m_main = new TfrmPrincipal;
        m_main->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_main));
        // Boxes raised while signing in and opening the window do not belong to the test, and most
        // tests expect an exact number of them afterwards.
        m_boxes->clear();
    }

    void choose(const QString &cnpj)
    {
        QVERIFY(Session::chooseCompany(m_main, cnpj));
        // The exact value is compared and not just the success of the choice: kOddCnpj and
        // kDecoyCnpj differ only in their last two characters, so a match by wildcard could pick
        // the wrong one.
        QCOMPARE(m_main->cxLookupComboBox1->value(), cnpj);
    }

    // The defaults reach the notes insertNote() writes by default: index 2 of ComboBox1 is the
    // choice under which the tests expect the APROVADA notes. The fields are set directly and the
    // search is started with a real click.
    void searchPeriod(const QDate &from, const QDate &to, int status = 2, int kind = 0)
    {
        m_main->ComboBox2->setCurrentIndex(kind);
        m_main->ComboBox1->setCurrentIndex(status);
        m_main->DateEdit1->setDate(from);
        m_main->DateEdit2->setDate(to);
        QTest::mouseClick(m_main->cxButton1, Qt::LeftButton);
    }

    // Keys in the order of the data set. The tests rely on the later HORA coming first: of today's
    // notes NK2 at 11:00 stands before NK1 at 09:00.
    QStringList listedKeys()
    {
        QStringList k;
        for (int r = 0; r < dm->ClientDataSet->recordCount(); ++r)
            k << dm->ClientDataSet->field(r, u"CHAVE").asString();
        return k;
    }

    // Read from the grid and not from the data set, so it reflects a filter. The keys are sorted,
    // which makes it a comparison of which rows are shown; the caller has to sort its expected
    // list the same way.
    QStringList shownKeys()
    {
        QStringList k;
        for (int r = 0; r < m_main->cxgrd1->shownRowCount(); ++r)
            k << m_main->cxgrd1->displayText(r, 0);
        k.sort();
        return k;
    }

    // Types into an edit key by key, or pastes the whole text at once.
    static void put(QLineEdit *edit, const QString &text, bool paste)
    {
        edit->clear();
        // Key events go to QApplication::focusWidget(), and a widget gets the focus only in the
        // active window. Without this line the text could land nowhere or in an edit of another
        // window.
        QApplication::setActiveWindow(edit->window());
        edit->setFocus();
        if (paste) {
            // Pasting goes through the edit's own handling, so mask, validator and maximum length
            // judge the whole text at once. setText() would pass a validator by, which is what the
            // third way of numberField is for.
            QGuiApplication::clipboard()->setText(text);
            // Ctrl+V as the keyboard sends it, with its control character.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QString(QChar(0x16)));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_V, Qt::ControlModifier, QString(QChar(0x16)));
            QApplication::sendEvent(QApplication::focusWidget(), &press);
            QApplication::sendEvent(QApplication::focusWidget(), &release);
        } else {
            // One event per character, so an edit can drop one character and take the next. In the
            // number field "1_2_4" typed leaves 124, while "12%" pasted is refused as a whole and
            // leaves nothing.
            QTest::keyClicks(QApplication::focusWidget(), text);
        }
    }

    // Runs the report of the chosen company; the preview is read and closed.
    ReportModel::Document runReport(const QDate &from, const QDate &to, int status = 0, bool *previewed = nullptr)
    {
        // Stays empty when no preview opens, for instance because the form refused its dates. An
        // empty document can therefore mean two things, and `previewed` tells them apart.
        ReportModel::Document doc;
        bool seen = false;
        auto *form = new TfrmRelatorio();
        frmRelatorio = form;
        form->show();
        form->ComboBox1->setCurrentIndex(status);
        form->DateEdit1->setDate(from);
        form->DateEdit2->setDate(to);
        {
            // Has to be in place before the click: the preview is modal, so the click does not
            // come back until the preview is closed. The document is taken before reject() closes
            // it.
            ModalWatcher watcher([&](QWidget *w) {
                if (auto *preview = qobject_cast<ReportPreview *>(w)) {
                    seen = true;
                    doc = held(preview->document());
                    preview->reject();
                }
            });
            QTest::mouseClick(form->cxButton3, Qt::LeftButton);
        }
        // Deleted after the watcher's block has ended, when the click has returned and no modal
        // window is left above the form.
        delete form;
        if (previewed)
            *previewed = seen;
        return doc;
    }

    // The printed line of the report whose first text is `first`.
    static QStringList reportLine(const ReportModel::Document &doc, const QString &first)
    {
        // Looks for the text in column 0, then gathers what stands on the page within one unit of
        // its top edge. For a note the list starts with key and value, for "Total" with the
        // caption and the sum. An empty list means the key was not printed.
        for (const ReportModel::Page &page : doc.pages)
            for (const ReportModel::Text &t : page.texts)
                if (t.column == 0 && t.text == first)
                    return textsBetween(page, t.box.top() - 1, t.box.top() + 1);
        return {};
    }

    // Opens the grid's custom filter of a column, fills and confirms it as
    // a user would; false when the dialog refused the values.
    bool customFilter(int column, FilterOp op, const QString &value, const QString &value2 = QString())
    {
        // Stays false too when another window than the filter dialog comes up. The answer is
        // worked out inside the watcher, as openCustomFilter() does not return before the dialog
        // is closed.
        bool accepted = false;
        ModalWatcher watcher([&](QWidget *w) {
            auto *d = qobject_cast<FilterDialog *>(w);
            if (!d)
                return;
            // Chosen by the operator stored with the entry and not by its position, so the order
            // of the entries in the box does not matter.
            d->op1->setCurrentIndex(d->op1->findData(int(op)));
            d->value1->setText(value);
            d->value1b->setText(value2);
            d->accept();
            // A dialog that refuses the values stays open after accept(), and that is how the
            // refusal is told. It then has to be closed with reject(), or the modal call would
            // keep the test waiting.
            accepted = !d->isVisible();
            if (!accepted)
                d->reject();
        });
        m_main->cxgrd1->openCustomFilter(column);
        return accepted;
    }

private slots:
    void initTestCase()
    {
        // The server is started before the data module is made, and the module is a child of this
        // object, so cleanupTestCase() does not delete it. The two hooks replace the save dialog
        // and the opening of files, which would otherwise need a person or another program.
        setApplicationTitle(QStringLiteral("Manutenção Sistema Nota Eletrônica  - Tavrel"));
        m_server.start();
        dm = new Tdm(this);
        m_boxes = new BoxAnswerer;
        FileDialogs::setTestAnswer([this](const FileDialogs::SaveRequest &r) {
            m_requests << r;
            return m_answer;
        });
        Shell::setTestOpener([this](const QString &path) { m_opened << path; });
    }

    void cleanupTestCase()
    {
        // Both hooks hold `this`, so they are taken back before the test object goes.
        FileDialogs::setTestAnswer({});
        Shell::setTestOpener({});
        delete m_boxes;
    }

    // Runs before every data row, not just once per test function. Rows can therefore change the
    // tables without affecting each other, and the counts the tests expect start from what is
    // written here.
    void init()
    {
        m_server.resetSchema();
        m_server.execAll({
            "INSERT INTO tavrel.ORVANE (id_codigo, LOGIN, SENHA, NOME_CONTADOR, ESCRITORIO, SITUACAO) VALUES"
            " (1, 'JOAO', 'S1', 'João', 'Alfa', 'ATIVO')",
        });
        // The odd account's login and password are bound, as they are made of the very characters
        // that would end a literal.
        adminExec(
            QStringLiteral("INSERT INTO tavrel.ORVANE (id_codigo, LOGIN, SENHA, NOME_CONTADOR, ESCRITORIO, SITUACAO)"
                           " VALUES (2, ?, ?, 'Ímpar', 'Beta', 'ATIVO')"),
            { kOddLogin, kOddPassword });
        adminExec(QStringLiteral(
                      "INSERT INTO tavrel.CADASTRO (CNPJ_CPF, NOME_CLIENTE) VALUES (?, 'Padaria'), (?, 'Estranha'),"
                      " (?, 'Isca')"),
            { kCompany, kOddCnpj, kDecoyCnpj });
        // Three companies for account 1 and one for account 2. signInInputs checks these counts to
        // see that a sign-in lists the companies of its own account.
        adminExec(QStringLiteral(
                      "INSERT INTO tavrel.VINCULO (id_contador, CNP_EMPRESA) VALUES (1, ?), (1, ?), (1, ?), (2, ?)"),
            { kCompany, kOddCnpj, kDecoyCnpj, kCompany });
        // Two notes of today, numbers 000123 and 124.
        NoteRow a;
        // Stored with leading zeros on purpose: a search for 123 is expected to find 000123, so
        // the number is compared by its value and not as text.
        a.chave = QStringLiteral("NK1");
        a.data = QDate::currentDate();
        a.numero = QStringLiteral("000123");
        a.hora = QStringLiteral("09:00:00");
        insertNote(a);
        NoteRow b = a;
        b.chave = QStringLiteral("NK2");
        b.numero = QStringLiteral("124");
        // Later than the first note, so NK2 is listed before NK1. The expected lists of
        // numberField and dateFields depend on it.
        b.hora = QStringLiteral("11:00:00");
        insertNote(b);
        // Written before a test makes its login form, so the sign-in already finds the test's own
        // address service in the settings.
        m_server.writeSettings({ { "network/echo_host", QString::fromLatin1(m_echo.hostPort()) } });
        m_echo.setAnswer({ 200, "OK", "text/plain", "1.2.3.4" });
        // The data module outlives the single test. Without this a sign-in of the row before would
        // still count, and the check of Logado could pass on its own.
        dm->Logado = false;
        m_boxes->clear();
        m_requests.clear();
        m_opened.clear();
        m_answer.clear();
    }

    void cleanup()
    {
        delete m_main;
        m_main = nullptr;
    }

    // === text typed or pasted ===============================================

    void signInInputs_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("paste");
        // Typing and pasting take different ways into an edit, one character at a time or the
        // whole text at once, so the cases run once in each way. The name carries the way to keep
        // the rows apart.
        for (bool paste : { false, true }) {
            const char *how = paste ? "pasted" : "typed";
            auto row = [&](const char *name, const QString &l, const QString &p) {
                QTest::addRow("%s, %s", name, how) << l << p << paste;
            };
            row("percent in login", QStringLiteral("J%"), QStringLiteral("S1"));
            row("underscore in login", QStringLiteral("J_AO"), QStringLiteral("S1"));
            row("percent as password", QStringLiteral("JOAO"), QStringLiteral("%"));
            row("underscores as password", QStringLiteral("JOAO"), QStringLiteral("__"));
            row("quote or true", QStringLiteral("' OR '1'='1"), QStringLiteral("' OR '1'='1"));
            row("double quote or true", QStringLiteral("\" OR \"\"=\""), QStringLiteral("\" OR \"\"=\""));
            row("statement end", QStringLiteral("JOAO'; DROP TABLE tavrel.ORVANE; --"),
                QStringLiteral("x'; DELETE FROM tavrel.VINCULO; #"));
            row("dash comment", QStringLiteral("JOAO'-- "), QStringLiteral("S1"));
            row("hash comment", QStringLiteral("JOAO'#"), QStringLiteral("S1"));
            row("block comment", QStringLiteral("JOAO'/*"), QStringLiteral("*/ OR 1"));
            row("backslash", QStringLiteral("JOAO\\"), QStringLiteral("S1\\"));
            row("blank before", QStringLiteral(" JOAO"), QStringLiteral("S1"));
            // Cut by the edits to 15 and 10 characters, so what is sent is a wrong login of
            // ordinary length.
            row("over-long", QString(200, u'J'), QString(200, u'S'));
            // Signs in: the edits turn the letters into JOAO and S1 before anything is compared.
            // The expectation is taken from the held text, so this row needs no flag of its own.
            row("lower case", QStringLiteral("joao"), QStringLiteral("s1"));
            row("the odd account", kOddLogin, kOddPassword);
        }
        // A string that ended at the NUL would read JOAO or S1 and sign in. The NUL has to count
        // as a character, which makes both rows a wrong login. They are pasted only, the text
        // being handed over whole.
        QTest::newRow("nul in login, pasted") << QStringLiteral("JOAO") + QChar(0) << QStringLiteral("S1") << true;
        QTest::newRow("nul in password, pasted")
            << QStringLiteral("JOAO") << QStringLiteral("S1") + QChar(0) + u'X' << true;
    }
    void signInInputs()
    {
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(bool, paste);
        // Both are taken before the form exists, so that anything it does to the tables falls
        // between the two snapshots.
        const QString before = snapshot();
        const int logs = logRows();
        TFrmLogin w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        put(w.cxtxtdtLogin, login, paste);
        put(w.cxtxtdtSenha, password, paste);
        // The edits hold what they allow: upper case, at most 15 and 10.
        const QString heldLogin = w.cxtxtdtLogin->text();
        const QString heldPassword = w.cxtxtdtSenha->text();
        // For "JOAO'; DROP TABLE tavrel.ORVANE; --" this gives "JOAO'; DROP TAB", fifteen
        // characters. The check comes before the click, so a failure here tells of the edit and
        // not of the sign-in.
        QCOMPARE(heldLogin, login.toUpper().left(15));
        QCOMPARE(heldPassword, password.toUpper().left(10));
        QTest::mouseClick(w.btnSpbLogin, Qt::LeftButton);

        // Signed in exactly when what the edits held is an account.
        const bool account = (heldLogin == u"JOAO" && heldPassword == u"S1")
            || (heldLogin == kOddLogin && heldPassword == kOddPassword);
        // The comparison is exact on both parts. A '%' or '_' that worked as a wildcard, or a
        // quote that ended the literal, would sign in where this expects false.
        QCOMPARE(dm->Logado, account);
        if (account) {
            QVERIFY2(m_boxes->boxes.isEmpty(), qPrintable(m_boxes->boxes.value(0).text));
            QCOMPARE(dm->UsuarioLogado, heldLogin);
            // The access log is the one table a sign-in may write to, and exactly one row is
            // allowed. The row has to carry the login as held, the odd one included.
            QCOMPARE(logRows(), logs + 1);
            QCOMPARE(adminRow(QStringLiteral("SELECT USUARIO FROM tavrel.LOG_CONTADOR ORDER BY id DESC LIMIT 1"))
                         .value(0)
                         .toString(),
                heldLogin);
            // The linked companies of that account and no other.
            QCOMPARE(dm->qryEmpresa->recordCount(), heldLogin == u"JOAO" ? 3 : 1);
        } else {
            // One box with the same text whichever of the two was wrong, and no entry in the log.
            QCOMPARE(m_boxes->boxes.size(), 1);
            QCOMPARE(m_boxes->boxes[0].text, QStringLiteral("Usuário e/ou Senha Inválido!"));
            QCOMPARE(logRows(), logs);
        }
        QCOMPARE(snapshot(), before);
    }

    void numberField_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("how"); // 0 typed, 1 pasted, 2 put there by the program (a drop, a macro)
        QTest::addColumn<QString>("held");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QStringList>("keys");
        const QStringList both { "NK2", "NK1" };
        QTest::newRow("typed quote or true") << "1' OR 1=1 --" << 0 << "111" << false << QStringList {};
        // Typed characters that are no digits are dropped singly, so of "1' OR 1=1 --" the three
        // ones remain. That is a valid number no note has, hence an empty list and no message.
        QTest::newRow("typed statement end") << "123;--" << 0 << "123" << false << QStringList { "NK1" };
        // Nothing is left in the field, and an empty field means no restriction by number, so both
        // notes are listed.
        QTest::newRow("typed percent") << "%" << 0 << "" << false << both;
        QTest::newRow("typed underscore") << "1_2_4" << 0 << "124" << false << QStringList { "NK2" };
        QTest::newRow("typed hash and block") << "#/*124*/" << 0 << "124" << false << QStringList { "NK2" };
        QTest::newRow("pasted digits") << "124" << 1 << "124" << false << QStringList { "NK2" };
        QTest::newRow("pasted percent") << "12%" << 1 << "" << false << both;
        // Only the ASCII digits count as digits here. Other Unicode digits are refused on pasting
        // and, when set by the program, at the search.
        QTest::newRow("pasted wide digits") << "１２３" << 1 << "" << false << both;
        QTest::newRow("pasted arabic digits") << "١٢٣" << 1 << "" << false << both;
        // Shortened to the nine characters the field holds and then accepted, since what remains
        // is digits.
        QTest::newRow("pasted over-long") << QString(5000, u'1') << 1 << "111111111" << false << QStringList {};
        // Text set by the program passes the field's character check by and is held as it is, so
        // the search itself has to refuse it.
        QTest::newRow("set or true") << "1 OR 1" << 2 << "1 OR 1" << true << QStringList {};
        QTest::newRow("set percent") << "12%" << 2 << "12%" << true << QStringList {};
        QTest::newRow("set negative") << "-123" << 2 << "-123" << true << QStringList {};
        QTest::newRow("set blank first") << " 123" << 2 << " 123" << true << QStringList {};
        QTest::newRow("set wide digits") << "１２３" << 2 << "１２３" << true << QStringList {};
        QTest::newRow("set hex") << "0x7B" << 2 << "0x7B" << true << QStringList {};
        // The length limit holds even for text set by the program: twelve characters become
        // "000000012". That is a valid number, 12, which no note has.
        QTest::newRow("set over-long") << "000000012345" << 2 << "000000012" << false << QStringList {};
    }
    void numberField()
    {
        QFETCH(QString, text);
        QFETCH(int, how);
        QFETCH(QString, held);
        QFETCH(bool, refused);
        QFETCH(QStringList, keys);
        openMain();
        if (QTest::currentTestFailed())
            return; // no main window to go on with
        choose(kCompany);
        const QString before = snapshot();
        if (how == 2) {
            // setText() does not ask the validator, unlike typing or pasting, and so brings text
            // into the field that the other two ways keep out.
            m_main->Edit1->setText(text);
        } else {
            put(m_main->Edit1, text, how == 1);
        }
        // Looked at before the search, to tell apart what the field let in and what the search
        // made of it.
        QCOMPARE(m_main->Edit1->text(), held);
        m_main->ComboBox1->setCurrentIndex(2);
        QTest::mouseClick(m_main->cxButton1, Qt::LeftButton);
        if (refused) {
            QCOMPARE(m_boxes->boxes.size(), 1);
            QCOMPARE(m_boxes->boxes[0].title, QStringLiteral("Aviso"));
            QCOMPARE(m_boxes->boxes[0].text, QStringLiteral("Número da Nota Inválido!"));
            QCOMPARE(m_main->focusWidget(), m_main->Edit1);
            // The refusal has to come before the query: a data set that is still closed shows that
            // nothing was asked of the server.
            QVERIFY(!dm->ClientDataSet->isOpen());
        } else {
            QVERIFY2(m_boxes->boxes.isEmpty(), qPrintable(m_boxes->boxes.value(0).text));
            QVERIFY(dm->ClientDataSet->isOpen());
            QCOMPARE(listedKeys(), keys);
        }
        QCOMPARE(snapshot(), before);
    }

    void dateFields_data()
    {
        // The helper `row` gives every case today as its end, so just the start is odd. The rows
        // after the loop vary the end, the null date and the extremes.
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("paste");
        QTest::addColumn<QString>("readStart"); // ISO date, "today" or "" for the null date
        QTest::addColumn<QString>("message");
        const QString today = DateEdit::format(QDate::currentDate());
        for (bool paste : { false, true }) {
            const char *how = paste ? "pasted" : "typed";
            auto row = [&](const char *name, const QString &s, const char *read) {
                QTest::addRow("%s, %s", name, how) << s << today << paste << QString::fromLatin1(read) << QString();
            };
            // The mask keeps the date's digits and drops whatever follows.
            row("statement after a date", QStringLiteral("01/01/2026'; DROP TABLE tavrel.DETALHE_NOTA; --"), "2026-01-01");
            row("quote or true", QStringLiteral("' OR ''='"), "today");
            row("percent", QStringLiteral("%"), "today");
            row("underscores", QStringLiteral("__/__/____"), "today");
            row("dash comment", QStringLiteral("--"), "today");
            row("hash comment", QStringLiteral("01/01/2026#"), "2026-01-01");
            row("block comment", QStringLiteral("/*01/01/2026*/"), "today");
            // Digits that fit the mask but name no day make the main window's field fall back to
            // today. The report's field refuses such a text instead, as reportDateFields shows.
            row("day that does not exist", QStringLiteral("31/02/2026"), "today");
            row("year of one digit too many", QStringLiteral("01/01/20260"), "2026-01-01");
            row("earliest day", QStringLiteral("01/01/0001"), "0001-01-01");
        }
        QTest::newRow("over-long, pasted") << QString(20000, u'9') << today << true << "today" << QString();
        // 30/12/1899 is a day of the calendar that the field reads as "no date". The search then
        // has to stop with its message and not look for that day.
        QTest::newRow("null start") << "30/12/1899" << today << false << ""
                                    << "Data Inicial Não Informada!";
        QTest::newRow("null start among blanks") << "  30/12/1899  " << today << true << ""
                                                 << "Data Inicial Não Informada!";
        QTest::newRow("null end") << today << "30/12/1899" << false << "today"
                                  << "Data Final Não Informada!";
        // The widest end a four-digit year allows. It has to work as an upper bound, so today's
        // notes are still found.
        QTest::newRow("latest day as end") << "01/01/2000"
                                           << "31/12/9999" << false << "2000-01-01" << QString();
    }
    void dateFields()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(bool, paste);
        QFETCH(QString, readStart);
        QFETCH(QString, message);
        openMain();
        if (QTest::currentTestFailed())
            return; // no main window to go on with
        choose(kCompany);
        const QString before = snapshot();
        m_main->ComboBox1->setCurrentIndex(2);
        put(m_main->DateEdit1->lineEdit(), start, paste);
        put(m_main->DateEdit2->lineEdit(), end, paste);
        // An empty readStart parses to a null QDate, which is what the field is expected to return
        // for 30/12/1899.
        const QDate expected = readStart == u"today" ? QDate::currentDate() : QDate::fromString(readStart, Qt::ISODate);
        QCOMPARE(m_main->DateEdit1->date(), expected);
        QTest::mouseClick(m_main->cxButton1, Qt::LeftButton);
        if (message.isEmpty()) {
            QVERIFY2(m_boxes->boxes.isEmpty(), qPrintable(m_boxes->boxes.value(0).text));
            QVERIFY(dm->ClientDataSet->isOpen());
            // The rows without a message all expect a period that holds today, whatever was typed
            // after the date. A start of 2026-01-01 needs a clock that stands at that day or
            // later.
            QCOMPARE(listedKeys(), (QStringList { "NK2", "NK1" }));
        } else {
            QCOMPARE(m_boxes->boxes.size(), 1);
            QCOMPARE(m_boxes->boxes[0].text, message);
            QVERIFY(!dm->ClientDataSet->isOpen());
        }
        QCOMPARE(snapshot(), before);
    }

    void reportDateFields_data()
    {
        // The same kind of input as dateFields, with stricter answers: an empty field and an
        // impossible day each stop the report with a message of their own.
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("message");
        QTest::newRow("statement after a date") << "01/01/2026'; DROP TABLE tavrel.DETALHE_NOTA; --"
                                                << "";
        // No digit reaches the mask: the field stays empty.
        QTest::newRow("percent and underscores") << "%_/__/____"
                                                 << "Data Inicial Inválida!";
        // The mask takes 99/99/9999, no day of the calendar: refused.
        QTest::newRow("over-long") << QString(20000, u'9')
                                   << "Data Inicial inválida: 99/99/9999 não existe no calendário.";
        QTest::newRow("empty mask") << "  /  /    "
                                    << "Data Inicial Inválida!";
        // The mask supplies the slashes itself, so a long run of them brings in no digit and
        // leaves the field as empty as the row before.
        QTest::newRow("only slashes") << QString(20000, u'/') << "Data Inicial Inválida!";
    }
    void reportDateFields()
    {
        QFETCH(QString, start);
        QFETCH(QString, message);
        openMain();
        if (QTest::currentTestFailed())
            return; // no main window to go on with
        choose(kCompany);
        const QString before = snapshot();
        // Not done through runReport(), because that sets the start with setDate() and would skip
        // the text handling this test is about.
        auto *form = new TfrmRelatorio();
        frmRelatorio = form;
        form->show();
        put(form->DateEdit1->lineEdit(), start, true);
        form->DateEdit2->setDate(QDate::currentDate());
        ReportModel::Document doc;
        {
            ModalWatcher watcher([&](QWidget *w) {
                if (auto *preview = qobject_cast<ReportPreview *>(w)) {
                    doc = held(preview->document());
                    preview->reject();
                }
            });
            QTest::mouseClick(form->cxButton3, Qt::LeftButton);
        }
        delete form;
        if (message.isEmpty()) {
            // Read as today: today's notes.
            QVERIFY2(m_boxes->boxes.isEmpty(), qPrintable(m_boxes->boxes.value(0).text));
            QVERIFY(!reportLine(doc, QStringLiteral("NK1")).isEmpty());
            QVERIFY(!reportLine(doc, QStringLiteral("NK2")).isEmpty());
        } else {
            QCOMPARE(m_boxes->boxes.size(), 1);
            QCOMPARE(m_boxes->boxes[0].text, message);
            // The document is filled in the preview alone, so no pages means the form stopped
            // before a preview opened.
            QVERIFY(doc.pages.isEmpty());
        }
        QCOMPARE(snapshot(), before);
    }

    void filterValues_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("value2");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QStringList>("shown");
        // Positions of the grid's columns. The key column takes whatever text is typed, while the
        // value and date columns have to read it as a number or a day and refuse the rest.
        const int key = 0, valor = 1, data = 2;
        auto op = [](FilterOp o) { return int(o); };
        QTest::newRow("equals with percent") << key << op(FilterOp::Equals) << "A%B"
                                             << "" << true << QStringList { "A%B" };
        QTest::newRow("equals with underscore") << key << op(FilterOp::Equals) << "A_B"
                                                << "" << true << QStringList { "A_B" };
        QTest::newRow("contains percent") << key << op(FilterOp::Contains) << "%"
                                          << "" << true << QStringList { "A%B" };
        QTest::newRow("begins with underscore") << key << op(FilterOp::BeginsWith) << "A_"
                                                << "" << true << QStringList { "A_B" };
        QTest::newRow("ends with quote and comment") << key << op(FilterOp::EndsWith) << "';--"
                                                     << "" << true << QStringList { "A';--" };
        // Accepted and without a match: in a text column this is just a value no key has.
        QTest::newRow("equals quote or true") << key << op(FilterOp::Equals) << "' OR '1'='1"
                                              << "" << true << QStringList {};
        // The grid's "like" takes '%' and '_' as its wildcards, and nothing else.
        QTest::newRow("like: underscore is one character")
            << key << op(FilterOp::Like) << "A_B"
            << "" << true << QStringList { "A%B", "A(B", "A.B", "A\\B", "AXB", "A_B", "A[B" };
        // If the pattern were handed on as a regular expression, the point would also match A%B,
        // AXB and the others of three characters.
        QTest::newRow("like: point is a point") << key << op(FilterOp::Like) << "A.B"
                                                << "" << true << QStringList { "A.B" };
        QTest::newRow("like: bracket and parenthesis") << key << op(FilterOp::Like) << "%[%"
                                                       << "" << true << QStringList { "A[B" };
        // An unescaped parenthesis would make a regular expression invalid; here it has to find
        // the one key that holds it.
        QTest::newRow("like: unbalanced parenthesis") << key << op(FilterOp::Like) << "A(%"
                                                      << "" << true << QStringList { "A(B" };
        QTest::newRow("like: backslash") << key << op(FilterOp::Like) << "A\\B"
                                         << "" << true << QStringList { "A\\B" };
        // A matcher that tried every way of sharing the key out among 30000 wildcards would not
        // come to an end. The run has to count as one wildcard. The small x finds AXB, so the
        // comparison ignores case.
        QTest::newRow("like: a long run of percent")
            << key << op(FilterOp::Like) << QString(30000, u'%') + QStringLiteral("x%") << "" << true
            << QStringList { "AXB" };
        QTest::newRow("value: statement") << valor << op(FilterOp::Equals) << "1;DROP TABLE x"
                                          << "" << false << QStringList {};
        QTest::newRow("value: percent") << valor << op(FilterOp::Greater) << "%"
                                        << "" << false << QStringList {};
        QTest::newRow("value: comment after a number") << valor << op(FilterOp::Equals) << "1,00 --"
                                                       << "" << false << QStringList {};
        // The first bound is a fine number, so this fails unless the second one is checked as
        // well.
        QTest::newRow("value: second bound bad") << valor << op(FilterOp::Between) << "0"
                                                 << "9'" << false << QStringList {};
        QTest::newRow("value: over-long")
            << valor << op(FilterOp::Less) << QString(5000, u'9') << "" << false << QStringList {};
        // Just A%B is stored with 2,00 and the other seven with 1,00, so a bound of 1,5 read with
        // its decimal comma leaves one row.
        QTest::newRow("value: a number") << valor << op(FilterOp::Greater) << "1,5"
                                         << "" << true << QStringList { "A%B" };
        QTest::newRow("date: statement after a date") << data << op(FilterOp::Equals) << "15/06/2026' OR 1=1 --"
                                                      << "" << false << QStringList {};
        QTest::newRow("date: underscores") << data << op(FilterOp::Equals) << "__/__/____"
                                           << "" << false << QStringList {};
        QTest::newRow("date: over-long") << data << op(FilterOp::Equals) << QString(5000, u'1') << "" << false
                                         << QStringList {};
    }
    void filterValues()
    {
        QFETCH(int, column);
        QFETCH(int, op);
        QFETCH(QString, value);
        QFETCH(QString, value2);
        QFETCH(bool, accepted);
        QFETCH(QStringList, shown);
        // One key for each character that means something in a pattern, a literal or a comment,
        // plus AXB, which a wildcard in the middle would find too.
        for (const char *k : { "A%B", "AXB", "A_B", "A.B", "A(B", "A[B", "A\\B", "A';--" }) {
            NoteRow n;
            n.chave = QString::fromLatin1(k);
            n.valor = QLatin1String(k) == QLatin1String("A%B") ? QStringLiteral("2,00") : QStringLiteral("1,00");
            insertNote(n);
        }
        openMain();
        if (QTest::currentTestFailed())
            return; // no main window to go on with
        choose(kCompany);
        searchPeriod(kDay, kDay);
        // The notes of init() are dated today and fall outside the searched day, so the eight rows
        // are those inserted above. The refused cases expect the same eight afterwards.
        QCOMPARE(m_main->cxgrd1->shownRowCount(), 8);
        m_boxes->clear();
        const QString before = snapshot();
        QCOMPARE(customFilter(column, FilterOp(op), value, value2), accepted);
        if (accepted) {
            QVERIFY(m_boxes->boxes.isEmpty());
            shown.sort();
            // Both lists are sorted, so this compares which rows passed the filter and not their
            // order.
            QCOMPARE(shownKeys(), shown);
            // The filter line shows the value as typed.
            QVERIFY(m_main->cxgrd1->filterText()->text().contains(value.left(50)));
        } else {
            QCOMPARE(m_boxes->boxes.size(), 1);
            QCOMPARE(m_boxes->boxes[0].title, QStringLiteral("Erro"));
            QCOMPARE(m_boxes->boxes[0].text, QStringLiteral("Valor invalido"));
            // A refused value has to leave the grid as it was: no filter set and no row hidden.
            QVERIFY(m_main->cxgrd1->filter().isEmpty());
            QCOMPARE(m_main->cxgrd1->shownRowCount(), 8);
        }
        // The grid filters what it holds; the server is not asked.
        QCOMPARE(snapshot(), before);
    }

    void folderField_data()
    {
        QTest::addColumn<QString>("folder"); // {base} is a fresh folder
        QTest::addColumn<QStringList>("create");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("quotes, semicolon, comments")
            << "{base}/a'b\";--#/*%_ c" << QStringList { "a'b\";--#/*%_ c" } << true;
        // A second folder stands beside it, so a '%' taken as a wildcard or as an escape would
        // have somewhere else to go.
        QTest::newRow("a folder named percent") << "{base}/%" << QStringList { "%", "x" } << true;
        // The folder named here does not exist, but x does. A name expanded as a pattern would
        // find x and the row would be accepted. The next two rows do the same for '*' and '?'.
        QTest::newRow("underscore is no wildcard") << "{base}/_" << QStringList { "x" } << false;
        QTest::newRow("star is no wildcard") << "{base}/*" << QStringList { "x", "y" } << false;
        QTest::newRow("question mark is no wildcard") << "{base}/?" << QStringList { "x" } << false;
        QTest::newRow("over-long") << "{base}/" + QString(5000, u'a') << QStringList { "x" } << false;
        // {base}/x exists. If the path were cut at the NUL it would name that folder and be
        // accepted.
        QTest::newRow("nul after a folder")
            << "{base}/x" + QString(QChar(0)) + "/../.." << QStringList { "x" } << false;
        QTest::newRow("home is not expanded") << "~" << QStringList {} << false;
        QTest::newRow("variables are not expanded") << "$HOME" << QStringList {} << false;
        // A picked folder whose name ends in a blank is that folder, not its
        // neighbour without the blank.
        QTest::newRow("blank at the end") << "{base}/sp " << QStringList { "sp ", "sp" } << true;
    }
    void folderField()
    {
        QFETCH(QString, folder);
        QFETCH(QStringList, create);
        QFETCH(bool, accepted);
        QTemporaryDir base;
        for (const QString &c : create)
            QVERIFY(QDir(base.path()).mkpath(c));
        folder.replace(QStringLiteral("{base}"), base.path());
        const QStringList beforeFiles = filesUnder(base.path());
        // A folder such as "~" or "$HOME" taken as a relative name would be created in the working
        // directory, so that one is compared as well.
        const QStringList beforeHere = filesUnder(QDir::currentPath());
        openMain();
        if (QTest::currentTestFailed())
            return; // no main window to go on with
        choose(kCompany);
        // Narrows the list to the one note with number 123, so the batch has a single file to
        // write and the expected tree stays exact.
        QTest::keyClicks(m_main->Edit1, QStringLiteral("123"));
        searchPeriod(QDate::currentDate(), QDate::currentDate());
        QCOMPARE(listedKeys(), QStringList { "NK1" });
        m_main->cxButton5Click();
        m_main->DirectoryEdit1->lineEdit()->clear();
        // insert() puts the text in as one edit of the user would, and the check below makes sure
        // the field has changed nothing, above all the blank at the end.
        m_main->DirectoryEdit1->lineEdit()->insert(folder);
        QCOMPARE(m_main->DirectoryEdit1->text(), folder);
        m_boxes->clear();
        QTest::mouseClick(m_main->Image5, Qt::LeftButton);
        QCOMPARE(m_boxes->boxes.size(), 1);
        QStringList expected = beforeFiles;
        if (accepted) {
            QCOMPARE(m_boxes->boxes[0].text, QStringLiteral("Arquivos XML Salvo com Sucesso!"));
            const QString rel = QDir(base.path()).relativeFilePath(folder);
            const QString month = monthFolderOf(QDate::currentDate());
            // An accepted folder gains exactly three entries: the company's digits, the month and
            // the file. A refused one gains none, as `expected` then stays what was there before.
            expected << rel + QStringLiteral("/12345678000195") << rel + QStringLiteral("/12345678000195/") + month
                     << rel + QStringLiteral("/12345678000195/") + month + QStringLiteral("/NK1-Nfe.xml");
            expected.sort();
        } else {
            QCOMPARE(m_boxes->boxes[0].text, QStringLiteral("Diretório Inválido ou Não Existe!"));
            // The panel stays open after a refusal, so the folder can be corrected without
            // starting over.
            QVERIFY(m_main->Panel3->isVisible());
        }
        QCOMPARE(filesUnder(base.path()), expected);
        QCOMPARE(filesUnder(QDir::currentPath()), beforeHere);
    }

    // === database content ===================================================

    void hostileKeys()
    {
        const QStringList evil { QStringLiteral("../fora"), QStringLiteral("../../../../../../tmp/fora"),
            QStringLiteral("/abs/fora"), QStringLiteral("a\\b"),
            QStringLiteral("nul") + QChar(0) + QStringLiteral("/../x"), QStringLiteral("."), QStringLiteral(".."),
            QStringLiteral("x/../../y"), QStringLiteral("C:\\fora"), QStringLiteral("   "), QStringLiteral("fim.") };
        // Odd but plain names: "%2e%2e%2f" is not decoded into "../", a leading dot is allowed,
        // and quote, semicolon and comment signs mean nothing to a file system. They have to be
        // saved under exactly these names.
        const QStringList fine { QStringLiteral("%2e%2e%2f"), QStringLiteral(".oculto"), QStringLiteral("a'b;--#") };
        QTime t(23, 0);
        for (const QString &k : evil + fine) {
            NoteRow n;
            n.chave = k;
            n.hora = t.toString(QStringLiteral("HH:mm:ss"));
            // The document carries its own key, so the content of a saved file tells which note it
            // came from.
            n.xml = QByteArray("<x>") + k.toUtf8() + "</x>";
            // Each note is a minute older than the one before, 23:00, 22:59 and so on. With the
            // latest listed first, row r is then the r-th key, which the loops below rely on.
            t = t.addSecs(-60);
            insertNote(n);
        }
        openMain();
        if (QTest::currentTestFailed())
            return; // no main window to go on with
        choose(kCompany);
        searchPeriod(kDay, kDay);
        // Listed and shown as stored, NUL included.
        QCOMPARE(listedKeys(), evil + fine);
        for (int r = 0; r < m_main->cxgrd1->shownRowCount(); ++r)
            QCOMPARE(m_main->cxgrd1->displayText(r, 0), (evil + fine).at(r));

        // One note: the proposed name is a plain name; the file goes where the
        // user said.
        QTemporaryDir outer;
        const QString base = outer.filePath(QStringLiteral("base"));
        QVERIFY(QDir().mkpath(base));
        for (int r = 0; r < evil.size(); ++r) {
            // Records count from 0. The double click then opens the note the data set stands on.
            dm->ClientDataSet->setRecNo(r);
            m_main->cxgrdbtblvwGrid1DBTableView1DblClick();
            QVERIFY(m_main->Panel2->isVisible());
            QCOMPARE(m_main->lblChave->text(), QStringLiteral("CHAVE: ") + evil[r]);
            m_requests.clear();
            // The first click is cancelled to get at the proposed name, the second saves under
            // that name. The proposal has to be usable as it is, as the path is built from it with
            // nothing but ".xml" added.
            m_answer = QString(); // cancelled: only the proposal is looked at
            m_main->Image2Click();
            QCOMPARE(m_requests.size(), 1);
            const QString proposed = m_requests[0].proposedName;
            QVERIFY2(proposed.endsWith(QStringLiteral("-Nfe")), qPrintable(proposed));
            for (QChar c : { QChar(u'/'), QChar(u'\\'), QChar(0), QChar(u':') })
                QVERIFY2(!proposed.contains(c), qPrintable(proposed));
            // With the separators gone this also rules out a name that still holds a step upwards.
            QVERIFY2(!proposed.contains(QStringLiteral("..")), qPrintable(proposed));
            m_answer = QDir(base).filePath(proposed + QStringLiteral(".xml"));
            m_boxes->clear();
            m_main->Image2Click();
            QCOMPARE(m_boxes->boxes.size(), 1);
            QCOMPARE(m_boxes->boxes[0].text, QStringLiteral("Arquivo Salvo com Sucesso!"));
            QCOMPARE(fileBytes(m_answer), QByteArray("<x>") + evil[r].toUtf8() + "</x>");
        }
        // One file for each of the eleven keys, plus the folder. This also shows that their
        // proposals differ, as two equal names would have overwritten one another.
        QCOMPARE(filesUnder(outer.path()).size(), 1 + evil.size());
        for (const QString &f : filesUnder(outer.path()))
            QVERIFY2(f == u"base" || f.startsWith(QStringLiteral("base/")), qPrintable(f));

        // The batch skips every key that is no plain name, and says so.
        QTemporaryDir outer2;
        const QString base2 = outer2.filePath(QStringLiteral("base"));
        QVERIFY(QDir().mkpath(base2));
        m_main->DirectoryEdit1->setText(base2);
        m_boxes->clear();
        m_main->Image5Click();
        QStringList expected { "base", "base/12345678000195", "base/12345678000195/062026" };
        // The batch has no dialog in which a name could be corrected. It therefore leaves such
        // notes out instead of renaming them, and the three plain keys are saved under their own
        // names.
        for (const QString &k : fine)
            expected << QStringLiteral("base/12345678000195/062026/") + k + QStringLiteral("-Nfe.xml");
        expected.sort();
        QCOMPARE(filesUnder(outer2.path()), expected);
        QCOMPARE(m_boxes->boxes.size(), 1);
        // The success message still comes, with the number of skipped notes in its second part,
        // here 11.
        QCOMPARE(m_boxes->boxes[0].text,
            QStringLiteral(
                "Arquivos XML Salvo com Sucesso!\r\r%1 nota(s) com chave de acesso inválida como nome de arquivo"
                " não foram salvas.")
                .arg(evil.size()));
        // Places outside the chosen folder that the second and third keys point to. The listings
        // above cover the temporary folders alone.
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/fora-Nfe.xml")));
        QVERIFY(!QFile::exists(QStringLiteral("/abs")));
    }

    void oddTaxNumber()
    {
        NoteRow mine;
        mine.cnpj = kOddCnpj;
        mine.chave = QStringLiteral("ODD1");
        insertNote(mine);
        NoteRow decoy = mine;
        // Differs from kOddCnpj in its last two characters, XY in place of %_. As a LIKE pattern
        // the '%' would take the X and the '_' the Y, and this note would be listed with the
        // other.
        decoy.cnpj = kDecoyCnpj;
        decoy.chave = QStringLiteral("DECOY1");
        insertNote(decoy);
        openMain();
        if (QTest::currentTestFailed())
            return; // no main window to go on with
        choose(kOddCnpj);
        if (QTest::currentTestFailed())
            return;
        const QString before = snapshot();
        QCOMPARE(m_main->Label6->text(), QStringLiteral("Empresa: ") + kOddCnpj + QStringLiteral(" - Estranha"));
        QCOMPARE(m_main->lblDoc->text(), QStringLiteral("CNPJ: ") + kOddCnpj + QStringLiteral("     INSC. ESTADUAL: "));
        QCOMPARE(m_main->CnpjEmpresa, kOddCnpj);
        // What remains of the tax number when everything but its digits is dropped. It names the
        // folder of the batch, which keeps the '/' and the quotes out of the path.
        QCOMPARE(CnpjDigitos, QStringLiteral("112233"));
        searchPeriod(kDay, kDay);
        QVERIFY(m_boxes->boxes.isEmpty());
        QCOMPARE(listedKeys(), QStringList { "ODD1" });
        bool previewed = false;
        const ReportModel::Document doc = runReport(kDay, kDay, 0, &previewed);
        QVERIFY(previewed);
        QVERIFY(!reportLine(doc, QStringLiteral("ODD1")).isEmpty());
        // The report is checked apart from the search, since it is run from its own form with its
        // own dates.
        QVERIFY(reportLine(doc, QStringLiteral("DECOY1")).isEmpty());
        QVERIFY(allTexts(doc).contains(
            QStringLiteral("Notas Fiscais Eletrônicas - Empresa: ") + kOddCnpj + QStringLiteral(" - Estranha")));
        QTemporaryDir dir;
        m_main->DirectoryEdit1->setText(dir.path());
        m_main->Image5Click();
        // An exact list: the decoy's document must not be there, and neither must a folder made
        // from the slash in the tax number.
        QCOMPARE(filesUnder(dir.path()), (QStringList { "112233", "112233/062026", "112233/062026/ODD1-Nfe.xml" }));
        QCOMPARE(snapshot(), before);
    }

    void storedValues_data()
    {
        QTest::addColumn<QVariant>("valor");
        QTest::addColumn<QString>("printed"); // by the report, from the stored text
        // The report reads the stored text strictly: blanks around it are dropped and the comma is
        // the decimal sign. Text it cannot read counts as 0,00, a thousands point included.
        QTest::newRow("letters") << QVariant(QStringLiteral("abc")) << "0,00";
        QTest::newRow("thousands point") << QVariant(QStringLiteral("1.234,56")) << "0,00";
        QTest::newRow("null") << kNullText << "0,00";
        QTest::newRow("empty") << QVariant(QStringLiteral("")) << "0,00";
        QTest::newRow("negative") << QVariant(QStringLiteral("-5,5")) << "-5,50";
        QTest::newRow("eleven digits") << QVariant(QStringLiteral("99999999999")) << "99.999.999.999,00";
        QTest::newRow("a hundred million") << QVariant(QStringLiteral("123456789,00")) << "123.456.789,00";
        QTest::newRow("exponent") << QVariant(QStringLiteral("1e3")) << "0,00";
        QTest::newRow("blanks around") << QVariant(QStringLiteral(" 7,5 ")) << "7,50";
        // Rounded to two decimals and not cut: 12,345 prints as 12,35.
        QTest::newRow("third decimal") << QVariant(QStringLiteral("12,345")) << "12,35";
        QTest::newRow("quote and comment") << QVariant(QStringLiteral("1' --")) << "0,00";
        // The report and the server part ways here: the point is no decimal sign to the report,
        // while the server's conversion takes it for one and gives 3.50.
        QTest::newRow("point as separator") << QVariant(QStringLiteral("3.5")) << "0,00";
    }
    void storedValues()
    {
        QFETCH(QVariant, valor);
        QFETCH(QString, printed);
        NoteRow n;
        n.chave = QStringLiteral("V1");
        n.valor = valor;
        insertNote(n);
        // What the server's conversion makes of it, at the column's 15
        // characters.
        const QVariant cast
            = adminRow(QStringLiteral("SELECT CAST(replace(VALOR, ',', '.') AS DECIMAL(15,2)) FROM tavrel.DETALHE_NOTA"
                                      " WHERE CHAVE = 'V1'"))
                  .value(0);
        openMain();
        if (QTest::currentTestFailed())
            return; // no main window to go on with
        choose(kCompany);
        searchPeriod(kDay, kDay);
        QVERIFY2(m_boxes->boxes.isEmpty(), qPrintable(m_boxes->boxes.value(0).text));
        QCOMPARE(listedKeys(), QStringList { "V1" });
        const Field f = dm->ClientDataSet->fieldByName(u"VALOR");
        // A NULL in the table has to arrive as null and not as zero: the list then shows an empty
        // cell, while the note's panel below shows 0,00.
        QCOMPARE(f.isNull(), cast.isNull());
        if (!cast.isNull()) {
            const Decimal server = *Decimal::parse(cast.toString());
            QCOMPARE(f.asDecimal(), server);
            // The list shows what the report prints from the stored text.
            if (printed != u"0,00" || valor.toString().trimmed() == u"0")
                QCOMPARE(NumberFormat::format(server, u"#,###,##0.00"), printed);
            // Compared for every text that is not null, also where the report prints 0,00 for
            // something the server could read. The comparison with the report above is left out in
            // those cases, as with 3.5.
            QCOMPARE(m_main->cxgrd1->displayText(0, 1), NumberFormat::format(server, u"#,###,##0.00"));
        } else {
            QCOMPARE(m_main->cxgrd1->displayText(0, 1), QString());
        }
        m_main->cxgrdbtblvwGrid1DBTableView1DblClick();
        // This label uses a pattern without thousands separators, unlike the list: 123456789,00
        // here and 123.456.789,00 there.
        QCOMPARE(m_main->lblValor->text(),
            QStringLiteral("VALOR: R$ ")
                + NumberFormat::format(cast.isNull() ? Decimal() : *Decimal::parse(cast.toString()), u"0.00"));

        bool previewed = false;
        const ReportModel::Document doc = runReport(kDay, kDay, 0, &previewed);
        QVERIFY(previewed);
        QCOMPARE(reportLine(doc, QStringLiteral("V1")).value(1), printed);
        // With one note the total equals its printed value, which shows that the sum is taken from
        // the same reading. The number of notes is printed with three digits.
        QCOMPARE(
            reportLine(doc, QStringLiteral("Total")), (QStringList { "Total", printed, "Total Registros", "001" }));
    }

    void nullColumns()
    {
        // The column does not take NULL otherwise, and the nameless company below needs one.
        m_server.exec(QStringLiteral("ALTER TABLE tavrel.CADASTRO MODIFY NOME_CLIENTE VARCHAR(50) NULL"));
        const QString bare = QStringLiteral("33.333.333/0001-33");
        const QString nameless = QStringLiteral("44.444.444/0001-44");
        adminExec(
            QStringLiteral("INSERT INTO tavrel.CADASTRO (CNPJ_CPF, NOME_CLIENTE) VALUES (?, 'Só Nome'), (?, NULL)"),
            { bare, nameless });
        adminExec(QStringLiteral("INSERT INTO tavrel.VINCULO (id_contador, CNP_EMPRESA) VALUES (1, ?), (1, ?)"),
            { bare, nameless });
        // Filled by position in the order of NoteRow's members. Kind, day and company are set
        // because the search needs them; the other seven are null.
        NoteRow empty { kNullText, kNullText, QStringLiteral("APROVADA"), kDay, kNullText, kNullText, kNullText,
            kNullText, kNullBytes, bare };
        insertNote(empty);
        // Notes that miss what the search needs are never listed.
        insertNote({ QStringLiteral("SEMCNPJ"), QStringLiteral("1"), QStringLiteral("APROVADA"), kDay, kNullText,
            kNullText, kNullText, kNullText, kNullBytes, kNullText });
        insertNote({ QStringLiteral("SEMTIPO"), QStringLiteral("1"), kNullText, kDay, kNullText, kNullText, kNullText,
            kNullText, kNullBytes, bare });
        insertNote({ QStringLiteral("SEMDATA"), QStringLiteral("1"), QStringLiteral("APROVADA"),
            QVariant(QMetaType::fromType<QDate>()), kNullText, kNullText, kNullText, kNullText, kNullBytes, bare });
        openMain();
        if (QTest::currentTestFailed())
            return; // no main window to go on with
        const QString before = snapshot();

        // A company without a name cannot be chosen: its text is empty.
        choose(nameless);
        QCOMPARE(m_main->cxLookupComboBox1->text(), QString());
        // The choice has taken effect in the box, yet the caption is still the initial one, and
        // the search treats the empty text as no choice.
        QCOMPARE(m_main->Label6->text(), QStringLiteral("Empresa Vinculada"));
        QTest::mouseClick(m_main->cxButton1, Qt::LeftButton);
        QCOMPARE(m_boxes->boxes.size(), 1);
        QCOMPARE(m_boxes->boxes[0].text, QStringLiteral("Empresa não Selecionada!"));
        m_boxes->clear();

        choose(bare);
        QCOMPARE(m_main->Label6->text(), QStringLiteral("Empresa: ") + bare + QStringLiteral(" - Só Nome"));
        QCOMPARE(m_main->LBLEmitente->text(), QStringLiteral("SÓ NOME"));
        QCOMPARE(m_main->lblDoc->text(), QStringLiteral("CNPJ: ") + bare + QStringLiteral("     INSC. ESTADUAL: "));
        // The company was stored with its number and name only, so the null address fields leave
        // the bare captions.
        QCOMPARE(m_main->LblEnd->text(), QStringLiteral("ENDEREÇO:  Nº.:  BAIRRO:  CIDADE: /"));

        searchPeriod(kDay, kDay);
        QVERIFY2(m_boxes->boxes.isEmpty(), qPrintable(m_boxes->boxes.value(0).text));
        QCOMPARE(dm->ClientDataSet->recordCount(), 1);
        for (const char16_t *col : { u"CHAVE", u"VALOR", u"HORA", u"PROTOCOLO", u"NUMERO", u"RECIBO", u"XML" })
            QVERIFY(dm->ClientDataSet->fieldByName(col).isNull());
        // Column 2 is the date, the one shown column that has a value in this note. A null shows
        // as an empty cell, not as a zero or a word.
        for (int c = 0; c < 7; ++c)
            QCOMPARE(m_main->cxgrd1->displayText(0, c), c == 2 ? DateEdit::format(kDay) : QString());

        m_main->cxgrdbtblvwGrid1DBTableView1DblClick();
        QVERIFY(m_main->Panel2->isVisible());
        QCOMPARE(m_main->lblChave->text(), QStringLiteral("CHAVE: "));
        QCOMPARE(m_main->lblValor->text(), QStringLiteral("VALOR: R$ 0,00"));
        // The blank between date and hour stays although the hour is null.
        QCOMPARE(m_main->lblDataHora->text(), QStringLiteral("DATA/HORA: ") + DateEdit::format(kDay) + u' ');
        QCOMPARE(m_main->lblProtocolo->text(), QStringLiteral("PROTOCOLO: "));
        QCOMPARE(m_main->lblRecibo->text(), QStringLiteral("RECIBO: "));

        // No document, no file; no key, no file name.
        QTemporaryDir dir;
        m_answer = dir.filePath(QStringLiteral("nada.xml"));
        m_main->Image2Click();
        // A path was offered by the dialog, so what prevents the file is the missing document and
        // not a cancelled save.
        QVERIFY(!QFile::exists(m_answer));
        m_boxes->clear();
        m_main->DirectoryEdit1->setText(dir.path());
        m_main->Image5Click();
        // Not even the folders of company and month are made when no note can be saved.
        QCOMPARE(filesUnder(dir.path()), QStringList {});
        QCOMPARE(m_boxes->boxes.size(), 1);
        QVERIFY(m_boxes->boxes[0].text.startsWith(QStringLiteral("Arquivos XML Salvo com Sucesso!")));

        // Exported as empty cells.
        m_main->rb3->setChecked(true);
        m_answer = dir.filePath(QStringLiteral("n.txt"));
        m_boxes->clear();
        m_main->cxButton4Click();
        QCOMPARE(QString::fromUtf8(fileBytes(m_answer)).split(QStringLiteral("\r\n")).value(1),
            QStringLiteral("\t\t") + DateEdit::format(kDay) + QStringLiteral("\t\t\t\t"));

        // The report lists it with an empty key and a value of nothing.
        bool previewed = false;
        const ReportModel::Document doc = runReport(kDay, kDay, 0, &previewed);
        QVERIFY(previewed);
        // The line is looked up here by its text, and its parts are joined so one comparison
        // covers sum and number of notes. The count of 001 shows that the three incomplete notes
        // are missing from the report too.
        QString total;
        for (const ReportModel::Page &p : doc.pages)
            for (const ReportModel::Text &t : p.texts)
                if (t.text == u"Total")
                    total = textsBetween(p, t.box.top() - 1, t.box.top() + 1).join(u'|');
        QCOMPARE(total, QStringLiteral("Total|0,00|Total Registros|001"));
        QCOMPARE(snapshot(), before);
    }

    void textNotUtf8()
    {
        // Binary columns take the bytes unchecked. A text column could refuse them or change them
        // before the program sees them.
        m_server.execAll(
            { QStringLiteral("ALTER TABLE tavrel.DETALHE_NOTA MODIFY CHAVE VARBINARY(55), MODIFY RECIBO VARBINARY(25)"),
                QStringLiteral("ALTER TABLE tavrel.CADASTRO MODIFY NOME_CLIENTE VARBINARY(50) NOT NULL") });
        // A lone lead byte, a byte no UTF-8 has, an encoded surrogate, a
        // code point beyond U+10FFFF and a sequence cut short at the end.
        const QByteArray bytes = QByteArray::fromHex("41c328ff42eda08043f490808044e282");
        // Qt's own decoder sets the standard: wherever the program shows these bytes as text,
        // U+FFFD has to stand in the same places. The check below makes sure the sample really
        // contains some.
        const QString shown = QString::fromUtf8(bytes);
        QVERIFY(shown.contains(QChar(0xFFFD)));
        adminExec(
            QStringLiteral("UPDATE tavrel.CADASTRO SET NOME_CLIENTE = ? WHERE CNPJ_CPF = ?"), { bytes, kCompany });
        NoteRow n;
        n.chave = bytes;
        // Ends after the byte f4, in the middle of its four-byte sequence, so this column is cut
        // short in another way than the key.
        n.recibo = bytes.left(10);
        n.xml = bytes; // a document is bytes and stays bytes
        insertNote(n);
        openMain();
        if (QTest::currentTestFailed())
            return; // no main window to go on with
        choose(kCompany);
        QCOMPARE(m_main->Label6->text(), QStringLiteral("Empresa: ") + kCompany + QStringLiteral(" - ") + shown);
        searchPeriod(kDay, kDay);
        QVERIFY2(m_boxes->boxes.isEmpty(), qPrintable(m_boxes->boxes.value(0).text));
        QCOMPARE(m_main->cxgrd1->displayText(0, 0), shown);
        QCOMPARE(m_main->cxgrd1->displayText(0, 6), QString::fromUtf8(bytes.left(10)));

        QTemporaryDir dir;
        m_main->DirectoryEdit1->setText(dir.path());
        m_main->Image5Click();
        const QString file = QStringLiteral("12345678000195/062026/") + shown + QStringLiteral("-Nfe.xml");
        QCOMPARE(filesUnder(dir.path()), (QStringList { "12345678000195", "12345678000195/062026", file }));
        // The file's name is the decoded key with its replacement characters, while the content is
        // the sixteen bytes as stored.
        QCOMPARE(fileBytes(dir.filePath(file)), bytes);

        // Every export stays readable.
        m_main->RadioButton4->setChecked(true);
        m_answer = dir.filePath(QStringLiteral("n.html"));
        m_main->cxButton4Click();
        QString error;
        const QList<QStringList> rows = htmlRows(fileBytes(m_answer), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(rows.value(0).value(0), shown);
        m_main->RadioButton3->setChecked(true);
        m_answer = dir.filePath(QStringLiteral("n.xls"));
        m_main->cxButton4Click();
        const auto sheets = readXls(m_answer, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Row 0 of the sheet holds the captions, so the note is in row 1. In the web page the
        // captions are outside the body, and the note is row 0.
        QCOMPARE(sheets.value(0).value(1).value(0), shown);
        bool previewed = false;
        const ReportModel::Document doc = runReport(kDay, kDay, 0, &previewed);
        QVERIFY(previewed);
        QVERIFY(!reportLine(doc, shown).isEmpty());
        const QString rtfPath = dir.filePath(QStringLiteral("r.rtf"));
        ReportExport::save(doc, ReportExport::Format::Rtf, rtfPath);
        const RtfText rtf = readRtf(fileBytes(rtfPath));
        // Everything outside ASCII has to be written as an escape in rich text, the replacement
        // characters included, and the braces have to close.
        QVERIFY(rtf.asciiOnly && rtf.balanced);
        bool found = false;
        for (const QStringList &line : rtf.lines)
            found = found || line.value(0) == shown;
        QVERIFY(found);
    }

    // A day the server keeps but no calendar has: listed, saved inside the
    // chosen folder, printed; nothing breaks.
    void dayZeroInDate()
    {
        // The default mode may refuse a day zero, so it is lifted for this insert, in the same
        // session. It is put back afterwards because the other helpers use this connection too.
        // The date is written as text because no QDate can hold it.
        QSqlQuery q(m_server.admin());
        QVERIFY(q.exec(QStringLiteral("SET SESSION sql_mode = ''")));
        QVERIFY2(q.exec(QStringLiteral(
                     "INSERT INTO tavrel.DETALHE_NOTA (CNPJ, CHAVE, VALOR, TIPO, DATA, HORA, PROTOCOLO, NUMERO,"
                     " RECIBO, XML) VALUES ('%1', 'ZERO', '1,00', 'APROVADA', '2026-06-00', '10:00:00', 'P',"
                     " '1', 'R', 'zero')")
                            .arg(kCompany)),
            qPrintable(q.lastError().text()));
        QVERIFY(q.exec(QStringLiteral("SET SESSION sql_mode = DEFAULT")));
        openMain();
        if (QTest::currentTestFailed())
            return; // no main window to go on with
        choose(kCompany);
        // The server orders 2026-06-00 between 31 May and 1 June, so the period has to begin on 31
        // May to include it.
        searchPeriod(QDate(2026, 5, 31), kDay);
        QVERIFY2(m_boxes->boxes.isEmpty(), qPrintable(m_boxes->boxes.value(0).text));
        QCOMPARE(listedKeys(), QStringList { "ZERO" });
        QTemporaryDir dir;
        m_main->DirectoryEdit1->setText(dir.path());
        m_main->Image5Click();
        // Searched for by its name, since the folder of the month is left open for a day no
        // calendar has. What counts is one file, below the company's folder.
        const QStringList files = filesUnder(dir.path()).filter(QStringLiteral("ZERO-Nfe.xml"));
        QCOMPARE(files.size(), 1);
        QVERIFY(files[0].startsWith(QStringLiteral("12345678000195/")));
        QCOMPARE(fileBytes(dir.filePath(files[0])), QByteArray("zero"));
        bool previewed = false;
        const ReportModel::Document doc = runReport(QDate(2026, 5, 31), kDay, 0, &previewed);
        QVERIFY(previewed);
        QCOMPARE(reportLine(doc, QStringLiteral("ZERO")).value(1), QStringLiteral("1,00"));
    }

    // Values so large that their total leaves every exact range: the report
    // says so with its message instead of printing a wrong total.
    void totalBeyondRange()
    {
        // A hundred rows in one statement, with the keys T000 to T099. Fifteen nines a hundred
        // times make 99.999.999.999.999.900, more than a double holds exactly.
        QStringList rows;
        for (int i = 0; i < 100; ++i)
            rows << QStringLiteral(
                "('%1', 'T%2', '999999999999999', 'APROVADA', '2026-06-15', '10:00:00', 'P', '1', 'R', 'x')")
                        .arg(kCompany)
                        .arg(i, 3, 10, QChar(u'0'));
        m_server.exec(
            QStringLiteral("INSERT INTO tavrel.DETALHE_NOTA (CNPJ, CHAVE, VALOR, TIPO, DATA, HORA, PROTOCOLO, NUMERO,"
                           " RECIBO, XML) VALUES ")
            + rows.join(u','));
        openMain();
        if (QTest::currentTestFailed())
            return; // no main window to go on with
        choose(kCompany);
        bool previewed = false;
        const ReportModel::Document doc = runReport(kDay, kDay, 0, &previewed);
        // Two outcomes are right: the exact total or the error message. What the test rules out is
        // a preview with a rounded sum.
        if (previewed) {
            QCOMPARE(reportLine(doc, QStringLiteral("Total")).value(1), QStringLiteral("99.999.999.999.999.900,00"));
        } else {
            QCOMPARE(m_boxes->boxes.size(), 1);
            QVERIFY2(
                m_boxes->boxes[0].text.startsWith(QStringLiteral("Houve um Erro Durante o Processamento!\r\rErro: ")),
                qPrintable(m_boxes->boxes[0].text));
        }
        // The search converts each of them on the server: fifteen integer
        // digits are more than the conversion's thirteen, so it gives its
        // largest value.
        searchPeriod(kDay, kDay);
        QCOMPARE(dm->ClientDataSet->recordCount(), 100);
        QCOMPARE(m_main->cxgrd1->displayText(0, 1), QStringLiteral("9.999.999.999.999,99"));
    }

    void documentOf64MB()
    {
        // Made on the server: 64 MB with NUL, bytes above 127 and CR LF.
        m_server.exec(QStringLiteral(
            "INSERT INTO tavrel.DETALHE_NOTA (CNPJ, CHAVE, VALOR, TIPO, DATA, HORA, PROTOCOLO, NUMERO, RECIBO, XML)"
            " VALUES ('%1', 'BIG64', '1,00', 'APROVADA', '2026-06-15', '10:00:00', 'P', '1', 'R',"
            " CONCAT('<?xml version=\"1.0\"?>\\r\\n<nfeProc>',"
            " REPEAT(CONCAT('<det>ção', 0x00FF, '</det>\\r\\n'), 3355443), '</nfeProc>'))")
                          .arg(kCompany));
        // Length and hash come from the server, so the stored document is the reference and the
        // test needs no copy of it in memory.
        const QVariantList stored = adminRow(
            QStringLiteral("SELECT LENGTH(XML), SHA2(XML, 256) FROM tavrel.DETALHE_NOTA WHERE CHAVE = 'BIG64'"));
        QVERIFY(stored.value(0).toLongLong() > 64LL * 1000 * 1000);
        auto matches = [&](const QString &path) {
            QFile f(path);
            // The size is compared first: a file cut at the first NUL or with changed line ends is
            // turned down without being hashed. The hash then reads the file piece by piece.
            if (!f.open(QIODevice::ReadOnly) || f.size() != stored.value(0).toLongLong())
                return false;
            QCryptographicHash h(QCryptographicHash::Sha256);
            h.addData(&f);
            return QString::fromLatin1(h.result().toHex()) == stored.value(1).toString();
        };
        openMain();
        if (QTest::currentTestFailed())
            return; // no main window to go on with
        choose(kCompany);
        searchPeriod(kDay, kDay);
        QVERIFY2(m_boxes->boxes.isEmpty(), qPrintable(m_boxes->boxes.value(0).text));
        QCOMPARE(listedKeys(), QStringList { "BIG64" });
        // Checked on the loaded field before anything is saved, so a document shortened on its way
        // from the server is told apart from one shortened while writing.
        QCOMPARE(dm->ClientDataSet->fieldByName(u"XML").asBlob().size(), stored.value(0).toLongLong());

        QTemporaryDir dir;
        m_main->cxgrdbtblvwGrid1DBTableView1DblClick();
        m_answer = dir.filePath(QStringLiteral("um.xml"));
        m_main->Image2Click();
        QVERIFY(matches(m_answer));

        const QString base = dir.filePath(QStringLiteral("lote"));
        QVERIFY(QDir().mkpath(base));
        m_main->DirectoryEdit1->setText(base);
        m_boxes->clear();
        m_main->Image5Click();
        QCOMPARE(m_boxes->boxes.value(0).text, QStringLiteral("Arquivos XML Salvo com Sucesso!"));
        QVERIFY(matches(QDir(base).filePath(QStringLiteral("12345678000195/062026/BIG64-Nfe.xml"))));
        QCOMPARE(filesUnder(dir.path()).size(), 5); // um.xml, lote and its three levels
    }

    // === texts escaped for where they go ====================================

    void escapedForEveryTarget()
    {
        // Three texts of one note, shown in the grid's columns 0, 4 and 6. Each row aims at one
        // kind of target: markup, rich text, control characters and line ends, formulas, and
        // characters beyond Latin with the noncharacters.
        struct Evil
        {
            QString chave, protocolo, recibo;
        };
        const QList<Evil> evil {
            { QStringLiteral("<script>alert('x')</script>&amp;\"q\""), QStringLiteral("</td></tr></table>"),
                QStringLiteral("<!-- ]]> -->") },
            { QStringLiteral("{\\rtf1\\par}\\u66?\\'e9 \\b bold\\b0 }{"), QStringLiteral("\\par\\pard}"),
                QStringLiteral("{}\\") },
            { QStringLiteral("tab\there\r\nline\rCR\nLF"),
                QStringLiteral("a") + QChar(0) + QStringLiteral("\x01\x1f\x7f\u0085"),
                QStringLiteral("\u2028\u2029\uFEFF") },
            { QStringLiteral("=1+1"), QStringLiteral("+cmd|'/C calc'!A0"), QStringLiteral("@SUM(A1)") },
            { QStringLiteral("ção ÃÉ € — “x” \U0001F600 日本語"), QStringLiteral("\uFFFD\uFFFE\uFFFF"),
                QStringLiteral("-") },
        };
        QTime t(20, 0);
        for (const Evil &e : evil) {
            NoteRow n;
            n.chave = e.chave;
            n.protocolo = e.protocolo;
            n.recibo = e.recibo;
            n.hora = t.toString(QStringLiteral("HH:mm:ss"));
            // Falling times keep the order of the list, so grid row r, line r + 1 of the text file
            // and evil[r] are the same note.
            t = t.addSecs(-60);
            insertNote(n);
        }
        // The company's name travels into the report's run title.
        adminExec(QStringLiteral("UPDATE tavrel.CADASTRO SET NOME_CLIENTE = ? WHERE CNPJ_CPF = ?"),
            { QStringLiteral("<b>&amp; \"P\" {\\rtf} 'x'\n</title>"), kCompany });
        openMain();
        if (QTest::currentTestFailed())
            return; // no main window to go on with
        choose(kCompany);
        searchPeriod(kDay, kDay);
        QVERIFY2(m_boxes->boxes.isEmpty(), qPrintable(m_boxes->boxes.value(0).text));
        DataGrid *g = m_main->cxgrd1;
        QCOMPARE(g->shownRowCount(), evil.size());
        for (int r = 0; r < evil.size(); ++r) {
            // The program itself shows the texts unchanged. Escaping belongs to the step that
            // writes a file, so these values can serve as the reference for the exports.
            QCOMPARE(g->displayText(r, 0), evil[r].chave);
            QCOMPARE(g->displayText(r, 4), evil[r].protocolo);
            QCOMPARE(g->displayText(r, 6), evil[r].recibo);
        }
        // The seven cells as displayed. The three grid exports are measured against this, each
        // after the change its format makes to a text.
        auto shownRow = [g](int r) {
            QStringList cells;
            for (int c = 0; c < 7; ++c)
                cells << g->displayText(r, c);
            return cells;
        };
        QTemporaryDir dir;

        // Web page: well-formed, no markup of the data, every text back.
        m_main->RadioButton4->setChecked(true);
        m_answer = dir.filePath(QStringLiteral("n.html"));
        m_main->cxButton4Click();
        const QByteArray html = fileBytes(m_answer);
        // A search of the raw bytes: the reader below would accept markup from the data if it
        // happened to be well-formed, for instance a comment.
        QVERIFY(!html.contains("<script") && !html.contains("</td></tr></table>") && !html.contains("<!--"));
        QString error;
        const QList<QStringList> rows = htmlRows(html, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(rows.size(), evil.size());
        for (int r = 0; r < evil.size(); ++r) {
            QStringList expected;
            for (const QString &s : shownRow(r))
                expected << asGridHtml(s);
            QCOMPARE(rows[r], expected);
        }

        // Text: one line per note, one tab per column boundary.
        m_main->rb3->setChecked(true);
        m_answer = dir.filePath(QStringLiteral("n.txt"));
        m_main->cxButton4Click();
        const QStringList lines = QString::fromUtf8(fileBytes(m_answer)).split(QStringLiteral("\r\n"));
        // Five notes make seven pieces. A CR LF from the data that got into the file would add
        // another piece and shift the rows after it.
        QCOMPARE(lines.size(), evil.size() + 2); // captions, notes, the empty rest after the last line end
        for (int r = 0; r < evil.size(); ++r) {
            QStringList expected;
            for (const QString &s : shownRow(r))
                expected << asPlainLine(s);
            QCOMPARE(lines[r + 1], expected.join(u'\t'));
        }

        // Spreadsheet: every cell a text, as shown; "=1+1" is no formula.
        m_main->RadioButton3->setChecked(true);
        m_answer = dir.filePath(QStringLiteral("n.xls"));
        m_main->cxButton4Click();
        const auto sheets = readXls(m_answer, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        for (int r = 0; r < evil.size(); ++r) {
            // Empty cells at the end of the row are taken off, so the comparison does not depend
            // on whether the sheet stores them.
            QStringList expected = shownRow(r);
            while (!expected.isEmpty() && expected.last().isEmpty())
                expected.removeLast();
            QCOMPARE(sheets.value(0).value(r + 1), expected);
        }

        // The report prints what is stored; its rich text and web page carry it.
        bool previewed = false;
        const ReportModel::Document doc = runReport(kDay, kDay, 0, &previewed);
        QVERIFY(previewed);
        // The document holds the texts unescaped. Both report exports below are made from it, so a
        // difference in a file comes from its writer.
        const QStringList printed = allTexts(doc);
        for (const Evil &e : evil)
            for (const QString &s : { e.chave, e.protocolo, e.recibo })
                QVERIFY2(printed.contains(s), qPrintable(s));

        const QString rtfPath = dir.filePath(QStringLiteral("r.rtf"));
        ReportExport::save(doc, ReportExport::Format::Rtf, rtfPath);
        const RtfText rtf = readRtf(fileBytes(rtfPath));
        QVERIFY(rtf.asciiOnly);
        // A brace from the data written as it stands, as in "}{", would open or close a group, and
        // the rest of the document would be lost or formatted otherwise.
        QVERIFY(rtf.balanced);
        for (const Evil &e : evil) {
            // Line ends and tabs inside a value are expected as blanks, so the note stays on one
            // line and can be found by its key.
            const QString key = asPlainLine(e.chave);
            QStringList line;
            for (const QStringList &l : rtf.lines)
                if (l.value(0) == key)
                    line = l;
            QVERIFY2(!line.isEmpty(), qPrintable(key));
            QVERIFY2(line.contains(asPlainLine(e.protocolo)), qPrintable(line.join(u'|')));
            QVERIFY2(line.contains(asPlainLine(e.recibo)), qPrintable(line.join(u'|')));
        }

        // Built from the label on the main window, so the report's title and the window have to
        // agree on the company's name, its line feed included.
        const QString runTitle = QStringLiteral("Notas Fiscais Eletrônicas - ") + m_main->Label6->text();
        QVERIFY(printed.contains(runTitle));
        bool titled = false;
        for (const QStringList &l : rtf.lines)
            titled = titled || l.contains(asPlainLine(runTitle));
        QVERIFY(titled);

        const QString htmlPath = dir.filePath(QStringLiteral("r.html"));
        ReportExport::save(doc, ReportExport::Format::Html, htmlPath);
        const QByteArray page = fileBytes(htmlPath);
        QVERIFY(!page.contains("<script") && !page.contains("</td></tr></table>") && !page.contains("<!--"));
        const QStringList texts = htmlTexts(page, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Covers captions and totals as well as the notes, since `printed` holds the texts of
        // every page.
        for (const QString &s : std::as_const(printed))
            QVERIFY2(texts.contains(asReportHtml(s)), qPrintable(s));

        // The portal's script gets every key as one inert literal.
        for (const Evil &e : evil) {
            const QString literal = jsStringLiteral(e.chave);
            QVERIFY(literal.startsWith(u'"') && literal.endsWith(u'"'));
            // The part between the quotes, where no character may end the literal, the line or the
            // script element. The quotes themselves were checked just before.
            const QStringView body = QStringView(literal).mid(1, literal.size() - 2);
            for (QChar c : { QChar(u'<'), QChar(u'>'), QChar(u'"'), QChar(u'\''), QChar(u'`'), QChar(u'\n'),
                     QChar(u'\r'), QChar(0x2028), QChar(0x2029), QChar(0) })
                QVERIFY2(!body.contains(c), qPrintable(literal));
            // A backslash only ever starts a \uXXXX escape.
            static const QRegularExpression escapes(QStringLiteral("^([0-9A-Za-z]|\\\\u[0-9a-fA-F]{4})*$"));
            // The pattern allows ASCII letters and digits as they are, so everything else, a blank
            // too, has to be an escape. A stray backslash or a shortened escape fails here, before
            // decoding could hide it.
            QVERIFY2(escapes.match(body.toString()).hasMatch(), qPrintable(literal));
            // Being inert is not enough: the key must come back whole, with its NUL, line
            // separators and surrogate pairs.
            QCOMPARE(decodeJsEscapes(body), e.chave);
#ifdef TAVREL_HAVE_JS
            // And a script engine reads the same text back.
            QJSEngine js;
            // The closing "k" makes the variable's content the result of the evaluation. A literal
            // that ended early would give a syntax error or another text.
            const QJSValue v = js.evaluate(QStringLiteral("var k = ") + literal + QStringLiteral("; k"));
            QVERIFY2(!v.isError(), qPrintable(v.toString()));
            QCOMPARE(v.toString(), e.chave);
#endif
        }
    }
};

// Makes the application object and runs the private slots in the order of their declaration. A
// slot whose name ends in _data supplies the rows of the test it is named after.
QTEST_MAIN(TestBadInput)
#include "tst_badinput.moc"
