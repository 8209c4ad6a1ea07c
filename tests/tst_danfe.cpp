// The NF-e's DANFE on A4 as a person gets it: the PDF written from the
// demo generator's notes, read back with pdftotext, counted with pdfinfo
// and its access key scanned with zbarimg from the page at 300 dpi. The
// barcodes on their own are scanned the same way.

#include "Barcode.h"
#include "Danfe.h"
#include "Failure.h"
#include "ReportRender.h"
#include "TestFiles.h"

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <algorithm>

using ReportModel::Document;

namespace {

QString run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("(%1 falhou: %2)").arg(program, QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The values of the XML by the path of local names from the root, e.g.
// "nfeProc/NFe/infNFe/det/prod/cProd", attributes as ".../infNFe@Id";
// read apart from the program's own reader.
class Facts
{
public:
    explicit Facts(const QByteArray &xml)
    {
        QXmlStreamReader r(xml);
        QStringList path;
        QString text;
        while (!r.atEnd()) {
            r.readNext();
            if (r.isStartElement()) {
                path << r.name().toString();
                text.clear();
                for (const QXmlStreamAttribute &a : r.attributes())
                    m_values.append({path.join(u'/') + u'@' + a.name().toString(), a.value().toString()});
            } else if (r.isCharacters()) {
                text += r.text();
            } else if (r.isEndElement()) {
                m_values.append({path.join(u'/'), text});
                text.clear();
                path.removeLast();
            }
        }
    }

    // Every value whose path ends with the suffix, in document order.
    QStringList all(const QString &suffix) const
    {
        QStringList out;
        for (const auto &[path, value] : m_values)
            if (path.endsWith(suffix))
                out << value;
        return out;
    }
    QString one(const QString &suffix) const { return all(suffix).value(0); }

private:
    QList<std::pair<QString, QString>> m_values;
};

QString key(const Facts &f) { return f.one(QStringLiteral("/infNFe@Id")).mid(3); }

QString groups(const QString &key)
{
    QStringList out;
    for (qsizetype i = 0; i < key.size(); i += 4)
        out << key.mid(i, 4);
    return out.join(u' ');
}

// "1556.2" -> "1.556,20"
QString brl(const QString &xml)
{
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(xml.toDouble(), 'f', 2);
}

// "40.0000" -> "40,0000": the decimals as the XML gives them.
QString asWritten(const QString &xml)
{
    const qsizetype dot = xml.indexOf(u'.');
    const QString decimals = dot < 0 ? QString() : xml.mid(dot + 1);
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(xml.toDouble(), 'f', int(decimals.size()));
}

QString clock(const QString &iso)
{
    return QDateTime::fromString(iso.left(19), Qt::ISODate).toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

// Whether the words come in this order, whatever lies between them (a
// description wrapped beside its row's numbers).
bool wordsInOrder(const QString &text, const QString &words)
{
    qsizetype at = 0;
    for (const QString &w : words.split(u' ', Qt::SkipEmptyParts)) {
        at = text.indexOf(w, at);
        if (at < 0)
            return false;
        at += w.size();
    }
    return true;
}

struct Pdf
{
    QString path;
    QStringList layout; // pdftotext -layout, a page each
    QStringList flow;   // pdftotext in reading order, a page each, blanks collapsed
    int pages = 0;      // as pdfinfo counts them
};

Pdf writePdf(const Document &doc, const QString &path)
{
    Pdf pdf;
    pdf.path = path;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return pdf;
    QString error;
    if (!ReportRender::writePdf(&file, doc, &error))
        return pdf;
    file.close();
    // pdftotext ends every page with a form feed.
    pdf.layout = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")}).split(u'\f');
    pdf.layout.removeLast();
    for (const QString &page : run(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}).split(u'\f'))
        pdf.flow << page.simplified();
    pdf.flow.removeLast();
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)"))
                       .match(run(QStringLiteral("pdfinfo"), {path}));
    pdf.pages = m.hasMatch() ? m.captured(1).toInt() : -1;
    if (pdf.layout.size() != pdf.pages || pdf.flow.size() != pdf.pages)
        pdf.pages = -1;
    return pdf;
}

// What zbarimg reads from a picture, one text per symbol.
QStringList scan(const QString &png)
{
    QString out = run(QStringLiteral("zbarimg"), {QStringLiteral("-q"), QStringLiteral("--raw"), png});
    if (out.endsWith(u'\n'))
        out.chop(1);
    return out.isEmpty() ? QStringList() : out.split(u'\n');
}

QString rasterise(const QString &pdf, const QString &stem, int dpi)
{
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"),
                                     QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                                     QStringLiteral("-singlefile"), QStringLiteral("-png"), pdf, stem});
    return stem + QStringLiteral(".png");
}

// The item codes of the products table in the order the pages show them:
// a row's line starts with its code.
QList<std::pair<QString, int>> codesShown(const Pdf &pdf, const QSet<QString> &codes)
{
    QList<std::pair<QString, int>> out;
    for (int p = 0; p < pdf.layout.size(); ++p)
        for (const QString &line : pdf.layout.at(p).split(u'\n')) {
            const QString first = line.trimmed().section(u' ', 0, 0);
            if (codes.contains(first))
                out.append({first, p});
        }
    return out;
}

// The note with the text of its nth element `tag` (from 0) replaced;
// empty when it has no such element.
QByteArray withText(QByteArray xml, const QByteArray &tag, const QByteArray &text, int nth = 0)
{
    const QByteArray open = '<' + tag + '>', close = "</" + tag + '>';
    qsizetype from = -1;
    for (int i = 0; i <= nth; ++i)
        if ((from = xml.indexOf(open, from + 1)) < 0)
            return {};
    from += open.size();
    const qsizetype to = xml.indexOf(close, from);
    if (to < 0)
        return {};
    return xml.replace(from, to - from, text);
}

// A word of Greek letters that does not repeat itself soon, so that the
// pieces a layout cuts it into are told apart from its other texts.
QString greekWord(int length)
{
    QString word(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i)
        word[i] = QChar(u'α' + (i * 7 + i / 24) % 24);
    return word;
}

// The texts of Greek letters alone, joined in the order drawn: the pieces
// of such a word, since the DANFE writes nothing else in them.
QString greekPieces(const Document &doc)
{
    static const QRegularExpression greek(QStringLiteral("^[α-ψ]+$"));
    QString shown;
    for (const ReportModel::Page &page : doc.pages)
        for (const ReportModel::Text &t : page.texts)
            if (greek.match(t.text).hasMatch())
                shown += t.text;
    return shown;
}

// Every text inside its paper, with a width of its own: a width past what
// the font engine counts came back negative once.
bool layoutInsidePaper(const Document &doc)
{
    const QRectF paper = QRectF(QPointF(0, 0), doc.paperPixels).adjusted(-0.5, -0.5, 0.5, 0.5);
    for (const ReportModel::Page &page : doc.pages)
        for (const ReportModel::Text &t : page.texts)
            if (t.box.width() < 0 || !paper.contains(t.box)) {
                qWarning("fora do papel, página %d: %s (%g, %g, %g x %g)", int(&page - doc.pages.data()) + 1,
                         qPrintable(t.text.left(80)), t.box.x(), t.box.y(), t.box.width(), t.box.height());
                return false;
            }
    return true;
}

const ReportModel::Text *textNamed(const ReportModel::Page &page, const QString &text)
{
    for (const ReportModel::Text &t : page.texts)
        if (t.text == text)
            return &t;
    return nullptr;
}

// The smallest frame of the page around the point.
QRectF frameAround(const ReportModel::Page &page, const QPointF &point)
{
    QRectF best;
    for (const ReportModel::Rect &r : page.rects)
        if (!r.fill.isValid() && r.rect.contains(point) &&
            (best.isNull() || r.rect.width() * r.rect.height() < best.width() * best.height()))
            best = r.rect;
    return best;
}

// A block of the additional data on one page: its frame and its lines,
// top to bottom, without the caption.
struct NotesColumn
{
    QRectF frame;
    QStringList lines;
};

NotesColumn notesColumn(const ReportModel::Page &page, const QString &caption)
{
    NotesColumn out;
    const ReportModel::Text *title = textNamed(page, caption);
    if (!title)
        return out;
    out.frame = frameAround(page, title->box.center());
    QList<const ReportModel::Text *> inside;
    for (const ReportModel::Text &t : page.texts)
        if (&t != title && t.rotation == 0 && out.frame.contains(t.box.center()))
            inside << &t;
    std::sort(inside.begin(), inside.end(), [](auto *a, auto *b) { return a->box.top() < b->box.top(); });
    for (const ReportModel::Text *t : inside)
        out.lines << t->text;
    return out;
}

// The texts of an item's row: from its code's top down to the next
// item's code (or the page's end), left to right on each line.
QStringList rowTexts(const ReportModel::Page &page, const QString &code, const QString &nextCode)
{
    const ReportModel::Text *first = textNamed(page, code);
    if (!first)
        return {};
    const ReportModel::Text *next = textNamed(page, nextCode);
    const qreal top = first->box.top() - 0.01, end = next ? next->box.top() - 0.01 : 1e9;
    QList<const ReportModel::Text *> row;
    for (const ReportModel::Text &t : page.texts)
        if (t.box.top() >= top && t.box.top() < end)
            row << &t;
    std::sort(row.begin(), row.end(), [](auto *a, auto *b) {
        return qAbs(a->box.top() - b->box.top()) > 0.01 ? a->box.top() < b->box.top() : a->box.left() < b->box.left();
    });
    QStringList out;
    for (const ReportModel::Text *t : row)
        out << t->text;
    return out;
}

bool isTitle(const QString &text)
{
    static const QStringList titles{
        "DESTINATÁRIO / REMETENTE", "FATURA / DUPLICATAS", "CÁLCULO DO IMPOSTO",
        "TRANSPORTADOR / VOLUMES TRANSPORTADOS", "DADOS DOS PRODUTOS / SERVIÇOS", "CÁLCULO DO ISSQN",
        "DADOS ADICIONAIS", "DADOS ADICIONAIS (CONTINUAÇÃO)"};
    return titles.contains(text);
}

} // namespace

class TestDanfe : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        for (const char *tool : {"pdftotext", "pdfinfo", "pdftoppm", "zbarimg"})
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), tool);
        QVERIFY(m_dir.isValid());
    }

    // The barcodes alone, drawn through the page model at 4 pixels a
    // module, scan back to their text.
    void barcodesScan_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("chave") << "128C" << QStringLiteral("43251133182946000175550010000482131704182652");
        QTest::newRow("zeros") << "128C" << QStringLiteral("0000000000");
        // The key of an issuer with an alphanumeric CNPJ.
        QTest::newRow("chave-alfanumérica") << "128" << QStringLiteral("4326041ZXCV9A8BC0001755500100004821317041826");
        QTest::newRow("qr-nfce") << "QR"
                                 << QStringLiteral("https://www.sefaz.rs.gov.br/NFCE/NFCE-COM.aspx?p="
                                                   "43251133182946000175650010000482131704182652|2|1|1|"
                                                   "3A8F0E2B9C1D4E5F60718293A4B5C6D7E8F90123");
        QTest::newRow("qr-acentos") << "QR" << QStringLiteral("Nota de São João – ação & café");
    }

    void barcodesScan()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        const bool qr = kind == QLatin1String("QR");
        const Barcode::Symbol symbol = qr                               ? Barcode::qrCode(text)
                                       : kind == QLatin1String("128C") ? Barcode::code128c(text)
                                                                        : Barcode::code128(text);
        if (kind == QLatin1String("128C")) {
            // Set C alone: start, a symbol per two digits and check, of
            // three bars each, and the stop's four; each bar one rectangle.
            const int symbols = int(text.size()) / 2 + 2;
            QCOMPARE(symbol.width, 11 * symbols + 13);
            QCOMPARE(symbol.height, 1);
            QCOMPARE(symbol.bars.size(), 3 * symbols + 4);
        } else if (qr) {
            QCOMPARE(symbol.width, symbol.height);
            // Runs of modules come merged: far fewer rectangles than modules.
            qsizetype dark = 0;
            for (const QRect &bar : symbol.bars)
                dark += qsizetype(bar.width()) * bar.height();
            QVERIFY(symbol.bars.size() * 2 < dark);
        } else {
            QCOMPARE(symbol.height, 1);
        }
        Document doc;
        doc.paperPixels = QSizeF((symbol.width + 20) * 4, (qr ? symbol.height + 20 : 60) * 4);
        doc.pages.append(ReportModel::Page{});
        Barcode::draw(doc.pages[0], symbol,
                      QRectF(40, 40, symbol.width * 4, qr ? symbol.height * 4 : doc.paperPixels.height() - 80));
        QImage image(doc.paperPixels.toSize(), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        ReportRender::paintPage(painter, doc, 0, 1);
        painter.end();
        const QString png = m_dir.filePath(QStringLiteral("barcode-%1.png").arg(QTest::currentDataTag()));
        QVERIFY(image.save(png));
        QCOMPARE(scan(png), QStringList{text});
    }

    // Set C takes an even run of digits only; the general CODE-128 any
    // printable ASCII, nothing else.
    void code128Input_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("vazio") << QString();
        QTest::newRow("ímpar") << QStringLiteral("123");
        QTest::newRow("letras") << QStringLiteral("12AB");
    }

    void code128Input()
    {
        QFETCH(QString, text);
        QVERIFY_THROWS_EXCEPTION(Failure, Barcode::code128c(text));
        if (text.isEmpty())
            QVERIFY_THROWS_EXCEPTION(Failure, Barcode::code128(text));
        else
            QCOMPARE(Barcode::code128(text).height, 1);
        QVERIFY_THROWS_EXCEPTION(Failure, Barcode::code128(text + QStringLiteral("ç")));
    }

    // The samples that carry every group the DANFE shows, each as a PDF:
    // its text holds what the note says and the key scans from page 1.
    void samples_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("issuer"); // an alphanumeric CNPJ put in the key
        for (const char *name : {"nfe-4.00", "nfe-3.10", "nfe-ibscbs", "nfe-homologacao"})
            QTest::newRow(name) << QString::fromLatin1(name) << QString();
        QTest::newRow("cnpj-alfanumérico") << QStringLiteral("nfe-4.00") << QStringLiteral("12ABC34501DE35");
    }

    void samples()
    {
        QFETCH(QString, name);
        QFETCH(QString, issuer);
        QByteArray xml = demoSample(name);
        QVERIFY(!xml.isEmpty());
        if (!issuer.isEmpty()) {
            const QByteArray old = key(Facts(xml)).toLatin1();
            QByteArray changed = old;
            changed.replace(6, 14, issuer.toLatin1());
            xml.replace(old, changed);
        }
        const Facts f(xml);
        const QString chave = key(f);
        QCOMPARE(chave.size(), 44);

        const Document doc = Danfe::fromXml(xml, {});
        const Pdf pdf = writePdf(doc, m_dir.filePath(QString::fromUtf8(QTest::currentDataTag()) + QStringLiteral(".pdf")));
        QCOMPARE(pdf.pages, int(doc.pages.size()));
        const QString flow = pdf.flow.join(u' ');
        const QString layout = pdf.layout.join(u'\n');

        QVERIFY2(flow.contains(groups(chave)), qPrintable(flow));
        QVERIFY2(flow.contains(f.one(QStringLiteral("/emit/xNome")).simplified()), qPrintable(flow));
        QVERIFY2(flow.contains(f.one(QStringLiteral("/dest/xNome")).simplified()), qPrintable(flow));
        QVERIFY(flow.contains(f.one(QStringLiteral("/ide/natOp"))));
        QVERIFY(flow.contains(QStringLiteral("Nº 000.") + f.one(QStringLiteral("/ide/nNF")).rightJustified(9, u'0').mid(3, 3)));
        QVERIFY(flow.contains(QStringLiteral("FOLHA 1/%1").arg(doc.pages.size())));
        QVERIFY2(flow.contains(f.one(QStringLiteral("/infProt/nProt")) + QStringLiteral(" - ") +
                               clock(f.one(QStringLiteral("/infProt/dhRecbto")))),
                 qPrintable(flow));

        // Each product's row: its line starts with the code and carries the
        // quantity as written and the total; the description's words follow
        // in order on that row's lines.
        const QStringList codes = f.all(QStringLiteral("/det/prod/cProd"));
        const QStringList descriptions = f.all(QStringLiteral("/det/prod/xProd"));
        const QStringList quantities = f.all(QStringLiteral("/det/prod/qCom"));
        const QStringList totals = f.all(QStringLiteral("/det/prod/vProd"));
        QVERIFY(!codes.isEmpty());
        const QStringList lines = layout.split(u'\n');
        for (qsizetype i = 0; i < codes.size(); ++i) {
            qsizetype at = 0;
            while (at < lines.size() && !lines.at(at).trimmed().startsWith(codes.at(i) + u' '))
                ++at;
            QVERIFY2(at < lines.size(), qPrintable(codes.at(i)));
            const QString first = lines.at(at).simplified() + u' ';
            QVERIFY2(first.contains(u' ' + asWritten(quantities.at(i)) + u' '), qPrintable(first));
            QVERIFY2(first.contains(u' ' + brl(totals.at(i)) + u' '), qPrintable(first));
            const QString row = lines.mid(at, 8).join(u' ').simplified();
            QVERIFY2(wordsInOrder(row, descriptions.at(i).simplified()), qPrintable(row));
        }

        for (const char *total : {"/ICMSTot/vProd", "/ICMSTot/vNF", "/ICMSTot/vICMS", "/ICMSTot/vBC"})
            QVERIFY2(flow.contains(brl(f.one(QString::fromLatin1(total)))), total);

        const QStringList read = scan(rasterise(pdf.path, m_dir.filePath(QString::fromUtf8(QTest::currentDataTag())), 300));
        QCOMPARE(read, QStringList{chave});
    }

    // A homologation note says so on every page; a production one never.
    void homologation()
    {
        for (const char *name : {"nfe-homologacao", "nfe-4.00"}) {
            const bool homologation = QByteArray(name) == "nfe-homologacao";
            const QByteArray xml = demoSample(QString::fromLatin1(name));
            const Pdf pdf = writePdf(Danfe::fromXml(xml, {}), m_dir.filePath(QString::fromLatin1(name) + "-h.pdf"));
            QVERIFY(pdf.pages > 0);
            for (int p = 0; p < pdf.pages; ++p) {
                QCOMPARE(pdf.flow.at(p).contains(QStringLiteral("SEM VALOR FISCAL")), homologation);
                QCOMPARE(pdf.flow.at(p).contains(
                             QStringLiteral("NF-e EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL")),
                         homologation);
            }
        }
    }

    // A cancelled note carries the turned mark across every page, light
    // red over the middle of the sheet, and says it in words too.
    void cancelled()
    {
        const QByteArray xml = demoSample(QStringLiteral("nfe-long"));
        Danfe::Options cancelled;
        cancelled.cancelada = true;
        const Document doc = Danfe::fromXml(xml, cancelled);
        QVERIFY(doc.pages.size() > 1);
        for (const ReportModel::Page &page : doc.pages) {
            const auto mark = std::find_if(page.texts.cbegin(), page.texts.cend(), [](const ReportModel::Text &t) {
                return t.text == QLatin1String("CANCELADA");
            });
            QVERIFY(mark != page.texts.cend());
            QVERIFY(mark->rotation != 0);
            QVERIFY(mark->box.width() > doc.paperPixels.width() / 2);
        }
        const Pdf pdf = writePdf(doc, m_dir.filePath(QStringLiteral("cancelada.pdf")));
        QCOMPARE(pdf.pages, int(doc.pages.size()));
        for (int p = 0; p < pdf.pages; ++p)
            QVERIFY2(pdf.flow.at(p).contains(QStringLiteral("NF-e CANCELADA")), qPrintable(QString::number(p)));

        const auto reddish = [](const QString &png) {
            const QImage image(png);
            int count = 0;
            for (int y = image.height() / 3; y < image.height() * 2 / 3; ++y)
                for (int x = image.width() / 4; x < image.width() * 3 / 4; ++x) {
                    const QColor c = image.pixelColor(x, y);
                    count += c.red() > 200 && c.green() < 190 && c.blue() < 190;
                }
            return count;
        };
        const Pdf plain = writePdf(Danfe::fromXml(xml, {}), m_dir.filePath(QStringLiteral("plain.pdf")));
        QCOMPARE(reddish(rasterise(plain.path, m_dir.filePath(QStringLiteral("plain")), 50)), 0);
        QVERIFY(reddish(rasterise(pdf.path, m_dir.filePath(QStringLiteral("cancelada")), 50)) > 500);
        // The mark is drawn as outlines: only the words in the header are text.
        QCOMPARE(pdf.layout.join(u' ').count(QStringLiteral("CANCELADA")), pdf.pages);
    }

    // The tax reform's totals in the tax block when the note has them.
    void ibsCbs()
    {
        const QByteArray xml = demoSample(QStringLiteral("nfe-ibscbs"));
        const Facts f(xml);
        const Pdf pdf = writePdf(Danfe::fromXml(xml, {}), m_dir.filePath(QStringLiteral("ibscbs.pdf")));
        const QString layout = pdf.layout.join(u'\n');
        const QStringList lines = layout.split(u'\n');
        const auto captionLine = std::find_if(lines.cbegin(), lines.cend(), [](const QString &l) {
            return l.contains(QStringLiteral("VALOR TOTAL DO IBS")) && l.contains(QStringLiteral("VALOR TOTAL DA CBS"));
        });
        QVERIFY2(captionLine != lines.cend(), qPrintable(layout));
        QVERIFY(captionLine->contains(QStringLiteral("BASE DE CÁLCULO DO IBS/CBS")));
        // The values on the line below, in the captions' order.
        const QString values = (captionLine + 1)->simplified();
        const QString expected = QStringList{brl(f.one(QStringLiteral("/IBSCBSTot/vBCIBSCBS"))),
                                             brl(f.one(QStringLiteral("/IBSCBSTot/gIBS/gIBSUF/vIBSUF"))),
                                             brl(f.one(QStringLiteral("/IBSCBSTot/gIBS/gIBSMun/vIBSMun"))),
                                             brl(f.one(QStringLiteral("/IBSCBSTot/gIBS/vIBS"))),
                                             brl(f.one(QStringLiteral("/IBSCBSTot/gCBS/vCBS")))}
                                     .join(u' ');
        QVERIFY2(wordsInOrder(values, expected), qPrintable(values + QStringLiteral(" / ") + expected));

        const Pdf without = writePdf(Danfe::fromXml(demoSample(QStringLiteral("nfe-4.00")), {}),
                                     m_dir.filePath(QStringLiteral("sem-ibscbs.pdf")));
        QVERIFY(!without.flow.join(u' ').contains(QStringLiteral("IBS")));
    }

    // 990 items: every one once, in order, on pages that each repeat the
    // header and say their place; a page ends only when the next row
    // would not fit, and no row runs past its table.
    void longNote()
    {
        const QByteArray xml = demoSample(QStringLiteral("nfe-long"));
        const Facts f(xml);
        const QStringList codes = f.all(QStringLiteral("/det/prod/cProd"));
        QCOMPARE(codes.size(), 990);
        const Document doc = Danfe::fromXml(xml, {});
        const Pdf pdf = writePdf(doc, m_dir.filePath(QStringLiteral("long.pdf")));
        const int pages = int(doc.pages.size());
        QCOMPARE(pdf.pages, pages);

        const QString chave = groups(key(f));
        for (int p = 0; p < pages; ++p) {
            const QString &text = pdf.flow.at(p);
            QVERIFY2(text.contains(QStringLiteral("DANFE")), qPrintable(QString::number(p)));
            QVERIFY(text.contains(QStringLiteral("DOCUMENTO AUXILIAR DA NOTA FISCAL ELETRÔNICA")));
            QVERIFY(text.contains(chave));
            QVERIFY(text.contains(QStringLiteral("FOLHA %1/%2").arg(p + 1).arg(pages)));
            QVERIFY(text.contains(QStringLiteral("PROTOCOLO DE AUTORIZAÇÃO DE USO")));
            QVERIFY(text.contains(QStringLiteral("DADOS DOS PRODUTOS / SERVIÇOS")));
        }

        const QSet<QString> known(codes.cbegin(), codes.cend());
        const QList<std::pair<QString, int>> shown = codesShown(pdf, known);
        QStringList order;
        QList<int> perPage(pages, 0);
        for (const auto &[code, page] : shown) {
            order << code;
            ++perPage[page];
        }
        QCOMPARE(order, codes);
        for (int p = 0; p < pages; ++p)
            QVERIFY2(perPage.at(p) > 0, qPrintable(QString::number(p)));

        // Long descriptions wrap inside their column: on the lines of their
        // row in the PDF, and no text of the table crosses a column's line.
        const QStringList descriptions = f.all(QStringLiteral("/det/prod/xProd"));
        const QStringList lines = pdf.layout.join(u'\n').split(u'\n');
        qsizetype at = 0;
        for (qsizetype i = 0; i < codes.size(); ++i) {
            while (at < lines.size() && !lines.at(at).trimmed().startsWith(codes.at(i) + u' '))
                ++at;
            QVERIFY2(at < lines.size(), qPrintable(codes.at(i)));
            qsizetype end = at + 1;
            while (end < lines.size() && (i + 1 == codes.size() || !lines.at(end).trimmed().startsWith(codes.at(i + 1) + u' ')))
                ++end;
            QVERIFY2(wordsInOrder(lines.mid(at, end - at).join(u' ').simplified(), descriptions.at(i).simplified()),
                     qPrintable(codes.at(i)));
        }
        for (const ReportModel::Page &page : doc.pages) {
            QList<ReportModel::Line> columns;
            for (const ReportModel::Line &l : page.lines)
                if (l.line.x1() == l.line.x2() && l.line.length() > 100)
                    columns << l;
            QVERIFY(columns.size() >= 13);
            for (const ReportModel::Text &t : page.texts)
                for (const ReportModel::Line &l : columns)
                    if (t.box.top() > std::min(l.line.y1(), l.line.y2()) && t.box.bottom() < std::max(l.line.y1(), l.line.y2()))
                        QVERIFY2(t.box.right() <= l.line.x1() + 0.01 || t.box.left() >= l.line.x1() - 0.01,
                                 qPrintable(t.text));
        }

        // The rows by the model: a row runs from its code's top to its
        // lowest text; the table is the frame around the codes.
        struct Span
        {
            qreal top, bottom;
        };
        QList<QList<Span>> rows(pages);
        QList<qreal> tableBottom(pages, 0);
        for (int p = 0; p < pages; ++p) {
            const ReportModel::Page &page = doc.pages.at(p);
            QList<qreal> tops;
            qreal codeLeft = -1;
            for (const ReportModel::Text &t : page.texts)
                if (known.contains(t.text)) {
                    tops << t.box.top();
                    codeLeft = t.box.left();
                }
            QVERIFY(!tops.isEmpty());
            for (const ReportModel::Rect &r : page.rects)
                if (!r.fill.isValid() && r.rect.contains(QPointF(codeLeft, tops.first())) &&
                    r.rect.contains(QPointF(codeLeft, tops.last())))
                    tableBottom[p] = std::max(tableBottom[p], r.rect.bottom());
            for (qsizetype i = 0; i < tops.size(); ++i) {
                const qreal end = i + 1 < tops.size() ? tops.at(i + 1) : tableBottom[p];
                Span s{tops.at(i), tops.at(i)};
                for (const ReportModel::Text &t : page.texts)
                    if (t.box.top() >= tops.at(i) && t.box.top() < end && t.box.left() >= codeLeft && t.rotation == 0)
                        s.bottom = std::max(s.bottom, t.box.bottom());
                QVERIFY2(s.bottom <= tableBottom[p], qPrintable(QStringLiteral("página %1, linha %2").arg(p).arg(i)));
                rows[p] << s;
            }
        }
        // What a row takes beyond its texts, the same for every row.
        const qreal slack = rows[0].size() > 1 ? rows[0][1].top - rows[0][0].bottom : 0;
        QVERIFY(slack > 0);
        for (int p = 0; p < pages; ++p)
            for (qsizetype i = 0; i + 1 < rows[p].size(); ++i)
                QVERIFY(qAbs(rows[p][i + 1].top - rows[p][i].bottom - slack) < 0.01);
        for (int p = 0; p + 1 < pages; ++p) {
            const Span &last = rows[p].last();
            const Span &next = rows[p + 1].first();
            QVERIFY2(tableBottom[p] - last.bottom < next.bottom - next.top + 2 * slack,
                     qPrintable(QStringLiteral("a página %1 terminou com espaço para a linha seguinte").arg(p + 1)));
        }
    }

    // Additional data as long as the layout allows (5000 and 2000
    // characters) fills the first page's box and goes on after the
    // products, every piece once and in order.
    void continuedNotes()
    {
        QByteArray xml = demoSample(QStringLiteral("nfe-4.00"));
        QString complementares, fisco;
        for (int i = 1; complementares.size() < 4980; ++i)
            complementares += QStringLiteral("Observação C%1 do pedido; ").arg(i, 4, 10, QChar(u'0'));
        for (int i = 1; fisco.size() < 1985; ++i)
            fisco += QStringLiteral("Nota F%1 ao fisco. ").arg(i, 4, 10, QChar(u'0'));
        complementares = complementares.left(5000).trimmed();
        fisco = fisco.left(2000).trimmed();
        const qsizetype from = xml.indexOf("<infAdic>"), to = xml.indexOf("</infAdic>");
        QVERIFY(from > 0 && to > from);
        xml.replace(from, to - from,
                    "<infAdic><infAdFisco>" + fisco.toUtf8() + "</infAdFisco><infCpl>" + complementares.toUtf8() +
                        "</infCpl>");

        const Document doc = Danfe::fromXml(xml, {});
        const Pdf pdf = writePdf(doc, m_dir.filePath(QStringLiteral("notas.pdf")));
        QVERIFY(pdf.pages > 1);
        QCOMPARE(pdf.pages, int(doc.pages.size()));
        QVERIFY(pdf.flow.at(0).contains(QStringLiteral("DADOS ADICIONAIS")));
        QVERIFY(pdf.flow.last().contains(QStringLiteral("DADOS ADICIONAIS (CONTINUAÇÃO)")));
        for (int p = 0; p < pdf.pages; ++p)
            QVERIFY(pdf.flow.at(p).contains(QStringLiteral("FOLHA %1/%2").arg(p + 1).arg(pdf.pages)));
        const QString all = pdf.flow.join(u' ');
        for (const auto &[text, mark] : {std::pair{complementares, QStringLiteral("C")}, std::pair{fisco, QStringLiteral("F")}}) {
            static const QRegularExpression token(QStringLiteral("\\b[CF]\\d{4}\\b"));
            QStringList expected;
            for (const QRegularExpressionMatch &m : token.globalMatch(text))
                expected << m.captured();
            QStringList shown;
            for (const QRegularExpressionMatch &m : token.globalMatch(all))
                if (m.captured().startsWith(mark))
                    shown << m.captured();
            QCOMPARE(shown, expected);
        }
    }

    // Unit values and quantities with the decimals they need: two at
    // least for the value, four for the quantity, never more than stored
    // and never rounded; what is not a number as it is. The same on the
    // NF-e's table and the NFC-e's roll.
    void unitValues_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("qCom");
        QTest::addColumn<QString>("vUnCom");
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("unit");
        for (const char *name : {"nfe-4.00", "nfce-4.00"}) {
            const auto row = [&](const char *tag) -> QTestData & {
                return QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(name), QLatin1String(tag))))
                       << QString::fromLatin1(name);
            };
            row("dez casas") << "3.0000" << "159.9000000000" << "3,0000" << "159,90";
            row("duas casas úteis") << "12.0000" << "27.4500000000" << "12,0000" << "27,45";
            row("quatro casas") << "2.5000" << "0.0125000000" << "2,5000" << "0,0125";
            row("todas úteis") << "0.1250" << "1234567.1234567891" << "0,1250" << "1.234.567,1234567891";
            row("sem casas") << "3" << "1500" << "3,0000" << "1.500,00";
            row("uma casa") << "1.5" << "7.5" << "1,5000" << "7,50";
            row("quantidade além de quatro") << "2.123450" << "10.00" << "2,12345" << "10,00";
            row("onze dígitos inteiros") << "1.0000" << "99999999999.9900000000" << "1,0000" << "99.999.999.999,99";
            row("não numérico") << "1,5" << "abc" << "1,5 (valor inválido)" << "abc (valor inválido)";
        }
    }

    void unitValues()
    {
        QFETCH(QString, name);
        QFETCH(QString, qCom);
        QFETCH(QString, vUnCom);
        QFETCH(QString, quantity);
        QFETCH(QString, unit);
        QByteArray xml = withText(demoSample(name), "qCom", qCom.toUtf8());
        xml = withText(xml, "vUnCom", vUnCom.toUtf8());
        QVERIFY(!xml.isEmpty());
        const Facts f(xml);
        const QStringList codes = f.all(QStringLiteral("/det/prod/cProd"));
        const Document doc = Danfe::fromXml(xml, {});
        const QStringList row = rowTexts(doc.pages.at(0), codes.at(0), codes.at(1));
        const qsizetype q = row.indexOf(quantity), u = row.indexOf(unit);
        QVERIFY2(q >= 0 && u > q, qPrintable(row.join(QStringLiteral(" | "))));
    }

    // A unit value stored with ten decimals takes no more of the table
    // than the same value with two: every column's line where it was.
    void unitColumnWidth()
    {
        const QByteArray stored = demoSample(QStringLiteral("nfe-4.00"));
        QVERIFY(stored.contains("<vUnCom>159.9000000000</vUnCom>"));
        QByteArray shortened = stored;
        shortened.replace("<vUnCom>159.9000000000</vUnCom>", "<vUnCom>159.90</vUnCom>");
        shortened.replace("<vUnCom>27.4500000000</vUnCom>", "<vUnCom>27.45</vUnCom>");
        const auto columns = [](const Document &doc) {
            QList<qreal> xs;
            for (const ReportModel::Line &l : doc.pages.at(0).lines)
                if (l.line.x1() == l.line.x2() && l.line.length() > 100)
                    xs << l.line.x1();
            std::sort(xs.begin(), xs.end());
            return xs;
        };
        const QList<qreal> wide = columns(Danfe::fromXml(stored, {}));
        QVERIFY(wide.size() >= 13);
        QCOMPARE(wide, columns(Danfe::fromXml(shortened, {})));
    }

    // Complementary data longer than the first page's block: the block
    // keeps the height it has for a short text and the products their
    // room, its text ends saying on which sheet it goes on, and that
    // sheet carries on with it; every word once and in order.
    void longComplementares_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("poucos itens") << QStringLiteral("nfe-4.00");
        QTest::newRow("990 itens") << QStringLiteral("nfe-long");
    }

    void longComplementares()
    {
        QFETCH(QString, name);
        const QString caption = QStringLiteral("INFORMAÇÕES COMPLEMENTARES");
        const QByteArray shortXml = demoSample(name);
        QVERIFY(shortXml.contains("<infCpl>"));
        QStringList words;
        for (int i = 1; words.join(u' ').size() < 4900; ++i)
            words << QStringLiteral("Cláusula") << QStringLiteral("P%1:").arg(i, 4, 10, QChar(u'0'))
                  << QStringLiteral("entregar") << QStringLiteral("conforme") << QStringLiteral("pedido;");
        const QString infCpl = words.join(u' ');
        const QByteArray xml = withText(shortXml, "infCpl", infCpl.toUtf8());
        const Facts f(xml);
        const QStringList codes = f.all(QStringLiteral("/det/prod/cProd"));
        const auto onFirst = [&](const Document &doc) {
            int n = 0;
            for (const QString &c : codes)
                n += textNamed(doc.pages.at(0), c) != nullptr;
            return n;
        };

        const Document plain = Danfe::fromXml(shortXml, {});
        const Document doc = Danfe::fromXml(xml, {});
        const NotesColumn shortBlock = notesColumn(plain.pages.at(0), caption);
        const NotesColumn first = notesColumn(doc.pages.at(0), caption);
        QVERIFY(!shortBlock.frame.isNull() && !first.frame.isNull());
        QCOMPARE(first.frame, shortBlock.frame);
        QCOMPARE(onFirst(doc), onFirst(plain));

        static const QRegularExpression mark(QStringLiteral("\\(continua na folha (\\d+)\\)$"));
        QVERIFY(!first.lines.isEmpty());
        QRegularExpressionMatch m = mark.match(first.lines.last());
        QVERIFY2(m.hasMatch(), qPrintable(first.lines.last()));
        const int pages = int(doc.pages.size());
        // Every block that is not the text's last ends with the mark of
        // the sheet the next one is on.
        QStringList shown;
        int at = 0, blocks = 0;
        for (;;) {
            NotesColumn block = notesColumn(doc.pages.at(at), caption);
            QVERIFY2(!block.lines.isEmpty(), qPrintable(QString::number(at + 1)));
            ++blocks;
            m = mark.match(block.lines.last());
            if (m.hasMatch()) {
                block.lines.last().chop(m.capturedLength());
                shown << block.lines;
                const int next = m.captured(1).toInt();
                QVERIFY2(next > at + 1 && next <= pages, qPrintable(m.captured()));
                // No block on the sheets it skips (they hold products).
                for (int p = at + 1; p < next - 1; ++p)
                    QVERIFY(notesColumn(doc.pages.at(p), caption).lines.isEmpty());
                at = next - 1;
                continue;
            }
            shown << block.lines;
            break;
        }
        QVERIFY(blocks > 1);
        for (int p = at + 1; p < pages; ++p)
            QVERIFY(notesColumn(doc.pages.at(p), caption).lines.isEmpty());
        QCOMPARE(shown.join(u' ').split(u' ', Qt::SkipEmptyParts), words);
        if (name == QLatin1String("nfe-4.00"))
            QCOMPARE(first.lines.last().right(21), QStringLiteral("(continua na folha 2)"));
        else
            QVERIFY2(mark.match(first.lines.last()).captured(1).toInt() > 2, qPrintable(first.lines.last()));

        // The reader of the PDF sees the mark too.
        const Pdf pdf = writePdf(doc, m_dir.filePath(QStringLiteral("continua-%1.pdf").arg(QTest::currentDataTag())));
        QCOMPARE(pdf.pages, pages);
        QVERIFY(pdf.flow.at(0).contains(mark.match(first.lines.last()).captured()));
    }

    // Each duplicata's box holds its captions and values clear of its
    // frame, a value up to R$ 9.999.999,99 in the block's size.
    void duplicatas_data()
    {
        QTest::addColumn<QString>("vDup");
        QTest::addColumn<QString>("shown");
        QTest::newRow("maior") << "9999999.99" << "9.999.999,99";
        QTest::newRow("comum") << "1230.00" << "1.230,00";
        QTest::newRow("milhão") << "1000000.00" << "1.000.000,00";
    }

    void duplicatas()
    {
        QFETCH(QString, vDup);
        QFETCH(QString, shown);
        const QByteArray xml = withText(demoSample(QStringLiteral("nfe-4.00")), "vDup", vDup.toUtf8());
        QVERIFY(!xml.isEmpty());
        const Document doc = Danfe::fromXml(xml, {});
        const ReportModel::Page &page = doc.pages.at(0);
        const ReportModel::Text *value = textNamed(page, shown);
        QVERIFY(value);
        const QRectF cell = frameAround(page, value->box.center());
        const qreal clear = ReportModel::pixelsFromMm(0.5);
        // Its date is in the block's size: the value is too.
        const ReportModel::Text *date = textNamed(page, QStringLiteral("18/12/2025"));
        QVERIFY(date && cell.contains(date->box.center()));
        QCOMPARE(doc.styles.at(value->style).pointSize, doc.styles.at(date->style).pointSize);
        QVERIFY(doc.styles.at(date->style).pointSize >= 7);
        // Every text of the box inside it, clear of its lines, and apart.
        QList<QRectF> inside;
        for (const ReportModel::Text &t : page.texts)
            if (cell.contains(t.box.center())) {
                QVERIFY2(cell.adjusted(clear, clear, -clear, -clear).contains(t.box),
                         qPrintable(QStringLiteral("%1 em %2,%3 %4x%5").arg(t.text).arg(cell.x()).arg(cell.y())
                                        .arg(cell.width()).arg(cell.height())));
                for (const QRectF &other : inside)
                    QVERIFY2(!other.intersects(t.box), qPrintable(t.text));
                inside << t.box;
            }
        QCOMPARE(inside.size(), 6);
        // All three duplicatas are in boxes of that size, side by side.
        for (const char *n : {"001", "002", "003"}) {
            const ReportModel::Text *number = textNamed(page, QString::fromLatin1(n));
            QVERIFY(number);
            const QRectF r = frameAround(page, number->box.center());
            QCOMPARE(r.size(), cell.size());
            QCOMPARE(r.top(), cell.top());
        }
    }

    // A note whose protocol names another key prints its own Id's key,
    // in digits and bars, and says that the two differ; agreeing keys
    // say nothing. A protocol's "key" of any length stays one line.
    void protocolKey_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("protocol"); // "igual", "difere" or "enorme"
        for (const char *name : {"nfe-4.00", "nfce-4.00"})
            for (const char *protocol : {"igual", "difere", "enorme"})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(name), QLatin1String(protocol))))
                    << QString::fromLatin1(name) << QString::fromLatin1(protocol);
    }

    void protocolKey()
    {
        QFETCH(QString, name);
        QFETCH(QString, protocol);
        QByteArray xml = demoSample(name);
        const QString chave = key(Facts(xml));
        QString other = chave;
        other[40] = other.at(40) == u'9' ? u'1' : u'9';
        QString shown = other;
        if (protocol == QLatin1String("enorme")) {
            other = other.repeated(500);
            shown = other.left(60) + QStringLiteral("…");
        }
        const bool differs = protocol != QLatin1String("igual");
        if (differs)
            xml = withText(xml, "chNFe", other.toLatin1());
        QVERIFY(!xml.isEmpty());
        const Document doc = Danfe::fromXml(xml, {});
        const Pdf pdf = writePdf(doc, m_dir.filePath(QStringLiteral("chave-%1.pdf").arg(QTest::currentDataTag())));
        QCOMPARE(pdf.pages, int(doc.pages.size()));
        const QString warning = QStringLiteral("Chave do protocolo (%1) difere da chave do documento").arg(shown);
        // The roll breaks a key too long for its width inside it.
        const bool roll = name.startsWith(QLatin1String("nfce"));
        const auto bare = [roll](QString text) { return roll ? text.remove(u' ') : text; };
        for (int p = 0; p < pdf.pages; ++p) {
            QVERIFY2(bare(pdf.flow.at(p)).contains(bare(warning)) == differs, qPrintable(pdf.flow.at(p)));
            QCOMPARE(pdf.flow.at(p).count(QStringLiteral("Chave do protocolo")), differs ? 1 : 0);
            QVERIFY2(pdf.flow.at(p).contains(groups(chave)), qPrintable(pdf.flow.at(p)));
            QVERIFY(!pdf.flow.at(p).contains(groups(other.left(44))));
        }
        if (name == QLatin1String("nfe-4.00")) {
            // On the model: one whole line of the warnings' strip.
            QCOMPARE(textNamed(doc.pages.at(0), warning) != nullptr, differs);
            const QString stem = m_dir.filePath(QStringLiteral("chave-%1").arg(QTest::currentDataTag()));
            QCOMPARE(scan(rasterise(pdf.path, stem, 300)), QStringList{chave});
        }
    }

    // A value that is no number is printed as stored, marked, and one
    // warning line under the title says so; a number gives neither.
    void invalidValues_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("vNF");
        QTest::addColumn<bool>("invalid");
        for (const char *name : {"nfe-4.00", "nfce-4.00"}) {
            const QString n = QString::fromLatin1(name);
            QTest::addRow("%s NaN", name) << n << QByteArray("NaN") << true;
            QTest::addRow("%s infinite", name) << n << QByteArray("-inf") << true;
            QTest::addRow("%s exponent", name) << n << QByteArray("1e308") << true;
            QTest::addRow("%s a number", name) << n << QByteArray("1234.50") << false;
        }
    }
    void invalidValues()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, vNF);
        QFETCH(bool, invalid);
        const QByteArray xml = withText(demoSample(name), "vNF", vNF);
        QVERIFY(!xml.isEmpty());
        const Document doc = Danfe::fromXml(xml, {});
        const Pdf pdf = writePdf(doc, m_dir.filePath(QStringLiteral("valor-%1.pdf").arg(QTest::currentDataTag())));
        // The roll breaks long lines: compared without the blanks.
        const auto bare = [](QString text) { return text.remove(u' ').remove(u'\n'); };
        const QString marked = QString::fromLatin1(vNF) + QStringLiteral(" (valor inválido)");
        QCOMPARE(bare(pdf.flow.at(0)).contains(bare(marked)), invalid);
        QCOMPARE(bare(pdf.flow.at(0)).contains(bare(Danfe::invalidValuesWarning())), invalid);
        if (name == QLatin1String("nfe-4.00"))
            QCOMPARE(textNamed(doc.pages.at(0), Danfe::invalidValuesWarning()) != nullptr, invalid);
        if (!invalid)
            QVERIFY2(pdf.flow.at(0).contains(QStringLiteral("1.234,50")), qPrintable(pdf.flow.at(0)));
    }

    void withoutProtocol()
    {
        const QByteArray xml = demoSample(QStringLiteral("nfe-sem-protocolo"));
        QVERIFY(!xml.isEmpty());
        try {
            Danfe::fromXml(xml, {});
            QFAIL("a nota sem protocolo virou DANFE");
        } catch (const Failure &failure) {
            QVERIFY2(failure.message().contains(QStringLiteral("protocolo de autorização (protNFe)")),
                     qPrintable(failure.message()));
        }
    }

    // The layout's sizes: "DANFE" bold of 12 points or more, the block
    // titles bold of 5 or more, the product columns' captions 5 or more,
    // every other text 6 or more; nothing outside the paper.
    void manualSizes_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : {"nfe-4.00", "nfe-ibscbs", "nfe-100"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void manualSizes()
    {
        QFETCH(QString, name);
        const Document doc = Danfe::fromXml(demoSample(name), {});
        static const QStringList columnWords{"CÓDIGO", "PRODUTO", "DESCRIÇÃO DO PRODUTO / SERVIÇO", "NCM/SH", "O/CST",
                                             "O/CSOSN", "CFOP", "UN", "QUANT", "VALOR", "UNIT", "TOTAL", "B.CÁLC",
                                             "ICMS", "IPI", "ALÍQ.", "VALOR UNIT", "VALOR TOTAL", "B.CÁLC ICMS",
                                             "VALOR ICMS", "VALOR IPI", "ALÍQ. ICMS", "ALÍQ. IPI"};
        const QRectF paper(QPointF(0, 0), doc.paperPixels);
        int danfe = 0, titles = 0;
        for (const ReportModel::Page &page : doc.pages)
            for (const ReportModel::Text &t : page.texts) {
                const ReportModel::TextStyle &s = doc.styles.at(t.style);
                const QString what = QStringLiteral("%1 (%2 pt)").arg(t.text).arg(s.pointSize);
                QVERIFY2(paper.contains(t.box), qPrintable(what));
                if (t.text == QLatin1String("DANFE")) {
                    ++danfe;
                    QVERIFY2(s.bold && s.pointSize >= 12, qPrintable(what));
                } else if (isTitle(t.text)) {
                    ++titles;
                    QVERIFY2(s.bold && s.pointSize >= 5, qPrintable(what));
                } else if (columnWords.contains(t.text)) {
                    QVERIFY2(s.pointSize >= 5, qPrintable(what));
                } else {
                    QVERIFY2(s.pointSize >= 6, qPrintable(what));
                }
            }
        QCOMPARE(danfe, int(doc.pages.size()));
        QVERIFY(titles >= 5);
    }

    // A word far wider than the roll, in a product's description or in
    // the issuer's messages, is broken across lines with every character
    // kept in order, and the layout stays quick enough to finish.
    // Notes no authorised XML could be, made here: each lays out with
    // every character of the planted text on paper, inside the paper, or
    // says what it could not print; none is refused for its size alone.
    void hostileNotes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("tag");
        QTest::addColumn<int>("nth");
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("beside"); // markup put before infCpl
        QTest::addColumn<QString>("expected"); // "inteiro", a text the DANFE must show, or "recusa: " and why
        constexpr int Mib8 = 8 * 1024 * 1024;
        const auto cut = [](const char *tag, int length, int limit) {
            return QStringLiteral("%1 (%2 de %3 caracteres)").arg(QLatin1String(tag)).arg(length).arg(limit);
        };
        const QString whole = QStringLiteral("inteiro");
        QTest::newRow("NF-e xProd") << "nfe-4.00" << QByteArray("xProd") << 0 << 8000 << QByteArray() << whole;
        QTest::newRow("NF-e xNome do emitente")
            << "nfe-4.00" << QByteArray("xNome") << 0 << 8000 << QByteArray() << cut("xNome", 8000, 60);
        QTest::newRow("NF-e xNome do destinatário")
            << "nfe-4.00" << QByteArray("xNome") << 1 << 8000 << QByteArray() << cut("xNome", 8000, 60);
        QTest::newRow("NF-e infCpl") << "nfe-4.00" << QByteArray("infCpl") << 0 << 8000 << QByteArray() << whole;
        QTest::newRow("NF-e infCpl 8 MiB") << "nfe-4.00" << QByteArray("infCpl") << 0 << Mib8 << QByteArray() << whole;
        QTest::newRow("NFC-e xProd") << "nfce-4.00" << QByteArray("xProd") << 0 << 3000 << QByteArray() << whole;
        QTest::newRow("NFC-e xNome do emitente")
            << "nfce-4.00" << QByteArray("xNome") << 0 << 8000 << QByteArray() << cut("xNome", 8000, 60);
        QTest::newRow("NFC-e infCpl") << "nfce-4.00" << QByteArray("infCpl") << 0 << 8000 << QByteArray() << whole;
        QTest::newRow("NFC-e infCpl 8 MiB")
            << "nfce-4.00" << QByteArray("infCpl") << 0 << Mib8 << QByteArray() << whole;
        QTest::newRow("NFC-e qrCode") << "nfce-4.00" << QByteArray("qrCode") << 0 << 10000 << QByteArray()
                                      << QStringLiteral("o texto tem 20000 bytes, mais do que um QR Code comporta");
        QTest::newRow("NF-e infCpl de 11 milhões")
            << "nfe-4.00" << QByteArray("infCpl") << 0 << 11000000 << QByteArray() << whole;
        // Elements one inside the other beside the text: 9 million fill the
        // 64 MB.
        const auto nested
            = [](int levels) { return QByteArray("<a>").repeated(levels) + QByteArray("</a>").repeated(levels); };
        const QString deep = QStringLiteral(
            "recusa: O XML da nota excede o limite de leitura (profundidade de 256 elementos) e não foi lido.");
        QTest::newRow("NF-e aninhamento") << "nfe-4.00" << QByteArray("infCpl") << 0 << 1000 << nested(100000) << deep;
        QTest::newRow("NF-e 64 MB de elementos aninhados")
            << "nfe-4.00" << QByteArray("infCpl") << 0 << 1000 << nested(9000000) << deep;
        QByteArray attributes;
        for (int i = 0; i < 100000; ++i)
            attributes += " a" + QByteArray::number(i) + "=\"\"";
        QTest::newRow("NF-e elemento de nome com 50001 caracteres")
            << "nfe-4.00" << QByteArray("infCpl") << 0 << 1000 << "<" + QByteArray(50001, 'a') + "/>"
            << QStringLiteral("recusa: O XML da nota excede o limite de leitura (nome de elemento de mais de 50000 "
                              "caracteres) e não foi lido.");
        QTest::newRow("NF-e elemento de 100000 atributos")
            << "nfe-4.00" << QByteArray("infCpl") << 0 << 1000 << "<a" + attributes + "/>"
            << QStringLiteral("recusa: O XML da nota excede o limite de leitura (elemento com mais de 256 atributos) e "
                              "não foi lido.");
        const QString tooLong = QStringLiteral("recusa: O XML da nota excede o limite de leitura (atributo, comentário "
                                               "ou marca de mais de 10000000 caracteres) e não foi lido.");
        QTest::newRow("NF-e atributo de 11 milhões") << "nfe-4.00" << QByteArray("infCpl") << 0 << 1000
                                                     << "<a b=\"" + QByteArray(11000000, 'b') + "\"/>" << tooLong;
        QTest::newRow("NF-e comentário de 11 milhões")
            << "nfe-4.00" << QByteArray("infCpl") << 0 << 1000 << "<!--" + QByteArray(11000000, 'b') + "-->" << tooLong;
    }

    void hostileNotes()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, tag);
        QFETCH(int, nth);
        QFETCH(int, length);
        QFETCH(QByteArray, beside);
        QFETCH(QString, expected);
        const QString word = greekWord(length);
        QByteArray xml = withText(demoSample(name), tag, word.toUtf8(), nth);
        xml.replace(QByteArray("<infCpl>"), beside + "<infCpl>");
        QVERIFY(!xml.isEmpty());
        const qint64 started = QDateTime::currentMSecsSinceEpoch();
        if (expected.startsWith(QLatin1String("recusa: "))) {
            try {
                Danfe::fromXml(xml, {});
                QFAIL("a nota virou DANFE");
            } catch (const Failure &failure) {
                QCOMPARE(failure.message(), expected.mid(8));
            }
            return;
        }
        const Document doc = Danfe::fromXml(xml, {});
        qInfo("%d bytes: %lld ms, %d páginas", int(xml.size()),
              qint64(QDateTime::currentMSecsSinceEpoch() - started), int(doc.pages.size()));
        QVERIFY(layoutInsidePaper(doc));
        if (expected == QLatin1String("inteiro")) {
            QCOMPARE(greekPieces(doc), word);
            return;
        }
        // The rest of the DANFE is there, and the sentence where the text
        // could not go whole.
        QString all;
        for (const ReportModel::Page &page : doc.pages)
            for (const ReportModel::Text &t : page.texts)
                all += t.text + u' ';
        all = all.simplified();
        QVERIFY2(all.contains(QStringLiteral("CHAVE DE ACESSO"), Qt::CaseInsensitive), qPrintable(all.left(2000)));
        QVERIFY2(all.contains(expected), qPrintable(all.left(4000)));
    }

    // The layouts' work goes by the characters they measure: four times
    // the text, four times the measuring (a quadratic layout measured
    // sixteen times as much), on both layouts and in a word as in a
    // paragraph of short words.
    void layoutIsLinear_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("tag");
        QTest::addColumn<bool>("words");
        for (const char *name : {"nfe-4.00", "nfce-4.00"})
            for (const char *tag : {"xProd", "infCpl"}) {
                QTest::addRow("%s %s palavra", name, tag) << QString::fromLatin1(name) << QByteArray(tag) << false;
                QTest::addRow("%s %s frase", name, tag) << QString::fromLatin1(name) << QByteArray(tag) << true;
            }
    }

    void layoutIsLinear()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, tag);
        QFETCH(bool, words);
        const QByteArray base = demoSample(name);
        QVERIFY(!base.isEmpty());
        const auto measured = [&](int length) {
            QString text = greekWord(length);
            for (qsizetype i = 7; words && i < text.size(); i += 8)
                text[i] = u' ';
            const qint64 before = Danfe::measuredCharacters();
            Danfe::fromXml(withText(base, tag, text.toUtf8()), {});
            return Danfe::measuredCharacters() - before;
        };
        const qint64 empty = measured(0);
        const qint64 small = measured(20000) - empty;
        const qint64 large = measured(80000) - empty;
        qInfo("medidos: %lld caracteres para 20000, %lld para 80000", small, large);
        QVERIFY(small > 0);
        QVERIFY2(large <= 5 * small, qPrintable(QStringLiteral("%1 contra %2").arg(large).arg(small)));
    }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(TestDanfe)
#include "tst_danfe.moc"
