// The client's EFD ICMS/IPI against the stored notes, and the period's
// fiscal summary, in "Conferência de Notas" against a real MariaDB: the
// file typed into its field or picked, every kind of finding once beside a
// note booked right, the file's refusals, and both tabs saved and read back.

#include "Application.h"
#include "BoxAnswerer.h"
#include "DataGrid.h"
#include "DateEdit.h"
#include "Decimal.h"
#include "FakeHttp.h"
#include "FileDialogs.h"
#include "ReportPreview.h"
#include "Session.h"
#include "StatusBar.h"
#include "TestServer.h"
#include "tst_report_support.h"
#include "untConferencia.h"
#include "untDm.h"
#include "untPrincipal.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTest>

using namespace ReportTest;

namespace {

// Builds stored notes and a matching SPED text file from the same in-memory data, then drives the
// real windows with keys and clicks and compares the grids, summaries, printouts and saved files
// with values worked out here. A Note renders itself as the XML put in the database, and Efd
// writes the C100 and C190 lines for that same Note, so the two sides agree unless a test bends a
// field on purpose. The notes are made once in initTestCase, while the schema, the rows and the
// main window are set up again before each test. Within a test, openFor must come before
// verifyWith, and checkEnded must be waited for before results are read.
const QString kCompany = QStringLiteral("12.345.678/0001-95");
// The digits of kCompany without punctuation. The database rows carry the punctuated form, while
// the access key, the XML and record 0000 carry this one, so the two must be changed together.
const QString kCnpj = QStringLiteral("12345678000195");
const QDate kDecember(2026, 12, 1);

// Gives the 44-digit access key of a note: 43 digits from its data plus a modulus 11 check digit.
// With wrongDigit the last digit is moved on by one, so the key keeps its length and its other 43
// digits and fails on the check digit alone.
QString keyOf(const QString &model, int number, const QDate &issued, bool wrongDigit = false)
{
    // The parts add up to 43 digits: state 2, year and month 4, CNPJ 14, model 2, series 3, number
    // 9, emission type 1 and code 8. The series is fixed at 001, which is what the SER finding for
    // note 6 quotes. The code is the number plus 70, so note 7 gets 00000077.
    const QString key43 = QStringLiteral("35") + issued.toString(QStringLiteral("yyMM")) + kCnpj + model
        + QStringLiteral("001") + QStringLiteral("%1").arg(number, 9, 10, QChar(u'0')) + u'1'
        + QStringLiteral("%1").arg(number + 70, 8, 10, QChar(u'0'));
    // The weights run 2 to 9 from the rightmost digit and start again at 2, as the modulus 11 rule
    // of the key asks.
    int total = 0, weight = 2;
    for (qsizetype i = key43.size() - 1; i >= 0; --i) {
        total += (key43[i].unicode() - 48) * weight;
        weight = weight == 9 ? 2 : weight + 1;
    }
    const int rest = total % 11;
    // A remainder of 0 or 1 would give 11 or 10, which is not one digit, so both become 0. A
    // remainder of 4 gives 7.
    int digit = rest < 2 ? 0 : 11 - rest;
    if (wrongDigit)
        digit = (digit + 1) % 10;
    return key43 + QString::number(digit);
}

// One item as the issuer writes it; empty values are left out.
struct Det
{
    // The defaults make a consistent item: 100.00 at 18.00 per cent gives 18.00 of ICMS. A test
    // that changes vProd must set vBC and vICMS as well, or the XML and the C190 would carry the
    // old base and tax.
    QString cfop = QStringLiteral("5102");
    // Split when the XML is written: the first character goes into orig and the other two into CST
    // and the name of the ICMS group. 060 becomes orig 0 inside ICMS60, while the C190 takes all
    // three digits.
    QString cst = QStringLiteral("000"); // origin + CST
    QString vProd = QStringLiteral("100.00");
    QString vDesc, vFrete, vSeg, vOutro;
    QString vBC = QStringLiteral("100.00");
    QString pICMS = QStringLiteral("18.00");
    QString vICMS = QStringLiteral("18.00");
    QString vBCST, vICMSST, vFCPST, vIPI;
};

// Adds one field, chosen by member pointer, over the items. An empty value counts as zero, so the
// sum of an empty list or of fields left out is 0.00. A value that isn't empty must be a plain
// decimal with a dot, since the parse result is used without a check.
Decimal sum(const QList<Det> &items, QString Det::*value)
{
    Decimal total(0, 2);
    for (const Det &d : items)
        if (!(d.*value).isEmpty())
            total += *Decimal::parse(d.*value);
    return total;
}

// The XML writes money with a dot and the SPED file with a comma. Both helpers fix two decimals,
// so the same sum reads 1450.00 in one and 1450,00 in the other.
QString xmlMoney(const Decimal &d)
{
    return d.rescaled(2).toPlainString();
}
QString efdMoney(const Decimal &d)
{
    return d.rescaled(2).toPlainString(u',');
}

// One stored note and everything needed to write it on both sides. The key isn't derived here:
// initTestCase fills it from the same model, number and date, and it must stay in step with them,
// because the checks compare the key with the booked series and number.
struct Note
{
    QString table;
    QString model;
    int number;
    QDate date;
    QString tipo;
    QList<Det> items;
    QString key;
    bool forged = false; // a second infNFe beside the signed one

    // The note's value is products less discount, plus freight, insurance, other costs, ICMS ST,
    // FCP ST and IPI. The ICMS itself is not added, as it is already inside the price. For note
    // 102 that is 200.00 + 10.00 + 20.00 for the first item and 80.00 + 3.60 for the second,
    // 313.60 in all.
    Decimal total() const
    {
        return sum(items, &Det::vProd) - sum(items, &Det::vDesc) + sum(items, &Det::vFrete) + sum(items, &Det::vSeg)
            + sum(items, &Det::vOutro) + sum(items, &Det::vICMSST) + sum(items, &Det::vFCPST) + sum(items, &Det::vIPI);
    }

    // Writes the authorised envelope: the items, their totals and the protocol. The tipo isn't
    // reflected in it, so a cancelled note still carries cStat 100 and the cancellation is known
    // only from its TIPO column.
    QByteArray xml() const
    {
        QString dets;
        int n = 0;
        for (const Det &d : items) {
            auto tag = [](const char *name, const QString &v) {
                return v.isEmpty() ? QString() : QStringLiteral("<%1>%2</%1>").arg(QLatin1String(name), v);
            };
            // The first arg call fills the item number in every %1, and the second fills %2 to %8
            // in order. An empty amount yields no tag at all instead of a zero, and the whole IPI
            // group is dropped when vIPI is empty.
            dets += QStringLiteral("<det nItem=\"%1\"><prod><cProd>%1</cProd><xProd>PRODUTO %1</xProd>"
                                   "<NCM>21069090</NCM><CFOP>%2</CFOP><uCom>UN</uCom><qCom>1.0000</qCom>"
                                   "<vUnCom>%3</vUnCom><vProd>%3</vProd>%4</prod><imposto><ICMS><ICMS%5>"
                                   "<orig>%6</orig><CST>%5</CST>%7</ICMS%5></ICMS>%8</imposto></det>")
                        .arg(++n)
                        .arg(d.cfop, d.vProd,
                            tag("vFrete", d.vFrete) + tag("vSeg", d.vSeg) + tag("vDesc", d.vDesc)
                                + tag("vOutro", d.vOutro),
                            d.cst.mid(1), d.cst.left(1),
                            tag("vBC", d.vBC) + tag("pICMS", d.pICMS) + tag("vICMS", d.vICMS) + tag("vBCST", d.vBCST)
                                + tag("vICMSST", d.vICMSST) + tag("vFCPST", d.vFCPST),
                            d.vIPI.isEmpty()
                                ? QString()
                                : QStringLiteral("<IPI><cEnq>999</cEnq><IPITrib><CST>50</CST><vIPI>%1</vIPI>"
                                                 "</IPITrib></IPI>")
                                      .arg(d.vIPI));
        }
        // Nine totals go in the first call and the other two in the second, since arg takes the
        // lowest markers still open. The vNF comes from total(), so it agrees with the VL_DOC that
        // c100 writes for the same note.
        const QString totals
            = QStringLiteral("<vBC>%1</vBC><vICMS>%2</vICMS><vBCST>%3</vBCST><vST>%4</vST><vProd>%5</vProd>"
                             "<vFrete>%6</vFrete><vSeg>%7</vSeg><vDesc>%8</vDesc><vIPI>%9</vIPI>"
                             "<vPIS>0.00</vPIS><vCOFINS>0.00</vCOFINS><vOutro>%10</vOutro><vNF>%11</vNF>")
                  .arg(xmlMoney(sum(items, &Det::vBC)), xmlMoney(sum(items, &Det::vICMS)),
                      xmlMoney(sum(items, &Det::vBCST)), xmlMoney(sum(items, &Det::vICMSST)),
                      xmlMoney(sum(items, &Det::vProd)), xmlMoney(sum(items, &Det::vFrete)),
                      xmlMoney(sum(items, &Det::vSeg)), xmlMoney(sum(items, &Det::vDesc)),
                      xmlMoney(sum(items, &Det::vIPI)))
                  .arg(xmlMoney(sum(items, &Det::vOutro)), xmlMoney(total()));
        // The copy has the same Id as the real infNFe but a vNF of 1.00, and it is placed beside
        // it inside NFe. A reader that took whichever infNFe it met could return the wrong value,
        // which is why note 11 is expected to have none of its values compared.
        const QString copy = forged ? QStringLiteral("<infNFe Id=\"NFe%1\" versao=\"4.00\"><ide><nNF>%2</nNF></ide>"
                                                     "<total><ICMSTot><vNF>1.00</vNF></ICMSTot></total></infNFe>")
                                          .arg(key)
                                          .arg(number)
                                    : QString();
        return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                              "<nfeProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
                              "<NFe><infNFe Id=\"NFe%1\" versao=\"4.00\"><ide><cUF>35</cUF><mod>%2</mod>"
                              "<serie>1</serie><nNF>%3</nNF><dhEmi>%4T10:00:00-03:00</dhEmi><tpNF>1</tpNF></ide>"
                              "<emit><CNPJ>%5</CNPJ><xNome>COMERCIO SAO JOAO</xNome><CRT>3</CRT></emit>%6"
                              "<total><ICMSTot>%7</ICMSTot></total></infNFe>%8</NFe>"
                              "<protNFe versao=\"4.00\"><infProt><chNFe>%1</chNFe><nProt>135%3</nProt>"
                              "<cStat>100</cStat></infProt></protNFe></nfeProc>")
            .arg(key, model, QString::number(number), date.toString(Qt::ISODate), kCnpj, dets, totals, copy)
            .toUtf8();
    }
};

// An EFD written a line at a time, in Latin-1, as the client's system
// writes it; each write gives its line number.
struct Efd
{
    // The whole file as it will be on disk. The lines counter grows only through add and raw, so
    // bytes appended directly, such as the signature, get no line number.
    QByteArray bytes;
    qint64 lines = 0;

    // Puts a pipe before, between and after the fields and ends the line with CR LF. The number
    // returned counts from 1 and is what the expected findings quote as the line.
    qint64 add(const QStringList &fields)
    {
        bytes += (u'|' + fields.join(u'|') + QStringLiteral("|\r\n")).toLatin1();
        return ++lines;
    }
    // Writes a line exactly as given, so a test can leave out the closing pipe that add would
    // supply. It still counts as a line, which keeps the numbers after it right.
    qint64 raw(const QByteArray &line)
    {
        bytes += line + "\r\n";
        return ++lines;
    }
    void opening(const QString &cnpj, const QDate &from, const QDate &to)
    {
        add({ QStringLiteral("0000"), QStringLiteral("019"), QStringLiteral("0"), from.toString(QStringLiteral("ddMMyyyy")),
            to.toString(QStringLiteral("ddMMyyyy")), QStringLiteral("COMÉRCIO SÃO JOÃO LTDA"), cnpj, QString(),
            QStringLiteral("SP"), QStringLiteral("110042490114"), QStringLiteral("3550308"), QString(), QString(),
            QStringLiteral("A"), QStringLiteral("1") });
        add({ QStringLiteral("0001"), QStringLiteral("0") });
        add({ QStringLiteral("C001"), QStringLiteral("0") });
    }
    // The C100 of a note as it should be booked; change lets a case stray.
    qint64 c100(const Note &n, const std::function<void(QStringList &)> &change = {})
    {
        const QList<Det> &i = n.items;
        const bool nfce = n.model == u"65";
        QStringList f { QStringLiteral("C100"), QStringLiteral("1"), QStringLiteral("0"), QString(), n.model,
            n.tipo == u"CANCELADA" ? QStringLiteral("02") : QStringLiteral("00"), QStringLiteral("1"),
            QString::number(n.number), n.key, n.date.toString(QStringLiteral("ddMMyyyy")),
            n.date.toString(QStringLiteral("ddMMyyyy")), efdMoney(n.total()), QStringLiteral("0"),
            efdMoney(sum(i, &Det::vDesc)), QStringLiteral("0"), efdMoney(sum(i, &Det::vProd)), QStringLiteral("9"),
            efdMoney(sum(i, &Det::vFrete)), efdMoney(sum(i, &Det::vSeg)), efdMoney(sum(i, &Det::vOutro)),
            efdMoney(sum(i, &Det::vBC)), efdMoney(sum(i, &Det::vICMS)),
            nfce ? QString() : efdMoney(sum(i, &Det::vBCST)), nfce ? QString() : efdMoney(sum(i, &Det::vICMSST)),
            nfce ? QString() : efdMoney(sum(i, &Det::vIPI)), nfce ? QString() : QStringLiteral("0"),
            nfce ? QString() : QStringLiteral("0"), QString(), QString() };
        if (change)
            change(f);
        return add(f);
    }
    // One C190 per item: the fixture's notes hold one item per combination.
    void c190(const Note &n)
    {
        // Each amount goes through sum with a one-item list, so an empty field comes out as 0,00.
        // The NFC-e item has no rate, for example, and is booked at 0,00. Two items with the same
        // CST, CFOP and rate would give two records for one combination, so a note must not hold
        // such a pair.
        for (const Det &d : n.items) {
            const Decimal opr = sum({ d }, &Det::vProd) - sum({ d }, &Det::vDesc) + sum({ d }, &Det::vFrete)
                + sum({ d }, &Det::vSeg) + sum({ d }, &Det::vOutro) + sum({ d }, &Det::vICMSST)
                + sum({ d }, &Det::vFCPST) + sum({ d }, &Det::vIPI);
            add({ QStringLiteral("C190"), d.cst, d.cfop, efdMoney(sum({ d }, &Det::pICMS)), efdMoney(opr),
                efdMoney(sum({ d }, &Det::vBC)), efdMoney(sum({ d }, &Det::vICMS)), efdMoney(sum({ d }, &Det::vBCST)),
                efdMoney(sum({ d }, &Det::vICMSST)), QStringLiteral("0"), efdMoney(sum({ d }, &Det::vIPI)),
                QString() });
        }
    }
    void closing()
    {
        add({ QStringLiteral("C990"), QString::number(lines + 1) });
        // The count in 9999 includes the line itself, hence lines + 1 before add has numbered it.
        // The signature that follows has an explicit length because it holds a zero byte, at which
        // a plain C string would end. It also contains the text C100, which must not be read as
        // one more document.
        add({ QStringLiteral("9999"), QString::number(lines + 1) });
        // What the validation program appends: the signature, in binary.
        bytes += QByteArray("SBRCAAEPDR\x00\xff\xfe|C100|garbage|\x01\x02", 27);
    }
    // Gives back the path, or an empty string when the file can't be opened or is written short,
    // so a caller can tell failure from the returned value.
    QString save(const QString &path) const
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return {};
        return path;
    }
};

// Reads the grid as the user sees it: place counts the shown rows, and the text is the displayed
// one, with commas and formatted dates. The expected rows therefore have to be written in that
// form.
QList<QStringList> shownRows(const DataGrid *grid)
{
    QList<QStringList> rows;
    for (int place = 0; place < grid->shownRowCount(); ++place) {
        QStringList row;
        for (int c = 0; c < grid->columns().size(); ++c)
            row << grid->displayText(place, c);
        rows << row;
    }
    return rows;
}

// Reads a saved text file back as rows of cells. The empty part after the last CR LF is dropped,
// but empty cells between tabs are kept, so the columns stay in place. A file that can't be opened
// gives no rows, and the comparison then fails.
QList<QStringList> textRows(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<QStringList> rows;
    for (const QString &line : QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        rows << line.split(u'\t');
    return rows;
}

} // namespace

// Holds the fixture shared by the tests. m_notes is filled once and only read afterwards, m_main
// lives for one test, and the window under test is reached through its global pointer, which is
// null while the window is closed.
class TestSped : public QObject
{
    Q_OBJECT
    TestServer m_server;
    FakeHttp m_echo;
    BoxAnswerer *m_boxes = nullptr;
    TfrmPrincipal *m_main = nullptr;
    QTemporaryDir m_dir;
    QList<Note> m_notes;

    // The model is part of the search because NF-e 1 and NFC-e 1 share a number. The reference
    // points into m_notes, so it stays good only while that list isn't changed. An unknown note
    // stops the program, since it means the test itself is wrong.
    const Note &note(const QString &model, int number) const
    {
        for (const Note &n : m_notes)
            if (n.model == model && n.number == number)
                return n;
        qFatal("no such note");
    }

    // The table name is put into the text because SQL can't bind an identifier; the values are
    // bound. The company goes in with its punctuation and the value with a comma. The protocol is
    // 135 followed by the number, the same as nProt in the XML.
    void insert(const Note &n)
    {
        QSqlQuery q(m_server.admin());
        q.prepare(QStringLiteral(
            "INSERT INTO tavrel.%1 (CNPJ, CHAVE, VALOR, TIPO, DATA, HORA, PROTOCOLO, NUMERO, RECIBO, XML)"
            " VALUES (?, ?, ?, ?, ?, '10:00:00', ?, ?, 'R', ?)")
                      .arg(n.table));
        q.addBindValue(kCompany);
        q.addBindValue(n.key);
        q.addBindValue(efdMoney(n.total()));
        q.addBindValue(n.tipo);
        q.addBindValue(n.date);
        q.addBindValue(QStringLiteral("135") + QString::number(n.number));
        q.addBindValue(QString::number(n.number));
        q.addBindValue(n.xml());
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }

    TfrmConferencia *form() const { return frmConferencia; }

    // Waits until no check is running and the status bar shows a closing message. The prefix fits
    // both the completed and the interrupted text, so a caller who cares which one it was must
    // compare the panel afterwards. The text of an earlier check fits as well, so the new check
    // must have been started before this is called.
    bool checkEnded(int timeoutMs = 60000)
    {
        return QTest::qWaitFor(
            [this] {
                return form() && !form()->isChecking()
                    && form()->StatusBar1->panel(0)->text().startsWith(QStringLiteral(" Verificação"));
            },
            timeoutMs);
    }

    // Replaces the date by keys, as a user would. The window is made active first because a widget
    // gets the keyboard focus only in the active window. Home brings the cursor to the start
    // before the eight digits are typed, without separators.
    void typeDate(QLineEdit *edit, const QDate &date)
    {
        QApplication::setActiveWindow(edit->window());
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClick(edit, Qt::Key_Home);
        QTest::keyClicks(edit, date.toString(QStringLiteral("ddMMyyyy")));
    }

    // The company and the period chosen in the main window, then the
    // window opened with its button and its first check waited for.
    void openFor(const QDate &month)
    {
        QVERIFY(Session::chooseCompany(m_main, kCompany));
        typeDate(m_main->DateEdit1->lineEdit(), month);
        typeDate(m_main->DateEdit2->lineEdit(), month.addMonths(1).addDays(-1));
        QApplication::setActiveWindow(m_main);
        QTest::mouseClick(m_main->btnConferencia, Qt::LeftButton);
        QTRY_VERIFY(form());
        QVERIFY(QTest::qWaitForWindowExposed(form()));
        QVERIFY(checkEnded());
        QApplication::setActiveWindow(form());
        m_boxes->clear();
    }

    // The path typed into the field, then Verificar clicked.
    void verifyWith(const QString &path)
    {
        QLineEdit *field = form()->edtArquivoSped;
        QTest::mouseClick(field, Qt::LeftButton);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, path);
        QCOMPARE(field->text(), path);
        QTest::mouseClick(form()->btnVerificar, Qt::LeftButton);
    }

    // Clicks the middle of the page's tab instead of setting the index, so the tab has to be
    // reachable with the mouse.
    void clickTab(QWidget *page)
    {
        QTabWidget *tabs = form()->PageControl1;
        QTabBar *bar = tabs->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tabs->indexOf(page)).center());
        QCOMPARE(tabs->currentWidget(), page);
    }

    // December's file: each kind of finding once, and notes 1 and NFC-e 1
    // booked right. Fills expected with the grid's rows it should give.
    QString decemberFile(QList<QStringList> &expected)
    {
        const QString nfe = QStringLiteral("55"), nfce = QStringLiteral("65");
        auto row = [&](const QString &model, qint64 line, const Note *n, const QString &number, const char *kind,
                       const QString &text) {
            expected << QStringList { model, line ? QString::number(line) : QString(), n ? n->key : QString(), number,
                QString::fromUtf8(kind), text };
        };
        Efd efd;
        efd.opening(kCnpj, kDecember, QDate(2026, 12, 31));
        const qint64 bad = efd.raw("|0150|PART1|sem pipe final");
        row(QString(), bad, nullptr, QString(), "Arquivo", QString()); // text filled below from the reader
        // These two documents get no expected row. Any finding raised on them would be an extra
        // row and fail the comparison of the whole grid.
        efd.c100(note(nfe, 1));
        efd.c190(note(nfe, 1));
        efd.c100(note(nfce, 1));
        efd.c190(note(nfce, 1));
        // A third party's note: counted, never checked.
        efd.add({ QStringLiteral("C100"), QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("F1"), nfe,
            QStringLiteral("00"), QStringLiteral("1"), QStringLiteral("77"), keyOf(nfe, 77, kDecember), QString(),
            QString(), QStringLiteral("5,00"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
            QStringLiteral("5,00"), QStringLiteral("9"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
            QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
            QStringLiteral("0"), QStringLiteral("0"), QString(), QString() });
        // 2 is left out.
        const Note &n3 = note(nfe, 3);
        // Note 3 is stored as cancelled, so c100 would write 02 by itself. Putting 00 back makes
        // it look regular, and its 100,00 then counts in the VL_DOC of the file but not in the vNF
        // of the database.
        row(nfe, efd.c100(n3, [](QStringList &f) { f[5] = QStringLiteral("00"); }), &n3, QStringLiteral("3"),
            "Situação divergente", QStringLiteral("Cancelada, escriturada como regular (COD_SIT 00)"));
        efd.c190(n3);
        const Note &n4 = note(nfe, 4);
        // The reverse case. Everything from DT_DOC on is emptied, as for a cancelled document, and
        // no C190 follows. The empty dates and amounts must not raise findings of their own.
        row(nfe, efd.c100(n4, [](QStringList &f) {
            f[5] = QStringLiteral("02");
            for (int i = 9; i < f.size(); ++i)
                f[i].clear();
        }),
            &n4, QStringLiteral("4"), "Situação divergente",
            QStringLiteral("Autorizada, escriturada como cancelada (COD_SIT 02)"));
        // The same document is written twice. The finding belongs to the second line and names the
        // first one, so the first line number has to be kept before the second is written.
        const Note &n5 = note(nfe, 5);
        const qint64 first5 = efd.c100(n5);
        efd.c190(n5);
        row(nfe, efd.c100(n5), &n5, QStringLiteral("5"), "Chave duplicada",
            QStringLiteral("Chave escriturada duas vezes (primeira vez na linha %1)").arg(first5));
        efd.c190(n5);
        const Note &n6 = note(nfe, 6);
        // Only SER is changed. The key still holds series 001, so the two disagree within the file
        // itself, while the key still finds the stored note.
        const qint64 at6 = efd.c100(n6, [](QStringList &f) { f[6] = QStringLiteral("2"); });
        row(nfe, at6, &n6, QStringLiteral("6"), "Série/número divergente",
            QStringLiteral("SER escriturada (2) difere da série da chave (001)"));
        efd.c190(n6);
        const Note &n7 = note(nfe, 7);
        // Note 7 was issued on 07/12/2026, as each of the first ten notes is dated on the day of
        // its number. Only DT_DOC moves, and the second date field keeps the right day.
        row(nfe, efd.c100(n7, [](QStringList &f) { f[9] = QStringLiteral("08122026"); }), &n7, QStringLiteral("7"),
            "Data divergente", QStringLiteral("DT_DOC escriturada (08/12/2026) difere da emissão no XML (07/12/2026)"));
        efd.c190(n7);
        const Note &n8 = note(nfe, 8);
        // 400.00 at 18 per cent is 72.00, so 90,00 in the C100 is wrong. The C190 written next
        // keeps 72,00, and it is the C190 figures that make up the booked debits in the summary:
        // 72,00 plus nine times 18,00 is 234,00.
        row(nfe, efd.c100(n8, [](QStringList &f) { f[21] = QStringLiteral("90,00"); }), &n8, QStringLiteral("8"),
            "Valor divergente", QStringLiteral("VL_ICMS escriturado (90,00) difere do XML (72,00)"));
        efd.c190(n8);
        // 9: one rate missing, one off by ten, one extra.
        const Note &n9 = note(nfe, 9);
        // Note 9 has 100.00 at 18 per cent and 50.00 at 12, so its VL_DOC is 150,00. Its C190
        // lines are written by hand below instead of with c190. Findings about the note as a whole
        // take the C100's line and come before those that belong to a single C190.
        const qint64 at9 = efd.c100(n9);
        // What the C190 book (110,00 and 10,00) no longer adds up to VL_DOC.
        row(nfe, at9, &n9, QStringLiteral("9"), "C190 divergente",
            QStringLiteral("Soma dos VL_OPR dos C190 (120,00) difere do VL_DOC (150,00)"));
        row(nfe, at9, &n9, QStringLiteral("9"), "C190 divergente",
            QStringLiteral("C190 ausente para CST 000, CFOP 5102, alíquota 12,00 (VL_OPR no XML 50,00)"));
        // The combination exists in the XML, but its VL_OPR is 110,00 against 100,00. Base and tax
        // are left right, so one finding is expected for the line and not three.
        const qint64 off = efd.add({ QStringLiteral("C190"), QStringLiteral("000"), QStringLiteral("5102"),
            QStringLiteral("18,00"), QStringLiteral("110,00"), QStringLiteral("100,00"), QStringLiteral("18,00"),
            QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QString() });
        row(nfe, off, &n9, QStringLiteral("9"), "C190 divergente",
            QStringLiteral("C190 de CST 000, CFOP 5102, alíquota 18,00: VL_OPR escriturado (110,00) difere do XML "
                           "(100,00)"));
        // No item of the note has this CST and CFOP. The rate is written as 0 and is expected in
        // the finding as 0,00.
        const qint64 extra = efd.add({ QStringLiteral("C190"), QStringLiteral("060"), QStringLiteral("5405"),
            QStringLiteral("0"), QStringLiteral("10,00"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
            QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QString() });
        row(nfe, extra, &n9, QStringLiteral("9"), "C190 divergente",
            QStringLiteral("C190 sem itens no XML para CST 060, CFOP 5405, alíquota 0,00"));
        // 10 booked under a key with a wrong check digit.
        const Note &n10 = note(nfe, 10);
        // Two findings share this line: the digit is wrong, and the key differs from the one
        // stored for the same series and number. The rows are built by hand because the helper
        // would show the stored key, while the grid must show the booked one.
        const QString wrong = keyOf(nfe, 10, kDecember, true);
        const qint64 at10 = efd.c100(n10, [&](QStringList &f) { f[8] = wrong; });
        expected << QStringList { nfe, QString::number(at10), wrong, QStringLiteral("10"),
            QStringLiteral("Chave inválida"), QStringLiteral("Chave com dígito verificador inválido") };
        expected << QStringList { nfe, QString::number(at10), wrong, QStringLiteral("10"),
            QStringLiteral("Chave divergente"),
            QStringLiteral("Chave difere da nota 10 série 1 do banco (%1)").arg(n10.key) };
        efd.c190(n10);
        // Booked, but the office has no such note.
        const QString stranger = keyOf(nfe, 40, kDecember);
        // Takes note 10's fields with another number and a valid key that was never stored. No
        // C190 follows, so its 100,00 counts in VL_DOC while its ICMS stays out of the booked
        // debits.
        const qint64 at40 = efd.c100(n10, [&](QStringList &f) {
            f[7] = QStringLiteral("40");
            f[8] = stranger;
        });
        expected << QStringList { nfe, QString::number(at40), stranger, QStringLiteral("40"),
            QStringLiteral("Sem nota no banco"), QStringLiteral("Escriturada sem nota no banco") };
        // 11's XML carries a second infNFe: none of its values is taken.
        const Note &n11 = note(nfe, 11);
        // The text expected here is only the beginning. The test that compares the findings
        // accepts whatever the window adds after it.
        row(nfe, efd.c100(n11), &n11, QStringLiteral("11"), "XML não conferido",
            QStringLiteral("Valores não conferidos: Documento com estrutura fora do leiaute da NF-e"));
        efd.c190(n11);
        efd.closing();
        // Note 2 has no C100, so its finding has no line, and it is expected after all the
        // findings that do have one. It is added last for that reason, not in order of number.
        const Note &n2 = note(nfe, 2);
        row(nfe, 0, &n2, QStringLiteral("2"), "Não escriturada", QStringLiteral("Nota autorizada não escriturada"));
        return efd.save(m_dir.filePath(QStringLiteral("efd-dezembro.txt")));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        setApplicationTitle(QStringLiteral("Manutenção Sistema Nota Eletrônica  - Tavrel"));
        const QString nfe = QStringLiteral("DETALHE_NOTA"), nfce = QStringLiteral("DETALHE_NOTA_NFCE");
        // Derives the key from the same model, number and date that go into the note, so the
        // stored key, the XML and the C100 agree from the start.
        auto add = [&](const QString &table, const QString &model, int number, const QDate &date, const char *tipo,
                       QList<Det> items) {
            m_notes << Note { table, model, number, date, QString::fromLatin1(tipo), std::move(items),
                keyOf(model, number, date) };
        };
        // Notes 1 to 10 are alike, 100.00 on day n, except three: 3 is cancelled, 8 is worth
        // 400.00, and 9 has a second item at another rate. Their numbers are used by name in
        // decemberFile, so changing one here changes the findings expected there.
        for (int n = 1; n <= 10; ++n) {
            QList<Det> items { Det {} };
            if (n == 8)
                items = { Det { .vProd = QStringLiteral("400.00"), .vBC = QStringLiteral("400.00"),
                    .vICMS = QStringLiteral("72.00") } };
            if (n == 9)
                items << Det { .vProd = QStringLiteral("50.00"), .vBC = QStringLiteral("50.00"),
                    .pICMS = QStringLiteral("12.00"), .vICMS = QStringLiteral("6.00") };
            add(nfe, QStringLiteral("55"), n, QDate(2026, 12, n), n == 3 ? "CANCELADA" : "APROVADA", items);
        }
        add(nfe, QStringLiteral("55"), 11, QDate(2026, 12, 11), "APROVADA", { Det {} });
        // Must follow directly after note 11 is added, as it marks whichever note is last in the
        // list.
        m_notes.last().forged = true;
        // An item under CST 060 with base, rate and tax empty: the tags are missing from the XML,
        // and the sums give 0.00. It covers model 65 and contributes 25,90 of value without any
        // ICMS.
        add(nfce, QStringLiteral("65"), 1, QDate(2026, 12, 2), "APROVADA", { Det { .cfop = QStringLiteral("5405"),
            .cst = QStringLiteral("060"), .vProd = QStringLiteral("25.90"), .vBC = QString(), .pICMS = QString(),
            .vICMS = QString() } });

        // November: three notes of two CFOPs, two CSTs and two rates, for
        // the fiscal summary; and one cancelled, which it leaves out.
        const Det a1 { .vProd = QStringLiteral("100.00"), .vBC = QStringLiteral("100.00"), .vICMS = QStringLiteral("18.00") };
        const Det a2 { .vProd = QStringLiteral("50.00"), .vDesc = QStringLiteral("5.00"), .vBC = QStringLiteral("45.00"),
            .pICMS = QStringLiteral("12.00"), .vICMS = QStringLiteral("5.40") };
        const Det b1 { .vProd = QStringLiteral("200.00"), .vFrete = QStringLiteral("10.00"),
            .vBC = QStringLiteral("210.00"), .vICMS = QStringLiteral("37.80"), .vIPI = QStringLiteral("20.00") };
        const Det b2 { .cfop = QStringLiteral("5401"), .cst = QStringLiteral("010"), .vProd = QStringLiteral("80.00"),
            .vBC = QStringLiteral("80.00"), .vICMS = QStringLiteral("14.40"), .vBCST = QStringLiteral("100.00"),
            .vICMSST = QStringLiteral("3.60") };
        const Det c1 { .cfop = QStringLiteral("5401"), .cst = QStringLiteral("010"), .vProd = QStringLiteral("40.00"),
            .vBC = QStringLiteral("40.00"), .vICMS = QStringLiteral("7.20"), .vBCST = QStringLiteral("50.00"),
            .vICMSST = QStringLiteral("1.80"), .vFCPST = QStringLiteral("0.50") };
        const Det c2 { .vProd = QStringLiteral("10.00"), .vSeg = QStringLiteral("1.00"), .vOutro = QStringLiteral("2.00"),
            .vBC = QStringLiteral("13.00"), .vICMS = QStringLiteral("2.34") };
        add(nfe, QStringLiteral("55"), 101, QDate(2026, 11, 3), "APROVADA", { a1, a2 });
        add(nfe, QStringLiteral("55"), 102, QDate(2026, 11, 4), "APROVADA", { b1, b2 });
        add(nfe, QStringLiteral("55"), 103, QDate(2026, 11, 5), "APROVADA", { c1, c2 });
        add(nfe, QStringLiteral("55"), 104, QDate(2026, 11, 6), "CANCELADA", { a1 });

        m_server.start();
        // The global data module is owned by the test object and lasts for the whole run, unlike
        // the main window, which is made again for each test.
        dm = new Tdm(this);
        m_boxes = new BoxAnswerer;
    }

    void cleanupTestCase() { delete m_boxes; }

    void init()
    {
        // The order matters: the schema is emptied first, then the company and the notes go in,
        // and the settings are written before the main window is shown. The echo host points at
        // the local fake server, so the test doesn't depend on the network.
        m_server.resetSchema();
        m_server.execAll(Session::joaoWithCompany(kCompany, QStringLiteral("Comércio São João")));
        for (const Note &n : std::as_const(m_notes))
            insert(n);
        m_server.writeSettings({ { "network/echo_host", QString::fromLatin1(m_echo.hostPort()) } });
        m_echo.setAnswer({ 200, "OK", "text/plain", "1.2.3.4" });
        m_main = Session::showMainForJoao();
        QVERIFY(m_main);
        m_boxes->clear();
    }

    void cleanup()
    {
        // The answers set by a test capture its local variables by reference, so they must be
        // removed before another test could call them.
        FileDialogs::setTestAnswer({});
        FileDialogs::setOpenTestAnswer({});
        // Runs after a failed test too, so the window may or may not be open. The pointer turns
        // null when the window is destroyed, and that is waited for before the main window is
        // deleted, so the next test starts without an old one.
        if (form()) {
            QPointer<TfrmConferencia> f = form();
            f->close();
            QTRY_VERIFY(f.isNull());
        }
        delete m_main;
        m_main = nullptr;
    }

    // Every kind of finding once, in the file's order, the unbooked note
    // last; the notes booked right give none. The period is the file's,
    // whatever the window shows.
    void eachFindingOnce()
    {
        QList<QStringList> expected;
        const QString path = decemberFile(expected);
        QVERIFY(!path.isEmpty());
        // The window is set to November while the file covers December. The December findings can
        // appear only if the period is taken from record 0000.
        openFor(QDate(2026, 11, 1));
        verifyWith(path);
        QVERIFY(checkEnded());
        QVERIFY2(m_boxes->boxes.isEmpty(), qPrintable(m_boxes->boxes.value(0).text));
        clickTab(form()->tabSped);

        QList<QStringList> shown = shownRows(form()->grdSped);
        QVERIFY(!shown.isEmpty());
        // The malformed line's own wording is the reader's; its place is
        // checked here.
        QCOMPARE(shown[0].mid(0, 2), expected[0].mid(0, 2));
        QVERIFY2(!shown[0][5].isEmpty(), "the malformed line has no text");
        expected[0][5] = shown[0][5];
        // The forged note's finding names the envelope's rule it broke.
        for (qsizetype i = 0; i < shown.size() && i < expected.size(); ++i)
            if (expected[i][4] == u"XML não conferido" && shown[i][5].startsWith(expected[i][5]))
                expected[i][5] = shown[i][5];
        QCOMPARE(shown, expected);

        // The regular documents booked are nine of 100,00 (1, 3, 5 twice, 6, 7, 10, 40 and 11),
        // note 8 with 400,00 and note 9 with 150,00, which makes 1.450,00. On the stored side 3 is
        // cancelled and 11 can't be read, leaving seven of 100,00 plus 400,00 and 150,00, or
        // 1.250,00. Ten notes are in both because note 10 is matched by series and number in spite
        // of its key.
        const QStringList summary = form()->lblResumoSped->text().split(u'\n');
        QCOMPARE(summary.value(0),
            QStringLiteral("Arquivo efd-dezembro.txt: COMÉRCIO SÃO JOÃO LTDA, CNPJ 12.345.678/0001-95; período do "
                           "arquivo (registro 0000): 01/12/2026 a 31/12/2026."));
        // Eleven NF-e stored, twelve booked of own issue (5 twice, 40
        // unknown); VL_DOC of the regular ones against vNF of the approved
        // whose XML can be trusted.
        QCOMPARE(summary.value(1),
            QStringLiteral("NF-e: no banco 11; no arquivo 12; em ambos 10; VL_DOC no arquivo R$ 1.450,00; vNF no "
                           "banco R$ 1.250,00."));
        QCOMPARE(summary.value(2),
            QStringLiteral("NFC-e: no banco 1; no arquivo 1; em ambos 1; VL_DOC no arquivo R$ 25,90; vNF no banco "
                           "R$ 25,90."));
        QCOMPARE(summary.value(3),
            QStringLiteral("Documentos de terceiros (IND_EMIT 1), não conferidos: 1; de outros modelos: 0."));
        // The month's ICMS debits, three ways; the file has no E110.
        QCOMPARE(summary.value(4),
            QStringLiteral("Débitos do ICMS: o arquivo não tem o registro E110; saídas escrituradas R$ 234,00; notas "
                           "de saída autorizadas do banco R$ 222,00."));
        QVERIFY2(summary.value(5).startsWith(QStringLiteral("Achados por tipo: Arquivo: 1; Situação divergente: 2;")),
            qPrintable(summary.value(5)));
        // Compares just the 22 characters of the message, so any text after it is accepted.
        QCOMPARE(form()->StatusBar1->panel(0)->text().left(22), QStringLiteral(" Verificação Concluída"));
    }

    // The fiscal summary of November's approved notes, computed by hand.
    void fiscalSummaryOfThreeNotes()
    {
        // In the expected rows the notes are counted once per group, not added up from the rows
        // above. Note 101 has items at both rates of CFOP 5102, so 1 and 3 notes give a total of
        // 3, with 4 items. The operation value includes the 0.50 of FCP ST: 83.60 + 42.30 is
        // 125.90, while the ICMS ST column holds only 3.60 + 1.80.
        openFor(QDate(2026, 11, 1));
        clickTab(form()->tabResumoFiscal);
        const QList<QStringList> expected {
            { "5102", "000", "12,00", "1", "1", "45,00", "45,00", "5,40", "0,00", "0,00", "0,00" },
            { "5102", "000", "18,00", "3", "3", "343,00", "323,00", "58,14", "0,00", "0,00", "20,00" },
            { "5102", "Total do CFOP", "", "3", "4", "388,00", "368,00", "63,54", "0,00", "0,00", "20,00" },
            { "5401", "010", "18,00", "2", "2", "125,90", "120,00", "21,60", "150,00", "5,40", "0,00" },
            { "5401", "Total do CFOP", "", "2", "2", "125,90", "120,00", "21,60", "150,00", "5,40", "0,00" },
            { "Total geral", "", "", "3", "6", "513,90", "488,00", "85,14", "150,00", "5,40", "20,00" },
        };
        QCOMPARE(shownRows(form()->grdResumoFiscal), expected);
        QCOMPARE(form()->lblResumoFiscal->text(),
            QStringLiteral("Notas autorizadas: 3; itens: 6; valor da operação: R$ 513,90; ICMS: R$ 85,14; ICMS ST: "
                           "R$ 5,40; IPI: R$ 20,00."));
        // Without a file the SPED tab says what it needs.
        clickTab(form()->tabSped);
        QCOMPARE(form()->grdSped->shownRowCount(), 0);
        QVERIFY(form()->lblResumoSped->text().startsWith(QStringLiteral("Nenhum arquivo SPED informado")));
    }

    // A file that is not the company's EFD is refused before anything runs.
    void refusedFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        // A complete file whose only fault is the CNPJ, so the refusal can't come from anything
        // else in it.
        Efd other;
        other.opening(QStringLiteral("11222333000181"), kDecember, QDate(2026, 12, 31));
        other.closing();
        QTest::newRow("another company") << other.bytes
                                         << QStringLiteral("O arquivo SPED é do CNPJ 11.222.333/0001-81, não da "
                                                           "empresa selecionada");
        QTest::newRow("not an EFD") << QByteArray("|C100|1|0|\r\n|9999|2|\r\n")
                                    << QStringLiteral("O arquivo não é uma EFD ICMS/IPI: a primeira linha não é o "
                                                      "registro 0000.");
    }
    void refusedFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        const QString path = m_dir.filePath(QStringLiteral("recusado.txt"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        openFor(kDecember);
        // Kept to prove that a refusal leaves the results of the check made on opening as they
        // were.
        const QString before = form()->lblResumoNumeracao->text();
        verifyWith(path);
        // The box may come up after the click has returned, so it is waited for. The focus is then
        // expected back in the path field, ready for another file.
        QTRY_COMPARE(m_boxes->boxes.size(), 1);
        QCOMPARE(m_boxes->boxes[0].text, message);
        QVERIFY(!form()->isChecking());
        QCOMPARE(form()->lblResumoNumeracao->text(), before);
        QCOMPARE(form()->focusWidget(), form()->edtArquivoSped);
    }

    // Each new tab printed as its grid shows it, under the period it used,
    // with its summary after the rows.
    void printingBothTabs_data()
    {
        QTest::addColumn<bool>("sped");
        QTest::addColumn<QString>("period");
        QTest::newRow("SPED Fiscal") << true << QStringLiteral("Período do arquivo SPED: 01/12/2026 a 31/12/2026");
        QTest::newRow("Resumo Fiscal") << false << QStringLiteral("NFE - Período: 01/11/2026 a 30/11/2026");
    }
    void printingBothTabs()
    {
        QFETCH(bool, sped);
        QFETCH(QString, period);
        QList<QStringList> unused;
        const QString path = decemberFile(unused);
        // The two periods differ on purpose: the SPED page must print December, taken from the
        // file, and the fiscal summary November, taken from the window.
        openFor(QDate(2026, 11, 1));
        verifyWith(path);
        QVERIFY(checkEnded());
        TfrmConferencia *f = form();
        clickTab(sped ? f->tabSped : f->tabResumoFiscal);
        const DataGrid *grid = sped ? f->grdSped : f->grdResumoFiscal;
        const QList<QStringList> rows = shownRows(grid);
        // Makes sure there is something to look for; with no rows the loop over the cells would
        // pass without testing anything.
        QVERIFY(rows.size() >= 5);

        ReportModel::Document doc;
        {
            // The watcher has to exist before the click, because the preview is modal and the
            // click doesn't return until it is closed. The document is taken before the close
            // button is pressed. The block ends the watcher's life right after.
            const ModalWatcher watcher([&](QWidget *w) {
                if (auto *preview = qobject_cast<ReportPreview *>(w)) {
                    doc = held(preview->document());
                    QTest::mouseClick(preview->btnFechar, Qt::LeftButton);
                }
            });
            QTest::mouseClick(f->btnImprimir, Qt::LeftButton);
        }
        QVERIFY(!doc.pages.isEmpty());
        QStringList texts;
        for (const ReportModel::Page &page : std::as_const(doc.pages))
            texts << pageTexts(page);
        QVERIFY2(texts.contains(QStringLiteral("Conferência de Notas - ") + f->PageControl1->tabText(
                     f->PageControl1->currentIndex())),
            qPrintable(texts.join(u'|')));
        QVERIFY2(texts.contains(period), qPrintable(texts.join(u'|')));
        // Each cell in the grid's order; one too long for its column ends
        // in an ellipsis after as much of it as fits.
        auto printed = [](const QString &text, const QString &cell) {
            return text == cell || (text.endsWith(QChar(0x2026)) && text.size() > 20 && cell.startsWith(text.chopped(1)));
        };
        // The search moves only forward through the texts of all pages, so a cell printed out of
        // order isn't found. Texts that belong to no cell, such as headings repeated on a new
        // page, are stepped over.
        qsizetype at = 0;
        for (const QStringList &row : rows)
            for (const QString &cell : row) {
                if (cell.isEmpty())
                    continue;
                qsizetype next = at;
                while (next < texts.size() && !printed(texts[next], cell))
                    ++next;
                QVERIFY2(next < texts.size(), qPrintable(cell));
                at = next;
            }
        // The summary must come after the last matched cell. The texts are joined with the
        // separator used inside the fiscal summary, so it matches even if it was printed in pieces
        // cut there. Only the first 40 characters are compared, which allows for a long summary
        // being broken further on.
        const QString summary = (sped ? f->lblResumoSped : f->lblResumoFiscal)->text();
        QVERIFY2(texts.mid(at + 1).join(QStringLiteral("; ")).contains(summary.left(40)),
            qPrintable(texts.mid(at + 1).join(u'|')));
    }

    // A file of hundreds of megabytes is read on the worker while the
    // status bar counts it; Esc stops it and nothing half-crossed shows.
    void escStopsALongReading()
    {
        Efd efd;
        efd.opening(kCnpj, kDecember, QDate(2026, 12, 31));
        // Documents, not items: the reader decodes each of them.
        Efd document;
        document.c100(note(QStringLiteral("55"), 1));
        document.c190(note(QStringLiteral("55"), 1));
        const QString path = m_dir.filePath(QStringLiteral("efd-grande.txt"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(efd.bytes);
        // Writes blocks of 4096 copies of one document until at least 192 MiB are on disk, so that
        // memory holds one block and not the whole file. The size gives the reading enough time to
        // be interrupted, and each write is checked so that a full disk fails here.
        QByteArray block;
        for (int i = 0; i < 4096; ++i)
            block += document.bytes;
        for (qint64 written = 0; written < 192LL * 1024 * 1024; written += block.size())
            QCOMPARE(f.write(block), block.size());
        f.write("|9999|1|\r\n");
        f.close();

        openFor(kDecember);
        verifyWith(path);
        StatusBar *bar = form()->StatusBar1;
        // Esc is pressed only after the reading message has appeared; sooner, it could arrive
        // before the worker had begun on the file.
        QVERIFY(QTest::qWaitFor(
            [&] { return bar->panel(0)->text().startsWith(QStringLiteral(" Lendo o arquivo SPED:")); }, 60000));
        QVERIFY(form()->isChecking());
        // The key goes to the widget that has the focus, as it would for a user, and to the window
        // itself when none has it.
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : static_cast<QWidget *>(form()), Qt::Key_Escape);
        QVERIFY(checkEnded());
        QCOMPARE(bar->panel(0)->text(), QStringLiteral(" Verificação Interrompida pelo Usuário"));
        QCOMPARE(form()->grdSped->shownRowCount(), 0);
        QCOMPARE(form()->lblResumoSped->text(), QStringLiteral("Conferência do arquivo SPED interrompida pelo usuário."));
        QVERIFY(form()->isVisible());
    }

    // The picker fills the field; both new tabs saved as text and as a
    // sheet read back as the grid shows them.
    void savingBothTabs_data()
    {
        QTest::addColumn<bool>("sped");
        QTest::addColumn<QString>("format");
        for (const char *format : { "xls", "txt" }) {
            QTest::addRow("SPED Fiscal, %s", format) << true << QString::fromLatin1(format);
            QTest::addRow("Resumo Fiscal, %s", format) << false << QString::fromLatin1(format);
        }
    }
    void savingBothTabs()
    {
        QFETCH(bool, sped);
        QFETCH(QString, format);
        QList<QStringList> expectedFindings;
        const QString path = decemberFile(expectedFindings);
        openFor(kDecember);
        TfrmConferencia *f = form();

        // The stub answers in place of the file dialog and records each request, which shows that
        // the button asked once and with the expected filter. The path is compared with native
        // separators because that is how the field shows it.
        QList<FileDialogs::OpenRequest> asked;
        FileDialogs::setOpenTestAnswer([&](const FileDialogs::OpenRequest &r) {
            asked << r;
            return path;
        });
        QTest::mouseClick(f->btnArquivoSped, Qt::LeftButton);
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked[0].filter.startsWith(QStringLiteral("Arquivo SPED (*.txt)")), qPrintable(asked[0].filter));
        QCOMPARE(f->edtArquivoSped->text(), QDir::toNativeSeparators(path));
        QTest::mouseClick(f->btnVerificar, Qt::LeftButton);
        QVERIFY(checkEnded());

        clickTab(sped ? f->tabSped : f->tabResumoFiscal);
        QRadioButton *radio = format == u"xls" ? f->rbExcel : f->rbTexto;
        // Clicks near the left edge, on the round indicator, because the middle of a button wider
        // than its label may not react.
        QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(8, radio->height() / 2));
        // The two tabs share a file name for each format, so a later case overwrites the file of
        // an earlier one. Each case reads its file back before it ends.
        const QString target = m_dir.filePath(QStringLiteral("aba.") + format);
        FileDialogs::setTestAnswer([&](const FileDialogs::SaveRequest &) { return target; });
        m_boxes->clear();
        QTest::mouseClick(f->btnSalvar, Qt::LeftButton);
        QCOMPARE(m_boxes->boxes.size(), 1);
        QCOMPARE(m_boxes->boxes[0].title, QStringLiteral("Informação"));

        const DataGrid *grid = sped ? f->grdSped : f->grdResumoFiscal;
        QStringList captions;
        for (const GridColumn *c : grid->columns())
            captions << c->caption;
        // The saved file is expected to start with the column captions, followed by the rows as
        // displayed.
        const QList<QStringList> expected = QList<QStringList> { captions } + shownRows(grid);
        QVERIFY(expected.size() > 3);
        QList<QStringList> read;
        if (format == u"xls") {
            QString error;
            // A sheet row may come back shorter than the grid when its last cells are empty, so it
            // is filled up with empty cells before comparing. A longer row is left as it is and
            // fails the comparison.
            for (QStringList row : readXls(target, &error).value(0)) {
                while (row.size() < captions.size())
                    row << QString();
                read << row;
            }
            QVERIFY2(error.isEmpty(), qPrintable(error));
        } else {
            read = textRows(target);
        }
        QCOMPARE(read, expected);
    }
};

// The class has Q_OBJECT inside a source file, so its generated moc code has to be included here,
// after the class.
QTEST_MAIN(TestSped)
#include "tst_sped.moc"
