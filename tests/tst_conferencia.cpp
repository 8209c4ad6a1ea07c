// The window "Conferência de Notas" against a real MariaDB: opened from the
// main window by F5, the popup and the button beside the notice; the
// numbering of a period with its gaps, cancelled and repeated numbers and
// its look-back; the documents with findings among notes signed in the
// test; saving and printing both tabs; Esc during a long check.

#include "Application.h"
#include "BoxAnswerer.h"
#include "CachedDataSet.h"
#include "ClickableImage.h"
#include "Clicks.h"
#include "DataGrid.h"
#include "DataSet.h"
#include "DateEdit.h"
#include "DirectoryEdit.h"
#include "FakeHttp.h"
#include "FileDialogs.h"
#include "LookupComboBox.h"
#include "NfeSigner.h"
#include "ReportPreview.h"
#include "Session.h"
#include "StatusBar.h"
#include "TestServer.h"
#include "TestFiles.h"
#include "Ticks.h"
#include "tst_report_support.h"
#include "untConferencia.h"
#include "untDm.h"
#include "untPrincipal.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QXmlStreamReader>

using namespace ReportTest;

namespace {

// The punctuated form is what the CNPJ column and the company combo use. kCnpj holds the same
// digits bare, as they stand inside an access key and the XML, so the two must be changed
// together.
const QString kCompany = QStringLiteral("12.345.678/0001-95");
const QString kCnpj = QStringLiteral("12345678000195");
// A second company linked to the same accountant. It gets no notes.
const QString kOther = QStringLiteral("98.765.432/0001-10");
const QString kCaption = QStringLiteral("Empresa: 12.345.678/0001-95 - Padaria Central");

// Texts the window must show word for word. kAltered and kValue both belong to note 13, kNoXml to
// note 15 and kDigit to note 17.
const QString kAltered = QStringLiteral("Assinatura inválida: o documento foi alterado depois de assinado");
const QString kValue = QStringLiteral("Valor do XML (999,99) difere do valor registrado (100,50)");
const QString kNoXml = QStringLiteral("Nota sem XML armazenado");
const QString kDigit = QStringLiteral("Chave com dígito verificador inválido");

// The March summary of the NF-e series: 4 and 8 to 20 issued, 9 only
// cancelled, 12 twice, 1 to 3 in February.
const QString kMarch
    = QStringLiteral("NF-e série 001: números 000004 a 000020; emitidos: 14; faltantes: 3; cancelados: 1;"
                     " valor das aprovadas: R$ 1.407,00; último antes do período: 000003 (começa em sequência).");
// No protocol of these notes carries the authority's signature.
const QString kUnproven = QStringLiteral(" Protocolo sem assinatura da SEFAZ: a autorização não pode ser comprovada sem "
                                         "consulta; confirme a nota pela consulta no portal da NF-e: 14.");
// Follows from the fixture: 14 numbers plus the second 12 make 15 notes. Findings are on 13, 15
// and 17. Signatures hold on 13 of them, as note 13 was altered and note 15 has no XML; note 17
// has a wrong key digit but was signed with it, so its signature counts as valid. The 14 notes of
// the chain and protocol sentences are those with an XML.
const QString kMarchDocuments
    = QStringLiteral("Notas verificadas: 15; com achados: 3; assinaturas válidas: 13. Cadeia de "
                     "certificação ICP-Brasil não verificada (raízes não instaladas): 14.")
    + kUnproven;

// The access key: the check digit is modulo 11 with weights 2 to 9 from
// the right, letters counted as their code minus 48.
QString keyOf(const QString &model, int serie, int number, const QDate &issued, int code, bool wrongDigit = false)
{
    // The 43 places before the check digit: state 2, year and month 4, CNPJ 14, model 2, series 3,
    // number 9, the fixed 1, code 8. noteXml() cuts its fields back out of the key by these
    // positions, so a change of a width here must be made there too.
    const QString key43 = QStringLiteral("35") + issued.toString(QStringLiteral("yyMM")) + kCnpj + model
        + QStringLiteral("%1").arg(serie, 3, 10, QChar(u'0')) + QStringLiteral("%1").arg(number, 9, 10, QChar(u'0'))
        + u'1' + QStringLiteral("%1").arg(code, 8, 10, QChar(u'0'));
    // The weight runs 2 to 9 and starts over at 2, from the last place towards the first. With 43
    // places the last one gets 2, the eighth from the right 9, the ninth 2 again and the very
    // first 4.
    int total = 0, weight = 2;
    for (qsizetype i = key43.size() - 1; i >= 0; --i) {
        total += (key43[i].unicode() - 48) * weight;
        weight = weight == 9 ? 2 : weight + 1;
    }
    const int rest = total % 11;
    // A remainder of 0 or 1 gives the digit 0, since 11 minus it would not fit one place. A
    // remainder of 3, for example, gives 8.
    int digit = rest < 2 ? 0 : 11 - rest;
    // Moves the digit on by one and wraps 9 to 0, so the key keeps its 44 places and is wrong in
    // the last one alone.
    if (wrongDigit)
        digit = (digit + 1) % 10;
    return key43 + QString::number(digit);
}

// Fifteen digits: the prefix and the key's last twelve, which are the end of the number, the fixed
// 1, the code and the check digit. The two notes numbered 12 therefore get different protocols.
// insert() and noteXml() both call this, so the table row and the XML agree.
QString protocolOf(const QString &key)
{
    return QStringLiteral("135") + key.right(12);
}

// An authorised note as the issuer's software and the tax office leave it:
// the demo generator's NF-e, which keeps to the published layout, made this
// note (its key, number, date, issuer and total); padding lengthens infCpl.
QByteArray noteXml(const QString &key, const QDate &issued, const QString &vNF, int padding = 0)
{
    // Works by text replacement on the sample, so the values searched for below must match that
    // sample exactly.
    QString xml = QString::fromUtf8(demoSample(QStringLiteral("nfe-4.00")));
    // Replaces the first occurrence alone, which matters for tags that can come more than once in
    // a note. A missing text ends the whole run, because a note left half changed would make the
    // later findings misleading.
    const auto once = [&xml](const QString &from, const QString &to) {
        const qsizetype at = xml.indexOf(from);
        if (at < 0)
            qFatal("text not in the sample: %s", qPrintable(from));
        xml.replace(at, from.size(), to);
    };
    // The key and the date are replaced wherever they occur, unlike the single fields below, so
    // that the places repeating them stay in agreement.
    xml.replace(QStringLiteral("43251133182946000175550010000482131704182652"), key);
    xml.replace(QStringLiteral("2025-11-18"), issued.toString(Qt::ISODate));
    // These fields repeat parts of the key and are cut from it by position. For number 13 of
    // series 1, key.mid(25, 9) is "000000013" and toInt() drops the zeros, so the tag holds 13.
    once(QStringLiteral("<cUF>43<"), QStringLiteral("<cUF>%1<").arg(key.left(2)));
    once(QStringLiteral("<cNF>70418265<"), QStringLiteral("<cNF>%1<").arg(key.mid(35, 8)));
    once(QStringLiteral("<mod>55<"), QStringLiteral("<mod>%1<").arg(key.mid(20, 2)));
    once(QStringLiteral("<serie>1<"), QStringLiteral("<serie>%1<").arg(key.mid(22, 3).toInt()));
    once(QStringLiteral("<nNF>48213<"), QStringLiteral("<nNF>%1<").arg(key.mid(25, 9).toInt()));
    once(QStringLiteral("<cDV>2<"), QStringLiteral("<cDV>%1<").arg(key.right(1)));
    once(QStringLiteral("<CNPJ>33182946000175<"), QStringLiteral("<CNPJ>%1<").arg(kCnpj));
    // The total has a decimal point here, while the VALOR column holds the same amount with a
    // comma: 100.50 against 100,50.
    once(QStringLiteral("<vNF>3690.01<"), QStringLiteral("<vNF>%1<").arg(vNF));
    once(QStringLiteral("<nProt>143253749248213<"), QStringLiteral("<nProt>%1<").arg(protocolOf(key)));
    // The padding stops at 4000 characters, so the 6500 asked for by the long check's note yield
    // 4000.
    once(QStringLiteral("<infCpl>"), QStringLiteral("<infCpl>") + QString(std::min(padding, 4000), u'x'));
    return xml.toUtf8();
}

// One row to be stored by insert(). The fixture changes single fields after signedNote() has
// filled them, which is how a note comes to disagree with its own XML.
struct Note
{
    QString table;
    QString key;
    int number;
    QString tipo;
    QDate date;
    QByteArray xml; // null: none stored
};

// A combo's item picked from its open list with the mouse.
void choose(QComboBox *combo, const QString &text)
{
    const int index = combo->findText(text);
    QVERIFY(index >= 0);
    // With the item already current a click would change nothing, so the list is not opened at
    // all.
    if (combo->currentIndex() == index)
        return;
    combo->showPopup();
    // An open list ignores a release as quick as a double click.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    // The row is looked up through the view's own model and clicked at its drawn place, so the
    // choice takes the path of a user's click and not that of setCurrentIndex().
    QAbstractItemView *view = combo->view();
    const QModelIndex item = view->model()->index(index, combo->modelColumn());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(item).center());
    QTRY_COMPARE(combo->currentIndex(), index);
}

// Types the date into the field as a person does: every place of the mask.
void typeDate(DateEdit *field, const QDate &date)
{
    // The field's window must be active, or setFocus() would not bring it the keyboard focus.
    QApplication::setActiveWindow(field->window());
    QLineEdit *edit = field->lineEdit();
    edit->setFocus();
    // The old date is cleared and the cursor put at the start before typing. Just the digits are
    // sent, as the mask brings the separators: 1 March 2026 is typed as 01032026. The last line
    // proves that the field took them as meant.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_Home);
    QTest::keyClicks(edit, date.toString(QStringLiteral("ddMMyyyy")));
    QCOMPARE(field->date(), date);
}

// The grid's rows as shown: every visible text, columns in their order.
QList<QStringList> shownRows(const DataGrid *grid)
{
    QList<QStringList> rows;
    // place counts rows as the grid presents them, so after a sort by a header click the result
    // comes in the new order. The saving and printing tests rely on this when they compare a file
    // or a page with the grid.
    for (int place = 0; place < grid->shownRowCount(); ++place) {
        QStringList row;
        for (int c = 0; c < grid->columns().size(); ++c)
            row << grid->displayText(place, c);
        rows << row;
    }
    return rows;
}

// A file that cannot be opened gives empty bytes. The comparison of rows then fails in the caller,
// so no error is reported from here.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The rows of a saved web page: header and data cells, read as XML.
QList<QStringList> htmlRows(const QByteArray &html, QString *error)
{
    QList<QStringList> rows;
    // Reading starts at the html element, which leaves out whatever stands before it. Without such
    // an element the whole text is read.
    const qsizetype start = html.indexOf("<html");
    QXmlStreamReader xml(html.mid(start < 0 ? 0 : start));
    QString cell;
    while (!xml.atEnd()) {
        xml.readNext();
        // Each tr opens a new row and each cell adds to the latest one; a cell before the first tr
        // is ignored. readElementText() takes the cell up to its end tag, including the text of
        // elements nested in it.
        if (xml.isStartElement() && xml.name() == u"tr")
            rows << QStringList();
        else if (xml.isStartElement() && (xml.name() == u"td" || xml.name() == u"th") && !rows.isEmpty())
            rows.last() << xml.readElementText(QXmlStreamReader::IncludeChildElements);
    }
    // Written on failure alone, so the caller's string stays empty when the page is well-formed
    // XML. The XML reader is strict: an unclosed tag that a browser would forgive ends up here.
    if (xml.hasError())
        *error = xml.errorString();
    return rows;
}

// Rows end in CR LF and cells are parted by tabs. Skipping empty parts drops the piece after the
// last line end, while empty cells inside a line are kept: the row of a gap, whose key is empty,
// still has six cells.
QList<QStringList> textRows(const QByteArray &text)
{
    QList<QStringList> rows;
    for (const QString &line : QString::fromUtf8(text).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        rows << line.split(u'\t');
    return rows;
}

// Keys seen by one widget, without taking them.
class KeySpy : public QObject
{
public:
    explicit KeySpy(QWidget *w) { w->installEventFilter(this); }
    QList<int> keys;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        // Counts presses and not releases, so one keyClick() adds one entry. Returning false
        // afterwards lets the event go on to the widget.
        if (e->type() == QEvent::KeyPress)
            keys << static_cast<QKeyEvent *>(e)->key();
        return false;
    }
};

// The three ways into the window. The data tables carry them as int, since the enum is not
// registered with Qt's meta types.
enum class Entry { F5, Popup, Button };

} // namespace

// The notes are signed once in initTestCase() and kept in memory. init() puts them into a fresh
// schema and opens a new main window before each test, so a test may add rows or change settings
// without a trace in the next one's tables. The helpers drive the windows with mouse and keys; the
// tests then read labels, grids and recorded boxes.
class TestConferencia : public QObject
{
    Q_OBJECT
    TestServer m_server;
    // Stands in for the echo host named in the settings. init() gives it the address it answers
    // with.
    FakeHttp m_echo;
    // Answers the message boxes and records them in boxes. Tests that count boxes depend on
    // clear() having been called after the steps before them.
    BoxAnswerer *m_boxes = nullptr;
    TfrmPrincipal *m_main = nullptr;
    // Holds the credentials, the roots folder and the saved files of all tests, and is removed
    // with this object.
    QTemporaryDir m_dir;
    // Issues the certificate of m_signer. Its own certificate is what documentsWithFindings()
    // installs as a root, which makes the chain of the signed notes complete.
    NfeSigner::Credential m_authority;
    NfeSigner::Credential m_signer;
    QList<Note> m_notes;
    QHash<int, QString> m_keys; // NF-e number -> key (12: the first of the two)
    // The second note numbered 12, made with the code 512 where the first has 13. Number and date
    // are the same, so the code and the check digit are what make the keys differ.
    QString m_secondTwelve;
    QByteArray m_bigXml; // one signed note of 8 KB for the long check

    void insert(const Note &n, const QString &valor = QStringLiteral("100,50"))
    {
        QSqlQuery q(m_server.admin());
        // The table's name is put into the text because a placeholder can stand for a value but
        // not for a name. Everything that differs from note to note is bound.
        q.prepare(QStringLiteral(
            "INSERT INTO tavrel.%1 (CNPJ, CHAVE, VALOR, TIPO, DATA, HORA, PROTOCOLO, NUMERO, RECIBO, XML)"
            " VALUES (?, ?, ?, ?, ?, '10:00:00', ?, ?, 'R', ?)")
                      .arg(n.table));
        q.addBindValue(kCompany);
        q.addBindValue(n.key);
        q.addBindValue(valor);
        q.addBindValue(n.tipo);
        q.addBindValue(n.date);
        q.addBindValue(protocolOf(n.key));
        q.addBindValue(QString::number(n.number));
        // A null array is bound as a typed null, so the column holds NULL and not an empty text.
        // Note 15 depends on this for its finding.
        q.addBindValue(n.xml.isNull() ? QVariant(QMetaType::fromType<QByteArray>()) : QVariant(n.xml));
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }

    Note signedNote(const QString &table, const QString &model, int number, const QDate &date,
        const char *tipo = "APROVADA", int code = 1)
    {
        // The number is added to the code, so notes differ in it as well: number 4 with the
        // default gets code 5. A caller that wants a second note with the same number passes
        // another code.
        const QString key = keyOf(model, 1, number, date, code + number);
        // Signed first and authorised afterwards. The value in the XML, 100.50, equals the default
        // of insert(), so a note has no finding over its value unless a test changes one side.
        return Note { table, key, number, QString::fromLatin1(tipo), date,
            NfeSigner::authorised(NfeSigner::sign(noteXml(key, date, QStringLiteral("100.50")), m_signer)) };
    }

    // Null while no window is open, which the tests use to prove both that nothing opened and that
    // a closed window is gone.
    TfrmConferencia *form() const { return frmConferencia; }

    // Waits for the check the window runs to end, as its status bar tells.
    bool checkEnded(int timeoutMs = 60000)
    {
        return QTest::qWaitFor(
            [this] {
                // Matches the final texts for a finished and for an interrupted check. The
                // progress text begins with " Verificando" and so does not pass. The form is
                // tested first because it may not exist yet.
                return form() && !form()->isChecking()
                    && form()->StatusBar1->panel(0)->text().startsWith(QStringLiteral(" Verificação"));
            },
            timeoutMs);
    }

    void popupItem()
    {
        QTreeView *view = m_main->cxgrd1->view();
        // The click goes to the native window and not to the grid, because Qt makes the
        // context-menu event from a right press that arrives there. The point must therefore be in
        // the main window's coordinates.
        const QPoint at = view->viewport()->mapTo(m_main, view->viewport()->rect().center());
        QTest::mouseClick(m_main->windowHandle(), Qt::RightButton, {}, at);
        QMenu *menu = nullptr;
        QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())));
        QCOMPARE(menu, m_main->PopupMenu1);
        QAction *item = m_main->findChild<QAction *>(QStringLiteral("ConferenciadeNotas1"));
        QVERIFY(item);
        QCOMPARE(item->text(), QStringLiteral("Conferência de Notas"));
        QVERIFY(menu->actions().contains(item));
        // The item is clicked where the menu draws it, so an item that is hidden or out of reach
        // would not open the window.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    }

    void open(Entry entry)
    {
        // Returns without waiting for the window. Each caller waits for what it expects, which may
        // also be a warning and no window at all.
        QApplication::setActiveWindow(m_main);
        switch (entry) {
        case Entry::F5: {
            m_main->cxgrd1->view()->setFocus();
            // Asks for the widget that really has the focus, as a key pressed by a user would go
            // there and not necessarily to the view.
            QWidget *focus = QApplication::focusWidget();
            QVERIFY(focus);
            QTest::keyClick(focus, Qt::Key_F5);
            break;
        }
        case Entry::Popup:
            popupItem();
            break;
        case Entry::Button:
            QTest::mouseClick(m_main->btnConferencia, Qt::LeftButton);
            break;
        }
    }

    // Opens the window with its button and waits for its first check.
    void openChecked()
    {
        // Needs a company chosen in the main window beforehand; otherwise the button brings a
        // warning and the wait for the form runs out.
        open(Entry::Button);
        QTRY_VERIFY(form());
        QVERIFY(QTest::qWaitForWindowExposed(form()));
        QVERIFY(checkEnded());
        QApplication::setActiveWindow(form());
        // Boxes of the opening are dropped here, so tests can count from zero. A test about boxes
        // during the first check must not use this helper.
        m_boxes->clear();
    }

    void clickTab(int index)
    {
        QTabBar *bar = form()->PageControl1->tabBar();
        // Clicks the middle of the tab as drawn. The index is the position from left to right: 0
        // for the numbering, 1 for the documents.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
        QCOMPARE(form()->PageControl1->currentIndex(), index);
    }

    void verify()
    {
        // The status text of the previous check still satisfies checkEnded() until a new one
        // begins, so this relies on the click itself starting the check.
        QTest::mouseClick(form()->btnVerificar, Qt::LeftButton);
        QVERIFY(checkEnded());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        setApplicationTitle(QStringLiteral("Manutenção Sistema Nota Eletrônica  - Tavrel"));
        // The validity spans all dates of the fixture, from February to April 2026. A note dated
        // outside it would be signed with a certificate not valid on that day.
        const QDateTime from(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC), to(QDate(2027, 12, 31), QTime(0, 0), Qt::UTC);
        // The authority must be made first, as the signer's certificate is issued with it.
        m_authority = NfeSigner::make(
            m_dir.filePath(QStringLiteral("ac")), NfeSigner::authority(QStringLiteral("AC TESTE"), from, to));
        m_signer
            = NfeSigner::make(m_dir.filePath(QStringLiteral("ecnpj")), NfeSigner::eCnpj(kCnpj, from, to), &m_authority);

        const QString nfe = QStringLiteral("DETALHE_NOTA"), nfce = QStringLiteral("DETALHE_NOTA_NFCE");
        const QString m55 = QStringLiteral("55"), m65 = QStringLiteral("65");
        // Numbers 1 to 3 on 10 to 12 February. They give March its look-back, where 3 is followed
        // by 4 without a gap.
        for (int n = 1; n <= 3; ++n)
            m_notes << signedNote(nfe, m55, n, QDate(2026, 2, 9 + n));
        // The number is also the day of March. Leaving out 5 to 7 makes the one gap, and a period
        // that starts on the 6th has number 4 before it and 8 as its first.
        for (int n = 4; n <= 20; ++n) {
            if (n >= 5 && n <= 7)
                continue;
            const QDate day(2026, 3, n);
            Note note = signedNote(nfe, m55, n, day, n == 9 ? "CANCELADA" : "APROVADA");
            // The value is changed after signing, so the XML no longer matches its digest, and
            // 999.99 also differs from the stored 100,50. One change therefore gives two findings.
            if (n == 13) {
                // Changed after signing: the value inside infNFe.
                note.xml.replace("<vNF>100.50</vNF>", "<vNF>999.99</vNF>");
            } else if (n == 15) {
                note.xml = QByteArray();
            } else if (n == 17) {
                // The note is signed again with the wrong key in it, so key, XML and signature
                // agree with each other. Altering the key after signing would add a signature
                // finding to that of the digit.
                const QString key = keyOf(m55, 1, n, day, 1 + n, true);
                note.key = key;
                note.xml = NfeSigner::authorised(NfeSigner::sign(noteXml(key, day, QStringLiteral("100.50")), m_signer));
            }
            // Stored after the changes above, because note 17 has received another key by then.
            // The second 12 is kept apart, as the hash holds one key for each number.
            m_keys.insert(n, note.key);
            m_notes << note;
            if (n == 12) {
                Note again = signedNote(nfe, m55, n, day, "APROVADA", 500);
                m_secondTwelve = again.key;
                m_notes << again;
            }
        }
        // Numbers 1, 2, 4 and 5 on 11, 12, 14 and 15 March. The missing 3 is the one gap of the
        // NFC-e series, and four times 100,50 gives its total of R$ 402,00.
        for (int n : { 1, 2, 4, 5 })
            m_notes << signedNote(nfce, m65, n, QDate(2026, 3, 10 + n));

        // About the size of a real note, for the check of 20,000.
        const QString big = keyOf(m55, 2, 1, QDate(2026, 4, 1), 1);
        // Belongs to series 2, apart from the month's notes. The long check stores this same XML
        // under 20,000 other keys, so signing once is enough.
        m_bigXml = NfeSigner::authorised(NfeSigner::sign(noteXml(big, QDate(2026, 4, 1), QStringLiteral("100.50"), 6500), m_signer));

        m_server.start();
        dm = new Tdm(this);
        // Made before the first main window, so that it is there for the boxes of the opening too.
        m_boxes = new BoxAnswerer;
        Shell::setTestOpener([](const QString &) {});
    }

    void cleanupTestCase()
    {
        Shell::setTestOpener({});
        delete m_boxes;
    }

    void init()
    {
        // Each test begins with the same rows. Without this the 20,000 notes of the long check
        // would remain for the tests after it.
        m_server.resetSchema();
        m_server.execAll({
            "INSERT INTO tavrel.ORVANE (id_codigo, LOGIN, SENHA, NOME_CONTADOR, ESCRITORIO, SITUACAO) VALUES"
            " (1, 'JOAO', 'S1', 'João', 'Alfa', 'ATIVO')",
            QStringLiteral("INSERT INTO tavrel.CADASTRO (CNPJ_CPF, NOME_CLIENTE) VALUES ('%1', 'Padaria Central'), "
                           "('%2', 'Outra')")
                .arg(kCompany, kOther),
            QStringLiteral("INSERT INTO tavrel.VINCULO (id_contador, CNP_EMPRESA) VALUES (1, '%1'), (1, '%2')")
                .arg(kCompany, kOther),
        });
        for (const Note &n : std::as_const(m_notes))
            insert(n);
        // Written before the main window is opened, so the window starts with the settings of the
        // test.
        m_server.writeSettings({ { "network/echo_host", QString::fromLatin1(m_echo.hostPort()) } });
        m_echo.setAnswer({ 200, "OK", "text/plain", "1.2.3.4" });
        m_main = Session::showMainForJoao();
        QVERIFY(m_main);
        // Drops whatever boxes the opening brought, so that a test's first box has index 0.
        m_boxes->clear();
    }

    void cleanup()
    {
        // The answer set by savingBothTabs() refers to local variables of that test, so it must
        // not outlive it.
        FileDialogs::setTestAnswer({});
        if (form()) {
            // The form is destroyed some time after close(), so a guarded pointer is watched until
            // it is gone. The main window is deleted after that, and not while its modal window
            // still exists. This also tidies up after a test that failed halfway.
            QPointer<TfrmConferencia> f = form();
            f->close();
            QTRY_VERIFY(f.isNull());
        }
        delete m_main;
        m_main = nullptr;
    }

    // The company, kind and period of the main window; one check at once.
    void entryPointsOpenTheWindow_data()
    {
        QTest::addColumn<int>("entry");
        QTest::newRow("F5") << int(Entry::F5);
        QTest::newRow("popup item") << int(Entry::Popup);
        QTest::newRow("button beside the notice") << int(Entry::Button);
    }
    void entryPointsOpenTheWindow()
    {
        QFETCH(int, entry);
        QVERIFY(Session::chooseCompany(m_main, kCompany));
        typeDate(m_main->DateEdit1, QDate(2026, 3, 1));
        typeDate(m_main->DateEdit2, QDate(2026, 3, 31));
        // Makes sure that the form found below comes from this entry and not from an earlier step.
        QVERIFY(!form());
        open(Entry(entry));
        QTRY_VERIFY(form());
        TfrmConferencia *f = form();
        QVERIFY(QTest::qWaitForWindowExposed(f));
        QCOMPARE(f->objectName(), QStringLiteral("frmConferencia"));
        QCOMPARE(f->windowTitle(), QStringLiteral("Conferência de Notas"));
        QVERIFY(f->isModal());
        QCOMPARE(QApplication::activeModalWidget(), f);
        QCOMPARE(f->lblEmpresa->text(), kCaption);
        QCOMPARE(f->cbxTipo->currentText(), QStringLiteral("NFE"));
        QCOMPARE(f->DateEdit1->date(), QDate(2026, 3, 1));
        QCOMPARE(f->DateEdit2->date(), QDate(2026, 3, 31));
        QCOMPARE(f->btnVerificar->text(), QStringLiteral("Verificar"));
        // The order of the tabs is fixed here, since clickTab() and the saving and printing tests
        // address them by index.
        QCOMPARE(f->PageControl1->count(), 4);
        QCOMPARE(f->PageControl1->tabText(0), QStringLiteral("Numeração"));
        QCOMPARE(f->PageControl1->tabText(1), QStringLiteral("Documentos"));
        QCOMPARE(f->PageControl1->tabText(2), QStringLiteral("SPED Fiscal"));
        QCOMPARE(f->PageControl1->tabText(3), QStringLiteral("Resumo Fiscal"));
        // It checks once by itself, without a click on "Verificar".
        QVERIFY(checkEnded());
        QCOMPARE(f->lblResumoNumeracao->text(), kMarch);
        QCOMPARE(f->lblResumoDocumentos->text(), kMarchDocuments);
        // The check finds gaps and findings in this month, yet reports them in the window alone
        // and raises no message box.
        QVERIFY(m_boxes->boxes.isEmpty());

        QTest::mouseClick(f->btnFechar, Qt::LeftButton);
        QTRY_VERIFY(!form());
    }

    // F5 is seen by the window and still reaches the control.
    void f5StillReachesTheControl()
    {
        QVERIFY(Session::chooseCompany(m_main, kCompany));
        QApplication::setActiveWindow(m_main);
        m_main->Edit1->setFocus();
        KeySpy spy(m_main->Edit1);
        QTest::keyClick(m_main->Edit1, Qt::Key_F5);
        // Exactly one press: the window's handling of F5 must neither swallow the key nor deliver
        // it twice.
        QCOMPARE(spy.keys, QList<int> { Qt::Key_F5 });
        QTRY_VERIFY(form());
    }

    // Borrows the three entries, so a new way into the window is tested here as well.
    void withoutCompanyAWarning_data() { entryPointsOpenTheWindow_data(); }
    void withoutCompanyAWarning()
    {
        QFETCH(int, entry);
        open(Entry(entry));
        QTRY_COMPARE(m_boxes->boxes.size(), 1);
        QCOMPARE(m_boxes->boxes[0].title, QStringLiteral("Aviso"));
        QCOMPARE(m_boxes->boxes[0].text, QStringLiteral("Empresa Não Selecionada!"));
        // Gives a window that opened late the time to show up before its absence is asserted.
        QTest::qWait(50);
        QVERIFY(!form());
    }

    // While the batch save runs, F5 and the button open nothing.
    void longStepsComeFirst()
    {
        QVERIFY(Session::chooseCompany(m_main, kCompany));
        typeDate(m_main->DateEdit1, QDate(2026, 3, 1));
        typeDate(m_main->DateEdit2, QDate(2026, 3, 31));
        // Fills the grid for the chosen period. The batch save needs records, so an empty result
        // stops the test here and not in a puzzling place later.
        QTest::mouseClick(m_main->cxButton1, Qt::LeftButton);
        QVERIFY(dm->ClientDataSet->recordCount() > 0);
        QTest::mouseClick(m_main->cxButton5, Qt::LeftButton);
        QVERIFY(m_main->Panel3->isVisible());
        QTemporaryDir out;
        QLineEdit *edit = m_main->DirectoryEdit1->lineEdit();
        edit->clear();
        QTest::keyClicks(edit, out.path());
        m_boxes->clear();
        // Set from the timer while the click on Image5 is still being handled, and judged after
        // it. An assertion inside the lambda would leave just the lambda.
        bool pressed = false, batchRunning = false, opened = false;
        // Fires inside the batch, which handles events while it runs. The state of Panel1 is noted
        // first, because the presses mean nothing unless the batch is under way at that moment.
        QTimer::singleShot(250, this, [&] {
            batchRunning = m_main->Panel1->isVisible();
            // Controls may have lost the focus during the batch; the key then goes to the grid.
            QWidget *focus = QApplication::focusWidget();
            QTest::keyClick(focus ? focus : m_main->cxgrd1->view(), Qt::Key_F5);
            QTest::mouseClick(m_main->btnConferencia, Qt::LeftButton);
            QTest::qWait(20);
            opened = form() != nullptr;
            pressed = true;
        });
        QTest::mouseClick(m_main->Image5, Qt::LeftButton);
        QTRY_VERIFY(pressed);
        // Guards the timing: had the batch ended within 250 ms, the check that nothing opened
        // would prove nothing.
        QVERIFY(batchRunning);
        QVERIFY(!opened);
        QVERIFY(!form());
        // The one box is the success message, so the batch ran to its end and the two presses
        // raised no warning of their own.
        QCOMPARE(m_boxes->boxes.size(), 1);
        QVERIFY(m_boxes->boxes[0].text.startsWith(QStringLiteral("Arquivos XML Salvo com Sucesso!")));
    }

    // The range between the first and last number, with what is missing,
    // cancelled only and repeated; the February notes as the look-back.
    void numberingOfTheMonth()
    {
        QVERIFY(Session::chooseCompany(m_main, kCompany));
        typeDate(m_main->DateEdit1, QDate(2026, 3, 1));
        typeDate(m_main->DateEdit2, QDate(2026, 3, 31));
        openChecked();
        TfrmConferencia *f = form();
        QCOMPARE(f->PageControl1->currentWidget(), f->tabNumeracao);
        const DataGrid *grid = f->grdNumeracao;
        QStringList captions;
        for (const GridColumn *c : grid->columns())
            captions << c->caption;
        QCOMPARE(captions, (QStringList { "Modelo", "Série", "Número/Faixa", "Situação", "Descrição", "Chave" }));
        const QList<QStringList> rows = shownRows(grid);
        // Neighbouring missing numbers are folded into one row with their count and have no key. A
        // repeated number has one row for each of its notes, so that both keys can be seen.
        QCOMPARE(rows,
            (QList<QStringList> {
                { "55", "001", "000005 a 000007", "Faltante", "000005 a 000007 — 3 números", "" },
                { "55", "001", "000009", "Somente cancelada", "000009 — somente cancelada", m_keys[9] },
                { "55", "001", "000012", "Duplicada", "000012 — emitido 2 vezes, com chaves diferentes", m_keys[12] },
                { "55", "001", "000012", "Duplicada", "000012 — emitido 2 vezes, com chaves diferentes",
                    m_secondTwelve },
            }));
        QCOMPARE(f->lblResumoNumeracao->text(), kMarch);
        QCOMPARE(f->lblResumoNumeracao->isVisible(), true);
        QVERIFY(f->StatusBar1->panel(0)->text().startsWith(QStringLiteral(" Verificação Concluída")));
    }

    // "Verificar" runs the check again with what the window then shows.
    void verifyRerunsWithKindAndPeriod_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QDate>("end");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QStringList>("situations");
        // Number 3 is missing between 1 and 5. No NFC-e was issued before March, hence the
        // different ending of the summary.
        QTest::newRow("NFC-e of March") << "NFCE" << QDate(2026, 3, 1) << QDate(2026, 3, 31)
                                        << "NFC-e série 001: números 000001 a 000005; emitidos: 4; faltantes: 1; "
                                           "cancelados: 0; valor das aprovadas: "
                                           "R$ 402,00; nenhuma nota antes do período."
                                        << QStringList { "Faltante" };
        // With February inside the period there is no note left before it. There are 17 distinct
        // numbers but 17 approved notes too, as 9 is cancelled and 12 counts twice: 17 times
        // 100,50 is 1.708,50.
        QTest::newRow("February and March")
            << "NFE" << QDate(2026, 2, 1) << QDate(2026, 3, 31)
            << "NF-e série 001: números 000001 a 000020; emitidos: 17; faltantes: 3; cancelados: 1; valor das "
               "aprovadas: "
               "R$ 1.708,50; nenhuma nota antes do período."
            << QStringList { "Faltante", "Somente cancelada", "Duplicada", "Duplicada" };
        // Number 4 is dated the 4th and falls before the period. The range starts at 8, so 5 to 7
        // count as a gap at the start and not as missing: faltantes is 0. Thirteen approved notes
        // make R$ 1.306,50.
        QTest::newRow("from the 6th: starts with a gap")
            << "NFE" << QDate(2026, 3, 6) << QDate(2026, 3, 31)
            << "NF-e série 001: números 000008 a 000020; emitidos: 13; faltantes: 0; cancelados: 1; valor das "
               "aprovadas: "
               "R$ 1.306,50; último antes do período: 000004 (começa com lacuna)."
            << QStringList { "Início com lacuna", "Somente cancelada", "Duplicada", "Duplicada" };
        // An empty period gives a sentence of its own and an empty grid, not a range without
        // numbers.
        QTest::newRow("a month without notes")
            << "NFE" << QDate(2026, 1, 1) << QDate(2026, 1, 31) << "Nenhuma nota no período." << QStringList {};
    }
    void verifyRerunsWithKindAndPeriod()
    {
        QFETCH(QString, kind);
        QFETCH(QDate, start);
        QFETCH(QDate, end);
        QFETCH(QString, summary);
        QFETCH(QStringList, situations);
        QVERIFY(Session::chooseCompany(m_main, kCompany));
        typeDate(m_main->DateEdit1, QDate(2026, 3, 1));
        typeDate(m_main->DateEdit2, QDate(2026, 3, 31));
        openChecked();
        TfrmConferencia *f = form();
        QCOMPARE(f->lblResumoNumeracao->text(), kMarch);
        choose(f->cbxTipo, kind);
        typeDate(f->DateEdit1, start);
        typeDate(f->DateEdit2, end);
        // Nothing runs before the click.
        QCOMPARE(f->lblResumoNumeracao->text(), kMarch);
        verify();
        QCOMPARE(f->lblResumoNumeracao->text(), summary);
        QStringList shown;
        // Column 3 is "Situação". A missing cell would read as an empty text and fail the
        // comparison.
        for (const QStringList &r : shownRows(f->grdNumeracao))
            shown << r.value(3);
        QCOMPARE(shown, situations);
        QVERIFY(m_boxes->boxes.isEmpty());
    }

    void endBeforeStartIsRefused()
    {
        QVERIFY(Session::chooseCompany(m_main, kCompany));
        openChecked();
        TfrmConferencia *f = form();
        // Kept to show that a refused period leaves the earlier result in place.
        const QString before = f->lblResumoNumeracao->text();
        typeDate(f->DateEdit1, QDate(2026, 3, 10));
        typeDate(f->DateEdit2, QDate(2026, 3, 9));
        QTest::mouseClick(f->btnVerificar, Qt::LeftButton);
        // Counted right after the click, without a wait: the refusal comes before any check is
        // started.
        QCOMPARE(m_boxes->boxes.size(), 1);
        QCOMPARE(m_boxes->boxes[0].title, QStringLiteral("Aviso"));
        QCOMPARE(m_boxes->boxes[0].text, QStringLiteral("Data Inicial Maior que a Data Final!"));
        QCOMPARE(f->lblResumoNumeracao->text(), before);
        QVERIFY(!f->isChecking());
    }

    // A statement that fails says so; the window stays usable.
    void databaseFailure()
    {
        QVERIFY(Session::chooseCompany(m_main, kCompany));
        typeDate(m_main->DateEdit1, QDate(2026, 3, 1));
        typeDate(m_main->DateEdit2, QDate(2026, 3, 31));
        openChecked();
        TfrmConferencia *f = form();
        // Takes the right from the application's account alone, so the next statement on that
        // table fails while the connection stays up.
        m_server.exec("REVOKE SELECT ON tavrel.DETALHE_NOTA FROM 'tavrel_app'@'127.0.0.1'");
        QTest::mouseClick(f->btnVerificar, Qt::LeftButton);
        // Given back right after the click and before the comparisons, so that a failed comparison
        // does not leave the account without the right for the tests that follow.
        m_server.exec("GRANT SELECT ON tavrel.DETALHE_NOTA TO 'tavrel_app'@'127.0.0.1'");
        QCOMPARE(m_boxes->boxes.size(), 1);
        QCOMPARE(m_boxes->boxes[0].title, QStringLiteral("Aviso"));
        const QString text = m_boxes->boxes[0].text;
        const QString prefix = QStringLiteral("Houve um Erro Durante o Processamento!\r\rErro: ");
        // The server's own message must come through after the fixed prefix; the table's name in
        // it is the sign of that.
        QVERIFY2(text.startsWith(prefix) && text.contains(QStringLiteral("DETALHE_NOTA")), qPrintable(text));
        QVERIFY(!f->isChecking());
        QVERIFY(f->btnVerificar->isEnabled());
        // Both lists are emptied, so the user does not take rows of the earlier check for the
        // result of the failed one.
        QVERIFY(f->Numeracao->isEmpty() && f->Documentos->isEmpty());
        m_boxes->clear();
        // The same window recovers by a new click, without being opened again.
        verify();
        QVERIFY(m_boxes->boxes.isEmpty());
        QCOMPARE(f->lblResumoNumeracao->text(), kMarch);
    }

    // One row per finding of each note that has any; the rest read clean.
    // With the roots installed the chains are checked too.
    void documentsWithFindings_data()
    {
        QTest::addColumn<bool>("roots");
        QTest::addColumn<QString>("summary");
        QTest::newRow("no roots installed") << false << kMarchDocuments;
        // The sentence about the unverified chain goes away once the chain can be followed to a
        // root. The 13 valid signatures and the sentence about the protocols stay as they were.
        QTest::newRow("roots installed") << true
                                         << "Notas verificadas: 15; com achados: 3; assinaturas válidas: 13." + kUnproven;
    }
    void documentsWithFindings()
    {
        QFETCH(bool, roots);
        QFETCH(QString, summary);
        if (roots) {
            const QString folder = m_dir.filePath(QStringLiteral("raizes"));
            QVERIFY(QDir().mkpath(folder));
            // QFile::copy() does not overwrite, so a certificate left by an earlier run of this
            // row is taken away first.
            QFile::remove(folder + QStringLiteral("/ac.pem"));
            QVERIFY(QFile::copy(m_authority.certificate, folder + QStringLiteral("/ac.pem")));
            // Must come before the window opens, since its first check is the one compared below.
            m_server.writeSettings({ { "network/echo_host", QString::fromLatin1(m_echo.hostPort()) },
                { "security/icp_roots_dir", folder } });
        }
        QVERIFY(Session::chooseCompany(m_main, kCompany));
        typeDate(m_main->DateEdit1, QDate(2026, 3, 1));
        typeDate(m_main->DateEdit2, QDate(2026, 3, 31));
        openChecked();
        TfrmConferencia *f = form();
        clickTab(1);
        QVERIFY(f->grdDocumentos->isVisible());
        QStringList captions;
        for (const GridColumn *c : f->grdDocumentos->columns())
            captions << c->caption;
        QCOMPARE(captions, (QStringList { "Chave", "Número", "Data", "Achado" }));
        const QList<QStringList> rows = shownRows(f->grdDocumentos);
        // Note 13 has two rows, the value before the signature. Note 9, though cancelled, and both
        // notes numbered 12 have none: the numbering tab reports them, and their documents are in
        // order.
        QCOMPARE(rows,
            (QList<QStringList> {
                { m_keys[13], "13", "13/03/2026", kValue },
                { m_keys[13], "13", "13/03/2026", kAltered },
                { m_keys[15], "15", "15/03/2026", kNoXml },
                { m_keys[17], "17", "17/03/2026", kDigit },
            }));
        QCOMPARE(f->lblResumoDocumentos->text(), summary);
    }

    // Each tab saved in each format, through the file dialog, read back by
    // readers that are not the writers.
    void savingBothTabs_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("format");
        for (const char *format : { "xls", "html", "txt" }) {
            QTest::addRow("Numeração, %s", format) << 0 << QString::fromLatin1(format);
            QTest::addRow("Documentos, %s", format) << 1 << QString::fromLatin1(format);
        }
    }
    void savingBothTabs()
    {
        QFETCH(int, tab);
        QFETCH(QString, format);
        QVERIFY(Session::chooseCompany(m_main, kCompany));
        typeDate(m_main->DateEdit1, QDate(2026, 3, 1));
        typeDate(m_main->DateEdit2, QDate(2026, 3, 31));
        openChecked();
        TfrmConferencia *f = form();
        clickTab(tab);
        QRadioButton *radio = format == u"xls" ? f->rbExcel : format == u"html" ? f->rbHtml : f->rbTexto;
        // Clicked near the left edge, on the indicator. A radio button reacts on its indicator and
        // text alone, so the middle of a wide one might be empty ground.
        QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(8, radio->height() / 2));
        QVERIFY(radio->isChecked());

        QList<FileDialogs::SaveRequest> requests;
        // The name typed with another extension: the format's replaces it.
        const QString typed = m_dir.filePath(QStringLiteral("conferencia%1.dat").arg(tab));
        // Takes the place of the file dialog. It keeps the request for the checks below and
        // answers with the name as a user might have typed it.
        FileDialogs::setTestAnswer([&](const FileDialogs::SaveRequest &r) {
            requests << r;
            return typed;
        });
        QTest::mouseClick(f->btnSalvar, Qt::LeftButton);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].title, QStringLiteral("Salvar - Tavrel"));
        QVERIFY2(requests[0].filter.contains(QStringLiteral("*.") + format), qPrintable(requests[0].filter));
        // The expected name has the chosen format in place of "dat": conferencia0.dat saved as
        // html becomes conferencia0.html.
        const QString path = m_dir.filePath(QStringLiteral("conferencia%1.%2").arg(tab).arg(format));
        QCOMPARE(m_boxes->boxes.size(), 1);
        QCOMPARE(m_boxes->boxes[0].title, QStringLiteral("Informação"));
        QCOMPARE(
            m_boxes->boxes[0].text, QStringLiteral("Arquivo Salvo com Sucesso em ") + QDir::toNativeSeparators(path));

        const DataGrid *grid = tab == 0 ? f->grdNumeracao : f->grdDocumentos;
        QStringList captions;
        for (const GridColumn *c : grid->columns())
            captions << c->caption;
        // The captions are the first row of the file in all three formats, followed by the rows as
        // the grid shows them.
        const QList<QStringList> expected = QList<QStringList> { captions } + shownRows(grid);
        QList<QStringList> read;
        QString error;
        if (format == u"xls") {
            // The sheet holds no cell for an empty text at a row's end.
            for (QStringList row : readXls(path, &error).value(0)) {
                // Fills short rows with empty texts up to the number of columns, for example the
                // row of a gap, which has no key.
                while (row.size() < captions.size())
                    row << QString();
                read << row;
            }
        } else if (format == u"html") {
            read = htmlRows(fileBytes(path), &error);
        } else {
            read = textRows(fileBytes(path));
        }
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(read, expected);
        // Guards against an empty comparison: headers alone in both places would be equal as well.
        QVERIFY(expected.size() > 2);
    }

    // Each tab printed as the grid shows it, sorted by the user, with its
    // summary, into the preview.
    void printingBothTabs_data()
    {
        QTest::addColumn<int>("tab");
        QTest::newRow("Numeração") << 0;
        QTest::newRow("Documentos") << 1;
    }
    void printingBothTabs()
    {
        QFETCH(int, tab);
        QVERIFY(Session::chooseCompany(m_main, kCompany));
        typeDate(m_main->DateEdit1, QDate(2026, 3, 1));
        typeDate(m_main->DateEdit2, QDate(2026, 3, 31));
        openChecked();
        TfrmConferencia *f = form();
        clickTab(tab);
        DataGrid *grid = tab == 0 ? f->grdNumeracao : f->grdDocumentos;
        // The user's order: by the last column, twice for descending.
        Clicks::clickHeader(grid, int(grid->columns().size()) - 1);
        Clicks::clickHeader(grid, int(grid->columns().size()) - 1);
        const QList<QStringList> rows = shownRows(grid);
        // Both tabs have four rows for March, enough for the order after sorting to be seen on the
        // page.
        QVERIFY(rows.size() >= 4);

        bool previewed = false;
        ReportModel::Document doc;
        {
            // The watcher lives in this block just for the click. It must exist before the click,
            // because the preview is modal and has to be read and closed from within it.
            const ModalWatcher watcher([&](QWidget *w) {
                auto *preview = qobject_cast<ReportPreview *>(w);
                if (!preview)
                    return;
                previewed = true;
                // The document is taken before the preview is closed by the next line, so that it
                // can be examined afterwards.
                doc = held(preview->document());
                QTest::mouseClick(preview->btnFechar, Qt::LeftButton);
            });
            QTest::mouseClick(f->btnImprimir, Qt::LeftButton);
        }
        QVERIFY(previewed);
        QCOMPARE(doc.pages.size(), 1);
        const QStringList texts = pageTexts(doc.pages.first());
        const QString title = QStringLiteral("Conferência de Notas - ") + f->PageControl1->tabText(tab);
        QVERIFY2(texts.contains(title), qPrintable(texts.join(u'|')));
        QVERIFY(texts.contains(kCaption));
        QVERIFY(texts.contains(QStringLiteral("NFE - Período: 01/03/2026 a 31/03/2026")));
        // Every row in the grid's order, each text where its caption is.
        qsizetype at = 0;
        // at moves forwards through the texts of the page. The captions must be found in column
        // order, and the cells below are searched from the last caption on.
        for (const GridColumn *c : grid->columns())
            QVERIFY2((at = texts.indexOf(c->caption, at)) >= 0, qPrintable(c->caption));
        for (const QStringList &row : rows)
            for (const QString &cell : row) {
                // An empty cell leaves no text on the page to look for.
                if (cell.isEmpty())
                    continue;
                const qsizetype next = texts.indexOf(cell, at);
                // Each cell must come later than the one before it. This proves the order of rows
                // and columns, which a plain contains() would not.
                QVERIFY2(next > at, qPrintable(cell));
                at = next;
            }
        // The summary after the rows, whole, over as many lines as it takes.
        const QString summary = (tab == 0 ? f->lblResumoNumeracao : f->lblResumoDocumentos)->text();
        QVERIFY2(
            texts.mid(at + 1).join(u' ').contains(summary), qPrintable(texts.mid(at + 1).join(u'|')));
    }

    // Esc (or "Fechar") while 20,000 notes are checked: the check stops
    // soon, the window never stopped answering, what was done stays.
    void stoppingALongCheck_data()
    {
        QTest::addColumn<bool>("byEsc");
        QTest::newRow("Esc") << true;
        QTest::newRow("Fechar") << false;
    }
    void stoppingALongCheck()
    {
        QFETCH(bool, byEsc);
        constexpr int kNotes = 20000;
        {
            // The block ends the query before the windows open. MariaDB's sequence table
            // seq_1_to_20000 makes all rows in one statement, each with a key of 44 places built
            // from its number.
            QSqlQuery q(m_server.admin());
            q.prepare(QStringLiteral(
                "INSERT INTO tavrel.DETALHE_NOTA (CNPJ, CHAVE, VALOR, TIPO, DATA, HORA, PROTOCOLO, NUMERO, RECIBO, XML)"
                " SELECT ?, CONCAT('3526041234567800019555002', LPAD(seq, 9, '0'), '1', LPAD(seq, 8, '0'), '0'),"
                " '100,50', 'APROVADA', '2026-04-15', '10:00:00', 'P', seq, 'R', ? FROM seq_1_to_%1")
                          .arg(kNotes));
            q.addBindValue(kCompany);
            q.addBindValue(m_bigXml);
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        }
        // A note that had become much smaller would be checked too quickly for the check to be
        // stopped in its midst.
        QVERIFY(m_bigXml.size() >= 8000);
        QVERIFY(Session::chooseCompany(m_main, kCompany));
        typeDate(m_main->DateEdit1, QDate(2026, 4, 1));
        typeDate(m_main->DateEdit2, QDate(2026, 4, 30));
        open(Entry::Button);
        QTRY_VERIFY(form());
        QPointer<TfrmConferencia> f = form();
        QVERIFY(QTest::qWaitForWindowExposed(f));
        QApplication::setActiveWindow(f);

        // The documents' part has started, and its progress keeps reaching
        // the bar: the window goes on while the workers check.
        const QRegularExpression progress(QStringLiteral("^ Verificando documento ([\\d.]+) de 20\\.000$"));
        // The different positions seen so far. A position of 0 or one already seen does not count,
        // so three entries prove that the progress really moved.
        QStringList seen;
        const auto watchProgress = [&] {
            const auto m = progress.match(f->StatusBar1->panel(0)->text());
            if (m.hasMatch() && m.captured(1) != u"0" && !seen.contains(m.captured(1)))
                seen << m.captured(1);
        };
        // The long limit covers what comes before the documents, among it the numbering of 20,000
        // notes.
        QVERIFY(QTest::qWaitFor(
            [&] {
                watchProgress();
                return !seen.isEmpty();
            },
            120000));
        // Started after the documents' part has begun, so the count says nothing about the earlier
        // steps.
        const Ticks ticks;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         watchProgress();
                         return seen.size() >= 3;
                     },
                     10000),
            qPrintable(seen.join(u' ')));
        QVERIFY2(ticks.count() >= 5, qPrintable(QString::number(ticks.count())));
        if (byEsc) {
            QWidget *focus = QApplication::focusWidget();
            // The key must go to a control of this window; otherwise Esc would not reach it and
            // the check would simply run on.
            QVERIFY(focus && focus->window() == f);
            QTest::keyClick(focus, Qt::Key_Escape);
        } else {
            QTest::mouseClick(f->btnFechar, Qt::LeftButton);
        }
        if (!byEsc) {
            // It goes once the workers have let go.
            QTRY_VERIFY_WITH_TIMEOUT(f.isNull(), 10000);
            QVERIFY(!frmConferencia);
            QVERIFY(m_boxes->boxes.isEmpty());
            return;
        }
        // A much shorter limit than the usual minute: an interrupted check has to end soon and not
        // work through the remaining notes.
        QVERIFY(checkEnded(10000));
        QCOMPARE(f->StatusBar1->panel(0)->text(), QStringLiteral(" Verificação Interrompida pelo Usuário"));
        const QString summary = f->lblResumoDocumentos->text();
        // The back-reference \2 demands the same number three times. Every note has a finding, as
        // its key is not that of the shared XML, and every signature is valid, as that XML is
        // unaltered.
        const auto m = QRegularExpression(
            QStringLiteral("^Verificação interrompida pelo usuário: ([\\d.]+) de 20\\.000 notas verificadas\\.\n"
                           "Notas verificadas: ([\\d.]+); com achados: \\2; assinaturas válidas: \\2\\."))
                           .match(summary);
        QVERIFY2(m.hasMatch(), qPrintable(summary));
        // The thousands dot is removed before the conversion: "1.234" becomes 1234.
        const int checked = QString(m.captured(1)).remove(u'.').toInt();
        // More than none and fewer than all, which shows that the check was stopped in its midst.
        QVERIFY2(checked > 0 && checked < kNotes, qPrintable(summary));
        // Every note checked so far is listed (its key is not the XML's).
        QSet<QString> keys;
        // A note may have several rows, one for each finding. The set counts each key once, so its
        // size is the number of notes.
        for (const QStringList &r : shownRows(f->grdDocumentos))
            keys.insert(r.value(0));
        QCOMPARE(keys.size(), checked);
        // The numbering was done whole before the documents began.
        QVERIFY2(f->lblResumoNumeracao->text().startsWith(
                     QStringLiteral("NF-e série 002: números 000001 a 020000; emitidos: 20.000;")),
            qPrintable(f->lblResumoNumeracao->text()));
        QVERIFY(f->isVisible());
        QVERIFY(f->btnVerificar->isEnabled());
        // A second Esc closes the window.
        QWidget *focus = QApplication::focusWidget();
        // The first Esc stopped the check and left the window open, so the focus must still be
        // inside it for the second to work.
        QVERIFY(focus && focus->window() == f);
        QTest::keyClick(focus, Qt::Key_Escape);
        QTRY_VERIFY(f.isNull());
    }

    // The button sits beside the notice: both lines of it stay where they
    // were and are drawn whole, at the designed size and wider.
    void noticeStaysWhole_data()
    {
        QTest::addColumn<int>("wider");
        QTest::newRow("designed size") << 0;
        QTest::newRow("wider window") << 300;
    }
    void noticeStaysWhole()
    {
        QFETCH(int, wider);
        // The extra width must go to the two labels alone: their expected widths grow by the same
        // amount, while their left edges stay.
        m_main->resize(TfrmPrincipal::designSize + QSize(wider, 0));
        QGroupBox *box = m_main->GroupBox4;
        QPushButton *button = m_main->btnConferencia;
        QCOMPARE(button->parentWidget(), box);
        QCOMPARE(button->text(), QStringLiteral("Conferência de Notas"));
        QVERIFY(button->isVisible());
        QVERIFY(box->rect().contains(button->geometry()));
        QVERIFY(button->width() >= button->sizeHint().width());
        // Where they were, or below the frame's top where the style's frame
        // needs the room.
        const int firstLine = std::max(12, box->contentsRect().top());
        QCOMPARE(m_main->lbl1->geometry(), QRect(44, firstLine, 861 + wider, 16));
        // The second line keeps its place at 29 unless the first one, moved down or in a taller
        // font, would reach into it.
        QCOMPARE(m_main->Label7->geometry(),
            QRect(8, std::max(29, firstLine + m_main->lbl1->fontMetrics().height()), 933 + wider, 16));
        QCOMPARE(m_main->lbl1->text(),
            QStringLiteral("Sr. Contador(a) Verifique a sequência das Notas Emitidas pelo seu Cliente. Caso Constate "
                           "irregularidade ou falta da Numeração Subsequente, entre "));
        QCOMPARE(
            m_main->Label7->text(), QStringLiteral("em contato com a Empresa para Verificar a Situação das Mesmas.  "));
        // The button stays clear of where each line's text is drawn, and
        // those places look the same with it and without it.
        QList<QRect> drawnText;
        for (QLabel *l : { m_main->lbl1, m_main->Label7 }) {
            const QFontMetrics fm(l->font());
            const QSize text(fm.horizontalAdvance(l->text()), fm.height());
            // A text wider than its label would be cut off, even with the button well out of the
            // way.
            QVERIFY2(text.width() <= l->contentsRect().width(), qPrintable(l->objectName()));
            // The rectangle the text takes by the label's alignment, moved into the group box's
            // coordinates, where the button's geometry is given too. The label itself may lie
            // under the button as long as this part does not.
            const QRect drawn = QStyle::alignedRect(l->layoutDirection(), l->alignment(), text, l->contentsRect())
                                    .translated(l->pos());
            QVERIFY2(!drawn.intersects(button->geometry()), qPrintable(l->objectName()));
            drawnText << drawn;
        }
        // Taken with and without the button, so that anything it paints over a line shows up as a
        // difference. The button is shown again before the comparison.
        const QImage with = box->grab().toImage();
        button->hide();
        const QImage without = box->grab().toImage();
        button->show();
        const qreal ratio = with.devicePixelRatio();
        for (const QRect &r : std::as_const(drawnText)) {
            // The rectangles are in logical units and the images in device pixels. At a ratio of
            // 1.5 the point (44, 12) becomes (66, 18).
            const QRect pixels(QPoint(qRound(r.x() * ratio), qRound(r.y() * ratio)), r.size() * ratio);
            QCOMPARE(with.copy(pixels), without.copy(pixels));
        }
    }
};

// Provides main() with a QApplication, which the widgets need. The moc file is included below
// because the class with Q_OBJECT is declared in this source and not in a header.
QTEST_MAIN(TestConferencia)
#include "tst_conferencia.moc"
