// A note's DANFE from the main window: the popup item, F4 and the card's
// picture open it in the preview, which saves it as a PDF; the NFC-e's roll
// and its QR code.
#include "Application.h"
#include "BoxAnswerer.h"
#include "CachedDataSet.h"
#include "ClickableImage.h"
#include "Clicks.h"
#include "Danfe.h"
#include "DataGrid.h"
#include "DirectoryEdit.h"
#include "Failure.h"
#include "FakeHttp.h"
#include "FileDialogs.h"
#include "ReportPreview.h"
#include "ReportRender.h"
#include "Session.h"
#include "SqlQuery.h"
#include "TestFiles.h"
#include "TestServer.h"
#include "tst_report_support.h"
#include "untDm.h"
#include "untPrincipal.h"
#include "untRelNotas.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QXmlStreamReader>

using ReportTest::ModalWatcher;

namespace {

const QString kCompany = QStringLiteral("12.345.678/0001-95");
// Key of a row whose XML column is NULL. No sample stands behind it, so keyOf() has nothing to
// read and the key is written here, as is the next one.
const QString kNoXmlKey = QStringLiteral("35260312345678000195550010000009011000009010");
const QString kBadXmlKey = QStringLiteral("35260312345678000195550010000009021000009026");
// Cut off inside infNFe, with no closing tags, so it cannot parse. It is not empty either: the row
// has a stored document and must get the parser's message, not the one for a note without XML.
const QByteArray kBadXml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"4.00\"><NFe><infNFe>não é uma nota";

// The samples' access keys as the DANFE prints them, written out by hand
// so that a fault in the grouping shows.
const QString kGroupsNfe400 = QStringLiteral("4325 1133 1829 4600 0175 5500 1000 0482 1317 0418 2652");
const QString kGroupsNfe310 = QStringLiteral("4318 0833 1829 4600 0175 5500 1000 0318 7715 1836 0249");
const QString kGroupsNfce400 = QStringLiteral("3526 0212 3456 7800 0195 6500 1000 0904 1716 2039 4182");
const QString kGroupsNfceAnonima = QStringLiteral("3126 0207 8345 1200 0100 6500 1000 0612 8812 7749 1300");

// Demands exactly 44 digits between "NFe" and the closing quote. Anything else gives an empty
// string, which initTestCase() treats as a broken sample before the key can reach the database.
QString keyOf(const QByteArray &xml)
{
    static const QRegularExpression id(QStringLiteral("Id=\"NFe([0-9]{44})\""));
    return id.match(QString::fromUtf8(xml)).captured(1);
}

// The text of the first element of that name, read as any XML reader does
// (entities and CDATA resolved).
QString elementText(const QByteArray &xml, const QString &name)
{
    QXmlStreamReader r(xml);
    // A malformed document ends the loop too, because atEnd() turns true once the reader has met
    // an error.
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == name)
            return r.readElementText();
    }
    // Reached when no element has the name or the reader stopped before it. The empty string then
    // differs from whatever text the caller compares it with.
    return {};
}

QString pageText(const ReportModel::Document &doc, int page = 0)
{
    // value() gives an empty page for an index out of range, so a missing page reads as no text
    // instead of crashing. Joining and simplifying leaves single blanks between the pieces, and a
    // phrase is found even when the layout drew it as several texts.
    return ReportTest::pageTexts(doc.pages.value(page)).join(u' ').simplified();
}

// Whether the words come in this order in the text, whatever lies between
// them (a description wrapped beside its numbers).
bool wordsInOrder(const QString &text, const QString &words)
{
    // The position just after the last word found; each search starts there, so a word cannot
    // match before its predecessor. With "Banana prata" in "10021 Banana 1,2350 prata", Banana is
    // found at 6, the search resumes at 12 and prata is found at 20. Words match as plain
    // substrings.
    qsizetype at = 0;
    for (const QString &w : words.split(u' ', Qt::SkipEmptyParts)) {
        at = text.indexOf(w, at);
        if (at < 0)
            return false;
        at += w.size();
    }
    return true;
}

QString allText(const ReportModel::Document &doc)
{
    QStringList pages;
    for (int i = 0; i < doc.pages.size(); ++i)
        pages << pageText(doc, i);
    return pages.join(u' ');
}

// What zbarimg reads from a picture: every symbol's text, without its type.
QStringList decoded(const QString &png)
{
    // If zbarimg is not installed or finds no symbol, there is no output and the list comes back
    // empty, so the caller's comparison fails instead of the helper.
    QProcess p;
    p.start(QStringLiteral("zbarimg"), {QStringLiteral("-q"), QStringLiteral("--raw"), png});
    p.waitForFinished(60000);
    QString out = QString::fromUtf8(p.readAllStandardOutput());
    // One newline ends the last symbol. Left in place it would make split() add an empty entry:
    // "abc\n" has to give one item, not two.
    if (out.endsWith(u'\n'))
        out.chop(1);
    return out.isEmpty() ? QStringList() : out.split(u'\n');
}

// Page 1 of a PDF as a picture at 300 dots per inch.
QString rasterise(const QString &pdf, const QString &stem)
{
    QProcess p;
    // With -singlefile pdftoppm adds no page number to the name, which is why the result can be
    // foretold as the stem plus ".png". The path is returned even when the tool failed; decoded()
    // then reads nothing from it.
    p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-f"), QStringLiteral("1"),
                                         QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-singlefile"),
                                         QStringLiteral("-png"), pdf, stem});
    p.waitForFinished(120000);
    return stem + QStringLiteral(".png");
}

// The paper's width in millimetres, as pdfinfo reads the first page.
qreal pdfPageWidthMm(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {pdf});
    p.waitForFinished(60000);
    const auto m = QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+) pts"))
                       .match(QString::fromUtf8(p.readAllStandardOutput()));
    // pdfinfo gives points, 72 to the inch: 226.77 pts × 25.4 / 72 is 80 mm. Without a match the
    // result is -1, which is far outside the caller's tolerance of 0.2 mm.
    return m.hasMatch() ? m.captured(1).toDouble() * 25.4 / 72 : -1;
}

// The ways to ask for the DANFE. The data tables carry it as an int, and the tests cast it back
// before they call trigger().
enum class Entry { Popup, F4, Card };

} // namespace

// Drives the real main window against a test server. The server, data module and dialog answers
// are set up once, while init() rebuilds the tables and the window for each data row. A window
// test then runs search(), clickNote() and an entry point, with a ModalWatcher alive around the
// last step to record and close the preview. The roll tests at the end skip the window and lay
// pages out straight from the samples.
class TestDanfeWindow : public QObject
{
    Q_OBJECT
    TestServer m_server;
    // The host that init() writes into the settings as network/echo_host; it answers with a fixed
    // address, so the lookup stays on this machine.
    FakeHttp m_echo;
    // Collects the message boxes that come up. Tests count its entries, so it is cleared after the
    // window opens and again after a search.
    BoxAnswerer *m_boxes = nullptr;
    TfrmPrincipal *m_main = nullptr;
    QTemporaryDir m_dir;
    QHash<QString, QByteArray> m_samples; // by sample name
    // What the program asked of the save dialog, noted by the answer function set in
    // initTestCase().
    QList<FileDialogs::SaveRequest> m_requests;
    // The path the save dialog "returns". It is empty after init() and is filled by the preview
    // watcher just before it clicks "Salvar".
    QString m_answer;

    // What the test saw of each preview that came up.
    struct Seen
    {
        QString title;
        bool modal = false;
        int pages = 0;
        ReportModel::Document doc;
        QString pagesLabel;
    };
    QList<Seen> m_previews;

    QString keyOfSample(const QString &name) { return keyOf(m_samples.value(name)); }

    // A QVERIFY that fails in here marks the test as failed but returns from this helper alone;
    // the caller carries on. The same holds for the other helpers that check something.
    void insert(const QString &table, const QString &key, const char *tipo, const QDate &date, const QByteArray &xml)
    {
        QSqlQuery q(m_server.admin());
        // A table name cannot be a bound value, so it is put into the text; the values that vary
        // per note are bound.
        q.prepare(QStringLiteral("INSERT INTO tavrel.%1 (CNPJ, CHAVE, VALOR, TIPO, DATA, HORA, PROTOCOLO, NUMERO, RECIBO, XML)"
                                 " VALUES (?, ?, '10.00', ?, ?, '10:00:00', ?, '1', 'R', ?)")
                      .arg(table));
        q.addBindValue(kCompany);
        q.addBindValue(key);
        q.addBindValue(QString::fromLatin1(tipo));
        q.addBindValue(date);
        // The last six digits of the key keep the protocols of the two hand-made rows apart:
        // P009010 and P009026.
        q.addBindValue(QStringLiteral("P") + key.right(6));
        // A null byte array becomes SQL NULL, typed as bytes. An array that is empty but not null
        // would be stored as an empty document, which is another case.
        q.addBindValue(xml.isNull() ? QVariant(QMetaType::fromType<QByteArray>()) : QVariant(xml));
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }

    // Picks the item from the combo's open list with the mouse.
    void choose(QComboBox *combo, int index)
    {
        if (combo->currentIndex() == index)
            return;
        combo->showPopup();
        // An open list ignores a release as quick as a double click.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        QAbstractItemView *view = combo->view();
        const QModelIndex item = view->model()->index(index, combo->modelColumn());
        // visualRect() is given in the viewport's coordinates, so the click has to go to the
        // viewport and not to the view around it.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(item).center());
        QTRY_COMPARE(combo->currentIndex(), index);
    }

    // "Pesquisar" over the year, every status, for NF-e or NFC-e.
    void search(bool nfce)
    {
        // Entry 1 of ComboBox2 is NFC-e and entry 0 is NF-e; entry 2 of ComboBox1 takes every
        // status, so that approved and cancelled notes both come up.
        choose(m_main->ComboBox2, nfce ? 1 : 0);
        choose(m_main->ComboBox1, 2);
        QTest::mouseClick(m_main->cxButton1, Qt::LeftButton);
        // An empty result would make clickNote() return -1 with no hint why; the failure shows
        // here instead.
        QVERIFY(dm->ClientDataSet->recordCount() > 0);
        // Boxes from the search itself are dropped, so the tests count just what the entry point
        // brings up.
        m_boxes->clear();
    }

    // Clicks the grid's rows until the note of that key is the current one,
    // as a person looks for it; the grid then has the focus.
    int clickNote(const QString &key)
    {
        // The focus follows the active window. Without this the clicks below might leave no focus
        // widget, and pressF4() needs one.
        QApplication::setActiveWindow(m_main);
        for (int place = 0; place < dm->ClientDataSet->recordCount(); ++place) {
            Clicks::clickRow(m_main->cxgrd1, place);
            // The click moves the data set to that row, so the key is read from the current
            // record. The returned place is the row's position in the grid, which openCard() and
            // rowCentreInWindow() take; -1 means that no row has the key.
            if (dm->ClientDataSet->fieldByName(u"CHAVE").asString() == key)
                return place;
        }
        return -1;
    }

    // popupItem() sends its click to the window itself, so the row's centre has to be mapped from
    // the viewport to the window's coordinates.
    QPoint rowCentreInWindow(int place)
    {
        QTreeView *view = m_main->cxgrd1->view();
        const QRect r = view->visualRect(Clicks::placeIndex(m_main->cxgrd1, place));
        return view->viewport()->mapTo(m_main, r.center());
    }

    // A right click as the platform delivers it, then a click on the item.
    void popupItem(const QPoint &inWindow)
    {
        // Sent to the QWindow, the click makes Qt derive the context menu event as it does for a
        // real mouse. A click sent straight to a widget delivers the mouse events and no context
        // menu event.
        QTest::mouseClick(m_main->windowHandle(), Qt::RightButton, {}, inWindow);
        QMenu *menu = nullptr;
        QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())));
        QCOMPARE(menu, m_main->PopupMenu1);
        QAction *item = m_main->findChild<QAction *>(QStringLiteral("VisualizarDANFE1"));
        QVERIFY(item);
        QCOMPARE(item->text(), QStringLiteral("Visualizar DANFE"));
        // The item's place is part of the check: third from the top, counting from 0.
        QCOMPARE(menu->actions().indexOf(item), 2);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    }

    void pressF4()
    {
        // The key goes to whatever has the focus, as a person's would, and not to the window. The
        // test thus shows that F4 works while the grid holds the keyboard, and it needs
        // clickNote() or a click on the grid first.
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        QTest::keyClick(focus, Qt::Key_F4);
    }

    // Opens the card of the note by a double click on its row.
    void openCard(int place)
    {
        Clicks::doubleClickRow(m_main->cxgrd1, place);
        QVERIFY(m_main->Panel2->isVisible());
    }

    // Looks at every preview that comes up, saves it when asked (answering
    // the file dialog with savePath) and closes it with "Fechar".
    std::unique_ptr<ModalWatcher> watchPreviews(const QString &savePath = {})
    {
        // The watch lasts as long as the returned object, so callers keep it in a block around the
        // trigger. It must exist before the trigger, or a modal preview would wait with nothing to
        // close it. savePath is captured by value because the parameter is gone when the callback
        // runs.
        return std::make_unique<ModalWatcher>([this, savePath](QWidget *w) {
            auto *preview = qobject_cast<ReportPreview *>(w);
            // Any other modal window is closed without an entry in m_previews. The test goes on
            // and fails on the number of previews instead of hanging.
            if (!preview) {
                w->close();
                return;
            }
            Seen seen;
            seen.title = preview->windowTitle();
            // Being flagged modal is not enough: it must also be the modal window on top when the
            // watcher sees it.
            seen.modal = preview->isModal() && QApplication::activeModalWidget() == preview;
            seen.pages = preview->pageCount();
            seen.doc = preview->document();
            seen.pagesLabel = preview->lblPaginas->text();
            m_previews << seen;
            if (!savePath.isEmpty()) {
                // Set before the click, because the click leads to the save dialog, whose answer
                // function returns m_answer.
                m_answer = savePath;
                QTest::mouseClick(preview->btnSalvar, Qt::LeftButton);
            }
            QTest::mouseClick(preview->btnFechar, Qt::LeftButton);
        });
    }

    // F4 ignores the place and acts on the row that is already current, so clickNote() must have
    // run. The popup and the card find their row by place.
    void trigger(Entry entry, int place)
    {
        switch (entry) {
        case Entry::Popup:
            popupItem(rowCentreInWindow(place));
            break;
        case Entry::F4:
            pressF4();
            break;
        case Entry::Card:
            openCard(place);
            // Image7 belongs to the card, so openCard() has to come first.
            QTest::mouseClick(m_main->Image7, Qt::LeftButton);
            break;
        }
    }

private slots:
    void initTestCase()
    {
        setApplicationTitle(QStringLiteral("Manutenção Sistema Nota Eletrônica  - Tavrel"));
        for (const char *name : {"nfe-4.00", "nfe-3.10", "nfe-long", "nfce-4.00", "nfce-anonima", "nfe-homologacao"}) {
            const QByteArray xml = demoSample(QLatin1String(name));
            // A sample that is missing or has no readable key stops the run here; otherwise init()
            // would store its note under an empty key.
            QVERIFY2(!keyOf(xml).isEmpty(), name);
            m_samples.insert(QLatin1String(name), xml);
        }
        m_server.start();
        dm = new Tdm(this);
        m_boxes = new BoxAnswerer;
        // Stands in for the file dialog: it notes each request and returns the current m_answer.
        // It captures this object, which is why cleanupTestCase() takes it out again.
        FileDialogs::setTestAnswer([this](const FileDialogs::SaveRequest &r) {
            m_requests << r;
            return m_answer;
        });
        // An opener that does nothing, so that asking Shell to open a file starts no outside
        // program during the tests.
        Shell::setTestOpener([](const QString &) {});
    }

    void cleanupTestCase()
    {
        FileDialogs::setTestAnswer({});
        Shell::setTestOpener({});
        delete m_boxes;
    }

    // Runs before every data row, so no row sees notes, settings or a window left by the one
    // before. The tables and settings are filled before the window opens.
    void init()
    {
        m_server.resetSchema();
        // The accountant, the client and the link between them: VINCULO ties accountant 1 to
        // kCompany.
        m_server.execAll({
            "INSERT INTO tavrel.ORVANE (id_codigo, LOGIN, SENHA, NOME_CONTADOR, ESCRITORIO, SITUACAO) VALUES"
            " (1, 'JOAO', 'S1', 'João', 'Alfa', 'ATIVO')",
            QStringLiteral("INSERT INTO tavrel.CADASTRO (CNPJ_CPF, NOME_CLIENTE) VALUES ('%1', 'Padaria')").arg(kCompany),
            QStringLiteral("INSERT INTO tavrel.VINCULO (id_contador, CNP_EMPRESA) VALUES (1, '%1')").arg(kCompany),
        });
        const QString nfe = QStringLiteral("DETALHE_NOTA");
        // The dates fall by one day per note, from 10 to 4 March 2026, all inside the year the
        // window is opened for. They are the table's own: the nfce-4.00 sample was issued on 14
        // February but is filed under 5 March.
        insert(nfe, keyOfSample(QStringLiteral("nfe-4.00")), "APROVADA", QDate(2026, 3, 10), m_samples["nfe-4.00"]);
        // The status lives in the TIPO column alone; the sample's XML goes in unchanged. The
        // "cancelled" column of entryPointsOpenTheDanfe_data() has to agree with these values.
        insert(nfe, keyOfSample(QStringLiteral("nfe-3.10")), "CANCELADA", QDate(2026, 3, 9), m_samples["nfe-3.10"]);
        insert(nfe, kNoXmlKey, "APROVADA", QDate(2026, 3, 8), QByteArray());
        insert(nfe, kBadXmlKey, "APROVADA", QDate(2026, 3, 7), kBadXml);
        insert(nfe, keyOfSample(QStringLiteral("nfe-long")), "APROVADA", QDate(2026, 3, 6), m_samples["nfe-long"]);
        const QString nfce = QStringLiteral("DETALHE_NOTA_NFCE");
        insert(nfce, keyOfSample(QStringLiteral("nfce-4.00")), "APROVADA", QDate(2026, 3, 5), m_samples["nfce-4.00"]);
        insert(nfce, keyOfSample(QStringLiteral("nfce-anonima")), "CANCELADA", QDate(2026, 3, 4), m_samples["nfce-anonima"]);

        m_server.writeSettings({{"network/echo_host", QString::fromLatin1(m_echo.hostPort())}});
        m_echo.setAnswer({200, "OK", "text/plain", "1.2.3.4"});
        m_main = Session::openMainForYear2026(kCompany);
        QVERIFY(m_main);
        // Cleared after the window is open, so that whatever came up during the opening does not
        // count in a test.
        m_boxes->clear();
        m_requests.clear();
        m_previews.clear();
        m_answer.clear();
    }

    void cleanup()
    {
        delete m_main;
        // The window is gone, so the pointer is emptied and a later delete of it does nothing.
        m_main = nullptr;
    }

    // Each way in opens the preview of the note's DANFE, modally; its
    // "Salvar" offers a PDF alone and writes it.
    void entryPointsOpenTheDanfe_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("name");
        // True for the samples init() stores as CANCELADA, nfe-3.10 and nfce-anonima.
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<QString>("groups"); // the key as printed
        QTest::newRow("popup, NF-e") << int(Entry::Popup) << "nfe-4.00" << false << kGroupsNfe400;
        QTest::newRow("F4, NF-e") << int(Entry::F4) << "nfe-4.00" << false << kGroupsNfe400;
        QTest::newRow("card, NF-e") << int(Entry::Card) << "nfe-4.00" << false << kGroupsNfe400;
        QTest::newRow("popup, cancelled NF-e 3.10") << int(Entry::Popup) << "nfe-3.10" << true << kGroupsNfe310;
        QTest::newRow("F4, cancelled NF-e 3.10") << int(Entry::F4) << "nfe-3.10" << true << kGroupsNfe310;
        QTest::newRow("popup, NFC-e") << int(Entry::Popup) << "nfce-4.00" << false << kGroupsNfce400;
        QTest::newRow("F4, NFC-e") << int(Entry::F4) << "nfce-4.00" << false << kGroupsNfce400;
        QTest::newRow("card, NFC-e") << int(Entry::Card) << "nfce-4.00" << false << kGroupsNfce400;
        QTest::newRow("F4, cancelled NFC-e") << int(Entry::F4) << "nfce-anonima" << true << kGroupsNfceAnonima;
    }
    void entryPointsOpenTheDanfe()
    {
        QFETCH(int, entry);
        QFETCH(QString, name);
        QFETCH(bool, cancelled);
        QFETCH(QString, groups);
        const QByteArray xml = m_samples.value(name);
        const QString key = keyOf(xml);
        const bool nfce = name.startsWith(u"nfce");
        search(nfce);
        const int place = clickNote(key);
        QVERIFY(place >= 0);

        const QString saved = m_dir.filePath(QStringLiteral("%1-%2").arg(QTest::currentDataTag()).replace(u' ', u'_').remove(u','));
        {
            // The inner block bounds the watch: the preview is recorded, saved and closed while
            // trigger() runs, and the checks come after the watcher has gone.
            const auto watcher = watchPreviews(saved);
            trigger(Entry(entry), place);
        }
        // If a warning came up instead of the preview, its own text appears in the failure.
        QVERIFY2(m_boxes->boxes.isEmpty(), qPrintable(m_boxes->boxes.value(0).text));
        QCOMPARE(m_previews.size(), 1);
        const Seen &seen = m_previews[0];
        QVERIFY(seen.modal);
        QVERIFY(seen.title.startsWith(QStringLiteral("Visualização de Impressão - ")));

        // The very document the note's XML gives, its key in groups on
        // every page, the mark only on the cancelled one.
        Danfe::Options options;
        options.cancelada = cancelled;
        // Laid out again without the window, for the page count to compare with. A fault shared by
        // both would not show in that, hence the further checks against texts written by hand.
        const ReportModel::Document direct = Danfe::fromXml(xml, options);
        QCOMPARE(seen.pages, int(direct.pages.size()));
        QCOMPARE(seen.pagesLabel, QStringLiteral(" de %1").arg(direct.pages.size()));
        QVERIFY(seen.pages >= 1);
        for (int i = 0; i < seen.pages; ++i)
            QVERIFY2(pageText(seen.doc, i).contains(groups), qPrintable(QStringLiteral("page %1").arg(i + 1)));
        // Compared both ways: the mark must be there on a cancelled note and must be absent on any
        // other.
        QCOMPARE(allText(seen.doc).contains(QStringLiteral("CANCELADA")), cancelled);
        // The issuer, an item's total and the note's, with their marks.
        if (name == u"nfe-4.00")
            for (const char *text : { "33.182.946/0001-75", "1.556,00", "3.690,01" })
                QVERIFY2(pageText(seen.doc, 0).contains(QString::fromUtf8(text)), text);
        if (nfce)
            QCOMPARE(seen.doc.paperMm.width(), 80.0);

        // "Salvar": the program's save dialog with the PDF alone, the
        // note's key as the proposed name; ".pdf" is added to a bare name.
        QCOMPARE(m_requests.size(), 1);
        QCOMPARE(FileDialogs::toQtFilter(m_requests[0].filter), QStringLiteral("Documento PDF (*.pdf)"));
        // Just the file name is compared, since the proposal may carry a folder as well.
        QCOMPARE(QFileInfo(m_requests[0].proposedName).fileName(), key + QStringLiteral("-Nfe"));
        const QString pdf = saved + QStringLiteral(".pdf");
        QVERIFY(QFile::exists(pdf));
        // The extension was added to the name given, and no second file was left under the bare
        // one.
        QVERIFY(!QFile::exists(saved));
        QCOMPARE(ReportTest::pdfPageCount(pdf), seen.pages);
        const QString text = ReportTest::pdfText(pdf).simplified();
        QVERIFY(text.contains(groups));
        QCOMPARE(text.contains(QStringLiteral("CANCELADA")), cancelled);

        if (nfce) {
            // The roll as printed, and its QR code as a telephone reads it.
            QVERIFY(qAbs(pdfPageWidthMm(pdf) - 80) < 0.2);
            const QStringList codes = decoded(rasterise(pdf, saved));
            // Comparing whole lists also demands that the page holds exactly one readable code.
            QCOMPARE(codes, QStringList{elementText(xml, QStringLiteral("qrCode"))});
        }
    }

    // The card's picture shows the card's own note, not the row the grid
    // moved to since.
    void cardPictureShowsTheCardsNote()
    {
        search(false);
        const QString key = keyOfSample(QStringLiteral("nfe-4.00"));
        const int place = clickNote(key);
        QVERIFY(place >= 0);
        openCard(place);
        QCOMPARE(m_main->Image7->toolTip(), QStringLiteral("Visualizar DANFE"));
        QVERIFY(!m_main->Image7->pixmap().isNull());
        // Another row, clicked where the open card leaves the grid free.
        QTreeView *view = m_main->cxgrd1->view();
        // The row above, or row 1 when the note is in row 0, so the index never falls below 0.
        const QRect other = view->visualRect(Clicks::placeIndex(m_main->cxgrd1, place == 0 ? 1 : place - 1));
        const QPoint free(6, other.center().y());
        // The point near the left edge must lie outside the card, or a person could not click
        // there while it is open.
        QVERIFY(!m_main->Panel2->geometry().contains(view->viewport()->mapTo(m_main, free)));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, free);
        // The grid has to be on another note while the card stays open. Otherwise the check below
        // would pass even if the picture followed the grid.
        QVERIFY(dm->ClientDataSet->fieldByName(u"CHAVE").asString() != key);
        QVERIFY(m_main->Panel2->isVisible());
        {
            const auto watcher = watchPreviews();
            QTest::mouseClick(m_main->Image7, Qt::LeftButton);
        }
        QCOMPARE(m_previews.size(), 1);
        QVERIFY(pageText(m_previews[0].doc).contains(kGroupsNfe400));
        QVERIFY(m_boxes->boxes.isEmpty());
    }

    // A note the DANFE cannot be made of gives a warning, and no preview.
    void refusalsWarnAndOpenNothing_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("key"); // empty: before any search
        QTest::newRow("popup, no XML") << int(Entry::Popup) << kNoXmlKey;
        QTest::newRow("F4, no XML") << int(Entry::F4) << kNoXmlKey;
        QTest::newRow("card, no XML") << int(Entry::Card) << kNoXmlKey;
        QTest::newRow("popup, not an XML") << int(Entry::Popup) << kBadXmlKey;
        QTest::newRow("F4, not an XML") << int(Entry::F4) << kBadXmlKey;
        QTest::newRow("card, not an XML") << int(Entry::Card) << kBadXmlKey;
        // The empty list has no card case, because there is no row to double click.
        QTest::newRow("popup, empty list") << int(Entry::Popup) << QString();
        QTest::newRow("F4, empty list") << int(Entry::F4) << QString();
    }
    void refusalsWarnAndOpenNothing()
    {
        QFETCH(int, entry);
        QFETCH(QString, key);
        int place = 0;
        QString expected;
        if (key.isEmpty()) {
            QApplication::setActiveWindow(m_main);
            QWidget *viewport = m_main->cxgrd1->view()->viewport();
            // Without rows clickNote() has nothing to click, so a click on the bare grid gives it
            // the focus that pressF4() relies on.
            QTest::mouseClick(viewport, Qt::LeftButton, {}, viewport->rect().center());
            QCOMPARE(QApplication::focusWidget(), m_main->cxgrd1->view());
            expected = QStringLiteral("Nenhum Registro Selecionado!");
        } else {
            search(false);
            place = clickNote(key);
            QVERIFY(place >= 0);
            if (key == kNoXmlKey) {
                expected = QStringLiteral("Esta Nota Fiscal não possui documento XML armazenado.\r\r"
                                          "Não é possível visualizar o DANFE.");
            } else {
                try {
                    // The expected text is taken from the parser's own Failure, so the test checks
                    // that the window passes the message on and does not pin its wording.
                    Danfe::fromXml(kBadXml, {});
                    QFAIL("a document that is not well formed gave a DANFE");
                } catch (const Failure &f) {
                    expected = f.message();
                    // The box has its line breaks as carriage returns, as the fixed message above
                    // does.
                    expected.replace(u'\n', u'\r');
                }
            }
        }
        {
            const auto watcher = watchPreviews();
            // rowCentreInWindow() needs a row; on the empty list the right click goes to the
            // middle of the grid instead.
            if (key.isEmpty() && entry == int(Entry::Popup)) {
                QWidget *viewport = m_main->cxgrd1->view()->viewport();
                popupItem(viewport->mapTo(m_main, viewport->rect().center()));
            } else {
                trigger(Entry(entry), place);
            }
            // Waited for inside the block, so that a preview opened by mistake in the meantime is
            // still caught and closed by the watcher.
            QTRY_COMPARE(m_boxes->boxes.size(), 1);
        }
        QCOMPARE(m_boxes->boxes[0].title, QStringLiteral("Aviso"));
        QCOMPARE(m_boxes->boxes[0].icon, QMessageBox::Warning);
        QCOMPARE(m_boxes->boxes[0].text, expected);
        QVERIFY(!expected.isEmpty());
        QVERIFY(m_previews.isEmpty());
        // The watcher reports modal windows. This also finds a preview that was created but is
        // hidden or not modal.
        for (QWidget *w : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<ReportPreview *>(w));
    }

    // F4 is seen by the window and still reaches the control; F2 and F3
    // do what they did.
    void keysStillReachTheControls()
    {
        search(false);
        const int place = clickNote(keyOfSample(QStringLiteral("nfe-4.00")));
        QVERIFY(place >= 0);
        QWidget *focus = QApplication::focusWidget();
        QCOMPARE(focus, m_main->cxgrd1->view());
        QList<int> reached;
        // Notes the keys the grid receives. It returns false to let each event go on, so the grid
        // behaves as it would without it. As a local it is destroyed at the end of the test, and
        // Qt then removes the filter.
        struct KeySpy : QObject
        {
            QList<int> *keys;
            bool eventFilter(QObject *, QEvent *e) override
            {
                if (e->type() == QEvent::KeyPress)
                    *keys << static_cast<QKeyEvent *>(e)->key();
                return false;
            }
        } spy;
        spy.keys = &reached;
        focus->installEventFilter(&spy);
        QStringList modals;
        {
            const ModalWatcher watcher([&](QWidget *w) {
                modals << QString::fromLatin1(w->metaObject()->className());
                if (auto *preview = qobject_cast<ReportPreview *>(w))
                    QTest::mouseClick(preview->btnFechar, Qt::LeftButton);
                else
                    w->close();
            });
            QTest::keyClick(focus, Qt::Key_F4);
            QCOMPARE(modals, QStringList{"ReportPreview"});
            // F4 shows the preview alone; the card, which F2 opens below, must stay closed.
            QVERIFY(m_main->Panel2->isHidden());
            // No window manager gives the window back its activation.
            QApplication::setActiveWindow(m_main);
            // The spy watches this one widget, so the focus has to be back on it before each
            // further key.
            focus->setFocus();
            QTest::keyClick(focus, Qt::Key_F2);
            QVERIFY(m_main->Panel2->isVisible());
            QTest::mouseClick(m_main->Image3, Qt::LeftButton);
            focus->setFocus();
            QTest::keyClick(focus, Qt::Key_F3);
        }
        // F2 brings up no modal window, so just the windows of F4 and F3 are in the list, in that
        // order.
        QCOMPARE(modals, (QStringList{"ReportPreview", "TfrmRelatorio"}));
        QCOMPARE(reached, (QList<int>{Qt::Key_F4, Qt::Key_F2, Qt::Key_F3}));
        QVERIFY(m_boxes->boxes.isEmpty());
    }

    // While another long step runs (the batch save), F4 starts nothing.
    void longStepsComeFirst()
    {
        search(false);
        QVERIFY(clickNote(keyOfSample(QStringLiteral("nfe-4.00"))) >= 0);
        QTemporaryDir out;
        QTest::mouseClick(m_main->cxButton5, Qt::LeftButton);
        QVERIFY(m_main->Panel3->isVisible());
        QLineEdit *edit = m_main->DirectoryEdit1->lineEdit();
        edit->clear();
        QTest::keyClicks(edit, out.path());
        bool pressed = false, batchRunning = false;
        // Started before the click that begins the save, because that click runs the batch; the
        // timer then fires from the events handled meanwhile. The batch has to last longer than
        // 250 ms for this to test anything, and batchRunning proves that it did.
        QTimer::singleShot(250, this, [&] {
            batchRunning = m_main->Panel1->isVisible();
            QWidget *focus = QApplication::focusWidget();
            // The running step may leave nothing with the focus; the key then goes to the grid.
            QTest::keyClick(focus ? focus : m_main->cxgrd1->view(), Qt::Key_F4);
            pressed = true;
        });
        {
            const auto watcher = watchPreviews();
            QTest::mouseClick(m_main->Image5, Qt::LeftButton);
            // Keeps the watcher alive until F4 has been pressed, even if the batch ends sooner.
            QTRY_VERIFY(pressed);
        }
        QVERIFY(batchRunning);
        QVERIFY(m_previews.isEmpty());
        // The batch's own success message is the single box, so F4 gave neither a preview nor a
        // warning.
        QCOMPARE(m_boxes->boxes.size(), 1);
        QVERIFY(m_boxes->boxes[0].text.startsWith(QStringLiteral("Arquivos XML Salvo com Sucesso!")));
    }

    // A note of 990 items is laid out while the window keeps painting.
    void longNoteKeepsTheWindowLive()
    {
        search(false);
        QVERIFY(clickNote(keyOfSample(QStringLiteral("nfe-long"))) >= 0);
        QElapsedTimer clock;
        // The time of the last tick, the longest gap between ticks, and the moment the preview
        // appeared, all in milliseconds.
        qint64 last = 0, longest = 0, shownAt = -1;
        QTimer ticks;
        ticks.setInterval(10);
        connect(&ticks, &QTimer::timeout, this, [&] {
            // The timer is due every 10 ms, so a larger gap is time in which the event loop did
            // not run and the window could not paint.
            longest = std::max(longest, clock.elapsed() - last);
            last = clock.elapsed();
        });
        {
            const ModalWatcher watcher([&](QWidget *w) {
                shownAt = clock.elapsed();
                // The stretch from the last tick to the preview counts too, or a freeze at the
                // very end would go unseen. If the preview comes after 1000 ms, the longest gap
                // must stay under 500; at 200 ms or less nothing is judged.
                longest = std::max(longest, shownAt - last);
                if (auto *p = qobject_cast<ReportPreview *>(w))
                    m_previews << Seen{p->windowTitle(), true, p->pageCount(), {}, {}};
                w->close();
            });
            // The clock must run before the first tick, since the ticks read its elapsed time.
            clock.start();
            ticks.start();
            pressF4();
        }
        QCOMPARE(m_previews.size(), 1);
        QVERIFY(m_previews[0].pages > 1);
        // Whatever the machine's speed, the wait is not one long freeze.
        if (shownAt > 200)
            QVERIFY2(longest < shownAt / 2, qPrintable(QStringLiteral("%1 of %2 ms").arg(longest).arg(shownAt)));
    }

    // The roll itself, laid out from the samples: every division, in the
    // paper's width, fonts of 6 points or more.
    void rollDivisions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("width");
        QTest::newRow("80 mm, consumer") << "nfce-4.00" << 80;
        QTest::newRow("58 mm, consumer") << "nfce-4.00" << 58;
        QTest::newRow("80 mm, anonymous") << "nfce-anonima" << 80;
        QTest::newRow("58 mm, anonymous") << "nfce-anonima" << 58;
    }
    void rollDivisions()
    {
        QFETCH(QString, name);
        QFETCH(int, width);
        const QByteArray xml = m_samples.value(name);
        const Danfe::NfeDocument note = Danfe::parse(xml);
        QVERIFY(note.isNfce());
        Danfe::Options options;
        options.bobina = width == 58 ? Danfe::RollWidth::Mm58 : Danfe::RollWidth::Mm80;
        const ReportModel::Document doc = Danfe::nfcePages(note, options);
        QCOMPARE(doc.pages.size(), 1);
        QCOMPARE(doc.paperMm.width(), qreal(width));
        QCOMPARE(doc.paperPixels.width(), ReportModel::pixelsFromMm(width));
        // Height in millimetres and height in pixels must describe the same paper; the tolerance
        // is for rounding in the conversion.
        QVERIFY(qAbs(ReportModel::pixelsFromMm(doc.paperMm.height()) - doc.paperPixels.height()) < 0.01);

        const ReportModel::Page &page = doc.pages[0];
        // The lowest edge of any text or rectangle, from which the checks below judge the length
        // of the roll.
        qreal bottom = 0;
        for (const ReportModel::Text &t : page.texts) {
            QVERIFY2(t.box.left() >= doc.margins.left() - 0.01 && t.box.right() <= doc.paperPixels.width() - doc.margins.right() + 0.01,
                     qPrintable(t.text));
            bottom = std::max(bottom, t.box.bottom());
        }
        for (const ReportModel::Rect &r : page.rects)
            bottom = std::max(bottom, r.rect.bottom());
        // As long as its content, no more.
        QVERIFY(bottom <= doc.paperPixels.height() - doc.margins.bottom() + 0.01);
        // At most 8 mm may stay empty between the last content and the bottom margin.
        QVERIFY(bottom >= doc.paperPixels.height() - doc.margins.bottom() - ReportModel::pixelsFromMm(8));
        for (const ReportModel::TextStyle &s : doc.styles)
            QVERIFY(s.pointSize >= 6);

        const QString text = pageText(doc);
        // QVERIFY shows the expression has(...) and not the text behind it, so the missing text is
        // printed here.
        const auto has = [&](const QString &s) {
            if (!text.contains(s))
                qWarning("missing: %s", qPrintable(s));
            return text.contains(s);
        };
        // What each sample's XML holds, written out as the roll must print
        // it: a fault in the formatting does not reach these texts.
        struct RollItem
        {
            QString code, description, quantity, total;
        };
        struct RollSample
        {
            QString cnpj;
            QList<RollItem> items;
            // For nfce-4.00 the item totals 17,58 + 23,49 + 57,48 + 10,90 + 8,63 make the 118,08
            // of products, while 115,21 is to be paid. In nfce-anonima both are 61,60.
            QString products, toPay;
            QStringList payments; // form and value paid
            // The change is what was paid less what was due: 30,00 + 90,00 - 115,21 = 4,79. An
            // empty change or taxes skips its check; an empty cpf asks for the line of the unnamed
            // consumer instead.
            QString change, taxes, key, cpf, header, authorised;
        };
        static const QHash<QString, RollSample> expected{
            {QStringLiteral("nfce-4.00"),
             {QStringLiteral("12.345.678/0001-95"),
              {{QStringLiteral("10002"), QStringLiteral("Feijão carioca 1kg"), QStringLiteral("2,0000"),
                QStringLiteral("17,58")},
               {QStringLiteral("10003"), QStringLiteral("Café torrado e moído 500g"), QStringLiteral("1,0000"),
                QStringLiteral("23,49")},
               {QStringLiteral("10007"), QStringLiteral("Leite UHT integral 1L"), QStringLiteral("12,0000"),
                QStringLiteral("57,48")},
               {QStringLiteral("10006"), QStringLiteral("Pão de forma integral 500g"), QStringLiteral("1,0000"),
                QStringLiteral("10,90")},
               {QStringLiteral("10021"), QStringLiteral("Banana prata"), QStringLiteral("1,2350"),
                QStringLiteral("8,63")}},
              QStringLiteral("118,08"),
              QStringLiteral("115,21"),
              {QStringLiteral("Cartão de Débito 30,00"), QStringLiteral("Dinheiro 90,00")},
              QStringLiteral("4,79"),
              QStringLiteral("21,78"),
              kGroupsNfce400,
              QStringLiteral("841.372.095-88"),
              QStringLiteral("NFC-e nº 090417 Série 001 14/02/2026 19:42:11"),
              QStringLiteral("14/02/2026 19:42:52")}},
            {QStringLiteral("nfce-anonima"),
             {QStringLiteral("07.834.512/0001-00"),
              {{QStringLiteral("50001"), QStringLiteral("Prato executivo de frango grelhado"), QStringLiteral("1,0000"),
                QStringLiteral("28,90")},
               {QStringLiteral("50003"), QStringLiteral("Pão de queijo (porção 10 un)"), QStringLiteral("1,0000"),
                QStringLiteral("14,90")},
               {QStringLiteral("50004"), QStringLiteral("Suco natural de laranja 500ml"), QStringLiteral("2,0000"),
                QStringLiteral("17,80")}},
              QStringLiteral("61,60"),
              QStringLiteral("61,60"),
              {QStringLiteral("Pagamento Instantâneo (PIX) 61,60")},
              QString(), // no change given
              QStringLiteral("11,36"),
              kGroupsNfceAnonima,
              QString(), // no consumer named
              QStringLiteral("NFC-e nº 061288 Série 001 15/02/2026 12:31:09"),
              QStringLiteral("15/02/2026 12:31:50")}},
        };
        // Needed because operator[] on a constant hash gives an empty entry for an unknown name.
        // Every text contains the empty string, so several checks below would then pass without
        // testing anything.
        QVERIFY2(expected.contains(name), qPrintable(name));
        const RollSample &sample = expected[name];

        QVERIFY(has(note.emitente.nome.simplified()));
        QVERIFY(has(sample.cnpj));
        QVERIFY(has(QStringLiteral("IE: ") + note.emitente.ie));
        QVERIFY(has(QStringLiteral("Documento Auxiliar da Nota Fiscal de Consumidor Eletrônica")));
        for (const char *heading : {"Código", "Descrição", "Qtde", "UN", "Vl Unit", "Vl Total"})
            QVERIFY(has(QString::fromUtf8(heading)));
        // A long description may wrap beside its numbers, so its words are looked for in order;
        // code, quantity and total must each stand unbroken.
        for (const RollItem &i : sample.items) {
            QVERIFY2(wordsInOrder(text, i.description), qPrintable(i.description));
            QVERIFY(has(i.code));
            QVERIFY(has(i.quantity));
            QVERIFY(has(i.total));
        }
        // Counts the lines, not the units: 5 for nfce-4.00, although its quantities add up to
        // 17,235.
        QVERIFY(has(QStringLiteral("Qtde. total de itens %1").arg(sample.items.size())));
        QVERIFY(has(QStringLiteral("Valor total R$ ") + sample.products));
        QVERIFY(has(QStringLiteral("Valor a Pagar R$ ") + sample.toPay));
        QVERIFY(has(QStringLiteral("FORMA PAGAMENTO VALOR PAGO R$")));
        for (const QString &payment : sample.payments)
            QVERIFY(has(payment));
        if (!sample.change.isEmpty())
            QVERIFY(has(QStringLiteral("Troco R$ ") + sample.change));
        QVERIFY(has(QStringLiteral("Consulte pela Chave de Acesso em ") + note.urlChave));
        QVERIFY(has(sample.key));
        if (sample.cpf.isEmpty()) {
            QVERIFY(has(QStringLiteral("CONSUMIDOR NÃO IDENTIFICADO")));
        } else {
            QVERIFY(has(QStringLiteral("CONSUMIDOR CPF: ") + sample.cpf));
            QVERIFY(!text.contains(QStringLiteral("NÃO IDENTIFICADO")));
        }
        QVERIFY(has(sample.header));
        QVERIFY(has(QStringLiteral("Protocolo de Autorização: ") + note.protocolo.numero));
        QVERIFY(has(QStringLiteral("Data de Autorização: ") + sample.authorised));
        if (!sample.taxes.isEmpty())
            QVERIFY(has(QStringLiteral("Tributos Totais Incidentes (Lei Federal 12.741/2012): R$ ") + sample.taxes));
        QVERIFY(!text.contains(QStringLiteral("HOMOLOGAÇÃO")));
        // No mark here even for nfce-anonima, which init() stores as cancelled: the layout takes
        // it from Options, and these options leave it unset.
        QVERIFY(!text.contains(QStringLiteral("CANCELADA")));
    }

    // The QR code holds the stored text exactly, with modules of 0.3 mm or
    // more and four of them clear around it, and reads from a 300 dpi
    // rendering of the page.
    void rollQrCodeScans_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("80 mm") << 80;
        QTest::newRow("58 mm") << 58;
    }
    void rollQrCodeScans()
    {
        QFETCH(int, width);
        const QByteArray xml = m_samples.value(QStringLiteral("nfce-4.00"));
        Danfe::Options options;
        options.bobina = width == 58 ? Danfe::RollWidth::Mm58 : Danfe::RollWidth::Mm80;
        const ReportModel::Document doc = Danfe::nfcePages(Danfe::parse(xml), options);
        const ReportModel::Page &page = doc.pages[0];
        QVERIFY(!page.rects.isEmpty());
        // The union of all the page's rectangles is taken as the area of the QR symbol, so nothing
        // else on the roll may be drawn as a rectangle for these checks to hold.
        QRectF symbol;
        qreal module = 1e9;
        for (const ReportModel::Rect &r : page.rects) {
            symbol |= r.rect;
            // The shortest side of any rectangle is taken as the module. A rectangle that covers
            // several modules in a row is longer one way but still one module high.
            module = std::min({module, r.rect.width(), r.rect.height()});
        }
        QVERIFY(module >= ReportModel::pixelsFromMm(0.3) - 1e-6);
        // Four modules on each side: with modules of 0.4 mm, a clear border of 1.6 mm.
        const QRectF quiet = symbol.adjusted(-4 * module, -4 * module, 4 * module, 4 * module);
        QVERIFY(quiet.left() >= 0 && quiet.right() <= doc.paperPixels.width());
        for (const ReportModel::Text &t : page.texts)
            QVERIFY2(!t.box.intersects(quiet), qPrintable(t.text));
        for (const ReportModel::Line &l : page.lines)
            QVERIFY(!quiet.contains(l.line.p1()) && !quiet.contains(l.line.p2()));

        const qreal dpi = 300;
        // The paper's pixels are scaled from the model's resolution to 300 dpi: a roll 80 mm wide
        // becomes 80 / 25.4 × 300, or 945 pixels.
        QImage image((doc.paperPixels * dpi / ReportModel::PixelsPerInch).toSize(), QImage::Format_RGB32);
        // Qt wants dots per metre: 300 / 0.0254 rounds to 11811. A painter sizes fonts given in
        // points by the picture's resolution, so it has to match the scale.
        image.setDotsPerMeterX(qRound(dpi / 0.0254));
        image.setDotsPerMeterY(qRound(dpi / 0.0254));
        // A new QImage holds undefined pixels, and the code needs a light ground to be read.
        image.fill(Qt::white);
        {
            // The block ends the painter before the picture is saved.
            QPainter p(&image);
            ReportRender::paintPage(p, doc, 0, dpi / ReportModel::PixelsPerInch);
        }
        const QString png = m_dir.filePath(QStringLiteral("roll-%1.png").arg(width));
        QVERIFY(image.save(png));
        QCOMPARE(decoded(png), QStringList{elementText(xml, QStringLiteral("qrCode"))});
    }

    // The homologation note says so; the cancelled one carries its mark.
    void rollMarks_data()
    {
        QTest::addColumn<bool>("homologation");
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("homologation") << true << false;
        QTest::newRow("cancelled") << false << true;
        QTest::newRow("both") << true << true;
    }
    void rollMarks()
    {
        QFETCH(bool, homologation);
        QFETCH(bool, cancelled);
        Danfe::NfeDocument note = Danfe::parse(m_samples.value(QStringLiteral("nfce-4.00")));
        // Set in both cases, "2" for homologation and "1" otherwise, so the result does not hang
        // on what the sample says.
        note.ambiente = homologation ? QStringLiteral("2") : QStringLiteral("1");
        Danfe::Options options;
        options.cancelada = cancelled;
        const ReportModel::Document doc = Danfe::nfcePages(note, options);
        const QString text = pageText(doc);
        QCOMPARE(text.contains(QStringLiteral("EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL")), homologation);
        QCOMPARE(text.contains(QStringLiteral("CANCELADA")), cancelled);
        if (cancelled) {
            // Large and bold, across the roll.
            for (const ReportModel::Text &t : doc.pages[0].texts) {
                // An exact match picks out the mark itself and passes over longer texts that
                // merely contain the word.
                if (t.text == QLatin1String("CANCELADA")) {
                    QVERIFY(doc.styles[t.style].bold && doc.styles[t.style].pointSize >= 16);
                    QVERIFY(t.box.width() > doc.paperPixels.width() / 2);
                }
            }
        }
    }
};

int main(int argc, char **argv)
{
    // The application object must exist before any widget and outlive the test object; declared
    // first, it is destroyed last.
    Application app(argc, argv);
    TestDanfeWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_danfewindow.moc"
