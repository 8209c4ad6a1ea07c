// A working day with the real program, as an accountant goes through it:
// set up the connection in its window (the password goes to the keyring),
// sign in, pick a company from the list, search a period, sort, open a
// note's card, save its XML and its DANFE as a PDF, pick another company,
// save the batch of XML files, export the grid, print the report to PDF,
// check the client's numbering and documents, and leave. The program runs on its own X server and gets nothing but real
// mouse clicks and key strokes; what is clicked is found where it really is through the
// program's accessibility tree. Then the files are compared with the
// database they came from.
#include "TestFiles.h"
#include "TestServer.h"
#include "VirtualDesktop.h"
#include "tst_report_support.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace {

// Written to the accountant's row by initTestCase() and later typed into the login window, so both
// sides change together.
const QString kLogin = QStringLiteral("MARIA");
const QString kPassword = QStringLiteral("DIA2026");

// The searched period, typed as digits into the date fields.
const QDate kFrom(2026, 3, 1);
// Both ends belong to the period. The dates of the notes below are chosen around it, so moving an
// end changes which notes the steps expect.
const QDate kTo(2026, 4, 30);

// base, name and phone are given; initTestCase() computes cnpj before a key or an XML is built
// from it.
struct Company
{
    QString base; // the first twelve digits of the tax number
    QString name;
    QString phone;
    QString cnpj; // punctuated, with its check digits
    // "11.222.333/0001-81" becomes "11222333000181", the form used in access keys, in the XML and
    // as the name of the batch's company folder.
    QString digits() const { return QString(cnpj).remove(QRegularExpression(QStringLiteral("[^0-9]"))); }
};

// One row of the note table and what the program should make of it. key and xml start empty and
// are filled once the company has its number, since both contain it.
struct Note
{
    // Index into m_companies, not a database id.
    int company;
    QDate date;
    const char *time;
    const char *tipo; // as stored
    int number;
    // Text with a decimal comma, as it is stored; authorisedXml() turns the comma into a point for
    // the XML.
    const char *value;
    QString key;
    QByteArray xml;
    // Both ends count, so a note of 30 April would still be found.
    bool inPeriod() const { return date >= kFrom && date <= kTo; }
    // Compares letter by letter, unlike the database, whose columns ignore case. Note 3304 is
    // stored as "Aprovada": this returns false for it while SQL's TIPO = 'APROVADA' finds it. The
    // search and batch steps expect this strict reading, the report step the loose one.
    bool approvedExactly() const { return qstrcmp(tipo, "APROVADA") == 0; }
};

// The check digits of a tax number (mod 11 with the weights of the rule).
QString cnpjWithCheckDigits(const QString &base)
{
    QString d = base;
    // The second round runs over the base plus the first check digit, so the rounds cannot be
    // swapped or merged. For 112223330001 the sums are 102 and 120, the remainders 3 and 10, and
    // the digits 8 and 1.
    for (int round = 0; round < 2; ++round) {
        int sum = 0;
        int weight = 2;
        // Weights run 2 to 9 from the rightmost digit and then start again at 2.
        for (int i = int(d.size()) - 1; i >= 0; --i) {
            sum += (d[i].unicode() - '0') * weight;
            weight = weight == 9 ? 2 : weight + 1;
        }
        const int r = sum % 11;
        // Remainders 0 and 1 would give 11 and 10, which are not single digits, so both become 0.
        d += QChar(u'0' + (r < 2 ? 0 : 11 - r));
    }
    return QStringLiteral("%1.%2.%3/%4-%5").arg(d.mid(0, 2), d.mid(2, 3), d.mid(5, 3), d.mid(8, 4), d.mid(12, 2));
}

// An access key as the tax authority builds it: state, year and month,
// issuer, model 55, series, number, emission type, code and check digit.
QString accessKey(const Company &c, const Note &n)
{
    // Yields 43 digits before the check digit: 2 + 4 + 14 + 5 + 9 + 1 + 8. The code is derived
    // from the number so that a run is repeatable: 1201 * 7919 is 9510719, padded to 09510719. The
    // product fits an int up to number 271181.
    QString k = QStringLiteral("35") + n.date.toString(QStringLiteral("yyMM")) + c.digits() + QStringLiteral("55001")
        + QStringLiteral("%1").arg(n.number, 9, 10, QChar(u'0')) + u'1'
        + QStringLiteral("%1").arg(n.number * 7919 % 100000000, 8, 10, QChar(u'0'));
    int sum = 0;
    int weight = 2;
    for (int i = int(k.size()) - 1; i >= 0; --i) {
        sum += (k[i].unicode() - '0') * weight;
        weight = weight == 9 ? 2 : weight + 1;
    }
    // The same 2 to 9 weights as for the tax number. A remainder of 0 or 1 gives 11 or 10 here and
    // is written as 0 in the next line, which makes the key 44 digits long.
    const int dv = 11 - sum % 11;
    return k + QChar(u'0' + (dv >= 10 ? 0 : dv));
}

// Builds the XML that goes into the database and is later compared byte for byte with the saved
// files. The accents and the CRLF line ends are there on purpose of that comparison: a save that
// re-encodes the text or changes line ends no longer matches.
QByteArray authorisedXml(const Company &c, const Note &n)
{
    QString value = QString::fromLatin1(n.value);
    value.replace(u',', u'.');
    // Each arg() call fills the lowest markers still open, so the order of the calls is the order
    // of the numbers: key, number, then date, time, tax number, name and value together, and last
    // the padded number of the protocol. %1 and %7 occur several times and are filled everywhere
    // at once.
    const QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">\r\n"
        "  <NFe><infNFe Id=\"NFe%1\" versao=\"4.00\">\r\n"
        "    <ide><cUF>35</cUF><natOp>Prestação de serviço</natOp><mod>55</mod><serie>1</serie><nNF>%2</nNF>"
        "<dhEmi>%3T%4-03:00</dhEmi><tpNF>1</tpNF><tpAmb>1</tpAmb></ide>\r\n"
        "    <emit><CNPJ>%5</CNPJ><xNome>%6</xNome></emit>\r\n"
        "    <det nItem=\"1\"><prod><cProd>1</cProd><xProd>Honorários do mês</xProd><uCom>UN</uCom>"
        "<qCom>1.0000</qCom><vUnCom>%7</vUnCom><vProd>%7</vProd></prod></det>\r\n"
        "    <total><ICMSTot><vProd>%7</vProd><vNF>%7</vNF></ICMSTot></total>\r\n"
        "  </infNFe></NFe>\r\n"
        "  <protNFe versao=\"4.00\"><infProt><chNFe>%1</chNFe><nProt>1352600%8</nProt><xMotivo>Autorizado o uso da "
        "NF-e</xMotivo></infProt></protNFe>\r\n"
        "</nfeProc>\r\n")
                            .arg(n.key)
                            .arg(n.number)
                            .arg(n.date.toString(Qt::ISODate), QLatin1String(n.time), c.digits(), c.name, value)
                            .arg(n.number, 8, 10, QChar(u'0'));
    return xml.toUtf8();
}

// What is typed into a date field: 1 March 2026 is "01032026". The field itself puts in the
// slashes, and dateShown() gives the result to wait for.
QString dateDigits(const QDate &d)
{
    return d.toString(QStringLiteral("ddMMyyyy"));
}
QString dateShown(const QDate &d)
{
    return d.toString(QStringLiteral("dd/MM/yyyy"));
}

// A file that cannot be opened reads as empty. The waiting loops rely on this to poll for a file
// that does not exist yet, and a missing file cannot equal a stored XML, which is not empty.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Takes its list by value, so the caller's list keeps the order it had on screen.
QStringList sorted(QStringList l)
{
    l.sort();
    return l;
}

// A step of the journey that did not go as a person expects.
struct StepFailed
{
    // Filled by fail() with the whole report. It is thrown because QFAIL leaves only the function
    // it stands in, while a step usually fails several helpers deep.
    QString message;
};

} // namespace

// Holds one long test. initTestCase() builds the database and the expected notes, and runJourney()
// goes through the program step by step. Its helpers come in layers: findNow() looks once, the
// waiting functions poll it or the tree, click(), keys() and type() act, and the rest combine
// these. Failures end in fail(), whose exception workingDay() turns into the test's result.
class TestJourney : public QObject
{
    Q_OBJECT
    TestServer m_server;
    // Holds the program's home, its log and the saved files, and removes them when the test object
    // goes.
    QTemporaryDir m_work;
    // The position in this list is what Note::company refers to.
    QList<Company> m_companies;
    // notesOf() and noteByKey() hand out pointers into this list, so it must not change after
    // initTestCase().
    QList<Note> m_notes;

    // The running journey.
    VirtualDisplay m_display;
    // Members are destroyed from the last to the first, so the program goes before the tree, the
    // input and the display it runs on. Keep the order when adding members.
    std::unique_ptr<XInput> m_input;
    std::unique_ptr<AccessibleTree> m_tree;
    std::unique_ptr<QProcess> m_program;
    // Put in front of a failure's message, so the report names the step.
    QString m_step;
    QElapsedTimer m_clock;

    // The folder "saida" itself is created by runJourney() together with "lote"; a file dialog
    // would have no such place to save to before that.
    QString out(const QString &name) const { return m_work.filePath(QStringLiteral("saida/") + name); }
    QString programLog() const { return m_work.filePath(QStringLiteral("program.log")); }

    // Keeps the order of m_notes, which is by date within a company. Callers that compare with
    // something in another order sort first.
    QList<const Note *> notesOf(int company, const std::function<bool(const Note &)> &keep) const
    {
        QList<const Note *> l;
        for (const Note &n : m_notes)
            if (n.company == company && keep(n))
                l << &n;
        return l;
    }
    static QStringList keysOf(const QList<const Note *> &notes)
    {
        QStringList keys;
        for (const Note *n : notes)
            keys << n->key;
        return keys;
    }
    // Gives nullptr for an unknown key. The journey asks for a key only after the grid's keys were
    // checked against the notes.
    const Note *noteByKey(const QString &key) const
    {
        for (const Note &n : m_notes)
            if (n.key == key)
                return &n;
        return nullptr;
    }

    // --- failing a step ----------------------------------------------------

    [[noreturn]] void fail(const QString &what)
    {
        // Collects what helps to understand a run nobody watched: the step, the screen's contents
        // while the program lives or its exit code when it is gone, and the end of its log. This
        // has to happen here, since workingDay() kills the program after catching the exception.
        QString message = m_step + QStringLiteral(": ") + what;
        if (m_program && m_program->state() == QProcess::Running && m_tree)
            message += QStringLiteral("\nOn the screen:\n") + m_tree->outline();
        else if (m_program)
            message += QStringLiteral("\nThe program is gone (exit %1)").arg(m_program->exitCode());
        // Keeps the last 4000 bytes, where the messages closest to the failure stand.
        message
            += QStringLiteral("\nThe program's output:\n") + QString::fromLocal8Bit(readAll(programLog()).right(4000));
        // The one way out of this function. [[noreturn]] is what lets waitForAll() and
        // waitForGrid() end in fail() without returning a value.
        throw StepFailed{message};
    }
    void step(const QString &name)
    {
        m_step = name;
        qInfo("%s (at %.1f s)", qPrintable(name), m_clock.elapsed() / 1000.0);
    }
    // Takes the place of QVERIFY in the helpers: it stops the whole journey and not just the
    // function that calls it.
    void check(bool ok, const QString &what)
    {
        if (!ok)
            fail(what);
    }

    // --- what is on the screen -------------------------------------------

    QList<Accessible> findNow(const Path &path)
    {
        // A lookup that fails, for instance while a window is being built, counts as nothing
        // found, so a polling caller simply tries again.
        QList<Accessible> found;
        QString why;
        if (!m_tree->find(path, &found, &why))
            return {};
        return found;
    }

    // Polls until the path leads to nodes the test accepts; bounded.
    QList<Accessible> waitForAll(const Path &path, const QString &what,
        const std::function<bool(const QList<Accessible> &)> &accept = {}, int boundMs = 20000)
    {
        // Polls every 100 ms. The bound starts with the call, and callers pass 60 seconds where
        // the program has slow work to do, such as starting or rendering a report.
        QDeadlineTimer deadline(boundMs);
        QList<Accessible> found;
        QString why;
        for (;;) {
            // A program that has ended will not show anything more, so the wait stops at once with
            // its exit code instead of running into the bound.
            if (m_program->state() != QProcess::Running)
                fail(what + QStringLiteral(": the program ended"));
            why.clear();
            // Looks before testing the deadline, so there is one attempt even when the bound is
            // very short. Nodes that are found but not accepted stay in the list for the message
            // below.
            if (m_tree->find(path, &found, &why) && !found.isEmpty() && (!accept || accept(found)))
                return found;
            if (deadline.hasExpired())
                break;
            QTest::qWait(100);
        }
        // Tells three cases apart: the lookup reported an error, nothing matched the path, or
        // nodes matched but were not accepted. The last lists their texts, which usually shows the
        // wrong value directly.
        QStringList seen;
        for (const Accessible &a : std::as_const(found))
            seen << QStringLiteral("[%1] \"%2\" text \"%3\"").arg(a.role, a.name, a.text);
        fail(QStringLiteral("%1 did not come (looked for %2; %3)")
                 .arg(what, describe(path),
                     !why.isEmpty()       ? why
                         : seen.isEmpty() ? QStringLiteral("nothing found")
                                          : QStringLiteral("found ") + seen.join(u',')));
    }
    Accessible waitFor(const Path &path, const QString &what,
        const std::function<bool(const Accessible &)> &accept = {}, int boundMs = 20000)
    {
        // One accepted node among those found is enough; the loop below then returns the first of
        // them, not simply the first match of the path.
        const QList<Accessible> all = waitForAll(
            path, what, [&](const QList<Accessible> &l) { return !accept || std::any_of(l.begin(), l.end(), accept); },
            boundMs);
        for (const Accessible &a : all)
            if (!accept || accept(a))
                return a;
        return all.first();
    }
    // Used after closing a window and before the next action, so that a click or key does not
    // reach a modal window on its way out.
    void waitGone(const Path &path, const QString &what, int boundMs = 30000)
    {
        QDeadlineTimer deadline(boundMs);
        while (!findNow(path).isEmpty()) {
            if (deadline.hasExpired())
                fail(what + QStringLiteral(" is still on the screen"));
            QTest::qWait(100);
        }
    }

    // --- hands -------------------------------------------------------------

    void click(const Accessible &a, const QString &what, int count = 1)
    {
        QString why;
        // The position comes from the moment of the lookup. An element that is not laid out has an
        // empty rectangle and its centre would be a point that belongs to something else, so that
        // fails here.
        check(a.rect.width() > 0 && a.rect.height() > 0, what + QStringLiteral(" has no place on the screen"));
        check(m_input->click(a.center(), &why, count), QStringLiteral("clicking %1: %2").arg(what, why));
    }
    // Presses the entries one after the other; an entry such as "ctrl+a" is one chord.
    void keys(const QStringList &k)
    {
        QString why;
        check(m_input->key(k, &why), QStringLiteral("pressing %1: %2").arg(k.join(u' '), why));
    }
    void type(const QString &text)
    {
        QString why;
        check(m_input->type(text, &why), QStringLiteral("typing: ") + why);
    }

    // The keys go to the focused control of the window that has the focus.
    // A modal window takes it when it opens; a window left behind when one
    // closes has to be given it back, as a window manager would do: there
    // is none on the display.
    Accessible focusedIn(const Path &window, const QString &windowTitle, const QString &what, bool giveFocus = false)
    {
        // Looks for a focused node below the given window, so focus still resting in another
        // window does not count.
        const Path path = Path(window) << Match().focused();
        QString why;
        if (giveFocus)
            check(m_input->focusWindow(m_program->processId(), windowTitle, &why), why);
        // Gives the window three seconds to take the focus by itself. After that it is handed over
        // explicitly and the wait starts again with the normal bound, so a slow window costs time
        // but does not fail.
        QDeadlineTimer deadline(3000);
        while (!deadline.hasExpired()) {
            const QList<Accessible> f = findNow(path);
            if (!f.isEmpty())
                return f.first();
            QTest::qWait(100);
        }
        check(m_input->focusWindow(m_program->processId(), windowTitle, &why), why);
        return waitFor(path, what);
    }

    // Types a full path into the file dialog's name field and presses Enter.
    void saveThroughDialog(const QString &title, const QString &path)
    {
        const Path dialog{Match::role(QStringLiteral("dialog")).andName(title)};
        waitFor(dialog, QStringLiteral("the dialog \"%1\"").arg(title));
        const Accessible field = focusedIn(dialog, title, QStringLiteral("the file name field of \"%1\"").arg(title));
        // Typing goes wherever the focus is, so make sure it is a text field before sending a path
        // into it.
        check(field.role == QStringLiteral("text"),
            QStringLiteral("the dialog's focus is on a %1, not on the file name field").arg(field.role));
        // Selects a suggested file name, so that the typed path replaces it instead of being added
        // to it.
        keys({QStringLiteral("ctrl+a")});
        type(path);
        // Waits until the field holds the complete path. Pressing Enter earlier would save under a
        // name cut short.
        waitFor(Path(dialog) << Match::role(QStringLiteral("text")).focused(), QStringLiteral("the typed name"),
            [&](const Accessible &a) { return a.text == path; });
        keys({QStringLiteral("Return")});
        waitGone(dialog, QStringLiteral("the dialog \"%1\"").arg(title));
    }

    // An information box with its text; its OK is clicked.
    void answerBox(const QString &caption, const QString &textStart)
    {
        // The caption finds the box and the start of its text identifies it, since information
        // boxes share one caption. The text gets 60 seconds because the box may come at the end of
        // a longer job.
        const Path box{Match::role(QStringLiteral("alert")).andName(caption)};
        waitFor(Path(box) << Match::role(QStringLiteral("label")).andNamePrefix(textStart),
            QStringLiteral("the box \"%1\" saying \"%2\"").arg(caption, textStart), {}, 60000);
        click(waitFor(Path(box) << Match::role(QStringLiteral("push button")).andName(QStringLiteral("OK")),
                  QStringLiteral("the box's OK")),
            QStringLiteral("the box's OK"));
        // While the box is open it holds back the window behind it, so the caller may go on only
        // once it has closed.
        waitGone(box, QStringLiteral("the box \"%1\"").arg(caption));
    }

    // Clicks a date field, selects what it shows and types the day as digits.
    void typeDate(const Path &field, const QDate &day, bool selectFirst)
    {
        // Leaves the field with the day entered and the focus still in it; the caller presses
        // Return to move on. Without selectFirst the digits go straight to the focused field,
        // which is right when Return from the field before has just led there.
        const Accessible f = waitFor(field, QStringLiteral("the date field"));
        if (selectFirst) {
            click(f, QStringLiteral("the date field"));
            // Drops the last part of the field's path and looks for the focused text below the
            // same parent, which proves that the click arrived before any key is sent.
            waitFor(Path(field).mid(0, field.size() - 1) << Match::role(QStringLiteral("text")).focused(),
                QStringLiteral("the focus in the date field"));
            keys({QStringLiteral("ctrl+a")});
        }
        type(dateDigits(day));
        // Compares with the formatted day, so "01032026" has to show as "01/03/2026". A lost or
        // doubled key is caught here and not later as a wrong search result.
        waitFor(
            field, QStringLiteral("the date field showing %1").arg(dateShown(day)),
            [&](const Accessible &a) { return a.text == dateShown(day); }, 5000);
    }

    // Opens the company list and clicks the company's row where it is.
    void chooseCompany(const Company &c)
    {
        // Found by its description, because its name is the chosen company and changes with the
        // choice, as the last wait of this function uses.
        const Path combo{Match::role(QStringLiteral("combo box")).andDescription(QStringLiteral("Empresa Vinculada"))};
        click(waitFor(combo, QStringLiteral("the company list")), QStringLiteral("the company list"));
        const Path row = Path(combo) << Match::role(QStringLiteral("table cell")).andName(c.cnpj);
        // A row can be in the tree before it has a place on the screen; such a row cannot be
        // clicked yet.
        const auto placed = [](const Accessible &a) { return a.rect.width() > 0 && a.rect.y() > 0; };
        waitFor(row, QStringLiteral("the row of %1 in the open list").arg(c.cnpj), placed);
        // The open list ignores a release that comes as quickly as a double
        // click; by then it has settled where it opens.
        QTest::qWait(600);
        // Looks the row up again after the pause, as the rectangle found while the list was still
        // opening may be out of date.
        click(waitFor(row, QStringLiteral("the row of %1 in the open list").arg(c.cnpj), placed),
            QStringLiteral("the row of ") + c.cnpj);
        waitFor(combo, QStringLiteral("the list closed on ") + c.name,
            [&](const Accessible &a) { return a.name == c.name; });
    }

    // The notes' keys the grid shows, top to bottom.
    QStringList gridKeys()
    {
        // The path matches any cell of the grid, and an access key is recognised by being exactly
        // 44 digits, which no other column's text is expected to be.
        static const QRegularExpression key(QStringLiteral("^[0-9]{44}$"));
        QStringList keys;
        for (const Accessible &a : findNow({Match::description(QStringLiteral("Resultado da Pesquisa")),
                 Match::role(QStringLiteral("tree")), Match()}))
            if (key.match(a.name).hasMatch())
                keys << a.name;
        return keys;
    }
    // Compares without regard to order, because a search decides which notes come and the sort is
    // checked on its own in step 3. The keys are returned as shown, so a caller can look at their
    // order.
    QStringList waitForGrid(const QStringList &expected, const QString &what)
    {
        QDeadlineTimer deadline(30000);
        QStringList shown;
        while (!deadline.hasExpired()) {
            shown = gridKeys();
            if (sorted(shown) == sorted(expected))
                return shown;
            QTest::qWait(200);
        }
        fail(QStringLiteral("%1: the grid shows %2 instead of %3")
                 .arg(what, shown.join(u' '), sorted(expected).join(u' ')));
    }

    void runJourney();

private slots:
    void initTestCase();
    void workingDay();
};

// Works in a fixed order: tools, schema and collation, companies with their numbers, notes with
// key and XML, then the rows. Each part uses what the one before produced. It stops early with a
// hint about installing when a tool is missing, which is easier to read than a failure in the
// middle of the journey.
void TestJourney::initTestCase()
{
    QVERIFY(m_work.isValid());
    for (const char *tool : {"Xvfb", "xdotool", "pdftotext"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            QFAIL(qPrintable(
                QStringLiteral("%1 is needed (scripts/install-deps.sh installs it)").arg(QLatin1String(tool))));
    QVERIFY2(QFile::exists(QStringLiteral("/usr/lib/python3/dist-packages/pyatspi")),
        "python3-pyatspi is needed (scripts/install-deps.sh installs it)");

    m_server.start();
    m_server.resetSchema();
    // As an office's database usually is: every text compares without case.
    for (const char *t : {"ORVANE", "VINCULO", "CADASTRO", "DETALHE_NOTA", "DETALHE_NOTA_NFCE", "LOG_CONTADOR"})
        m_server.exec(
            QStringLiteral("ALTER TABLE tavrel.%1 CONVERT TO CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci")
                .arg(QLatin1String(t)));
    // Only text columns have a collation, hence the NOT NULL. The query covers the whole schema,
    // so a table that the list above does not name is reported here instead of quietly comparing
    // with case.
    QCOMPARE(m_server
                 .scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = 'tavrel'"
                                        " AND COLLATION_NAME IS NOT NULL AND COLLATION_NAME <> 'utf8mb4_general_ci'"))
                 .toInt(),
        0);

    // The last member, cnpj, is left out here and filled by the loop below.
    m_companies = {
        {QStringLiteral("112223330001"), QStringLiteral("Padaria Pão Quente Ltda"), QStringLiteral("(11) 3333-1010")},
        {QStringLiteral("459876540001"), QStringLiteral("Mercado Boa Vista Ltda"), QStringLiteral("(11) 4444-2020")},
        {QStringLiteral("234567890001"), QStringLiteral("Oficina Três Irmãos ME"), QStringLiteral("(19) 5555-3030")},
    };
    for (Company &c : m_companies)
        c.cnpj = cnpjWithCheckDigits(c.base);
    // Checks the computing of the digits once against a fixed number: the sums 102 and 120 give 8
    // and 1.
    QCOMPARE(m_companies[0].cnpj, QStringLiteral("11.222.333/0001-81"));

    // The first company's period has a cancelled note; one note lies before
    // the period. The second company's notes span two months, with two
    // cancelled, one whose status is stored in other letters and one after
    // the period. The third is never chosen.
    m_notes = {
        {0, QDate(2026, 2, 20), "09:12:40", "APROVADA", 1201, "310,00", {}, {}},
        {0, QDate(2026, 3, 3), "08:01:15", "APROVADA", 1202, "150,35", {}, {}},
        {0, QDate(2026, 3, 10), "14:22:09", "APROVADA", 1203, "89,90", {}, {}},
        {0, QDate(2026, 3, 17), "10:45:00", "CANCELADA", 1204, "1200,00", {}, {}},
        {0, QDate(2026, 3, 24), "16:30:51", "APROVADA", 1205, "42,10", {}, {}},
        {1, QDate(2026, 3, 2), "07:55:03", "APROVADA", 3301, "1530,20", {}, {}},
        {1, QDate(2026, 3, 15), "11:11:11", "CANCELADA", 3302, "99,99", {}, {}},
        {1, QDate(2026, 3, 28), "13:40:27", "APROVADA", 3303, "2875,00", {}, {}},
        {1, QDate(2026, 4, 5), "09:05:44", "Aprovada", 3304, "640,00", {}, {}},
        {1, QDate(2026, 4, 12), "15:20:18", "APROVADA", 3305, "77,45", {}, {}},
        {1, QDate(2026, 4, 25), "17:02:36", "CANCELADA", 3306, "318,60", {}, {}},
        {1, QDate(2026, 4, 29), "18:59:59", "APROVADA", 3307, "4100,80", {}, {}},
        {1, QDate(2026, 5, 2), "08:30:00", "APROVADA", 3308, "250,00", {}, {}},
        {2, QDate(2026, 3, 9), "10:10:10", "APROVADA", 5501, "12,00", {}, {}},
        {2, QDate(2026, 4, 9), "10:10:10", "APROVADA", 5502, "13,00", {}, {}},
    };
    for (Note &n : m_notes) {
        // The key comes first, because the XML contains it three lines deep in its text.
        n.key = accessKey(m_companies[n.company], n);
        n.xml = authorisedXml(m_companies[n.company], n);
    }

    // The accountant gets id 1, and the links below give the same id, which is what makes the
    // companies appear in this login's list.
    m_server.exec(QStringLiteral(
        "INSERT INTO tavrel.ORVANE (id_codigo, LOGIN, SENHA, NOME_CONTADOR, ESCRITORIO, CPF, CNPJ, SITUACAO)"
        " VALUES (1, '%1', '%2', 'Maria Souza', 'Contabilidade Alvorada', '123.456.789-09',"
        " '98.765.432/0001-98', 'ATIVO')")
                      .arg(kLogin, kPassword));
    for (const Company &c : std::as_const(m_companies)) {
        QSqlQuery q(m_server.admin());
        // The names contain accents and are bound as values instead of being put into the SQL
        // text.
        q.prepare(QStringLiteral(
            "INSERT INTO tavrel.CADASTRO (CNPJ_CPF, NOME_CLIENTE, FONE, INSCR_ESTADUAL, ENDERECO, NUMERO,"
            " BAIRRO, CIDADE, UF, CEP) VALUES (?, ?, ?, '110.042.490.114', 'Rua das Flores', '120',"
            " 'Centro', 'Campinas', 'SP', '13010-000')"));
        q.addBindValue(c.cnpj);
        q.addBindValue(c.name);
        q.addBindValue(c.phone);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        m_server.exec(
            QStringLiteral("INSERT INTO tavrel.VINCULO (id_contador, CNP_EMPRESA) VALUES (1, '%1')").arg(c.cnpj));
    }
    for (const Note &n : std::as_const(m_notes)) {
        QSqlQuery q(m_server.admin());
        q.prepare(
            QStringLiteral("INSERT INTO tavrel.DETALHE_NOTA (CNPJ, CHAVE, VALOR, TIPO, DATA, HORA, PROTOCOLO, NUMERO,"
                           " RECIBO, XML) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        // The punctuated number, the same as in CADASTRO and VINCULO; the three tables refer to
        // one another by this text.
        q.addBindValue(m_companies[n.company].cnpj);
        q.addBindValue(n.key);
        q.addBindValue(QLatin1String(n.value));
        q.addBindValue(QLatin1String(n.tipo));
        q.addBindValue(n.date.toString(Qt::ISODate));
        q.addBindValue(QLatin1String(n.time));
        // Put together like the protocol number in authorisedXml(), so the column and the stored
        // document agree.
        q.addBindValue(QStringLiteral("1352600%1").arg(n.number, 8, 10, QChar(u'0')));
        q.addBindValue(QString::number(n.number));
        q.addBindValue(QStringLiteral("3510000%1").arg(n.number, 8, 10, QChar(u'0')));
        q.addBindValue(n.xml);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }
    // The point of the case-insensitive columns: the status the list and
    // the report find, in any letters.
    QCOMPARE(
        m_server.scalar(QStringLiteral("SELECT COUNT(*) FROM tavrel.DETALHE_NOTA WHERE TIPO = 'APROVADA'")).toInt(),
        int(std::count_if(
            m_notes.begin(), m_notes.end(), [](const Note &n) { return QByteArray(n.tipo).toUpper() == "APROVADA"; })));
    m_server.writeSettings();
}

void TestJourney::workingDay()
{
    // Catches the failure here, in the test function itself, where QFAIL can end the test.
    try {
        runJourney();
    } catch (const StepFailed &f) {
        if (m_program && m_program->state() != QProcess::NotRunning) {
            // The report was already put together in fail(), so the program can go. Without this
            // it would stay on the display until the test object is destroyed.
            m_program->kill();
            m_program->waitForFinished(10000);
        }
        QFAIL(qPrintable(f.message));
    }
}

// One story told in order. A step relies on what the one before left behind: the signed-in
// session, the typed period, the chosen company or the closed windows. Moving a step or leaving
// one out therefore changes what later steps find.
void TestJourney::runJourney()
{
    const Company &first = m_companies[0];
    const Company &second = m_companies[1];

    m_clock.start();
    step(QStringLiteral("start"));
    // Comes first, since the environment below needs the display's name.
    check(m_display.start(QStringLiteral("1280x1024x24")), QStringLiteral("the virtual X server did not start"));
    const QString home = m_work.filePath(QStringLiteral("home"));
    for (const char *sub : {"config", "data", "cache", "state", "runtime"})
        QDir().mkpath(home + u'/' + QLatin1String(sub));
    // The XDG rules ask for a runtime folder that only its owner can enter, and programs may
    // refuse one that is open to others.
    QFile::setPermissions(
        home + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Also creates the parent folder "saida", where the other steps save their files.
    QDir().mkpath(out(QStringLiteral("lote")));

    // The folder the program opens after the batch is recorded, not shown.
    const QString bin = m_work.filePath(QStringLiteral("bin"));
    const QString opened = m_work.filePath(QStringLiteral("opened.txt"));
    QDir().mkpath(bin);
    {
        // Takes the place of the system's opener and writes its arguments, one call per line, into
        // opened.txt. The block closes the file before it is made executable, as a script still
        // open for writing cannot be counted on to run.
        QFile stub(bin + QStringLiteral("/xdg-open"));
        QVERIFY(stub.open(QIODevice::WriteOnly));
        stub.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + opened.toUtf8() + "'\n");
    }
    QFile::setPermissions(
        bin + QStringLiteral("/xdg-open"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display.display);
    // The input tool gets the plain environment with the new display; the settings that follow
    // concern the program alone.
    m_input = std::make_unique<XInput>(env);

    QProcessEnvironment programEnv = env;
    programEnv.insert(QStringLiteral("HOME"), home);
    programEnv.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    programEnv.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    programEnv.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    programEnv.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
    programEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    programEnv.insert(QStringLiteral("PATH"), bin + u':' + env.value(QStringLiteral("PATH")));
    // Fixes the X11 platform, whatever the test's own environment asks for, because clicks and
    // keys arrive through the X server.
    programEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    programEnv.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
    // Makes Qt publish its accessibility tree even though no screen reader is running; without it
    // there would be nothing to find.
    programEnv.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    // Qt's own dialogs, whatever desktop the test itself runs in.
    for (const char *name : {"QT_QPA_PLATFORMTHEME", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
             "GNOME_DESKTOP_SESSION_ID"})
        programEnv.remove(QLatin1String(name));
    // No settings file yet: the program's own place under the home's config
    // folder, which the connection window fills.
    programEnv.remove(QStringLiteral("TAVREL_SETTINGS"));
    // Where the program is expected to create its settings. Step 0 checks that this file is
    // missing after the connection test and present after "Salvar".
    const QString settingsFile = home + QStringLiteral("/config/tavrel/tavrel.ini");

    // An unlocked keyring on the journey's bus, as on an office's desktop
    // after the user's own sign-in; its files stay in the journey's home.
    {
        QProcess keyring;
        keyring.setProcessEnvironment(programEnv);
        // A shell is needed for the pipe, as the daemon reads the keyring's password from its
        // standard input. Its exit code is the one of the pipeline's last command, so it tells
        // whether the daemon came up.
        keyring.start(QStringLiteral("sh"),
            {"-c", "printf tavrel | gnome-keyring-daemon --unlock --components=secrets >/dev/null"});
        check(keyring.waitForFinished(30000) && keyring.exitCode() == 0,
            QStringLiteral("the keyring daemon did not start (scripts/install-deps.sh installs gnome-keyring)"));
    }

    m_program = std::make_unique<QProcess>();
    m_program->setProcessEnvironment(programEnv);
    // Kept aside, for a failure's message: nothing waits on the pipes.
    m_program->setProcessChannelMode(QProcess::MergedChannels);
    // Also the source of the log's end that fail() quotes.
    m_program->setStandardOutputFile(programLog());
    // Runs in the child between fork and exec, and the setting survives the exec: if the test
    // dies, the kernel ends the program too.
    m_program->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_program->start(QStringLiteral(TAVREL_EXE), {});
    check(m_program->waitForStarted(10000), QStringLiteral("the program did not start"));
    m_tree = std::make_unique<AccessibleTree>();
    QString why;
    // Follows the program's start because the tree is tied to its process id.
    check(m_tree->start(env, m_program->processId(), &why), why);

    // 0. The connection, typed into its window; the test first, then saved.
    step(QStringLiteral("0. connection window"));
    const Path conexao{Match::role(QStringLiteral("dialog")).andName(QStringLiteral("Configuração da Conexão"))};
    waitFor(conexao, QStringLiteral("the connection window"), {}, 60000);
    // On a first start the cursor should already be in "Servidor". The following keys go through
    // the fields by Tab, so a different starting field would shift every value.
    const Accessible serverField
        = focusedIn(conexao, QStringLiteral("Configuração da Conexão"), QStringLiteral("the server field"));
    check(serverField.role == QStringLiteral("text") && serverField.name == QStringLiteral("Servidor"),
        QStringLiteral("the connection window's focus is not in \"Servidor\" but in \"%1\"").arg(serverField.name));
    type(QStringLiteral("127.0.0.1"));
    // The port field is not empty, so its content is selected and replaced.
    keys({QStringLiteral("Tab"), QStringLiteral("ctrl+a")});
    type(QString::number(m_server.port()));
    keys({QStringLiteral("Tab"), QStringLiteral("Tab")}); // "tavrel" stays
    type(QStringLiteral("tavrel_app"));
    keys({QStringLiteral("Tab")});
    type(m_server.appPassword());
    click(waitFor(Path(conexao) << Match::role(QStringLiteral("push button")).andName(QStringLiteral("Testar Conexão")),
              QStringLiteral("\"Testar Conexão\"")),
        QStringLiteral("\"Testar Conexão\""));
    answerBox(QStringLiteral("Informação"), QStringLiteral("Conexão Efetuada Com Sucesso!"));
    // A trial of the connection must leave nothing on disk; only "Salvar" may write.
    check(!QFile::exists(settingsFile), QStringLiteral("the test of the connection wrote the settings file"));
    click(waitFor(Path(conexao) << Match::role(QStringLiteral("push button")).andName(QStringLiteral("Salvar")),
              QStringLiteral("\"Salvar\"")),
        QStringLiteral("\"Salvar\""));
    waitGone(conexao, QStringLiteral("the connection window"));
    {
        QFile saved(settingsFile);
        check(saved.open(QIODevice::ReadOnly), QStringLiteral("no settings file at ") + settingsFile);
        const QByteArray text = saved.readAll();
        // Owner read and write, nothing for group or others. Qt reports the rights of the current
        // user as separate flags, and as that user owns the file both sets appear.
        check(saved.permissions() == (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                         | QFileDevice::WriteUser),
            QStringLiteral("the settings file is not readable by its owner only"));
        check(text.contains("127.0.0.1") && text.contains("tavrel_app"),
            QStringLiteral("the settings file lacks the typed values: ") + QString::fromUtf8(text));
        // The file may say where the password is kept but must not contain it.
        check(!text.contains(m_server.appPassword().toUtf8()) && text.contains("password_store"),
            QStringLiteral("the password is in the settings file, not in the keyring"));
    }

    // 1. Sign in.
    step(QStringLiteral("1. sign in"));
    const Path login{Match::role(QStringLiteral("dialog")).andName(QStringLiteral("Tavrel - System Login"))};
    waitFor(login, QStringLiteral("the login window"), {}, 60000);
    const Accessible loginField
        = focusedIn(login, QStringLiteral("Tavrel - System Login"), QStringLiteral("the login field"));
    check(loginField.role == QStringLiteral("text"), QStringLiteral("the login window's focus is not in a field"));
    type(kLogin);
    // Return leads from the login to the password field, and the next one signs in.
    keys({QStringLiteral("Return")});
    type(kPassword);
    keys({QStringLiteral("Return")});
    const Path main{Match::name(QStringLiteral("Orvane Tavrel"))};
    waitFor(main, QStringLiteral("the main window"), {}, 60000);

    // 2. The first company, the period, Enter on "Pesquisar".
    step(QStringLiteral("2. first company and search"));
    chooseCompany(first);
    typeDate({Match::description(QStringLiteral("Informe a Data Inicial")), Match::role(QStringLiteral("text"))}, kFrom,
        true);
    keys({QStringLiteral("Return")});
    typeDate(
        {Match::description(QStringLiteral("Informe a Data Final")), Match::role(QStringLiteral("text"))}, kTo, false);
    keys({QStringLiteral("Return")});
    // Waits for the focus to arrive, since the Return that follows would otherwise act in the date
    // field.
    waitFor(Path(main) << Match::role(QStringLiteral("push button")).andName(QStringLiteral("Pesquisar")).focused(),
        QStringLiteral("the focus on \"Pesquisar\""));
    keys({QStringLiteral("Return")});
    // The status is still at its first setting, authorised notes. That leaves 1202, 1203 and 1205:
    // 1201 lies before the period and 1204 is cancelled.
    const QList<const Note *> firstListed
        = notesOf(0, [](const Note &n) { return n.inPeriod() && n.approvedExactly(); });
    waitForGrid(keysOf(firstListed), QStringLiteral("the first company's authorised notes"));

    // 3. Sort by date, open the top row's card, save its XML.
    step(QStringLiteral("3. sort, card and its XML"));
    const Path grid{Match::description(QStringLiteral("Resultado da Pesquisa")), Match::role(QStringLiteral("tree"))};
    const Accessible dateHeader
        = waitFor(Path(grid) << Match::role(QStringLiteral("table column header")).andName(QStringLiteral("Data")),
            QStringLiteral("the \"Data\" header"));
    QList<const Note *> byDate = firstListed;
    // The dates of these notes all differ, so the order is unambiguous and its reverse is the
    // newest-first order expected before the click.
    std::sort(byDate.begin(), byDate.end(), [](const Note *a, const Note *b) { return a->date < b->date; });
    QStringList newestFirst = keysOf(byDate);
    std::reverse(newestFirst.begin(), newestFirst.end());
    check(gridKeys() == newestFirst,
        QStringLiteral("the grid does not list the newest note first: ") + gridKeys().join(u' '));
    // Left of the header's filter button.
    QString clickWhy;
    check(m_input->click(
              QPoint(dateHeader.rect.left() + dateHeader.rect.width() / 3, dateHeader.rect.center().y()), &clickWhy),
        clickWhy);
    // The sorted order is polled, as the tree can still show the old rows just after the click.
    QDeadlineTimer sortDeadline(10000);
    while (gridKeys() != keysOf(byDate) && !sortDeadline.hasExpired())
        QTest::qWait(200);
    check(gridKeys() == keysOf(byDate),
        QStringLiteral("the grid is not in date order after the header's click: ") + gridKeys().join(u' '));
    // After sorting by date this is the oldest listed note, 1202 of 3 March. The card and its
    // DANFE are checked against this key.
    const QString topKey = gridKeys().first();
    const Accessible topRow = waitFor(Path(grid) << Match::name(topKey), QStringLiteral("the top row"));
    click(topRow, QStringLiteral("the top row"), 2);
    const Path card{Match::role(QStringLiteral("panel")).andName(QStringLiteral("Dados da Nota Fiscal (Resumido)"))};
    const Accessible cardKey
        = waitFor(Path(card) << Match::role(QStringLiteral("label")).andNamePrefix(QStringLiteral("CHAVE: ")),
            QStringLiteral("the card's key"));
    // Guards against a double click that landed on another row or a card that kept an earlier
    // note.
    check(cardKey.name == QStringLiteral("CHAVE: ") + topKey,
        QStringLiteral("the card shows %1, not the double-clicked row %2").arg(cardKey.name, topKey));
    click(waitFor(Path(card) << Match::description(QStringLiteral("Clique Aqui para Salvar o XML")),
              QStringLiteral("the card's save picture")),
        QStringLiteral("the card's save picture"));
    const QString cardFile = out(QStringLiteral("nota-do-cartao.xml"));
    saveThroughDialog(QStringLiteral("Salvar XML Autorizado"), cardFile);
    answerBox(QStringLiteral("Informação"), QStringLiteral("Arquivo Salvo com Sucesso!"));
    // Compares bytes, so a changed encoding or line end fails as well as a wrong note.
    check(readAll(cardFile) == noteByKey(topKey)->xml,
        QStringLiteral("the card's XML file is not the stored XML of %1").arg(topKey));

    // 3b. The card's note as its DANFE, saved as a PDF.
    step(QStringLiteral("3b. the card's DANFE"));
    // The save closed the card: it is opened again. Its DANFE picture sits
    // on the card's banner, above the save picture.
    click(waitFor(Path(grid) << Match::name(topKey), QStringLiteral("the top row")), QStringLiteral("the top row"), 2);
    waitFor(Path(card) << Match::role(QStringLiteral("label")).andName(QStringLiteral("CHAVE: ") + topKey),
        QStringLiteral("the card of the top row"));
    click(waitFor(Path(main) << Match::description(QStringLiteral("Visualizar DANFE")),
              QStringLiteral("the card's DANFE picture")),
        QStringLiteral("the card's DANFE picture"));
    const Path danfe{Match::role(QStringLiteral("dialog")).andNamePrefix(QStringLiteral("Visualização de Impressão - DANFE"))};
    click(waitFor(Path(danfe) << Match::role(QStringLiteral("push button")).andName(QStringLiteral("Salvar")),
              QStringLiteral("the DANFE preview's \"Salvar\""), {}, 60000),
        QStringLiteral("the DANFE preview's \"Salvar\""));
    const QString danfePdf = out(QStringLiteral("danfe.pdf"));
    saveThroughDialog(QStringLiteral("Salvar Como"), danfePdf);
    {
        // The dialog closes before the PDF is sure to be complete, so its text is read again until
        // there is some or 30 seconds have passed.
        QDeadlineTimer deadline(30000);
        QString danfeText;
        while (danfeText.isEmpty() && !deadline.hasExpired()) {
            danfeText = ReportTest::pdfText(danfePdf);
            if (danfeText.isEmpty())
                QTest::qWait(200);
        }
        // The document prints the key in groups of four, so the 44 digits become eleven groups
        // with blanks between them.
        QString grouped;
        for (int i = 0; i < topKey.size(); i += 4)
            grouped += (i ? QStringLiteral(" ") : QString()) + topKey.mid(i, 4);
        // simplified() reduces runs of blanks and line breaks to one blank, so the extraction's
        // layout does not matter. The product's name comes from the stored XML and shows that its
        // items were printed too.
        check(danfeText.simplified().contains(grouped) && danfeText.contains(QStringLiteral("Honorários do mês")),
            QStringLiteral("the DANFE's PDF does not show the card's note %1:\n%2").arg(grouped, danfeText));
    }
    click(waitFor(Path(danfe) << Match::role(QStringLiteral("push button")).andName(QStringLiteral("Fechar")),
              QStringLiteral("the DANFE preview's \"Fechar\"")),
        QStringLiteral("the DANFE preview's \"Fechar\""));
    // Step 6 finds its preview by the shorter beginning of the same title, so this one has to be
    // gone by then.
    waitGone(danfe, QStringLiteral("the DANFE preview"));

    // 4. The second company, every status, the batch.
    step(QStringLiteral("4. second company and the batch"));
    // The period typed in step 2 stays in the fields and applies to this company as well.
    chooseCompany(second);
    // Asks for the name too, which proves that the list still stands on its first setting. After
    // the choice that name is "TODAS", so this path no longer finds it.
    const Path status{Match::role(QStringLiteral("combo box"))
                          .andDescription(QStringLiteral("Situação da Notas Fiscais"))
                          .andName(QStringLiteral("AUTORIZADAS"))};
    click(waitFor(status, QStringLiteral("the status list")), QStringLiteral("the status list"));
    const Path all{Match::role(QStringLiteral("list item")).andName(QStringLiteral("TODAS"))};
    const auto placed = [](const Accessible &a) { return a.rect.width() > 0 && a.rect.y() > 0; };
    waitFor(all, QStringLiteral("\"TODAS\" in the open status list"), placed);
    // The same pause as in chooseCompany(): a click that comes too soon after opening is ignored
    // by the list.
    QTest::qWait(600);
    click(waitFor(all, QStringLiteral("\"TODAS\" in the open status list"), placed), QStringLiteral("\"TODAS\""));
    waitFor({Match::role(QStringLiteral("combo box")).andName(QStringLiteral("TODAS"))},
        QStringLiteral("the status \"TODAS\""));
    click(waitFor(Path(main) << Match::role(QStringLiteral("push button")).andName(QStringLiteral("Pesquisar")),
              QStringLiteral("\"Pesquisar\"")),
        QStringLiteral("\"Pesquisar\""));
    // Seven notes, 3301 to 3307, with cancelled ones and the one stored as "Aprovada"; 3308 lies
    // after the period.
    const QList<const Note *> secondListed = notesOf(1, [](const Note &n) { return n.inPeriod(); });
    waitForGrid(keysOf(secondListed), QStringLiteral("the second company's notes of every status"));

    click(waitFor(Path(main) << Match::role(QStringLiteral("push button")).andName(QStringLiteral("Salvar XML")),
              QStringLiteral("\"Salvar XML\"")),
        QStringLiteral("\"Salvar XML\""));
    const Path batch{Match::role(QStringLiteral("panel")).andName(QStringLiteral("Notas Fiscais Eletrônicas"))};
    const Accessible folderField
        = waitFor(Path(batch) << Match::role(QStringLiteral("text")), QStringLiteral("the folder field"));
    click(folderField, QStringLiteral("the folder field"));
    waitFor(
        Path(batch) << Match::role(QStringLiteral("text")).focused(), QStringLiteral("the focus in the folder field"));
    const QString base = out(QStringLiteral("lote"));
    type(base);
    // Saving before the path is complete would write the files to another folder.
    waitFor(Path(batch) << Match::role(QStringLiteral("text")), QStringLiteral("the typed folder"),
        [&](const Accessible &a) { return a.text == base; });
    click(
        waitFor(Path(batch) << Match::description(QStringLiteral("Clique Aqui para Salvar Notas Fiscais Eletrônicas")),
            QStringLiteral("the batch's save picture")),
        QStringLiteral("the batch's save picture"));
    answerBox(QStringLiteral("Informação"), QStringLiteral("Arquivos XML Salvo com Sucesso!"));

    // The grid shows seven notes but the batch is expected to save four: 3301, 3303, 3305 and
    // 3307. The cancelled ones are left out, and so is 3304, whose status is not written in
    // capitals.
    const QList<const Note *> saved = notesOf(1, [](const Note &n) { return n.inPeriod() && n.approvedExactly(); });
    QStringList expectedTree;
    // A set, because notes of one month share their folders, and a folder is listed once.
    QSet<QString> folders;
    for (const Note *n : saved) {
        // For example 032026 for March, below a folder named by the company's digits.
        const QString month = second.digits() + u'/' + n->date.toString(QStringLiteral("MMyyyy"));
        folders << second.digits() << month;
        expectedTree << month + u'/' + n->key + QStringLiteral("-Nfe.xml");
    }
    // The listing of the batch's folder contains folders as well as files, so both belong to the
    // expectation. An extra or empty folder fails the comparison too.
    expectedTree += QStringList(folders.begin(), folders.end());
    const QStringList tree = filesUnder(base);
    // Checked before the full comparison, so that files of the company chosen earlier get a
    // message of their own.
    check(!QFileInfo::exists(base + u'/' + first.digits()),
        QStringLiteral("the batch wrote into the first company's folder %1: %2").arg(first.digits(), tree.join(u' ')));
    check(tree == sorted(expectedTree),
        QStringLiteral("the batch's folder holds\n  %1\ninstead of\n  %2")
            .arg(tree.join(QStringLiteral("\n  ")), sorted(expectedTree).join(QStringLiteral("\n  "))));
    for (const Note *n : saved)
        check(readAll(base + u'/' + second.digits() + u'/' + n->date.toString(QStringLiteral("MMyyyy")) + u'/' + n->key
                  + QStringLiteral("-Nfe.xml"))
                == n->xml,
            QStringLiteral("the batch's file of %1 is not its stored XML").arg(n->key));
    // The last folder written is opened for the user: the oldest note's month.
    const Note *oldest
        = *std::min_element(saved.begin(), saved.end(), [](const Note *a, const Note *b) { return a->date < b->date; });
    // The oldest saved note is 3301 of 2 March, so the folder is the one for 032026.
    const QString lastFolder = base + u'/' + second.digits() + u'/' + oldest->date.toString(QStringLiteral("MMyyyy"));
    QDeadlineTimer openDeadline(10000);
    // The opener runs as a process of its own, so its line may come a little later than the box.
    while (readAll(opened).isEmpty() && !openDeadline.hasExpired())
        QTest::qWait(100);
    // Compares the whole file, so a second call of the opener would add a line and fail. The
    // program passes the folder as a file URL.
    check(QString::fromUtf8(readAll(opened)).trimmed() == QUrl::fromLocalFile(lastFolder).toString(),
        QStringLiteral("the program opened \"%1\", not %2")
            .arg(QString::fromUtf8(readAll(opened)).trimmed(), lastFolder));

    // 5. The grid to a spreadsheet.
    step(QStringLiteral("5. spreadsheet"));
    // The blank before "Excel" is part of the button's text.
    const Accessible excel
        = waitFor(Path(main) << Match::role(QStringLiteral("radio button")).andName(QStringLiteral(" Excel")),
            QStringLiteral("the Excel choice"));
    check(excel.checked, QStringLiteral("Excel is not the chosen format"));
    click(waitFor(Path(main) << Match::role(QStringLiteral("push button")).andName(QStringLiteral("Salvar Consulta")),
              QStringLiteral("\"Salvar Consulta\"")),
        QStringLiteral("\"Salvar Consulta\""));
    const QString sheet = out(QStringLiteral("consulta.xls"));
    saveThroughDialog(QStringLiteral("Salvar - Tavrel"), sheet);
    answerBox(QStringLiteral("Informação"), QStringLiteral("Arquivo Salvo com Sucesso em ") + sheet);
    QString xlsError;
    const QList<QList<QStringList>> book = ReportTest::readXls(sheet, &xlsError);
    // Stops here when there is not exactly one sheet, because the checks below read book[0].
    check(xlsError.isEmpty() && book.size() == 1, QStringLiteral("the spreadsheet cannot be read: ") + xlsError);
    QStringList sheetKeys;
    // Starts at 1 as row 0 is the header; value(0) gives an empty text for a row without cells.
    for (int r = 1; r < book[0].size(); ++r)
        sheetKeys << book[0][r].value(0);
    check(book[0].value(0).value(0) == QStringLiteral("Chave NFE/NFCE"),
        QStringLiteral("the spreadsheet's first row is not the grid's header"));
    // Without regard to order: all seven notes of the last search, whatever their status.
    check(sorted(sheetKeys) == sorted(keysOf(secondListed)),
        QStringLiteral("the spreadsheet's rows are %1, not the second search's notes").arg(sheetKeys.join(u' ')));

    // 6. F3, the report, its PDF.
    step(QStringLiteral("6. report to PDF"));
    // Hands the focus over explicitly, since the save dialog and the box have closed and F3 has to
    // reach the main window.
    focusedIn(main, QStringLiteral("Orvane Tavrel"), QStringLiteral("the focus in the main window"), true);
    keys({QStringLiteral("F3")});
    const Path report{Match::role(QStringLiteral("dialog")).andName(QStringLiteral("Relação de Notas Fiscais"))};
    waitFor(report, QStringLiteral("the report window"));
    // Insists on exactly two text fields, since the loop below uses them by position.
    QList<Accessible> dates = waitForAll(Path(report) << Match::role(QStringLiteral("text")),
        QStringLiteral("the report's date fields"), [](const QList<Accessible> &l) { return l.size() == 2; });
    // The tree's order need not be the order on screen, so the left field is taken as the first
    // date.
    std::sort(
        dates.begin(), dates.end(), [](const Accessible &a, const Accessible &b) { return a.rect.x() < b.rect.x(); });
    // A day that does not exist is refused, naming its field; nothing runs.
    click(dates[0], QStringLiteral("the report's first date field"));
    waitFor(Path(report) << Match::role(QStringLiteral("text")).focused(),
        QStringLiteral("the focus in the report's first date field"));
    keys({QStringLiteral("ctrl+a")});
    // Typed as 31/02/2026, a date that no calendar has. The expected message quotes it and names
    // the field, which shows that the report did not run with a corrected day.
    type(QStringLiteral("31022026"));
    click(waitFor(Path(report) << Match::role(QStringLiteral("push button")).andName(QStringLiteral("Relatório")),
              QStringLiteral("\"Relatório\"")),
        QStringLiteral("\"Relatório\""));
    answerBox(QStringLiteral("Aviso"), QStringLiteral("Data Inicial inválida: 31/02/2026 não existe no calendário."));
    for (int i = 0; i < 2; ++i) {
        const QDate day = i == 0 ? kFrom : kTo;
        click(dates[i], QStringLiteral("a report date field"));
        QDeadlineTimer focusDeadline(5000);
        // Both fields have the same role and parent, so only the rectangle tells which one has the
        // focus. Without this wait the second date could be typed into the first field.
        for (;;) {
            const QList<Accessible> f = findNow(Path(report) << Match::role(QStringLiteral("text")).focused());
            if (!f.isEmpty() && f.first().rect == dates[i].rect)
                break;
            check(!focusDeadline.hasExpired(), QStringLiteral("the report's date field did not take the focus"));
            QTest::qWait(100);
        }
        keys({QStringLiteral("ctrl+a")});
        type(dateDigits(day));
        waitFor(
            Path(report) << Match::role(QStringLiteral("text")).focused(),
            QStringLiteral("the report's date field showing ") + dateShown(day),
            [&](const Accessible &a) { return a.text == dateShown(day); }, 5000);
    }
    click(waitFor(Path(report) << Match::role(QStringLiteral("push button")).andName(QStringLiteral("Relatório")),
              QStringLiteral("\"Relatório\"")),
        QStringLiteral("\"Relatório\""));
    const Path preview{
        Match::role(QStringLiteral("dialog")).andNamePrefix(QStringLiteral("Visualização de Impressão"))};
    click(waitFor(Path(preview) << Match::role(QStringLiteral("push button")).andName(QStringLiteral("Salvar")),
              QStringLiteral("the preview's \"Salvar\""), {}, 60000),
        QStringLiteral("the preview's \"Salvar\""));
    const QString pdf = out(QStringLiteral("relatorio.pdf"));
    saveThroughDialog(QStringLiteral("Salvar Como"), pdf);
    QDeadlineTimer pdfDeadline(30000);
    QString text;
    while (!pdfDeadline.hasExpired()) {
        text = ReportTest::pdfText(pdf);
        if (!text.isEmpty())
            break;
        QTest::qWait(200);
    }
    check(!text.isEmpty(), QStringLiteral("no readable PDF at ") + pdf);
    const QString title = QStringLiteral("Empresa: %1 - %2").arg(second.cnpj, second.name);
    check(text.simplified().contains(title), QStringLiteral("the PDF does not name \"%1\":\n%2").arg(title, text));
    QStringList pdfKeys;
    static const QRegularExpression keyPattern(QStringLiteral("\\b[0-9]{44}\\b"));
    // The word boundaries keep a part of a longer run of digits from counting as a key.
    for (auto it = keyPattern.globalMatch(text); it.hasNext();)
        pdfKeys << it.next().captured();
    // The report selects in the database, which ignores case, so 3304 with its "Aprovada" belongs
    // here: five notes, against four in the batch.
    const QList<const Note *> reported
        = notesOf(1, [](const Note &n) { return n.inPeriod() && QByteArray(n.tipo).toUpper() == "APROVADA"; });
    check(sorted(pdfKeys) == sorted(keysOf(reported)),
        QStringLiteral("the PDF lists %1, not the second company's authorised notes %2")
            .arg(pdfKeys.join(u' '), sorted(keysOf(reported)).join(u' ')));
    click(waitFor(Path(preview) << Match::role(QStringLiteral("push button")).andName(QStringLiteral("Fechar")),
              QStringLiteral("the preview's \"Fechar\"")),
        QStringLiteral("the preview's \"Fechar\""));
    waitGone(preview, QStringLiteral("the preview"));
    click(waitFor(Path(report) << Match::role(QStringLiteral("push button")).andName(QStringLiteral("Fechar")),
              QStringLiteral("the report's \"Fechar\"")),
        QStringLiteral("the report's \"Fechar\""));
    waitGone(report, QStringLiteral("the report window"));

    // 6b. F5: the check of the second company's numbering and documents.
    // The main window has the focus back by itself once the report window
    // is gone: nothing here gives it, and the display has no window manager.
    step(QStringLiteral("6b. Conferência de Notas"));
    // Also proves that F5 will be heard: a key sent while no window has the focus would be lost.
    waitFor(Path(main) << Match().focused(), QStringLiteral("the focus back in the main window"));
    keys({QStringLiteral("F5")});
    const Path conferencia{Match::role(QStringLiteral("dialog")).andName(QStringLiteral("Conferência de Notas"))};
    waitFor(conferencia, QStringLiteral("the Conferência window"));
    // The second company's period holds 3301 to 3307 of series 1, 3302 and
    // 3306 cancelled only; its documents carry no signature.
    waitFor(Path(conferencia) << Match::role(QStringLiteral("label")).andNamePrefix(QStringLiteral("NF-e")),
        QStringLiteral("the numbering's summary"), [](const Accessible &a) {
            // The range's first and last number in six digits; the cancelled 3302 and 3306 lie
            // inside it.
            return a.name.contains(QStringLiteral("003301")) && a.name.contains(QStringLiteral("003307"));
        }, 60000);
    waitFor(Path(conferencia) << Match::name(QStringLiteral("003302 — somente cancelada")),
        QStringLiteral("the numbering's finding for 3302"));
    click(waitFor(Path(conferencia) << Match::role(QStringLiteral("page tab")).andName(QStringLiteral("Documentos")),
              QStringLiteral("the \"Documentos\" tab")),
        QStringLiteral("the \"Documentos\" tab"));
    waitFor(Path(conferencia) << Match::role(QStringLiteral("label")).andNamePrefix(QStringLiteral("Notas verificadas: 7")),
        QStringLiteral("the documents' summary"), {}, 60000);

    // The client's EFD of March, typed into its field: 3301 and 3302 booked,
    // 3303 left out.
    {
        // Opens the file with its period, 1 to 31 March, and the client's name and number. The
        // text is written as Latin-1, the character set of this file format, and not as the UTF-8
        // used for the XML.
        QByteArray efd = "|0000|019|0|01032026|31032026|" + second.name.toLatin1() + '|' + second.digits().toLatin1()
            + "||SP|||||A|1|\r\n|0001|0|\r\n|C001|0|\r\n";
        for (const Note *n : notesOf(1, [](const Note &n) { return n.number == 3301 || n.number == 3302; })) {
            // A cancelled note is booked with situation 02, its key and number, and empty dates
            // and amounts. An authorised one has situation 00, its day and its value, with zeros
            // for the taxes.
            const bool cancelled = qstrcmp(n->tipo, "CANCELADA") == 0;
            const QByteArray value = cancelled ? QByteArray() : QByteArray(n->value);
            const QByteArray day = cancelled ? QByteArray() : dateDigits(n->date).toLatin1();
            const QByteArray zero = cancelled ? QByteArray() : QByteArray("0");
            efd += "|C100|1|0||55|" + QByteArray(cancelled ? "02" : "00") + "|1|" + QByteArray::number(n->number) + '|'
                + n->key.toLatin1() + '|' + day + '|' + day + '|' + value + '|' + zero + '|' + zero + '|' + zero + '|'
                + value + "|9|" + zero + '|' + zero + '|' + zero + '|' + zero + '|' + zero + '|' + zero + '|' + zero
                + '|' + zero + '|' + zero + '|' + zero + "|||\r\n";
        }
        // The closing record gives the number of lines including itself: 0000, 0001, C001, two
        // C100 and 9999 make six. A record added above changes this number.
        efd += "|9999|6|\r\n";
        const QString path = out(QStringLiteral("efd-marco.txt"));
        QFile file(path);
        check(file.open(QIODevice::WriteOnly) && file.write(efd) == efd.size(), QStringLiteral("writing ") + path);
        // Writes out what is still buffered before the program is told to read the file.
        file.close();
        const Path field = Path(conferencia)
            << Match::description(QStringLiteral("EFD ICMS/IPI do cliente a conferir com as notas (opcional)"));
        click(waitFor(field, QStringLiteral("the SPED file field")), QStringLiteral("the SPED file field"));
        waitFor(Path(conferencia) << Match::role(QStringLiteral("text")).focused(),
            QStringLiteral("the focus in the SPED file field"));
        type(path);
        // As in the file dialog, the whole path must be there before the check is started.
        waitFor(field, QStringLiteral("the typed SPED file"), [&](const Accessible &a) { return a.text == path; });
        click(waitFor(Path(conferencia) << Match::role(QStringLiteral("push button")).andName(QStringLiteral("Verificar")),
                  QStringLiteral("\"Verificar\"")),
            QStringLiteral("\"Verificar\""));
        click(waitFor(Path(conferencia) << Match::role(QStringLiteral("page tab")).andName(QStringLiteral("SPED Fiscal")),
                  QStringLiteral("the \"SPED Fiscal\" tab")),
            QStringLiteral("the \"SPED Fiscal\" tab"));
        waitFor(Path(conferencia) << Match::role(QStringLiteral("label")).andNamePrefix(QStringLiteral("Arquivo efd-marco.txt")),
            QStringLiteral("the SPED summary"), [](const Accessible &a) {
                // The EFD covers March, so of the period's notes only 3301, 3302 and 3303 are
                // compared: three in the database, two in the file and those two in both. The
                // remaining 3303 is the finding awaited next.
                return a.name.contains(QStringLiteral("NF-e: no banco 3; no arquivo 2; em ambos 2"));
            }, 60000);
        waitFor(Path(conferencia) << Match::name(QStringLiteral("Nota autorizada não escriturada")),
            QStringLiteral("the finding of 3303"));
    }
    click(waitFor(Path(conferencia) << Match::role(QStringLiteral("push button")).andName(QStringLiteral("Fechar")),
              QStringLiteral("the Conferência's \"Fechar\"")),
        QStringLiteral("the Conferência's \"Fechar\""));
    waitGone(conferencia, QStringLiteral("the Conferência window"));

    // 7. Leave.
    step(QStringLiteral("7. Sair"));
    // The description is asked for as well as the name, so that another button labelled "Sair" is
    // not taken for this one.
    click(waitFor(Path(main) << Match::role(QStringLiteral("push button"))
                                    .andName(QStringLiteral("Sair"))
                                    .andDescription(QStringLiteral("Sair do Sistema")),
              QStringLiteral("\"Sair\"")),
        QStringLiteral("\"Sair\""));
    check(m_program->waitForFinished(30000), QStringLiteral("the program did not end after \"Sair\""));
    // A crash while closing down fails the journey even though every window behaved.
    check(m_program->exitStatus() == QProcess::NormalExit && m_program->exitCode() == 0,
        QStringLiteral("the program ended with %1").arg(m_program->exitCode()));
    step(QStringLiteral("done"));
}

int main(int argc, char **argv)
{
    // The program and the accessibility tree share a session bus of the
    // journey's own, which ends with it.
    if (!qEnvironmentVariableIsSet("TAVREL_JOURNEY_BUS")) {
        // Marks the environment before the program replaces itself. The second run of main() sees
        // the mark and goes on to the test instead of starting another bus.
        setenv("TAVREL_JOURNEY_BUS", "1", 1);
        // Builds "dbus-run-session -- test arguments", so the options given to the test reach the
        // second run unchanged. The casts are needed because execvp() takes pointers to non-const
        // characters, which it does not write to.
        std::vector<char *> args{const_cast<char *>("dbus-run-session"), const_cast<char *>("--")};
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        // execvp() finds the end of the list by this null pointer.
        args.push_back(nullptr);
        execvp("dbus-run-session", args.data());
        // Reached only when execvp() failed, since on success it does not return.
        std::perror("dbus-run-session (scripts/install-deps.sh installs dbus)");
        return 1;
    }
    // Whatever ends the bus ends the journey too.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The test has no windows of its own, so the core application is enough; it is needed for the
    // event loop behind qWait() and for the processes.
    QCoreApplication app(argc, argv);
    TestJourney test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_journey.moc"
